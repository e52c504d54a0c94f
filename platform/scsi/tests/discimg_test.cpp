// discimg as a user runs it, on hostile input: FIFOs where files are expected, loads that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "platform/scsi/tests/discimg_run.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::writeFile;

using discimg_run::discimg;

// Maps each entry's name to its bytes, so two snapshots of a folder compare with ==. An entry that
// is not a regular file, such as a FIFO, gets an empty vector instead of being opened, since
// reading it could block. Subfolders are not entered.
std::map<std::string, std::vector<std::uint8_t>> folderBytes(const fs::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> m;
  for (const auto& e : fs::directory_iterator(dir))
    m[e.path().filename().string()] = e.is_regular_file() ? readFile(e.path()) : std::vector<std::uint8_t>{};
  return m;
}

class DiscimgHostileInput : public platform::testing::HomeFixture {};

TEST_F(DiscimgHostileInput, AFifoWhereAFileIsExpectedIsRefusedAtOnce) {
  const fs::path dir = home() / "in";
  fs::create_directories(dir);
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  writeFile(dir / "d.iso", std::vector<std::uint8_t>(20 * 2048, 0x5A));
  std::string out;
  // This load has to succeed, so that s.disc itself is good and only its sectors file, swapped for
  // a FIFO below, can cause the refusal.
  ASSERT_EQ(discimg({"load-iso", (dir / "s.disc").string(), (dir / "d.iso").string()}, out), 0) << out;
  // mkfifo fails on a path that exists, so the real sectors file goes first.
  fs::remove(dir / "s.disc.sectors");
  ASSERT_EQ(::mkfifo((dir / "s.disc.sectors").c_str(), 0600), 0);
  // The sheet is a regular file, so a refusal here must come from the FIFO it names.
  writeFile(dir / "fifo.cue", [] {
    const std::string t = "FILE \"fifo\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    return std::vector<std::uint8_t>(t.begin(), t.end());
  }());

  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"disc file", {"toc", fifo.string()}},
      {"its sectors file", {"toc", (dir / "s.disc").string()}},
      {"ISO image", {"load-iso", (dir / "n1.disc").string(), fifo.string()}},
      {"CUE sheet", {"load-cue", (dir / "n2.disc").string(), fifo.string()}},
      {"file a CUE sheet names", {"load-cue", (dir / "n3.disc").string(), (dir / "fifo.cue").string()}},
  };
  for (const auto& c : cases) {
    // Exit status 1 is discimg's own refusal; a run that blocked would end with timeout's status,
    // 124, instead.
    EXPECT_EQ(discimg(c.args, out), 1) << c.what << ": " << out;
    EXPECT_NE(out.find("not a regular file"), std::string::npos) << c.what << ": " << out;
  }
  // A refused load leaves no disc file at its target.
  for (const char* disc : {"n1.disc", "n2.disc", "n3.disc"}) EXPECT_FALSE(fs::exists(dir / disc)) << disc;

  // The settings hive: read as no settings (so no drive), and left as it is.
  ASSERT_EQ(::mkfifo((home() / "machine.reg").c_str(), 0600), 0);
  EXPECT_EQ(discimg({"insert", "sim:CD-ROM", (dir / "s.disc").string()}, out), 1) << out;
  EXPECT_NE(out.find("no drive"), std::string::npos) << out;
  // Still a FIFO, so nothing replaced the hive with a newly written file.
  EXPECT_TRUE(fs::is_fifo(home() / "machine.reg"));
}

TEST_F(DiscimgHostileInput, AFailedLoadChangesNothing) {
  const fs::path dir = home() / "in";
  fs::create_directories(dir);
  writeFile(dir / "d.iso", std::vector<std::uint8_t>(20 * 2048, 0x5A));
  std::string out;
  ASSERT_EQ(discimg({"load-iso", (dir / "keep.disc").string(), (dir / "d.iso").string()}, out), 0) << out;
  // 7057 bytes: three raw sectors and one byte over.
  writeFile(dir / "odd.bin", std::vector<std::uint8_t>(2352 * 3 + 1));
  // Two sectors, so the second track's index 00:00:05, sector 5, lies past the end.
  writeFile(dir / "short.bin", std::vector<std::uint8_t>(2352 * 2));
  const std::string head = "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  const struct {
    const char* what;
    std::string cue;
  } cases[] = {
      {"a missing file", "FILE \"gone.bin\" BINARY\n" + head},
      {"a file of part sectors", "FILE \"odd.bin\" BINARY\n" + head},
      {"a track past its file's end",
       "FILE \"short.bin\" BINARY\n" + head + "  TRACK 02 MODE1/2352\n    INDEX 01 00:00:05\n"},
  };
  for (const auto& c : cases) {
    writeFile(dir / "bad.cue", std::vector<std::uint8_t>(c.cue.begin(), c.cue.end()));
    // Taken after bad.cue is written, so the sheet itself does not count as a change.
    const auto before = folderBytes(dir);
    // The same sheet is loaded over an existing disc, then to a new name: the first must keep the
    // old disc, the second must leave nothing behind.
    EXPECT_EQ(discimg({"load-cue", (dir / "keep.disc").string(), (dir / "bad.cue").string()}, out), 1) << c.what;
    EXPECT_EQ(discimg({"load-cue", (dir / "new.disc").string(), (dir / "bad.cue").string()}, out), 1) << c.what;
    // Names are compared as well as bytes, so a leftover temporary file fails this too.
    EXPECT_TRUE(folderBytes(dir) == before) << c.what << ": the folder changed";
  }
  EXPECT_EQ(discimg({"toc", (dir / "keep.disc").string()}, out), 0) << out;
}

}  // namespace
