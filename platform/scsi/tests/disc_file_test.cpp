/*
 * Tests how a disc's sessions and tracks are stored. A description is turned into bytes and parsed
 * back, with parsing as the place where broken layouts and damaged bytes are refused. The disc
 * file keeps raw sectors apart from that description: writeRaw stores data, but readers see it
 * only after commit has stored a description that covers it.
 */
#include "platform/scsi/disc_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/testing/test_env.h"

namespace scsi {
namespace {

using platform::Errc;
using platform::testing::TempDir;

// A valid layout that the tests spoil one rule at a time. Track 1 covers blocks 0 to 99 with the
// lead-out at 100; track 2 starts 11400 blocks later at 11500 and ends at its lead-out, 11600.
DiscDescription twoSessions() {
  DiscDescription d;
  d.capacity = 30000;
  d.sessions = {{1, 0, 100}, {2, 0x20, 11600}};
  d.tracks = {{1, 1, TrackMode::mode1, 4, 0, 100}, {2, 2, TrackMode::mode2Xa, 4, 11500, 100}};
  d.pma = {1, 2, 3};
  return d;
}

TEST(DiscDescription, RoundTripsAndComputesNextWritable) {
  const DiscDescription d = twoSessions();
  DiscDescription back;
  ASSERT_TRUE(parseDescription(formatDescription(d), back).isOk());
  ASSERT_EQ(back.tracks.size(), 2u);
  EXPECT_EQ(back.tracks[1].mode, TrackMode::mode2Xa);
  EXPECT_EQ(back.sessions[1].leadOut, 11600u);
  EXPECT_EQ(back.pma, d.pma);
  EXPECT_EQ(back.nextWritable(), 11600u + kLaterLeadOutBlocks);
  DiscDescription one;
  one.sessions = {{1, 0, 302}};
  one.tracks = {{1, 1, TrackMode::mode1, 4, 0, 302}};
  // The gap after the first session is longer than after later ones: 302 + 11400 = 11702, where
  // the two-session disc above adds kLaterLeadOutBlocks.
  EXPECT_EQ(one.nextWritable(), 11702u);
}

TEST(DiscDescription, RefusesBadDescriptions) {
  // Each case breaks a layout rule. A length of 101 from block 0 runs past the lead-out at 100, a
  // second track at 50 falls inside blocks 0 to 99, and a second lead-out at 50 comes before the
  // first.
  struct Bad {
    const char* what;
    void (*spoil)(DiscDescription&);
  } cases[] = {
      {"capacity", [](DiscDescription& d) { d.capacity = kMaxCapacity + 1; }},
      {"track past lead-out", [](DiscDescription& d) { d.tracks[0].length = 101; }},
      {"overlap", [](DiscDescription& d) { d.tracks[1].start = 50; }},
      {"numbering", [](DiscDescription& d) { d.tracks[1].number = 3; }},
      {"missing session", [](DiscDescription& d) { d.tracks[1].session = 3; }},
      {"empty track", [](DiscDescription& d) { d.tracks[0].length = 0; }},
      {"session order", [](DiscDescription& d) { d.sessions[1].leadOut = 50; }},
      {"empty session", [](DiscDescription& d) { d.tracks[1].session = 1; }},
  };
  for (const Bad& c : cases) {
    DiscDescription d = twoSessions();
    c.spoil(d);
    DiscDescription back;
    // formatDescription writes the spoiled layout without complaint, so the refusal has to come
    // from parsing.
    EXPECT_EQ(parseDescription(formatDescription(d), back).code(), Errc::corrupt) << c.what;
  }
  // Damaged bytes: truncated, a count changed (checksum), a length that lies.
  auto bytes = formatDescription(twoSessions());
  DiscDescription back;
  for (std::size_t cut : {std::size_t(0), std::size_t(10), bytes.size() - 1})
    EXPECT_FALSE(parseDescription(std::span(bytes).first(cut), back).isOk());
  auto flipped = bytes;
  flipped[18] = 99;
  EXPECT_FALSE(parseDescription(flipped, back).isOk());
}

TEST(DiscFile, ReadsOnlyRecordedBlocksAndKeepsOldDescriptionUntilCommit) {
  TempDir dir;
  DiscFile f;
  ASSERT_TRUE(DiscFile::createBlank(dir / "d.disc", 30000, f).isOk());
  std::vector<std::uint8_t> raw(2 * kRawSectorSize, 0xAB);
  ASSERT_TRUE(f.writeRaw(0, raw).isOk());
  // Written but not yet described: another opener still sees a blank disc.
  DiscFile other;
  ASSERT_TRUE(DiscFile::open(dir / "d.disc", other).isOk());
  EXPECT_TRUE(other.description().blank());
  std::vector<std::uint8_t> got(kRawSectorSize);
  // Reads are limited by the description, not by the sectors present in the file.
  EXPECT_EQ(other.readRaw(0, got).code(), Errc::outOfRange);

  DiscDescription d;
  d.capacity = 30000;
  d.sessions = {{1, 0, 2}};
  d.tracks = {{1, 1, TrackMode::mode1, 4, 0, 2}};
  ASSERT_TRUE(f.commit(d).isOk());
  ASSERT_TRUE(DiscFile::open(dir / "d.disc", other).isOk());
  ASSERT_TRUE(other.readRaw(1, got).isOk());
  EXPECT_EQ(got[100], 0xAB);
  EXPECT_EQ(other.readRaw(2, got).code(), Errc::outOfRange);
  // raw holds two sectors, so the first would fit at 29999, the last block, and the second would
  // land on 30000.
  EXPECT_FALSE(f.writeRaw(29999, raw).isOk());  // past the capacity

  // A sectors file cut short is refused on open.
  std::filesystem::resize_file(DiscFile::sectorsPath(dir / "d.disc"), kRawSectorSize);
  // One sector is left where the committed description promises two.
  EXPECT_EQ(DiscFile::open(dir / "d.disc", other).code(), Errc::corrupt);
  EXPECT_FALSE(DiscFile::open(dir / "missing.disc", other).isOk());
}

}  // namespace
}  // namespace scsi
