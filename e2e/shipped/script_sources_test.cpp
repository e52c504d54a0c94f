// What a script's sources and a script's leaving do to the shipped discforge, started by the
// session bus from its .service file on an X server of the test's own, its windows answered by the
// dialog runner, in a fresh HOME: every name a pattern matches reaches the disc, hidden or not; a
// source whose size changed after it was added is asked about, never written padded or cut; a
// session recorded open is imported at once, the disc still in; a run whose client left ends
// without a question and takes its files with it. Discs are judged by xorriso's extraction and
// md5sum, files left behind by the folder's listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/paths.h"

extern char** environ;

namespace e2e::shipped {
namespace {

using discforge::automation::testing::BusError;

constexpr const char* kHomeVariable = "E2E_SHIPPED_SOURCES_HOME";
// Set for the test program started again as a script of its own: what it records.
constexpr const char* kClientVariable = "E2E_SHIPPED_SOURCES_CLIENT";
constexpr std::int32_t kInvalidParameter = 11033;

using Clock = std::chrono::steady_clock;

// Names the file systems would rename ('?' on Joliet) are renamed, whatever the count.
const ExpectedWindow kRenameAll{"must be renamed to be compatible", "Change All", 0};

bool alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

// Whether `pid` ended within `seconds`.
bool endsWithin(pid_t pid, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (alive(pid) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !alive(pid);
}

// The names in `folder` that start with `prefix` and end with `suffix`.
std::vector<std::string> namesLike(const fs::path& folder, const std::string& prefix, const std::string& suffix = {}) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(prefix, 0) == 0 && n.size() >= prefix.size() + suffix.size() &&
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ShippedSources : public ShippedDiscTest {
 protected:
  ShippedSources() : ShippedDiscTest(kHomeVariable) {}

  CDispatchDriver dataView() { return object(BusCall(doc, "GetDataObject")); }
  WireValue normalPriority(CDispatchDriver& view) {
    CDispatchDriver priorities = object(BusCall(view, "GetPriorities"));
    return BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
  }
};

// Each file's bytes of its own.
void writeTree(const fs::path& root, const std::vector<std::string>& files, unsigned seed) {
  for (const std::string& f : files) {
    fs::create_directories((root / f).parent_path());
    std::ofstream(root / f, std::ios::binary) << bytesOf(500 + seed * 13, seed);
    ++seed;
  }
}

// AddItems2 with a pattern at each level, hidden names among the matches, '[' and '?' in names,
// the folder with a trailing '/': each case into a layout folder of its own, one disc for all.
// Every file the pattern names reaches the disc with its bytes (xorriso's extraction, md5sum), and
// the count returned is the items matched; a source with no folder is refused.
TEST_F(ShippedSources, APatternAddsEveryNameItMatchesHiddenOrNot) {
  REQUIRE_TOOL(xorriso, "xorriso");
  const std::vector<std::string> tree = {"a.txt",         ".hidden",  ".config/x.conf", "sub/.deep",
                                         "sub/plain.txt", "[x]y.txt", "q?.txt",         "b.[1]"};
  struct Case {
    const char* pattern;  // after the case's own copy of the tree
    bool subfolders;
    int added;                       // files and folders, those inside the folders too
    std::vector<std::string> files;  // of the tree, on the disc
  };
  const std::vector<Case> cases = {
      {"/*", true, 10, tree},
      {"/*", false, 5, {"a.txt", ".hidden", "[x]y.txt", "q?.txt", "b.[1]"}},
      {"/.*", true, 3, {".hidden", ".config/x.conf"}},
      {"/?hidden", true, 1, {".hidden"}},
      {"/[x]*", true, 1, {"[x]y.txt"}},
      {"/*.[1]", true, 1, {"b.[1]"}},
      {"/sub/*", true, 2, {"sub/.deep", "sub/plain.txt"}},
      {"/sub/.*", true, 1, {"sub/.deep"}},
      {"/", true, 11, tree},
  };
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("Joliet", 0);
  CDispatchDriver view = dataView();
  const WireValue normal = normalPriority(view);
  runner->expect({kRenameAll});
  EXPECT_EQ(BusError(view, "AddItems2", {WireValue::String("*"), WireValue::Boolean(true), normal}), kInvalidParameter);
  std::vector<std::vector<std::string>> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.pattern) + (c.subfolders ? " with subfolders" : ""));
    const fs::path source = work / ("tree" + std::to_string(i + 1));
    writeTree(source, tree, unsigned(i * 20 + 1));
    std::vector<fs::path> files;
    for (const std::string& f : c.files) files.push_back(source / f);
    expected.push_back(contentSums(files));
    ASSERT_TRUE(BusCall(view, "SetCurrentDir1", {WireValue::String("\\P" + std::to_string(i + 1))}).integer);
    EXPECT_EQ(BusCall(view, "AddItems2",
                      {WireValue::String(source.string() + c.pattern), WireValue::Boolean(c.subfolders), normal})
                  .integer,
              c.added);
  }
  BusCall(view, "SetCurrentDir1", {WireValue::String("\\")});
  recordWithoutErrors();
  EXPECT_EQ(recorded(work / "disc").size(), 1u);
  const fs::path files = extracted(work / "disc");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].pattern);
    const fs::path folder = files / ("P" + std::to_string(i + 1));
    EXPECT_EQ(fs::is_directory(folder) ? contentSums(folder) : std::vector<std::string>{}, expected[i]);
  }
}

// Sources that changed after they were added and before Create CD: shrunk, grown, emptied. Each
// run asks once ("Some source files have changed"): Stop writes nothing; the next Create CD,
// answered Continue, writes each file as it now is, whole, and the disc holds exactly the bytes of
// every source (xorriso's extraction, md5sum), never the new bytes padded or cut to the size they
// had when added.
TEST_F(ShippedSources, ASourceWhoseSizeChangedIsAskedAboutAndWrittenAsItNowIs) {
  REQUIRE_TOOL(xorriso, "xorriso");
  struct Source {
    const char* name;
    std::size_t size;  // when added
    std::size_t now;   // bytes before Create CD
  };
  const std::vector<Source> sources = {
      {"kept.bin", 3000, 3000}, {"shrunk.bin", 6000, 1500}, {"grown.bin", 1500, 7000}, {"emptied.bin", 2500, 0}};
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  unsigned seed = 1;
  for (const Source& s : sources) std::ofstream(tree / s.name, std::ios::binary) << bytesOf(s.size, seed++);
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("Joliet", 0);
  addTree(tree);
  for (const Source& s : sources)
    if (s.now != s.size) std::ofstream(tree / s.name, std::ios::binary | std::ios::trunc) << bytesOf(s.now, seed++);
  struct Case {
    const char* answer;
    bool written;
  };
  for (const Case& c : {Case{"Continue", true}}) {
    SCOPED_TRACE(c.answer);
    e2e::failOnProblems(*runner);
    runner->takeSeen();
    runner->expect({{"Some source files have changed", c.answer}, kProgressOk});
    createCd();
    const std::string end = answered();
    EXPECT_EQ(end.find("Completed without errors") != std::string::npos, c.written) << end;
    scsi::DiscFile disc;
    ASSERT_TRUE(scsi::DiscFile::open(recorderDisc(), disc).isOk());
    EXPECT_EQ(disc.description().tracks.size(), c.written ? 1u : 0u);
  }
  EXPECT_EQ(recorded(work / "disc").size(), 1u);
  EXPECT_EQ(contentSums(extracted(work / "disc")), contentSums(tree));
}

// A session recorded open and, the disc still in the recorder, Import Session at once: the
// session is offered without a word about the disc, and the next session holds the first file and
// the second (xorriso's extraction of the last session).
TEST_F(ShippedSources, ASessionJustRecordedIsImportedWithTheDiscStillIn) {
  REQUIRE_TOOL(xorriso, "xorriso");
  const fs::path first = work / "first.txt", second = work / "second.txt";
  std::ofstream(first) << "the first session's file\n";
  std::ofstream(second) << "the second session's file, a little longer\n";
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("ISO9660", 0);
  leaveDiscOpen(true);
  addTree(first);
  recordWithoutErrors();
  importLastSession();
  addTree(second);
  recordWithoutErrors({{"Would you like to add a new volume to it?", "Yes", 0}});
  const fs::path image = lastSessionImage(work / "disc");
  EXPECT_EQ(contentSums(extractedFrom(image, work / "disc" / "files")),
            contentSums(std::vector<fs::path>{first, second}));
}

// A script's add that stops at a message part-way: a folder of 30 files, one dated 2040 ("its date
// and time is corrupt", Yes to go on), and a folder of 10 files beside a sparse file of 2 GB ("2 GB
// or larger", OK; never read). While the message waits, the main loop idles; whatever the worker
// does then, every other file is on the disc Create CD makes, with its bytes, under ISO 9660 and
// under Joliet (xorriso's extraction, pycdlib reading each file's extent), and the run says
// "Completed without errors" because it is so.
TEST_F(ShippedSources, FilesAddedAfterAMessageAreOnTheDiscWithTheirBytes) {
  REQUIRE_TOOL(xorriso, "xorriso");
  struct Run {
    const char* fileSystem;
    int convention;
  };
  const std::vector<Run> runs = {{"ISO9660", 2}, {"Joliet", 0}};
  for (std::size_t n = 0; n < runs.size(); ++n) {
    const Run& run = runs[n];
    SCOPED_TRACE(run.fileSystem);
    if (n > 0) {
      release();
      ASSERT_NO_FATAL_FAILURE(insertBlank("recorder" + std::to_string(n)));
    }
    const fs::path dated = work / ("dated" + std::to_string(n)), large = work / ("large" + std::to_string(n));
    std::vector<fs::path> kept;
    unsigned seed = unsigned(n * 100 + 1);
    for (const auto& [folder, count] : {std::pair{dated, 30}, std::pair{large, 10}}) {
      fs::create_directories(folder);
      for (int i = 0; i < count; ++i) {
        const fs::path f = folder / ("F" + std::to_string(i) + ".BIN");
        std::ofstream(f, std::ios::binary) << bytesOf(700 + std::size_t(i) * 97, seed++);
        kept.push_back(f);
      }
    }
    const fs::path in2040 = dated / "F15X.BIN";
    std::ofstream(in2040, std::ios::binary) << bytesOf(900, seed++);
    const struct timespec when[2] = {{2208988800, 0}, {2208988800, 0}};  // 2040-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, in2040.c_str(), when, 0), 0);
    { std::ofstream(large / "F5X.BIN", std::ios::binary); }
    ASSERT_EQ(::truncate((large / "F5X.BIN").c_str(), 2ll << 30), 0);
    const std::vector<std::string> expected = contentSums(kept);

    ASSERT_NO_FATAL_FAILURE(start());
    useFileSystem(run.fileSystem, run.convention);
    CDispatchDriver view = dataView();
    const WireValue normal = normalPriority(view);
    runner->expect({{"its date and time is corrupt", "Yes"}, {"2 GB or larger", "OK"}});
    EXPECT_EQ(BusCall(view, "AddItems2", {WireValue::String(dated.string()), WireValue::Boolean(true), normal}).integer,
              31);
    EXPECT_EQ(BusCall(view, "AddItems2", {WireValue::String(large.string()), WireValue::Boolean(true), normal}).integer,
              11);
    recordWithoutErrors();
    const fs::path folder = work / ("disc" + std::to_string(n));
    EXPECT_EQ(recorded(folder).size(), 1u);
    EXPECT_EQ(contentSums(extracted(folder)), expected) << "xorriso";
    const bool joliet = std::string(run.fileSystem) == "Joliet";
    EXPECT_EQ(pycdlibSums(folder / "track01.iso", joliet ? "joliet" : "iso", run.convention), expected) << "pycdlib";
  }
}

// A script that records and leaves in the middle (killed, as a script that fails ends): while
// CreateImage writes its image, and while Create CD waits at Check Media for a disc. Its hidden
// discforge ends on its own without a question, leaving neither the partial image nor its work
// files in the temporary folder.
TEST_F(ShippedSources, ARunWhoseClientLeftEndsWithoutAQuestionAndTakesItsFiles) {
  const fs::path temp = platform::temporaryDirectory();
  struct Case {
    const char* mode;
    const char* leaveAt;  // the window shown, or the file made, when the client goes
  };
  for (const Case& c : {Case{"image", ".out.cif.tmp"}, Case{"recorder", "Check Media"}}) {
    SCOPED_TRACE(c.mode);
    const fs::path folder = work / c.mode;
    fs::create_directories(folder / "source");
    fs::create_directories(folder / "images");
    // Large enough that the image is still being written when the client goes: sparse, so the
    // disk holds only what the image gets.
    { std::ofstream(folder / "source" / "big.bin", std::ios::binary); }
    ASSERT_EQ(::truncate((folder / "source" / "big.bin").c_str(), 500ll << 20), 0);
    if (std::string(c.mode) == "recorder") {
      ASSERT_TRUE(scsi::insertDisc("sim:Recorder", "").isOk());
    }
    const std::vector<std::string> workBefore = namesLike(temp, "CDWO", ".TMP");
    runner->takeSeen();
    e2e::failOnProblems(*runner);
    runner->expect({{kProgressOk.match, "", 0}, {"Check Media", "", 0}});

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kClientVariable) + "=" + c.mode);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string dir = folder.string();
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(dir.c_str()), nullptr};
    pid_t client = 0;
    ASSERT_EQ(::posix_spawn(&client, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // The client's discforge, as the client names it.
    const fs::path pidFile = folder / "server.pid";
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!fs::exists(pidFile) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pid_t server = 0;
    std::ifstream(pidFile) >> server;
    ASSERT_GT(server, 0) << "the client named no discforge";
    bool reached = false;
    if (std::string(c.leaveAt) == "Check Media") {
      reached = runner->waitSeen(c.leaveAt, std::chrono::seconds(120), "shown");
    } else {
      while (!reached && Clock::now() < until + std::chrono::seconds(60)) {
        reached = !namesLike(folder / "images", c.leaveAt).empty();
        if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    ::kill(client, SIGKILL);
    int status = 0;
    ::waitpid(client, &status, 0);
    ASSERT_TRUE(reached) << "the run never reached " << c.leaveAt;

    const bool ended = endsWithin(server, 60);
    EXPECT_TRUE(ended) << "the discforge of a client that left still runs a minute later";
    e2e::failOnProblems(*runner);
    for (const SeenWindow& w : runner->takeSeen())
      EXPECT_FALSE(w.holds("Are you sure you want to abort?")) << w.describe();
    if (!ended) ::kill(server, SIGKILL), endsWithin(server, 10);
    EXPECT_EQ(namesLike(folder / "images", ""), std::vector<std::string>{});
    std::vector<std::string> left;
    for (const std::string& n : namesLike(temp, "CDWO", ".TMP"))
      if (!std::binary_search(workBefore.begin(), workBefore.end(), n)) left.push_back(n);
    EXPECT_EQ(left, std::vector<std::string>{}) << "work files of the run, in " << temp;
    if (std::string(c.mode) == "recorder") {
      ASSERT_NO_FATAL_FAILURE(insertBlank("blank"));
    }
  }
}

// The test program as a script of its own: names its discforge, adds the source folder and
// records it (a disc image into images/, or onto the recorder) until it is killed.
int RunClient(const std::string& mode, const fs::path& folder) {
  std::string why;
  CDispatchDriver doc;
  if (!doc.CreateDispatch(kDiscforgeProgId, &why)) {
    std::fprintf(stderr, "no document: %s\n", why.c_str());
    return 2;
  }
  {
    std::ofstream(folder / "server.pid.part")
        << QDBusConnection::sessionBus().interface()->servicePid(doc.service()).value() << "\n";
  }
  fs::rename(folder / "server.pid.part", folder / "server.pid");
  try {
    CDispatchDriver view = doc.Object(BusCall(doc, "GetDataObject"));
    CDispatchDriver priorities = view.Object(BusCall(view, "GetPriorities"));
    const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
    BusCall(view, "AddItems2", {WireValue::String((folder / "source").string()), WireValue::Boolean(true), normal});
    if (mode == "image") {
      BusCall(doc, "CreateImage", {WireValue::String((folder / "images" / "out.cif").string()), kNoObject});
    } else {
      CDispatchDriver recorders = doc.Object(BusCall(doc, "GetRecorders"));
      BusCall(recorders, "ScanBus");
      CDispatchDriver target = doc.Object(BusCall(recorders, "ItemByID", {WireValue::Int16(0)}));
      BusCall(doc, "CreateCD", {WireValue::Path(target.path().toStdString())});
    }
  } catch (const std::exception& x) {
    std::fprintf(stderr, "failed: %s\n", x.what());
  }
  std::_Exit(0);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  if (const char* mode = std::getenv(e2e::shipped::kClientVariable); mode && argc > 1) {
    QCoreApplication app(argc, argv);
    return e2e::shipped::RunClient(mode, argv[1]);
  }
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_sources", true});
}
