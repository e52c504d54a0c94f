// Windows of discforge's layout views that a user meets on the way to a disc: Data Files' Move
// Items and Copy Items with folder paths as a Linux user reads and types them, the jewel case
// insert's Text Edit and Align, and the Add Tracks sheet with an audio CD the title database does
// not know (Enter Track Name, Disc Insert when the CD was taken out, Pre-Recorded Track, the "From
// Music Cache" page). discforge from its .service file, shown on an X server of the test's own with
// a window manager (openbox) and a fresh HOME; the dialog runner reads and answers the windows,
// xdotool types where a user types; the disc is judged by pycdlib, the printed insert by
// pdftotext, the copied track by sox.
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
#include <vector>

#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"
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

constexpr const char* kHomeVariable = "E2E_SHIPPED_LAYOUT_WINDOWS_HOME";
const char* const kMain = " - Halvane Discforge";
// The insert may ask about its track objects when it shows or comes back from a dialog.
const ExpectedWindow kReposition{"reposition the track objects", "No", 0};
// The Add Tracks sheet's progress window while CD tracks are added.
const ExpectedWindow kAdding{"Adding...", "", 0};

// The text that follows `caption` among a window's texts; empty when none does.
std::string textAfter(const SeenWindow& w, const std::string& caption) {
  const auto at = std::find(w.texts.begin(), w.texts.end(), caption);
  return at == w.texts.end() || at + 1 == w.texts.end() ? std::string() : *(at + 1);
}

// xdotool's names of the keys that type `text` (letters and digits).
std::vector<std::string> typed(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.push_back(c == ' ' ? "space" : std::string(1, c));
  return keys;
}

class ShippedLayoutWindows : public ShippedDiscTest {
 protected:
  ShippedLayoutWindows() : ShippedDiscTest(kHomeVariable) {}

  void SetUp() override {
    ShippedDiscTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(findTool("xdotool").empty()) << "outside tool 'xdotool' is not installed";
    runner->takeSeen();
  }

  // The main window's menu commands, chosen in turn as the user chooses them, with `answers` for
  // the windows they open; every window seen until one holding `last` was `event` ("pressing").
  std::vector<SeenWindow> choose(const std::vector<std::string>& commands, std::vector<ExpectedWindow> answers,
                                 const std::string& last, const std::string& event = "pressing") {
    BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
    answers.insert(
        answers.begin(),
        ExpectedWindow{
            kMain, commands.front(), 1, {}, {}, std::vector<std::string>(commands.begin() + 1, commands.end())});
    runner->expect(std::move(answers));
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    return seenUntil(last, event, 120);
  }
  // The window of `type` as it stood when pressed among `seen`.
  static SeenWindow pressed(const std::vector<SeenWindow>& seen, const std::string& type) {
    for (const SeenWindow& w : seen)
      if (w.event == "pressing" && w.type == type) return w;
    return {};
  }
  static SeenWindow shown(const std::vector<SeenWindow>& seen, const std::string& type) {
    for (const SeenWindow& w : seen)
      if (w.event == "shown" && w.type == type) return w;
    return {};
  }
  // The window titled `title` on top; keys then typed into it once it has the focus.
  void typeInto(const std::string& title, const std::vector<std::string>& keys) {
    const DesktopWindow w = topmostWhen([&](const DesktopWindow& x) { return x.name == title; }, 60);
    ASSERT_EQ(w.name, title) << "\"" << title << "\" is not on top";
    ASSERT_NO_FATAL_FAILURE(keysInto(w.id, keys));
  }
  // Each shown window of `type` among the windows seen so far (`all_`) and those seen until
  // `enough` were or `seconds` passed.
  std::vector<SeenWindow> shownOf(const std::string& type, std::size_t enough, double seconds) {
    std::vector<SeenWindow> found;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      for (SeenWindow& w : runner->takeSeen()) all_.push_back(std::move(w));
      found.clear();
      for (const SeenWindow& w : all_)
        if (w.event == "shown" && w.type == type) found.push_back(w);
      if (found.size() >= enough || std::chrono::steady_clock::now() >= until) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::vector<SeenWindow> all_;
};

// Data Files on a Joliet layout of a file and a folder: Item > Move... on the file chosen in the list
// shows the root as "/" and takes "/box/inner" typed into "To:"; Item > Copy... in the folder "box",
// its folder "inner" chosen in the list, shows "/box" and copies it to "/". The recorded disc holds
// the file moved and the folder copied with it (pycdlib), with their bytes.
TEST_F(ShippedLayoutWindows, MoveAndCopyItemsShowAndTakeFoldersWithSlashes) {
  const fs::path files = work / "files";
  fs::create_directories(files / "box" / "inner");
  std::ofstream(files / "readme.txt", std::ios::binary) << bytesOf(3000, 1);
  std::ofstream(files / "box" / "inner" / "keep.txt", std::ios::binary) << bytesOf(5000, 2);
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("Joliet", 0);
  CDispatchDriver view = addTree(files / "*");
  BusCall(view, "SetCurrentDir1", {WireValue::String("\\")});
  runner->takeSeen();

  const SeenWindow move = pressed(choose({"View > Data Files", " => readme.txt", "Item > Move..."},
                                         {{"Move Items", "OK", 1, {}, {{"To:", "/box/inner"}}}}, "Move Items"),
                                  "discforge::dataview::CMoveItemsDlg");
  ASSERT_FALSE(move.title.empty()) << "no Move Items";
  EXPECT_EQ(textAfter(move, "Current Directory:"), "/") << move.describe();
  // A target it could not find would have been said in a message the runner did not expect.
  e2e::failOnProblems(*runner);
  runner->takeSeen();

  // The folder "box" shown (a script's SetCurrentDir1), its folder "inner" chosen in the list as a
  // click chooses it.
  BusCall(view, "SetCurrentDir1", {WireValue::String("\\box")});
  runner->takeSeen();
  const SeenWindow copy =
      pressed(choose({" => inner", "Item > Copy..."}, {{"Copy Items", "OK", 1, {}, {{"To:", "/"}}}}, "Copy Items"),
              "discforge::dataview::CCopyItemsDlg");
  ASSERT_FALSE(copy.title.empty()) << "no Copy Items";
  EXPECT_EQ(textAfter(copy, "Current Directory:"), "/box") << copy.describe();
  e2e::failOnProblems(*runner);
  BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
  runner->takeSeen();

  recordWithoutErrors();
  const fs::path out = work / "out";
  fs::create_directories(out);
  recorded(out);
  const std::multimap<std::string, std::string> expected = {
      {"/box/inner/keep.txt", md5Of(files / "box" / "inner" / "keep.txt")},
      {"/box/inner/readme.txt", md5Of(files / "readme.txt")},
      {"/inner/keep.txt", md5Of(files / "box" / "inner" / "keep.txt")},
      {"/inner/readme.txt", md5Of(files / "readme.txt")}};
  EXPECT_EQ(pycdlibFiles(out / "track01.iso", "joliet", 0), expected);
}

// File Ordering on a layout of two files: the normal family's subgroup chosen in the tree, then a
// click into the list's empty part and Home choose its first row as a user does; Item > Properties
// from the menu bar's keys shows that file's "File Properties" (its name and where it comes from),
// not the family's sheet.
TEST_F(ShippedLayoutWindows, FileOrderingShowsThePropertiesOfTheRowChosenInTheList) {
  const fs::path files = work / "files";
  fs::create_directories(files);
  std::ofstream(files / "alpha.txt", std::ios::binary) << bytesOf(6000, 1);
  std::ofstream(files / "bravo.doc", std::ios::binary) << bytesOf(3000, 2);
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("Joliet", 0);
  addTree(files / "*");
  runner->takeSeen();
  const std::vector<SeenWindow> opened =
      choose({"View > File Ordering", "Normal priority => File Subgroup 1"}, {}, kMain);
  SeenWindow main;
  for (const SeenWindow& w : opened)
    if (w.event == "pressing" && w.holds(kMain)) main = w;
  ASSERT_GT(main.pid, 0) << "the main window never took its menu";
  e2e::failOnProblems(*runner);
  const DesktopWindow w = topmostWhen(
      [&](const DesktopWindow& x) { return x.pid == main.pid && x.name.find(kMain) != std::string::npos; }, 30);
  ASSERT_EQ(w.pid, main.pid) << "the main window is not on top: " << w.name;

  // The list given the keys by a click below its rows; Home chooses the first row; Item >
  // Properties by the menu bar's keys: all again while no "File Properties" came, as a user whose
  // choice a busy program dropped chooses again.
  runner->expect({{"File Properties", "Cancel"}});
  bool came = false;
  for (int attempt = 0; attempt < 3 && !came; ++attempt) {
    const ui::testing::ScreenBox box = ui::testing::desktopWindow(w.id).box;
    click(box.x + box.width * 65 / 100, box.y + box.height * 60 / 100);
    ASSERT_TRUE(keysReach(w.id)) << "keys would not reach the main window";
    key("Home");
    ASSERT_TRUE(chooseFromMenu([&] { key("alt+i"); }, {"p"}, [&] { return keysReach(w.id); }))
        << "Item then Properties chose nothing";
    came = runner->waitSeen("File Properties", std::chrono::seconds(20), "pressing");
  }
  ASSERT_TRUE(came) << "Item > Properties showed no File Properties";
  std::vector<SeenWindow> seen = runner->takeSeen();
  e2e::failOnProblems(*runner);
  const SeenWindow props = pressed(seen, "discforge::dataview::COrderFilePropsDlg");
  ASSERT_FALSE(props.title.empty()) << "no File Properties of the File Ordering list";
  const std::string name = textAfter(props, "Name:");
  EXPECT_TRUE(name == "alpha.txt" || name == "bravo.doc") << props.describe();
  EXPECT_EQ(textAfter(props, "From:"), (files / name).string()) << props.describe();
}

// The insert's front holding a text a script placed 14 cm in: Edit > Insert Text... opens Text Edit,
// where the user types a word and Enter; Edit > Select > All and Arrange > Align... with
// "Left" line the two up. Printed (Qt's print dialog into a PDF file), both words start at one
// distance from the paper's edge (pdftotext -bbox).
TEST_F(ShippedLayoutWindows, TextTypedIntoTextEditIsAlignedWithAnotherOnThePrintedFront) {
  REQUIRE_TOOL(pdftotext, "pdftotext");
  ASSERT_NO_FATAL_FAILURE(start());
  runner->expect({{kMain, "View > Jewel Case Insert"}, kReposition});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  ASSERT_TRUE(runner->waitSeen(kMain, std::chrono::seconds(60), "pressing"));
  CDispatchDriver jewel = doc.Object(BusCall(doc, "GetJewelCaseObject"));
  BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});
  CDispatchDriver front = doc.Object(BusCall(jewel, "GetFrontObjects"));
  CDispatchDriver font = doc.Object(BusCall(jewel, "GetNewFont"));
  BusCall(front, "AddText",
          {WireValue::String("EVENING"), WireValue::Path(font.path().toStdString()), WireValue::String("evening")});
  CDispatchDriver evening = doc.Object(BusCall(front, "Item", {WireValue::String("evening")}));
  BusCall(evening, "SetRect",
          {WireValue::Double(14), WireValue::Double(6), WireValue::Double(6), WireValue::Double(2)});
  e2e::failOnProblems(*runner);
  runner->takeSeen();

  // The new text starts where the pointer is: off the window, it starts at the page's corner.
  std::string out;
  ASSERT_EQ(runTool({findTool("xdotool"), "mousemove", "0", "0"}, &out), 0) << out;
  const SeenWindow edit =
      shown(choose({"Edit > Insert Text..."}, {{"Text Edit", "", 1}, kReposition}, "Text Edit", "shown"),
            "discforge::jewel::CJewelTextEditDialog");
  ASSERT_NO_FATAL_FAILURE(typeInto("Text Edit", [] {
    std::vector<std::string> keys = typed("MORNING");
    keys.push_back("Return");
    return keys;
  }()));
  // Gone once the text was taken: the object is on the page when discforge answers the bus.
  EXPECT_TRUE(ui::testing::waitUntil(
      [&] {
        for (const DesktopWindow& w : ui::testing::stackingList())
          if (w.name == "Text Edit") return false;
        return true;
      },
      std::chrono::seconds(30)))
      << "Text Edit stayed open";
  BusCall(jewel, "Units");
  e2e::failOnProblems(*runner);
  runner->takeSeen();

  const SeenWindow align = pressed(choose({"Edit > Select > All", "Arrange > Align..."},
                                          {{"Align", "Left", 1, {}, {}, {"OK"}}, kReposition}, "Align"),
                                   "discforge::jewel::CJewelAlignDialog");
  ASSERT_FALSE(align.title.empty()) << "no Align";
  EXPECT_TRUE(align.holds("Horizontally")) << align.describe();
  EXPECT_TRUE(align.holds("Vertically")) << align.describe();
  BusCall(jewel, "Units");
  e2e::failOnProblems(*runner);
  runner->takeSeen();

  // File > Print... answered at Qt's print dialog, which prints into a PDF file in the home folder.
  const fs::path pdf = fs::path(std::getenv("HOME")) / "print.pdf";
  std::error_code ec;
  fs::remove(pdf, ec);
  choose({"File > Print..."}, {{"Print", "Print"}, kReposition}, "Print");
  std::string words;
  EXPECT_TRUE(ui::testing::waitUntil(
      [&] {
        return runTool({pdftotext, "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"}, &words) == 0 &&
               words.find(">EVENING<") != std::string::npos;
      },
      std::chrono::seconds(30)))
      << words;
  const auto left = [&](const std::string& word) {
    const std::size_t at = words.find(">" + word + "<");
    if (at == std::string::npos) return -1.0;
    double xMin = -1;
    std::sscanf(words.c_str() + words.rfind("<word", at), "<word xMin=\"%lf\"", &xMin);
    return xMin;
  };
  const double morning = left("MORNING"), eveningLeft = left("EVENING");
  ASSERT_GE(morning, 0) << "the typed text is not on the front: " << words;
  ASSERT_GE(eveningLeft, 0) << words;
  // 14 cm is 396.9 points: the script's text stays there or the typed one comes to it; one edge.
  EXPECT_NEAR(morning, eveningLeft, 2.0) << words;
  EXPECT_FALSE(edit.title.empty()) << "no Text Edit";
  EXPECT_TRUE(edit.holds("Enter the text string you want to insert")) << edit.describe();
}

// Two sox tones a script added as tracks, merged by Track > Merge Tracks: Track > Edit WAV file asks
// which of the track's two WAV files to edit ("Please select an audio source:"); the second chosen
// in its list and OK hand that file to the desktop's program for WAV files (a program of the HOME
// that notes what it is given).
TEST_F(ShippedLayoutWindows, EditWavFileAsksWhichSourceOfAMergedTrack) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(xdgMime, "xdg-mime");
  std::string out;
  const fs::path morning = work / "morning.wav", evening = work / "evening.wav";
  for (const auto& [wav, pitch] : std::vector<std::pair<fs::path, std::string>>{{morning, "440"}, {evening, "660"}})
    ASSERT_EQ(
        runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", wav.string(), "synth", "4", "sine", pitch}, &out), 0)
        << out;
  // The desktop's program for the type the desktop gives a .wav file notes its argument.
  std::string type;
  ASSERT_EQ(runTool({xdgMime, "query", "filetype", morning.string()}, &type), 0) << type;
  type.erase(type.find_last_not_of(" \n") + 1);
  const fs::path noted = work / "noted.txt", player = work / "noting-player";
  std::ofstream(player) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << noted.string() << ".part' && mv '"
                        << noted.string() << ".part' '" << noted.string() << "'\n";
  fs::permissions(player, fs::perms::owner_all);
  InstallDefaultProgram("noting-player.desktop", player.string() + " %f", type);

  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  BusCall(audio, "AddWavTrack", {WireValue::String(morning.string())});
  BusCall(audio, "AddWavTrack", {WireValue::String(evening.string())});
  runner->takeSeen();
  choose({"View > Audio Tracks"}, {}, kMain);
  e2e::failOnProblems(*runner);
  // Both tracks chosen as a user's Shift+click chooses them, then merged from the menu bar.
  BusCall(audio, "SelItemRange", {WireValue::Int16(1), WireValue::Int16(2), WireValue::Boolean(true)});
  choose({"Track > Merge Tracks"}, {}, kMain);
  e2e::failOnProblems(*runner);
  BusCall(audio, "Count");
  BusCall(audio, "SelectTrack", {WireValue::Int16(1), WireValue::Boolean(true)});
  const SeenWindow asked =
      pressed(choose({"Track > Edit WAV file"},
                     {{"Please select an audio source:", "OK", 1, {{morning.string(), evening.string()}}}},
                     "Please select an audio source:"),
              "discforge::audioview::CAudioSourceDlg");
  ASSERT_FALSE(asked.title.empty()) << "no audio source dialog";
  EXPECT_EQ(asked.title, "Halvane Discforge");
  EXPECT_TRUE(asked.holds(morning.string())) << asked.describe();
  EXPECT_TRUE(asked.holds(evening.string())) << asked.describe();
  e2e::failOnProblems(*runner);
  EXPECT_TRUE(ui::testing::waitUntil([&] { return fs::exists(noted); }, std::chrono::seconds(60)))
      << "the desktop's program for WAV files was not started";
  std::string given;
  std::getline(std::ifstream(noted), given);
  EXPECT_EQ(given, evening.string());
}

// An audio CD of two tones the title database does not know, in the CD-ROM drive: Disc > Add
// Tracks..., Add Now asks the disc's name, then each track's (Enter Track Name); the CD taken out
// while the second is named, Disc Insert asks for it by its artist and title and goes on when it is
// put back. A track the script copied into a WAV file, added again, is offered as "Pre-Recorded
// Track" (Yes). The "From Music Cache" page is turned to by its tab. The copy holds the tone (sox).
TEST_F(ShippedLayoutWindows, AnUnknownAudioCdIsNamedAskedForAndItsCopyOffered) {
  REQUIRE_TOOL(sox, "sox");
  std::string out;
  for (const auto& [name, pitch] : std::vector<std::pair<std::string, std::string>>{{"dawn", "440"}, {"dusk", "660"}})
    ASSERT_EQ(runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", "-e", "signed", "-L", "-t", "raw",
                       (work / (name + ".raw")).string(), "synth", "4", "sine", pitch},
                      &out),
              0)
        << out;
  std::ofstream(work / "audio.cue") << "FILE \"dawn.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                       "FILE \"dusk.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
  const fs::path cd = work / "audio.disc";
  ASSERT_TRUE(scsi::loadCue(work / "audio.cue", cd).isOk());
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", cd).isOk());
  ASSERT_NO_FATAL_FAILURE(start());

  // Add Now with both tracks chosen (the sheet chooses them); Done once every question is answered.
  all_ = choose({"View > Audio Tracks", "Disc > Add Tracks..."},
                {{"Add Tracks", "Add Now", 1, {}, {}, {"Done"}, "02   00:04"},
                 {"Disc Name Required", "OK", 1, {}, {{"Artist:", "Halvane Choir"}, {"Disc Name:", "Night Songs"}}},
                 {"Enter Track Name", "OK", 1, {}, {{"Name:", "Dawn"}}},
                 {"Enter Track Name", "", 1},
                 {"Disc Insert", "", 1},
                 kAdding},
                "Enter Track Name", "shown");
  std::vector<SeenWindow> names = shownOf("discforge::shell::CTrackNameDlg", 2, 120);
  ASSERT_EQ(names.size(), 2u) << "Enter Track Name was not asked for both tracks";
  for (const char* text : {"Night Songs", "Halvane Choir", "01"})
    EXPECT_TRUE(names[0].holds(text)) << names[0].describe();
  EXPECT_TRUE(names[1].holds("02")) << names[1].describe();
  // The CD taken out while the second name is typed: confirming the name asks for the disc.
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", "").isOk());
  ASSERT_NO_FATAL_FAILURE(typeInto("Enter Track Name", [] {
    std::vector<std::string> keys = {"ctrl+a"};
    for (const std::string& k : typed("Dusk")) keys.push_back(k);
    keys.push_back("Return");
    return keys;
  }()));
  const std::vector<SeenWindow> asked = shownOf("discforge::shell::CDiscInsertDlg", 1, 60);
  ASSERT_EQ(asked.size(), 1u) << "no Disc Insert";
  EXPECT_TRUE(asked[0].holds("Halvane Choir")) << asked[0].describe();
  EXPECT_TRUE(asked[0].holds("Night Songs")) << asked[0].describe();
  // Put back, the disc is taken: the dialog ends on its own and the sheet's Done comes.
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", cd).isOk());
  bool done = false;
  EXPECT_TRUE(ui::testing::waitUntil(
      [&] {
        for (SeenWindow& w : runner->takeSeen()) {
          done = done || (w.event == "pressing" && w.title == "Add Tracks" && w.pressed == "Done");
          all_.push_back(std::move(w));
        }
        return done;
      },
      std::chrono::seconds(120)))
      << "the sheet never came back to Done";
  e2e::failOnProblems(*runner);

  // A script's copy of the first track into a WAV file (its disc named as the user named it).
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  CDispatchDriver first = object(BusCall(audio, "AddCDTrack", {WireValue::Int16(1), WireValue::String("Dawn")}));
  const fs::path wav = work / "dawn.wav";
  runner->expect({{"Copying CD Track", "", 0}});
  ASSERT_TRUE(BusCall(first, "PreRecordToWAV", {WireValue::String(wav.string())}).integer);
  e2e::failOnProblems(*runner);
  runner->takeSeen();

  // Added again from the CD, the copied track is offered; the "From Music Cache" page shows.
  const std::vector<SeenWindow> again =
      choose({"Disc > Add Tracks..."},
             {{"Add Tracks", "Add Now", 1, {}, {}, {"From CD-ROM => From Music Cache", "Done"}, "02   00:04"},
              {"Pre-Recorded Track", "Yes", 1},
              kAdding},
             "Add Tracks");
  std::vector<SeenWindow> seen = again;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       std::none_of(seen.begin(), seen.end(), [](const SeenWindow& w) { return w.pressed == "Done"; }) &&
       std::chrono::steady_clock::now() < end;) {
    for (SeenWindow& w : runner->takeSeen()) seen.push_back(std::move(w));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  e2e::failOnProblems(*runner);
  const SeenWindow offered = pressed(seen, "discforge::shell::CPreRecordedTrackDlg");
  ASSERT_FALSE(offered.title.empty()) << "no Pre-Recorded Track";
  EXPECT_EQ(textAfter(offered, "Artist:"), "Halvane Choir") << offered.describe();
  EXPECT_EQ(textAfter(offered, "Disc:"), "Night Songs") << offered.describe();
  EXPECT_EQ(textAfter(offered, "Track:"), "Dawn") << offered.describe();
  EXPECT_EQ(textAfter(offered, "WAV file:"), wav.string()) << offered.describe();
  SeenWindow cachePage;
  for (const SeenWindow& w : seen)
    if (w.event == "pressing" && w.pressed == "Done") cachePage = w;
  EXPECT_EQ(cachePage.pages,
            (std::vector<std::pair<std::string, std::string>>{{"discforge::shell::CCacheAddPage", "From Music Cache"}}))
      << cachePage.describe();
  // The copy the dialog offered holds the first tone's samples.
  EXPECT_EQ(samplesDigest({wav.string()}), samplesDigest({"-t", "raw", "-e", "signed", "-b", "16", "-c", "2", "-r",
                                                          "44100", "-L", (work / "dawn.raw").string()}));
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_layout_windows", true, true});
}
