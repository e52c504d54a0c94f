// The suite as a user on a desktop sets it up: the programs in a folder of their own (its name holds
// a space and a backslash), a fresh home and nothing else, a session bus started as a desktop starts
// it (dbus-run-session, the standard session configuration) and already running when README's steps
// are taken: "discforge /REGSERVER", then a companion. dbus-daemon is the judge: it lists the
// services it can start, and its log names each server it started and the client that asked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "ui/core/testing/dialog_runner.h"

namespace {

namespace fs = std::filesystem;
namespace uit = ui::testing;
using platform::testing::runTool;

const fs::path kBuild = DISCFORGE_BINARY_DIR;

std::string readText(const fs::path& p) {
  const auto b = platform::testing::readFile(p);
  return std::string(b.begin(), b.end());
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A folder's files as hard links (a copy where links cannot be made).
void installTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& e : fs::directory_iterator(from)) {
    const fs::path target = to / e.path().filename();
    if (e.is_directory()) {
      installTree(e.path(), target);
      continue;
    }
    std::error_code ec;
    fs::create_hard_link(e.path(), target, ec);
    if (ec) fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
  }
}

class DesktopBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.display().empty()) << display.error();
    install = place.path() / "opt" / "disc forge\\suite";
    home = place.path() / "home";
    fs::create_directories(install / "bin");
    for (const char* program : {"discforge", "mpegserver", "vcdforge", "discdup"})
      fs::create_hard_link(kBuild / "bin" / program, install / "bin" / program);
    installTree(kBuild / "bin" / "help", install / "bin" / "help");
    installTree(kBuild / "lib", install / "lib");
    fs::create_directories(home);
  }

  // `script` (sh, "$1" the programs' folder, "$2" the work folder) under a session bus of its own in
  // a desktop's environment: HOME, PATH and the display. XDG_DATA_HOME is HOME's default spelled
  // out, as dbus-daemon takes the home folder from the password database and would read the real
  // user's services. The daemon's log and the script's output go to `log`.
  int runSession(const std::string& script, const std::vector<std::string>& extra, std::string& log) {
    std::vector<std::string> argv{"/usr/bin/env",          "-i",
                                  "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
                                  "PATH=/usr/bin:/bin",    "DISPLAY=" + display.display()};
    if (const char* xauth = std::getenv("XAUTHORITY")) argv.push_back(std::string("XAUTHORITY=") + xauth);
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const char* a : {"timeout", "-k", "10", "300", "dbus-run-session", "--", "/bin/sh", "-c"}) argv.push_back(a);
    argv.push_back(script);
    argv.push_back("sh");
    argv.push_back((install / "bin").string());
    argv.push_back(place.path().string());
    return runTool(argv, &log);
  }

  uit::VirtualDisplay display;
  platform::testing::TempDir place;
  fs::path install, home;
};

// README's set-up on a running bus, then vcdforge (its window grabbed, which it shows once it
// has reached discforge and the encoding server) and discdup with a disc image (Next pressed on its
// image page, which has it start discforge and list its recorders); then /UNREGSERVER.
TEST_F(DesktopBus, ReadmeStepsLetTheCompanionsStartDiscforge) {
  // The smallest file discdup takes for a disc image: its three forms.
  {
    std::ofstream image(place.path() / "copy.cif", std::ios::binary);
    for (const char* form : {"imag", "disc", "ofs "}) image << "RIFF" << std::string("\4\0\0\0", 4) << form;
  }
  uit::DialogRunner runner(place.path() / "dialogs.sock");
  ASSERT_TRUE(runner.listening());
  // Each discforge the bus starts says, on a machine without a sound output, what it cannot do.
  runner.expect({{"Image File", "Next >"},
                 {"Please wait while Twinforge launches Discforge", "", 0},
                 {"no sound output can be opened", "OK", 0}});
  const std::string script = R"sh(
    BIN=$1 WORK=$2
    names() {
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.ListActivatableNames > "$WORK/$1.txt"
    }
    running() {
      for p in /proc/[0-9]*; do [ "$(readlink $p/exe 2>/dev/null)" = "$BIN/discforge" ] && return 0; done
      return 1
    }
    "$BIN/discforge" /REGSERVER; echo "REGSERVER exit $?"
    names registered
    env -u DISCFORGE_DIALOG_RUNNER DISCFORGE_SCREENSHOT="$WORK/vcdforge.png" timeout -k 5 120 "$BIN/vcdforge"
    echo "vcdforge exit $?"
    # vcdforge's discforge ends with its client.
    for i in $(seq 1 60); do running || break; sleep 0.5; done
    "$BIN/discdup" "$WORK/copy.cif" &
    DUP=$!
    # Until the discforge the bus starts for discdup has run for a while, discdup has ended, or a
    # minute has gone.
    served=0
    for i in $(seq 1 120); do
      kill -0 $DUP 2>/dev/null || break
      running && served=$((served + 1))
      [ $served -ge 10 ] && break
      sleep 0.5
    done
    kill $DUP 2>/dev/null
    for i in $(seq 1 60); do running || break; sleep 0.5; done
    "$BIN/discforge" /UNREGSERVER; echo "UNREGSERVER exit $?"
    names unregistered
  )sh";
  std::string log;
  EXPECT_EQ(runSession(script, {"DISCFORGE_DIALOG_RUNNER=" + runner.socket().string()}, log), 0) << log;
  EXPECT_NE(log.find("REGSERVER exit 0"), std::string::npos) << log;
  const std::string registered = readText(place.path() / "registered.txt");
  EXPECT_NE(registered.find("\"Discforge.Document._1\""), std::string::npos) << registered;
  EXPECT_NE(registered.find("\"Clipserve.Document\""), std::string::npos) << registered;

  EXPECT_NE(log.find("vcdforge exit 0"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(place.path() / "vcdforge.png")) << log;
  // One discforge for each companion, and the encoding server for vcdforge, each started by the bus.
  EXPECT_EQ(count(log, "Successfully activated service 'Discforge.Document._1'"), 2u) << log;
  EXPECT_GE(count(log, "Successfully activated service 'Clipserve.Document'"), 1u) << log;
  // discdup reached discforge: no message that it could not, none that it found no recorder; and
  // no window sends the user to what only Windows has.
  EXPECT_EQ(runner.takeProblems(), std::vector<std::string>{});
  for (const uit::SeenWindow& w : runner.takeSeen())
    for (const std::string& text : w.texts) EXPECT_EQ(text.find("Windows"), std::string::npos) << w.describe();

  EXPECT_NE(log.find("UNREGSERVER exit 0"), std::string::npos) << log;
  const std::string unregistered = readText(place.path() / "unregistered.txt");
  EXPECT_EQ(unregistered.find("Discforge.Document._1"), std::string::npos) << unregistered;
  EXPECT_EQ(unregistered.find("Clipserve.Document"), std::string::npos) << unregistered;
}

// README's scripting client, started twice at the same moment, ten times over: the bus starts one
// discforge for both, and each client still ends with a discforge, and a document, of its own.
TEST_F(DesktopBus, TwoReadmeClientsAtOnceEachGetADocumentOfTheirOwn) {
  REQUIRE_TOOL(python, "/usr/bin/python3");
  const std::string readme = readText(fs::path(DISCFORGE_SOURCE_DIR) / "README.md");
  const std::size_t section = readme.find("## Driving discforge from a script");
  ASSERT_NE(section, std::string::npos);
  const std::size_t begin = readme.find("```python\n", section) + 10, end = readme.find("folder, image = ", begin);
  ASSERT_NE(end, std::string::npos);
  std::ofstream(place.path() / "client.py")
      << readme.substr(begin, end - begin)
      << "document = Obj(\"/\")\nprint(sys.argv[1], SERVER, document.EstimateFreeSpace())\n";
  const std::string script = R"sh(
    "$1/discforge" /REGSERVER > /dev/null || exit 1
    for round in 1 2 3 4 5 6 7 8 9 10; do
      /usr/bin/python3 "$2/client.py" "round$round" &
      a=$!
      /usr/bin/python3 "$2/client.py" "round$round" &
      b=$!
      wait $a; echo "client exit $?"
      wait $b; echo "client exit $?"
    done
  )sh";
  std::string log;
  ASSERT_EQ(runSession(script, {}, log), 0) << log;
  EXPECT_EQ(count(log, "client exit 0"), 20u) << log;
  for (int round = 1; round <= 10; ++round) {
    // Each client's line: its round, its server's unique name, the free space of its empty layout.
    std::set<std::string> servers;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string tag, server, space;
      if (words >> tag >> server >> space && tag == "round" + std::to_string(round)) servers.insert(server);
    }
    EXPECT_EQ(servers.size(), 2u) << "round " << round << "\n" << log;
  }
}

}  // namespace
