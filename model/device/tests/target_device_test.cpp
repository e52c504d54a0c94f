/*
 * Checks the recorder base class through a stub whose capabilities each test chooses. One group of
 * tests covers defaults and held state: outputs a device does not fill stay as they were, and
 * attributes and sources are kept as copies. A second group runs tables of flag words against
 * requested speeds, tracks and sessions, building a new device for each row. The last test feeds
 * raw byte arrays to the driver record parsers and checks the fields at their offsets.
 */
#include <gtest/gtest.h>

#include "model/device/target_device.h"
#include "model/device/testing/stub_recorder.h"

namespace device {
namespace {

// A device whose only answer is its capabilities.
class CapsDevice : public testing::StubRecorder {
 public:
  // The inherited caps member is assigned in the body because a constructor's initializer list
  // cannot name a base class's member. Inside the class it hides the free function caps() below.
  explicit CapsDevice(DriveCaps driveCaps) : StubRecorder(true) { caps = driveCaps; }
};

DriveCaps caps(std::uint16_t flags, std::uint16_t speedMask = 0) {
  DriveCaps c;
  c.flags = flags;
  c.speedMask = speedMask;
  return c;
}

TEST(TargetDevice, BaseDefaultsLeaveOutputsAlone) {
  CapsDevice d(caps(0));
  // Distinct non-zero values, so that an output set to zero or swapped with another would show.
  std::uint8_t host = 7, target = 8, lun = 9;
  d.GetScsiAddress(&host, &target, &lun);
  EXPECT_EQ(host, 7);
  EXPECT_EQ(target, 8);
  EXPECT_EQ(lun, 9);
  std::uint32_t pos = 123;
  std::uint16_t level = 45;
  d.GetProgressParams(&pos, &level);
  EXPECT_EQ(pos, 123u);
  EXPECT_EQ(level, 45);
  EXPECT_EQ(d.ReservedPrepare(5), 0);
  EXPECT_EQ(d.Reserved4(1), 227u);
  EXPECT_EQ(d.Reserved4(0), 152u);
  EXPECT_EQ(d.GetNextWriteAddress(0, 1, 1), -1);
  EXPECT_EQ(d.NeedsLengthCheck(), 1);
  EXPECT_TRUE(d.IsNullDevice());
}

TEST(TargetDevice, HeldRecordsAreCopies) {
  CapsDevice d(caps(0));
  common::TrackAttributes t;
  t.SetTrackType(0);
  d.SetTrackAttributes(t);
  // Changing the caller's object after handing it over must not reach the device, which still
  // answers with type 0.
  t.SetTrackType(3);
  common::TrackAttributes out;
  d.GetTrackAttributes(out);
  EXPECT_EQ(out.trackType(), 0u);

  TrackWriterSource s;
  s.SetBufferSource(42);
  s.SetSourceFile("/tmp/list.src");
  // Naming a file after a buffer replaces the earlier choice: the kind becomes a list file and the
  // 42 is cleared to 0.
  EXPECT_EQ(s.listKind, TrackWriterSource::kListFile);
  EXPECT_EQ(s.memoryList, 0u);
  d.SetSource(s);
  s.SetSourceFile("/tmp/other.src");
  TrackWriterSource held;
  d.GetSource(held);
  EXPECT_EQ(held.listPointerName(), "/tmp/list.src");
}

// The answer is the accepted speed code itself, or 0 for a refusal. Mask 0x0003 has the bit for
// speed 2 but not for 4, so the same recorder answers 2 to one and 0 to the other. A simulated
// write also needs flag 0x0002, even when the mask offers the speed.
TEST(TargetDevice, SupportsSpeed) {
  struct Case {
    std::uint16_t flags, mask, speed;
    std::uint32_t simulation;
    std::uint16_t want;
  };
  const Case cases[] = {
      {0x0000, 0x000F, 2, 1, 0},  // simulation asked, recorder cannot simulate
      {0x0002, 0x000F, 2, 1, 2},
      {0x0000, 0x0003, 4, 0, 0},  // quad speed not offered
      {0x0000, 0x0003, 2, 0, 2},
  };
  for (const Case& c : cases) {
    CapsDevice d(caps(c.flags, c.mask));
    TrackWriterSource s;
    s.speedCode = c.speed;
    s.simulation = c.simulation;
    EXPECT_EQ(d.SupportsSpeed(s), c.want) << c.flags << " " << c.speed;
  }
}

TEST(TargetDevice, SupportsTrackAndSession) {
  struct TrackCase {
    std::uint32_t type, kind;
    std::uint16_t flags;
    bool want;
  };
  // Both the kind and the type can ask for a flag. Kind 1 passes with 0x1000, but kind 2 is
  // refused with it and needs 0x2000. With kind 0, type 0 fails on 0x0800 alone and passes on
  // 0x0804; types 2 and 3 likewise need 0x0008 and 0x0010 on top.
  const TrackCase tracks[] = {
      {1, 0, 0x0800, true},  {4, 0, 0x0800, true},  // 2048-byte data needs no type bit
      {1, 0, 0x0000, false}, {1, 1, 0x1000, true}, {1, 2, 0x1000, false}, {1, 2, 0x2000, true},
      {1, 3, 0x0800, true},  {1, 7, 0x0000, true}, {0, 0, 0x0800, false}, {0, 0, 0x0804, true},
      {2, 0, 0x0800, false}, {2, 0, 0x0808, true}, {3, 0, 0x0808, false}, {3, 0, 0x0810, true},
  };
  for (const TrackCase& c : tracks) {
    CapsDevice d(caps(c.flags));
    common::TrackAttributes t;
    t.SetTrackType(c.type);
    t.SetReservedLong(c.kind);
    EXPECT_EQ(d.SupportsTrack(t), c.want) << "type " << c.type << " kind " << c.kind;
  }

  struct SesnCase {
    std::uint32_t close, format, reserved;
    std::uint16_t flags;
    bool want;
  };
  // Close mode 1 needs 0x8000, and a non-zero reserved value needs 0x0080. Formats 0, 3 and 4 need
  // 0x0004, 0x0008 and 0x0020, while format 1 needs none. The last row shows format 9 accepted
  // without any flag when the close mode is 0.
  const SesnCase sessions[] = {
      {1, 1, 0, 0x0000, false}, {1, 1, 0, 0x8000, true},  {2, 1, 0, 0x0000, true}, {2, 1, 5, 0x0000, false},
      {2, 1, 5, 0x0080, true},  {2, 0, 0, 0x0000, false}, {2, 0, 0, 0x0004, true}, {2, 3, 0, 0x0004, false},
      {2, 3, 0, 0x0008, true},  {2, 4, 0, 0x0008, false}, {2, 4, 0, 0x0020, true}, {0, 9, 0, 0x0000, true},
  };
  for (const SesnCase& c : sessions) {
    CapsDevice d(caps(c.flags));
    common::SesnAttributes s;
    s.SetCloseMode(c.close);
    s.SetDiscFormat(c.format);
    s.SetReservedLong(c.reserved);
    EXPECT_EQ(d.SupportsSession(s), c.want) << c.close << "/" << c.format << "/" << c.reserved;
  }
}

TEST(TargetDevice, DriverRecords) {
  // Words are little-endian: bytes 2 and 3, 0x02 0x08, give flags 0x0802. The leading 9, 9 do not
  // reach format, which comes out as 1.
  const std::uint8_t capsRec[10] = {9, 9, 0x02, 0x08, 0x10, 0x00, 0x0F, 0x00, 0x04, 0x00};
  DriveCaps c;
  c.FromDriverRecord(capsRec);
  EXPECT_EQ(c.format, 1);
  EXPECT_EQ(c.flags, 0x0802);
  EXPECT_EQ(c.moreFlags, 0x0010);
  EXPECT_EQ(c.speedMask, 0x000F);
  EXPECT_EQ(c.defaultSpeed, 4);

  // The block count is at offset 4: 0x10 0x27 0 0 is 0x2710, or 10000. The last track is byte 9
  // and the disc id starts at byte 12, low byte first.
  const std::uint8_t mediaRec[17] = {0, 0, 0x11, 0, 0x10, 0x27, 0, 0, 1, 98, 1, 2, 0x78, 0x56, 0x34, 0x12, 2};
  CMediaInfo m;
  m.FromDriverRecord(mediaRec);
  EXPECT_EQ(m.flags, 0x0011);
  EXPECT_EQ(m.blocks, 10000u);
  EXPECT_EQ(m.lastTrack, 98);
  EXPECT_EQ(m.GetFreeTrackCount(), 1);
  EXPECT_EQ(m.discId, 0x12345678u);
  EXPECT_EQ(m.discKind, 2);
  // Free tracks are counted up to 99, so 98 leaves one and 99 leaves none.
  m.lastTrack = 99;
  EXPECT_EQ(m.GetFreeTrackCount(), 0);

  WriterMemoryInfo w;
  w.requestA = 2048;
  w.requestB = 4;
  w.answerFlags = 0x0010;
  w.answers[2] = 7;
  std::uint8_t packed[WriterMemoryInfo::kPackedSize];
  w.Pack(packed);
  EXPECT_EQ(packed[0], 1);
  // 2048 is 0x0800, so its high byte 0x08 lands at offset 3, after the low byte at 2.
  EXPECT_EQ(packed[3], 0x08);
  EXPECT_EQ(packed[6], 1);
  EXPECT_EQ(packed[10], 0x10);
  EXPECT_EQ(packed[16], 7);
  WriterMemoryInfo back;
  back.Unpack(packed);
  EXPECT_EQ(back.requestA, 2048);
  EXPECT_EQ(back.answers[2], 7);
}

}  // namespace
}  // namespace device
