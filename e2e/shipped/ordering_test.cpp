// The order of files on the disc as a user sets it in discforge's "File Ordering" tab: discforge
// from its .service file with a layout a script made, shown on an X server of the test's own with
// a window manager (openbox) and a fresh HOME. Keys go through xdotool into the focused window,
// the dialog runner reads and answers the dialogs and reads the main window each time it is shown
// again (the family tree, the rows of the file list as a screen reader reads them); the disc the
// simulated recorder wrote is judged by isoinfo, the settings the program kept by their file.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_ORDERING_HOME";
const char* const kMain = " - Halvane Discforge";

// The layout's files and their sizes: no two alike, each more than one sector.
const std::map<std::string, std::size_t> kFiles = {{"alpha.txt", 6000}, {"bravo.doc", 3000}, {"charlie.bin", 9000},
                                                   {"delta.txt", 2500}, {"echo.dat", 12000}, {"foxtrot", 4500}};

// One row of the File Ordering list as a screen reader reads it: number, name, size, date, time,
// source.
struct Row {
  std::string number, name, size, source;
};

std::vector<Row> listRows(const SeenWindow& w) {
  std::vector<Row> rows;
  for (const std::string& text : w.texts) {
    std::vector<std::string> fields;
    std::istringstream in(text);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    if (fields.size() == 6) rows.push_back({fields[0], fields[1], fields[2], fields[5]});
  }
  return rows;
}

std::vector<std::string> namesOf(const std::vector<Row>& rows) {
  std::vector<std::string> names;
  for (const Row& r : rows) names.push_back(r.name);
  return names;
}

// The family tree: the window's tree that lists "Normal priority" as a family.
std::vector<std::string> familyTree(const SeenWindow& w) {
  for (const std::vector<std::string>& items : w.trees)
    if (contains(items, "Normal priority")) return items;
  return {};
}

// The texts of `w` from `first` on, as many as `expected` holds.
std::vector<std::string> textsFrom(const SeenWindow& w, const std::string& first, std::size_t count) {
  const auto at = std::find(w.texts.begin(), w.texts.end(), first);
  if (at == w.texts.end()) return {};
  return std::vector<std::string>(at, at + long(std::min<std::size_t>(count, std::size_t(w.texts.end() - at))));
}

// The user's settings file (REGEDIT4 text) in the configuration root: DISCFORGE_HOME, else
// ~/.config/halvane.
fs::path settingsFile() {
  const char* root = std::getenv("DISCFORGE_HOME");
  if (root && *root) return fs::path(root) / "user.reg";
  return fs::path(std::getenv("HOME")) / ".config" / "halvane" / "user.reg";
}

// A section of the user's settings file: its value lines.
std::vector<std::string> settingsSection(const std::string& section) {
  const fs::path file = settingsFile();
  std::ifstream in(file);
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inside = line.size() > section.size() + 2 &&
               line.compare(line.size() - section.size() - 2, std::string::npos, "\\" + section + "]") == 0;
      continue;
    }
    if (inside && !line.empty()) lines.push_back(line);
  }
  return lines;
}

// Each file of the disc's root with its first sector, as isoinfo lists it.
std::map<std::string, long> extents(const fs::path& image) {
  std::string out;
  EXPECT_EQ(runTool({findTool("isoinfo"), "-J", "-l", "-i", image.string()}, &out), 0) << out;
  std::map<std::string, long> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('['), close = line.find(']');
    if (line.empty() || line[0] != '-' || open == std::string::npos || close == std::string::npos) continue;
    std::istringstream extent(line.substr(open + 1, close - open - 1));
    long sector = -1;
    extent >> sector;
    std::string name = line.substr(close + 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    // The ISO 9660 spelling where isoinfo shows it: a version, a final dot of a name without one.
    if (const std::size_t version = name.rfind(";1"); version != std::string::npos) name.resize(version);
    if (!name.empty() && name.back() == '.') name.pop_back();
    found[name] = sector;
  }
  return found;
}

class ShippedOrdering : public ShippedDiscTest {
 protected:
  ShippedOrdering() : ShippedDiscTest(kHomeVariable, {"xdotool", "isoinfo"}) {}

  static SeenWindow first(const std::vector<SeenWindow>& seen, const std::string& match, const std::string& event) {
    for (const SeenWindow& w : seen)
      if (w.event == event && w.holds(match)) return w;
    return {};
  }
  // The main window as it shows now: hidden and shown again (the runner reads a window as it is
  // shown), then given the focus back so that keys go on where they were.
  SeenWindow mainWindow() {
    e2e::failOnProblems(*runner);
    runner->expect({{kMain, ""}});
    BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    const SeenWindow shown = first(seenUntil(kMain, "shown", 60), kMain, "shown");
    e2e::failOnProblems(*runner);
    focusMain(shown.pid);
    return shown;
  }
  // The main window of `pid` on top with the focus.
  void focusMain(long long pid) {
    const DesktopWindow w = topmostWhen(
        [&](const DesktopWindow& x) { return x.pid == pid && x.name.find(kMain) != std::string::npos; }, 30);
    ASSERT_EQ(w.pid, pid) << "the main window is not on top: " << w.name;
    mainId_ = w.id;
    // Activated as a user clicks it, again while the focus does not come.
    ASSERT_NO_FATAL_FAILURE(keysGoToMain());
    ASSERT_TRUE(activeWithin(w.id, 30)) << "the main window does not get the focus";
  }
  // Keys typed from now on are meant for the window `id`, which has the display's input focus.
  void keysGoTo(unsigned long id) {
    target_ = id;
    ASSERT_TRUE(keysReach(id)) << "keys would not reach window " << id;
  }
  void keysGoToMain() { keysGoTo(mainId_); }
  // A click on the item chosen in the family tree: the highlight in the left part of the main
  // window (the style's selection colour).
  void clickTreeSelection() {
    constexpr Picture::Colour kHighlight{48, 140, 198};
    const ui::testing::ScreenBox box = ui::testing::desktopWindow(mainId_).box;
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    ASSERT_TRUE(ui::testing::waitUntil(
        [&] {
          const Picture p = grabWindow(mainId_, work);
          for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width * 2 / 5; ++x) {
              const Picture::Colour c = p.at(x, y);
              if (c.r != kHighlight.r || c.g != kHighlight.g || c.b != kHighlight.b) continue;
              left = std::min(left, x), right = std::max(right, x);
              top = std::min(top, y), bottom = std::max(bottom, y);
            }
          return right > left && bottom > top;
        },
        std::chrono::seconds(30)))
        << "no item chosen in the family tree";
    click(box.x + (left + right) / 2, box.y + (top + bottom) / 2);
    ASSERT_NO_FATAL_FAILURE(keysGoToMain());
  }

  // The dialog `title` has gone and the main window has the focus again.
  void backInMain(const std::string& title) {
    const bool closed = ui::testing::waitUntil(
        [&] {
          for (const DesktopWindow& w : ui::testing::stackingList())
            if (w.name == title) return false;
          return true;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(closed) << "\"" << title << "\" stayed open";
    ASSERT_TRUE(activeWithin(mainId_, 30)) << "the main window did not get the focus back";
    ASSERT_NO_FATAL_FAILURE(keysGoToMain());
  }
  unsigned long mainId_ = 0;
  unsigned long target_ = 0;  // the window keys are meant for

  // Keys typed one after another into the window they are meant for, once it has the focus.
  void keys(const std::vector<std::string>& names) { ASSERT_NO_FATAL_FAILURE(keysInto(target_, names)); }
  // A menu of the menu bar opened by its Alt key, then its item's key once the menu shows on the
  // screen (a key typed before the menu is up goes to the list instead), each typed again where
  // it was lost.
  void menuKeys(const std::string& menu, const std::string& item) {
    ASSERT_TRUE(chooseFromMenu([&] { key(menu); }, {item}, [&] { return keysReach(target_); }))
        << menu << " then " << item << " chose nothing";
  }
  // Rows chosen in the list as a user chooses them: a click in the list's empty part below its
  // rows gives it the keys (a Tab would go on from wherever the window's focus was left), then
  // `choose` (keys that choose the same rows however often typed); then `item` of the menu bar's
  // `menu`: all again while no window holding `title` came, as a user whose choice a busy program
  // dropped chooses again.
  void rowsThenMenu(const std::vector<std::string>& choose, const std::string& menu, const std::string& item,
                    const std::string& title) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const ui::testing::ScreenBox box = ui::testing::desktopWindow(mainId_).box;
      click(box.x + box.width * 65 / 100, box.y + box.height * 60 / 100);
      ASSERT_NO_FATAL_FAILURE(keysGoToMain());
      ASSERT_NO_FATAL_FAILURE(keys(choose));
      ASSERT_NO_FATAL_FAILURE(menuKeys(menu, item));
      if (runner->waitSeen(title, std::chrono::seconds(20), "shown")) return;
    }
    FAIL() << menu << " then " << item << " showed no \"" << title << "\"";
  }
  // A dialog the keys open, on top with the focus.
  void dialogOnTop(const std::string& title) {
    ASSERT_TRUE(runner->waitSeen(title, std::chrono::seconds(60), "shown")) << "no \"" << title << "\"";
    const DesktopWindow w = topmostWhen([&](const DesktopWindow& x) { return x.name == title; }, 30);
    ASSERT_EQ(w.name, title);
    ASSERT_TRUE(activeWithin(w.id, 30)) << "\"" << title << "\" does not have the focus";
    ASSERT_NO_FATAL_FAILURE(keysGoTo(w.id));
  }
};

// New Priority twice (one family kept on top and saved as the default levels, one moved below the
// normal family), files given a priority by File Priority, the rest re-ordered by size, one more
// file moved below normal: the tree, the numbers the list shows and the disc's extents agree.
TEST_F(ShippedOrdering, FamiliesAndFilePrioritiesOrderTheFilesOnTheDisc) {
  const fs::path files = work / "files";
  fs::create_directories(files);
  unsigned seed = 1;
  for (const auto& [name, size] : kFiles) std::ofstream(files / name, std::ios::binary) << bytesOf(size, seed++);
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("Joliet", 0);
  addTree(files / "*");
  // A new installation shows subgroups of 1,000 files, and keeps that.
  const std::vector<std::string> groups = settingsSection("File Order Groups");
  EXPECT_TRUE(contains(groups, "\"bShowGroupsInFileOrder\"=dword:00000001")) << ::testing::PrintToString(groups);
  EXPECT_TRUE(contains(groups, "\"MaxFilesInFileOrderGroup\"=dword:000003e8")) << ::testing::PrintToString(groups);

  // Data Files: "Sort by Size" lists the largest file first; "Sort by Name" by name again.
  // File Ordering: the disc keeps the order the user gives the files (Disc > Properties, "Disc
  // Optimizer"); a family "Fast" on top, its levels saved as the defaults; "Slow" moved down
  // below the normal family.
  runner->expect({{kMain,
                   "View > Sort by Size",
                   1,
                   {},
                   {},
                   {"View > Sort by Name", "View > File Ordering", "Disc > Properties", "Item > New Priority...",
                    "Item > New Priority..."}},
                  {"Disc Properties", "Preserve normal file ordering", 1, {{"General", "Disc Optimizer"}}, {}, {"OK"}},
                  {"New Priority", "Save As Defaults", 1, {}, {{"Name:", "Fast"}}, {"OK"}},
                  {"New Priority", "Move Down", 1, {}, {{"Name:", "Slow"}}, {"Move Down", "OK"}}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  // Until the second dialog's OK.
  std::vector<SeenWindow> all;
  int oks = 0;
  const auto began = DesktopClock::now();
  while (oks < 2 && secondsSince(began) < 180) {
    for (SeenWindow& w : runner->takeSeen()) {
      oks += w.event == "pressing" && w.pressed == "OK" && w.title == "New Priority";
      all.push_back(std::move(w));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (oks != 2)
    for (const SeenWindow& w : all) std::fprintf(stderr, "%s %s\n", w.event.c_str(), w.describe().c_str());
  ASSERT_EQ(oks, 2) << "the two New Priority dialogs were not both answered";
  e2e::failOnProblems(*runner);
  {
    const std::vector<std::string> bySize = {"echo.dat", "charlie.bin", "alpha.txt",
                                             "foxtrot",  "bravo.doc",   "delta.txt"};
    const std::vector<std::string> byName = {"alpha.txt", "bravo.doc", "charlie.bin",
                                             "delta.txt", "echo.dat",  "foxtrot"};
    SeenWindow sized, named;
    for (const SeenWindow& w : all) {
      if (w.event == "pressing" && w.pressed == "View > Sort by Name") sized = w;
      if (w.event == "pressing" && w.pressed == "View > File Ordering") named = w;
    }
    auto listed = [](const SeenWindow& w, const std::vector<std::string>& order) {
      for (const std::vector<std::string>& items : w.trees)
        if (items.size() == order.size() && contains(items, "foxtrot")) return items;
      return std::vector<std::string>{};
    };
    EXPECT_EQ(listed(sized, bySize), bySize) << sized.describe();
    EXPECT_EQ(listed(named, byName), byName) << named.describe();
  }
  // File Ordering's tool bar offers "Find Files" and "Re-order Files", the latter greyed while no
  // two rows are chosen.
  SeenWindow ordering;
  for (const SeenWindow& w : all)
    if (w.event == "pressing" && w.pressed == "Disc > Properties") ordering = w;
  EXPECT_TRUE(contains(ordering.buttons, "Find Files")) << ordering.describe();
  EXPECT_TRUE(contains(ordering.greyed, "Re-order Files")) << ordering.describe();
  EXPECT_FALSE(contains(ordering.greyed, "Find Files")) << ordering.describe();
  // The New Priority dialog opens with the new family on top: "Move Up" greyed.
  const SeenWindow opened = first(all, "New Priority", "shown");
  for (const char* b : {"Move Up", "Move Down", "Save As Defaults", "OK", "Cancel", "Help"})
    EXPECT_TRUE(contains(opened.buttons, b)) << b << ": " << opened.describe();
  EXPECT_TRUE(contains(opened.greyed, "Move Up")) << opened.describe();
  EXPECT_FALSE(contains(opened.greyed, "Move Down")) << opened.describe();
  EXPECT_TRUE(opened.holds("Name:") && opened.holds("Color:")) << opened.describe();
  EXPECT_EQ(textsFrom(opened, "New Priority", 2), (std::vector<std::string>{"New Priority", "Normal priority"}))
      << opened.describe();
  // Moved to the bottom, below the normal family: "Move Down" greyed, "Move Up" not.
  SeenWindow moved;
  for (const SeenWindow& w : all)
    if (w.event == "pressing" && w.pressed == "OK" && w.holds("New Priority")) moved = w;
  EXPECT_TRUE(contains(moved.greyed, "Move Down")) << moved.describe();
  EXPECT_FALSE(contains(moved.greyed, "Move Up")) << moved.describe();
  // "Save As Defaults" wrote the levels above normal as they stood: colour, a space, the name.
  const std::vector<std::string> levels = settingsSection("Default Priority Levels");
  EXPECT_EQ(levels, (std::vector<std::string>{"\"Priority1\"=\"00000080 Fast\""}));

  // The families in disc order, the files in the normal family's first subgroup.
  SeenWindow view = mainWindow();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(familyTree(view), (std::vector<std::string>{"Fast", "Normal priority", "  File Subgroup 1", "Slow"}))
      << view.describe();
  ASSERT_NO_FATAL_FAILURE(keys({"Down", "Right", "Down"}));
  view = mainWindow();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Row> rows = listRows(view);
  ASSERT_EQ(rows.size(), kFiles.size()) << view.describe();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].number, std::to_string(i + 1));
    ASSERT_EQ(kFiles.count(rows[i].name), 1u);
    EXPECT_EQ(rows[i].size, std::to_string(kFiles.at(rows[i].name)));
    EXPECT_EQ(rows[i].source, (files / rows[i].name).string());
  }
  const std::vector<std::string> normal = namesOf(rows);

  // The first two rows chosen by the keyboard in the list, then Item > Change Priority... from the menu bar's
  // keys: File Priority offers the families with "Fast" chosen; OK puts them there.
  runner->expect({{"File Priority", "OK"}});
  ASSERT_NO_FATAL_FAILURE(rowsThenMenu({"Home", "shift+Down"}, "alt+i", "c", "File Priority"));
  const SeenWindow priority = first(seenUntil("File Priority", "pressing", 60), "File Priority", "pressing");
  EXPECT_TRUE(priority.holds("Files written to the innnermost sectors can be accessed faster")) << priority.describe();
  for (const char* b : {"Position before selected file.", "Position after selected file.", "OK", "Cancel", "Help"})
    EXPECT_TRUE(contains(priority.buttons, b)) << b << ": " << priority.describe();
  EXPECT_EQ(familyTree(priority), (std::vector<std::string>{"Fast", "Normal priority", "Slow"})) << priority.describe();
  e2e::failOnProblems(*runner);
  ASSERT_NO_FATAL_FAILURE(backInMain("File Priority"));

  // Back in the tree: "Fast" lists the two as 1 and 2; the normal family goes on at 3.
  view = mainWindow();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(familyTree(view),
            (std::vector<std::string>{"Fast", "  File Subgroup 1", "Normal priority", "  File Subgroup 1", "Slow"}))
      << view.describe();
  // The tree's chosen family ("Fast"), clicked as a user clicks it.
  ASSERT_NO_FATAL_FAILURE(clickTreeSelection());
  ASSERT_NO_FATAL_FAILURE(keys({"Right", "Down"}));
  view = mainWindow();
  ASSERT_FALSE(HasFatalFailure());
  rows = listRows(view);
  EXPECT_EQ(namesOf(rows), (std::vector<std::string>{normal[0], normal[1]})) << view.describe();
  if (rows.size() == 2) {
    EXPECT_EQ(rows[1].number, "2");
  }
  ASSERT_NO_FATAL_FAILURE(keys({"Down", "Right", "Down"}));
  view = mainWindow();
  ASSERT_FALSE(HasFatalFailure());
  rows = listRows(view);
  ASSERT_EQ(rows.size(), 4u) << view.describe();
  EXPECT_EQ(rows[0].number, "3");

  // Disc > Re-order Files on all four, by size, descending: the largest first.
  std::vector<std::string> rest(normal.begin() + 2, normal.end());
  std::sort(rest.begin(), rest.end(),
            [](const std::string& a, const std::string& b) { return kFiles.at(a) > kFiles.at(b); });
  runner->expect({{"Re-order files", "File size", 1, {}, {}, {"Descending order", "OK"}}});
  ASSERT_NO_FATAL_FAILURE(rowsThenMenu({"Home", "shift+End"}, "alt+d", "r", "Re-order files"));
  const SeenWindow reorder = first(seenUntil("Re-order files", "pressing", 60), "Re-order files", "shown");
  EXPECT_TRUE(reorder.holds("Use the options below to specify the method of re-ordering selected files."))
      << reorder.describe();
  for (const char* b : {"File name", "File type", "File size", "File date", "Ascending order", "Descending order"})
    EXPECT_TRUE(contains(reorder.buttons, b)) << b << ": " << reorder.describe();
  // Its presses made (File size, then Descending order and OK in turn), the dialog goes.
  ASSERT_NO_FATAL_FAILURE(backInMain("Re-order files"));
  view = mainWindow();
  ASSERT_FALSE(HasFatalFailure());
  rows = listRows(view);
  EXPECT_EQ(namesOf(rows), rest) << view.describe();
  if (!rows.empty()) {
    EXPECT_EQ(rows[0].number, "3");
  }

  // Item > Properties on the family chosen in the tree: its "Files" page counts the files of
  // the normal family, of the families above it and below it, and sizes them.
  runner->expect({{"Priority Properties", "Cancel", 1, {{"Priority", "Files"}}}});
  ASSERT_NO_FATAL_FAILURE(clickTreeSelection());
  ASSERT_NO_FATAL_FAILURE(menuKeys("alt+i", "p"));
  const SeenWindow family = first(seenUntil("Priority Properties", "pressing", 60), "Priority Properties", "pressing");
  EXPECT_EQ(textsFrom(family, "Priority:", 17),
            (std::vector<std::string>{"Priority:", "Normal priority", "Files with same priority", "No. of files:", "4",
                                      "Size of files:", "27.3 kb", "Files with higher priority", "No. of files:", "2",
                                      "Size of files:", "8.75 kb", "Files with lower priority", "No. of files:", "0",
                                      "Size of files:", "0 bytes"}))
      << family.describe();
  e2e::failOnProblems(*runner);
  ASSERT_NO_FATAL_FAILURE(backInMain("Priority Properties"));
  view = mainWindow();
  ASSERT_FALSE(HasFatalFailure());

  // The largest of them to "Slow", chosen in File Priority's tree by its keys.
  // The sheet's end built the tree anew: the first family is chosen again.
  runner->expect({{"File Priority", ""}});
  ASSERT_NO_FATAL_FAILURE(clickTreeSelection());
  ASSERT_NO_FATAL_FAILURE(keys({"Down", "Right", "Down"}));
  ASSERT_NO_FATAL_FAILURE(rowsThenMenu({"Home"}, "alt+i", "c", "File Priority"));
  ASSERT_NO_FATAL_FAILURE(dialogOnTop("File Priority"));
  ASSERT_NO_FATAL_FAILURE(keys({"End", "Return"}));
  ASSERT_NO_FATAL_FAILURE(backInMain("File Priority"));
  e2e::failOnProblems(*runner);
  runner->takeSeen();

  // Recorded: the files lie on the disc in the order the view numbered them, "Slow" last.
  std::vector<std::string> order = {normal[0], normal[1]};
  order.insert(order.end(), rest.begin() + 1, rest.end());
  order.push_back(rest[0]);
  recordWithoutErrors();
  const fs::path out = work / "out";
  fs::create_directories(out);
  recorded(out);
  const std::map<std::string, long> onDisc = extents(out / "track01.iso");
  ASSERT_EQ(onDisc.size(), kFiles.size()) << ::testing::PrintToString(onDisc);
  std::vector<std::pair<long, std::string>> bySector;
  for (const auto& [name, sector] : onDisc) bySector.emplace_back(sector, name);
  std::sort(bySector.begin(), bySector.end());
  std::vector<std::string> laid;
  for (const auto& [sector, name] : bySector) laid.push_back(name);
  EXPECT_EQ(laid, order) << ::testing::PrintToString(bySector);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_ordering", true, true});
}
