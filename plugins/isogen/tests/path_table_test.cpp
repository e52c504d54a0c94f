/*
 * Checks path table records on their own: the size computed from a name length, the exact bytes
 * both writers produce, and that reading those bytes back gives the same fields.
 */
#include "plugins/isogen/path_table.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace fsgen::isogen;

TEST(PathTableRecord, SizeTable) {
  // Eight fixed bytes plus the name, rounded up to even: 3 gives 11, so 12. Length 0 counts as 1,
  // so it gives 10.
  struct Case {
    std::size_t n;
    std::uint16_t size;
  } cases[] = {{0, 10}, {1, 10}, {2, 10}, {3, 12}, {8, 16}, {31, 40}, {128, 136}, {255, 264}};
  for (const auto& c : cases) EXPECT_EQ(CDPtRecord::GetPtRecordSize(c.n), c.size) << c.n;
  EXPECT_EQ(CDPtRecord::GetMaxPtRecordSize(), 136);
  EXPECT_EQ(CDPtRecord("ABC", 1, 0, 0).GetRecordSize(), 12);
}

TEST(PathTableRecord, TypeLAndTypeMBytes) {
  const CDPtRecord rec("DIR", 0x0102, 0, 0x0A0B0C0D);
  EXPECT_EQ(rec.idLength, 3);
  std::array<std::uint8_t, 12> l, m;
  l.fill(0xEE);
  m.fill(0xEE);
  TypeL_IsoPtRec lw(l.data(), l.size());
  TypeM_IsoPtRec mw(m.data(), m.size());
  lw << rec;
  mw << rec;
  // Extent at byte 2, parent at byte 6, name at byte 8. The 0xEE fill shows that the closing pad
  // byte is written too.
  EXPECT_EQ(l, (std::array<std::uint8_t, 12>{3, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0x02, 0x01, 'D', 'I', 'R', 0}));
  EXPECT_EQ(m, (std::array<std::uint8_t, 12>{3, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x02, 'D', 'I', 'R', 0}));
  for (FormatPtRec* w : {static_cast<FormatPtRec*>(&lw), static_cast<FormatPtRec*>(&mw)}) {
    CDPtRecord back;
    ASSERT_TRUE(w->SetPtRec(back));
    EXPECT_EQ(back.name, "DIR");
    EXPECT_EQ(back.idLength, 3);
    EXPECT_EQ(back.extent, 0x0A0B0C0Du);
    EXPECT_EQ(back.parentNumber, 0x0102);
  }
}

TEST(PathTableRecord, RootHasAOneByteZeroIdentifier) {
  const CDPtRecord root("", 1, 0, 20);
  std::array<std::uint8_t, 10> b;
  b.fill(0xEE);
  TypeL_IsoPtRec w(b.data(), b.size());
  w << root;
  // An empty name is stored as one zero byte with length 1, plus a pad byte.
  EXPECT_EQ(b, (std::array<std::uint8_t, 10>{1, 0, 20, 0, 0, 0, 1, 0, 0, 0}));
  CDPtRecord back;
  ASSERT_TRUE(w.SetPtRec(back));
  EXPECT_EQ(back.name, "");
  EXPECT_EQ(back.idLength, 1);
}
