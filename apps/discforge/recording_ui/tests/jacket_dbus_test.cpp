// The jacket pictures through the real MPEG encoding server, started by D-Bus activation from its
// .service file in the configuration root's data folder. The program runs itself again under
// dbus-run-session with a fresh configuration root, so the bus sees only that file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/discforge/recording_ui/jacket_services.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/jacket_pictures.h"
#include "platform/automation/dbus_link.h"
#include "platform/automation/mpeg_server_client.h"
#include "platform/core/paths.h"
#include "platform/core/testing/test_env.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::runTool;

// Encodes pictures with a separate server process and inspects the files it writes. The program
// plays two roles, told apart by the environment variable below: started without it, main prepares
// a root folder, registers the server and launches the same program on a private bus; started with
// it, the program runs the tests. A test submits jobs through the client, which answers with a
// number at once, polls that number until the job ends, and then checks the result with ffprobe
// and by byte positions.
constexpr const char* kHomeVariable = "JACKET_DBUS_TEST_HOME";

// Valid only in the process that has the variable set, because a path can't be made from the null
// pointer getenv gives otherwise.
fs::path home() { return std::getenv(kHomeVariable); }

std::string waitFor(platform::automation::CMpegServerClient& client, std::int32_t job) {
  // Polls every 50 ms until one of the three final states is reached; any other text counts as
  // still going. After 120 seconds the last state is returned, so the caller's comparison fails
  // and shows it. The steady clock isn't moved by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string s;
  do {
    s = client.GetJobStatus(job);
    if (s == "finished" || s == "unknown" || s == "none") return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return s;
}

std::string probe(const std::string& file) {
  std::string out;
  const std::string ffprobe = platform::testing::findTool("ffprobe");
  // Prints one key=value line per field. The exit status isn't looked at: a file ffprobe can't
  // read gives output without the fields, and the callers' searches then fail.
  runTool({ffprobe, "-v", "error", "-show_entries", "stream=codec_name,codec_type,width,height", "-of",
           "default=noprint_wrappers=1", file},
          &out);
  return out;
}

TEST(MpegServer, EncodesStillsOfTheDocumentedSizesAndSectorReadyStreams) {
  REQUIRE_TOOL(ffprobe, "ffprobe");
  const fs::path dir = home() / "server";
  fs::create_directories(dir);
  // 200 pixels of 3 bytes make rows of 600 bytes, a multiple of four, so the 90000 bytes need no
  // padding at the row ends.
  std::vector<std::uint8_t> rows(200 * 150 * 3);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::uint8_t(i * 7);
  const std::string avi = (dir / "IN.AVI").string();
  ASSERT_TRUE(engine::WriteJacketAvi(engine::MakePackedPicture(200, 150, 24, {}, rows), 0, avi));

  platform::automation::CMpegServerClient client;
  ASSERT_TRUE(client.Connect());
  // The source picture is 200 by 150, so each of these sizes can come about only by scaling in the
  // server.
  struct Kind {
    int kind, width, height;
  } kinds[] = {{6, 352, 240}, {8, 704, 480}, {4, 352, 288}};
  // Zero is the answer to a refused request, so starting from it also demands that the first job
  // was accepted.
  std::int32_t last = 0;
  for (const Kind& k : kinds) {
    const std::string mpg = (dir / (std::to_string(k.kind) + ".MPG")).string();
    const std::int32_t job = client.SubmitConversion(k.kind, avi, mpg);
    EXPECT_GT(job, last);
    last = job;
    const std::string script = (dir / (std::to_string(k.kind) + ".SCR")).string();
    // The script is nothing but the path of the .MPG, without a line end. That file needn't exist
    // yet, as the jobs are carried out in the order they were submitted.
    platform::testing::writeFile(script, std::vector<std::uint8_t>(mpg.begin(), mpg.end()));
    // Scripts and conversions draw from one sequence of numbers, so the next conversion must come
    // out higher than this.
    last = client.SubmitScript(script, (dir / (std::to_string(k.kind) + ".MPS")).string());
  }
  // The last job finishing means every earlier one is done.
  ASSERT_EQ(waitFor(client, last), "finished");
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.kind);
    for (const char* ext : {".MPG", ".MPS"}) {
      const std::string file = (dir / (std::to_string(k.kind) + ext)).string();
      const std::string out = probe(file);
      EXPECT_NE(out.find("codec_name=mpeg1video"), std::string::npos) << file << "\n" << out;
      // The line end is part of the search so that a longer number such as 3520 can't pass for
      // 352.
      EXPECT_NE(out.find("width=" + std::to_string(k.width) + "\n"), std::string::npos) << out;
      EXPECT_NE(out.find("height=" + std::to_string(k.height) + "\n"), std::string::npos) << out;
    }
    const std::vector<std::uint8_t> ps = readFile(dir / (std::to_string(k.kind) + ".MPS"));
    // An empty file would slip through the checks below: 0 % 2324 is 0 and the loop wouldn't run.
    ASSERT_FALSE(ps.empty());
    EXPECT_EQ(ps.size() % 2324, 0u);
    // Every block of 2324 bytes must open with 00 00 01 BA, the start code of an MPEG pack, so
    // that each can be put in a sector by itself.
    for (std::size_t at = 0; at < ps.size(); at += 2324)
      EXPECT_EQ((std::vector<std::uint8_t>(ps.begin() + long(at), ps.begin() + long(at) + 4)),
                (std::vector<std::uint8_t>{0, 0, 1, 0xBA}))
          << at;
  }
  // Refused requests get job number 0 at once: an unknown kind, a relative path, an input that is
  // no regular file (a FIFO nobody writes would hold ffmpeg, and every caller's job behind it).
  const fs::path fifo = dir / "FIFO.AVI";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [kind, input] : std::vector<std::pair<int, std::string>>{
           {5, avi}, {6, "relative.avi"}, {6, fifo.string()}, {6, dir.string()}, {6, (dir / "NONE.AVI").string()}}) {
    SCOPED_TRACE(input);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(client.SubmitConversion(kind, input, (dir / "X.MPG").string()), 0);
    // The limit tells a refusal at submission from a server that opened the FIFO and is waiting
    // for a writer.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  }
  // All five refused requests named this file as their output, so its absence covers every one of
  // them.
  EXPECT_FALSE(fs::exists(dir / "X.MPG"));
  // The queue goes on: a good job after them finishes.
  EXPECT_EQ(waitFor(client, client.SubmitConversion(6, avi, (dir / "Y.MPG").string())), "finished");
  // A script that can't be read ends as "unknown", while a number that was never given out, as in
  // the next line, answers "none".
  EXPECT_EQ(waitFor(client, client.SubmitScript((dir / "missing.scr").string(), (dir / "X.MPS").string())), "unknown");
  EXPECT_EQ(client.GetJobStatus(9999), "none");
  EXPECT_TRUE(client.Release());
}

TEST(MpegServer, MakeJacketPicturesMakesTheFourFilesAndRewritesThem) {
  REQUIRE_TOOL(ffprobe, "ffprobe");
  QWidget frame;
  recording::ui::InstallJacketServices(&frame, [] { return 0x00336699u; });
  engine::DiscDescriptor disc;
  ASSERT_TRUE(disc.MakeJacketPictures());
  // Copied, because the second run writes to jacketPaths again and is compared with these names.
  const std::array<std::string, 4> first = disc.jacketPaths;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(first[i]);
    ASSERT_TRUE(fs::exists(first[i]));
    // The first of the four is checked for existence only; the other three are made of sector
    // units.
    if (i == 0) continue;
    const std::vector<std::uint8_t> sectors = readFile(first[i]);
    ASSERT_FALSE(sectors.empty());
    EXPECT_EQ(sectors.size() % 2332, 0u);
    // The stream inside the units is what the server wrote.
    std::vector<std::uint8_t> stream;
    // A unit is 8 bytes followed by 2324 of stream, 2332 in all. For the second unit, at 2332,
    // bytes 2340 to 4663 are taken.
    for (std::size_t at = 0; at < sectors.size(); at += 2332)
      stream.insert(stream.end(), sectors.begin() + long(at) + 8, sectors.begin() + long(at) + 2332);
    const fs::path ps = home() / ("still" + std::to_string(i) + ".mpg");
    platform::testing::writeFile(ps, stream);
    EXPECT_NE(probe(ps.string()).find("codec_name=mpeg1video"), std::string::npos);
  }
  ASSERT_TRUE(disc.MakeJacketPictures());
  EXPECT_EQ(disc.jacketPaths, first);
  // No working folder or file is left behind.
  for (const auto& e : fs::directory_iterator(platform::temporaryDirectory())) {
    const std::string name = e.path().filename().string();
    // With start position 0 rfind can match only at the beginning, so a result of 0 means the name
    // starts with JACKET.
    EXPECT_NE(name.rfind("JACKET", 0), 0u) << name;
  }
  for (const std::string& p : first) fs::remove(p);
  // The installed services were given the address of frame, a local, so they are removed before it
  // goes out of scope.
  engine::SetJacketServices({});
}

// A fresh configuration root with the server's .service file, then this program again under
// its own session bus.
int runUnderSessionBus(int argc, char** argv) {
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char pattern[] = "/tmp/jacket_dbus_XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  // Has to precede the registration, which writes the .service file below this root.
  platform::testing::useFreshRoot(root);
  // The child inherits the variable; it gives the tests their folder and keeps main from launching
  // yet another copy.
  setenv(kHomeVariable, root.c_str(), 1);
  setenv("DISCFORGE_LIBDIR", DISCFORGE_BINARY_DIR "/lib", 1);
  // Stays 1 if the registration fails, so a run in which no test was started counts as failed.
  int status = 1;
  if (platform::automation::RegisterDBusService(platform::automation::kMpegServerProgId,
                                                fs::path(DISCFORGE_BINARY_DIR) / "bin" / "mpegserver") &&
      fs::exists(platform::automation::ServiceFolder() / "Clipserve.Document.service")) {
    status = platform::testing::runOnOwnSessionBus(std::vector<std::string>(argv, argv + argc));
    if (status < 0) status = 1;
  }
  // This overload reports through ec and doesn't throw, so trouble with the cleanup can't replace
  // the tests' status.
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Listing the tests needs no bus or server, so it is answered directly in the first process.
  if (!platform::testing::listingTests(argc, argv) && !std::getenv(kHomeVariable))
    return runUnderSessionBus(argc, argv);
  // The final 0 keeps a platform the caller has already chosen. It must be set before
  // QApplication, which reads it when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
