// What the scenarios that drive the programs as they ship share: their fixture and their main().
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/start_windows.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

extern char** environ;

namespace e2e::shipped {

// discforge's document as a script names it, and the null object a method takes for "none".
inline constexpr const char* kDiscforgeProgId = "Discforge.Document.1";
inline const platform::automation::WireValue kNoObject =
    platform::automation::WireValue::Path(platform::automation::kNullObjectPath);

// The build tree's programs, as a user starts them.
inline const std::filesystem::path kBin = std::filesystem::path(DISCFORGE_BINARY_DIR) / "bin";

inline bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// What discforge's start shows before its main window, answered as a user answers it; then
// `windows`.
inline std::vector<ui::testing::ExpectedWindow> discforgeStartThen(std::vector<ui::testing::ExpectedWindow> windows) {
  std::vector<ui::testing::ExpectedWindow> all = {e2e::kNoSoundOutput, e2e::kSplash, e2e::kNoSystemTestsNow};
  all.insert(all.end(), windows.begin(), windows.end());
  return all;
}
// The same for a first start, whose disc wizard is cancelled before `windows`.
inline std::vector<ui::testing::ExpectedWindow> discforgeFirstStartThen(
    std::vector<ui::testing::ExpectedWindow> windows) {
  windows.insert(windows.begin(), e2e::kNoDiscWizardNow);
  return discforgeStartThen(std::move(windows));
}

// A program started as a user starts it: its own process, this test's environment (display,
// runner, session bus, HOME); ended with SIGTERM when it is let go and still runs.
class Started {
 public:
  explicit Started(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Started() { end(); }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  pid_t pid() const { return pid_; }
  // Whether it still runs; once it ended, waitEnd gives its wait status.
  bool running() {
    if (pid_ <= 0 || ended_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }
  // Waits up to `seconds` for the end: its wait status, or -1 while it still runs.
  int waitEnd(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ended_ ? status_ : -1;
  }
  void end() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, &status_, 0);
    ended_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// The md5 sum of each of `files` as md5sum reads it, in their order.
inline std::vector<std::string> md5Sums(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> sums;
  // Many files to one md5sum: a tree of hundreds is read in one process, not hundreds.
  constexpr std::size_t kPerRun = 200;
  for (std::size_t from = 0; from < files.size(); from += kPerRun) {
    std::vector<std::string> argv = {"md5sum", "--"};
    for (std::size_t i = from; i < files.size() && i < from + kPerRun; ++i) argv.push_back(files[i].string());
    std::string out;
    EXPECT_EQ(platform::testing::runTool(argv, &out), 0) << out;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      // A name md5sum had to escape puts a backslash before the sum.
      const std::size_t sum = out[at] == '\\' ? at + 1 : at;
      if (end > sum + 32) sums.push_back(out.substr(sum, 32));
    }
  }
  EXPECT_EQ(sums.size(), files.size());
  return sums;
}

// The md5 sums of `files`, sorted: what they hold, whatever their names.
inline std::vector<std::string> contentSums(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> sums = md5Sums(files);
  std::sort(sums.begin(), sums.end());
  return sums;
}

inline std::string md5Of(const std::filesystem::path& file) {
  const std::vector<std::string> sums = contentSums(std::vector<std::filesystem::path>{file});
  return sums.empty() ? std::string() : sums[0];
}

// The md5 sum of the sound sox reads from `input` (a file, or format options and then a file) as
// 44.1 kHz 16-bit stereo signed little-endian samples: what a track holds, whatever its container.
inline std::string samplesDigest(const std::vector<std::string>& input) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "\"$@\" -t raw -e signed -b 16 -c 2 -r 44100 -L - | md5sum", "sh",
                                   platform::testing::findTool("sox")};
  argv.insert(argv.end(), input.begin(), input.end());
  std::string digest;
  EXPECT_EQ(platform::testing::runTool(argv, &digest), 0) << digest;
  return digest;
}

// Every file below `root`, and their md5 sums, sorted: a tree's contents whatever its names. Links
// to folders are not followed; a link that leads nowhere is no file.
inline std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::error_code ec;
    if (e.is_regular_file(ec)) files.push_back(e.path());
  }
  return files;
}
inline std::vector<std::string> contentSums(const std::filesystem::path& root) { return contentSums(filesBelow(root)); }

// Makes `exec` (a command line ending in %f or %u) the desktop's program for `mimeType`: a desktop
// entry `id` in the user's data folder, named the type's default in the mimeapps.list of each of
// `configs` (the user's config folder when none is given). Other types' defaults stay.
inline void InstallDefaultProgram(const std::string& id, const std::string& exec, const std::string& mimeType,
                                  std::vector<std::filesystem::path> configs = {}) {
  namespace fs = std::filesystem;
  const fs::path home = std::getenv("HOME");
  const char* configEnv = std::getenv("XDG_CONFIG_HOME");
  const char* dataEnv = std::getenv("XDG_DATA_HOME");
  const fs::path data = dataEnv && *dataEnv ? fs::path(dataEnv) : home / ".local" / "share";
  if (configs.empty()) configs.push_back(configEnv && *configEnv ? fs::path(configEnv) : home / ".config");
  fs::create_directories(data / "applications");
  std::ofstream(data / "applications" / id)
      << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exec << "\nMimeType=" << mimeType << ";\n";
  for (const fs::path& config : configs) {
    fs::create_directories(config);
    std::vector<std::string> lines;
    {
      std::ifstream in(config / "mimeapps.list");
      for (std::string line; std::getline(in, line);)
        if (line.rfind(mimeType + "=", 0) != 0) lines.push_back(line);
    }
    auto section = std::find(lines.begin(), lines.end(), "[Default Applications]");
    if (section == lines.end()) section = lines.insert(lines.end(), "[Default Applications]");
    lines.insert(section + 1, mimeType + "=" + id);
    std::ofstream out(config / "mimeapps.list", std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
  }
}

// Makes the program `name` in `work`, a shell script of `body`, the user's browser for web pages as
// the desktop finds it. Empty when xdg-mime sees it as the default; otherwise what xdg-mime said.
inline std::string InstallBrowser(const std::filesystem::path& work, const std::string& name, const std::string& body) {
  const std::filesystem::path browser = work / name;
  std::ofstream(browser) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  InstallDefaultProgram(name + ".desktop", browser.string() + " %u", "text/html");
  std::string out;
  if (platform::testing::runTool({platform::testing::findTool("xdg-mime"), "query", "default", "text/html"}, &out) !=
          0 ||
      out.find(name + ".desktop") == std::string::npos)
    return "the desktop does not see the browser: " + out;
  return {};
}

// The user's browser for web pages: a program in this HOME, made the default for text/html, that
// notes the address it is given into `noted`. Empty when xdg-mime sees it as the default;
// otherwise what xdg-mime said.
inline std::string InstallNotingBrowser(const std::filesystem::path& work, const std::filesystem::path& noted) {
  return InstallBrowser(work, "noting-browser",
                        "printf '%s\\n' \"$@\" > '" + noted.string() + ".part' && mv '" + noted.string() + ".part' '" +
                            noted.string() + "'\n");
}

// The same browser noting each address on a line of its own, as many as it is given.
inline std::string InstallListingBrowser(const std::filesystem::path& work, const std::filesystem::path& noted) {
  return InstallBrowser(work, "listing-browser", "printf '%s\\n' \"$@\" >> '" + noted.string() + "'\n");
}

// The addresses the listing browser noted into `noted`, once there are `count` of them (or two
// minutes passed).
inline std::vector<std::string> BrowsedAll(const std::filesystem::path& noted, std::size_t count) {
  std::vector<std::string> lines;
  (void)ui::testing::waitUntil([&] {
    lines.clear();
    std::ifstream in(noted);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines.size() >= count;
  });
  return lines;
}

// The address a browser was given is the help page the programs ship; with a `section`, at that
// section where xdg-open kept the fragment, and the page has it.
inline void IsShippedHelpPage(const std::string& address, const std::string& section = {}) {
  namespace fs = std::filesystem;
  std::string path = address.rfind("file://", 0) == 0 ? address.substr(7) : address;
  std::string fragment;
  if (const std::size_t hash = path.find('#'); hash != std::string::npos) {
    fragment = path.substr(hash + 1);
    path.resize(hash);
  }
  EXPECT_EQ(fs::weakly_canonical(path), fs::weakly_canonical(kBin / "help" / "discforge.html")) << address;
  if (section.empty()) return;
  if (!fragment.empty()) {
    EXPECT_EQ(fragment, section) << address;
  }
  std::ifstream html(path);
  const std::string text((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("id=\"" + section + "\""), std::string::npos) << path;
}

// What the noting browser was given within `seconds`: the page's path and its fragment (xdg-open
// hands a local page on without it); an empty path when no browser was started.
inline std::pair<std::filesystem::path, std::string> Browsed(const std::filesystem::path& noted, double seconds = 60) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!std::filesystem::exists(noted) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string given;
  std::getline(std::ifstream(noted), given);
  if (given.rfind("file://", 0) == 0) given = given.substr(7);
  const std::size_t hash = given.find('#');
  if (hash == std::string::npos) return {std::filesystem::path(given), ""};
  return {std::filesystem::path(given.substr(0, hash)), given.substr(hash + 1)};
}

// A sound card of the user's: ~/.asoundrc makes ALSA's default device a pipe into a reader that
// takes 44.1 kHz 16-bit stereo in real time (`paced`) or as fast as it comes and, once the program
// closed the device, writes how many bytes it got into `played`. Removed with the object.
class SoundCard {
 public:
  SoundCard(const std::filesystem::path& folder, std::filesystem::path played, bool paced = true)
      : played_(std::move(played)) {
    const std::filesystem::path reader = folder / "card.py";
    std::ofstream(reader) << "import sys, os, time\n"
                             "took, began = 0, time.monotonic()\n"
                             "while True:\n"
                             "    b = sys.stdin.buffer.read(17640)\n"
                             "    if not b: break\n"
                             "    took += len(b)\n"
                          << (paced ? "    time.sleep(max(0.0, began + took / 176400 - time.monotonic()))\n" : "")
                          << "open(sys.argv[1] + '.part', 'w').write(str(took))\n"
                             "os.rename(sys.argv[1] + '.part', sys.argv[1])\n";
    std::ofstream(rc_) << "pcm.!default { type file slave.pcm null format raw file \"|exec python3 " << reader.string()
                       << " " << played_.string() << "\" }\n";
  }
  ~SoundCard() {
    std::error_code ec;
    std::filesystem::remove(rc_, ec);
  }
  SoundCard(const SoundCard&) = delete;
  SoundCard& operator=(const SoundCard&) = delete;
  // The bytes the card took, once the program closed it (waiting up to `seconds`); -1 before.
  long played(double seconds = 0) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!std::filesystem::exists(played_) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(played_);
    long n = -1;
    return in >> n ? n : -1;
  }

 private:
  std::filesystem::path played_;
  std::filesystem::path rc_ = std::filesystem::path(std::getenv("HOME")) / ".asoundrc";
};

// The dialog runner listening where the programs report their windows (each window's faults
// reported as problems), the outside tools the scenarios need, a folder of each test's own in the
// scratch home the bus's run names, and discforge's document where a test scripts it. The runner's
// problems fail the test at its end, and the document is let go of.
class ShippedTest : public ::testing::Test {
 protected:
  explicit ShippedTest(const char* homeVariable, std::vector<const char*> tools = {})
      : homeVariable_(homeVariable), tools_(std::move(tools)) {}
  static void SetUpTestSuite() {
    runner = std::make_unique<ui::testing::DialogRunner>(std::getenv(ui::testing::kDialogRunnerVariable));
    // Every window a scenario meets is checked as a user sees it: a label's Alt key naming no
    // field, a Help greyed or doing nothing, each a problem of the scenario.
    runner->reportFaults(true);
  }
  static void TearDownTestSuite() { runner.reset(); }
  void SetUp() override {
    ASSERT_TRUE(runner->listening()) << runner->socket();
    for (const char* tool : tools_)
      ASSERT_FALSE(platform::testing::findTool(tool).empty()) << "outside tool '" << tool << "' is not installed";
    work = std::filesystem::path(std::getenv(homeVariable_)) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(work);
    runner->takeSeen();
  }
  void TearDown() override {
    (void)windowsSeen();
    if (doc.isBound()) doc.ReleaseDispatch();
  }

  // discforge's document from the bus (the bus starts discforge for it), as a script takes it.
  void start() {
    std::string why;
    ASSERT_TRUE(doc.CreateDispatch(kDiscforgeProgId, &why)) << why;
  }
  platform::automation::CDispatchDriver object(const platform::automation::WireValue& path) {
    EXPECT_EQ(path.type, 'o');
    return doc.Object(path);
  }

  // The windows the runner saw since the last look; its problems fail the test, and on a failure
  // the windows are printed beside them.
  static std::vector<ui::testing::SeenWindow> windowsSeen() {
    e2e::failOnProblems(*runner);
    std::vector<ui::testing::SeenWindow> seen = runner->takeSeen();
    if (HasFailure())
      for (const ui::testing::SeenWindow& w : seen)
        std::fprintf(stderr, "%s %s\n", w.event.c_str(), w.describe().c_str());
    return seen;
  }

  // The windows seen until one holding `match` had `event` ("shown", "pressing"), or `seconds`
  // passed (a failure then).
  std::vector<ui::testing::SeenWindow> seenUntil(const std::string& match, const std::string& event, double seconds) {
    std::vector<ui::testing::SeenWindow> all;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      for (ui::testing::SeenWindow& w : runner->takeSeen()) {
        const bool found = w.event == event && w.holds(match);
        all.push_back(std::move(w));
        if (found) return all;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "no window holding \"" << match << "\" was " << event << " within " << seconds << " s";
    return all;
  }

  // Whether the window `pressed` (as seen when pressed) is gone from the display within `seconds`:
  // what its press set off has come by then, as far as the window tells.
  static bool goneAfterPress(const ui::testing::SeenWindow& pressed, double seconds = 60) {
    if (pressed.pid <= 0) return false;
    const std::string xdotool = platform::testing::findTool("xdotool");
    const auto shows = [&] {
      std::string ids;
      platform::testing::runTool(
          {xdotool, "search", "--all", "--onlyvisible", "--pid", std::to_string(pressed.pid), "--name", ""}, &ids);
      std::istringstream list(ids);
      for (std::string id; list >> id;) {
        std::string name;
        if (platform::testing::runTool({xdotool, "getwindowname", id}, &name) != 0) continue;
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (name == pressed.title) return true;
      }
      return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (shows()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  inline static std::unique_ptr<ui::testing::DialogRunner> runner;
  std::filesystem::path work;
  platform::automation::CDispatchDriver doc;

 private:
  friend class WindowsSeenNotes;
  const char* homeVariable_;
  std::vector<const char*> tools_;
};

// Each scenario notes the windows (and pages) it saw into a file of its own, "Suite.Test.windows" in
// `folder`, and how it ended; e2e/README.md's list of windows is checked against these notes.
class WindowsSeenNotes : public ::testing::EmptyTestEventListener {
 public:
  explicit WindowsSeenNotes(std::filesystem::path folder) : folder_(std::move(folder)) {}
  void OnTestStart(const ::testing::TestInfo& test) override {
    if (!ShippedTest::runner) return;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    file_ = folder_ / (scenario(test) + ".windows");
    std::ofstream(file_, std::ios::trunc) << "scenario\t" << scenario(test) << '\n';
    ShippedTest::runner->recordInto(file_);
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (file_.empty()) return;
    if (ShippedTest::runner) ShippedTest::runner->recordInto({});
    const ::testing::TestResult& r = *test.result();
    std::ofstream(file_, std::ios::app) << "ended\t"
                                        << (r.Skipped()  ? "skipped"
                                            : r.Failed() ? "failed"
                                                         : "passed")
                                        << '\n';
    file_.clear();
  }

 private:
  // "Suite.Test" as the test is written, without a parameterised test's prefix and index.
  static std::string scenario(const ::testing::TestInfo& test) {
    std::string suite = test.test_suite_name(), name = test.name();
    if (const std::size_t slash = suite.find('/'); slash != std::string::npos) suite = suite.substr(slash + 1);
    if (const std::size_t slash = name.find('/'); slash != std::string::npos) name = name.substr(0, slash);
    return suite + "." + name;
  }
  std::filesystem::path folder_, file_;
};

// The test program starts again under a session bus of its own (which starts discforge from its
// .service file) on an X server of its own, with the dialog runner's socket in a scratch folder;
// what the bus and the test start inherit both.
struct ShippedRun {
  const char* homeVariable;    // names the bus's scratch home to the test run under it
  const char* scratchName;     // the scratch folder's name in /tmp
  bool ownHome = false;        // HOME a fresh folder, so what the programs save there stays the test's
  bool windowManager = false;  // openbox frames, stacks and focuses the windows, as a desktop does
};

inline int ShippedMain(int argc, char** argv, const ShippedRun& run) {
  namespace fs = std::filesystem;
  using namespace discforge::automation::testing;
  if (NeedsSessionBus(argc, argv, run.homeVariable)) {
    std::string pattern = std::string("/tmp/") + run.scratchName + "_XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path place = pattern;
    int status = 1;
    {
      ui::testing::VirtualDisplay display(1280, 1024,
                                          run.windowManager ? ui::testing::VirtualDisplay::Manager::Openbox
                                                            : ui::testing::VirtualDisplay::Manager::None);
      if (display.display().empty()) {
        std::fprintf(stderr, "no display: %s\n", display.error().c_str());
      } else {
        ::setenv(ui::testing::kDialogRunnerVariable, (place / "dialogs.sock").c_str(), 1);
        if (run.ownHome) {
          fs::create_directories(place / "home");
          ::setenv("HOME", (place / "home").c_str(), 1);
        }
        status = RunUnderSessionBus(argc, argv, run.homeVariable, DISCFORGE_PROGRAM, kDiscforgeProgId, true);
      }
    }
    std::error_code ec;
    fs::remove_all(place, ec);
    return status;
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
#ifdef E2E_WINDOWS_SEEN_DIR
  ::testing::UnitTest::GetInstance()->listeners().Append(new WindowsSeenNotes(E2E_WINDOWS_SEEN_DIR));
#endif
  return RUN_ALL_TESTS();
}

}  // namespace e2e::shipped
