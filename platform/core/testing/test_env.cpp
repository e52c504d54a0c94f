/*
 * Gives tests surroundings of their own, such as folders, home variables, a time zone, a mount
 * namespace or a session bus, and small files to work on. The fixtures and the zone guard save the
 * variables they change and put them back, while the fresh-root functions change the process for
 * good. Environment variables belong to the whole process, so these changes must not run while
 * another thread reads them.
 */
#include "platform/core/testing/test_env.h"

#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/core/process.h"

extern char** environ;

namespace platform::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dftest-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
  char* made = mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing; what cannot be removed stays behind.
  std::filesystem::remove_all(path_, ec);
}

namespace {
// The variables HomeFixture saves and restores. One that its SetUp changes must be listed here, or
// the change outlives the test.
constexpr const char* kFixtureVariables[] = {"DISCFORGE_HOME", "HOME", "XDG_DATA_HOME"};
}

void HomeFixture::SetUp() {
  home_ = std::make_unique<TempDir>();
  userHome_ = std::make_unique<TempDir>();
  // A second SetUp keeps what was there before the first.
  if (saved_.empty())
    for (const char* v : kFixtureVariables) {
      const char* value = std::getenv(v);
      // An unset variable is kept as nullopt, apart from an empty one, so that TearDown can unset
      // it again.
      saved_.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
    }
  setenv("DISCFORGE_HOME", home_->path().c_str(), 1);
  // What a registration writes for the desktop lands in a home of the test's own, beside the
  // configuration root rather than in it.
  setenv("HOME", userHome_->path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");
}

void HomeFixture::TearDown() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  // Emptying the list lets the next SetUp record afresh. The folders go only after the variables
  // have stopped pointing at them.
  saved_.clear();
  home_.reset();
  userHome_.reset();
}

void XdgHomeFixture::SetUp() {
  // The base runs first because it saves XDG_DATA_HOME and then unsets it; run later, it would
  // undo the value set below.
  HomeFixture::SetUp();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  savedConfigHome_ = config ? std::optional<std::string>(config) : std::nullopt;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", this->config.path().c_str(), 1);
  // XDG_DATA_DIRS and XDG_CONFIG_DIRS stay the system's: the desktop's own types and programs are
  // there on a user's machine, and what we register must hold its own among them.
}

void XdgHomeFixture::TearDown() {
  if (savedConfigHome_)
    setenv("XDG_CONFIG_HOME", savedConfigHome_->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  HomeFixture::TearDown();  // puts XDG_DATA_HOME back
}

std::string findTool(const std::string& name) {
  // A name with a slash is taken as a path and not looked up in PATH.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string cand = dirs.substr(start, end - start) + "/" + name;
    if (access(cand.c_str(), X_OK) == 0) return cand;
    // After the last entry this is one past the length, which ends the loop.
    start = end + 1;
  }
  return "";
}

// Returns the tool's exit code, or -1 when it could not be run or a signal ended it. Output is
// handed over in the signal case too, but left untouched when the run itself failed.
int runTool(const std::vector<std::string>& argv, std::string* output) {
  ProcessOptions options;
  options.argv = argv;
  options.mergeErrors = true;
  ProcessOutcome outcome;
  if (!runProcess(options, outcome).isOk()) return -1;
  if (output) *output = std::move(outcome.output);
  return outcome.signal == 0 ? outcome.exitCode : -1;
}

// The body runs in a forked child, so its mounts and memory changes never reach the caller. A test
// failure recorded there is lost as well; the body must report through its return value, of which
// 8 bits survive: -1 arrives as 255.
int inPrivateMountNamespace(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // A mount namespace alone needs privileges; the second attempt adds a user namespace, which
    // many systems allow ordinary users.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(kNoMountNamespace);
    // Where mounts are shared, those made by the body would otherwise spread back to the parent's
    // namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kNoMountNamespace);
    _exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<NotAFile> notFiles(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "a folder");
  const std::filesystem::path fifo = folder / "a fifo";
  // An existing FIFO is accepted, so the same folder can be used again.
  if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) ADD_FAILURE() << "mkfifo " << fifo;
  return {{"FIFO", fifo}, {"folder", folder / "a folder"}, {"device", "/dev/null"}, {"device", "/dev/zero"}};
}

// A file that cannot be opened gives an empty result, just like an empty file.
std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ZoneGuard::ZoneGuard(const char* zone) {
  // The value is copied because setenv may invalidate the pointer getenv returned. The flag tells
  // an empty TZ from none.
  if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
  set(zone);
}

ZoneGuard::~ZoneGuard() {
  if (had_) {
    set(old_.c_str());
  } else {
    unsetenv("TZ");
    tzset();
  }
}

void ZoneGuard::set(const char* zone) {
  setenv("TZ", zone, 1);
  // localtime_r need not look at TZ again by itself, so the C library is told of each change.
  tzset();
}

void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeSilentWave(const std::filesystem::path& p) {
  std::ofstream out(p, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // 36 bytes of header after this field and 8 of sound, which is two stereo samples of 16 bits.
  u32(36 + 8);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(8);
  u32(0);
  u32(0);
}

// A block is 2352 bytes, or 588 stereo samples of 16 bits. The bytes are put together by shifts,
// so the header is little-endian on any host.
std::vector<std::uint8_t> cdWave(std::uint32_t blocks, std::uint8_t seed) {
  const std::uint32_t data = blocks * 2352;
  std::vector<std::uint8_t> b;
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(t[i]));
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  tag("RIFF");
  u32(36 + data);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  for (std::uint8_t x : {1, 0, 2, 0}) b.push_back(x);
  u32(44100);
  u32(44100 * 4);
  for (std::uint8_t x : {4, 0, 16, 0}) b.push_back(x);
  tag("data");
  u32(data);
  // The pattern wraps at 256: seed 1 gives 1, 8, 15 and so on. Each block starts 80 higher than
  // the one before (2352 * 7 modulo 256), so misplaced neighbouring blocks show up in a
  // comparison.
  for (std::uint32_t i = 0; i < data; ++i) b.push_back(std::uint8_t(seed + i * 7));
  return b;
}

void useFreshRoot(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::create_directories(root / "tmp", ec);
  setenv("DISCFORGE_HOME", root.c_str(), 1);
  setUpFreshHome(root / "home");
  // Temporary folders made from here on, TempDir's among them, land under this root.
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void setUpFreshHome(const std::filesystem::path& home) {
  std::error_code ec;
  std::filesystem::create_directories(home / ".local" / "share", ec);
  setenv("HOME", home.c_str(), 1);
  // The XDG default spelled out: dbus-daemon takes the home folder from the password database,
  // not from HOME, and would read the real user's services.
  setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) unsetenv(v);
}

int runOnOwnSessionBus(const std::vector<std::string>& command) {
  // The double dash ends dbus-run-session's own options, so dashes in the command reach the
  // command. The argument pointers borrow from the caller's strings, which outlive the spawn.
  std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
  for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, "dbus-run-session", nullptr, nullptr, args.data(), environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid) {
    std::fprintf(stderr, "dbus-run-session could not be started\n");
    return -1;
  }
  // The exit status is passed on as received; an end by signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool listingTests(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0) return true;
  return false;
}

}  // namespace platform::testing
