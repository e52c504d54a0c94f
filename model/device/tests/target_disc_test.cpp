/*
 * Pins down the stored form of a disc record and the rules of the table of contents. Records are
 * stored to bytes in memory and loaded back, so the archive layout is checked byte for byte as
 * well as by round trip. Comparison, reset and the limits on tracks and sessions are then checked
 * on objects built directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/device/target_disc.h"
#include "platform/core/testing/archive_io.h"

namespace device {
namespace {

using platform::CArchive;
using platform::CArchiveException;
using platform::MemoryArchiveStream;
using Bytes = std::vector<std::uint8_t>;

using platform::testing::store;

TEST(CTargetDisc, ArchiveLayoutAndRoundTrip) {
  CTargetDisc d;
  d.blankDisc = 1;
  d.signature = 0x11223344;
  d.blocks = 333000;
  d.tracks = 98;
  d.nextAddress = 0x01020304;
  d.name = "Backup";
  const Bytes bytes = store(d);
  // In order: version word 0, blank flag 1, signature, blocks (333000 is 0x000514C8), the track
  // count as two bytes, the next address, then the name behind its length byte 6. Numbers are
  // little-endian.
  const Bytes expected = {0, 0, 1, 0, 0x44, 0x33, 0x22, 0x11, 0xC8, 0x14, 0x05, 0x00, 98,
                          0, 4, 3, 2, 1,    6,    'B',  'a',  'c',  'k',  'u',  'p'};
  EXPECT_EQ(bytes, expected);

  CTargetDisc back;
  MemoryArchiveStream in(bytes);
  CArchive ar(in, CArchive::load);
  back.Serialize(ar);
  EXPECT_FALSE(back.Differs(d));
  EXPECT_EQ(back.name, "Backup");
  EXPECT_EQ(back.blankDisc, 1u);
  EXPECT_EQ(store(back), bytes);
}

TEST(CTargetDisc, VersionOneIsBadSchema) {
  CTargetDisc d;
  // The bytes suffice for a whole record with an empty name, so the version word 1 is what gets
  // refused, not a short stream.
  MemoryArchiveStream in(Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  CArchive ar(in, CArchive::load);
  try {
    d.Serialize(ar);
    FAIL() << "loaded";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
  }
}

TEST(CTargetDisc, DiffersIgnoresBlankFlagAndName) {
  CTargetDisc a, b;
  b.blankDisc = 1;
  b.name = "x";
  EXPECT_FALSE(a.Differs(b));
  // The list needs members of one type, so tracks is tested separately below.
  const auto fields = {&CTargetDisc::signature, &CTargetDisc::blocks, &CTargetDisc::nextAddress};
  for (auto f : fields) {
    CTargetDisc c;
    c.*f = 5;
    EXPECT_TRUE(a.Differs(c));
  }
  CTargetDisc t;
  t.tracks = 1;
  EXPECT_TRUE(a.Differs(t));
  t.Reset();
  EXPECT_FALSE(a.Differs(t));
}

// Tracks and sessions have separate limits of 99; adding returns 1 when the entry is taken and 0
// when the list is full. GetTrack counts from zero, so index 98 holds number 99 and index 99 gives
// null.
TEST(CDiscToc, KeepsNinetyNineEntriesOfEachKind) {
  CDiscToc toc;
  for (int i = 0; i < 99; ++i) {
    auto t = std::make_unique<CTocTrack>();
    t->number = static_cast<std::uint8_t>(i + 1);
    ASSERT_EQ(toc.AddTrack(std::move(t)), 1);
    ASSERT_EQ(toc.AddSession(std::make_unique<CTocSession>()), 1);
  }
  EXPECT_EQ(toc.AddTrack(std::make_unique<CTocTrack>()), 0);
  EXPECT_EQ(toc.AddSession(std::make_unique<CTocSession>()), 0);
  EXPECT_EQ(toc.GetTrackCount(), 99);
  EXPECT_EQ(toc.GetTrack(98)->number, 99);
  EXPECT_EQ(toc.GetTrack(99), nullptr);
  toc.SetClosing(std::make_unique<CTocSession>());
  EXPECT_NE(toc.GetClosing(), nullptr);
  toc.Clear();
  EXPECT_EQ(toc.GetTrackCount(), 0);
  EXPECT_EQ(toc.GetSessionCount(), 0);
  EXPECT_EQ(toc.GetClosing(), nullptr);
}

}  // namespace
}  // namespace device
