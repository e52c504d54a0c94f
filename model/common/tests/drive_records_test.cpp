/*
 * Checks the packed driver records byte by byte and the on and off rules of the trace log. The
 * record tests write known values, look at chosen offsets and read the bytes into a fresh object.
 * The log test follows one file through two log objects and compares its whole contents at the
 * end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/common/disc_creation_log.h"
#include "model/common/drive_records.h"
#include "model/common/track_writer_source.h"
#include "platform/core/testing/test_env.h"

namespace {

TEST(DriveRecords, SourceRecordOffsets) {
  common::TrackWriterSource s;
  s.speedCode = 4;
  s.simulation = 1;
  s.sourceCount = 3;
  // Four different bytes reveal the byte order: the low byte 4 must land at offset 10 and the high
  // byte 1 at offset 13.
  s.trackLength = 0x01020304;
  s.listKind = common::TrackWriterSource::kListInMemory;
  s.progressCallback = 0x11;
  s.completionValue = 0x22;
  s.namePointer = 0x33;
  s.rawFlag = 1;
  std::uint8_t rec[common::TrackWriterSource::kRecordSize] = {};
  // The second argument is the list address stored in the record. Its low byte 0xCD is expected at
  // offset 22, and FromRecord returns the full value.
  s.ToRecord(rec, 0xABCD);
  EXPECT_EQ(rec[2], 4);
  EXPECT_EQ(rec[4], 1);
  EXPECT_EQ(rec[8], 3);
  EXPECT_EQ(rec[10], 4);
  EXPECT_EQ(rec[13], 1);
  EXPECT_EQ(rec[18], 1);
  EXPECT_EQ(rec[22], 0xCD);
  EXPECT_EQ(rec[26], 0x11);
  EXPECT_EQ(rec[38], 0x22);
  EXPECT_EQ(rec[56], 0x33);
  EXPECT_EQ(rec[60], 1);
  common::TrackWriterSource back;
  EXPECT_EQ(back.FromRecord(rec), 0xABCDu);
  EXPECT_EQ(back.memoryList, 0xABCDu);
  std::uint8_t again[common::TrackWriterSource::kRecordSize] = {};
  // Writing the copy again and comparing whole records also covers the offsets not checked one by
  // one.
  back.ToRecord(again, 0xABCD);
  EXPECT_EQ(std::memcmp(rec, again, sizeof rec), 0);
}

TEST(DriveRecords, CapsAndMediaRoundTrip) {
  // The values follow the member order: format, flags, moreFlags, speedMask, defaultSpeed. Mask 7
  // is 1 + 2 + 4, so single, double and quad speed.
  common::DriveCaps caps{1, 0x1234, 0x0031, 7, 4};
  std::uint8_t rec[10] = {};
  caps.ToRecord(rec);
  common::DriveCaps back;
  back.FromDriverRecord(rec);
  EXPECT_EQ(back.flags, 0x1234);
  EXPECT_EQ(back.moreFlags, 0x31);
  EXPECT_EQ(back.defaultSpeed, 4);

  common::CMediaInfo m;
  m.flags = 0x11;
  m.blocks = 330000;
  m.lastTrack = 3;
  m.discId = 0x06258000;
  m.discKind = 2;
  std::uint8_t media[20];
  // A non-zero fill makes any write past byte 16 visible.
  std::memset(media, 0xEE, sizeof media);
  m.ToRecord(media);
  EXPECT_EQ(media[17], 0xEE);  // the tail is not written
  // FromDriverRecord takes an array of exactly 17 bytes, so the 20-byte buffer cannot be passed
  // directly.
  std::uint8_t first[17];
  std::memcpy(first, media, 17);
  common::CMediaInfo read;
  read.FromDriverRecord(first);
  EXPECT_EQ(read.blocks, 330000u);
  EXPECT_EQ(read.discId, 0x06258000u);
  EXPECT_EQ(read.discKind, 2);
}

TEST(TraceLog, OnOnlyWithNameAndFlagAndAppends) {
  platform::testing::TempDir dir;
  const std::string file = (dir / "trace.log").string();
  common::CDiscCreationLog log;
  EXPECT_FALSE(log.WriteLine("nothing", true));
  log.SetFileName(file);
  EXPECT_FALSE(log.WriteLine("still nothing", true));
  log.Enable(true);
  EXPECT_TRUE(log.WriteLine("Write Buffer Size=4", true));
  // With false no line end is written, so the "b" of the second log joins it as "ab".
  EXPECT_TRUE(log.WriteLine("a", false));
  // A second log on the same file appends rather than truncates.
  common::CDiscCreationLog other;
  other.SetFileName(file);
  other.Enable(true);
  EXPECT_TRUE(other.WriteLine("b", true));
  log.Enable(false);
  EXPECT_FALSE(log.WriteLine("off", true));
  const auto bytes = platform::testing::readFile(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Write Buffer Size=4\nab\n");
  log.Enable(true);
  // An empty name switches the log off even while its flag is set.
  log.SetFileName("");
  EXPECT_FALSE(log.IsOn());
}

}  // namespace
