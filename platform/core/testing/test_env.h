#pragma once
// Helpers for tests: a fresh DISCFORGE_HOME per test, scratch folders, outside tools.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::testing {

// A temporary folder removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points DISCFORGE_HOME at a fresh folder for the life of the fixture, and HOME at another
// (XDG_DATA_HOME unset): what a test registers for the desktop never reaches the user's home.
class HomeFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path home() const { return home_->path(); }

 private:
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<TempDir> userHome_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A HomeFixture whose XDG data and configuration homes are temporary too, while the search paths
// (XDG_DATA_DIRS, XDG_CONFIG_DIRS) stay the system's: xdg-mime sees what the test registered
// beside the desktop's own types and programs, as on a user's machine.
class XdgHomeFixture : public HomeFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir data, config;

 private:
  std::optional<std::string> savedConfigHome_;
};

// Sets TZ for its lifetime and puts the old value (or its absence) back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone);
  ~ZoneGuard();
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;
  static void set(const char* zone);

 private:
  std::string old_;
  bool had_ = false;
};

// Full path of an outside tool, or "" when it is not installed. Tests that need a tool use
// REQUIRE_TOOL so a missing tool fails the test rather than skipping it.
std::string findTool(const std::string& name);
#define REQUIRE_TOOL(var, name)                                \
  const std::string var = ::platform::testing::findTool(name); \
  ASSERT_FALSE(var.empty()) << "outside tool '" << name << "' is not installed"

// Runs a program with an argument vector (no shell). Returns the exit status (-1 if it could not
// start); stdout and stderr are captured together into `output` when given.
int runTool(const std::vector<std::string>& argv, std::string* output = nullptr);

// Test programs that run themselves again under a session bus of their own (dbus-run-session):
// the configuration (DISCFORGE_HOME), a fresh home (setUpFreshHome) and the temporary folder all
// below `root`, which is made if missing; Qt offscreen.
void useFreshRoot(const std::filesystem::path& root);
// A user's home as a desktop session has it: HOME, and XDG_DATA_HOME at its default below HOME
// (the only place the session bus and the program both read the user's .service files from);
// the other XDG variables unset.
void setUpFreshHome(const std::filesystem::path& home);
// `command` under dbus-run-session: its exit status, or -1 when it could not be run.
int runOnOwnSessionBus(const std::vector<std::string>& command);
// Whether this run only lists the tests (test discovery), which needs no bus.
bool listingTests(int argc, char** argv);

// Runs `body` in a child process with a mount namespace of its own, so mounts it makes are seen
// by nobody else and vanish with it. Returns what `body` returns, kNoMountNamespace when the
// namespace could not be made, -1 when the child did not exit normally.
constexpr int kNoMountNamespace = 90;
int inPrivateMountNamespace(const std::function<int()>& body);

std::vector<std::uint8_t> readFile(const std::filesystem::path& p);
// A 44.1 kHz stereo 16-bit PCM WAV file holding two silent frames.
void writeSilentWave(const std::filesystem::path& p);
// The bytes of a CD-quality WAV file of `blocks` blocks of 2352 bytes counting up from `seed`.
std::vector<std::uint8_t> cdWave(std::uint32_t blocks, std::uint8_t seed);
void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);

// Where a file is expected but none is: a FIFO nobody writes (made in `folder`), a folder, and the
// devices /dev/null and /dev/zero. A reader given one refuses it; it neither blocks in open() nor
// reads for ever.
struct NotAFile {
  const char* kind;
  std::filesystem::path path;
};
std::vector<NotAFile> notFiles(const std::filesystem::path& folder);

}  // namespace platform::testing
