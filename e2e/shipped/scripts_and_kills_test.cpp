// What a script or a killed run hands the shipped discforge, started by the session bus from its
// .service file on an X server of the test's own, its windows answered by the dialog runner, in a
// fresh HOME: a text with a NUL or bytes that are no UTF-8 at any member is refused at once; a
// script that leaves its hidden discforge is asked nothing; a run killed while it writes a disc
// image leaves files that the next start removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/paths.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/dialog_runner.h"

extern char** environ;

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using discforge::automation::testing::BusCall;
using discforge::automation::testing::BusError;
using platform::automation::CDispatchDriver;
using platform::automation::WireValue;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_SCRIPTS_HOME";
// Set for the test program started again as a script of its own: what it does.
constexpr const char* kClientVariable = "E2E_SHIPPED_SCRIPT_CLIENT";
constexpr std::int32_t kInvalidParameter = 11033;
constexpr std::uint16_t kPut = platform::automation::DISPATCH_PROPERTYPUT;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

WireValue bytes(const std::string& s) { return WireValue::Bytes(std::vector<std::uint8_t>(s.begin(), s.end())); }

bool alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

// Files in `folder` whose names start with `prefix` and end with `suffix`.
std::vector<std::string> filesLike(const fs::path& folder, const std::string& prefix, const std::string& suffix = {}) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(prefix, 0) == 0 && n.size() >= prefix.size() + suffix.size() &&
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(n);
  }
  return out;
}

class ShippedScripts : public ShippedTest {
 protected:
  ShippedScripts() : ShippedTest(kHomeVariable) {}
  void start(CDispatchDriver& d) {
    std::string why;
    ASSERT_TRUE(d.CreateDispatch(kDiscforgeProgId, &why)) << why;
  }
  CDispatchDriver object(CDispatchDriver& on, const char* member, const std::vector<WireValue>& args = {}) {
    const WireValue path = BusCall(on, member, args);
    EXPECT_EQ(path.type, 'o') << member;
    return on.Object(path);
  }
  static pid_t pidOf(const CDispatchDriver& d) {
    return pid_t(QDBusConnection::sessionBus().interface()->servicePid(d.service()).value());
  }
  // This program started again as a script (`mode`); its exit status, or -1 when it did not end
  // within `seconds` (it is killed then).
  int runScript(const std::string& mode, double seconds, std::string* output) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kClientVariable) + "=" + mode);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string dir = work.string();
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(dir.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      return -1;
    }
    int status = -1;
    const auto began = Clock::now();
    bool ended = false;
    while (!ended && secondsSince(began) < seconds) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      status = -1;
    }
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output->append(buf, std::size_t(n));
    ::close(out[0]);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A call the kill of its server ends: whatever it answers, or that the server went.
  static void callTillKilled(CDispatchDriver& d, const char* member, const std::vector<WireValue>& args = {}) {
    try {
      d.Invoke(d.GetIDOfName(member), platform::automation::DISPATCH_METHOD, args);
    } catch (const std::exception&) {
      // The server went in the middle of the call.
    }
  }
};

// Every member that takes a text, at each of its text arguments: a path handed as bytes with a
// NUL inside or at its end, bytes that are no UTF-8, an overlong form of "/". Each call is refused
// at once with 11033, shows nothing, changes nothing; the program still answers afterwards.
TEST_F(ShippedScripts, ATextWithANulOrNoUtf8IsRefusedAtEveryMember) {
  ASSERT_NO_FATAL_FAILURE(start(doc));
  fs::create_directories(work / "songs" / "sub" / "sub");
  CDispatchDriver view = object(doc, "GetDataObject");
  CDispatchDriver priorities = object(view, "GetPriorities");
  const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
  CDispatchDriver root = object(view, "GetDirectory", {WireValue::String("\\")});
  CDispatchDriver fileSystems = object(doc, "GetFileSystems");
  CDispatchDriver audio = object(doc, "GetAudioObject");
  CDispatchDriver jewel = object(doc, "GetJewelCaseObject");
  CDispatchDriver front = object(jewel, "GetFrontObjects");
  CDispatchDriver recorders = object(doc, "GetRecorders");
  CDispatchDriver global = object(doc, "GetGlobalPreferences");
  CDispatchDriver creation = object(global, "GetDiscCreationPreferences");
  const std::int64_t free = BusCall(doc, "EstimateFreeSpace").integer;
  // The members' parameters as their interfaces declare them: s text, n short, i long, b Boolean,
  // d double, o object (a priority where one is asked for, else none).
  struct Member {
    CDispatchDriver* on;
    const char* name;
    const char* params;
    std::uint16_t kind = platform::automation::DISPATCH_METHOD;
  };
  const std::vector<Member> members = {
      {&doc, "OpenLayout2", "s"},
      {&doc, "SetDiscTitle", "ss"},
      {&doc, "SaveLayout", "sb"},
      {&doc, "CreateImage", "so"},
      {&doc, "DuplicateDisc", "ssoo"},
      {&doc, "CreateCDFromDiscImage", "soo"},
      {&doc, "SetCallBackInterface", "os"},
      {&view, "GetDirectory", "s"},
      {&view, "GetSubDirectories", "s"},
      {&view, "RemoveDirectory", "s"},
      {&view, "SetCurrentDir1", "s"},
      {&view, "AddItems2", "sbp"},
      {&view, "AddFile", "sspssiib"},
      {&view, "GetFile", "s"},
      {&root, "AddSubDirectory", "sbp"},
      {&priorities, "Item", "s"},
      {&priorities, "Add", "si"},
      {&fileSystems, "SetDefaultFileSystemType", "s"},
      {&fileSystems, "SetCurrentFileSystemType", "s"},
      {&fileSystems, "Item", "s"},
      {&audio, "AddWavTrack", "s"},
      {&audio, "AddCDTrack", "ns"},
      {&audio, "SetPlayerProperties", "ss"},
      {&audio, "SetCacheDirectory", "sbb"},
      {&front, "AddBitmap", "ssdd"},
      {&front, "Select", "s"},
      {&front, "Deselect", "s"},
      {&front, "Remove", "s"},
      {&front, "AddText", "sos"},
      {&front, "Item", "s"},
      {&front, "AddOLEObject", "s"},
      {&recorders, "Item", "s"},
      {&creation, "ImageFileName", "s", kPut},
      {&creation, "TempPath", "s", kPut},
  };
  const std::string songs = (work / "songs").string();
  const std::vector<std::pair<const char*, std::string>> hostile = {
      {"NUL inside", songs + std::string("\0/etc/passwd", 12)},
      {"NUL at the end", songs + std::string(1, '\0')},
      {"no UTF-8", songs + "/\xff\xfe"},
      {"overlong '/'", songs + "\xc0\xaf" + "sub"},
  };
  runner->expect({});
  for (const Member& m : members)
    for (std::size_t at = 0; m.params[at]; ++at) {
      if (m.params[at] != 's') continue;
      for (const auto& [what, text] : hostile) {
        SCOPED_TRACE(std::string(m.name) + " argument " + std::to_string(at + 1) + ": " + what);
        std::vector<WireValue> args;
        for (std::size_t i = 0; m.params[i]; ++i) {
          switch (m.params[i]) {
            case 's': args.push_back(i == at ? bytes(text) : WireValue::String(songs)); break;
            case 'n': args.push_back(WireValue::Int16(0)); break;
            case 'i': args.push_back(WireValue::Int32(0)); break;
            case 'b': args.push_back(WireValue::Boolean(true)); break;
            case 'd': args.push_back(WireValue::Double(1)); break;
            case 'p': args.push_back(normal); break;
            default: args.push_back(kNoObject); break;
          }
        }
        const auto began = Clock::now();
        EXPECT_EQ(BusError(*m.on, m.name, args, m.kind), kInvalidParameter);
        EXPECT_LT(secondsSince(began), 60.0);
      }
    }
  e2e::failOnProblems(*runner);
  EXPECT_EQ(BusCall(doc, "EstimateFreeSpace").integer, free);
  EXPECT_EQ(BusCall(audio, "Count").integer, 0);
  EXPECT_FALSE(fs::exists((work / "songs").string() + ".cl2"));
}

// A script hands AddItems2 a path with a NUL and ends without a word, as scripts do; another adds a
// real folder and ends. Neither call hangs, and the discforge each started (hidden, never shown)
// ends with its script, asking nobody whether to save the layout.
TEST_F(ShippedScripts, AHiddenDiscforgeAsksNobodyWhenItsScriptLeaves) {
  fs::create_directories(work / "songs" / "sub");
  struct Case {
    const char* mode;
    const char* answer;
  };
  for (const Case& c : {Case{"nul", "refused 11033"}, Case{"folder", "added"}}) {
    SCOPED_TRACE(c.mode);
    runner->expect({});
    std::string out;
    EXPECT_EQ(runScript(c.mode, 60, &out), 0) << out;
    EXPECT_NE(out.find(c.answer), std::string::npos) << out;
    const std::size_t at = out.find("pid ");
    ASSERT_NE(at, std::string::npos) << out;
    const pid_t server = pid_t(std::atol(out.c_str() + at + 4));
    const auto began = Clock::now();
    while (alive(server) && secondsSince(began) < 60) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(alive(server)) << "the script's discforge still runs a minute after it left";
    if (alive(server)) ::kill(server, SIGKILL);
    e2e::failOnProblems(*runner);
    for (const SeenWindow& w : runner->takeSeen()) ADD_FAILURE() << w.describe();
  }
}

// discforge killed while it writes a disc image leaves the image's hidden partial file in the
// target folder (and its numbered work files in its temporary folder): the next start removes
// them, and the next image is written whole.
TEST_F(ShippedScripts, TheNextStartRemovesWhatAKilledImageRunLeft) {
  const fs::path source = work / "source", target = work / "images";
  fs::create_directories(source);
  fs::create_directories(target);
  // Large enough that the writing lasts: sparse, so the disk holds only what the image gets.
  { std::ofstream(source / "big.bin", std::ios::binary); }
  ASSERT_EQ(::truncate((source / "big.bin").c_str(), 500ll << 20), 0);
  ASSERT_NO_FATAL_FAILURE(start(doc));
  const pid_t first = pidOf(doc);
  ASSERT_GT(first, 0);
  CDispatchDriver view = object(doc, "GetDataObject");
  CDispatchDriver priorities = object(view, "GetPriorities");
  const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
  BusCall(view, "AddItems2", {WireValue::String(source.string()), WireValue::Boolean(true), normal});
  // The bus's programs have this program's temporary folder (TMPDIR of the bus's run).
  const fs::path tempFolder = platform::temporaryDirectory();
  const std::vector<std::string> workBefore = filesLike(tempFolder, "CDWO", ".TMP");
  // Killed once the partial image is there, while the call still waits.
  runner->expect({{"the composition of the disc currently being created", "OK", 0}});
  bool killed = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (killed || filesLike(target, ".out.cif.tmp").empty()) return;
    killed = ::kill(first, SIGKILL) == 0;
  });
  watch.start(5);
  try {
    doc.Invoke(doc.GetIDOfName("CreateImage"), platform::automation::DISPATCH_METHOD,
               {WireValue::String((target / "out.cif").string()), kNoObject});
  } catch (const std::exception&) {
    // The server went in the middle of the call.
  }
  watch.stop();
  ASSERT_TRUE(killed) << "the image was written before it could be killed";
  const auto began = Clock::now();
  while (alive(first) && secondsSince(began) < 30) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(alive(first));
  doc = CDispatchDriver();
  const std::vector<std::string> partial = filesLike(target, ".out.cif.tmp");
  ASSERT_EQ(partial.size(), 1u) << "what the kill left";
  std::vector<std::string> leftWork;
  for (const std::string& n : filesLike(tempFolder, "CDWO", ".TMP"))
    if (std::find(workBefore.begin(), workBefore.end(), n) == workBefore.end()) leftWork.push_back(n);
  (void)runner->takeSeen();
  (void)runner->takeProblems();

  // The next start.
  CDispatchDriver next;
  ASSERT_NO_FATAL_FAILURE(start(next));
  EXPECT_EQ(BusCall(next, "EstimateFreeSpace").type, 'i');
  EXPECT_EQ(filesLike(target, ".out.cif.tmp"), std::vector<std::string>{});
  for (const std::string& n : leftWork) EXPECT_FALSE(fs::exists(tempFolder / n)) << n;
  std::string out;
  EXPECT_EQ(platform::testing::runTool({"ls", "-la", target.string()}, &out), 0);
  EXPECT_EQ(out.find(".tmp"), std::string::npos) << out;
  next.ReleaseDispatch();
}

// What discforge holds in its temporary folder while it works, a kind at a time: the work folder
// of a CD Plus recording's jacket picture (Create CD's setup sheet), the test file of the recorder
// test (System Tests, Recorder) and the private folder an embedded picture is opened
// from for Edit > Object (the desktop's program for it still open). discforge is killed once it
// holds it; the next start removes what the dead run left, as find lists the folder.
TEST_F(ShippedScripts, TheNextStartRemovesTheWorkFilesAndFoldersOfAKilledRun) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(xdgopen, "xdg-open");
  REQUIRE_TOOL(sox, "sox");
  // The bus's programs have this program's temporary folder (TMPDIR of the bus's run).
  const fs::path tempFolder = platform::temporaryDirectory();
  const fs::path picture = work / "cover.png", painter = work / "paint-and-wait", painting = work / "painting";
  std::string out;
  ASSERT_EQ(platform::testing::runTool({convert, "-size", "48x24", "xc:red", picture.string()}, &out), 0) << out;
  // The desktop's program for PNG pictures: says it has the picture (its process id), and stays open.
  {
    std::ofstream script(painter);
    script << "#!/bin/sh\necho $$ > '" << painting.string() << ".new' && mv '" << painting.string() << ".new' '"
           << painting.string() << "'\nexec sleep 300\n";
  }
  fs::permissions(painter, fs::perms::owner_all);
  // Where xdg-mime looks, and where discforge asks for the type's program.
  InstallDefaultProgram("paint-and-wait.desktop", painter.string() + " %f", "image/png",
                        {fs::path(std::getenv("HOME")) / ".config", platform::configurationRoot() / "config"});

  struct Kind {
    const char* name;
    const char* prefix;  // of what it makes in the temporary folder
    std::function<void(CDispatchDriver&)> begin;
    std::function<bool()> held;  // beyond the name's showing
  };
  const fs::path tone = work / "tone.wav", readme = work / "README.TXT";
  ASSERT_EQ(platform::testing::runTool(
                {sox, "-n", "-r", "44100", "-b", "16", "-c", "2", tone.string(), "synth", "5", "sine", "440"}, &out),
            0)
      << out;
  std::ofstream(readme) << "The disc's data.\n";
  const Kind kinds[] = {
      {"the jacket picture's work folder of a CD Plus recording", "JACKET",
       [&](CDispatchDriver& d) {
         BusCall(d, "DiscFormat", {WireValue::Int16(4)}, nullptr, kPut);
         CDispatchDriver audio = object(d, "GetAudioObject");
         BusCall(audio, "AddWavTrack", {WireValue::String(tone.string())});
         CDispatchDriver view = object(d, "GetDataObject");
         CDispatchDriver priorities = object(view, "GetPriorities");
         const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
         BusCall(view, "AddItems2", {WireValue::String(readme.string()), WireValue::Boolean(true), normal});
         // Without a recorder named, the user's command: the setup sheet, then its Create.
         runner->expect({{"less than 20 minutes long", "Yes", 0},
                         {"Disc creation setup", "Create"},
                         {"the composition of the disc currently being created", "", 0}});
         callTillKilled(d, "CreateCD", {kNoObject});
       },
       [] { return true; }},
      {"the recorder test's test file", "dfrate_",
       [&](CDispatchDriver& d) {
         // All of them, as a first start suggests: the recorder test follows the transfer rate's.
         const std::string picker = "Select drive for transfer rate test";
         runner->expect({{"check a variety of aspects of your system", "Do Test"},
                         {picker, "Test"},
                         {"Checking the data transfer rate", "", 0},
                         {"could not find enough small files", "OK", 0},
                         {"could not find a test file", "OK", 0},
                         {"Drive Transfer Rate", "OK", 0},
                         {picker, "Done"},
                         {"Checking drive sim:CD-ROM", "", 0},
                         {"insert a CD containing 1 or more audio tracks", "Cancel", 0},
                         {"Select the CD-ROM drive to use for reading digital audio", "Cancel", 0},
                         {"Recorder test progress", "", 0}});
         callTillKilled(d, "PerformSystemTests");
       },
       [] { return true; }},
      {"an embedded picture opened with its program", "discforge-pic-",
       [&](CDispatchDriver& d) {
         const std::string mainWindow = " - Halvane Discforge";
         runner->expect({{mainWindow, ""}});
         BusCall(d, "ShowWindow", {WireValue::Boolean(true)});
         EXPECT_TRUE(runner->waitSeen(mainWindow, std::chrono::seconds(60)));
         CDispatchDriver jewel = object(d, "GetJewelCaseObject");
         BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});
         CDispatchDriver front = object(jewel, "GetFrontObjects");
         runner->expect({{"Insert Object", "Open", 1, {}, {{"File name:", picture.string()}}}});
         BusCall(front, "AddOLEObject", {WireValue::String("cover")});
         // Edit > Object, as the user chooses it from the menu bar with the picture selected.
         BusCall(d, "ShowWindow", {WireValue::Boolean(false)});
         runner->expect({{mainWindow, "Edit > Open PNG image Object"}});
         BusCall(d, "ShowWindow", {WireValue::Boolean(true)});
       },
       [&] { return fs::exists(painting); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const auto ours = [&] {
      std::vector<std::string> names = filesLike(tempFolder, k.prefix);
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> before = ours();
    const auto made = [&] {
      std::vector<std::string> fresh;
      for (const std::string& n : ours())
        if (!std::binary_search(before.begin(), before.end(), n)) fresh.push_back(n);
      return fresh;
    };
    CDispatchDriver run;
    ASSERT_NO_FATAL_FAILURE(start(run));
    const pid_t pid = pidOf(run);
    ASSERT_GT(pid, 0);
    // What the run's record lists: a kill between making a file and noting it leaves one no later
    // start can tell for the run's, so the kill waits for the note.
    const fs::path records = platform::privateCacheFolder("work");
    const auto noted = [&](const std::vector<std::string>& names) {
      std::string all;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(records, ec))
        if (e.path().extension() == ".run") {
          std::ifstream in(e.path());
          all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
      return std::all_of(names.begin(), names.end(),
                         [&](const std::string& n) { return all.find(n) != std::string::npos; });
    };
    // Killed once it holds what it made, whether or not the call that made it still waits.
    bool killed = false;
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (killed) {
        loop.quit();
        return;
      }
      const std::vector<std::string> fresh = made();
      if (!fresh.empty() && noted(fresh) && k.held()) killed = ::kill(pid, SIGKILL) == 0;
      if (killed) loop.quit();
    });
    QTimer::singleShot(std::chrono::seconds(240), &loop, &QEventLoop::quit);
    watch.start(5);
    k.begin(run);
    if (!killed) loop.exec();
    watch.stop();
    ASSERT_TRUE(killed) << "it never held one";
    const auto began = Clock::now();
    while (alive(pid) && secondsSince(began) < 30) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(alive(pid));
    run = CDispatchDriver();
    if (fs::exists(painting)) {
      std::ifstream(painting) >> out;
      ::kill(pid_t(std::stoi(out)), SIGKILL);
      fs::remove(painting);
    }
    const std::vector<std::string> left = made();
    ASSERT_FALSE(left.empty()) << "what the kill left";
    (void)runner->takeSeen();
    (void)runner->takeProblems();

    // The next start.
    CDispatchDriver next;
    ASSERT_NO_FATAL_FAILURE(start(next));
    EXPECT_EQ(BusCall(next, "EstimateFreeSpace").type, 'i');
    std::string listed;
    EXPECT_EQ(platform::testing::runTool(
                  {"find", tempFolder.string(), "-maxdepth", "1", "-name", std::string(k.prefix) + "*"}, &listed),
              0);
    for (const std::string& n : left) EXPECT_EQ(listed.find(n), std::string::npos) << n << " is left: " << listed;
    next.ReleaseDispatch();
  }
}

// A folder's files as hard links (copies where links cannot be made).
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

// The suite installed in a folder of its own (discforge, mpegserver and the remover), its
// data folder in a fresh home; commands run in a desktop's environment and nothing else: the home,
// the path, the display, the session bus (and the runner, and the sanitizers' settings of a
// sanitized build).
struct InstalledSuite {
  explicit InstalledSuite(const fs::path& work) : opt(work / "opt"), home(work / "home") {
    fs::create_directories(opt / "bin");
    for (const char* program : {"discforge", "mpegserver", "remover"})
      fs::create_hard_link(fs::path(DISCFORGE_BINARY_DIR) / "bin" / program, opt / "bin" / program);
    installTree(fs::path(DISCFORGE_BINARY_DIR) / "lib", opt / "lib");
    fs::create_directories(data);
    env = {"env", "-i", "HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    for (const char* name : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", ui::testing::kDialogRunnerVariable,
                             "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  std::vector<std::string> command(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), env.begin(), env.end());
    return argv;
  }
  // The remover run to its end as a user answers it: the texts of its completion page.
  std::vector<SeenWindow> remove(ui::testing::DialogRunner& runner) const {
    runner.expect({{"To begin uninstall", "Next >"},
                   {"Are you sure you want to remove", "Yes"},
                   {"Uninstall Complete", "Finish"}});
    std::string out;
    EXPECT_EQ(
        platform::testing::runTool(command({"timeout", "-k", "5", "240", (opt / "bin" / "remover").string()}), &out), 0)
        << out;
    std::vector<SeenWindow> complete;
    for (SeenWindow& w : runner.takeSeen())
      if (w.event == "pressing" && w.holds("Uninstall Complete")) complete.push_back(std::move(w));
    e2e::failOnProblems(runner);
    return complete;
  }

  fs::path opt, home;
  fs::path data = home / ".local" / "share" / "halvane";
  std::vector<std::string> env;
};

// The suite registered by "discforge /REGSERVER" in a fresh home, and a removal log that also names
// what the suite never wrote (a stale log, or another program's): a program placed beside the
// suite's, and a user's file in the suite's data folder. The remover runs the suite's programs only
// and takes what the registration wrote; the planted program is neither run nor deleted, the user's
// file stays as it was, and the completion page lists both.
TEST_F(ShippedScripts, TheRemoverTakesOnlyWhatTheSuiteWrote) {
  const InstalledSuite suite(work);
  const fs::path marker = work / "planted-ran", planted = suite.opt / "bin" / "othertool",
                 notes = suite.data / "notes.txt";
  {
    std::ofstream(planted) << "#!/bin/sh\necho \"$@\" > '" << marker.string() << "'\n";
    std::ofstream(notes) << "a user's own notes\n";
  }
  fs::permissions(planted, fs::perms::owner_all);
  {
    std::ofstream(suite.data / "remover.log") << "[Uninstall]\nDstDir=" << (suite.opt / "bin").string()
                                              << "\n[Self_Registry]\nothertool=\n[Sections]\nold=\n[Section:old]\n"
                                              << planted.string() << "=\n"
                                              << notes.string() << "=\n";
  }
  std::string out;
  ASSERT_EQ(platform::testing::runTool(suite.command({(suite.opt / "bin" / "discforge").string(), "/REGSERVER"}), &out),
            0)
      << out;
  const fs::path desktop = suite.home / ".local" / "share" / "applications" / "halvane-discforge.desktop";
  ASSERT_TRUE(fs::exists(desktop));
  const std::vector<SeenWindow> complete = suite.remove(*runner);
  EXPECT_FALSE(fs::exists(marker)) << "the planted program was run";
  EXPECT_TRUE(fs::exists(planted));
  std::string kept;
  EXPECT_EQ(platform::testing::runTool({"cat", notes.string()}, &kept), 0);
  EXPECT_EQ(kept, "a user's own notes\n");
  EXPECT_FALSE(fs::exists(desktop)) << "what the registration wrote goes";
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_TRUE(complete[0].holds("othertool")) << complete[0].describe();
  EXPECT_TRUE(complete[0].holds(notes.string())) << complete[0].describe();
}

// A removal log as an older release of the suite wrote it: the files its registration wrote, without
// the fingerprints that show they still are what it wrote. The suite's own "/UNREGSERVER" takes
// what it registered; the remover itself cannot tell a file it finds from a user's: it keeps each
// one left, and the completion page names each file it kept.
TEST_F(ShippedScripts, AnOlderReleasesLogKeepsItsFilesAndNamesEach) {
  const InstalledSuite suite(work);
  std::string out;
  ASSERT_EQ(platform::testing::runTool(suite.command({(suite.opt / "bin" / "discforge").string(), "/REGSERVER"}), &out),
            0)
      << out;
  // The files of the log's sections, and the log without their fingerprints.
  const fs::path log = suite.data / "remover.log";
  std::vector<std::string> files;
  std::string older;
  {
    std::ifstream in(log);
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("[")) inSection = line.starts_with("[Section:");
      if (inSection && line.find('=') != std::string::npos) files.push_back(line.substr(0, line.find('=')));
      std::size_t at = line.find("sha256:");
      if (at != std::string::npos)
        while (at > 0 && line[at - 1] == ' ') --at;
      older += (at == std::string::npos ? line : line.substr(0, at)) + "\n";
    }
  }
  ASSERT_GE(files.size(), 3u) << older;
  ASSERT_EQ(older.find("sha256:"), std::string::npos) << older;
  std::ofstream(log, std::ios::trunc) << older;
  const std::vector<SeenWindow> complete = suite.remove(*runner);
  ASSERT_EQ(complete.size(), 1u);
  for (const std::string& f : files) {
    if (fs::exists(f)) {
      EXPECT_TRUE(complete[0].holds(f)) << f << " is kept but not named: " << complete[0].describe();
    }
  }
}

// The suite registered by "discforge /REGSERVER", then two of the files it wrote changed by the
// user: the program's desktop entry and the session bus's .service file for its documents. The
// remover runs "discforge /UNREGSERVER" first and removes what the log lists: both changed files
// stay as the user left them (cmp) and the completion page names each; what the registration
// wrote and nobody changed goes. Its instance lock and socket do not outlive it (find).
TEST_F(ShippedScripts, TheRemoverKeepsAndNamesFilesTheUserChanged) {
  REQUIRE_TOOL(cmp, "cmp");
  REQUIRE_TOOL(find, "find");
  REQUIRE_TOOL(validate, "desktop-file-validate");
  const InstalledSuite suite(work);
  std::string out;
  ASSERT_EQ(platform::testing::runTool(suite.command({(suite.opt / "bin" / "discforge").string(), "/REGSERVER"}), &out),
            0)
      << out;
  const fs::path share = suite.home / ".local" / "share";
  const fs::path desktop = share / "applications" / "halvane-discforge.desktop",
                 record = share / "applications" / "halvane-discforge-record.desktop",
                 service = share / "dbus-1" / "services" / "Discforge.Document._1.service",
                 encoder = share / "dbus-1" / "services" / "Clipserve.Document.service";
  for (const fs::path& f : {desktop, record, service, encoder}) ASSERT_TRUE(fs::exists(f)) << f;
  // The user's own changes, and copies of the files as the user left them.
  std::ofstream(desktop, std::ios::app) << "Name[fr]=Mes disques\n";
  std::ofstream(service, std::ios::app) << "# started with my own wrapper\n";
  ASSERT_EQ(platform::testing::runTool({validate, desktop.string()}, &out), 0) << out;
  const fs::path desktopCopy = work / "desktop.mine", serviceCopy = work / "service.mine";
  fs::copy_file(desktop, desktopCopy);
  fs::copy_file(service, serviceCopy);

  const std::vector<SeenWindow> complete = suite.remove(*runner);
  for (const auto& [changed, copy] : {std::pair{desktop, desktopCopy}, std::pair{service, serviceCopy}}) {
    EXPECT_EQ(platform::testing::runTool({cmp, changed.string(), copy.string()}, &out), 0)
        << changed << " is not as the user left it: " << out;
  }
  // The kept entry is still one the desktop takes.
  EXPECT_EQ(platform::testing::runTool({validate, desktop.string()}, &out), 0) << out;
  EXPECT_FALSE(fs::exists(record)) << "an unchanged file of the registration stays";
  EXPECT_FALSE(fs::exists(encoder)) << "an unchanged file of the registration stays";
  ASSERT_EQ(complete.size(), 1u);
  for (const fs::path& changed : {desktop, service})
    EXPECT_TRUE(complete[0].holds(changed.string())) << changed << " is kept but not named: " << complete[0].describe();
  // Nothing of the remover's own run is left in the home.
  ASSERT_EQ(platform::testing::runTool(
                {find, suite.home.string(), "-name", "remover.lock", "-o", "-name", "remover.socket"}, &out),
            0);
  EXPECT_EQ(out, "") << "left by the remover";
}

// The test program as a script of its own: creates a document, and ends without releasing it.
int RunScript(const char* mode, const fs::path& work) {
  std::string why;
  CDispatchDriver doc;
  if (!doc.CreateDispatch(kDiscforgeProgId, &why)) {
    std::printf("no document: %s\n", why.c_str());
    return 2;
  }
  std::printf("pid %u\n", QDBusConnection::sessionBus().interface()->servicePid(doc.service()).value());
  std::fflush(stdout);
  try {
    CDispatchDriver view =
        doc.Object(doc.Invoke(doc.GetIDOfName("GetDataObject"), platform::automation::DISPATCH_METHOD));
    CDispatchDriver priorities =
        view.Object(view.Invoke(view.GetIDOfName("GetPriorities"), platform::automation::DISPATCH_METHOD));
    const WireValue normal = priorities.Invoke(priorities.GetIDOfName("ItemByPriorityID"),
                                               platform::automation::DISPATCH_METHOD, {WireValue::Int32(0)});
    const std::string songs = (work / "songs").string();
    const WireValue path =
        std::string(mode) == "nul" ? bytes(songs + std::string("\0/etc/passwd", 12)) : WireValue::String(songs);
    view.Invoke(view.GetIDOfName("AddItems2"), platform::automation::DISPATCH_METHOD,
                {path, WireValue::Boolean(true), normal});
    std::printf("added\n");
  } catch (const platform::automation::AutomationException& x) {
    std::printf("refused %d\n", x.code());
  } catch (const std::exception& x) {
    std::printf("failed: %s\n", x.what());
  }
  std::fflush(stdout);
  std::_Exit(0);  // as a script that ends: nothing released
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  if (const char* mode = std::getenv(e2e::shipped::kClientVariable); mode && argc > 1) {
    QCoreApplication app(argc, argv);
    return e2e::shipped::RunScript(mode, argv[1]);
  }
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_scripts", true});
}
