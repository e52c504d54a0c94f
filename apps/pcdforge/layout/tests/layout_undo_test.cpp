// The undo record against a host that behaves as the document and its layout view do: a
// selection of list items, Remove Selected and Remove All on the layout, discforge's "\HALVANE".
#include "apps/pcdforge/layout/layout_undo.h"

#include <set>

#include <gtest/gtest.h>

#include "apps/pcdforge/layout/tests/fake_source.h"

using namespace photocd;
using photocd::testing::FakeSource;

namespace {

// Plays the document and its view in memory: layout is the catalogue, halvane the names discforge
// holds, and log the callbacks in the order the undo made them. After an undo the tests compare
// all three.
class Host : public CLayoutUndoHost {
 public:
  explicit Host(int images) : source(CSourceDisc::photoCd, "ID", "PHOTO_CD", 1, "/media/cd/") {
    // Twelve images are on the source from the start, but only the first few are laid out; the
    // rest are there for the changes that a test makes later.
    for (int i = 1; i <= 12; ++i) source.add({"IMG" + std::to_string(100 + i) + ".PCD", "", 10, 1});
    layout.AddDisc(source);
    for (int i = 1; i <= images; ++i) add(i);
  }
  void add(int sourceIndex) {
    const int at = layout.AddImage(source, 0, sourceIndex, -1, nullptr);
    // No namer takes part here, so the new name is simply the source name.
    layout.Image(at).newName = layout.Image(at).fileName;
    halvane.insert(layout.Image(at).newName);
  }
  CCDcat& Layout() override { return layout; }
  // Returns the previous state, which lets the undo put it back afterwards.
  bool SetUndoing(bool on) override { return std::exchange(undoing, on); }
  void RemoveAll() override {
    log.push_back("remove all");
    // The undo has to raise its flag before it removes anything.
    EXPECT_TRUE(undoing);
    layout.Clear();
    halvane.clear();
  }
  void SelectItems(int first, int last) override {
    log.push_back("select " + std::to_string(first) + "-" + std::to_string(last));
    selFirst = first, selLast = last;
  }
  void RemoveSelected() override {
    log.push_back("remove selected");
    EXPECT_TRUE(undoing);
    // List items count from 1 and the catalogue from 0, hence the two subtractions. An open-ended
    // selection such as 6-65535 arrives as 5 to 65534, and the range is expected to end at the
    // last image.
    layout.RemoveImages(selFirst - 1, selLast - 1, nullptr, 0, [this](const std::string& n) { halvane.erase(n); });
  }
  void UpdateAllViews() override { log.push_back("update"); }
  void AddToDiscforge(int index, int flags) override {
    log.push_back("add " + std::to_string(index) + "/" + std::to_string(flags));
    halvane.insert(layout.Image(index).newName);
  }
  // Source numbers identify the images whatever their new names are.
  std::vector<int> order() const {
    std::vector<int> out;
    for (int i = 0; i < layout.ImageCount(); ++i) out.push_back(layout.Image(i).sourceIndex);
    return out;
  }
  std::set<std::string> layoutNames() const {
    std::set<std::string> out;
    for (int i = 0; i < layout.ImageCount(); ++i) out.insert(layout.Image(i).newName);
    return out;
  }

  FakeSource source;
  CCDcat layout;
  std::set<std::string> halvane;
  std::vector<std::string> log;
  bool undoing = false;
  int selFirst = 0, selLast = 0;
};

}  // namespace

TEST(LayoutUndo, AddedImagesAreRemovedAgain) {
  struct Case {
    const char* what;
    int before;  // images before the change
    // Makes the change on the prepared host and returns the undo record that matches it.
    std::function<std::unique_ptr<CLayoutUndo>(Host&)> change;
    std::vector<std::string> log;
    std::vector<int> order;
  } cases[] = {
      {"Add All on an empty layout",
       0,
       [](Host& h) {
         for (int i = 1; i <= 3; ++i) h.add(i);
         // Nothing was there before, so the undo empties the layout instead of selecting a range.
         return CLayoutUndo::Appended(0);
       },
       {"remove all"},
       {}},
      {"Add All on five images",
       5,
       [](Host& h) {
         for (int i = 6; i <= 8; ++i) h.add(i);
         // Five images were there before, so the undo removes from list item 6 on; 65535 stands
         // for an open end.
         return CLayoutUndo::Appended(5);
       },
       {"select 6-65535", "remove selected"},
       {1, 2, 3, 4, 5}},
      {"a drop at position 3",
       5,
       [](Host& h) {
         // Inserted at index 3, which is list item 4, so exactly that item is selected and
         // removed.
         h.layout.Image(h.layout.AddImage(h.source, 0, 9, 3, nullptr)).newName = "DROP.PCD";
         return CLayoutUndo::Added(3, 3);
       },
       {"select 4-4", "remove selected"},
       {1, 2, 3, 4, 5}},
  };
  for (auto& c : cases) {
    Host h(c.before);
    auto undo = c.change(h);
    undo->Undo(h);
    EXPECT_EQ(h.log, c.log) << c.what;
    EXPECT_EQ(h.order(), c.order) << c.what;
    EXPECT_FALSE(h.undoing) << c.what;
    EXPECT_EQ(undo->GetKind(), CLayoutUndo::spent) << c.what;
    h.log.clear();
    // The first run left the record spent, so a repeated command cannot remove images a second
    // time.
    undo->Undo(h);
    EXPECT_TRUE(h.log.empty()) << c.what << ": a second Undo does nothing";
  }
}

TEST(LayoutUndo, RemovedRangeComesBackIntoTheLayoutAndDiscforge) {
  Host h(7);
  // The view removes list items 3 to 5.
  auto undo = CLayoutUndo::Removed(h.layout, 2, 4);
  ASSERT_EQ(undo->GetKind(), CLayoutUndo::removed);
  // The record was taken before this call, while the three images were still in the layout to be
  // kept.
  h.layout.RemoveImages(2, 4, nullptr, 0, [&](const std::string& n) { h.halvane.erase(n); });
  ASSERT_EQ(h.order(), (std::vector<int>{1, 2, 6, 7}));
  undo->Undo(h);
  EXPECT_EQ(h.order(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // The view is refreshed and the returned items selected before discforge hears of them. In the
  // second number of each add, 1 marks the first image of the range, 2 the last and 0 those
  // between.
  EXPECT_EQ(h.log, (std::vector<std::string>{"update", "select 3-5", "add 2/1", "add 3/0", "add 4/2"}));
  EXPECT_EQ(h.halvane, h.layoutNames()) << "discforge holds what the layout shows";
  EXPECT_EQ(h.layout.TotalSize(), 70u);

  // Seven images end at index 6, so 5 to 9 is clipped to 5 to 6. A range that begins past the end,
  // or ends before it begins, gives a record with nothing to undo.
  auto clipped = CLayoutUndo::Removed(h.layout, 5, 9);
  EXPECT_EQ(clipped->First(), 5);
  EXPECT_EQ(clipped->Last(), 6);
  EXPECT_EQ(CLayoutUndo::Removed(h.layout, 7, 9)->GetKind(), CLayoutUndo::spent);
  EXPECT_EQ(CLayoutUndo::Removed(h.layout, 4, 3)->GetKind(), CLayoutUndo::spent);
}

TEST(LayoutUndo, EmptiedLayoutComesBackWhole) {
  Host h(4);
  h.layout.Sort(kSortByName);
  auto undo = CLayoutUndo::Emptied(h.layout);
  // Held on to before Clear, to show later that the undo puts back the image itself and not an
  // equal copy.
  const ImagePtr first = h.layout.ImageRef(0);
  h.layout.Clear();
  h.halvane.clear();  // Remove All starts a new layout in discforge
  undo->Undo(h);
  EXPECT_EQ(h.order(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(h.layout.ImageRef(0), first) << "the same objects";
  // The disc entry has to return with the images, since they refer to it by index.
  EXPECT_EQ(h.layout.DiscCount(), 1);
  EXPECT_EQ(h.halvane, h.layoutNames());
  EXPECT_EQ(h.log.front(), "update");
  EXPECT_EQ(undo->GetKind(), CLayoutUndo::spent);

  // Nothing is really removed here, so a record that still replayed would leave more than four
  // images.
  auto discarded = CLayoutUndo::Removed(h.layout, 0, 1);
  discarded->Discard();
  h.log.clear();
  discarded->Undo(h);
  EXPECT_TRUE(h.log.empty());
  EXPECT_EQ(h.layout.ImageCount(), 4);
}
