#include "apps/vcdforge/build/form2.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/testing/media_oracles.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using Bytes = std::vector<std::uint8_t>;

// A pack of `size` bytes: header with a clock of 0 and the given rate bytes, then one stream packet.
Bytes pack(std::size_t size, std::uint8_t stream, std::array<std::uint8_t, 3> rate = {0x80, 0x1B, 0x91},
           bool endCode = false) {
  Bytes p{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, rate[0], rate[1], rate[2], 0, 0, 1, stream, 0, 10};
  p.resize(size, 0x55);
  if (endCode) {
    const std::uint8_t end[4] = {0, 0, 1, 0xB7};
    std::copy(end, end + 4, p.end() - 8);
  }
  return p;
}
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes sectorAt(const Bytes& file, std::size_t k) {
  return Bytes(file.begin() + std::ptrdiff_t(k * kForm2SectorSize),
               file.begin() + std::ptrdiff_t((k + 1) * kForm2SectorSize));
}
std::uint64_t scrOf(const Bytes& s) {
  const std::uint8_t* d = s.data() + 8;
  return std::uint64_t(d[4] >> 1 & 7) << 30 | std::uint64_t(d[5]) << 22 | std::uint64_t(d[6] >> 1) << 15 |
         std::uint64_t(d[7]) << 7 | (d[8] >> 1);
}

TEST(Form2, SegmentPacksSubheadersRatesAndMarks) {
  pt::TempDir dir;
  // Junk before the first pack, a mux rate to mend, a still video pack, a full audio pack, a
  // padding pack with the sequence end code.
  pt::writeFile(dir / "in.mpg", concat({Bytes{1, 2, 3}, pack(2324, 0xE1, {0x80, 0x1B, 0x95}),
                                        pack(2324, 0xC0, {0x80, 0x1B, 0x90}), pack(300, 0xBE, {}, true)}));
  std::atomic<int> percent{-1};
  {
    const platform::Result r =
        ConvertMpegToForm2(dir / "in.mpg", dir / "out.dat", {.segment = true}, {.percent = &percent});
    ASSERT_TRUE(r.isOk()) << r.message();
  }
  EXPECT_EQ(percent, 100);
  const Bytes out = pt::readFile(dir / "out.dat");
  ASSERT_EQ(out.size(), 3 * kForm2SectorSize);
  struct Row {
    Bytes subheader;
    std::uint64_t scr;
    Bytes rate;
  } rows[] = {
      {{1, 2, 0x62, 0x1F, 1, 2, 0x62, 0x1F}, 0, {0x80, 0x1B, 0x91}},
      {{1, 1, 0x65, 0x7F, 1, 1, 0x65, 0x7F}, 1200, {0x80, 0x1B, 0x90}},  // the last audio sector ends its record
      {{1, 1, 0xE3, 0x1F, 1, 1, 0xE3, 0x1F}, 2400, {0x80, 0x1B, 0x91}},  // end code, end of file
  };
  for (std::size_t k = 0; k < 3; ++k) {
    const Bytes s = sectorAt(out, k);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 8), rows[k].subheader) << k;
    EXPECT_EQ(scrOf(s), rows[k].scr) << k;
    EXPECT_EQ(Bytes(s.begin() + 17, s.begin() + 20), rows[k].rate) << k;
  }
  EXPECT_EQ(sectorAt(out, 2)[8 + 300], 0) << "the short pack is zero-padded";
}

TEST(Form2, BadInputsFailAndLeaveNoOutput) {
  pt::TempDir dir;
  struct Case {
    const char* name;
    Bytes input;
  } cases[] = {
      {"pack too long", concat({pack(2324, 0xE0), pack(2329, 0xE0, {}, false)})},
      {"no pack", Bytes(5000, 0x11)},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    pt::writeFile(dir / "in.mpg", c.input);
    EXPECT_FALSE(ConvertMpegToForm2(dir / "in.mpg", dir / "out.dat", {}).isOk()) << c.name;
    EXPECT_FALSE(fs::exists(dir / "out.dat")) << c.name;
  }
  EXPECT_FALSE(ConvertMpegToForm2(dir / "missing.mpg", dir / "out.dat", {}).isOk());
  // Opens, then fails to read.
  fs::create_directory(dir / "folder.mpg");
  for (const bool threaded : {false, true}) {
    EXPECT_FALSE(detail::ConvertMpegToForm2(dir / "folder.mpg", dir / "out.dat", {}, 4096, threaded).isOk());
    EXPECT_FALSE(fs::exists(dir / "out.dat"));
  }
  pt::writeFile(dir / "in.mpg", pack(100, 0xE0));
  pt::writeFile(dir / "taken.dat", Bytes{9});
  EXPECT_FALSE(ConvertMpegToForm2(dir / "in.mpg", dir / "taken.dat", {}).isOk());
  EXPECT_EQ(pt::readFile(dir / "taken.dat"), Bytes{9}) << "an existing file is never overwritten";
}

TEST(Form2, AWriteThatFailsFailsTheConversion) {
  pt::TempDir dir;
  Bytes input;
  for (int i = 0; i < 40; ++i) input = concat({input, pack(2324, 0xE0)});
  pt::writeFile(dir / "in.mpg", input);
  // A file-size limit stands in for a full disc: the writes past it fail.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{35 * kForm2SectorSize + 100, 35 * kForm2SectorSize + 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    for (const bool threaded : {false, true}) {
      const bool failed =
          !detail::ConvertMpegToForm2(dir / "in.mpg", dir / "out.dat", {.fileNumber = 3}, 8192, threaded).isOk();
      if (!failed || fs::exists(dir / "out.dat")) ::_exit(threaded ? 2 : 1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Form2, LastPackIsWrittenWhateverItEndsWith) {
  pt::TempDir dir;
  for (std::uint8_t last : {0x00, 0x01, 0x55}) {
    Bytes input = concat({pack(2324, 0xE0), pack(40, 0xE0)});
    input.back() = last;
    input[input.size() - 2] = 0;
    input[input.size() - 3] = 0;
    pt::writeFile(dir / "in.mpg", input);
    fs::remove(dir / "out.dat");
    ASSERT_TRUE(ConvertMpegToForm2(dir / "in.mpg", dir / "out.dat", {.segment = true}).isOk());
    const Bytes out = pt::readFile(dir / "out.dat");
    ASSERT_EQ(out.size(), 2 * kForm2SectorSize) << int(last);
    EXPECT_EQ(out[kForm2SectorSize + 8 + 39], last);
    EXPECT_EQ(out[kForm2SectorSize + 2] & 0x80, 0x80);
  }
}

// Long streams go out in many writes and are read in many chunks: every pack lands whole in its
// own sector whatever lengths come before it and wherever a chunk ends, and the marks of the end
// reach the right sectors.
TEST(Form2, LongStreamsKeepEveryPackInItsSector) {
  pt::TempDir dir;
  constexpr std::size_t kPacks = 1500, kJunk = 5000;
  Bytes input(kJunk, 0x11);
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i < kPacks; ++i) {
    const std::size_t len = i % 7 == 3 ? 100 + i % 2000 : 2324;
    Bytes p = pack(len, i % 5 == 0 ? 0xC0 : 0xE0);
    for (std::size_t k = 18; k < len; ++k) p[k] = std::uint8_t(i + k);
    // The start of the next pack never shows inside this one.
    for (std::size_t k = 18; k + 3 < len; ++k)
      if (p[k] == 0 && p[k + 1] == 0) p[k + 1] = 7;
    lengths.push_back(len);
    input.insert(input.end(), p.begin(), p.end());
  }
  pt::writeFile(dir / "in.mpg", input);
  // Chunk 0: as the conversion reads by itself; the others cut packs and the junk before them,
  // read on the caller's thread and on threads of the conversion's own.
  struct Run {
    std::size_t chunk;
    bool threaded;
  };
  const Run runs[] = {{0, false},  {kForm2DataSize + 8, false}, {kForm2DataSize + 8, true}, {4096, false}, {4096, true},
                      {7919, true}};
  for (const Run& run : runs)
    for (const bool segment : {false, true}) {
      SCOPED_TRACE(std::string(segment ? "segment" : "track") + " in chunks of " + std::to_string(run.chunk) +
                   (run.threaded ? ", threaded" : ""));
      fs::remove(dir / "out.dat");
      const Form2Target target{.segment = segment, .fileNumber = 2};
      ASSERT_TRUE((run.chunk == 0
                       ? ConvertMpegToForm2(dir / "in.mpg", dir / "out.dat", target)
                       : detail::ConvertMpegToForm2(dir / "in.mpg", dir / "out.dat", target, run.chunk, run.threaded))
                      .isOk());
      const Bytes out = pt::readFile(dir / "out.dat");
      const std::size_t lead = segment ? 0 : kTrackLeadSectors, tail = segment ? 0 : kTrackTailSectors;
      ASSERT_EQ(out.size(), (lead + kPacks + tail) * kForm2SectorSize);
      std::size_t at = kJunk;
      for (std::size_t i = 0; i < kPacks; at += lengths[i], ++i) {
        const Bytes s = sectorAt(out, lead + i);
        // Past the header the clock and rates were mended in, the pack as it came and zeros.
        ASSERT_TRUE(std::equal(s.begin() + 8 + 12, s.begin() + 8 + std::ptrdiff_t(lengths[i]),
                               input.begin() + std::ptrdiff_t(at + 12)))
            << i;
        ASSERT_TRUE(std::all_of(s.begin() + 8 + std::ptrdiff_t(lengths[i]), s.end(), [](std::uint8_t b) {
          return b == 0;
        })) << i;
        ASSERT_EQ(scrOf(s), (lead + i) * 1200) << i;
        ASSERT_TRUE(std::equal(s.begin(), s.begin() + 4, s.begin() + 4)) << i;
        ASSERT_EQ(s[2] & 0x80, segment && i == kPacks - 1 ? 0x80 : 0) << i;
      }
      // The last audio pack (1495) and the last video pack end their records.
      EXPECT_EQ(sectorAt(out, lead + 1495)[2] & 1, 1);
      EXPECT_EQ(sectorAt(out, lead + kPacks - 1)[2] & 1, 1);
      EXPECT_EQ(sectorAt(out, lead + 1490)[2] & 1, 0);
      if (!segment) {
        EXPECT_EQ(sectorAt(out, lead + kPacks + tail - 1)[2], 0xE0);
      }
    }
}

TEST(Form2, CdxaSectorsLoseTheirHeadersAndTracksTakeTheirNumber) {
  pt::TempDir dir;
  Bytes raw;
  for (std::uint8_t k = 0; k < 3; ++k) {
    Bytes s(2352, k);
    const std::uint8_t sub[8] = {5, 1, 0x62, 0x0F, 5, 1, 0x62, 0x0F};
    std::copy(sub, sub + 8, s.begin() + 16);
    raw.insert(raw.end(), s.begin(), s.end());
  }
  pt::writeFile(dir / "in.dat", pt::cdxaFile(raw));
  for (bool segment : {false, true}) {
    const fs::path out = dir / (segment ? "seg.dat" : "track.dat");
    std::atomic<int> percent{0};
    ASSERT_TRUE(
        ConvertCdxaFile(dir / "in.dat", out, {.segment = segment, .fileNumber = 7}, {.percent = &percent}).isOk());
    EXPECT_EQ(percent, 100);
    const Bytes b = pt::readFile(out);
    ASSERT_EQ(b.size(), 3 * kForm2SectorSize);
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint8_t n = segment ? 5 : 7;
      EXPECT_EQ(
          Bytes(b.begin() + std::ptrdiff_t(k * kForm2SectorSize), b.begin() + std::ptrdiff_t(k * kForm2SectorSize + 9)),
          (Bytes{n, 1, 0x62, 0x0F, n, 1, 0x62, 0x0F, std::uint8_t(k)}));
    }
  }
  pt::writeFile(dir / "in.mpg", pack(2324, 0xE0));
  EXPECT_FALSE(ConvertCdxaFile(dir / "in.mpg", dir / "x.dat", {}).isOk());
  EXPECT_FALSE(fs::exists(dir / "x.dat"));
}

}  // namespace
}  // namespace vcdforge
