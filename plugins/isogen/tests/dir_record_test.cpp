#include "plugins/isogen/dir_record.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace fsgen::isogen;

TEST(DirRecordSize, TableOfIdentifierLengths) {
  struct Case {
    std::size_t n;
    std::uint16_t plain, withXa;
  } cases[] = {
      {0, 34, 48},                    // '.' written as one 0 byte
      {1, 34, 48},                    // '.' and '..'
      {2, 36, 50},                    // even: one pad byte
      {3, 36, 50},     {12, 46, 60},  // "FILENAME.EXT"
      {14, 48, 62},                   // "FILENAME.EXT;1"
      {255, 288, 302},                // sizes of the rule; too big for byte 0 (see below)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CDDirRecord::dirRecordSize(c.n, false), c.plain) << c.n;
    EXPECT_EQ(CDDirRecord::dirRecordSize(c.n, true), c.withXa) << c.n;
  }
  CDDirRecord r;
  EXPECT_EQ(r.GetEmptyDirFileSize(), 68);
  r.xa = 1;
  EXPECT_EQ(r.GetEmptyDirFileSize(), 96);
  EXPECT_EQ(r.GetDirRecordSize(std::string("A.B;1")), 33 + 5 + 14);
}

TEST(DirRecord, BytesOfAFileRecordWithPadAndXaField) {
  CDDirRecord r("AB.C;1", 0x01020304, 0, 0, 0, 0, 0x0A0B0C0D, 0, 1);
  r.time = CDFileTime(1999, 12, 31, 23, 58, 59, -4);
  r.xa = 1;
  r.recordSize = r.GetDirRecordSize(r.name);  // 33 + 6 + 1 pad + 14 = 54
  r.xaFileNumber = 3;
  r.SetHidden(1);
  r.SetForm2(1);
  std::array<std::uint8_t, 64> b;
  b.fill(0xEE);
  IsoDirRec w(b.data(), b.size());
  ASSERT_TRUE(w << r);
  const std::vector<std::uint8_t> want = {
      54,   0,                                                           // length, extended attributes
      0x0D, 0x0C, 0x0B, 0x0A, 0x0A, 0x0B, 0x0C, 0x0D,                    // extent LE, BE
      0x04, 0x03, 0x02, 0x01, 0x01, 0x02, 0x03, 0x04,                    // data length LE, BE
      99,   12,   31,   23,   58,   59,   0xFC,                          // date, GMT offset -4
      0x01,                                                              // hidden; the Form 2 mark is not written
      0,    0,    1,    0,    0,    1,                                   // unit, gap, volume sequence LE, BE
      6,    'A',  'B',  '.',  'C',  ';',  '1',  0,                       // identifier and its pad byte
      0,    0,    0,    0,    0x11, 0x11, 'X',  'A',  3, 0, 0, 0, 0, 0,  // XA field of a Form 2 file
      0,    0,    0,    0,    0,    0,    0,    0,    0, 0};             // the rest of the window cleared
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.end()), want);

  CDDirRecord back;
  ASSERT_TRUE(w.SetDirRec(back, 0));
  EXPECT_EQ(back.name, "AB.C;1");
  EXPECT_EQ(back.idLength, 6);
  EXPECT_EQ(back.recordSize, 54);
  EXPECT_EQ(back.extent, 0x0A0B0C0Du);
  EXPECT_EQ(back.dataLength, 0x01020304u);
  EXPECT_EQ(back.time, r.time);
  EXPECT_EQ(back.time.gmtOffset, 0xFC);  // the offset comes back zero-extended
  EXPECT_TRUE(back.IsHidden());
  EXPECT_FALSE(back.IsForm2());
}

TEST(DirRecord, XaAttributesByKind) {
  struct Case {
    std::uint16_t flags;
    std::uint8_t a0, a1;
  } cases[] = {{CDFileFlags::kDirectory, 0x8D, 0x55},
               {CDFileFlags::kDirectory | CDFileFlags::kForm2, 0x8D, 0x55},
               {CDFileFlags::kForm2, 0x11, 0x11},
               {0, 0x09, 0x11},
               {CDFileFlags::kHidden, 0x09, 0x11}};
  for (const auto& c : cases) {
    std::uint8_t f[14];
    encodeXaField(f, c.flags, 7);
    const std::vector<std::uint8_t> want = {0, 0, 0, 0, c.a0, c.a1, 'X', 'A', 7, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(f, f + 14), want) << c.flags;
  }
}

TEST(DirRecord, DotEntriesAreOneByteIdentifiers) {
  std::array<std::uint8_t, 48> b{};
  IsoDirRec w(b.data(), b.size());
  for (char id : {'\0', '\1'}) {
    CDDirRecord r;
    r.SetNameAndSize(std::string(1, id), true);
    r.SetSubdir(1);
    ASSERT_TRUE(w << r);
    EXPECT_EQ(b[0], 48);
    EXPECT_EQ(b[32], 1);
    EXPECT_EQ(b[33], static_cast<std::uint8_t>(id));
    EXPECT_EQ(b[34 + 4], 0x8D);  // XA field right after the 34 bytes
    EXPECT_EQ(w.GetFileId(), std::string(1, id));
  }
  CDDirRecord empty;
  empty.SetNameAndSize("", false);  // an empty identifier is written as one 0 byte
  ASSERT_TRUE(w << empty);
  EXPECT_EQ(b[0], 34);
  EXPECT_EQ(b[32], 1);
  EXPECT_EQ(b[33], 0);
}

TEST(DirRecord, RecordsThatCannotBeWrittenWholeAreRefused) {
  std::vector<std::uint8_t> b(400, 0xEE);
  IsoDirRec w(b.data(), static_cast<std::uint16_t>(b.size()));
  CDDirRecord big;
  big.SetNameAndSize(std::string(255, 'N'), false);  // 288 bytes: byte 0 cannot hold it
  EXPECT_FALSE(w << big);
  EXPECT_EQ(b[0], 0);

  CDDirRecord lying;
  lying.name = "LONGER_THAN_ANNOUNCED.TXT;1";
  lying.recordSize = 40;
  EXPECT_FALSE(w << lying);

  CDDirRecord ok;
  ok.SetNameAndSize(std::string(221, 'N'), false);  // the longest identifier that fits: 254 bytes
  EXPECT_EQ(ok.recordSize, 254);
  EXPECT_TRUE(w << ok);
  std::array<std::uint8_t, 40> small{};
  IsoDirRec shortWindow(small.data(), small.size());
  EXPECT_FALSE(shortWindow << ok);
}

TEST(DirRecord, ReadsEitherHalfOfBothEndianNumbers) {
  CDDirRecord r("X", 100, 0, 0, 0, 0, 5, 0, 2);
  std::array<std::uint8_t, 34> b{};
  IsoDirRec w(b.data(), b.size());
  ASSERT_TRUE(w << r);
  b[6] = b[7] = b[8] = 0;  // spoil the big-endian extent
  b[9] = 9;
  CDDirRecord le, be;
  ASSERT_TRUE(w.SetDirRec(le, 0));
  ASSERT_TRUE(w.SetDirRec(be, 1));
  EXPECT_EQ(le.extent, 5u);
  EXPECT_EQ(be.extent, 9u);
  EXPECT_EQ(be.dataLength, 100u);
  EXPECT_EQ(be.volumeSequence, 2);
}
