// Discs made by discimg, judged by outside readers: cd-info, bchunk and cd-read on the exported
// BIN/CUE; isoinfo on what a simulated drive's READ(10) returns of a two-session disc.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/scsi/tests/drive_test_util.h"

namespace scsi {
namespace {

using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;
using platform::testing::writeFile;
using testing::send;

// The built program is run as a separate process, so its exit status and printed text are tested
// along with the discs it makes.
const std::string kTool = std::string(DISCFORGE_BINARY_DIR) + "/bin/discimg";

// Byte i is i * 7 plus the length of the name, modulo 256. DATA.BIN therefore starts 8, 15, 22 and
// SMALL.TXT starts 9, 16, 23.
void makeTree(const std::filesystem::path& dir, const std::string& name, std::size_t bytes) {
  std::filesystem::create_directories(dir);
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + name.size());
  writeFile(dir / name, data);
}

// A wrong exit status is recorded as a failure with the tool's output, but the test goes on.
// Callers that expect a refusal pass the status they want.
std::string run(const std::vector<std::string>& argv, int wantStatus = 0) {
  std::string out;
  const int status = runTool(argv, &out);
  EXPECT_EQ(status, wantStatus) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << out;
  return out;
}

TEST(DiscImageOracle, IsoLoadedAndExportedReadsBackThroughOutsideTools) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(cdInfo, "cd-info");
  REQUIRE_TOOL(cdRead, "cd-read");
  REQUIRE_TOOL(bchunk, "bchunk");
  TempDir dir;
  makeTree(dir / "tree", "DATA.BIN", 700000);
  makeTree(dir / "tree", "SMALL.TXT", 10);
  const std::string iso = (dir / "src.iso").string();
  run({genisoimage, "-quiet", "-o", iso, (dir / "tree").string()});
  const std::size_t blocks = readFile(iso).size() / 2048;
  const std::string disc = (dir / "d.disc").string();
  // The printed pair is the start of the session just loaded and the next writable address, which
  // lies 11400 blocks after the end of a first session.
  EXPECT_EQ(run({kTool, "load-iso", disc, iso}), "0," + std::to_string(blocks + 11400) + "\n");
  const std::string bin = (dir / "out.bin").string(), cue = (dir / "out.cue").string();
  run({kTool, "export", disc, bin, cue});
  // The export holds raw sectors of 2352 bytes, where the ISO has only the 2048 data bytes of
  // each.
  EXPECT_EQ(readFile(bin).size(), blocks * 2352);

  const std::string info = run({cdInfo, "--no-header", "--cue-file", cue});
  EXPECT_NE(info.find("CD-ROM Track List (1 - 1)"), std::string::npos) << info;
  EXPECT_NE(info.find("Disc mode is listed as: CD-DATA (Mode 1)"), std::string::npos) << info;
  EXPECT_NE(info.find("1: 00:02:00  000000 data"), std::string::npos) << info;
  char leadOut[32];
  std::snprintf(leadOut, sizeof leadOut, "%06zu leadout", blocks);
  EXPECT_NE(info.find(leadOut), std::string::npos) << info;

  run({bchunk, bin, cue, (dir / "back").string()});
  // bchunk numbers its output by track and strips each raw sector back to its data, so the result
  // must equal the source byte for byte.
  EXPECT_EQ(readFile(dir / "back01.iso"), readFile(iso));

  const std::string read = (dir / "read.bin").string();
  run({cdRead, "--cue-file", cue, "-m", "m1f1", "-s", "0", "-n", std::to_string(blocks), "-o", read});
  EXPECT_EQ(readFile(read), readFile(iso));

  // Bad input is refused with a reason, and leaves no disc behind.
  writeFile(dir / "odd.iso", std::vector<std::uint8_t>(2049));
  // 2049 bytes is one more than a whole sector. The program must exit with 1 and name the sector
  // size in its message.
  EXPECT_NE(run({kTool, "load-iso", (dir / "odd.disc").string(), (dir / "odd.iso").string()}, 1).find("2048"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "odd.disc"));
}

std::vector<std::uint8_t> be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
// Minute, second and frame as plain binary bytes. Block 0 is 0, 2, 0, because the count starts 150
// frames earlier.
std::vector<std::uint8_t> msf(std::uint32_t lba) {
  const Msf m = lbaToMsf(static_cast<std::int32_t>(lba));
  return {std::uint8_t(m.minute), std::uint8_t(m.second), std::uint8_t(m.frame)};
}
std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST(DiscImageOracle, TwoSessionDiscAnswersTocAndIsoinfoReadsEachSession) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  TempDir dir;
  makeTree(dir / "one", "FIRST.TXT", 5000);
  makeTree(dir / "two", "SECOND.TXT", 9000);
  const std::string iso1 = (dir / "one.iso").string(), iso2 = (dir / "two.iso").string();
  const std::string disc = (dir / "d.disc").string();
  run({genisoimage, "-quiet", "-o", iso1, (dir / "one").string()});
  const std::string c1 = run({kTool, "load-iso", disc, iso1});
  // The first load's output, without its newline, is just what genisoimage takes after -C: last
  // session start, next session start. With -M the second image also lists the first session's
  // files.
  run({genisoimage, "-quiet", "-C", c1.substr(0, c1.size() - 1), "-M", iso1, "-o", iso2, (dir / "two").string()});
  const std::string c2 = run({kTool, "append-iso", disc, iso2});
  const std::uint32_t n1 = static_cast<std::uint32_t>(readFile(iso1).size() / 2048);
  const std::uint32_t n2 = static_cast<std::uint32_t>(readFile(iso2).size() / 2048);
  const std::uint32_t s2 = n1 + 11400, end = s2 + n2, capacity = DiscDescription{}.capacity;
  // With n1 = 200 and n2 = 250, s2 is 11600 and end is 11850, so the output is "11600,18750". The
  // gap after a second session is 6900 blocks.
  EXPECT_EQ(c2, std::to_string(s2) + "," + std::to_string(end + 6900) + "\n");

  DiscFile file;
  ASSERT_TRUE(DiscFile::open(disc, file).isOk());
  DeviceInfo info;
  info.name = "sim:CD";
  SimulatedCdrom drive(info, *findPersonality("cdrom"), std::move(file));

  struct TocCase {
    const char* what;
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> want;
  };
  // The first two bytes of a TOC answer give the length that follows them. Three 8-byte entries
  // and the two track or session numbers make 26, one entry makes 10, and the ten 11-byte entries
  // of format 2 make 112. The B0h entries give the next session's start 150 blocks early, at its
  // pregap.
  const TocCase cases[] = {
      {"format 0 LBA",
       {0x43, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0},
       cat({{0, 26, 1, 2}, {0, 0x14, 1, 0}, be32(0), {0, 0x14, 2, 0}, be32(s2), {0, 0x14, 0xAA, 0}, be32(end)})},
      {"format 0 MSF",
       {0x43, 2, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0},
       cat({{0, 26, 1, 2}, {0, 0x14, 1, 0, 0}, msf(0), {0, 0x14, 2, 0, 0}, msf(s2), {0, 0x14, 0xAA, 0, 0}, msf(end)})},
      {"format 0 from track 2",
       {0x43, 0, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0},
       cat({{0, 18, 1, 2}, {0, 0x14, 2, 0}, be32(s2), {0, 0x14, 0xAA, 0}, be32(end)})},
      {"format 1", {0x43, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0}, cat({{0, 10, 1, 2}, {0, 0x14, 2, 0}, be32(s2)})},
      {"format 1 MSF", {0x43, 2, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0}, cat({{0, 10, 1, 2}, {0, 0x14, 2, 0, 0}, msf(s2)})},
      {"format 2",
       {0x43, 2, 2, 0, 0, 0, 1, 0xFF, 0xFF, 0},
       cat({{0, 112, 1, 2},
            {1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0},
            {1, 0x14, 0, 0xA1, 0, 0, 0, 0, 1, 0, 0},
            {1, 0x14, 0, 0xA2, 0, 0, 0, 0},
            msf(n1),
            {1, 0x14, 0, 1, 0, 0, 0, 0},
            msf(0),
            {1, 0x54, 0, 0xB0},
            msf(s2 - 150),
            {2},
            msf(capacity),
            {2, 0x14, 0, 0xA0, 0, 0, 0, 0, 2, 0, 0},
            {2, 0x14, 0, 0xA1, 0, 0, 0, 0, 2, 0, 0},
            {2, 0x14, 0, 0xA2, 0, 0, 0, 0},
            msf(end),
            {2, 0x14, 0, 2, 0, 0, 0, 0},
            msf(s2),
            {2, 0x54, 0, 0xB0},
            msf(end + 6900 - 150),
            {2},
            msf(capacity)})},
      {"capacity", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, cat({be32(end - 1), be32(2048)})},
  };
  for (const TocCase& c : cases) {
    Request r;
    std::copy(c.cdb.begin(), c.cdb.end(), r.cdb);
    r.cdbLength = 10;
    std::vector<std::uint8_t> data(0x400);
    std::uint8_t sense[18];
    r.direction = Direction::fromDevice;
    r.data = data;
    r.sense = sense;
    const Outcome o = drive.execute(r);
    ASSERT_TRUE(o.isGood()) << c.what;
    // Cut to what the drive says it sent, so the comparison checks the length too and zeros left
    // in the buffer cannot hide a short answer.
    data.resize(o.transferred);
    EXPECT_EQ(data, c.want) << c.what;
  }

  // The data READ(10) returns of each track, at its block address, for isoinfo.
  std::vector<std::uint8_t> image(std::size_t(end) * 2048);
  // Only the two tracks are read. The blocks between them stay zero in the image, which keeps the
  // second session at its own address.
  for (auto [start, count] : {std::pair{0u, n1}, std::pair{s2, n2}})
    for (std::uint32_t b = 0; b < count; b += 32) {
      // The last read takes what is left: 350 blocks would be ten reads of 32 and one of 30.
      const std::uint16_t n = static_cast<std::uint16_t>(std::min(32u, count - b));
      const auto cdb = testing::read10(start + b, n);
      Request r;
      std::copy(cdb.begin(), cdb.end(), r.cdb);
      r.cdbLength = 10;
      std::uint8_t sense[18];
      r.direction = Direction::fromDevice;
      r.data = std::span(image).subspan(std::size_t(start + b) * 2048, std::size_t(n) * 2048);
      r.sense = sense;
      ASSERT_TRUE(drive.execute(r).isGood());
    }
  writeFile(dir / "read.img", image);
  // -T gives the sector where the session to be listed starts. At 0 isoinfo sees the first session
  // alone; at s2 it sees the merged tree with both files.
  const std::string first = run({isoinfo, "-i", (dir / "read.img").string(), "-l", "-T", "0"});
  EXPECT_NE(first.find("FIRST.TXT;1"), std::string::npos) << first;
  EXPECT_EQ(first.find("SECOND.TXT"), std::string::npos) << first;
  const std::string second = run({isoinfo, "-i", (dir / "read.img").string(), "-l", "-T", std::to_string(s2)});
  EXPECT_NE(second.find("FIRST.TXT;1"), std::string::npos) << second;
  EXPECT_NE(second.find("SECOND.TXT;1"), std::string::npos) << second;
}

}  // namespace
}  // namespace scsi
