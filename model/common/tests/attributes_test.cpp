/*
 * Pins down the byte forms of the track and session attributes. Each type is compared with literal
 * bytes in its default state, then sent through its packed record and its archive with unusual
 * values. The two forms differ on purpose in what they keep: the record carries full 32-bit values
 * but its version is ignored on reading, while the archive cuts long values to 16 bits. The last
 * test checks that a wrong schema word is refused before any field changes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/common/sesn_attributes.h"
#include "model/common/track_attributes.h"
#include "platform/core/testing/archive_io.h"

namespace common {
namespace {

using platform::CArchive;
using platform::CArchiveException;
using platform::MemoryArchiveStream;
using Bytes = std::vector<std::uint8_t>;

using platform::testing::load;
using platform::testing::store;

TEST(TrackAttributes, DefaultPackedRecordIsTheDriverLayout) {
  TrackAttributes t;
  TrackAttributesRecord r;
  t.GetAttributes(&r);
  // The bytes 0x00, 0x08 at offsets 14 and 15 are the block size 0x0800, 2048, low byte first.
  const Bytes expected = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x08, 0x02, 0x00, 0x02, 0x00, 0x00};
  EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.end()), expected);
}

TEST(TrackAttributes, TrackTypeSetsItsBlockSize) {
  struct Case {
    std::uint32_t type, wantType;
    std::uint16_t wantBlock;
    std::uint8_t wantAudioFlag;
  };
  // The last two rows show the fallback: a type above 4 becomes type 1 with 2048-byte blocks.
  const Case cases[] = {{0, 0, 2352, 1}, {1, 1, 2048, 0}, {2, 2, 2056, 0},         {3, 3, 2332, 0},
                        {4, 4, 2048, 0}, {5, 1, 2048, 0}, {0xFFFFFFFF, 1, 2048, 0}};
  for (const Case& c : cases) {
    TrackAttributes t;
    t.SetTrackType(c.type);
    EXPECT_EQ(t.trackType(), c.wantType) << c.type;
    EXPECT_EQ(t.blockSize(), c.wantBlock) << c.type;
    EXPECT_EQ(t.audioFlag(), c.wantAudioFlag) << c.type;
  }
  TrackAttributes t;
  t.SetTrackType(0);
  t.SetTrackType(1);
  EXPECT_EQ(t.audioFlag(), 1) << "leaving audio keeps the audio flag";
}

TEST(TrackAttributes, PackedRecordRoundTripKeepsReceiverVersion) {
  TrackAttributes src;
  src.SetTrackType(3);
  src.SetAudioControl(0x12345678);
  src.SetReservedLong(0xCAFEBABE);
  src.SetBlockSize(2340);  // not the table's size for type 3: carried as given
  src.SetReservedWords(0x1111, 0x2222);
  TrackAttributesRecord r;
  src.GetAttributes(&r);
  r.bytes[0] = 7;  // a foreign version in the record

  TrackAttributes dst;
  dst.SetAttributes(&r);
  EXPECT_EQ(dst.version(), 1);
  EXPECT_EQ(dst.trackType(), 3u);
  EXPECT_EQ(dst.audioControl(), 0x12345678u);
  EXPECT_EQ(dst.reservedLong(), 0xCAFEBABEu);
  EXPECT_EQ(dst.blockSize(), 2340);
  EXPECT_EQ(dst.reservedWord1(), 0x1111);
  EXPECT_EQ(dst.reservedWord2(), 0x2222);
  TrackAttributesRecord again;
  dst.GetAttributes(&again);
  // Undoes the foreign version byte, because dst wrote its own version 1. All other bytes must
  // match as they stand.
  r.bytes[0] = 1;
  EXPECT_EQ(again.bytes, r.bytes);

  TrackAttributes assigned;
  assigned = src;
  EXPECT_TRUE(assigned.SameAttributes(dst));
}

TEST(TrackAttributes, ArchiveBytesAndRoundTrip) {
  TrackAttributes t;
  // The archive begins with a zero schema word, followed by the version 1. It takes 17 bytes
  // against 21 for the packed record.
  const Bytes expected = {0, 0, 1, 0, 0x00, 0x08, 1, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0};
  EXPECT_EQ(store(t), expected);

  // The archive keeps the stored pair even when it does not match the type's table.
  TrackAttributes odd;
  odd.SetTrackType(2);
  odd.SetBlockSize(2352);
  odd.SetAudioControl(0x10003);  // only the low 16 bits are archived
  odd.SetAudioFlag(1);
  Bytes bytes = store(odd);
  TrackAttributes back;
  load(back, bytes);
  EXPECT_EQ(back.trackType(), 2u);
  EXPECT_EQ(back.blockSize(), 2352);
  EXPECT_EQ(back.audioControl(), 3u);
  EXPECT_EQ(back.audioFlag(), 1);
  // The cut to 16 bits happens on the first store, so storing the loaded object again must give
  // identical bytes.
  EXPECT_EQ(store(back), bytes);
}

TEST(SesnAttributes, PackedRecordArchiveAndRoundTrip) {
  SesnAttributes s;
  SesnAttributesRecord r;
  s.GetAttributes(&r);
  // Version 1 takes two bytes, then close mode 1, disc format 1 and the reserved 0 take four bytes
  // each, 14 in all.
  const Bytes packed = {1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.end()), packed);
  // Five 16-bit words: schema 0, version 1, close mode 1, disc format 1, reserved 0.
  EXPECT_EQ(store(s), (Bytes{0, 0, 1, 0, 1, 0, 1, 0, 0, 0}));

  SesnAttributes src;
  src.SetCloseMode(2);
  src.SetDiscFormat(3);
  // Has bits in both halves, so the packed record must return 0x00050004 and the archive 4.
  src.SetReservedLong(0x00050004);
  src.GetAttributes(&r);
  r.bytes[0] = 9;
  SesnAttributes dst;
  dst.SetAttributes(&r);
  EXPECT_EQ(dst.version(), 1) << "the record's version is not taken";
  EXPECT_EQ(dst.closeMode(), 2u);
  EXPECT_EQ(dst.discFormat(), 3u);
  EXPECT_EQ(dst.reservedLong(), 0x00050004u);

  Bytes bytes = store(dst);
  SesnAttributes back;
  load(back, bytes);
  EXPECT_EQ(back.reservedLong(), 4u) << "archived as 16 bits";
  EXPECT_EQ(store(back), bytes);
}

TEST(Attributes, WrongSchemaWordIsBadSchema) {
  // Generic over the object type, so both classes go through the same check. A load that returns
  // without throwing counts as a failure too.
  auto expectBadSchema = [](auto& obj, Bytes bytes) {
    try {
      load(obj, std::move(bytes));
      ADD_FAILURE() << "loaded";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
    }
  };
  TrackAttributes t;
  // Differs from the 2048 in the archive bytes below, so a block size read by mistake would show.
  t.SetBlockSize(1234);
  expectBadSchema(t, {1, 0, 1, 0, 0, 8, 1, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0});
  EXPECT_EQ(t.blockSize(), 1234) << "nothing read after the schema word";
  SesnAttributes s;
  // The bytes carry close mode 2 while the object starts with 1, so an unchanged 1 proves the
  // field was not taken.
  expectBadSchema(s, {1, 0, 1, 0, 2, 0, 1, 0, 0, 0});
  EXPECT_EQ(s.closeMode(), 1u);
}

}  // namespace
}  // namespace common
