// The windows a disc creation opens when something it needs is missing or goes wrong, each reached
// as a user meets it: a source disc taken out, a WAV file moved or deleted before the recording,
// the setup sheet's Summary, the System Tests' recorder test without its recorder or its library.
// The shipped discforge on an X server of the test's own with a window manager (openbox), a fresh
// HOME and a session bus started the standard way; what each window shows read by the dialog
// runner, the discs judged by xorriso, bchunk, sox and md5sum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "e2e/shipped/start_windows.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_file.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

using platform::testing::findTool;

constexpr const char* kHomeVariable = "E2E_RECORDING_WINDOWS_HOME";
const fs::path kDiscimg = fs::path(DISCFORGE_BINARY_DIR) / "bin" / "discimg";

class RecordingWindows : public ShippedDiscTest {
 protected:
  RecordingWindows() : ShippedDiscTest(kHomeVariable) {}

  std::string tool(const char* name) {
    const std::string path = findTool(name);
    EXPECT_FALSE(path.empty()) << "outside tool '" << name << "' is not installed";
    return path;
  }
  // The md5 sum of `size` zero bytes, as md5sum reads them from a file.
  std::string zerosSum(std::size_t size) {
    const fs::path zeros = work / "zeros.bin";
    std::ofstream(zeros, std::ios::binary) << std::string(size, '\0');
    return md5Of(zeros);
  }
};

// Two files added from a CD in the CD-ROM drive (genisoimage's volume "SOURCES"), the CD taken out
// before the disc is recorded: the recording meets each file gone and asks in "Find data file".
// FOUND.BIN is found by its Find... in the folder the user copied it to, SKIPPED.BIN is skipped
// (confirmed); the progress dialog ends saying not all of the data was written, and its "View
// errors" lists the skipped file in "Disc Creation Errors". On the disc (xorriso) FOUND.BIN holds
// the copy's bytes and SKIPPED.BIN as many zeros.
TEST_F(RecordingWindows, FilesOfADiscTakenOutAreFoundOrSkipped) {
  const std::string genisoimage = tool("genisoimage"), xorriso = tool("xorriso");
  if (genisoimage.empty() || xorriso.empty()) return;
  const fs::path source = work / "source", copied = work / "copied";
  fs::create_directories(source);
  fs::create_directories(copied);
  std::ofstream(source / "FOUND.BIN", std::ios::binary) << bytesOf(70001, 1);
  std::ofstream(source / "SKIPPED.BIN", std::ios::binary) << bytesOf(50003, 2);
  fs::copy_file(source / "FOUND.BIN", copied / "FOUND.BIN");
  const fs::path iso = work / "sources.iso", cd = work / "sources.disc";
  std::string out;
  ASSERT_EQ(runTool({genisoimage, "-quiet", "-V", "SOURCES", "-o", iso.string(), source.string()}, &out), 0) << out;
  ASSERT_EQ(runTool({kDiscimg.string(), "load-iso", cd.string(), iso.string()}, &out), 0) << out;
  ASSERT_EQ(runTool({kDiscimg.string(), "insert", "sim:CD-ROM", cd.string()}, &out), 0) << out;
  fs::path mounted;
  ASSERT_TRUE(scsi::mountedFolder("sim:CD-ROM", mounted).isOk());
  ASSERT_TRUE(fs::exists(mounted / "FOUND.BIN")) << out;

  ASSERT_NO_FATAL_FAILURE(start());
  addTree(mounted / "*");
  // The CD taken out: its files are no longer shown.
  ASSERT_EQ(runTool({kDiscimg.string(), "eject", "sim:CD-ROM"}, &out), 0) << out;
  ASSERT_FALSE(fs::exists(mounted / "FOUND.BIN"));

  runner->takeSeen();
  runner->expect({{"Find Data File", "Open", 1, {}, {{"File name:", (copied / "FOUND.BIN").string()}}},
                  {"FOUND.BIN", "Find...", 1},
                  {"SKIPPED.BIN", "Skip", 1},
                  {"substitute zeroes", "Yes", 1},
                  {"Disc Creation Errors", "OK", 1},
                  {kProgressOk.match, "View errors", 1, {}, {}, {"OK"}, "Disc write completed"}});
  EXPECT_TRUE(createCd().integer);
  const std::vector<SeenWindow> seen = seenUntilTheEnd();

  const std::vector<SeenWindow> asked = pressed(seen, "recording::ui::CFindDataFileDlg");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].pressed, "Find...");
  EXPECT_EQ(asked[1].pressed, "Skip");
  const std::vector<SeenWindow> errors = pressed(seen, "recording::ui::CDiscErrorsDlg");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].holds("SKIPPED.BIN")) << errors[0].describe();
  EXPECT_FALSE(errors[0].holds("FOUND.BIN")) << errors[0].describe();
  const std::vector<SeenWindow> ends = pressed(seen, "recording::ui::CDiscProgressDlg");
  ASSERT_FALSE(ends.empty());
  EXPECT_TRUE(ends.back().holds("Not all of the data could be written.")) << ends.back().describe();

  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  const fs::path files = extracted(work / "disc");
  EXPECT_EQ(md5Of(files / "FOUND.BIN"), md5Of(copied / "FOUND.BIN"));
  ASSERT_EQ(fs::file_size(files / "SKIPPED.BIN"), 50003u);
  EXPECT_EQ(md5Of(files / "SKIPPED.BIN"), zerosSum(50003));
}

// Three sox tones added as an audio disc, the second twice (tracks 2 and 4); before it is recorded
// the first WAV file is moved to another folder and the second deleted. "Find WAV file" asks for
// each: the first is found by its Find... where it was moved to, the second's Cancel brings "Track
// preparation error", whose Skip lists the other track of that file in the skipped-tracks box,
// answered "Write the rest of the tracks". The disc holds two audio tracks (bchunk), the first and
// third tones' samples (sox).
TEST_F(RecordingWindows, WavFilesMovedOrDeletedAreFoundOrTheirTrackSkipped) {
  const std::string sox = tool("sox");
  if (sox.empty()) return;
  const fs::path moved = work / "moved";
  fs::create_directories(moved);
  std::vector<fs::path> tones;
  for (const auto& [name, freq] : {std::pair{"first", "440"}, {"second", "550"}, {"third", "660"}}) {
    const fs::path wav = work / (std::string(name) + ".wav");
    std::string out;
    ASSERT_EQ(
        runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", wav.string(), "synth", "5", "sine", freq}, &out), 0)
        << out;
    tones.push_back(wav);
  }
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  // The second tone twice: the track met without its file first, and one further on.
  for (const fs::path& wav : {tones[0], tones[1], tones[2], tones[1]})
    EXPECT_EQ(BusCall(audio, "AddWavTrack", {WireValue::String(wav.string())}).type, 'o');
  fs::rename(tones[0], moved / "first.wav");
  fs::remove(tones[1]);

  runner->takeSeen();
  runner->expect({{"less than 20 minutes long", "Yes"},
                  {"Find WAV File", "Open", 1, {}, {{"File name:", (moved / "first.wav").string()}}},
                  {"first.wav", "Find...", 1},
                  {"second.wav", "Cancel", 1},
                  {"Track preparation error", "Skip", 1},
                  {"The following tracks will not be written", "Write the rest of the tracks", 1},
                  {kProgressOk.match, "OK", 1, {}, {}, {}, "Disc write completed"}});
  EXPECT_TRUE(createCd().integer);
  const std::vector<SeenWindow> seen = seenUntilTheEnd();

  const std::vector<SeenWindow> asked = pressed(seen, "recording::ui::CFindWavDlg");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].holds("could not be opened because the path or file does not exist")) << asked[0].describe();
  const std::vector<SeenWindow> track = pressed(seen, "recording::ui::CTrackPrepErrorDlg");
  ASSERT_EQ(track.size(), 1u);
  EXPECT_TRUE(track[0].holds("some of the source material is not available")) << track[0].describe();
  const std::vector<SeenWindow> skipped = pressed(seen, "recording::ui::CSkippedTracksDlg");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_TRUE(skipped[0].holds("second")) << skipped[0].describe();
  EXPECT_FALSE(skipped[0].holds("third")) << skipped[0].describe();

  ASSERT_EQ(recorded(work / "disc"), (std::vector<std::string>{"audio", "audio"}));
  EXPECT_EQ(samplesDigest({(work / "disc" / "track01.wav").string()}), samplesDigest({(moved / "first.wav").string()}));
  EXPECT_EQ(samplesDigest({(work / "disc" / "track02.wav").string()}), samplesDigest({tones[2].string()}));
}

// File > Create CD from Layout... on a data layout: the setup sheet turned to its Summary, which
// tells the disc's type, its file system and data mode, then closed; nothing is recorded.
TEST_F(RecordingWindows, TheSetupSheetsSummaryTellsTheLayout) {
  std::ofstream(work / "readme.txt") << "read me";
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(work / "readme.txt");
  runner->takeSeen();
  runner->expect({{"Disc creation setup - ", "Close", 1, {{"Disc", "Summary"}}},
                  {"Save changes to Untitled?", "No"},
                  {" - Halvane Discforge", "File > Create CD from Layout...", 1, {}, {}, {"File > Exit"}}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  const std::vector<SeenWindow> seen = seenUntil("Save changes to Untitled?", "pressing", 120);
  const std::vector<SeenWindow> sheets = pressed(seen, "recording::ui::CSetupSheet");
  ASSERT_EQ(sheets.size(), 1u);
  const SeenWindow& sheet = sheets[0];
  EXPECT_EQ(sheet.pages, (std::vector<std::pair<std::string, std::string>>{{"recording::ui::CDiscSummary", "Summary"}}))
      << sheet.describe();
  EXPECT_TRUE(sheet.holds("Data")) << sheet.describe();
  EXPECT_TRUE(sheet.holds("ISO9660")) << sheet.describe();
  EXPECT_TRUE(sheet.holds("2 - CDROM XA")) << sheet.describe();
  EXPECT_TRUE(sheet.holds("2048")) << sheet.describe();
  release();
  scsi::DiscFile disc;
  ASSERT_TRUE(scsi::DiscFile::open(recorderDisc(), disc).isOk());
  EXPECT_TRUE(disc.description().tracks.empty());
}

// The System Tests' recorder test (the sheet's "Recorder" test, Do Test, its test file chosen) on a
// machine whose recorder is no longer on the bus (the devices list holds the CD-ROM drive alone, the
// recorder's description left): "Test CD Recorder" says no supported recorder was found and what to
// check.
TEST_F(RecordingWindows, TheRecorderTestWithoutARecorderSaysNoneWasFound) {
  ASSERT_NO_FATAL_FAILURE(prepareRecorderTest(work / "temp", 1));
  const fs::path testFile = work / "temp" / "test.bin";
  std::ofstream(testFile, std::ios::binary) << bytesOf(1100000, 4);
  // The recorder unplugged: the bus lists the CD-ROM drive alone, the recorder's description stays.
  platform::RegistryKey devices(platform::Hive::localMachine, scsi::kDevicesKey);
  ASSERT_EQ(devices.getString("drive1"), "sim:Recorder");
  ASSERT_EQ(devices.getString("drive2"), "sim:CD-ROM");
  ASSERT_TRUE(devices.setString("drive1", "sim:CD-ROM").isOk());
  ASSERT_TRUE(devices.deleteValue("drive2").isOk());
  struct PluggedInAgain {
    platform::RegistryKey& key;
    ~PluggedInAgain() {
      (void)key.setString("drive1", "sim:Recorder");
      (void)key.setString("drive2", "sim:CD-ROM");
    }
  } pluggedInAgain{devices};
  ASSERT_NO_FATAL_FAILURE(start());
  runner->takeSeen();
  runner->expect({{"check a variety of aspects of your system", "Do Test", 1, {{"All", "Recorder"}}},
                  {"Select test file", "Open", 0, {}, {{"File name:", testFile.string()}}},
                  {"No supported CD recorders were detected", "OK"},
                  {"This test ensures that a CD recorder is accessible", "Close"},
                  {"System Tests", "", 0}});
  BusCall(doc, "PerformSystemTests");
  const std::vector<SeenWindow> seen = runner->takeSeen();
  e2e::failOnProblems(*runner);
  const std::vector<SeenWindow> told = pressed(seen, "recording::ui::CNoRecorderDlg");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "Test CD Recorder");
  EXPECT_TRUE(told[0].holds("- check that the CD recorder is powered on.")) << told[0].describe();
}

// The recorder test on an installation whose track writer library cannot be loaded (an empty file
// in its place, bound over it in a mount namespace of discforge's own, `unshare`): "Test CD
// Recorder" names the library and asks the user to start Discforge again or reinstall it.
TEST_F(RecordingWindows, TheRecorderTestNamesALibraryThatCannotBeLoaded) {
  const std::string unshare = tool("unshare");
  if (unshare.empty()) return;
  std::string out;
  if (runTool({unshare, "-rm", "true"}, &out) != 0)
    GTEST_SKIP() << "user and mount namespaces are not open to this account here: " << out;
  ASSERT_NO_FATAL_FAILURE(prepareRecorderTest(work / "temp", 1));
  const fs::path testFile = work / "temp" / "test.bin";
  std::ofstream(testFile, std::ios::binary) << bytesOf(1100000, 4);
  const fs::path empty = work / "empty.so", library = fs::path(DISCFORGE_BINARY_DIR) / "lib" / "libtrackio.so";
  ASSERT_TRUE(fs::exists(library));
  std::ofstream{empty};
  const std::string bindThenRun =
      "mount --bind \"$1\" \"$2\" && u=$3 g=$4 && shift 4 && "
      "exec unshare --map-user=\"$u\" --map-group=\"$g\" -- \"$@\"";
  Started discforge({unshare, "-rm", "--", "/bin/sh", "-c", bindThenRun, "sh", empty.string(), library.string(),
                     std::to_string(::getuid()), std::to_string(::getgid()), DISCFORGE_PROGRAM, "-Automation"});
  ASSERT_TRUE(discforge.running());
  const QString name = QString::fromStdString(platform::automation::DBusNameFromProgId(kDiscforgeProgId));
  ASSERT_TRUE(ui::testing::waitUntil(
      [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(name) || !discforge.running(); }));
  ASSERT_NO_FATAL_FAILURE(start());
  runner->takeSeen();
  runner->expect({{"check a variety of aspects of your system", "Do Test", 1, {{"All", "Recorder"}}},
                  {"Select test file", "Open", 0, {}, {{"File name:", testFile.string()}}},
                  {"could not be loaded", "OK"},
                  {"This test ensures that a CD recorder is accessible", "Close"},
                  {"System Tests", "", 0}});
  BusCall(doc, "PerformSystemTests");
  const std::vector<SeenWindow> seen = runner->takeSeen();
  e2e::failOnProblems(*runner);
  release();
  discforge.end();
  const std::vector<SeenWindow> told = pressed(seen, "recording::ui::CMissingLibraryDlg");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "Test CD Recorder");
  EXPECT_TRUE(told[0].holds("The file named 'trackio' could not be loaded.")) << told[0].describe();
  EXPECT_TRUE(told[0].holds("please exit Discforge and start it again")) << told[0].describe();
}

// A disc copied from the CD-ROM drive (DuplicateDisc, as a script asks) onto a recorder that holds
// a written disc: while "Check Media" asks for a blank disc the source CD is taken out, and a blank
// disc put into the recorder. The copy then asks for its source in "Insert source disc", naming the
// disc; put back, it is found without a press and copied (cmp against genisoimage's image).
TEST_F(RecordingWindows, ACopyAsksForItsSourceDiscBackAndGoesOn) {
  const std::string genisoimage = tool("genisoimage");
  if (genisoimage.empty()) return;
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "FILLER.BIN", std::ios::binary) << bytesOf(700001, 5);
  const fs::path iso = work / "source.iso", source = work / "source.disc", written = work / "written.disc";
  std::string out;
  ASSERT_EQ(runTool({genisoimage, "-quiet", "-V", "COPYME", "-o", iso.string(), tree.string()}, &out), 0) << out;
  ASSERT_EQ(runTool({kDiscimg.string(), "load-iso", source.string(), iso.string()}, &out), 0) << out;
  ASSERT_EQ(runTool({kDiscimg.string(), "load-iso", written.string(), iso.string()}, &out), 0) << out;
  ASSERT_EQ(runTool({kDiscimg.string(), "insert", "sim:CD-ROM", source.string()}, &out), 0) << out;
  ASSERT_EQ(runTool({kDiscimg.string(), "insert", "sim:Recorder", written.string()}, &out), 0) << out;
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver target = recorder();
  CDispatchDriver global = object(BusCall(doc, "GetGlobalPreferences"));
  CDispatchDriver prefs = object(BusCall(global, "GetDiscCreationPreferences"));
  runner->takeSeen();
  runner->expect({{"Check Media", "", 1}, {"Insert source disc", "", 1}, kProgressOk});
  std::thread user([&] {
    if (!runner->waitSeen("Check Media", std::chrono::seconds(180), "shown")) return;
    std::string log;
    (void)runTool({kDiscimg.string(), "eject", "sim:CD-ROM"}, &log);
    (void)runTool({kDiscimg.string(), "eject", "sim:Recorder"}, &log);
    const fs::path blank = work / "blank.disc";
    (void)runTool({kDiscimg.string(), "blank", blank.string()}, &log);
    (void)runTool({kDiscimg.string(), "insert", "sim:Recorder", blank.string()}, &log);
    if (!runner->waitSeen("Insert source disc", std::chrono::seconds(180), "shown")) return;
    (void)runTool({kDiscimg.string(), "insert", "sim:CD-ROM", source.string()}, &log);
  });
  EXPECT_TRUE(BusCall(doc, "DuplicateDisc",
                      {WireValue::String("sim:CD-ROM"), WireValue::String("COPYME"),
                       WireValue::Path(target.path().toStdString()), WireValue::Path(prefs.path().toStdString())})
                  .integer);
  user.join();
  const std::vector<SeenWindow> seen = runner->takeSeen();
  e2e::failOnProblems(*runner);
  std::vector<SeenWindow> asked;
  for (const SeenWindow& w : seen)
    if (w.event == "shown" && w.type == "recording::ui::CInsertSourceDiscDlg") asked.push_back(w);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].holds("Please insert the disc \"COPYME\" into the CD-ROM drive.")) << asked[0].describe();
  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  std::string sourceSum, copySum;
  ASSERT_EQ(runTool({"/bin/sh", "-c", "md5sum < \"$1\"", "sh", iso.string()}, &sourceSum), 0);
  ASSERT_EQ(runTool({"/bin/sh", "-c", "head -c \"$1\" \"$2\" | md5sum", "sh", std::to_string(fs::file_size(iso)),
                     (work / "disc" / "track01.iso").string()},
                    &copySum),
            0);
  EXPECT_EQ(copySum, sourceSum);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_recwin", true, true});
}
