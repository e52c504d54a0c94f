// A command as a user reaches it on a desktop: from its menu, its tool-bar button and its key, the
// program as it ships on an X server of the test's own with a window manager (openbox), a fresh
// HOME and a session bus started the standard way. Keys and menus go through xdotool into the
// window with the focus; where the selection stands is read from ImageMagick's grab of the window,
// and the messages a command shows from the dialog runner.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/pcdforge/picture/dib.h"
#include "apps/pcdforge/source/catalog.h"
#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_COMMANDS_HOME";

// The thumbnail list's fill of a selected cell, around its picture.
constexpr Picture::Colour kSelected{0xA6, 0xCA, 0xF0};

// Each catalogue picture's colour: hues round the circle.
QColor pictureColour(int index, int count) { return QColor::fromHsv(300 * index / count, 200, 160); }

// Where each of `count` pictures shows in a grab (the box of its colour's pixels), and which one
// shows selected (its cell's fill just above the picture): 1-based, 0 for none.
struct Pictures {
  std::vector<ui::testing::ScreenBox> boxes;  // empty: not every picture shows
  int selected = 0;
};

Pictures picturesIn(const Picture& p, int count) {
  std::vector<int> left(count, p.width), top(count, p.height), right(count, -1), bottom(count, -1);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const Picture::Colour c = p.at(x, y);
      for (int i = 0; i < count; ++i) {
        const QColor want = pictureColour(i, count);
        if (c.r != want.red() || c.g != want.green() || c.b != want.blue()) continue;
        left[i] = std::min(left[i], x), top[i] = std::min(top[i], y);
        right[i] = std::max(right[i], x), bottom[i] = std::max(bottom[i], y);
      }
    }
  Pictures out;
  for (int i = 0; i < count; ++i) {
    // A picture is 96 x 64 pixels, or smaller where the cell is.
    if (right[i] - left[i] < 20 || bottom[i] - top[i] < 10) return {};
    out.boxes.push_back({left[i], top[i], right[i] - left[i] + 1, bottom[i] - top[i] + 1});
  }
  for (int i = 0; i < count; ++i) {
    const ui::testing::ScreenBox& b = out.boxes[std::size_t(i)];
    if (b.y < 4) continue;
    const Picture::Colour c = p.at(b.x + b.width / 2, b.y - 3);
    if (c.r == kSelected.r && c.g == kSelected.g && c.b == kSelected.b) out.selected = i + 1;
  }
  return out;
}

class ShippedCommands : public ShippedTest {
 protected:
  ShippedCommands() : ShippedTest(kHomeVariable, {"xprop", "xwininfo", "xdotool", "wmctrl", "import", "genisoimage"}) {}

  void SetUp() override {
    ShippedTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scsi::seedDevices().isOk());
  }

  // A picture catalogue disc (the catalogue at its root, the titles in UTILS/INFO.INI) made by
  // genisoimage and put into the simulated CD-ROM drive with discimg.
  void insertCatalogDisc(const std::vector<std::string>& titles) {
    const fs::path tree = work / "catalog";
    fs::create_directories(tree / "UTILS");
    std::vector<photocd::CDib> thumbs;
    thumbs.reserve(titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
      QImage picture(96, 64, QImage::Format_RGB32);
      picture.fill(pictureColour(int(i), int(titles.size())));
      thumbs.emplace_back(picture, 24, false);
    }
    std::vector<photocd::CatalogImage> images;
    std::string ini = "[PICTURES]\r\nCatalog=1\r\n";
    for (std::size_t i = 0; i < titles.size(); ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "IMG%04zu.PCD", i + 1);
      images.push_back({name, titles[i], 4096, &thumbs[i]});
      ini += std::string(name) + "=" + titles[i] + "\r\n";
    }
    std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    ASSERT_EQ(photocd::WriteCatalog(images, (tree / "PICTURES.TQL").string(), when), 1);
    std::ofstream(tree / "UTILS" / "INFO.INI", std::ios::binary) << ini;
    const fs::path iso = work / "catalog.iso", disc = work / "catalog.disc";
    std::string log;
    ASSERT_EQ(
        runTool({findTool("genisoimage"), "-quiet", "-r", "-V", "PICTURES", "-o", iso.string(), tree.string()}, &log),
        0)
        << log;
    ASSERT_EQ(runTool({(kBin / "discimg").string(), "load-iso", disc.string(), iso.string()}, &log), 0) << log;
    ASSERT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:CD-ROM", disc.string()}, &log), 0) << log;
  }

  // The program's main window once the window manager shows it on top (wider than `width`).
  static DesktopWindow mainWindow(const Started& program, int width) {
    const DesktopWindow w =
        topmostWhen([&](const DesktopWindow& x) { return x.pid == program.pid() && x.box.width > width; }, 60);
    EXPECT_EQ(w.pid, program.pid()) << "no main window; topmost: \"" << w.name << "\"";
    return w;
  }
  // The pictures as the window shows them once `wanted` holds (up to `seconds`); the last read.
  template <class Wanted>
  Pictures picturesWhen(const DesktopWindow& w, int count, Wanted wanted, double seconds = 60) {
    Pictures shown;
    ui::testing::waitUntil(
        [&] {
          shown = picturesIn(grabWindow(w.id, work), count);
          return wanted(shown);
        },
        std::chrono::seconds(int(seconds)));
    return shown;
  }
  // Whether the runner saw a window holding `text` with `event` within `seconds`.
  static bool seenWithin(const std::string& text, const std::string& event, double seconds) {
    const auto began = DesktopClock::now();
    do {
      for (const SeenWindow& w : runner->takeSeen())
        if (w.event == event && w.holds(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (secondsSince(began) < seconds);
    return false;
  }
};

// pcdforge's Search > Find Next and its key F3 go on from a find as its tool-bar button does: on a
// catalogue disc whose titles hold "alpha" at pictures 1, 3, 5 and 7, picture 1 clicked, Search >
// Find for "alpha" selects picture 3; Search > Find Next, chosen from the menu by its keys,
// selects 5; F3 selects 7; F3 again finds nothing after it ("Text not found"). The selection is
// read where the window shows it.
TEST_F(ShippedCommands, PcdforgeFindNextFromTheMenuAndF3GoOnFromAFind) {
  const std::vector<std::string> titles = {"alpha one",  "beta two", "alpha three", "beta four",
                                           "alpha five", "beta six", "alpha seven", "beta eight"};
  const int count = int(titles.size());
  ASSERT_NO_FATAL_FAILURE(insertCatalogDisc(titles));
  runner->expect({{"Text not found", "OK"},
                  {"Fi&nd what:", "OK", 1, {}, {{"Find what:", "alpha"}}},
                  {"Untitled - Halvane Photoforge", ""},
                  {"Save changes to", "No", 0}});
  Started pcdforge({(kBin / "pcdforge").string()});
  ASSERT_GT(pcdforge.pid(), 0);
  const DesktopWindow window = mainWindow(pcdforge, 400);
  ASSERT_EQ(window.pid, pcdforge.pid());
  ASSERT_TRUE(keysReach(window.id)) << "the main window does not get the focus";
  const Pictures shown = picturesWhen(window, count, [](const Pictures& p) { return !p.boxes.empty(); });
  ASSERT_FALSE(shown.boxes.empty()) << "the disc's pictures do not show";
  auto selectedBecomes = [&](int picture) {
    return picturesWhen(window, count, [&](const Pictures& p) { return p.selected == picture; }).selected;
  };

  const ui::testing::ScreenBox first = shown.boxes[0];
  const ui::testing::ScreenBox frame = ui::testing::desktopWindow(window.id).box;
  click(frame.x + first.x + first.width / 2, frame.y + first.y + first.height / 2);
  ASSERT_EQ(selectedBecomes(1), 1) << "a click did not select the first picture";

  ASSERT_TRUE(chooseFromMenu([] { key("alt+s"); }, {"f"}, [&] { return keysReach(window.id); }))
      << "Search > Find could not be chosen";
  ASSERT_TRUE(seenWithin("Fi&nd what:", "pressing", 60)) << "Search > Find showed no Find dialog";
  EXPECT_EQ(selectedBecomes(3), 3) << "the find did not select the third picture";

  EXPECT_TRUE(chooseFromMenu([] { key("alt+s"); }, {"n"}, [&] { return keysReach(window.id); }))
      << "Search > Find Next could not be chosen from the menu";
  EXPECT_EQ(selectedBecomes(5), 5) << "Search > Find Next did not select the next picture";

  ASSERT_NO_FATAL_FAILURE(keysInto(window.id, {"F3"}));
  EXPECT_EQ(selectedBecomes(7), 7) << "F3 did not select the next picture";
  EXPECT_FALSE(seenWithin("Text not found", "pressing", 0)) << "F3 found no next picture";

  ASSERT_NO_FATAL_FAILURE(keysInto(window.id, {"F3"}));
  EXPECT_TRUE(seenWithin("Text not found", "pressing", 60)) << "F3 after the last match told nothing";

  EXPECT_EQ(runTool({findTool("wmctrl"), "-i", "-c", std::to_string(window.id)}), 0);
  const int status = pcdforge.waitEnd(60);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  pcdforge.end();
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_commands", true, true});
}
