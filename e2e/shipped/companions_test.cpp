// The companion programs as a user drives them: each started from the build tree on an X server of
// the test's own (Xvfb), under a session bus that starts discforge from the .service file its
// /REGSERVER wrote; the dialog runner chooses their menu commands and answers their windows by
// their texts, and any window nobody expected, or a menu command found greyed, fails the test.
// Results are judged by outside tools: vcd-info and vcdxrip read the Video CD vcdforge recorded,
// sox what waveedit saved, pdftotext and pdftoppm what pcdforge printed, cmp the discs that must
// stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/photo_cd.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/removal_log.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::companions {
namespace {

namespace fs = std::filesystem;
using e2e::shipped::insertPhotoCd;
using e2e::shipped::kBin;
using platform::testing::runTool;
using ui::testing::DialogRunner;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_COMPANIONS_HOME";
// vcdforge's main window, whatever layout it holds.
constexpr const char* kReelforge = " - Halvane Reelforge";

class Companions : public e2e::shipped::ShippedTest {
 protected:
  Companions() : e2e::shipped::ShippedTest(kHomeVariable) {}

  void SetUp() override {
    e2e::shipped::ShippedTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scsi::seedDevices().isOk());
  }

  // The program from the build tree; its exit status (a death by a signal is not 0). A limit
  // stops a hung one.
  int run(const std::string& program, const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> command{"timeout", "-k", "5", "240", (kBin / program).string()};
    command.insert(command.end(), args.begin(), args.end());
    std::string output;
    const int status = runTool(command, &output);
    if (out) *out = output;
    return status;
  }
  // Two still pictures of a Video CD's size, made by ImageMagick.
  std::vector<fs::path> stills() {
    const std::string convert = platform::testing::findTool("convert");
    EXPECT_FALSE(convert.empty()) << "outside tool 'convert' is not installed";
    std::vector<fs::path> out;
    for (const char* colour : {"red", "blue"}) {
      out.push_back(work / (std::string(colour) + ".jpg"));
      std::string log;
      EXPECT_EQ(runTool({convert, "-size", "352x240", std::string("xc:") + colour, out.back().string()}, &log), 0)
          << log;
    }
    return out;
  }
  // The recorder's Video CD as outside tools read it: the first play list descriptor vcd-info
  // prints, and the first <playlist> of the XML vcdxrip writes.
  struct RecordedVcd {
    std::string descriptor, playlist;
  };
  RecordedVcd readRecordedVcd() {
    RecordedVcd out;
    const std::string vcdinfo = platform::testing::findTool("vcd-info"),
                      vcdxrip = platform::testing::findTool("vcdxrip");
    const fs::path discFile =
        platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder").getString("discFile");
    const fs::path bin = work / "videocd.bin", cue = work / "videocd.cue";
    std::string log, info;
    EXPECT_EQ(runTool({(kBin / "discimg").string(), "export", discFile.string(), bin.string(), cue.string()}, &log), 0)
        << log;
    EXPECT_EQ(runTool({vcdinfo, "-p", "--cue-file", cue.string()}, &info), 0) << info;
    const std::size_t list = info.find("play list descriptor");
    EXPECT_NE(list, std::string::npos) << info;
    if (list != std::string::npos) out.descriptor = info.substr(list, info.find("\n\n", list) - list);

    const fs::path rip = work / "rip";
    fs::create_directories(rip);
    const fs::path cwd = fs::current_path();
    fs::current_path(rip);
    const int ripped = runTool({vcdxrip, "-q", "--cue-file", cue.string(), "-o", (rip / "videocd.xml").string()}, &log);
    fs::current_path(cwd);
    EXPECT_EQ(ripped, 0) << log;
    const std::vector<std::uint8_t> bytes = platform::testing::readFile(rip / "videocd.xml");
    const std::string xml(bytes.begin(), bytes.end());
    const std::size_t at = xml.find("<playlist ");
    EXPECT_NE(at, std::string::npos) << xml;
    if (at != std::string::npos) out.playlist = xml.substr(at, xml.find("</playlist>", at) - at);
    return out;
  }
  // The validation and the progress dialog as the runner pressed their buttons.
  void validatedAndRecorded(std::string& validated, std::string& recorded) {
    for (const SeenWindow& w : windowsSeen()) {
      if (w.event == "pressing" && w.holds("the composition of the disc currently being created"))
        recorded = w.describe();
      if (w.event == "pressing" && w.title == "Video CD Layout Validation") validated = w.describe();
    }
  }
};

// A file where a layout is expected that cannot be read as one, and what the message must say.
struct Unreadable {
  fs::path path;
  std::string why;
};

// Random bytes, a layout cut short (when `whole` names one) and a FIFO nobody writes.
std::vector<Unreadable> unreadableLayouts(const fs::path& work, const std::string& extension, const char* kind,
                                          const fs::path& whole = {}) {
  std::vector<Unreadable> out;
  std::vector<std::uint8_t> noise(512);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t((i * 2654435761u) >> 13);
  out.push_back({work / ("random" + extension), std::string("it is not a ") + kind + " file, or it is damaged"});
  platform::testing::writeFile(out.back().path, noise);
  if (!whole.empty()) {
    std::vector<std::uint8_t> bytes = platform::testing::readFile(whole);
    bytes.resize(bytes.size() / 2);
    out.push_back({work / ("cut" + extension),
                   std::string("the file ends before the ") + kind + " does; it may have been cut short"});
    platform::testing::writeFile(out.back().path, bytes);
  }
  out.push_back({work / ("fifo" + extension), "it is not a regular file"});
  std::error_code ec;
  fs::remove(out.back().path, ec);
  EXPECT_EQ(::mkfifo(out.back().path.c_str(), 0600), 0);
  return out;
}

// The message naming an unreadable layout, as it stood when OK was pressed, holds its name and why.
void expectNamed(const std::vector<SeenWindow>& seen, const Unreadable& file) {
  int named = 0;
  for (const SeenWindow& w : seen)
    if (w.event == "pressing" && w.holds("could not be opened")) {
      ++named;
      EXPECT_TRUE(w.holds(file.path.string() + " could not be opened: " + file.why + ".")) << w.describe();
    }
  EXPECT_EQ(named, 1) << file.path;
}

// Two sessions on one disc file, made by genisoimage and loaded with discimg; the CD-ROM drive's.
fs::path insertTwoSessionDisc(const fs::path& work) {
  const std::string genisoimage = platform::testing::findTool("genisoimage");
  EXPECT_FALSE(genisoimage.empty()) << "outside tool 'genisoimage' is not installed";
  const fs::path disc = work / "two.disc";
  for (const char* session : {"one", "two"}) {
    const fs::path tree = work / session;
    fs::create_directories(tree);
    std::ofstream(tree / (std::string(session) + ".txt")) << session << '\n';
    std::string out;
    const std::string iso = (work / session).string() + ".iso";
    EXPECT_EQ(runTool({genisoimage, "-quiet", "-r", "-V", session, "-o", iso, tree.string()}, &out), 0) << out;
    const char* verb = std::string(session) == "one" ? "load-iso" : "append-iso";
    EXPECT_EQ(runTool({(kBin / "discimg").string(), verb, disc.string(), iso}, &out), 0) << out;
  }
  EXPECT_TRUE(scsi::insertDisc("sim:CD-ROM", disc).isOk());
  return disc;
}

// sessionpick lists both sessions of the disc and ends cleanly when Done is pressed, every time;
// the disc file is as it was (cmp).
TEST_F(Companions, SessionpickEndsCleanlyAfterListingATwoSessionDisc) {
  const fs::path disc = insertTwoSessionDisc(work);
  ASSERT_FALSE(HasFailure());
  const fs::path before = work / "before.disc";
  fs::copy_file(disc, before);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    runner->expect({{"Session Selector", "Done"}});
    std::string out;
    EXPECT_EQ(run("sessionpick", {"sim:CD-ROM"}, &out), 0) << out;
    // The dialog as Done was pressed: the list held both sessions.
    int sessions = 0;
    for (const SeenWindow& w : windowsSeen())
      if (w.event == "pressing")
        for (const std::string& t : w.texts)
          sessions += t.find("\tone ") != std::string::npos || t.find("\ttwo ") != std::string::npos;
    EXPECT_EQ(sessions, 2);
  }
  std::string out;
  EXPECT_EQ(runTool({"cmp", before.string(), disc.string()}, &out), 0) << out;
}

// Samples as sox reads them: one value a frame (the first channel), scaled to 16 bits.
std::vector<int> soxSamples(const fs::path& wav) {
  const std::string sox = platform::testing::findTool("sox");
  EXPECT_FALSE(sox.empty()) << "outside tool 'sox' is not installed";
  std::string out;
  EXPECT_EQ(runTool({"/bin/sh", "-c", "\"$1\" \"$2\" -t dat -", "sh", sox, wav.string()}, &out), 0) << out;
  std::vector<int> samples;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';') continue;
    double time = 0, value = 0;
    std::istringstream fields(line);
    if (fields >> time >> value) samples.push_back(int(std::lround(value * 32768)));
  }
  return samples;
}

// waveedit started with a WAV opens it in a document window a user can work in; its Echo, at the
// settings it shows (1000 ms), sounds a 44.1 kHz impulse again 44,100 samples later, across the
// blocks the editor works in, and the saved file says so to sox.
TEST_F(Companions, WaveeditOpensAWorkingWindowAndEchoesAfterTheDelayShown) {
  REQUIRE_TOOL(sox, "sox");
  // An impulse at frame 1000 of two and a half seconds, made a WAV by sox.
  std::vector<std::uint8_t> raw(110250 * 2, 0);
  raw[2001] = 0x40;  // 16384
  platform::testing::writeFile(work / "impulse.raw", raw);
  const fs::path wav = work / "impulse.wav";
  std::string out;
  ASSERT_EQ(runTool({sox, "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "1",
                     (work / "impulse.raw").string(), wav.string()},
                    &out),
            0)
      << out;
  runner->expect({{"Registering Tonewright", "OK", 0},
                  {"Echo settings", "OK"},
                  {"Save changes to", "OK"},
                  {"Tonewright", "Effects > Echo...", 1, {}, {}, {"File > Save", "File > Exit"}}});
  EXPECT_EQ(run("waveedit", {wav.string()}, &out), 0) << out;
  // The editor's instance lock and the socket second starts reach it by go with it.
  std::string left;
  ASSERT_EQ(runTool({"find", platform::configurationRoot().string(), "-name", "waveedit.lock", "-o", "-name",
                     "waveedit.socket"},
                    &left),
            0);
  EXPECT_EQ(left, "") << "left by waveedit";
  // The document window as Echo was chosen: no stamp of a window.
  int documents = 0;
  for (const SeenWindow& w : windowsSeen())
    if (w.event == "pressing" && w.pressed == "Effects > Echo...")
      for (const auto& d : w.documents) {
        ++documents;
        EXPECT_GE(d.box.width, 320) << d.title << " " << d.box.describe();
        EXPECT_GE(d.box.height, 160) << d.title << " " << d.box.describe();
      }
  EXPECT_EQ(documents, 1);

  const std::vector<int> samples = soxSamples(wav);
  ASSERT_EQ(samples.size(), 110250u);
  std::vector<std::size_t> sounding;
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (samples[i] != 0) sounding.push_back(i);
  // The dry impulse, the echo at 80 %, and the echo fed back at 60 % of that.
  EXPECT_EQ(sounding, (std::vector<std::size_t>{1000, 45100, 89200}));
  if (sounding.size() == 3) {
    EXPECT_EQ(samples[1000], 16384);
    EXPECT_NEAR(samples[45100], 13107, 1);
    EXPECT_NEAR(samples[89200], 7864, 1);
  }
}

// What sox says of a WAV: its rate, channels, bits and frames, and its loudest sample (0 to 1).
struct SoxFacts {
  long rate = 0, channels = 0, bits = 0, frames = 0;
  double peak = -1;
};
SoxFacts soxFacts(const fs::path& wav) {
  const std::string sox = platform::testing::findTool("sox");
  SoxFacts f;
  std::string out;
  const std::pair<const char*, long*> fields[] = {
      {"-r", &f.rate}, {"-c", &f.channels}, {"-b", &f.bits}, {"-s", &f.frames}};
  for (const auto& [flag, field] : fields)
    if (runTool({sox, "--i", flag, wav.string()}, &out) == 0) *field = std::atol(out.c_str());
  if (runTool({sox, wav.string(), "-n", "stat"}, &out) == 0) {
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Maximum amplitude:\s+([0-9.]+))"))) f.peak = std::stod(m[1]);
  }
  return f;
}

// waveedit started with several files opens each in a window of its own; one of them, a WAV cut
// short after its header, is named as damaged, and the others open all the same. Nothing on the
// way warns of a connection that was never made.
TEST_F(Companions, WaveeditOpensEveryFileItIsGiven) {
  REQUIRE_TOOL(sox, "sox");
  std::string out;
  const fs::path a = work / "first take.wav", b = work / "second.wav", cut = work / "cut.wav";
  for (const fs::path& f : {a, b})
    ASSERT_EQ(
        runTool({sox, "-n", "-r", "22050", "-b", "16", "-c", "1", f.string(), "synth", "0.5", "sine", "330"}, &out), 0)
        << out;
  std::vector<std::uint8_t> bytes = platform::testing::readFile(a);
  bytes.resize(60);
  platform::testing::writeFile(cut, bytes);
  runner->expect({{"Registering Tonewright", "OK", 0}, {"could not be opened", "OK"}, {"Tonewright", "File > Exit"}});
  EXPECT_EQ(run("waveedit", {a.string(), cut.string(), b.string()}, &out), 0) << out;
  EXPECT_EQ(out.find("QObject::connect"), std::string::npos) << out;
  std::vector<std::string> titles;
  bool named = false;
  for (const SeenWindow& w : windowsSeen()) {
    if (w.event == "pressing" && w.pressed == "File > Exit")
      for (const auto& d : w.documents) titles.push_back(d.title);
    if (w.event == "pressing" && w.holds("could not be opened"))
      named = w.holds(cut.string() + " could not be opened: it is damaged or cut short");
  }
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"first take.wav", "second.wav"}));
  EXPECT_TRUE(named) << "the cut file was not named as damaged";
}

// File > New (Ctrl+N) makes an empty "Untitled Wave 1.wav" a user can record into: the input here
// is ALSA's default device reading a tone from a file (the user's ~/.asoundrc). What was recorded
// is saved by Save As, or by the question leaving asks (Yes, then the file's name), and sox reads
// the tone in the editor's default format (22050 Hz, 16-bit stereo) from the file saved.
TEST_F(Companions, WaveeditRecordsIntoANewSoundAndSavesIt) {
  REQUIRE_TOOL(sox, "sox");
  std::string out;
  const fs::path tone = work / "input.raw";
  ASSERT_EQ(runTool({sox, "-n", "-r", "22050", "-b", "32", "-c", "2", "-e", "signed", "-t", "raw", tone.string(),
                     "synth", "20", "sine", "440", "gain", "-3"},
                    &out),
            0)
      << out;
  // The file device hands over what it read in pieces no larger than its buffer only behind a
  // conversion: the tone is 32-bit, the editor asks for 16.
  const fs::path rc = fs::path(std::getenv("HOME")) / ".asoundrc";
  std::ofstream(rc) << "pcm.tonefile { type file slave.pcm null format raw file \"/dev/null\" infile \""
                    << tone.string() << "\" }\npcm.!default { type plug slave { pcm tonefile format S32_LE } }\n";
  // The editor's working folder, as Preferences sets it: this test's own, so the new sound's
  // number is the first whatever else runs beside it.
  const fs::path folder = work / "scratch";
  fs::create_directories(folder);
  ASSERT_TRUE(platform::Profile("Software\\Halvane Corp\\Tonewright 1.0")
                  .WriteProfileString("Directories", "WorkingDirectory", folder.string() + "/")
                  .isOk());
  struct Case {
    const char* how;
    fs::path saved;
    std::vector<ExpectedWindow> windows;
  };
  const fs::path viaSaveAs = work / "recorded.wav", viaQuestion = work / "kept.wav";
  const std::vector<Case> cases = {
      {"Save As",
       viaSaveAs,
       {{"Registering Tonewright", "OK", 0},
        {"WAVE Files", "Save", 1, {}, {{"File name:", viaSaveAs.string()}}},
        {"Tonewright",
         "File > New",
         1,
         {},
         {},
         {"Transport > Record", "Transport > Stop", "File > Save As...", "File > Exit"}}}},
      {"the question on leaving",
       viaQuestion,
       {{"Registering Tonewright", "OK", 0},
        {"Save changes to Untitled Wave 1.wav?", "Yes"},
        {"WAVE Files", "Save", 1, {}, {{"File name:", viaQuestion.string()}}},
        {"Tonewright", "File > New", 1, {}, {}, {"Transport > Record", "Transport > Stop", "File > Exit"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    runner->expect(c.windows);
    EXPECT_EQ(run("waveedit", {}, &out), 0) << out;
    bool untitled = false;
    for (const SeenWindow& w : windowsSeen())
      if (w.event == "pressing" && w.pressed == "Transport > Record")
        for (const auto& d : w.documents) untitled = untitled || d.title == "Untitled Wave 1.wav";
    EXPECT_TRUE(untitled) << "no window \"Untitled Wave 1.wav\" to record into";
    ASSERT_TRUE(fs::exists(c.saved));
    const SoxFacts f = soxFacts(c.saved);
    EXPECT_EQ(f.rate, 22050);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.bits, 16);
    EXPECT_GT(f.frames, 0);
    // The tone at -3 dB, as recorded: 0.708 of full scale.
    EXPECT_NEAR(f.peak, 0.708, 0.01);
  }
  fs::remove(rc);
}

// vcdforge's Edit and View menus work on the view that is active, the Clips view to begin with:
// Add Item... takes both stills named in its dialog (each with its play time), Properties...,
// Copy, Paste and Delete act on the selected one, the tool and status bars go and come back (a
// greyed command fails the test). Started with a layout it cannot read, it names the file and
// why, and offers its wizard as at every start; so again with the layout saved here cut short and
// with a FIFO.
TEST_F(Companions, VcdforgeEditMenuActsOnTheClipsViewAndUnreadableLayoutsAreNamed) {
  REQUIRE_TOOL(convert, "convert");
  const std::vector<fs::path> pictures = stills();
  const fs::path layout = work / "stills.vcl";
  std::vector<Unreadable> unreadable = unreadableLayouts(work, ".vcl", "Video CD layout");
  std::string out;
  runner->expect(
      {{"could not be opened", "OK"},
       {"Reelforge Wizard", "Cancel"},
       {"Add Play Items",
        "Open",
        1,
        {},
        {{"File name:", "\"" + pictures[0].string() + "\" \"" + pictures[1].string() + "\""}}},
       {"Add New Play Item", "OK", 2, {}, {{"Play time:", "5"}}},
       {"Play Item Properties", "OK"},
       {"delete selected play items", "Yes"},
       {"Save As", "Save", 1, {}, {{"File name:", layout.string()}}},
       {kReelforge,
        "View > Toolbar",
        1,
        {},
        {},
        {"View > Toolbar", "View > Status Bar", "View > Status Bar", "Edit > Add Item...", "Edit > Properties...",
         "Edit > Copy", "Edit > Paste", "Edit > Delete", "File > Save As...", "File > Exit"}}});
  EXPECT_EQ(run("vcdforge", {unreadable[0].path.string()}, &out), 0) << out;
  const std::vector<SeenWindow> seen = windowsSeen();
  expectNamed(seen, unreadable[0]);
  // One Add dialog took both stills (a sheet for each), its filter naming each pattern once, the
  // multimedia files the movie types (the pictures have a filter of their own).
  int added = 0;
  for (const SeenWindow& w : seen) {
    if (w.event == "pressing" && w.title == "Add Play Items") {
      EXPECT_TRUE(w.holds("All Multimedia Files (*.mpg *.mpv *.dat *.avi)")) << w.describe();
    }
    added += w.event == "pressing" && w.title == "Add New Play Item";
  }
  EXPECT_EQ(added, 2);
  ASSERT_TRUE(fs::exists(layout));

  // The saved layout cut short, and a FIFO: named, and a new layout to work on.
  unreadable = unreadableLayouts(work, ".vcl", "Video CD layout", layout);
  for (std::size_t i = 1; i < unreadable.size(); ++i) {
    SCOPED_TRACE(unreadable[i].path.string());
    runner->expect({{"could not be opened", "OK"}, {"Reelforge Wizard", "Cancel"}, {kReelforge, "File > Exit"}});
    EXPECT_EQ(run("vcdforge", {unreadable[i].path.string()}, &out), 0) << out;
    expectNamed(windowsSeen(), unreadable[i]);
  }
}

// vcdforge started on a layout it cannot read: its wizard makes a simple play sequence of `item`
// (the Add New Play Item sheet answered as `sheet` says), the layout is validated and created from
// the main window (the windows of `creation`), and File > Exit leaves it unsaved.
std::vector<ExpectedWindow> wizardSequence(const fs::path& item, const ExpectedWindow& sheet,
                                           const std::vector<ExpectedWindow>& creation) {
  std::vector<ExpectedWindow> w = {{"could not be opened", "OK"},
                                   {"Add Play Items", "Open", 1, {}, {{"File name:", item.string()}}},
                                   sheet,
                                   {"Reelforge Wizard",
                                    "Next >",
                                    1,
                                    {},
                                    {},
                                    {"Simple Video Sequence", "Next >", "Next >", "Next >", "Add File...", "Next >",
                                     "Next >", "Make changes before creating the CD.", "Finish"}},
                                   {"Video CD Layout Validation", "OK", 1, {}, {}, {}, "100%"}};
  w.insert(w.end(), creation.begin(), creation.end());
  w.insert(w.end(), {e2e::kNoSoundOutput,
                     e2e::kNoSystemTestsNow,
                     {" - Halvane Discforge", "", 0},
                     {"Save changes to", "No"},
                     {kReelforge,
                      "Video CD > Validate Layout...",
                      1,
                      {},
                      {},
                      {"Video CD > Create CD from Layout...", "File > Exit"}}});
  return w;
}
// The creation recorded: discforge, started by the bus, records; the creation window closes itself.
const std::vector<ExpectedWindow> kRecorded = {{"Creating Video CD from Layout", ""},
                                               {"Disc creation setup", "Create"},
                                               {"the composition of the disc currently being created", "OK"}};

// A still given a play time in its Add New Play Item sheet holds the screen that long on the disc:
// the wizard's play sequence of one still of 5 s, recorded by Video CD > Create CD from Layout...
// onto the simulated recorder, reads back (vcd-info, vcdxrip) as a play list of 5 s that waits 5 s.
TEST_F(Companions, VcdforgeStillKeepsItsPlayTimeOnTheDisc) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(vcdinfo, "vcd-info");
  REQUIRE_TOOL(vcdxrip, "vcdxrip");
  const fs::path picture = stills()[0];
  const fs::path fifo = work / "start.vcl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string out;
  // Started (on a layout it cannot read), vcdforge offers its wizard: a simple play sequence of the
  // still, added on its sequence page; the CD is created from the main window afterwards.
  runner->expect(wizardSequence(picture, {"Add New Play Item", "OK", 1, {}, {{"Play time:", "5"}}}, kRecorded));
  EXPECT_EQ(run("vcdforge", {fifo.string()}, &out), 0) << out;
  std::string validated, recorded;
  validatedAndRecorded(validated, recorded);
  // The check found nothing wrong and its bar says it is through (OK pressed once it did).
  EXPECT_NE(validated.find("No errors detected"), std::string::npos) << validated;
  EXPECT_NE(validated.find("100%"), std::string::npos) << validated;
  EXPECT_NE(recorded.find("Completed without errors"), std::string::npos) << recorded;

  // The sequence's play list: the segment of the still, played 5 s (75 fifteenths), then waiting
  // 5 s before it goes on.
  const RecordedVcd disc = readRecordedVcd();
  EXPECT_NE(disc.descriptor.find("play-item[0]: SEGMENT[0]"), std::string::npos) << disc.descriptor;
  EXPECT_NE(disc.descriptor.find("playtime: 75/15s | wait: 5s"), std::string::npos) << disc.descriptor;
  EXPECT_TRUE(std::regex_search(
      disc.playlist,
      std::regex(R"(^<playlist [^>]*>[^<]*(<next [^>]*>[^<]*)?<playtime>5\.0*</playtime>[^<]*<wait>5</wait>)")))
      << disc.playlist;
}

// A play list waits only after its last item: of the wizard's sequence of two stills of 5 s, Video
// CD > Validate Layout names the first, which the disc does not hold, and the recorded disc reads
// back (vcd-info, vcdxrip) as one list of both stills with the one wait of 5 s after the second.
TEST_F(Companions, VcdforgeNamesAStillItsSequenceDoesNotHold) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(vcdinfo, "vcd-info");
  REQUIRE_TOOL(vcdxrip, "vcdxrip");
  const std::vector<fs::path> pictures = stills();
  const fs::path fifo = work / "start.vcl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string out;
  // A blank disc of its own in the recorder: an earlier test may have recorded onto the one there.
  const fs::path blank = work / "recorder.disc";
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "blank", blank.string()}, &out), 0) << out;
  ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
  runner->expect(wizardSequence("\"" + pictures[0].string() + "\" \"" + pictures[1].string() + "\"",
                                {"Add New Play Item", "OK", 2, {}, {{"Play time:", "5"}}}, kRecorded));
  EXPECT_EQ(run("vcdforge", {fifo.string()}, &out), 0) << out;
  std::string validated, recorded;
  validatedAndRecorded(validated, recorded);
  // One line: the first still, named with its sequence; the check is through, the disc made anyway.
  EXPECT_NE(validated.find("PLAY_ITEM1 still is held for its play time only at the end of a play sequence; in "
                           "\"START_SEQUENCE\" the disc goes straight on to the next item."),
            std::string::npos)
      << validated;
  EXPECT_EQ(validated.find("PLAY_ITEM2"), std::string::npos) << validated;
  EXPECT_EQ(validated.find("No errors detected"), std::string::npos) << validated;
  EXPECT_NE(recorded.find("Completed without errors"), std::string::npos) << recorded;

  // One list of both stills, with its one wait after the second: nothing holds the first.
  const RecordedVcd disc = readRecordedVcd();
  EXPECT_NE(disc.descriptor.find("play-item[0]: SEGMENT[0]"), std::string::npos) << disc.descriptor;
  EXPECT_NE(disc.descriptor.find("play-item[1]: SEGMENT[1]"), std::string::npos) << disc.descriptor;
  EXPECT_NE(disc.descriptor.find("wait: 5s"), std::string::npos) << disc.descriptor;
  const std::size_t wait = disc.playlist.find("<wait>5</wait>");
  EXPECT_NE(wait, std::string::npos) << disc.playlist;
  EXPECT_EQ(disc.playlist.find("<wait>", wait + 1), std::string::npos) << disc.playlist;
}

// Clips ffmpeg made in every kind vcdforge takes: of the ones a Video CD player cannot play as they
// are, Video CD > Validate Layout... names the item and says why, and Create CD from Layout... says
// it again in a message and records nothing; a clip made for a Video CD validates clean and is
// recorded (vcd-info). Whatever the creation made in the temporary folder is gone once vcdforge
// has ended (find before and after).
TEST_F(Companions, VcdforgeSaysWhyAClipIsNotReadyForAVideoCd) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  REQUIRE_TOOL(vcdinfo, "vcd-info");
  REQUIRE_TOOL(vcdxrip, "vcdxrip");
  REQUIRE_TOOL(find, "find");
  // vcdforge's temporary folder is the system's: one of the test's own, so that what is left in it
  // is vcdforge's.
  const fs::path temp = work / "tmp";
  fs::create_directories(temp);
  const char* oldTemp = std::getenv("TMPDIR");
  const std::string savedTemp = oldTemp ? oldTemp : "";
  setenv("TMPDIR", temp.c_str(), 1);
  struct Restore {
    bool had;
    std::string value;
    ~Restore() { had ? (void)setenv("TMPDIR", value.c_str(), 1) : (void)unsetenv("TMPDIR"); }
  } restore{oldTemp != nullptr, savedTemp};
  // Qt makes its runtime folder there when the session names none: not the creation's.
  const std::vector<std::string> listTemp = {find, temp.string(), "-name", "runtime-*", "-prune", "-o", "-print"};
  const std::string source = "testsrc=size=352x240:rate=30000/1001";
  struct Case {
    const char* name;
    std::vector<std::string> ffmpeg;  // after the input, before the output
    const char* file;
    const char* why;  // "" for a clip a Video CD takes
  } cases[] = {
      {"plain MPEG-1 program stream", {"-c:v", "mpeg1video", "-f", "mpeg"}, "plain.mpg", "packs are up to"},
      {"MPEG-2 program stream", {"-c:v", "mpeg2video", "-f", "vob"}, "dvd.mpg", "MPEG-2"},
      {"MPEG-2 video stream", {"-c:v", "mpeg2video", "-f", "mpeg2video"}, "video.mpv", "MPEG-2"},
      {"picture size", {"-target", "ntsc-vcd", "-s", "320x240"}, "small.mpg", "pictures are 320x240"},
      {"bit rate",
       {"-c:v", "mpeg1video", "-b:v", "2500k", "-minrate", "2500k", "-maxrate", "2500k", "-bufsize", "2000k",
        "-muxrate", "3000k", "-f", "vcd"},
       "fast.mpg",
       "video bit rate"},
      {"frame rate",
       {"-c:v", "mpeg1video", "-b:v", "1150k", "-minrate", "1150k", "-maxrate", "1150k", "-bufsize", "327k", "-r", "24",
        "-f", "vcd"},
       "film24.mpg",
       "its pictures come at 24 frames a second; a Video CD plays 29.97, 25 or 23.976"},
      {"made for a Video CD", {"-target", "ntsc-vcd"}, "ready.mpg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clip = work / c.file;
    std::vector<std::string> make = {ffmpeg, "-loglevel", "error", "-f", "lavfi", "-i", source, "-t", "2"};
    make.insert(make.end(), c.ffmpeg.begin(), c.ffmpeg.end());
    make.push_back(clip.string());
    std::string log;
    ASSERT_EQ(runTool(make, &log), 0) << log;
    const fs::path blank = work / (std::string(c.file) + ".disc");
    ASSERT_EQ(runTool({(kBin / "discimg").string(), "blank", blank.string()}, &log), 0) << log;
    ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
    std::string before, after;
    ASSERT_EQ(runTool(listTemp, &before), 0);
    const fs::path fifo = work / (std::string(c.file) + ".vcl");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<ExpectedWindow> creation = {{"stores its temporary files in the folder", "No", 0}};
    if (*c.why)
      creation.push_back({"cannot go onto a Video CD as it is", "OK"});
    else
      creation.insert(creation.end(), kRecorded.begin(), kRecorded.end());
    runner->expect(wizardSequence(clip, {"Add New Play Item", "OK", 0}, creation));
    std::string out;
    EXPECT_EQ(run("vcdforge", {fifo.string()}, &out), 0) << out;
    std::string validated, recorded, refused;
    for (const SeenWindow& w : windowsSeen()) {
      if (w.event != "pressing") continue;
      if (w.holds("the composition of the disc currently being created")) recorded = w.describe();
      if (w.title == "Video CD Layout Validation") validated = w.describe();
      if (w.holds("cannot go onto a Video CD as it is") && w.className == "QMessageBox") {
        refused = w.describe();
        EXPECT_EQ(w.title, "Halvane Reelforge") << refused;
      }
    }
    if (*c.why) {
      EXPECT_NE(validated.find("PLAY_ITEM1 item's MPEG file cannot go onto a Video CD as it is"), std::string::npos)
          << validated;
      EXPECT_NE(validated.find(c.why), std::string::npos) << validated;
      EXPECT_EQ(validated.find("No errors detected"), std::string::npos) << validated;
      EXPECT_NE(refused.find(c.why), std::string::npos) << refused;
      EXPECT_EQ(recorded, "") << "a disc was recorded";
      // The disc stays blank: cd-info-like readers find no Video CD on it.
      const fs::path bin = work / "refused.bin", cue = work / "refused.cue";
      if (runTool({(kBin / "discimg").string(), "export", blank.string(), bin.string(), cue.string()}, &log) == 0) {
        std::string info;
        EXPECT_NE(runTool({vcdinfo, "--cue-file", cue.string()}, &info), 0) << info;
      }
    } else {
      EXPECT_NE(validated.find("No errors detected"), std::string::npos) << validated;
      EXPECT_NE(recorded.find("Completed without errors"), std::string::npos) << recorded;
      EXPECT_NE(readRecordedVcd().descriptor.find("play-item[0]:"), std::string::npos);
    }
    ASSERT_EQ(runTool(listTemp, &after), 0);
    EXPECT_EQ(after, before) << "left in the temporary folder";
  }
}

// A Video CD in the simulated CD-ROM drive, put in as README says (vcdimager's BIN/CUE of an
// MPEG file of ffmpeg's, discimg load-cue and insert), is a source like any other: its MPEG track,
// at the place discimg names, goes into a wizard's play sequence and onto a new Video CD, whose
// track ffprobe finds as many frames in (vcdxrip's rip) as in the MPEG file the first was made of.
TEST_F(Companions, VcdforgeTakesAClipFromAVideoCdInTheDrive) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  REQUIRE_TOOL(ffprobe, "ffprobe");
  REQUIRE_TOOL(vcdimager, "vcdimager");
  REQUIRE_TOOL(vcdxrip, "vcdxrip");
  const fs::path mpg = work / "clip.mpg", bin = work / "source.bin", cue = work / "source.cue";
  const fs::path disc = work / "source.disc";
  std::string log;
  ASSERT_EQ(runTool({ffmpeg, "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=352x240:rate=30000/1001", "-t",
                     "3", "-target", "ntsc-vcd", mpg.string()},
                    &log),
            0)
      << log;
  ASSERT_EQ(runTool({"/bin/sh", "-c", "cd \"$1\" && \"$2\" -t vcd2 -c \"$3\" -b \"$4\" \"$5\"", "sh", work.string(),
                     vcdimager, cue.string(), bin.string(), mpg.string()},
                    &log),
            0)
      << log;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "load-cue", disc.string(), cue.string()}, &log), 0) << log;
  // A blank disc to record onto, whatever an earlier test left in the recorder.
  const fs::path blank = work / "blank.disc";
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "blank", blank.string()}, &log), 0) << log;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:Recorder", blank.string()}, &log), 0) << log;
  std::string inserted;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:CD-ROM", disc.string()}, &inserted), 0) << inserted;
  // Where discimg says the disc's files are.
  const std::string said = "sim:CD-ROM: the disc's files are in ";
  ASSERT_EQ(inserted.rfind(said, 0), 0u) << inserted;
  const fs::path files = inserted.substr(said.size(), inserted.find('\n') - said.size());
  const fs::path clip = files / "MPEGAV" / "AVSEQ01.DAT";
  ASSERT_TRUE(fs::exists(clip)) << inserted;

  const fs::path fifo = work / "start.vcl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string out;
  runner->expect(wizardSequence(clip, {"Add New Play Item", "OK", 0}, kRecorded));
  EXPECT_EQ(run("vcdforge", {fifo.string()}, &out), 0) << out;
  for (const SeenWindow& w : windowsSeen()) {
    if (w.event == "pressing" && w.holds("the composition of the disc currently being created")) {
      EXPECT_TRUE(w.holds("Completed without errors")) << w.describe();
    }
  }

  const fs::path newBin = work / "videocd.bin", newCue = work / "videocd.cue", rip = work / "rip";
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "export", blank.string(), newBin.string(), newCue.string()}, &out), 0)
      << out;
  fs::create_directories(rip);
  ASSERT_EQ(runTool({"/bin/sh", "-c", "cd \"$1\" && \"$2\" -q --cue-file \"$3\" -o videocd.xml", "sh", rip.string(),
                     vcdxrip, newCue.string()},
                    &out),
            0)
      << out;
  auto frames = [&](const fs::path& p) {
    std::string n;
    EXPECT_EQ(runTool({ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                       "stream=nb_read_frames", "-of", "csv=p=0", p.string()},
                      &n),
              0)
        << n;
    return n;
  };
  ASSERT_TRUE(fs::exists(rip / "avseq01.mpg")) << out;
  EXPECT_EQ(frames(rip / "avseq01.mpg"), frames(mpg));
  EXPECT_TRUE(runTool({(kBin / "discimg").string(), "eject", "sim:CD-ROM"}, &out) == 0) << out;
}

// A written disc in the recorder when vcdforge creates its Video CD: the write plan, which closes
// the disc, is checked against it before the image is written, and discforge asks for a blank disc;
// Cancel ends the creation.
TEST_F(Companions, VcdforgeAsksForABlankDiscBeforeItsVideoCdIsWritten) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  const fs::path picture = stills()[0];
  const fs::path tree = work / "tree", iso = work / "written.iso", written = work / "written.disc";
  fs::create_directories(tree);
  platform::testing::writeFile(tree / "DATA.BIN", std::vector<std::uint8_t>(700001, 9));
  std::string log;
  ASSERT_EQ(runTool({genisoimage, "-quiet", "-o", iso.string(), tree.string()}, &log), 0) << log;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "load-iso", written.string(), iso.string()}, &log), 0) << log;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:Recorder", written.string()}, &log), 0) << log;
  const fs::path fifo = work / "start.vcl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string out;
  runner->expect(wizardSequence(picture, {"Add New Play Item", "OK", 0},
                                {{"Creating Video CD from Layout", "", 0},
                                 {"Disc creation setup", "Create"},
                                 {"Check Media", "Cancel"},
                                 {"Are you sure you want to abort?", "Yes"},
                                 {"the composition of the disc currently being created", "OK", 0}}));
  (void)run("vcdforge", {fifo.string()}, &out);
  std::string asked;
  for (const SeenWindow& w : windowsSeen())
    if (w.event == "pressing" && w.title == "Check Media") asked = w.describe();
  EXPECT_NE(asked.find("The disc in the CD Recorder is not blank. Please insert a blank disc into the CD Recorder."),
            std::string::npos)
      << asked;
  EXPECT_TRUE(runTool({(kBin / "discimg").string(), "eject", "sim:Recorder"}, &log) == 0) << log;
}

// pcdforge lists the CD-ROM drive a Photo CD can come from, and a layout file it cannot read is
// named with the reason, the program then going on with an empty layout (its title "Untitled")
// until the user leaves it, with status 0. A layout saved by Save As gives the title its name.
TEST_F(Companions, PcdforgeListsTheDriveAndNamesAnUnreadableLayout) {
  std::string out;
  runner->expect({{"Select CD-ROM drive", "Cancel"},
                  {"Photoforge", "Catalog > Select CD-ROM Drive...", 1, {}, {}, {"File > Exit"}}});
  EXPECT_EQ(run("pcdforge", {}, &out), 0) << out;
  // Its texts: the label, and the drive the list shows.
  std::vector<std::string> listed;
  for (const SeenWindow& w : windowsSeen())
    if (w.event == "pressing" && w.title == "Select CD-ROM drive")
      for (const std::string& t : w.texts)
        if (t != "CD-ROM &Drive:") listed.push_back(t);
  // By its name, as the drives are known on Linux.
  EXPECT_EQ(listed, std::vector<std::string>{"sim:CD-ROM"});

  // A layout cut short: the ten bytes of its mark and a count that never comes.
  const fs::path cut = work / "cut.pcl";
  platform::testing::writeFile(cut, {'C', 'D', 'C', 'A', 'T', 'A', 'L', 'O', 'G', 0, 2});
  std::vector<Unreadable> cases = unreadableLayouts(work, ".pcl", "Photo CD layout");
  cases.push_back({cut, "the file ends before the Photo CD layout does; it may have been cut short"});
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.path.string());
    runner->expect(
        {{"could not be opened", "OK"}, {"Untitled - Halvane Photoforge", "File > Exit"}, {"Photoforge", "", 0}});
    EXPECT_EQ(run("pcdforge", {c.path.string()}, &out), 0) << out;
    const std::vector<SeenWindow> seen = windowsSeen();
    expectNamed(seen, c);
    int exited = 0;
    for (const SeenWindow& w : seen) exited += w.event == "pressing" && w.pressed == "File > Exit";
    EXPECT_EQ(exited, 1) << "no main window to leave";
  }

  const fs::path saved = work / "saved.pcl";
  runner->expect({{"Save As", "Save", 1, {}, {{"File name:", saved.string()}}},
                  {"Untitled - Halvane Photoforge", "File > Save As...", 1, {}, {}, {"File > Exit"}},
                  {"Photoforge", "", 0}});
  EXPECT_EQ(run("pcdforge", {}, &out), 0) << out;
  std::string titled;
  for (const SeenWindow& w : windowsSeen())
    if (w.event == "pressing" && w.pressed == "File > Exit") titled = w.title;
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_EQ(titled, "saved.pcl - Halvane Photoforge");
}

// The md5 sums of the files in `folder`, sorted.
std::vector<std::string> sumsIn(const fs::path& folder) {
  std::vector<std::string> sums;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string out;
    EXPECT_EQ(runTool({"md5sum", e.path().string()}, &out), 0) << out;
    sums.push_back(out.substr(0, 32));
  }
  std::sort(sums.begin(), sums.end());
  return sums;
}

// pcdforge records the pictures of a Photo CD whose files a case-sensitive mount shows in lower
// case (photo_cd/images/img0001.pcd): Edit > Add All, File > Create CD From Layout..., its dialog
// and discforge's setup sheet answered, and no other window, so discforge never asks to find a
// data file. The recorded disc (xorriso's extraction) holds each picture in HALVANE with the bytes
// of the one on the source disc, and the catalogue beside them.
TEST_F(Companions, PcdforgeRecordsAPhotoCdWhoseNamesAreLowerCaseWithoutAQuestion) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(xorriso, "xorriso");
  constexpr int kPictures = 3;
  std::string out;
  const fs::path blank = work / "recorder.disc";
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "blank", blank.string()}, &out), 0) << out;
  ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
  insertPhotoCd(work, kPictures);
  ASSERT_FALSE(HasFailure());
  runner->expect({{"Photoforge", "Edit > Add All", 1, {}, {}, {"File > Create CD From Layout...", "File > Exit"}},
                  {"Catalog Filename:", "OK"},
                  {"Disc creation setup", "Create"},
                  {"the composition of the disc currently being created", "OK"},
                  e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  {" - Halvane Discforge", "", 0},
                  {"Save changes to", "No"}});
  EXPECT_EQ(run("pcdforge", {}, &out), 0) << out;
  std::string recorded;
  for (const SeenWindow& w : windowsSeen())
    if (w.event == "pressing" && w.holds("the composition of the disc currently being created"))
      recorded = w.describe();
  EXPECT_NE(recorded.find("Completed without errors"), std::string::npos) << recorded;

  const fs::path discFile =
      platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder").getString("discFile");
  ASSERT_EQ(scsi::testing::exportAndCut(discFile, work / "disc"), std::vector<std::string>{"data"});
  ASSERT_EQ(runTool({xorriso, "-osirrox", "on", "-indev", (work / "disc" / "track01.iso").string(), "-extract", "/",
                     (work / "files").string()},
                    &out),
            0)
      << out;
  ASSERT_TRUE(fs::is_directory(work / "files" / "HALVANE")) << out;
  EXPECT_EQ(sumsIn(work / "files" / "HALVANE"), sumsIn(work / "photocd" / "photo_cd" / "images"));
  EXPECT_TRUE(fs::exists(work / "files" / "PHOTOS.TQL"));
}

// pcdforge's Edit > Rename All... given a base of a letter outside ASCII and a ';' ("Zo\u00eb;"),
// then the layout recorded: the disc's HALVANE (isoinfo), the catalogue (PHOTOS.TQL) and
// UTILS/INFO.INI (xorriso's extraction) name each picture alike, as the disc spells it.
TEST_F(Companions, PcdforgeNamesEachPictureAsTheDiscHoldsIt) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  std::string out;
  const fs::path blank = work / "recorder.disc";
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "blank", blank.string()}, &out), 0) << out;
  ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
  insertPhotoCd(work, 3);
  ASSERT_FALSE(HasFailure());
  runner->expect({{"Photoforge",
                   "Edit > Add All",
                   1,
                   {},
                   {},
                   {"Edit > Rename All...", "File > Create CD From Layout...", "File > Exit"}},
                  {"Rename All Images", "OK", 1, {}, {{"Enter the base name for all images:", "Zo\xC3\xAB;"}}},
                  {"Catalog Filename:", "OK"},
                  {"Disc creation setup", "Create"},
                  {"the composition of the disc currently being created", "OK"},
                  e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  {" - Halvane Discforge", "", 0},
                  {"Save changes to", "No"}});
  EXPECT_EQ(run("pcdforge", {}, &out), 0) << out;
  std::string recorded;
  for (const SeenWindow& w : windowsSeen())
    if (w.event == "pressing" && w.holds("the composition of the disc currently being created"))
      recorded = w.describe();
  EXPECT_NE(recorded.find("Completed without errors"), std::string::npos) << recorded;

  const fs::path discFile =
      platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder").getString("discFile");
  ASSERT_EQ(scsi::testing::exportAndCut(discFile, work / "disc"), std::vector<std::string>{"data"});
  const fs::path iso = work / "disc" / "track01.iso";
  // Each letter outside the disc's set, and the ';', one '_'.
  const std::vector<std::string> names = {"ZO__001.PCD", "ZO__002.PCD", "ZO__003.PCD"};
  ASSERT_EQ(runTool({isoinfo, "-f", "-i", iso.string()}, &out), 0) << out;
  std::vector<std::string> onDisc;
  std::istringstream listing(out);
  for (std::string line; std::getline(listing, line);)
    if (line.rfind("/HALVANE/", 0) == 0) onDisc.push_back(line.substr(9, line.rfind(';') - 9));
  std::sort(onDisc.begin(), onDisc.end());
  EXPECT_EQ(onDisc, names) << out;

  ASSERT_EQ(
      runTool({xorriso, "-osirrox", "on", "-indev", iso.string(), "-extract", "/", (work / "files").string()}, &out), 0)
      << out;
  EXPECT_EQ(sumsIn(work / "files" / "HALVANE"), sumsIn(work / "photocd" / "photo_cd" / "images"));
  std::vector<std::string> inIni;
  std::ifstream ini(work / "files" / "UTILS" / "INFO.INI");
  for (std::string line; std::getline(ini, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq != std::string::npos && line.rfind("Catalog=", 0) != 0) inIni.push_back(line.substr(0, eq));
  }
  std::sort(inIni.begin(), inIni.end());
  EXPECT_EQ(inIni, names) << "INFO.INI";
  std::ifstream tql(work / "files" / "PHOTOS.TQL", std::ios::binary);
  const std::string catalogue{std::istreambuf_iterator<char>(tql), {}};
  for (const std::string& name : names) EXPECT_NE(catalogue.find(name), std::string::npos) << name << " in PHOTOS.TQL";
}

// A page as pdftoppm renders it (a binary PPM).
struct Rendered {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

Rendered readPpm(const fs::path& file) {
  const std::vector<std::uint8_t> bytes = platform::testing::readFile(file);
  Rendered page;
  std::istringstream head(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64)));
  std::string magic;
  int maxValue = 0;
  head >> magic >> page.width >> page.height >> maxValue;
  const std::size_t start = std::size_t(head.tellg()) + 1;  // one blank after the header
  const std::size_t size = std::size_t(page.width) * page.height * 3;
  if (magic != "P6" || maxValue != 255 || bytes.size() < start + size) return {};
  page.rgb.assign(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(start + size));
  return page;
}

// A rectangle in points from the page's top-left corner.
struct PointBox {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  void take(double x, double y) {
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
  }
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool holds(const PointBox& b, double slack) const {
    return b.left >= left - slack && b.top >= top - slack && b.right <= right + slack && b.bottom <= bottom + slack;
  }
  std::string describe() const {
    std::ostringstream out;
    out << "(" << left << "," << top << ")-(" << right << "," << bottom << ")";
    return out.str();
  }
};

// A thumbnail's cell on the rendered page: what is not paper white and hangs together with a
// picture, the pixels of clear colour (not the black of text).
struct Cell {
  PointBox box, picture;
};

std::vector<Cell> cellsOf(const Rendered& page, double dotsPerPoint) {
  std::vector<Cell> cells;
  std::vector<std::uint8_t> seen(std::size_t(page.width) * page.height, 0);
  auto paper = [&](int x, int y) {
    const std::uint8_t* p = page.at(x, y);
    return p[0] > 247 && p[1] > 247 && p[2] > 247;
  };
  for (int y0 = 0; y0 < page.height; ++y0)
    for (int x0 = 0; x0 < page.width; ++x0) {
      if (seen[std::size_t(y0) * page.width + x0] || paper(x0, y0)) continue;
      Cell cell;
      std::vector<std::pair<int, int>> todo{{x0, y0}};
      seen[std::size_t(y0) * page.width + x0] = 1;
      while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        cell.box.take(x / dotsPerPoint, y / dotsPerPoint);
        cell.box.take((x + 1) / dotsPerPoint, (y + 1) / dotsPerPoint);
        const std::uint8_t* p = page.at(x, y);
        if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40) {
          cell.picture.take(x / dotsPerPoint, y / dotsPerPoint);
          cell.picture.take((x + 1) / dotsPerPoint, (y + 1) / dotsPerPoint);
        }
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= page.width || ny >= page.height) continue;
          std::uint8_t& mark = seen[std::size_t(ny) * page.width + nx];
          if (!mark && !paper(nx, ny)) mark = 1, todo.push_back({nx, ny});
        }
      }
      if (cell.picture.width() > 0) cells.push_back(cell);
    }
  return cells;
}

// pcdforge prints the layout of a Photo CD's pictures as a user does: the disc in the CD-ROM
// drive, Edit > Add All, File > Print... to a PDF file through the print dialog. On the page
// (pdftoppm's rendering, pdftotext's word boxes) each thumbnail is as large as the screen's
// 96 x 64 pixels are on a 300-dot printer taking 100 dots for 55 pixels, about 41.9 x 27.9 pt,
// and carries its number, small, in its own cell, in reading order.
TEST_F(Companions, PcdforgePrintsEachNumberOnItsThumbnail) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(pdftotext, "pdftotext");
  REQUIRE_TOOL(pdftoppm, "pdftoppm");
  constexpr int kPictures = 20;
  insertPhotoCd(work, kPictures);
  ASSERT_FALSE(HasFailure());
  const fs::path pdf = work / "layout.pdf";
  std::string out;
  runner->expect({{"Photoforge", "Edit > Add All", 1, {}, {}, {"File > Print...", "File > Exit"}},
                  {"Print", "Print", 1, {}, {{"Output file:", pdf.string()}}},
                  {"Save changes to", "No"}});
  EXPECT_EQ(run("pcdforge", {}, &out), 0) << out;
  // Qt's print dialog, with no printer set up, had the PDF file as its printer when Print was pressed.
  int printed = 0;
  for (const SeenWindow& w : windowsSeen())
    if (w.event == "pressing" && w.title == "Print") {
      ++printed;
      EXPECT_TRUE(w.holds("Print to File (PDF)")) << w.describe();
    }
  EXPECT_EQ(printed, 1);
  ASSERT_TRUE(fs::exists(pdf));

  // The words and their boxes as pdftotext reads them from the first page: each image's number
  // and, beside it, its details.
  const fs::path boxes = work / "layout.html";
  ASSERT_EQ(runTool({pdftotext, "-bbox", "-f", "1", "-l", "1", pdf.string(), boxes.string()}, &out), 0) << out;
  const std::vector<std::uint8_t> html = platform::testing::readFile(boxes);
  const std::string text(html.begin(), html.end());
  const std::regex wordBox(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<std::pair<std::string, PointBox>> words;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), wordBox); m != std::sregex_iterator(); ++m) {
    PointBox b;
    b.take(std::stod((*m)[1]), std::stod((*m)[2]));
    b.take(std::stod((*m)[3]), std::stod((*m)[4]));
    words.emplace_back((*m)[5], b);
  }
  ASSERT_GE(words.size(), std::size_t(kPictures)) << text;

  // 96 x 64 screen pixels at 100 dots for 55 pixels, 300 dots an inch.
  const double pictureWidth = 96 * 100.0 / 55 / 300 * 72, pictureHeight = 64 * 100.0 / 55 / 300 * 72;
  // The cells as pdftoppm draws the page, 2 dots a point, in reading order: rows top down (a cell
  // starting lower than half a picture's height below a row's first begins the next row), each
  // left to right.
  constexpr double kDotsPerPoint = 2;
  ASSERT_EQ(
      runTool({pdftoppm, "-r", "144", "-f", "1", "-l", "1", "-singlefile", pdf.string(), (work / "page").string()},
              &out),
      0)
      << out;
  const Rendered page = readPpm(work / "page.ppm");
  ASSERT_GT(page.width, 0);
  std::vector<Cell> cells = cellsOf(page, kDotsPerPoint);
  ASSERT_EQ(cells.size(), std::size_t(kPictures));
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.box.top < b.box.top; });
  std::vector<std::vector<Cell>> rows;
  for (const Cell& c : cells) {
    if (rows.empty() || c.box.top > rows.back().front().box.top + pictureHeight / 2) rows.emplace_back();
    rows.back().push_back(c);
  }
  EXPECT_GE(rows.size(), 2u) << "the grid has one row";
  cells.clear();
  for (auto& row : rows) {
    std::sort(row.begin(), row.end(), [](const Cell& a, const Cell& b) { return a.box.left < b.box.left; });
    cells.insert(cells.end(), row.begin(), row.end());
  }

  for (int k = 0; k < kPictures; ++k) {
    const Cell& cell = cells[std::size_t(k)];
    // The one word on the cell is its number; the details stand beside it.
    std::vector<std::pair<std::string, PointBox>> on;
    for (const auto& w : words)
      if (cell.box.holds(w.second, 0.5)) on.push_back(w);
    ASSERT_EQ(on.size(), 1u) << "picture " << k + 1 << ": cell " << cell.box.describe();
    EXPECT_EQ(on[0].first, std::to_string(k + 1));
    const PointBox& number = on[0].second;
    SCOPED_TRACE("picture " + std::to_string(k + 1) + ": cell " + cell.box.describe() + ", picture " +
                 cell.picture.describe() + ", number " + number.describe());
    EXPECT_NEAR(cell.picture.width(), pictureWidth, 1.5);
    EXPECT_NEAR(cell.picture.height(), pictureHeight, 1.5);
    EXPECT_TRUE(cell.box.holds(cell.picture, 0));
    // Its number in the top-left quarter, a label beside the picture.
    EXPECT_LT(number.left - cell.box.left, cell.box.width() / 4);
    EXPECT_LT(number.top - cell.box.top, cell.box.height() / 4);
    EXPECT_LT(number.height(), pictureHeight / 3);
    EXPECT_GT(number.height(), pictureHeight / 12);
  }
}

// discdup, started on the empty CD-ROM drive, sees the disc a user puts in with discimg while it
// runs: the disc page names the disc and shows the reader's speed measured on it.
TEST_F(Companions, DiscdupSeesADiscPutInWhileItRuns) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "DOCS");
  std::vector<std::uint8_t> content(700001);  // a track of at least four seconds
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 13 + (i >> 9));
  platform::testing::writeFile(tree / "DOCS" / "DATA.BIN", content);
  const fs::path iso = work / "source.iso", disc = work / "source.disc";
  std::string log;
  ASSERT_EQ(runTool({genisoimage, "-quiet", "-o", iso.string(), tree.string()}, &log), 0) << log;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "load-iso", disc.string(), iso.string()}, &log), 0) << log;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "eject", "sim:CD-ROM"}, &log), 0) << log;
  constexpr const char* kDiscPage = "Insert the disc you want to duplicate";
  // Cancel once the page shows the speed measured on the disc.
  runner->expect({{"tests the performance of your CD-ROM Reader", "", 0},
                  {kDiscPage, "Cancel", 1, {}, {}, {}, "Maximum Read Speed: "}});
  int status = -1;
  std::string out;
  std::thread discdup([&] { status = run("discdup", {"sim:CD-ROM"}, &out); });
  // The disc goes in once discdup has looked at the empty drive: its disc page shows, telling no disc.
  const std::vector<SeenWindow> before = seenUntil(kDiscPage, "shown", 60);
  const bool shown = !before.empty() && before.back().event == "shown" && before.back().holds(kDiscPage);
  if (shown) {
    EXPECT_FALSE(before.back().holds("Maximum Read Speed: ")) << before.back().describe();
  }
  EXPECT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:CD-ROM", disc.string()}, &log), 0) << log;
  discdup.join();
  EXPECT_TRUE(shown);
  EXPECT_EQ(status, 1) << out;  // cancelled: nothing recorded
  int measured = 0;
  for (const SeenWindow& w : windowsSeen())
    if (w.event == "pressing" && w.holds(kDiscPage)) measured += w.holds("Maximum Read Speed: ") ? 1 : 0;
  EXPECT_EQ(measured, 1);
  EXPECT_EQ(runTool({(kBin / "discimg").string(), "eject", "sim:CD-ROM"}, &log), 0) << log;
}

// Last, as it takes discforge's registration away: the remover takes the registrations off and
// keeps the discs a user recorded on the simulated drives, even where an older removal log still
// lists them (cmp: as they were).
TEST_F(Companions, RemoverKeepsTheRecordedDiscs) {
  const fs::path discs = platform::dataRoot() / "discs";
  ASSERT_TRUE(fs::exists(discs / "Recorder.disc"));
  ASSERT_TRUE(platform::RecordRemoval({"olddevices", {}, false, {discs / "Recorder.disc"}, {}, {}}).isOk());
  fs::copy_file(discs / "Recorder.disc", work / "Recorder.disc");
  std::string out;
  runner->expect({{"To begin uninstall", "Next >"},
                  {"Are you sure you want to remove", "Yes"},
                  {"continue with the uninstall", "Yes", 0},
                  {"Uninstall Complete", "Finish"}});
  EXPECT_EQ(run("remover", {}, &out), 0) << out;
  for (const SeenWindow& w : windowsSeen())
    if (w.event == "pressing" && w.holds("Uninstall Complete")) {
      EXPECT_FALSE(w.holds("Recorder.disc")) << w.describe();
    }
  EXPECT_FALSE(platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).hasValue("drive1"));
  EXPECT_EQ(runTool({"cmp", (work / "Recorder.disc").string(), (discs / "Recorder.disc").string()}, &out), 0) << out;
}

}  // namespace
}  // namespace e2e::companions

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::companions::kHomeVariable, "e2e_companions"});
}
