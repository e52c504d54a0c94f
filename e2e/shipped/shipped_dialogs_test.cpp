// discforge's dialogs as a user opens them from its menus and its disc wizard, on an X server of the
// test's own with a window manager (openbox), a fresh HOME and a session bus started the standard
// way. The dialog runner reads what each window shows (its texts, its greyed controls); ImageMagick's
// grab reads its pixels; the desktop's own xdg-open hands help to the user's browser, here a small
// program of the test's HOME that notes what it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "apps/vcdforge/model/document.h"
#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/shipped_support.h"
#include "e2e/shipped/vcdforge_support.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using discforge::automation::testing::BusCall;
using platform::automation::CDispatchDriver;
using platform::automation::WireValue;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_DIALOGS_HOME";

class ShippedDialogs : public ShippedTest {
 protected:
  ShippedDialogs() : ShippedTest(kHomeVariable, {"xdotool", "wmctrl", "import", "xdg-open", "xdg-mime"}) {}

  static SeenWindow last(const std::vector<SeenWindow>& seen) { return seen.empty() ? SeenWindow{} : seen.back(); }
  // The program ends on its own within a minute (its File > Exit), status 0.
  static void endsWell(Started& program) {
    const int status = program.waitEnd(60);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    program.end();
  }
};

// File > Preferences..., page Audio: the CD-ROM reader part names the drive that "Select CD-ROM
// Reader..." offers (the simulated CD-ROM drive of a fresh installation), not "No CD-ROM drive";
// with that one drive, "Change..." is greyed and the name is not.
TEST_F(ShippedDialogs, PreferencesAudioPageNamesTheCdromReader) {
  runner->expect(discforgeStartThen(
      {e2e::kNoDiscWizardNow,
       {"CD-ROM Reader Setup", "Cancel", 1},
       {"Halvane Discforge Preferences", "OK", 1, {{"General", "Audio"}}},
       {"Halvane Discforge", "File > Select CD-ROM Reader...", 1, {}, {}, {"File > Preferences...", "File > Exit"}}}));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const SeenWindow setup = last(seenUntil("CD-ROM Reader Setup", "pressing", 120));
  EXPECT_TRUE(setup.holds("sim:CD-ROM")) << setup.describe();
  const SeenWindow audio = last(seenUntil("Halvane Discforge Preferences", "pressing", 60));
  EXPECT_TRUE(contains(audio.buttons, "Enable Music Cache")) << "not the Audio page: " << audio.describe();
  EXPECT_TRUE(audio.holds("sim:CD-ROM")) << audio.describe();
  EXPECT_FALSE(audio.holds("No CD-ROM drive")) << audio.describe();
  EXPECT_FALSE(contains(audio.greyed, "sim:CD-ROM")) << audio.describe();
  EXPECT_TRUE(contains(audio.greyed, "Change...")) << audio.describe();
  endsWell(discforge);
}

// The disc wizard's Help opens the help page in the user's browser: xdg-open finds the browser the
// user made the default for web pages (a program in this HOME that notes what it was given).
TEST_F(ShippedDialogs, DiscWizardHelpOpensTheHelpPageInTheUsersBrowser) {
  const fs::path noted = work / "opened";
  ASSERT_EQ(InstallNotingBrowser(work, noted), "");

  runner->expect(
      discforgeStartThen({{"Discforge Disc Wizard", "Help", 1, {}, {}, {"Cancel"}}, {"Halvane Discforge", "", 0}}));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const SeenWindow wizard = last(seenUntil("Discforge Disc Wizard", "pressing", 120));
  EXPECT_TRUE(wizard.pressed == "Help" || wizard.pressed == "Cancel") << wizard.describe();
  const auto [page, section] = Browsed(noted);
  ASSERT_FALSE(page.empty()) << "no browser was started for help";
  // The page the installation ships, as the user's browser can open it.
  EXPECT_EQ(fs::weakly_canonical(page), fs::weakly_canonical(kBin / "help" / "discforge.html")) << section;
  std::ifstream html(page);
  const std::string text((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("id=\"discforge\""), std::string::npos) << page;
  discforge.end();
}

// discdup's /REGSERVER offers it in the disc wizard: "Duplicate an existing disc or disc image."
// then lists "Create a copy of an existing CD.".
TEST_F(ShippedDialogs, DiscdupRegisteredIsListedByTheDiscWizard) {
  std::string out;
  ASSERT_EQ(runTool({(kBin / "discdup").string(), "/REGSERVER"}, &out), 0) << out;
  runner->expect(discforgeStartThen(
      {{"Discforge Disc Wizard", "Next>", 1, {}, {}, {"Duplicate an existing disc or disc image.", "Next>", "Cancel"}},
       {"Halvane Discforge", "", 0}}));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  std::vector<SeenWindow> seen;
  const auto began = DesktopClock::now();
  SeenWindow list;
  while (list.title.empty() && secondsSince(began) < 120) {
    for (SeenWindow& w : runner->takeSeen())
      if (w.event == "pressing" && w.pressed == "Cancel" && w.holds("Discforge Disc Wizard")) list = w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(list.title.empty()) << "the wizard never reached its list of disc types";
  EXPECT_TRUE(list.holds("Create a copy of an existing CD.")) << list.describe();
  discforge.end();
  EXPECT_EQ(runTool({(kBin / "discdup").string(), "/UNREGSERVER"}, &out), 0) << out;
}

// Disc > Add Items...: the Priorities box shows each family with its colour, as the family lists of
// File Ordering do; "Fastest Access" chosen shows its green swatch.
TEST_F(ShippedDialogs, AddDataItemsShowsTheFamilysColour) {
  runner->expect(discforgeStartThen({e2e::kNoDiscWizardNow,
                                     {"Add Data Items", "", 1, {{"Normal priority", "Fastest Access"}}},
                                     {"Halvane Discforge", "Disc > Add Items..."}}));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const SeenWindow dialog = last(seenUntil("Add Data Items", "shown", 120));
  ASSERT_TRUE(dialog.holds("Add Data Items")) << dialog.describe();
  const DesktopWindow window = topmostWhen([](const DesktopWindow& w) { return w.name == "Add Data Items"; }, 30);
  ASSERT_EQ(window.name, "Add Data Items");
  constexpr Picture::Colour kGreen{0, 128, 0};  // "Fastest Access" of a new layout
  Picture grab;
  for (const auto began = DesktopClock::now(); secondsSince(began) < 30;) {
    grab = grabWindow(window.id, work);
    if (grab.count(kGreen) >= 60) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(grab.count(kGreen), 60) << "no swatch of the family's colour shown";
  discforge.end();
}

// Disc > Properties, then the file system's Properties...: on a layout that holds files the ISO 9660
// sheet greys the file-name conventions other than the layout's own (its MS-DOS 8.3 names).
TEST_F(ShippedDialogs, IsoSheetFromDiscPropertiesKeepsTheNameConventionOfALayoutWithFiles) {
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "sub");
  std::ofstream(tree / "a.txt") << "a";
  std::ofstream(tree / "sub" / "b.txt") << "b";
  const fs::path layout = work / "files.cl2";
  {
    // The layout made and saved through the bus, as a script makes it.
    runner->expect({e2e::kNoSoundOutput});
    CDispatchDriver doc;
    std::string why;
    ASSERT_TRUE(doc.CreateDispatch(kDiscforgeProgId, &why)) << why;
    CDispatchDriver view = doc.Object(BusCall(doc, "GetDataObject"));
    CDispatchDriver priorities = doc.Object(BusCall(view, "GetPriorities"));
    const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
    BusCall(view, "AddItems2", {WireValue::String(tree.string()), WireValue::Boolean(true), normal});
    EXPECT_TRUE(BusCall(doc, "SaveLayout", {WireValue::String(layout.string()), WireValue::Boolean(false)}).integer);
    doc.ReleaseDispatch();
    const QString name = QString::fromStdString(platform::automation::DBusNameFromProgId(kDiscforgeProgId));
    for (const auto began = DesktopClock::now();
         QDBusConnection::sessionBus().interface()->isServiceRegistered(name) && secondsSince(began) < 30;)
      QThread::msleep(100);
    e2e::failOnProblems(*runner);
  }
  ASSERT_TRUE(fs::is_regular_file(layout));
  runner->takeSeen();
  runner->expect(discforgeStartThen({e2e::kNoDiscWizardNow,
                                     {"ISO 9660 Properties", "Cancel"},
                                     // Two buttons read "Properties...": the file system's, and CD Plus's below it.
                                     {"Disc Properties", "Properties... #1", 1, {}, {}, {"Cancel"}},
                                     {"Halvane Discforge", "Disc > Properties"}}));
  Started discforge({DISCFORGE_PROGRAM, layout.string()});
  ASSERT_GT(discforge.pid(), 0);
  const SeenWindow sheet = last(seenUntil("ISO 9660 Properties", "shown", 120));
  EXPECT_TRUE(contains(sheet.greyed, "Only ISO-9660 8.3 character file names.")) << sheet.describe();
  EXPECT_TRUE(contains(sheet.greyed, "Long file names (maximum 30 characters)")) << sheet.describe();
  EXPECT_FALSE(contains(sheet.greyed, "Any MS-DOS 8.3 character file names.")) << sheet.describe();
  EXPECT_TRUE(contains(sheet.buttons, "Any MS-DOS 8.3 character file names.")) << sheet.describe();
  discforge.end();
}

// Disc > Add Items...: the dialog's Help opens the help page in the user's browser (the program
// the user made the default for web pages), and the dialog stays open for its Done.
TEST_F(ShippedDialogs, AddDataItemsHelpOpensTheHelpPageInTheUsersBrowser) {
  const fs::path noted = work / "opened";
  ASSERT_EQ(InstallNotingBrowser(work, noted), "");

  runner->expect(discforgeStartThen({e2e::kNoDiscWizardNow,
                                     {"Add Data Items", "Help", 1, {}, {}, {"Done"}},
                                     {"Halvane Discforge", "Disc > Add Items..."}}));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const SeenWindow dialog = last(seenUntil("Add Data Items", "pressing", 120));
  EXPECT_EQ(dialog.pressed, "Help") << dialog.describe();
  const auto [page, section] = Browsed(noted);
  ASSERT_FALSE(page.empty()) << "no browser was started for the dialog's help";
  EXPECT_EQ(fs::weakly_canonical(page), fs::weakly_canonical(kBin / "help" / "discforge.html")) << section;
  discforge.end();
}

// The disc wizard's data pages, then "Advanced Properties": the ISO 9660 sheet's Help is not greyed
// and opens the help page the installation ships in the user's browser.
TEST_F(ShippedDialogs, IsoSheetHelpOpensTheHelpPage) {
  const fs::path noted = work / "opened-from-sheet";
  ASSERT_EQ(InstallNotingBrowser(work, noted), "");
  runner->expect(discforgeStartThen({{"ISO 9660 Properties", "Help", 1, {}, {}, {"Cancel"}},
                                     {"Discforge Disc Wizard",
                                      "Next>",
                                      1,
                                      {},
                                      {},
                                      {"Next>", "Next>", "Next>", "Next>", "Next>", "Advanced Properties"}},
                                     {"Halvane Discforge", "", 0}}));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const SeenWindow sheet = last(seenUntil("ISO 9660 Properties", "pressing", 180));
  EXPECT_EQ(sheet.pressed, "Help") << sheet.describe();
  EXPECT_FALSE(contains(sheet.greyed, "Help")) << sheet.describe();
  const auto [page, section] = Browsed(noted);
  ASSERT_FALSE(page.empty()) << "no browser was started for the sheet's help";
  EXPECT_EQ(fs::weakly_canonical(page), fs::weakly_canonical(kBin / "help" / "discforge.html")) << section;
  discforge.end();
}

// pcdforge's Catalog > Show PCD Files..., its Help: the help page the programs ship, with its
// section for pcdforge, opens in the user's browser; the dialog is then cancelled.
TEST_F(ShippedDialogs, PcdforgeShowPcdFilesHelpOpensItsSectionInTheUsersBrowser) {
  ASSERT_TRUE(scsi::seedDevices().isOk());
  const fs::path noted = work / "opened";
  ASSERT_EQ(InstallNotingBrowser(work, noted), "");
  runner->expect({e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  {"Choose Items", "Help", 1, {}, {}, {"Cancel"}},
                  {"Untitled - Halvane Photoforge", "Catalog > Show PCD Files..."}});
  Started pcdforge({(kBin / "pcdforge").string()});
  ASSERT_GT(pcdforge.pid(), 0);
  const auto [page, section] = Browsed(noted);
  ASSERT_FALSE(page.empty()) << "no browser was started for help";
  EXPECT_EQ(fs::weakly_canonical(page), fs::weakly_canonical(kBin / "help" / "discforge.html"));
  EXPECT_TRUE(section.empty() || section == "pcdforge") << section;
  std::ifstream html(page);
  const std::string text((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("id=\"pcdforge\""), std::string::npos);
  pcdforge.end();
}

// pcdforge's Context Help (Shift+F1): the next click, on the main window, opens pcdforge's section
// of the help page in the user's browser instead of acting there.
TEST_F(ShippedDialogs, PcdforgeContextHelpOpensItsSectionAtTheNextClick) {
  ASSERT_TRUE(scsi::seedDevices().isOk());
  const fs::path noted = work / "opened";
  ASSERT_EQ(InstallNotingBrowser(work, noted), "");
  // The status bar hidden and shown again: the window takes input once the runner could do that.
  runner->expect({e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  {"Untitled - Halvane Photoforge", "View > Status Bar", 1, {}, {}, {"View > Status Bar"}}});
  Started pcdforge({(kBin / "pcdforge").string()});
  ASSERT_GT(pcdforge.pid(), 0);
  last(seenUntil("Untitled - Halvane Photoforge", "pressing", 120));
  const DesktopWindow window =
      topmostWhen([](const DesktopWindow& w) { return w.name == "Untitled - Halvane Photoforge"; }, 60);
  ASSERT_EQ(window.name, "Untitled - Halvane Photoforge");
  EXPECT_EQ(runTool({findTool("xdotool"), "windowactivate", "--sync", std::to_string(window.id)}), 0);
  ASSERT_TRUE(activeWithin(window.id, 30));
  ASSERT_NO_FATAL_FAILURE(keysInto(window.id, {"shift+F1"}));
  click(window.box.x + window.box.width / 2, window.box.y + window.box.height / 2);
  const auto [page, section] = Browsed(noted);
  ASSERT_FALSE(page.empty()) << "no browser was started for help";
  EXPECT_EQ(fs::weakly_canonical(page), fs::weakly_canonical(kBin / "help" / "discforge.html"));
  EXPECT_TRUE(section.empty() || section == "pcdforge") << section;
  pcdforge.end();
}

// vcdforge's menu pages: a right click on a page opens its menu, whose "Properties..." opens the
// "Menu Page Properties" sheet of that page. The layout (a play item with a red picture, an empty
// start sequence and one menu page on that picture) is written by the layout model.
TEST_F(ShippedDialogs, VcdforgeMenuPagesMenuOpensThePagesProperties) {
  ASSERT_TRUE(scsi::seedDevices().isOk());
  const fs::path layout = work / "menu.vcl";
  {
    vcdforge::CReelfxDoc doc(vcdforge::CReelfxDoc::Services{});
    auto picture = std::make_unique<vcdforge::CDib>();
    ASSERT_TRUE(picture->Create(96, 64, 24));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        std::uint8_t* bgr = picture->Row(y) + 3 * x;
        bgr[0] = 0, bgr[1] = 0, bgr[2] = 255;
      }
    auto item = std::make_unique<vcdforge::CPlayItem>();
    item->name = "Red background";
    item->SetResource(-1, std::move(picture));
    doc.m_playItems.AddItem(std::move(item));
    auto start = std::make_unique<vcdforge::CPSDPlayList>();
    start->name = "START_SEQUENCE";
    doc.m_lists.AddList(std::move(start));
    auto page = std::make_unique<vcdforge::CPSDSelList>();
    page->name = "Main menu";
    page->playItem = 1;
    doc.m_lists.AddList(std::move(page));
    const platform::Result saved = doc.OnSaveDocument(layout);
    ASSERT_TRUE(saved) << saved.message();
  }
  runner->expect({e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  {"Reelforge Wizard", "Cancel", 0},
                  {"Menu Page Properties", "Cancel"},
                  {"menu.vcl - Halvane Reelforge", ""}});
  Started vcdforge({(kBin / "vcdforge").string(), layout.string()});
  ASSERT_GT(vcdforge.pid(), 0);
  last(seenUntil("menu.vcl - Halvane Reelforge", "shown", 120));
  // The page's picture in the right-hand pane (the left one shows the play item too): its
  // Properties...
  ASSERT_FALSE(VcdforgeScenario::openMenuPageProperties("menu.vcl - Halvane Reelforge", work, VcdforgeScenario::isRed)
                   .name.empty());
  const SeenWindow sheet = last(seenUntil("Menu Page Properties", "pressing", 60));
  EXPECT_TRUE(sheet.holds("Menu Page Properties")) << sheet.describe();
  vcdforge.end();
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_dialogs", true, true});
}
