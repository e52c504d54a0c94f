// The "Data Files" tab worked with the mouse and the keys as a user works it: discforge from its
// .service file with a Joliet layout a script made, shown on an X server of the test's own with a
// window manager (openbox) and a fresh HOME. xdotool presses, moves and releases the mouse buttons
// and types into the focused window; where the tree's items lie is read from ImageMagick's grab
// (the chosen item's highlight), a pop-up menu by the screen changing where it opens; the dialog
// runner answers the dialogs and reads the tree each time the main window is shown again; the disc
// the simulated recorder wrote is judged by pycdlib (shipped/disc_names.py) and xorriso.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using discforge::automation::testing::BusCall;
using platform::automation::WireValue;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_DATAFILES_HOME";
const char* const kMain = " - Halvane Discforge";

struct Spot {
  int x = -1, y = -1;  // screen pixels
  bool operator==(const Spot&) const = default;
};

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), findTool("xdotool"));
  std::string out;
  EXPECT_EQ(runTool(args, &out), 0) << out;
}

class ShippedDataFiles : public ShippedDiscTest {
 protected:
  ShippedDataFiles() : ShippedDiscTest(kHomeVariable, {"xdotool", "import", "xorriso", "python3"}) {}

  // The main window, shown by the script with the Data Files tab chosen from its View menu, on top
  // with the focus.
  void showMain() {
    runner->expect({{kMain, "View > Data Files"}});
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    SeenWindow pressed;
    for (const SeenWindow& w : seenUntil(kMain, "pressing", 120))
      if (w.event == "pressing" && w.holds(kMain)) pressed = w;
    ASSERT_GT(pressed.pid, 0) << "the main window never took its menu";
    e2e::failOnProblems(*runner);
    pid_ = pressed.pid;
    ASSERT_NO_FATAL_FAILURE(focusMain());
  }
  // The main window on top with the focus.
  void focusMain() {
    const DesktopWindow w = topmostWhen(
        [&](const DesktopWindow& x) { return x.pid == pid_ && x.name.find(kMain) != std::string::npos; }, 30);
    ASSERT_EQ(w.pid, pid_) << "the main window is not on top: " << w.name;
    main_ = w;
    xdotool({"windowactivate", "--sync", std::to_string(w.id)});
    ASSERT_TRUE(activeWithin(w.id, 20)) << "the main window does not get the focus";
  }
  // The tree as the runner reads it when the main window is shown again, once it lists `items` one
  // after another (indented two spaces a level; up to a minute); empty when it never did.
  std::vector<std::string> treeShowing(const std::vector<std::string>& items) {
    std::vector<std::string> tree;
    const auto began = DesktopClock::now();
    do {
      runner->expect({{kMain, ""}});
      BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
      BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
      SeenWindow shown;
      for (const SeenWindow& w : seenUntil(kMain, "shown", 60))
        if (w.event == "shown" && w.holds(kMain)) shown = w;
      e2e::failOnProblems(*runner);
      for (const std::vector<std::string>& t : shown.trees)
        if (std::find(t.begin(), t.end(), items.front()) != t.end()) tree = t;
      if (std::search(tree.begin(), tree.end(), items.begin(), items.end()) != tree.end()) return tree;
      std::fprintf(stderr, "the tree: %s\n", ::testing::PrintToString(tree).c_str());
    } while (secondsSince(began) < 60);
    return {};
  }
  // The middle of the tree's chosen item (the highlight at the left of the main window), once it
  // lies elsewhere than `before`.
  Spot chosenItem(const Spot& before = {}) {
    constexpr Picture::Colour kHighlight{48, 140, 198};
    constexpr int kTreeWidth = 170;  // the tree pane opens 180 pixels wide; the list lies beyond
    Spot at;
    const bool found = ui::testing::waitUntil(
        [&] {
          const Picture p = grabWindow(main_.id, work);
          int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
          for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < std::min(p.width * 2 / 5, kTreeWidth); ++x) {
              const Picture::Colour c = p.at(x, y);
              if (c.r != kHighlight.r || c.g != kHighlight.g || c.b != kHighlight.b) continue;
              left = std::min(left, x), right = std::max(right, x);
              top = std::min(top, y), bottom = std::max(bottom, y);
            }
          if (right <= left || bottom <= top) return false;
          at = {main_.box.x + (left + right) / 2, main_.box.y + (top + bottom) / 2};
          return !(at == before);
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(found) << "no item chosen in the tree, or the choice did not move";
    return at;
  }
  // Waits until the screen around `at` changed from `before` and settled: a pop-up menu opened there.
  void menuOpensAt(const Spot& at, const Picture& before) {
    const ui::testing::ScreenBox under{at.x + 2, at.y + 2, 40, 20};
    std::vector<std::uint8_t> shown = before.rgb;
    EXPECT_TRUE(ui::testing::waitUntil(
        [&] {
          const std::vector<std::uint8_t> now = grabBox(under, work).rgb;
          const bool settled = now != before.rgb && now == shown;
          shown = now;
          return settled;
        },
        std::chrono::seconds(30)))
        << "no menu opened at " << at.x << "," << at.y;
  }
  // The screen where a menu opened at `at` would lie, once two grabs in a row agree.
  Picture settledAround(const Spot& at) {
    Picture last = grabBox({at.x + 2, at.y + 2, 40, 20}, work);
    EXPECT_TRUE(ui::testing::waitUntil(
        [&] {
          Picture now = grabBox({at.x + 2, at.y + 2, 40, 20}, work);
          const bool same = now.rgb == last.rgb;
          last = std::move(now);
          return same;
        },
        std::chrono::seconds(30)));
    return last;
  }
  // The main window has the focus again, a dialog gone.
  void backInMain() { ASSERT_TRUE(activeWithin(main_.id, 30)) << "the main window did not get the focus back"; }

  long long pid_ = 0;
  DesktopWindow main_;
};

// On a Joliet layout of two folders: "mover" renamed in the tree by Item > Rename to "moved Files",
// "box" right-clicked (no drag: its menu opens) and renamed "Big Box" by the menu's Properties,
// then "moved Files" dragged onto it with the right button, and the drop menu's "Move Here"
// chosen. The disc holds the moved folder under the other, both named as typed.
TEST_F(ShippedDataFiles, ARightDragMovesAFolderAndTypedNamesKeepTheirCase) {
  const fs::path files = work / "files";
  fs::create_directories(files / "box");
  fs::create_directories(files / "mover");
  std::ofstream(files / "box" / "keep.txt", std::ios::binary) << bytesOf(3000, 1);
  std::ofstream(files / "mover" / "note.txt", std::ios::binary) << bytesOf(5000, 2);
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("Joliet", 0);
  CDispatchDriver view = addTree(files / "*");
  BusCall(view, "SetCurrentDir1", {WireValue::String("\\")});
  ASSERT_NO_FATAL_FAILURE(showMain());

  // The root is chosen; a click on it gives the tree the keys. It opens and its two folders are
  // chosen in turn, in name order.
  const Spot root = chosenItem();
  click(root.x, root.y);
  key("KP_Add");
  key("Down");
  const Spot box = chosenItem(root);
  key("Down");
  const Spot mover = chosenItem(box);
  ASSERT_FALSE(HasFailure());

  // Item > Rename on "mover": the name typed in its place.
  const Picture beforeMenu = settledScreen(work);
  key("alt+i");
  ASSERT_TRUE(ui::testing::waitUntil([&] { return grabScreen(work).rgb != beforeMenu.rgb; }, std::chrono::seconds(30)))
      << "alt+i opened no menu";
  const Picture beforeEdit = settledScreen(work);
  key("m");
  ASSERT_TRUE(ui::testing::waitUntil([&] { return grabScreen(work).rgb != beforeEdit.rgb; }, std::chrono::seconds(30)))
      << "Rename opened no editor";
  settledScreen(work);
  xdotool({"type", "--delay", "30", "moved Files"});
  key("Return");
  EXPECT_FALSE(treeShowing({"  box", "  moved Files"}).empty()) << "the rename did not keep the typed name";
  ASSERT_NO_FATAL_FAILURE(focusMain());

  // A right click without a drag: the folder's menu, whose Properties renames it. The folder is
  // chosen first, so that only the menu changes the screen there.
  runner->expect({{"Directory Properties", "OK", 1, {}, {{"Name:", "Big Box"}}}});
  click(box.x, box.y);
  EXPECT_EQ(chosenItem(mover), box);
  Picture before = settledAround(box);
  xdotool({"mousemove", "--sync", std::to_string(box.x), std::to_string(box.y), "click", "3"});
  menuOpensAt(box, before);
  key("p");
  ASSERT_TRUE(runner->waitSeen("Directory Properties", std::chrono::seconds(60), "pressing"))
      << "the menu's Properties opened no Directory Properties";
  e2e::failOnProblems(*runner);
  ASSERT_NO_FATAL_FAILURE(backInMain());

  // The right button pressed on "moved Files", moved onto "Big Box" and released there: the drop
  // menu, whose "Move Here" moves it.
  // "moved Files" chosen first: the press on it changes nothing at "Big Box".
  click(mover.x, mover.y);
  EXPECT_EQ(chosenItem(box), mover);
  before = settledAround(box);
  xdotool({"mousemove", "--sync", std::to_string(mover.x), std::to_string(mover.y), "mousedown", "3"});
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i)
    xdotool({"mousemove", "--sync", std::to_string(mover.x + (box.x - mover.x) * i / kSteps),
             std::to_string(mover.y + (box.y - mover.y) * i / kSteps)});
  xdotool({"mousemove", "--sync", std::to_string(box.x), std::to_string(box.y), "mouseup", "3"});
  menuOpensAt(box, before);
  key("m");
  const std::vector<std::string> tree = treeShowing({"  Big Box", "    moved Files"});
  EXPECT_FALSE(tree.empty()) << "the drop did not move the folder";
  e2e::failOnProblems(*runner);
  runner->takeSeen();

  // The disc: the moved folder under the other, both named as typed, the files' bytes intact.
  recordWithoutErrors();
  const fs::path out = work / "out";
  fs::create_directories(out);
  recorded(out);
  const fs::path image = out / "track01.iso";
  const std::multimap<std::string, std::string> joliet = pycdlibFiles(image, "joliet", 0);
  const std::multimap<std::string, std::string> expected = {
      {"/Big Box/keep.txt", md5Of(files / "box" / "keep.txt")},
      {"/Big Box/moved Files/note.txt", md5Of(files / "mover" / "note.txt")}};
  EXPECT_EQ(joliet, expected);
  const fs::path extracted = extractedFrom(image, out / "x");
  EXPECT_EQ(md5Of(extracted / "Big Box" / "moved Files" / "note.txt"), md5Of(files / "mover" / "note.txt"));
  EXPECT_EQ(md5Of(extracted / "Big Box" / "keep.txt"), md5Of(files / "box" / "keep.txt"));
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_datafiles", true, true});
}
