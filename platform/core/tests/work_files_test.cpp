// What a killed run leaves: runs of work_files_child (a save before its rename, a noted work
// file) killed with SIGKILL, and the sweep a start makes, beside a run that still lives.
#include "platform/core/work_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

// A run of the child; ready once it has made its file.
class ChildRun {
 public:
  ChildRun(const std::string& mode, const fs::path& file) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string path = file.string();
    char* argv[] = {const_cast<char*>(WORK_FILES_CHILD), const_cast<char*>(mode.c_str()),
                    const_cast<char*>(path.c_str()), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, WORK_FILES_CHILD, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buf[16] = {};
    EXPECT_EQ(::read(out[0], buf, 6), 6);  // blocks until the child has its file
    EXPECT_EQ(std::string(buf), "ready\n");
    ::close(out[0]);
  }
  ~ChildRun() { kill(); }
  // Waits for the child to end on its own; its wait status.
  int waitEnd() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return status;
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class WorkFilesTest : public testing::HomeFixture {};

// A save killed before its rename and a work file of a killed run go at the next sweep; the same
// of a run that still lives stay, as does what replaced a listed file and the file a save renamed
// into place. Each run is judged by what is in its folder.
TEST_F(WorkFilesTest, WhatADeadRunLeftGoesWhatALiveRunHoldsStays) {
  struct Case {
    const char* name;
    const char* mode;
    const char* file;
    bool replaced;  // the listed file deleted after the kill and a user's file of the name made
  };
  // What a link in a work folder points at is never the sweep's.
  const fs::path outside = home() / "outside.txt";
  std::ofstream(outside) << "a user's";
  const Case cases[] = {
      {"a save before its rename", "save", "image.cif", false},
      {"a numbered work file", "note", "CDWO0000.TMP", false},
      {"a work file replaced by a user's", "note", "CDWO0001.TMP", true},
      {"a work folder with what is inside it", "folder", "", false},
      {"a work folder replaced by a user's", "folder", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = home() / c.name;
    fs::create_directories(folder);
    const bool isFolder = std::string(c.mode) == "folder";
    ChildRun dead(c.mode, isFolder ? folder : folder / c.file);
    const fs::path liveFolder = home() / (std::string(c.name) + " live");
    fs::create_directories(liveFolder);
    ChildRun live(c.mode, isFolder ? liveFolder : liveFolder / c.file);
    const std::vector<std::string> made = namesIn(folder);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(SweepDeadRunsWorkFiles(), 0u);
    EXPECT_EQ(namesIn(folder), made);
    dead.kill();
    if (c.replaced) {
      fs::remove_all(folder / made[0]);
      if (isFolder) {
        fs::create_directory(folder / made[0]);
        std::ofstream(folder / made[0] / "JACKET.BMP") << "a user's";
      } else {
        std::ofstream(folder / made[0]) << "a user's";
      }
    }
    EXPECT_EQ(SweepDeadRunsWorkFiles(), c.replaced ? 0u : 1u);
    EXPECT_EQ(namesIn(folder), c.replaced ? made : std::vector<std::string>{});
    EXPECT_EQ(namesIn(liveFolder).size(), 1u);
    live.kill();
    EXPECT_EQ(SweepDeadRunsWorkFiles(), 1u);
    EXPECT_TRUE(namesIn(liveFolder).empty());
    if (isFolder && c.replaced) {
      EXPECT_TRUE(fs::exists(folder / made[0] / "JACKET.BMP"));
    }
  }
  std::string kept;
  std::ifstream in(outside);
  std::getline(in, kept);
  EXPECT_EQ(kept, "a user's");
}

// A save killed the moment its temporary file has a name (the child kills itself when the name
// shows in the folder) has already listed it: the next sweep removes it. Several runs, as each
// kill lands wherever the save has got to.
TEST_F(WorkFilesTest, ASaveKilledAsItsFileAppearsLeavesNothingTheSweepMisses) {
  const fs::path folder = home() / "saves";
  fs::create_directories(folder);
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    ChildRun child("save-killed", folder / "image.cif");
    const int status = child.waitEnd();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    ASSERT_EQ(namesIn(folder).size(), 1u) << "the save's file had a name when it was killed";
    EXPECT_EQ(SweepDeadRunsWorkFiles(), 1u);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
}

}  // namespace
}  // namespace platform
