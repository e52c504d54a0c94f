// The suite as a user on a desktop sets it up: the programs in a folder of their own (its name holds
// a space and a backslash), a fresh home and nothing else, a session bus started as a desktop starts
// it (dbus-run-session, the standard session configuration) and already running when README's steps
// are taken: "discforge /REGSERVER", then a companion. dbus-daemon is the judge: it lists the
// services it can start, and its log names each server it started and the client that asked.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/shipped/start_windows.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/desktop_windows.h"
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

// `script` (sh, "$1" the programs' folder, "$2" the work folder) under a session bus of its own in
// a desktop's environment: HOME, PATH and the display, nothing else (XDG_DATA_DIRS and the other
// search paths the system's defaults). XDG_DATA_HOME is HOME's default spelled out, as dbus-daemon
// takes the home folder from the password database and would read the real user's services. The
// daemon's log and the script's output go to `log`.
int runDesktopSession(const fs::path& home, const std::string& display, const fs::path& bin, const fs::path& work,
                      const std::string& script, const std::vector<std::string>& extra, std::string& log) {
  std::vector<std::string> argv{"/usr/bin/env",          "-i",
                                "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
                                "PATH=/usr/bin:/bin",    "DISPLAY=" + display};
  if (const char* xauth = std::getenv("XAUTHORITY")) argv.push_back(std::string("XAUTHORITY=") + xauth);
  argv.insert(argv.end(), extra.begin(), extra.end());
  for (const char* a : {"timeout", "-k", "10", "300", "dbus-run-session", "--", "/bin/sh", "-c"}) argv.push_back(a);
  argv.push_back(script);
  argv.push_back("sh");
  argv.push_back(bin.string());
  argv.push_back(work.string());
  return runTool(argv, &log);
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

  int runSession(const std::string& script, const std::vector<std::string>& extra, std::string& log) {
    return runDesktopSession(home, display.display(), install / "bin", place.path(), script, extra, log);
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
  runner.expect(
      {{"Image File", "Next >"}, {"Please wait while Twinforge launches Discforge", "", 0}, e2e::kNoSoundOutput});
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
      /usr/bin/python3 "$2/client.py" "round$round" > "$2/round$round-a.txt" &
      a=$!
      /usr/bin/python3 "$2/client.py" "round$round" > "$2/round$round-b.txt" &
      b=$!
      wait $a; echo "client exit $?"
      wait $b; echo "client exit $?"
    done
  )sh";
  std::string log;
  ASSERT_EQ(runSession(script, {}, log), 0) << log;
  EXPECT_EQ(count(log, "client exit 0"), 20u) << log;
  for (int round = 1; round <= 10; ++round) {
    // Each client's line, in a file of its own (the bus daemon's log shares the session's stream):
    // its round, its server's unique name, the free space of its empty layout.
    std::set<std::string> servers;
    for (const char* client : {"a", "b"}) {
      const std::string line = readText(place.path() / ("round" + std::to_string(round) + "-" + client + ".txt"));
      std::istringstream words(line);
      std::string tag, server, space;
      EXPECT_TRUE(words >> tag >> server >> space && tag == "round" + std::to_string(round)) << line << "\n" << log;
      servers.insert(server);
    }
    EXPECT_EQ(servers.size(), 2u) << "round " << round << "\n" << log;
  }
}

// The file types and entries every program's /REGSERVER writes, on a desktop with the system's own
// types (/usr/share/mime): both of xdg-mime's ways to name a file's type (a plain session's
// `mimetype`, GNOME's `gio`) name ours for our files, by their first bytes, and for another
// program's file of one of our extensions what the system's database names; and no registration
// makes itself the default of a type that is not ours.
class DesktopTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.display().empty()) << display.error();
    home = place.path() / "home";
    fs::create_directories(home);
    fs::create_directories(place.path() / "files");
  }

  uit::VirtualDisplay display;
  platform::testing::TempDir place;
  fs::path home;
};

// The patterns (the extension after "*.") and types of the system's database, from its globs2
// ("weight:type:pattern").
std::multimap<std::string, std::string> systemExtensions() {
  std::multimap<std::string, std::string> out;
  std::istringstream lines(readText("/usr/share/mime/globs2"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t a = line.find(':'), b = line.find(':', a + 1);
    if (line.empty() || line[0] == '#' || b == std::string::npos) continue;
    const std::string pattern = line.substr(b + 1, line.find(':', b + 1) - b - 1);
    if (pattern.rfind("*.", 0) == 0) out.emplace(pattern.substr(2), line.substr(a + 1, b - a - 1));
  }
  return out;
}

TEST_F(DesktopTypes, OursByTheirHeaderOthersAsTheSystemNamesThem) {
  REQUIRE_TOOL(xdgMime, "xdg-mime");
  REQUIRE_TOOL(gio, "gio");
  REQUIRE_TOOL(mimetype, "mimetype");
  ASSERT_TRUE(fs::exists("/usr/share/mime/globs2"));
  // Our files as their formats begin: a layout without embedded objects (count, reserved word,
  // marker), a disc image file (RIFF form "imag"), a Video CD layout (0x99 0x65), a Photo CD
  // layout ("CDCATALOG" and its zero).
  const std::map<std::string, std::pair<std::string, std::string>> ours = {
      {"ours.cl2", {std::string("\0\0\0\0\0\0\xef\xbe\xad\xde\0\0", 12), "application/x-discforge-layout"}},
      {"ours.cif", {std::string("RIFF\x04\0\0\0imag", 12), "application/x-discforge-discimage"}},
      {"ours.vcl", {std::string("\x99\x65\0\0\0\0", 6), "application/x-discforge-vcdlayout"}},
      {"ours.pcl", {std::string("CDCATALOG\0\0\0\0\0\0\0\0\0\0\0\0\0", 22), "application/x-discforge-pcdlayout"}},
  };
  for (const auto& [name, file] : ours) std::ofstream(place.path() / "files" / name, std::ios::binary) << file.first;
  const std::string script = R"sh(
    BIN=$1 WORK=$2
    for p in discforge vcdforge pcdforge discdup sessionpick; do "$BIN/$p" /REGSERVER; echo "$p /REGSERVER exit $?"; done
    ls "$HOME/.local/share/mime/packages"
    # Another program's file for each extension we register: a printer job's first bytes.
    for ext in $(sed -n 's/.*<glob pattern="\*\.\([^"]*\)".*/\1/p' "$HOME"/.local/share/mime/packages/halvane-*.xml); do
      printf '\033E\033&l1O printed page' > "$WORK/files/foreign.$ext"
    done
    for f in "$WORK"/files/*; do
      echo "type $(basename "$f") $(xdg-mime query filetype "$f") $(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$f")"
    done
    # The default of every type an entry we wrote lists, here and in a home where nothing is registered.
    PRISTINE="$WORK/pristine"; mkdir -p "$PRISTINE"
    for t in $(sed -n 's/^MimeType=//p' "$HOME"/.local/share/applications/halvane-*.desktop \
                 "$HOME"/.local/share/kio/servicemenus/halvane-*.desktop | tr ';' '\n' | sort -u); do
      for desktop in X-Generic GNOME; do
        after=$(XDG_CURRENT_DESKTOP=$desktop xdg-mime query default "$t")
        before=$(HOME="$PRISTINE" XDG_DATA_HOME="$PRISTINE/.local/share" XDG_CURRENT_DESKTOP=$desktop xdg-mime query default "$t")
        echo "default $t $desktop [$before] [$after]"
      done
    done
  )sh";
  std::string log;
  ASSERT_EQ(runDesktopSession(home, display.display(), kBuild / "bin", place.path(), script, {}, log), 0) << log;
  for (const char* p : {"discforge", "vcdforge", "pcdforge", "discdup", "sessionpick"})
    EXPECT_NE(log.find(std::string(p) + " /REGSERVER exit 0"), std::string::npos) << log;

  std::map<std::string, std::vector<std::string>> named;  // file: the two answers
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> defaults;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag, a, b, c, d;
    words >> tag >> a;
    if (tag == "type" && words >> b >> c) named[a] = {b, c};
    if (tag == "default" && words >> b >> c) {
      std::getline(words >> std::ws, d);
      defaults.emplace_back(a, b, c, d);
    }
  }
  for (const auto& [name, file] : ours)
    EXPECT_EQ(named[name], (std::vector<std::string>{file.second, file.second})) << name << "\n" << log;

  // Every extension we register: a file that is not ours is what the system's database names it,
  // or ours where the system has no type for the extension.
  const auto system = systemExtensions();
  std::set<std::string> extensions;
  for (const auto& [name, answers] : named)
    if (name.rfind("foreign.", 0) == 0) extensions.insert(name.substr(8));
  EXPECT_EQ(extensions, (std::set<std::string>{"cif", "cl2", "pcl", "vcl"})) << log;
  for (const std::string& ext : extensions) {
    const auto [first, last] = system.equal_range(ext);
    if (first == last) {
      EXPECT_EQ(named["foreign." + ext], named["ours." + ext]) << ext;
      continue;
    }
    for (const std::string& answer : named["foreign." + ext])
      EXPECT_TRUE(std::any_of(first, last, [&](const auto& e) { return e.second == answer; }))
          << "foreign." << ext << " named " << answer << "\n"
          << log;
  }
  EXPECT_EQ(named["foreign.pcl"], (std::vector<std::string>{"application/vnd.hp-pcl", "application/vnd.hp-pcl"}));

  // The defaults: ours name our entries; every other type keeps the one it had.
  EXPECT_FALSE(defaults.empty()) << log;
  bool sawFolders = false;
  for (const auto& [type, desktop, before, after] : defaults) {
    sawFolders = sawFolders || type == "inode/directory";
    if (type.rfind("application/x-discforge-", 0) == 0)
      EXPECT_EQ(after.rfind("[halvane-", 0), 0u) << type << " " << desktop << " " << after;
    else
      EXPECT_EQ(after, before) << type << " on " << desktop << "\n" << log;
  }
  EXPECT_TRUE(sawFolders) << "the file manager's entries list folders\n" << log;
}

// README's script, as it stands there, as `work`/make_image.py, and a folder for it to lay out,
// `work`/photos, with one file. False when README has no such script.
bool writeReadmeScript(const fs::path& work) {
  const std::string readme = readText(fs::path(DISCFORGE_SOURCE_DIR) / "README.md");
  const std::size_t section = readme.find("## Driving discforge from a script");
  const std::size_t begin = readme.find("```python\n", section), end = readme.find("\n```\n", begin);
  if (section == std::string::npos || begin == std::string::npos || end == std::string::npos) return false;
  std::ofstream(work / "make_image.py") << readme.substr(begin + 10, end + 1 - (begin + 10));
  fs::create_directories(work / "photos");
  std::ofstream(work / "photos" / "letter.txt") << "a letter";
  return true;
}

// The release tree installed elsewhere (`cmake --install BUILD --prefix P`, as README says) runs
// from there with the build tree's libraries out of sight (a mount namespace of the test's own lays
// an empty folder over BUILD/lib): discforge starts, /REGSERVER registers the installed programs,
// vcdforge reaches the discforge the bus starts, and README's script makes a disc image.
TEST(InstalledTree, RunsFromItsPrefixWithTheBuildTreesLibrariesHidden) {
  REQUIRE_TOOL(readelf, "readelf");
  REQUIRE_TOOL(python, "/usr/bin/python3");
  uit::VirtualDisplay display;
  ASSERT_FALSE(display.display().empty()) << display.error();
  uit::DialogRunner runner(fs::path(::testing::TempDir()) /
                           ("install-dialogs-" + std::to_string(::getpid()) + ".sock"));
  ASSERT_TRUE(runner.listening());
  platform::testing::TempDir place;
  const fs::path prefix = place.path() / "prefix dir", home = place.path() / "home";
  fs::create_directories(home);
  std::string out;
  ASSERT_EQ(runTool({DISCFORGE_CMAKE, "--install", kBuild.string(), "--prefix", prefix.string()}, &out), 0) << out;
  for (const char* p : {"bin/discforge", "bin/vcdforge", "bin/mpegserver", "bin/help/discforge.html",
                        "lib/libisogen.so", "lib/libjoliet.so", "lib/libburnerdrv.so", "lib/libtwaindsm.so"})
    EXPECT_TRUE(fs::exists(prefix / p)) << p << "\n" << out;
  // No RUNPATH names the build tree; each is relative to the file.
  ASSERT_EQ(runTool({readelf, "-d", (prefix / "bin" / "discforge").string()}, &out), 0) << out;
  EXPECT_NE(out.find("[$ORIGIN/../lib]"), std::string::npos) << out;
  EXPECT_EQ(out.find(kBuild.string()), std::string::npos) << out;

  ASSERT_TRUE(writeReadmeScript(place.path()));

  const std::string script = R"sh(
    BIN=$1 WORK=$2
    ls "$(dirname "$BIN")/lib" > /dev/null && echo "prefix lib visible"
    "$BIN/discforge" /REGSERVER; echo "REGSERVER exit $?"
    grep -h '^Exec=' "$HOME"/.local/share/dbus-1/services/*.service "$HOME"/.local/share/applications/halvane-*.desktop
    env -u DISCFORGE_DIALOG_RUNNER DISCFORGE_SCREENSHOT="$WORK/discforge.png" timeout -k 5 120 "$BIN/discforge"
    echo "discforge exit $?"
    env -u DISCFORGE_DIALOG_RUNNER DISCFORGE_SCREENSHOT="$WORK/vcdforge.png" timeout -k 5 120 "$BIN/vcdforge"
    echo "vcdforge exit $?"
    timeout -k 5 240 /usr/bin/python3 "$WORK/make_image.py" "$WORK/photos" "$WORK/out.cif"; echo "script exit $?"
  )sh";
  runner.expect({e2e::kNoSoundOutput, {"the composition of the disc currently being created", "OK"}});
  const fs::path logFile = place.path() / "session.log";
  const int status = platform::testing::inPrivateMountNamespace([&] {
    // The build tree's lib/ empty in here only: the other tests keep theirs.
    if (::mount("tmpfs", (kBuild / "lib").c_str(), "tmpfs", MS_RDONLY, "size=1k") != 0) return 91;
    if (fs::exists(kBuild / "lib" / "libdfplatform.so")) return 92;
    std::string log;
    const int s = runDesktopSession(home, display.display(), prefix / "bin", place.path(), script,
                                    {"DISCFORGE_DIALOG_RUNNER=" + runner.socket().string()}, log);
    std::ofstream(logFile) << log;
    return s;
  });
  const std::string log = readText(logFile);
  ASSERT_EQ(status, 0) << log;
  EXPECT_NE(log.find("REGSERVER exit 0"), std::string::npos) << log;
  // The service and the entries start the installed programs.
  std::istringstream lines(log);
  int execs = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("Exec=") != std::string::npos) {
      ++execs;
      EXPECT_NE(line.find(prefix.string()), std::string::npos) << line;
    }
  EXPECT_GE(execs, 3) << log;
  EXPECT_NE(log.find("discforge exit 0"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(place.path() / "discforge.png")) << log;
  EXPECT_NE(log.find("vcdforge exit 0"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(place.path() / "vcdforge.png")) << log;
  EXPECT_NE(log.find("script exit 0"), std::string::npos) << log;
  EXPECT_NE(log.find("entries added: 2"), std::string::npos) << log;  // the folder and its file
  EXPECT_TRUE(fs::exists(place.path() / "out.cif")) << log;
  EXPECT_EQ(runner.takeProblems(), std::vector<std::string>{});
}

// A 1024 x 768 desktop with a window manager (openbox), a fresh home, and the dialog runner.
class DesktopWindows : public ::testing::Test {
 protected:
  static constexpr int kWidth = 1024, kHeight = 768;
  static constexpr const char* kMainTitle = "Untitled - Halvane Discforge";
  static constexpr const char* kNoteYellow = "#FFFF80";

  void SetUp() override {
    ASSERT_FALSE(display.display().empty()) << display.error();
    ASSERT_TRUE(runner.listening());
    fs::create_directories(home);
  }
  void TearDown() override { endDiscforge(); }

  // discforge started as a user starts it from the desktop's menu (a session of its own, HOME and
  // the display only), running until endDiscforge.
  void startDiscforge() {
    const std::string script = R"sh(
      BIN=$1 WORK=$2
      "$BIN/discforge" &
      DF=$!
      while [ ! -e "$WORK/end" ] && kill -0 $DF 2>/dev/null; do sleep 0.2; done
      kill $DF 2>/dev/null; wait $DF; echo "discforge ended"
    )sh";
    session = std::async(std::launch::async, [this, script] {
      std::string log;
      const int status = runDesktopSession(home, display.display(), kBuild / "bin", place.path(), script,
                                           {"DISCFORGE_DIALOG_RUNNER=" + runner.socket().string()}, log);
      return std::make_pair(status, log);
    });
  }
  // discforge ended and its session gone: the session's log.
  std::string endDiscforge() {
    if (!session.valid()) return {};
    std::ofstream(place.path() / "end") << "end\n";
    const auto [status, log] = session.get();
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("discforge ended"), std::string::npos) << log;
    return log;
  }

  // The display's picture now.
  fs::path screenshot(const std::string& name) {
    const fs::path file = place.path() / (name + ".png");
    EXPECT_TRUE(uit::screenPicture(display.display(), file));
    return file;
  }
  // Where the picture shows the note's yellow: the box round it (empty when none shows).
  static uit::ScreenBox noteYellowBox(const fs::path& picture) {
    uit::ScreenBox b;
    std::string at;
    EXPECT_EQ(runTool({platform::testing::findTool("convert"), picture.string(), "-fill", "black", "+opaque",
                       kNoteYellow, "-format", "%@", "info:"},
                      &at),
              0)
        << at;
    if (std::sscanf(at.c_str(), "%dx%d+%d+%d", &b.width, &b.height, &b.x, &b.y) != 4 || b.width * b.height < 1000)
      return {};
    return b;
  }

  // The dialog titled `title` has come up over the main window, whose Data Files view shows its cue
  // card (the yellow note) where the dialog lies. Judged from outside: the window manager's stacking
  // puts the dialog above the main window, no pixel of the note shows through the dialog on the
  // screen, and every window's frame lies on the screen; moved off the note, the dialog shows the
  // note lying where it was. Each look waits for what a user would see, for as long as a slow
  // machine needs, and only then judges.
  void judgeDialogOverNote(const std::string& title) {
    const std::string shown = display.display();
    std::vector<uit::DesktopWindow> windows;
    const uit::DesktopWindow *dialog = nullptr, *main = nullptr;
    const auto listed = [&] {
      std::string out;
      for (const uit::DesktopWindow& w : windows) out += w.describe() + "\n";
      return out;
    };
    const auto overlap = [](int a, int aw, int b, int bw) { return std::min(a + aw, b + bw) - std::max(a, b); };
    const auto covers = [&](const uit::ScreenBox& a, const uit::ScreenBox& b) {
      return overlap(a.x, a.width, b.x, b.width) > 20 && overlap(a.y, a.height, b.y, b.height) > 20;
    };
    ASSERT_TRUE(uit::waitUntil([&] {
      windows = uit::stackingList(shown);
      dialog = uit::windowNamed(windows, title);
      main = uit::windowNamed(windows, kMainTitle);
      return dialog && main;
    })) << "stacking, bottom to top:\n"
        << listed();
    // A dialog centred on the main window may lie beside the note: the user drags it over the note,
    // kept on the screen.
    const uit::ScreenBox seen = noteYellowBox(screenshot("before"));
    if (seen.width > 0 && !covers(seen, dialog->frame)) {
      const int x = std::max(0, std::min(seen.x, kWidth - dialog->frame.width - 8));
      const int y = std::max(0, std::min(seen.y, kHeight - dialog->frame.height - 8));
      const unsigned long id = dialog->id;
      ASSERT_EQ(runTool({platform::testing::findTool("xdotool"), "windowmove", std::to_string(id), std::to_string(x),
                         std::to_string(y)}),
                0);
      EXPECT_TRUE(uit::waitUntil([&] {
        windows = uit::stackingList(shown);
        dialog = uit::windowNamed(windows, title);
        main = uit::windowNamed(windows, kMainTitle);
        return dialog && main && covers(seen, dialog->frame);
      })) << "the dialog was not moved over the note "
          << seen.describe() << "\n"
          << listed();
    }
    // Both windows shown, and the dialog's picture drawn: none of the note's yellow inside its frame.
    fs::path picture;
    const bool settled = uit::waitUntil([&] {
      windows = uit::stackingList(shown);
      dialog = uit::windowNamed(windows, title);
      main = uit::windowNamed(windows, kMainTitle);
      if (!dialog || !main) return false;
      picture = screenshot("screen");
      return uit::stackingPlace(windows, dialog->id) > uit::stackingPlace(windows, main->id) &&
             uit::pixelsOfColour(picture, kNoteYellow, dialog->frame) == 0;
    });
    ASSERT_TRUE(dialog && main) << "stacking, bottom to top:\n" << listed();
    EXPECT_GT(uit::stackingPlace(windows, dialog->id), uit::stackingPlace(windows, main->id))
        << "the dialog lies below the main window; stacking, bottom to top:\n"
        << listed();
    EXPECT_TRUE(settled) << "the note shows through the dialog at " << dialog->frame.describe() << " ("
                         << uit::pixelsOfColour(picture, kNoteYellow, dialog->frame) << " pixels)\n"
                         << listed();
    const uit::ScreenBox screen{0, 0, kWidth, kHeight};
    for (const uit::DesktopWindow& w : windows) EXPECT_TRUE(screen.holds(w.frame)) << w.describe();
    // The dialog moved off the note: the whole note shows, where the dialog lay.
    const uit::ScreenBox where = dialog->frame;
    ASSERT_EQ(runTool({platform::testing::findTool("xdotool"), "windowmove", std::to_string(dialog->id), "0", "440"}),
              0);
    uit::ScreenBox note;
    EXPECT_TRUE(uit::waitUntil([&] {
      const fs::path moved = screenshot("moved");
      note = uit::pixelsOfColour(moved, kNoteYellow) > 1000 ? noteYellowBox(moved) : uit::ScreenBox{};
      return covers(note, where);
    })) << "the note "
        << note.describe() << " lies off the dialog's place " << where.describe();
  }

  // A first start of discforge on this desktop, its windows answered as `steps` says after the
  // start's own (the splash, the missing sound output, the main window), up to the dialog titled
  // `title`, which is then judged over the Data Files note; discforge ended afterwards.
  void firstStartUpTo(const std::string& title, std::vector<uit::ExpectedWindow> steps, std::chrono::seconds wait) {
    for (const char* tool : {"xdotool", "xprop", "xwininfo", "convert", "import"})
      ASSERT_FALSE(platform::testing::findTool(tool).empty()) << "outside tool '" << tool << "' is not installed";
    steps.insert(steps.begin(), {e2e::kNoSoundOutput, {"Copyright (C) Halvane Corp", "", 0}, {kMainTitle, "", 0}});
    steps.push_back({title, ""});
    runner.expect(steps);
    startDiscforge();
    ASSERT_TRUE(runner.waitSeen(title, wait, "shown")) << ::testing::PrintToString(runner.takeProblems());
    judgeDialogOverNote(title);
    endDiscforge();
    EXPECT_EQ(runner.takeProblems(), std::vector<std::string>{});
    runner.takeSeen();
  }

  uit::VirtualDisplay display{kWidth, kHeight, uit::VirtualDisplay::Manager::Openbox};
  platform::testing::TempDir place;
  uit::DialogRunner runner{place.path() / "dialogs.sock"};
  fs::path home = place.path() / "home";
  std::future<std::pair<int, std::string>> session;
};

// A first start on a 1024 x 768 desktop with a window manager (openbox): the System Tests the start
// offers open over the main window, whose Data Files view shows its cue card where the dialog lies;
// the dialog lies above the card as a desktop user expects (xprop's stacking, ImageMagick on the
// root window, xwininfo and _NET_FRAME_EXTENTS for the frames).
TEST_F(DesktopWindows, NotesStayBelowDialogsAndWindowsOnTheScreen) {
  firstStartUpTo("System Tests", {{"run the System Tester now", "Yes"}}, std::chrono::seconds(240));
}

// A first start whose System Tests are declined goes on to the Disc Wizard, which opens over the
// main window and its Data Files note: the wizard lies above the note (judged as the System Tests).
TEST_F(DesktopWindows, TheDiscWizardLiesAboveTheNote) {
  firstStartUpTo("Discforge Disc Wizard", {{"run the System Tester now", "No"}}, std::chrono::seconds(240));
}

// The System Tests a first start offers, all of them as the sheet suggests: the transfer rate of the
// home folder's drive, the CD-ROM test without an audio CD, then the recorder test on the simulated
// recorder, which ends in "Recorder test results" over the main window and its Data Files note. The
// results lie above the note as a desktop user expects (judged as for the System Tests above).
TEST_F(DesktopWindows, RecorderTestResultsLieAboveTheNote) {
  const std::string picker = "Select drive for transfer rate test";
  firstStartUpTo("Recorder test results",
                 {{"run the System Tester now", "Yes"},
                  {"check a variety of aspects of your system", "Do Test"},
                  {picker, "Test"},
                  {"Checking the data transfer rate", "", 0},
                  {"could not find enough small files", "OK", 0},
                  {"Drive Transfer Rate", "OK", 0},
                  {picker, "Done"},
                  {"Checking drive sim:CD-ROM", "", 0},
                  {"insert a CD containing 1 or more audio tracks", "Cancel", 0},
                  {"Select the CD-ROM drive to use for reading digital audio", "Cancel", 0},
                  {"Recorder test progress", "", 0}},
                 std::chrono::seconds(300));
}

// README's script on a 1024 x 768 desktop with openbox: the progress dialog of Create Image, which
// shows more when the image is done, lies wholly on the screen when its OK is pressed at 100%, as
// does every window the run showed (the frames the window manager gave them).
TEST_F(DesktopWindows, TheFinishedProgressDialogStaysOnTheScreen) {
  REQUIRE_TOOL(python, "/usr/bin/python3");
  ASSERT_TRUE(writeReadmeScript(place.path()));
  const std::string progress = "the composition of the disc currently being created";
  runner.expect({e2e::kNoSoundOutput, {"Copyright (C) Halvane Corp", "", 0}, {progress, "OK", 1, {}, {}, {}, "100%"}});
  const std::string script = R"sh(
    BIN=$1 WORK=$2
    "$BIN/discforge" /REGSERVER || exit 1
    timeout -k 5 240 /usr/bin/python3 "$WORK/make_image.py" "$WORK/photos" "$WORK/out.cif"; echo "script exit $?"
  )sh";
  std::string log;
  ASSERT_EQ(runDesktopSession(home, display.display(), kBuild / "bin", place.path(), script,
                              {"DISCFORGE_DIALOG_RUNNER=" + runner.socket().string()}, log),
            0)
      << log;
  EXPECT_NE(log.find("script exit 0"), std::string::npos) << log;
  EXPECT_EQ(runner.takeProblems(), std::vector<std::string>{});
  bool pressed = false;
  for (const uit::SeenWindow& w : runner.takeSeen()) {
    EXPECT_TRUE(w.screen.width > 0 && w.screen.holds(w.frame))
        << w.frame.describe() << " on " << w.screen.describe() << ": " << w.describe();
    pressed = pressed || (w.event == "pressing" && w.holds(progress));
  }
  EXPECT_TRUE(pressed) << log;
}

}  // namespace
