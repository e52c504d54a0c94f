// Tree walks: breadth-first, copy, source-volume order, track cursors, handle deletion.
#include <gtest/gtest.h>

#include "model/database/iterators.h"
#include "test_support.h"

using namespace layoutdb;
using dbtest::DbFixture;

using Walks = DbFixture;

namespace {
struct Step {
  std::string name;  // "" for the empty result of a directory without entries
  int newDirectory;
};
// Drains the walk and notes the newDirectory flag as it stands after each call. The extra GetNext
// at the end checks that a finished walk keeps answering 0.
std::vector<Step> walkAll(DNode* start) {
  BFAllIterator it(start);
  std::vector<Step> out;
  AllNode* e = nullptr;
  while (it.GetNext(e)) out.push_back({e ? e->GetName() : "", it.newDirectory});
  EXPECT_EQ(it.GetNext(e), 0);
  return out;
}
}  // namespace

TEST_F(Walks, EmptyRootGivesOneEmptyResult) {
  BFAllIterator it(root());
  // Starts non-null, so the null expected below shows that GetNext really writes its out
  // parameter.
  AllNode* e = root();
  EXPECT_EQ(it.GetNext(e), 1);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(it.newDirectory, 1);
  EXPECT_EQ(it.GetNext(e), 0);
  EXPECT_EQ(e, nullptr);
}

TEST_F(Walks, BreadthFirstInNameOrder) {
  file(root(), "b");
  file(root(), "a");
  DNode* d = dir(root(), "d");
  DNode* c2 = dir(root(), "C2");
  file(d, "c");
  dir(c2, "EMPTY");
  const std::vector<Step> steps = walkAll(root());
  // Within a folder the files come before the directories. C2 is then opened before d and gives
  // EMPTY, d gives c, and EMPTY gives the nameless result. Flag 1 marks the first result from each
  // directory, so b, C2 and d carry 0.
  const std::vector<std::pair<std::string, int>> expected = {{"a", 1},     {"b", 0}, {"C2", 0}, {"d", 0},
                                                             {"EMPTY", 1}, {"c", 1}, {"", 1}};
  ASSERT_EQ(steps.size(), expected.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].name, expected[i].first) << i;
    EXPECT_EQ(steps[i].newDirectory, expected[i].second) << i;
  }
  BFAllIterator it(root());
  AllNode* e = nullptr;
  it.GetNext(e);
  EXPECT_EQ(it.currentDirectory, 0);
  EXPECT_EQ(it.GetCurrentDirectory()->GetRecordNumber(), 0);
  EXPECT_EQ(e->GetParent(), it.GetCurrentDirectory());
}

TEST_F(Walks, RemovableDrivesAndTemporarySpace) {
  host->host.volumes = {{"/media/cd", "/media/cd"}, {"/media/usb", "/media/usb"}};
  file(root(), "A", 5000, true, "/media/cd/x/", "DISC1");
  file(root(), "B", 9000, true, "/media/cd/y/", "DISC2");
  file(root(), "C", 1000, true, "/media/usb/", "STICK");
  file(root(), "D", 2000, true, "/media/usb/z/", "stick");  // the same label in another case
  file(root(), "E", 99999, false, "/home/", "HOME");
  walkAll(root());
  // The cd drive holds two labels, DISC1 and DISC2. On usb, STICK and stick count as one label, so
  // it is not multi-volume.
  EXPECT_TRUE(db->IsMultiVolumeDrive("/media/cd"));
  EXPECT_FALSE(db->IsMultiVolumeDrive("/media/usb"));
  // 9000 is B, the largest removable file. E is larger but not removable, so it does not count.
  EXPECT_EQ(db->GetMinTempSpace(), 9000);
}

TEST_F(Walks, VolumeOrder) {
  EXPECT_EQ(VolIDIterator(db.get()).GetNext(), nullptr);
  // The labels are ordered by first appearance, not by alphabet: THREE was seen last, so C1 comes
  // after the files of TWO.
  for (auto [name, label] : std::vector<std::pair<std::string, std::string>>{
           {"A1", "ONE"}, {"B1", "TWO"}, {"A2", "ONE"}, {"C1", "THREE"}, {"B2", "TWO"}})
    file(root(), name, 10, false, "/src/", label);
  std::vector<std::string> names;
  VolIDIterator it(db.get());
  while (FNode* f = it.GetNext()) names.push_back(f->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"A1", "A2", "B1", "B2", "C1"}));
  // Removing the file just returned makes the next call read the same position again.
  VolIDIterator again(db.get());
  names.clear();
  while (FNode* f = again.GetNext()) {
    names.push_back(f->GetName());
    if (names.back() == "A2") {
      ASSERT_TRUE(f->RemoveFile());
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A1", "A2", "B1", "B2", "C1"}));
}

TEST_F(Walks, DelNodeDropsHandlesKeepsRecords) {
  DNode* a = dir(root(), "A");
  dir(a, "B");
  dir(root(), "C");
  file(a, "F");
  // Drops the handles below the root, so a must not be used after this line. The lookups below go
  // by path instead.
  root()->ExpandNode(0);
  EXPECT_EQ(root()->GetSDirCount(), 0);
  EXPECT_EQ(db->GetTotalDirCount(), 4);
  EXPECT_NE(db->GetTheNode("A\\B"), nullptr);
  EXPECT_NE(db->GetFile("A\\F"), nullptr);
}

TEST_F(Walks, TrackCursorOnAnEmptyTrack) {
  TrackObj* t = db->GetTrackObject(1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetNext(), nullptr);
  // 99 is the highest track number; 100 gives null instead of an object.
  EXPECT_EQ(db->GetTrackObject(99)->GetTrack(), 99);
  EXPECT_EQ(db->GetTrackObject(100), nullptr);
}
