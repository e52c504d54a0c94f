#include "model/preferences/file_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"

namespace discforge::preferences {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using platform::testing::writeFile;

// This process's inotify instances and the watches they hold, as the kernel reports them.
struct InotifyUse {
  int instances = 0;
  int watches = 0;
};
InotifyUse inotifyUse() {
  InotifyUse use;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() != "anon_inode:inotify") continue;
    ++use.instances;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    for (std::string line; std::getline(info, line);)
      if (line.rfind("inotify wd:", 0) == 0) ++use.watches;
  }
  return use;
}

// Polls `done` until it holds or five seconds have passed.
template <class Pred>
bool waitUntil(Pred done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void touch(const fs::path& p) {
  timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

class FileWatcherTest : public ::testing::Test {
 protected:
  FileWatcherTest() {
    fs::create_directories(dir / "watched/a/b");
    fs::create_directories(dir / "other/x");
    fs::create_directories(dir / "unwatched");
    writeFile(dir / "watched/a/b/song.wav", {1, 2, 3});
    writeFile(dir / "other/x/file", {});
    writeFile(dir / "unwatched/file", {});
  }
  TempDir dir;
  MemoryProfile profile;
};

TEST_F(FileWatcherTest, TouchingAFileTwoFoldersDownMarksAChange) {
  CFileWatcher watcher(profile);
  ASSERT_TRUE(watcher.AddDirectory((dir / "watched").string()));  // before the thread: watched from its start
  ASSERT_TRUE(watcher.Start());
  EXPECT_FALSE(watcher.AnyChanged());

  touch(dir / "unwatched/file");
  EXPECT_FALSE(watcher.ChangedSoFar());  // the thread has read all that was queued: it would be seen, were it watched
  touch(dir / "watched/a/b/song.wav");
  EXPECT_TRUE(waitUntil([&] { return watcher.AnyChanged(); }));
}

TEST_F(FileWatcherTest, ResetClearsAndEveryKindOfChangeCounts) {
  CFileWatcher watcher(profile);
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(watcher.AddDirectory((dir / "other").string()));
  ASSERT_TRUE(watcher.AddDirectory((dir / "watched").string()));
  const std::vector<std::function<void()>> changes = {
      [&] {
        writeFile(dir / "watched/a/b/song.wav", {1, 2, 3, 4});
      },                                                      // size and contents
      [&] { writeFile(dir / "other/x/new", {}); },            // a new file
      [&] { fs::rename(dir / "other/x", dir / "other/y"); },  // a folder renamed
      [&] { fs::remove(dir / "other/y/new"); },               // in the renamed folder
      [&] { fs::remove_all(dir / "watched/a"); },             // a tree deleted
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // A change raises several events, which the thread may read apart: all of the last one are
    // read before the reset, so none of them marks the next round.
    (void)watcher.ChangedSoFar();
    watcher.ResetChanges();
    EXPECT_FALSE(watcher.AnyChanged());
    changes[i]();
    EXPECT_TRUE(waitUntil([&] { return watcher.AnyChanged(); })) << "change " << i;
  }
}

// What a disc being made asks: a file written just before the question counts at once, without
// waiting for the thread to come round to it; nothing written, nothing changed.
TEST_F(FileWatcherTest, ChangedSoFarCountsAWriteJustMade) {
  CFileWatcher watcher(profile);
  ASSERT_TRUE(watcher.AddDirectory((dir / "watched").string()));
  ASSERT_TRUE(watcher.Start());
  for (int i = 0; i < 200; ++i) {
    watcher.ResetChanges();
    ASSERT_FALSE(watcher.ChangedSoFar()) << "write " << i;
    writeFile(dir / "watched/a/b/song.wav", std::vector<std::uint8_t>(std::size_t(i % 7), 1));
    ASSERT_TRUE(watcher.ChangedSoFar()) << "write " << i;
  }
}

TEST_F(FileWatcherTest, FoldersMadeLaterAreWatchedToo) {
  CFileWatcher watcher(profile);
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(watcher.AddDirectory((dir / "watched").string()));
  EXPECT_EQ(inotifyUse().watches, 3);  // watched, a, b: in place when AddDirectory returns

  fs::create_directories(dir / "watched/new/deeper");
  ASSERT_TRUE(waitUntil([&] { return watcher.AnyChanged(); }));
  ASSERT_TRUE(waitUntil([&] { return inotifyUse().watches == 5; }));
  watcher.ResetChanges();
  writeFile(dir / "watched/new/deeper/late.wav", {1});
  EXPECT_TRUE(waitUntil([&] { return watcher.AnyChanged(); }));
}

// A name that the system reads shorter than it is (a NUL inside or at the end, as a script can hand
// one) names no folder: it is refused at once, where it once had the walk add "sub" to the name
// for ever while the system kept reading the same folder. Run in a child, so that an endless walk
// fails the test within a time limit instead of hanging it.
TEST_F(FileWatcherTest, ANameWithANulIsRefusedAndTheWalkEnds) {
  fs::create_directories(dir / "songs/sub/sub");
  const std::string songs = (dir / "songs").string();
  const std::vector<std::string> names = {songs + std::string("\0/etc/passwd", 12), songs + std::string(1, '\0'),
                                          std::string(1, '\0') + songs};
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CFileWatcher watcher(profile);
      const bool started = watcher.Start();
      const bool added = watcher.AddDirectory(name);
      std::_Exit(started && !added && watcher.GetDirectoryCount() == 0 ? 0 : 1);
    }
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "still walking after five seconds";
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The folder by its real name is watched, each folder once.
  CFileWatcher watcher(profile);
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(watcher.AddDirectory(songs));
  EXPECT_EQ(inotifyUse().watches, 3);
}

TEST_F(FileWatcherTest, PathsCompareExactlyAndOnlyFoldersAreWatched) {
  fs::create_directory(dir / "Src");
  fs::create_directory(dir / "src");
  CFileWatcher watcher(profile);
  ASSERT_TRUE(watcher.Start());
  EXPECT_TRUE(watcher.AddDirectory((dir / "Src").string()));
  EXPECT_FALSE(watcher.AddDirectory((dir / "Src").string()));
  EXPECT_TRUE(watcher.AddDirectory((dir / "src").string()));  // another folder on this file system
  EXPECT_FALSE(watcher.AddDirectory((dir / "missing").string()));
  EXPECT_FALSE(watcher.AddDirectory((dir / "unwatched/file").string()));
  EXPECT_FALSE(watcher.AddDirectory(""));
  EXPECT_EQ(watcher.GetDirectoryCount(), 2u);
}

TEST_F(FileWatcherTest, RemovingAndStoppingReturnOnlyAfterTheWatchesAreGone) {
  const InotifyUse before = inotifyUse();
  {
    CFileWatcher watcher(profile);
    EXPECT_EQ(watcher.SendCommand(CFileWatcher::kWatchAll), CFileWatcher::CommandResult::notRunning);
    ASSERT_TRUE(watcher.AddDirectory((dir / "watched").string()));
    EXPECT_EQ(inotifyUse().instances, before.instances);  // no thread, nothing watched yet
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(watcher.Start());  // a running thread is kept
    ASSERT_TRUE(watcher.AddDirectory((dir / "other").string()));
    EXPECT_EQ(inotifyUse().instances, before.instances + 1);
    EXPECT_EQ(inotifyUse().watches, before.watches + 5);

    watcher.RemoveAllDirectories();
    EXPECT_EQ(inotifyUse().watches, before.watches);
    EXPECT_TRUE(watcher.IsThreadRunning());
    EXPECT_EQ(watcher.GetDirectoryCount(), 0u);

    ASSERT_TRUE(watcher.AddDirectory((dir / "watched").string()));
    EXPECT_EQ(inotifyUse().watches, before.watches + 3);
    watcher.Stop();
    EXPECT_FALSE(watcher.IsThreadRunning());
    EXPECT_EQ(inotifyUse().instances, before.instances);
    EXPECT_EQ(watcher.SendCommand(CFileWatcher::kWatchAll), CFileWatcher::CommandResult::notRunning);

    // A restarted thread watches what the list holds.
    ASSERT_TRUE(watcher.Start());
    EXPECT_EQ(inotifyUse().watches, before.watches + 3);
    EXPECT_EQ(watcher.SendCommand(CFileWatcher::kWatchAll), CFileWatcher::CommandResult::acknowledged);
    EXPECT_EQ(inotifyUse().watches, before.watches + 3);
    touch(dir / "watched/a/b/song.wav");
    EXPECT_TRUE(waitUntil([&] { return watcher.AnyChanged(); }));
  }  // destruction stops a running thread
  EXPECT_EQ(inotifyUse().instances, before.instances);
}

// Atomic: the watcher's timed waits read the clock on their own thread.
class FakeClock : public platform::Clock {
 public:
  std::uint64_t tickMs() const override { return tick; }
  std::atomic<std::uint64_t> tick{5'000'000};
};

struct ClockScope {
  explicit ClockScope(platform::Clock* c) { platform::Clock::set(c); }
  ~ClockScope() { platform::Clock::set(nullptr); }
};

TEST_F(FileWatcherTest, ChangeIsDueOnlyOnceTheIntervalSinceTheLastResetHasPassed) {
  FakeClock clock;
  ClockScope scope(&clock);
  EXPECT_EQ(CFileWatcher(profile).GetIntervalMs(), 600'000u);
  profile.writeInt("advanced", "FileChangeInterval", 60);
  CFileWatcher watcher(profile);
  EXPECT_EQ(watcher.GetIntervalMs(), 60'000u);
  ASSERT_TRUE(watcher.AddDirectory((dir / "watched").string()));
  ASSERT_TRUE(watcher.Start());  // the worker "started" now
  const std::uint64_t start = clock.tick;

  clock.tick = start + 70'000;
  EXPECT_FALSE(watcher.IsChangeDue());  // nothing changed
  watcher.ResetChanges();
  const std::uint64_t reset = clock.tick;
  clock.tick = reset + 10'000;
  touch(dir / "watched/a/b/song.wav");
  ASSERT_TRUE(waitUntil([&] { return watcher.AnyChanged(); }));
  EXPECT_FALSE(watcher.IsChangeDue());
  clock.tick = reset + 60'000;
  EXPECT_FALSE(watcher.IsChangeDue());
  clock.tick = reset + 60'001;
  EXPECT_TRUE(watcher.IsChangeDue());
}

struct FakeWorker : BackgroundWorkerControl {
  explicit FakeWorker(CFileWatcher& w) : watcher(w) {}
  CFileWatcher& watcher;
  bool hasWork = true;
  std::vector<std::string> calls;
  void Stop() override { calls.push_back("stop"); }
  bool HasWork() const override { return hasWork; }
  void Start() override {
    calls.push_back("start");
    watcher.ResetChanges();
  }
};

// One write of a file raises several events (create, modify); a rename into place raises one, so
// a reset after it cannot be undone by a late event of the same change.
void replaceFile(const std::filesystem::path& staging, const std::filesystem::path& target, std::uint8_t byte) {
  writeFile(staging, {byte});
  std::filesystem::rename(staging, target);
}

TEST_F(FileWatcherTest, IdleRestartsTheWorkerAfterADueChange) {
  FakeClock clock;
  ClockScope scope(&clock);
  profile.writeInt("Advanced", "FileChangeInterval", 1);
  CFileWatcher watcher(profile);
  ASSERT_TRUE(watcher.AddDirectory((dir / "watched").string()));
  ASSERT_TRUE(watcher.Start());
  FakeWorker worker(watcher);

  clock.tick += 5'000;
  EXPECT_FALSE(RestartWorkerOnChanges(watcher, worker));  // no change yet
  replaceFile(dir / "staging.wav", dir / "watched/a/b/more.wav", 1);
  ASSERT_TRUE(waitUntil([&] { return watcher.AnyChanged(); }));
  EXPECT_TRUE(RestartWorkerOnChanges(watcher, worker));
  EXPECT_EQ(worker.calls, (std::vector<std::string>{"stop", "start"}));
  EXPECT_FALSE(watcher.AnyChanged());
  EXPECT_FALSE(RestartWorkerOnChanges(watcher, worker));  // the restart reset the clock

  worker.calls.clear();
  worker.hasWork = false;
  replaceFile(dir / "staging.wav", dir / "watched/a/b/more.wav", 2);
  ASSERT_TRUE(waitUntil([&] { return watcher.AnyChanged(); }));
  clock.tick += 5'000;
  EXPECT_TRUE(RestartWorkerOnChanges(watcher, worker));
  EXPECT_EQ(worker.calls, std::vector<std::string>{"stop"});
}

}  // namespace
}  // namespace discforge::preferences
