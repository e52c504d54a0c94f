// The 68-byte track-writer source record and the list pointer of copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "model/common/track_writer_source.h"
#include "platform/core/handle_table.h"

namespace {

using common::TrackWriterSource;

std::uint32_t le(const std::uint8_t* p, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

std::string nameOf(std::uint32_t handle) {
  const auto chars = platform::HandleTable::process().range<char>(handle);
  const auto end = std::find(chars.begin(), chars.end(), '\0');
  return end == chars.end() ? "<no handle or no NUL>" : std::string(chars.begin(), end);
}

TEST(TrackWriterSourceRecord, FieldsAtTheDriversOffsets) {
  TrackWriterSource s;
  EXPECT_EQ(s.formatWord, 1);
  s.speedCode = 8;
  s.simulation = 1;
  s.sourceCount = 0x0203;
  s.trackLength = 0x04050607;
  s.SetBufferSource(0x08090A0B);
  s.progressCallback = 0x10111213;
  s.progressValue = 0x14151617;
  s.completionCallback = 0x18191A1B;
  s.completionValue = 0x1C1D1E1F;
  s.pregapFlag = 0x20212223;
  s.reserved1 = 0x24252627;
  s.reserved2 = 0x28292A2B;
  s.reservedWord = 0x2C2D;
  s.namePointer = 0x30313233;
  s.rawFlag = 0x34353637;
  s.cdPlusFlag = 0x38393A3B;
  std::uint8_t rec[68];
  std::fill(std::begin(rec), std::end(rec), 0xEE);
  s.ToRecord(rec);
  // offset, width, value: the driver wrapper's table.
  const struct {
    int offset, width;
    std::uint32_t value;
  } fields[] = {{0, 2, 1},           {2, 2, 8},           {4, 4, 1},           {8, 2, 0x0203},      {10, 4, 0x04050607},
                {14, 4, 0},          {18, 4, 1},          {22, 4, 0x08090A0B}, {26, 4, 0x10111213}, {30, 4, 0x14151617},
                {34, 4, 0x18191A1B}, {38, 4, 0x1C1D1E1F}, {42, 4, 0x20212223}, {46, 4, 0x24252627}, {50, 4, 0x28292A2B},
                {54, 2, 0x2C2D},     {56, 4, 0x30313233}, {60, 4, 0x34353637}, {64, 4, 0x38393A3B}};
  int covered = 0;
  for (const auto& f : fields) {
    EXPECT_EQ(le(rec + f.offset, f.width), f.value) << "offset " << f.offset;
    covered += f.width;
  }
  EXPECT_EQ(covered, 68);

  // The driver's copy reads back every field.
  TrackWriterSource back;
  EXPECT_EQ(back.FromRecord(rec), 0x08090A0Bu);
  std::uint8_t again[68];
  back.ToRecord(again);
  EXPECT_TRUE(std::equal(std::begin(rec), std::end(rec), again));
}

TEST(TrackWriterSourceRecord, CopyOfAListFileRecordNamesItsOwnListFile) {
  auto original = std::make_unique<TrackWriterSource>();
  original->SetSourceFile("/tmp/CDWO0001.TMP");
  std::uint8_t rec[68];
  original->ToRecord(rec);
  const std::uint32_t originalPointer = le(rec + 22, 4);
  EXPECT_EQ(le(rec + 18, 4), 0u);
  EXPECT_EQ(nameOf(originalPointer), "/tmp/CDWO0001.TMP");

  TrackWriterSource copy(*original);
  TrackWriterSource assigned;
  assigned = *original;
  original.reset();  // the device holds only its copies now
  EXPECT_EQ(nameOf(originalPointer), "<no handle or no NUL>");
  for (TrackWriterSource* held : {&copy, &assigned}) {
    held->ToRecord(rec);
    EXPECT_NE(le(rec + 22, 4), originalPointer);
    EXPECT_EQ(nameOf(le(rec + 22, 4)), "/tmp/CDWO0001.TMP");
  }

  // A list file after a memory list: kind 0 and the name again; and back.
  copy.SetBufferSource(0x1234);
  copy.ToRecord(rec);
  EXPECT_EQ(le(rec + 18, 4), 1u);
  EXPECT_EQ(le(rec + 22, 4), 0x1234u);
  EXPECT_EQ(copy.listFile, "");
  copy.SetSourceFile("/tmp/CDWO0002.TMP");
  copy.ToRecord(rec);
  EXPECT_EQ(le(rec + 18, 4), 0u);
  EXPECT_EQ(nameOf(le(rec + 22, 4)), "/tmp/CDWO0002.TMP");
  // Self-assignment keeps the name's handle.
  TrackWriterSource& alias = copy;
  copy = alias;
  copy.ToRecord(rec);
  EXPECT_EQ(nameOf(le(rec + 22, 4)), "/tmp/CDWO0002.TMP");
}

// The name pointer carries the track-buffer file, which the driver makes the writer's default data
// file: entries without a name are read from it.
TEST(TrackWriterSourceRecord, TrackBufferFileIsTheNamePointersOwnCopy) {
  auto original = std::make_unique<TrackWriterSource>();
  original->SetTrackBufferFile("/tmp/CDWO0003.TMP");
  std::uint8_t rec[68];
  original->ToRecord(rec);
  const std::uint32_t originalPointer = le(rec + 56, 4);
  EXPECT_EQ(nameOf(originalPointer), "/tmp/CDWO0003.TMP");

  TrackWriterSource copy(*original);
  original.reset();
  EXPECT_EQ(nameOf(originalPointer), "<no handle or no NUL>");
  copy.ToRecord(rec);
  EXPECT_NE(le(rec + 56, 4), originalPointer);
  EXPECT_EQ(nameOf(le(rec + 56, 4)), "/tmp/CDWO0003.TMP");

  // The driver's own copy holds the handle it was given.
  TrackWriterSource driver;
  driver.FromRecord(rec);
  EXPECT_EQ(driver.namePointer, le(rec + 56, 4));

  // A track without a track buffer names none.
  const std::uint32_t held = le(rec + 56, 4);
  copy.SetTrackBufferFile("");
  copy.ToRecord(rec);
  EXPECT_EQ(le(rec + 56, 4), 0u);
  EXPECT_EQ(nameOf(held), "<no handle or no NUL>");
}

}  // namespace
