// What a new user gets from discforge as it ships, on the defaults: a tree whose long names
// shorten alike on an ISO 9660 disc of MS-DOS 8.3 names keeps every file; a run that leaves a
// file out says so; a disc the program recorded open is named by its real mode; a disc image
// opened from the command line (the desktop's "Record to CD") is recorded from a local disk and
// refused from a network share. discforge runs on an
// X server of the test's own, started by the session bus or as the desktop starts it, its windows
// answered by the dialog runner; every disc is judged by outside tools on discimg's export.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/process.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

extern char** environ;

namespace e2e::shipped {
namespace {

constexpr const char* kHomeVariable = "E2E_SHIPPED_DEFAULT_HOME";

class ShippedDefaultDisc : public ShippedDiscTest {
 protected:
  ShippedDefaultDisc() : ShippedDiscTest(kHomeVariable) {}
};

// Pairs of names that shorten alike under 8.3, in several scripts and of 60 characters, in a
// folder and in two folders whose names shorten alike, one file already named as the first
// shortening would name another, and files of 0, 1, 2047, 2048 and 2049 bytes.
fs::path makeCollidingTree(const fs::path& root) {
  const std::vector<std::string> names = {
      "Stra\xC3\x9F"
      "e_191.html",
      "Stra\xC3\x9F"
      "e_14.html",
      "STRA\xC3\x9F"
      "E_1.HTM",
      "\xC3\xB1"
      "and\xC3\xBA_147.py",
      "\xC3\xB1"
      "and\xC3\xBA_252.py",
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC_223.h",
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC_118.h",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82_\xD0\xBC\xD0\xB8\xD1\x80_1.txt",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82_\xD0\xBC\xD0\xB8\xD1\x80_2.txt",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8D_1."
      "txt",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8D_2."
      "txt",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x8E\x89\xF0\x9F\x8E\xB5\xF0\x9F\x8C\x8D\xF0\x9F\x8D\x95\xF0\x9F\x9A\x80"
      "\xF0\x9F\x93\x80_a.txt",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x8E\x89\xF0\x9F\x8E\xB5\xF0\x9F\x8C\x8D\xF0\x9F\x8D\x95\xF0\x9F\x9A\x80"
      "\xF0\x9F\x93\x80_b.txt",
      "longname_collision_alpha_" + std::string(31, 'x') + ".txt",
      "longname_collision_beta__" + std::string(31, 'x') + ".txt",
  };
  const std::size_t sizes[] = {0, 1, 2047, 2048, 2049};
  unsigned seed = 1;
  const auto fill = [&](const fs::path& folder) {
    fs::create_directories(folder);
    for (const std::string& name : names) {
      std::ofstream(folder / name, std::ios::binary) << bytesOf(sizes[seed % 5], seed);
      ++seed;
    }
  };
  fill(root);
  fill(root /
       "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCF\x8C\xCF\x82 "
       "\xCF\x86\xCE\xAC\xCE\xBA\xCE\xB5\xCE\xBB\xCE\xBF\xCF\x82 1");
  fill(root /
       "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCF\x8C\xCF\x82 "
       "\xCF\x86\xCE\xAC\xCE\xBA\xCE\xB5\xCE\xBB\xCE\xBF\xCF\x82 2");
  return root;
}

// ISO 9660 with MS-DOS 8.3 names, the new layout's file system: Add Items of the tree, "Change
// All" at the first rename box, and no other question; every file reaches the disc.
TEST_F(ShippedDefaultDisc, ATreeWhoseNamesShortenAlikeKeepsEveryFile) {
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  const fs::path tree = makeCollidingTree(work / "tree");
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver fileSystems = object(BusCall(doc, "GetFileSystems"));
  EXPECT_EQ(BusCall(fileSystems, "GetCurrentFileSystemType").text, "ISO9660");
  CDispatchDriver current = object(BusCall(fileSystems, "Item", {WireValue::String("ISO9660")}));
  EXPECT_EQ(BusCall(current, "FileSystemType").integer, 0) << "MS-DOS 8.3 names";
  runner->expect({{"must be renamed to be compatible", "Change All"}});
  addTree(tree);
  recordWithoutErrors();

  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  std::string volume;
  ASSERT_EQ(runTool({isoinfo, "-d", "-i", (work / "disc" / "track01.iso").string()}, &volume), 0) << volume;
  EXPECT_NE(volume.find("NO Joliet present"), std::string::npos) << volume;
  const std::vector<std::string> source = contentSums(tree);
  ASSERT_EQ(source.size(), 3 * 15u);
  EXPECT_EQ(contentSums(extracted(work / "disc")), source);
}

// A file deleted after it was added: the run warns, "Continue" leaves the file out, and the
// progress dialog ends saying that not all of the data was written, the file counted as skipped;
// the disc holds the other files.
TEST_F(ShippedDefaultDisc, AFileLeftOutIsNotCompletedWithoutErrors) {
  REQUIRE_TOOL(xorriso, "xorriso");
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "KEPT");
  std::ofstream(tree / "KEPT" / "README.TXT") << "Stays.\n";
  std::ofstream(tree / "KEPT" / "FILLER.BIN", std::ios::binary) << bytesOf(700001, 3);
  std::ofstream(tree / "GONE.TXT") << "Deleted after it was added.\n";
  ASSERT_NO_FATAL_FAILURE(start());
  // No generation while the layout waits: one that ran before the file went would have read it,
  // and the disc's own generation is the one that meets the file gone.
  BusCall(doc, "StopOptimizerRestart");
  addTree(tree);
  fs::remove(tree / "GONE.TXT");
  runner->expect({{"Some source files have been moved or deleted", "Continue"}, kProgressOk});
  EXPECT_TRUE(createCd().integer);
  const std::string end = answered();
  EXPECT_NE(end.find("| Disc write completed. Not all of the data could be written. |"), std::string::npos) << end;
  EXPECT_EQ(end.find("Completed without errors"), std::string::npos) << end;
  // Tracks: 1 written of 1; files: 3, 2 written, 1 skipped.
  EXPECT_NE(end.find("| Files | 1 | 1 | - | 3 | 2 | 1 |"), std::string::npos) << end;
  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  EXPECT_EQ(contentSums(extracted(work / "disc")), contentSums(tree));
}

// The hidden partial image (".<name>.tmp...") appears in `folder`: once it does, `then` runs, on a
// thread of its own so that the writing has not gone far. False when none appeared in 120 s.
class OnPartialImage {
 public:
  OnPartialImage(fs::path folder, std::function<void()> then)
      : thread_([this, folder = std::move(folder), then = std::move(then)] {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
          while (!stop_ && std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
              if (e.path().filename().string().starts_with(".layout.cif.tmp")) {
                then();
                seen_ = true;
                return;
              }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~OnPartialImage() { join(); }
  bool join() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return seen_;
  }

 private:
  std::atomic<bool> stop_{false}, seen_{false};
  std::thread thread_;
};

// An image whose writing fails after discforge has checked its target says why, in the message the
// user answers, with the image's name: the target's volume filled while the image was written (a
// tmpfs of discforge's own mount namespace, filled by the test), and the target's folder removed
// while it was written. Nothing of the image is left on the volume.
TEST_F(ShippedDefaultDisc, AnImageThatCannotBeWrittenSaysWhy) {
  REQUIRE_TOOL(unshare, "unshare");
  std::string out;
  if (runTool({unshare, "-rm", "true"}, &out) != 0)
    GTEST_SKIP() << "user and mount namespaces are not open to this account here, so no small volume of the "
                    "test's own can be mounted: "
                 << out;
  // Sparse: long enough to write that the volume fills on the way, while the disk holds nothing.
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  { std::ofstream(tree / "BIG.BIN", std::ios::binary); }
  ASSERT_EQ(::truncate((tree / "BIG.BIN").c_str(), 160ll << 20), 0);
  const fs::path small = work / "small", vanishing = work / "vanishing";
  fs::create_directories(small);
  fs::create_directories(vanishing);
  const std::string mountThenRun =
      "mount -t tmpfs -o size=192M tmpfs \"$1\" && u=$2 g=$3 && shift 3 && "
      "exec unshare --map-user=\"$u\" --map-group=\"$g\" -- \"$@\"";
  Started discforge({unshare, "-rm", "--", "/bin/sh", "-c", mountThenRun, "sh", small.string(),
                     std::to_string(::getuid()), std::to_string(::getgid()), DISCFORGE_BINARY_DIR "/bin/discforge",
                     "-Automation"});
  ASSERT_TRUE(discforge.running());
  const QString name = QString::fromStdString(platform::automation::DBusNameFromProgId(kDiscforgeProgId));
  ASSERT_TRUE(ui::testing::waitUntil(
      [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(name) || !discforge.running(); }));
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(tree);
  // The small volume as discforge sees it, through its process's root.
  const fs::path inside = fs::path("/proc") / std::to_string(discforge.pid()) / "root" / small.relative_path();
  const fs::path filler = inside / "filler";
  struct Case {
    fs::path watched;
    fs::path image;
    std::function<void()> then;
    const char* why;
  } cases[] = {
      {inside, small / "layout.cif",
       [&] {
         // What is left of the volume taken at once.
         const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
         struct statvfs v {};
         if (fd < 0 || ::fstatvfs(fd, &v) != 0) return;
         off_t left = off_t(v.f_bavail) * off_t(v.f_frsize);
         while (left > 0 && ::fallocate(fd, 0, 0, left) != 0) left -= 1 << 20;
         ::close(fd);
       },
       "The drive the disc image file is written to has no space left."},
      {vanishing, vanishing / "layout.cif",
       [&] {
         std::error_code ec;
         fs::remove_all(vanishing, ec);
       },
       "The folder the disc image file is written to no longer exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const ExpectedWindow why{c.why, "OK", 0};
    runner->expect({why, {"the composition of the disc currently being created", "OK", 0}});
    OnPartialImage during(c.watched, c.then);
    EXPECT_FALSE(BusCall(doc, "CreateImage", {WireValue::String(c.image.string()), kNoObject}).integer);
    ASSERT_TRUE(during.join()) << "no partial image appeared";
    e2e::failOnProblems(*runner);
    int said = 0;
    std::string all;
    for (const SeenWindow& w : runner->takeSeen()) {
      all += w.event + " " + w.describe() + "\n";
      if (w.event == "pressing" && w.holds(c.why)) said += w.holds(c.image.string());
    }
    EXPECT_GE(said, 1) << all;
  }
  // No image and no part of one, as find lists the volume.
  ASSERT_EQ(runTool({"find", inside.string(), "-mindepth", "1"}, &out), 0) << out;
  EXPECT_EQ(out, filler.string() + "\n");
  EXPECT_FALSE(fs::exists(vanishing));
}

// A Mode 2 (CD-ROM XA) layout recorded with the disc left open; the recorder gives the disc back.
// Put in again, a Mode 1 layout is refused with the disc's real mode; the Mode 2 layout adds a
// second volume to it.
TEST_F(ShippedDefaultDisc, ADiscRecordedOpenInMode2IsNamedByItsMode) {
  REQUIRE_TOOL(cdinfo, "cd-info");
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "FIRST.TXT") << "The first session.\n";
  std::ofstream(tree / "FILLER.BIN", std::ios::binary) << bytesOf(700001, 3);
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver fileSystems = object(BusCall(doc, "GetFileSystems"));
  CDispatchDriver current = object(BusCall(fileSystems, "Item", {WireValue::String("ISO9660")}));
  const auto dataMode = [&](int mode) {
    BusCall(current, "DataMode", {WireValue::Int16(std::int16_t(mode))}, nullptr,
            platform::automation::DISPATCH_PROPERTYPUT);
  };
  dataMode(2);
  CDispatchDriver global = object(BusCall(doc, "GetGlobalPreferences"));
  CDispatchDriver prefs = object(BusCall(global, "GetDiscCreationPreferences"));
  BusCall(prefs, "WriteProtect", {WireValue::Boolean(false)}, nullptr, platform::automation::DISPATCH_PROPERTYPUT);
  addTree(tree);
  runner->expect({kProgressOk});
  EXPECT_TRUE(createCd().integer);
  EXPECT_NE(answered().find("Completed without errors"), std::string::npos);
  ASSERT_EQ(recorded(work / "first"), std::vector<std::string>{"data"});
  std::string info;
  ASSERT_EQ(
      runTool({cdinfo, "--no-header", "--no-analyze", "--cue-file", (work / "first" / "disc.cue").string()}, &info), 0)
      << info;
  EXPECT_NE(info.find("Disc mode is listed as: CD DATA (Mode 2)"), std::string::npos) << info;
  EXPECT_NE(info.find("  1: 00:02:00  000000 XA "), std::string::npos) << info;

  // The recorder gave the disc back at the end of its recording: discforge takes it in again (its
  // tray closed, as Retry at "no disc" would) without asking, for a Mode 1 layout, and the user
  // gives up.
  dataMode(1);
  runner->expect({{"has been recorded in Mode", "OK"},
                  {"Check Media", "Cancel"},
                  {"Are you sure you want to abort", "Yes"},
                  kProgressOk});
  EXPECT_FALSE(createCd().integer);
  std::vector<std::string> refusals;
  const std::vector<SeenWindow> seen = runner->takeSeen();
  e2e::failOnProblems(*runner);
  for (const SeenWindow& w : seen)
    if (w.event == "shown" && w.holds("has been recorded in Mode")) refusals.push_back(w.describe());
  ASSERT_EQ(refusals.size(), 1u) << ::testing::PrintToString(refusals);
  EXPECT_NE(refusals[0].find("The disc in the recorder has been recorded in Mode 2. The mode that has been selected "
                             "for the current layout is Mode 1."),
            std::string::npos)
      << refusals[0];

  // The Mode 2 layout again: the modes agree, the user is asked once whether to add a volume,
  // and a second one goes onto the disc.
  const std::string addVolume = "Would you like to add a new volume to it?";
  dataMode(2);
  runner->expect({{addVolume, "Yes", 0}, kProgressOk});
  EXPECT_TRUE(createCd().integer);
  const std::vector<SeenWindow> asked = runner->takeSeen();
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                          [&](const SeenWindow& w) { return w.event == "shown" && w.holds(addVolume); }),
            1);
  int runs = 0;
  for (const SeenWindow& w : asked)
    if (w.event == "pressing" && w.holds(kProgressOk.match)) {
      ++runs;
      EXPECT_TRUE(w.holds("Completed without errors")) << w.describe();
    }
  EXPECT_EQ(runs, 1);
  e2e::failOnProblems(*runner);
  ASSERT_EQ(recorded(work / "second"), (std::vector<std::string>{"data", "data"}));
}

// The command line of the desktop's "Record to CD" entry that /REGSERVER wrote, for `file`.
std::vector<std::string> recordToCdCommand(const fs::path& file) {
  const char* data = std::getenv("XDG_DATA_HOME");
  const fs::path applications = fs::path(data ? data : "") / "applications";
  for (const auto& e : fs::directory_iterator(applications)) {
    std::ifstream in(e.path());
    std::string line, exec;
    bool record = false;
    while (std::getline(in, line)) {
      if (line == "Name=Record to CD") record = true;
      if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    }
    if (!record) continue;
    std::vector<std::string> argv = platform::SplitCommandLine(exec);
    for (std::string& a : argv)
      if (a == "%f") a = file.string();
    return argv;
  }
  ADD_FAILURE() << "no \"Record to CD\" entry in " << applications;
  return {};
}

// A layout written into a disc image file, then the file opened as the desktop opens it: discforge
// records it onto the blank disc. A FIFO named as an image is refused with its message at once.
TEST_F(ShippedDefaultDisc, ADiscImageOpenedFromTheCommandLineIsRecorded) {
  REQUIRE_TOOL(xorriso, "xorriso");
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "DOCS");
  std::ofstream(tree / "README.TXT") << "Recorded from the desktop.\n";
  std::ofstream(tree / "DOCS" / "ODD.BIN", std::ios::binary) << bytesOf(2049 * 5 + 3, 7);
  std::ofstream(tree / "DOCS" / "EMPTY.DAT");
  // On a local disk, whatever the test's home is on.
  const fs::path images = fs::path(DISCFORGE_BINARY_DIR) / "e2e_shipped_images";
  fs::create_directories(images);
  const fs::path image = images / "layout.cif";
  fs::remove(image);
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(tree);
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateImage", {WireValue::String(image.string()), kNoObject}).integer);
  answered();
  ASSERT_TRUE(fs::exists(image));
  release();

  const std::vector<std::string> command = recordToCdCommand(image);
  ASSERT_FALSE(command.empty());
  const ExpectedWindow mainWindow{"Halvane Discforge", "", 0};
  // A machine without a sound card is told so at every start.
  const ExpectedWindow noSound = e2e::kNoSoundOutput;
  const ExpectedWindow splash = e2e::kSplash;
  runner->expect({noSound, splash, e2e::kNoSystemTestsNow, {"Disc creation setup", "Create"}, kProgressOk, mainWindow});
  {
    Started discforge(command);
    ASSERT_TRUE(discforge.running());
    const std::vector<SeenWindow> seen = seenUntilPressed(kProgressOk.match, 120);
    std::string end, all;
    SeenWindow progress;
    for (const SeenWindow& w : seen) {
      all += w.event + " " + w.describe() + "\n";
      if (w.event == "pressing" && w.holds(kProgressOk.match)) end = w.describe(), progress = w;
    }
    EXPECT_NE(end.find("Completed without errors"), std::string::npos) << all;
    EXPECT_TRUE(goneAfterPress(progress)) << "the progress dialog stayed after OK";
    e2e::failOnProblems(*runner);
  }
  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  const fs::path files = extracted(work / "disc");
  EXPECT_EQ(contentSums(files), contentSums(tree));

  // Refused at once: a FIFO that nothing ever writes to.
  const fs::path fifo = work / "pipe.cif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Refusal {
    fs::path file;
    std::string text;
  } refusals[] = {{fifo, "is not a valid Halvane CD Image file"}};
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.file);
    runner->expect({noSound, splash, {r.text, "OK"}, mainWindow});
    Started discforge(recordToCdCommand(r.file));
    const std::vector<SeenWindow> seen = seenUntilPressed(r.text, 60);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const SeenWindow& w) {
      return w.holds("\"" + r.file.string() + "\"");
    })) << "the message names the file";
    for (const SeenWindow& w : seen)
      if (w.event == "pressing" && w.holds(r.text)) {
        EXPECT_TRUE(goneAfterPress(w)) << "the message stayed after OK";
      }
    e2e::failOnProblems(*runner);
  }
  fs::remove_all(images);
}

// A disc image opened as the desktop opens it from a volume of its own: recorded from a local disk
// (a tmpfs, a ramfs), refused with its message from a network share (a folder mounted from
// "//server/share", as a share reads in the mount table), the recorder's disc left blank. discforge
// runs in a user and mount namespace of its own, where the volume is mounted.
TEST_F(ShippedDefaultDisc, ADiscImageIsRecordedFromALocalDiskOnly) {
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(unshare, "unshare");
  std::string out;
  if (runTool({unshare, "-rm", "true"}, &out) != 0)
    GTEST_SKIP() << "no mount namespace of the test's own here: " << out;
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "README.TXT") << "Recorded from a volume of its own.\n";
  std::ofstream(tree / "ODD.BIN", std::ios::binary) << bytesOf(2049 * 3 + 5, 9);
  const fs::path image = work / "layout.cif";
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(tree);
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateImage", {WireValue::String(image.string()), kNoObject}).integer);
  answered();
  release();
  ASSERT_TRUE(fs::exists(image));

  const ExpectedWindow mainWindow{"Halvane Discforge", "", 0};
  const ExpectedWindow noSound = e2e::kNoSoundOutput;
  const ExpectedWindow splash = e2e::kSplash;
  const ExpectedWindow firstStart = e2e::kNoSystemTestsNow;
  const std::string refused = "cannot be recorded because it is not located on a local hard disk.";
  struct Volume {
    const char* type;
    const char* source;
    bool local;
  } volumes[] = {{"tmpfs", "tmpfs", true}, {"ramfs", "ramfs", true}, {"tmpfs", "//server/share", false}};
  int n = 0;
  for (const Volume& v : volumes) {
    SCOPED_TRACE(std::string(v.type) + " from " + v.source);
    const fs::path blank = work / ("blank" + std::to_string(++n) + ".disc");
    ASSERT_EQ(runTool({DISCFORGE_BINARY_DIR "/bin/discimg", "blank", blank.string()}, &out), 0) << out;
    ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
    const fs::path mounted = work / ("volume" + std::to_string(n));
    fs::create_directories(mounted);
    // Mounted as root of the namespace; discforge then runs as the test's own user in a user
    // namespace below it, as the session bus and the X server know it.
    const std::string mountThenRun =
        "mount -t \"$1\" \"$2\" \"$3\" && cp \"$4\" \"$3/\" && u=$5 g=$6 && shift 6 && "
        "exec unshare --map-user=\"$u\" --map-group=\"$g\" -- \"$@\"";
    std::vector<std::string> command = {unshare, "-rm", "--", "/bin/sh", "-c", mountThenRun, "sh"};
    command.insert(command.end(), {v.type, v.source, mounted.string(), image.string()});
    command.insert(command.end(), {std::to_string(::getuid()), std::to_string(::getgid())});
    const fs::path opened = mounted / image.filename();
    for (const std::string& a : recordToCdCommand(opened)) command.push_back(a);
    if (v.local)
      runner->expect({noSound, splash, firstStart, {"Disc creation setup", "Create"}, kProgressOk, mainWindow});
    else
      runner->expect({noSound, splash, firstStart, {refused, "OK"}, mainWindow});
    {
      Started discforge(command);
      ASSERT_TRUE(discforge.running());
      const std::vector<SeenWindow> seen = seenUntilPressed(v.local ? kProgressOk.match : refused, 120);
      std::string end, all;
      SeenWindow pressed;
      for (const SeenWindow& w : seen) {
        all += w.event + " " + w.describe() + "\n";
        if (w.event == "pressing" && w.holds(v.local ? kProgressOk.match : refused)) end = w.describe(), pressed = w;
      }
      if (v.local) {
        EXPECT_NE(end.find("Completed without errors"), std::string::npos) << all;
      } else {
        EXPECT_NE(end.find("The CD Image File \"" + opened.string() + "\" " + refused +
                           "  Please copy the file to your hard disk, then try again."),
                  std::string::npos)
            << all;
      }
      EXPECT_TRUE(goneAfterPress(pressed)) << "the window stayed after OK: " << end;
      e2e::failOnProblems(*runner);
    }
    if (v.local) {
      ASSERT_EQ(recorded(work / ("disc" + std::to_string(n))), std::vector<std::string>{"data"});
      EXPECT_EQ(contentSums(extracted(work / ("disc" + std::to_string(n)))), contentSums(tree));
    } else {
      scsi::DiscFile disc;
      ASSERT_TRUE(scsi::DiscFile::open(blank, disc).isOk());
      EXPECT_TRUE(disc.description().sessions.empty()) << "the disc stays blank";
    }
  }
}

// vcdforge's View > Discforge shows discforge's window over the Video CD's layout: its Data Files
// tree names the disc by the layout's title, never by the layout's "\\".
TEST_F(ShippedDefaultDisc, VcdforgesDiscforgeViewShowsTheDiscByItsName) {
  const ExpectedWindow discforgeWindow{" - Halvane Discforge", "", 0};
  runner->expect({{"Reelforge Wizard", "Cancel"}, {"- Halvane Reelforge", "View > Discforge"}, discforgeWindow});
  Started vcdforge({DISCFORGE_BINARY_DIR "/bin/vcdforge"});
  ASSERT_TRUE(vcdforge.running());
  ASSERT_TRUE(runner->waitSeen(discforgeWindow.match, std::chrono::seconds(60), "shown"));
  ASSERT_TRUE(runner->waitSeen("Reelforge Wizard", std::chrono::seconds(60), "pressing"));
  e2e::failOnProblems(*runner);
  std::vector<std::vector<std::string>> trees;
  for (const SeenWindow& w : runner->takeSeen())
    if (w.event == "shown" && w.holds(discforgeWindow.match)) trees = w.trees;
  // The folder tree holds the root alone (the file list beside it is empty).
  EXPECT_NE(std::find(trees.begin(), trees.end(), std::vector<std::string>{"Untitled"}), trees.end())
      << ::testing::PrintToString(trees);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_default"});
}
