// The windows a disc creation opens about the item it is preparing: "File preparation error" for a
// data file that opens but cannot be read, and the failing item's property sheet that a right click
// on the progress dialog shows while a data file is copied for the disc ("File properties") or a
// CD's audio track is read for it ("Track properties"). The shipped discforge on an X server of the
// test's own with a window manager (openbox), a fresh HOME and a session bus started the standard
// way; what each window shows read by the dialog runner, the right click given by xdotool, the discs
// judged by xorriso, md5sum, bchunk and sox, the sheets' texts by stat and cd-info.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

using platform::testing::findTool;

constexpr const char* kHomeVariable = "E2E_PREP_WINDOWS_HOME";

// A kernel attribute file every Linux system has: a regular file of 4096 bytes that opens for
// reading, and whose read fails (the loopback device has no link speed).
const fs::path kUnreadable = "/sys/class/net/lo/speed";

// Where process `pid` reads or writes a file `which` picks: the position of its descriptor open on
// it, if any.
std::optional<std::uint64_t> filePosition(pid_t pid, const std::function<bool(const fs::path&)>& which) {
  const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fds, ec)) {
    std::error_code linkError;
    if (!which(fs::read_symlink(e.path(), linkError))) continue;
    std::ifstream info(fs::path("/proc") / std::to_string(pid) / "fdinfo" / e.path().filename());
    for (std::string key; info >> key;) {
      std::uint64_t value = 0;
      if (key == "pos:" && info >> value) return value;
    }
  }
  return std::nullopt;
}

class PrepWindows : public ShippedDiscTest {
 protected:
  PrepWindows() : ShippedDiscTest(kHomeVariable, {"xdotool", "xorriso", "genisoimage"}) {}

  // The one failing-item sheet answered: its caption, one "General" page of `pageType`, only OK.
  static SeenWindow itemSheet(const std::vector<SeenWindow>& seen, const std::string& caption,
                              const std::string& pageType) {
    const std::vector<SeenWindow> sheets = pressed(seen, "recording::ui::CPropsSheet");
    if (sheets.size() != 1u) {
      ADD_FAILURE() << sheets.size() << " failing-item sheets";
      return {};
    }
    const SeenWindow& sheet = sheets[0];
    EXPECT_EQ(sheet.title, caption);
    EXPECT_EQ(sheet.pages, (std::vector<std::pair<std::string, std::string>>{{pageType, "General"}}))
        << sheet.describe();
    EXPECT_EQ(sheet.buttons, std::vector<std::string>{"OK"}) << sheet.describe();
    return sheet;
  }
  // The recorder's disc's data track, its files as xorriso extracts them into `folder`/files.
  fs::path recordedFiles(const fs::path& folder) {
    EXPECT_EQ(recorded(folder), std::vector<std::string>{"data"});
    return extracted(folder);
  }
  std::string toolSays(const std::vector<std::string>& argv) {
    std::string out;
    EXPECT_EQ(runTool(argv, &out), 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  // A right click on the progress dialog `progress` while its process works through a file `which`
  // picks (`size` bytes, read or written for the disc): once it has begun, the program is held
  // still while xdotool clicks, so that the click waits in its queue for the next moment the
  // program looks at its events, with the file still under way.
  void rightClickWhileWorking(const SeenWindow& progress, const std::function<bool(const fs::path&)>& which,
                              std::uint64_t size) {
    std::optional<std::uint64_t> at;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         std::chrono::steady_clock::now() < until; std::this_thread::yield()) {
      at = filePosition(pid_t(progress.pid), which);
      if (at && *at > 0) break;
    }
    ASSERT_TRUE(at && *at > 0) << "the file was not taken in hand";
    // Held still at once, before anything slower: a fast machine copies most of the file in the
    // time the display tools take.
    ASSERT_EQ(::kill(pid_t(progress.pid), SIGSTOP), 0);
    at = filePosition(pid_t(progress.pid), which);
    // The dialog's own margin, below its last row of buttons, where the window manager put it.
    const ui::testing::ScreenBox box = ui::testing::desktopWindow(progress.window).box;
    const int x = box.x + 6, y = box.y + box.height - 5;
    const int clicked =
        box.width > 0
            ? runTool({findTool("xdotool"), "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"})
            : -1;
    ASSERT_EQ(::kill(pid_t(progress.pid), SIGCONT), 0);
    ASSERT_GT(box.width, 0) << "the dialog is not on the display";
    ASSERT_EQ(clicked, 0);
    ASSERT_TRUE(at && *at + size / 4 < size)
        << "the file was at " << (at ? *at : 0) << " of " << size << " when the click came";
  }
};

// A data file that opens but whose read fails (a kernel attribute file), beside a plain one: the
// recording stops at it with "File preparation error", naming the file and saying it could not be
// read. Skip: the disc (xorriso) holds the plain file as it is and the failing one as zeros of its
// size, the progress dialog ends saying not all of the data was written, and "Disc Creation Errors"
// lists the file. Abort: the recording ends aborted and the disc holds no track.
TEST_F(PrepWindows, AFileWhoseReadFailsIsSkippedAsZerosOrStopsTheDisc) {
  std::string why;
  ASSERT_NE(runTool({"/bin/cat", kUnreadable.string()}, &why), 0) << kUnreadable << " reads: " << why;
  ASSERT_EQ(fs::file_size(kUnreadable), 4096u);
  const fs::path plain = work / "PLAIN.BIN";
  std::ofstream(plain, std::ios::binary) << bytesOf(70001, 3);
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(plain);
  addTree(kUnreadable);

  struct Case {
    const char* press;
    std::vector<ExpectedWindow> after;
    const char* ending;
    bool created;  // what CreateCD answers
  };
  const std::vector<Case> cases = {
      {"Skip",
       {{"Disc Creation Errors", "OK", 1},
        {kProgressOk.match, "View errors", 1, {}, {}, {"OK"}, "Disc write completed"}},
       "Not all of the data could be written.",
       true},
      {"Abort", {{kProgressOk.match, "OK", 1, {}, {}, {}, "abort"}}, "aborted", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    ASSERT_NO_FATAL_FAILURE(insertBlank(std::string("blank-") + c.press));
    runner->takeSeen();
    std::vector<ExpectedWindow> expected = {{"File preparation error", c.press, 1}};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    runner->expect(expected);
    EXPECT_EQ(bool(createCd().integer), c.created);
    const std::vector<SeenWindow> seen = seenUntilTheEnd();

    const std::vector<SeenWindow> asked = pressed(seen, "recording::ui::CFilePrepErrorDlg");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].holds("could not be read")) << asked[0].describe();
    EXPECT_TRUE(asked[0].holds("speed")) << asked[0].describe();
    const std::vector<SeenWindow> ends = pressed(seen, "recording::ui::CDiscProgressDlg");
    ASSERT_FALSE(ends.empty());
    EXPECT_TRUE(ends.back().holds(c.ending)) << ends.back().describe();

    const fs::path folder = work / c.press;
    if (std::string(c.press) == "Skip") {
      const std::vector<SeenWindow> errors = pressed(seen, "recording::ui::CDiscErrorsDlg");
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_TRUE(errors[0].holds(kUnreadable.string())) << errors[0].describe();
      EXPECT_FALSE(errors[0].holds("PLAIN.BIN")) << errors[0].describe();
      const fs::path files = recordedFiles(folder);
      EXPECT_EQ(md5Of(files / "PLAIN.BIN"), md5Of(plain));
      fs::path zeros = files / "SPEED";
      if (!fs::exists(zeros)) zeros = files / "speed";
      ASSERT_TRUE(fs::exists(zeros)) << toolSays({"ls", "-R", files.string()});
      ASSERT_EQ(fs::file_size(zeros), 4096u);
      std::ofstream(work / "zeros.bin", std::ios::binary) << std::string(4096, '\0');
      EXPECT_EQ(md5Of(zeros), md5Of(work / "zeros.bin"));
    } else {
      scsi::DiscFile disc;
      ASSERT_TRUE(scsi::DiscFile::open(recorderDisc(), disc).isOk());
      EXPECT_TRUE(disc.description().tracks.empty());
    }
  }
}

// A right click on the progress dialog while a data track is prepared shows the file being copied
// (a file of a CD in the CD-ROM drive: a removable disc's files are copied to the temporary folder
// before they are written) in "File properties", a sheet with its one page "General" and only its
// OK: the file's name in the layout, its source and its size in MB as stat gives it. The disc is
// recorded afterwards without errors.
TEST_F(PrepWindows, ARightClickWhileAFileIsCopiedShowsItsProperties) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Big enough that its copy takes a while.
  const fs::path source = work / "source";
  fs::create_directories(source);
  {
    std::ofstream out(source / "BIG.BIN", std::ios::binary);
    const std::string block = bytesOf(1 << 20, 5);
    for (int i = 0; i < 256; ++i) out << block;
  }
  const fs::path mounted = insertDataCd(source);
  ASSERT_FALSE(HasFailure());
  const fs::path big = mounted / "BIG.BIN";
  const std::uint64_t size = std::stoull(toolSays({"stat", "-c", "%s", big.string()}));
  addTree(big);

  runner->expect({{"File properties", "OK", 1}, {kProgressOk.match, "OK", 1, {}, {}, {}, "Completed without errors"}});
  // CreateCD answers once the disc is made: the click comes while it runs.
  std::future<bool> created = std::async(std::launch::async, [this] { return bool(createCd().integer); });
  std::vector<SeenWindow> seen = seenUntil(kProgressOk.match, "shown", 120);
  ASSERT_FALSE(seen.empty());
  rightClickWhileWorking(
      seen.back(), [&](const fs::path& f) { return f == big; }, size);
  for (SeenWindow& w : seenUntilTheEnd()) seen.push_back(std::move(w));
  EXPECT_TRUE(created.get());
  if (HasFatalFailure()) return;

  const SeenWindow sheet = itemSheet(seen, "File properties", "recording::ui::CFilePropsDlg");
  EXPECT_TRUE(contains(sheet.texts, "BIG.BIN")) << sheet.describe();
  EXPECT_TRUE(contains(sheet.texts, std::to_string(size / 1048576) + " MB")) << sheet.describe();
  // The source, shortened to its field where it is wider: its start and its name.
  EXPECT_TRUE(std::any_of(sheet.texts.begin(), sheet.texts.end(), [&](const std::string& t) {
    return t.rfind(big.string().substr(0, 4), 0) == 0 && t.size() > 8 && t.substr(t.size() - 8) == "/BIG.BIN";
  })) << sheet.describe();
}

// A right click on the progress dialog while an audio track is prepared shows the track in "Track
// properties", a sheet with its one page "General" and only its OK: the track's name in the layout
// and its length as minutes, seconds and frames with its blocks. The track is a track of an
// audio CD in the CD-ROM drive (sox's tone, 637 blocks as cd-info lists them), read for the disc
// while it is recorded; the drive's scripted slow reads keep it in preparation long enough. The
// disc is recorded afterwards without errors and holds the tone (bchunk, sox).
TEST_F(PrepWindows, ARightClickWhileACdTrackIsReadShowsTheTrack) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(cdInfo, "cd-info");
  std::string out;
  // 8 s and 37 frames: 374,556 sample frames, 588 to a block.
  const fs::path raw = work / "tone.raw";
  ASSERT_EQ(runTool({sox,  "-r",     "44100", "-n", "-r",  "44100",      "-b",    "16",      "-c",   "2",
                     "-e", "signed", "-L",    "-t", "raw", raw.string(), "synth", "374556s", "sine", "440"},
                    &out),
            0)
      << out;
  std::ofstream(work / "tone.cue") << "FILE \"tone.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  const fs::path cd = work / "tone.disc";
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "load-cue", cd.string(), (work / "tone.cue").string()}, &out), 0)
      << out;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "export", cd.string(), (work / "cd.bin").string(),
                     (work / "cd.cue").string()},
                    &out),
            0)
      << out;
  const std::vector<scsi::testing::CdInfoTrack> listed = scsi::testing::cdInfoTracks(
      runTool({cdInfo, "--no-header", "--cue-file", (work / "cd.cue").string()}, &out) == 0 ? out : std::string());
  ASSERT_EQ(listed.size(), 2u) << out;
  ASSERT_EQ(listed[1].start - listed[0].start, 637u) << out;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:CD-ROM", cd.string()}, &out), 0) << out;
  // Every read of the drive takes a tenth of a second: the track's 637 blocks take seconds.
  ASSERT_TRUE(platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
                  .subKey("CD-ROM")
                  .setString("faults", "slow-read 100")
                  .isOk());
  ASSERT_NO_FATAL_FAILURE(start());
  // The CD's tracks listed, as Disc > Add Tracks... lists them, before a script takes one.
  BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
  runner->expect({{" - Halvane Discforge", "View > Audio Tracks", 1, {}, {}, {"Disc > Add Tracks..."}},
                  {"Add Tracks", "Done", 1, {}, {}, {}, "01   00:08"}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  seenUntil("Add Tracks", "pressing", 120);
  BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
  e2e::failOnProblems(*runner);
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  EXPECT_TRUE(
      BusCall(audio, "SetPlayerProperties", {WireValue::String("Halvane Choir"), WireValue::String("Noon")}).integer);
  object(BusCall(audio, "AddCDTrack", {WireValue::Int16(1), WireValue::String("Noon Bell")}));
  ASSERT_FALSE(HasFailure());

  runner->takeSeen();
  runner->expect({{"less than 20 minutes long", "Yes"},
                  {"Track properties", "OK", 1},
                  {kProgressOk.match, "OK", 1, {}, {}, {}, "Completed without errors"}});
  std::future<bool> created = std::async(std::launch::async, [this] { return bool(createCd().integer); });
  std::vector<SeenWindow> seen = seenUntil(kProgressOk.match, "shown", 120);
  ASSERT_FALSE(seen.empty());
  // The track is read into a WAV copy (a header, then its blocks) in the temporary folder.
  const fs::path temp = fs::weakly_canonical(fs::temp_directory_path());
  rightClickWhileWorking(
      seen.back(), [&](const fs::path& f) { return f.parent_path() == temp; }, 44 + 637 * 2352);
  for (SeenWindow& w : seenUntilTheEnd()) seen.push_back(std::move(w));
  EXPECT_TRUE(created.get());
  if (HasFatalFailure()) return;

  const SeenWindow sheet = itemSheet(seen, "Track properties", "recording::ui::CTrackPropsDlg");
  // Named as the layout names a CD's track whose artist is not the layout's: the artist first.
  EXPECT_TRUE(contains(sheet.texts, "Halvane Choir - Noon Bell")) << sheet.describe();
  EXPECT_TRUE(contains(sheet.texts, "0:08:37 [637 blocks]")) << sheet.describe();

  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"audio"});
  const auto samples = [&](const std::vector<std::string>& input) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "\"$@\" -t raw -e signed -b 16 -c 2 -r 44100 -L - | md5sum", "sh",
                                     sox};
    argv.insert(argv.end(), input.begin(), input.end());
    std::string digest;
    EXPECT_EQ(runTool(argv, &digest), 0) << digest;
    return digest;
  };
  EXPECT_EQ(samples({(work / "disc" / "track01.wav").string()}),
            samples({"-t", "raw", "-e", "signed", "-b", "16", "-c", "2", "-r", "44100", "-L", raw.string()}));
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_prepwin", true, true});
}
