// The Joliet windows: UCS-2 identifiers in directory records, path-table records and the
// supplementary volume descriptor.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "plugins/joliet/joliet_records.h"

using namespace fsgen::joliet;
using namespace fsgen::isogen;

namespace {
// Copies the bytes into a vector, so that EXPECT_EQ compares a whole window at once and prints
// both sides on a mismatch.
std::vector<std::uint8_t> bytesAt(const std::uint8_t* p, std::size_t n) { return {p, p + n}; }
// Puts a zero high byte before each character: "AB" gives 00 41 00 42. This holds for ASCII only,
// and the loop ends at the first zero character, so the one-byte special identifiers are spelled
// out by hand in the tables.
std::vector<std::uint8_t> ucs2Bytes(const char* ascii) {
  std::vector<std::uint8_t> out;
  for (; *ascii; ++ascii) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(*ascii));
  }
  return out;
}
}  // namespace

// The identifier's length, counted in bytes, stands at offset 32 and the identifier itself from
// offset 33. Ordinary names take two bytes a unit, so the 12 characters of "Readme.txt;1" give 24;
// the identifiers "\0" and "\1" stay a single byte, and an empty name is written like "\0".
TEST(JolietRecords, DirectoryRecordIdentifiers) {
  // `readBack` is separate from `id` because the one-byte special identifiers read back as an
  // empty name.
  struct Case {
    std::string id;
    std::uint8_t length;
    std::vector<std::uint8_t> bytes;
    std::string readBack;
  };
  const Case cases[] = {
      {"Readme.txt;1", 24, ucs2Bytes("Readme.txt;1"), "Readme.txt;1"},
      {std::string(1, '\0'), 1, {0x00}, ""},  // a directory's own record
      {std::string(1, '\1'), 1, {0x01}, ""},  // its parent's record
      {"", 1, {0x00}, ""},
      {"\xC3\xA9t\xC3\xA9", 6, {0x00, 0xE9, 0x00, 0x74, 0x00, 0xE9}, "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", 4, {0xD8, 0x3D, 0xDE, 0x00}, "\xF0\x9F\x98\x80"},  // a surrogate pair
  };
  for (const Case& c : cases) {
    // A fresh zeroed buffer for each case: leftovers of a longer name would otherwise hide or fake
    // a write past the identifier.
    std::array<std::uint8_t, 255> buf{};
    JolietDirRec rec(buf.data(), buf.size());
    rec.SetFileId(c.id);
    EXPECT_EQ(buf[32], c.length) << c.id;
    EXPECT_EQ(bytesAt(&buf[33], c.bytes.size()), c.bytes) << c.id;
    EXPECT_EQ(buf[33 + c.bytes.size()], 0) << "nothing past the identifier: " << c.id;
    EXPECT_EQ(rec.GetFileId(), c.readBack) << c.id;
    // jolietIdBytes must agree with the length SetFileId stores, because record sizes are computed
    // from it before anything is written.
    EXPECT_EQ(jolietIdBytes(c.id), c.length) << c.id;
  }
}

// Writes a model record through the window and reads it back from the same bytes, so the two
// directions are checked against each other as well as against the length byte.
TEST(JolietRecords, WholeRecordRoundTrip) {
  std::array<std::uint8_t, 255> buf{};
  JolietDirRec window(buf.data(), buf.size());
  CDDirRecord rec;
  rec.name = "Annual Report 1996.doc;1";
  rec.extent = 1234;
  rec.dataLength = 5678;
  // The size has to come from the UCS-2 byte count, not from name.size(): the 24 characters take
  // 48 bytes here.
  rec.recordSize = CDDirRecord::dirRecordSize(jolietIdBytes(rec.name), false);
  ASSERT_TRUE(window << rec);
  // 33 fixed bytes and 48 of identifier make 81, which is odd, so one pad byte brings the record
  // to 82.
  EXPECT_EQ(buf[0], 33 + 48 + 1);
  CDDirRecord back;
  ASSERT_TRUE(window.SetDirRec(back, 0));
  EXPECT_EQ(back.name, rec.name);
  EXPECT_EQ(back.extent, 1234u);
  EXPECT_EQ(back.dataLength, 5678u);
}

// 127 units are 254 bytes, the largest even count that the one-byte length field can hold. The
// buffer is 300 bytes so that the byte after the cut identifier, at 33 + 254 = 287, can still be
// inspected.
TEST(JolietRecords, LongIdentifierStopsAt127Units) {
  std::array<std::uint8_t, 300> buf{};
  JolietDirRec rec(buf.data(), buf.size());
  rec.SetFileId(std::string(200, 'x'));
  EXPECT_EQ(buf[32], 254);
  EXPECT_EQ(buf[33 + 254], 0);
  EXPECT_EQ(rec.GetFileId(), std::string(127, 'x'));
}

// The same record goes through both windows. Only the byte order of the extent (bytes 2 to 5) and
// of the parent number (bytes 6 and 7) differs: 0x1234 is 34 12 00 00 in type L and 00 00 12 34 in
// type M. The identifier from byte 8 is big-endian in both.
TEST(JolietRecords, PathTableRecords) {
  std::array<std::uint8_t, 136> l{}, m{};
  TypeL_JolietPtRec typeL(l.data(), l.size());
  TypeM_JolietPtRec typeM(m.data(), m.size());
  typeL << CDPtRecord("Photos", 1, 0, 0x1234);
  typeM << CDPtRecord("Photos", 1, 0, 0x1234);
  const std::vector<std::uint8_t> id = {0x00, 0x50, 0x00, 0x68, 0x00, 0x6F, 0x00, 0x74, 0x00, 0x6F, 0x00, 0x73};
  for (auto* buf : {&l, &m}) {
    EXPECT_EQ((*buf)[0], 12);
    EXPECT_EQ(bytesAt(&(*buf)[8], 12), id);
  }
  EXPECT_EQ(bytesAt(&l[2], 6), (std::vector<std::uint8_t>{0x34, 0x12, 0, 0, 1, 0}));
  EXPECT_EQ(bytesAt(&m[2], 6), (std::vector<std::uint8_t>{0, 0, 0x12, 0x34, 0, 1}));
  EXPECT_EQ(typeL.GetDirId(), "Photos");
  EXPECT_EQ(typeM.GetDirId(), "Photos");

  typeL << CDPtRecord("", 1, 0, 21);  // the root
  // The root's identifier is one zero byte. Byte 9 still held the 'P' of "Photos" from the record
  // before, so the zero expected there proves that the pad byte is written too.
  EXPECT_EQ(bytesAt(l.data(), 10), (std::vector<std::uint8_t>{1, 0, 21, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(typeL.GetDirId(), "");
}

TEST(JolietRecords, SupplementaryDescriptorFields) {
  // Pointers to the setter and getter let one loop put all the text fields through the same
  // checks.
  struct Field {
    void (FormatJolietSupplimentVd::*set)(const std::string&);
    std::string (FormatJolietSupplimentVd::*get)() const;
    std::uint16_t offset, width;
  };
  const Field fields[] = {
      {&FormatJolietSupplimentVd::SetSystemId, &FormatJolietSupplimentVd::GetSystemId, 8, 32},
      {&FormatJolietSupplimentVd::SetVolumeId, &FormatJolietSupplimentVd::GetVolumeId, 40, 32},
      {&FormatJolietSupplimentVd::SetVolumeSetId, &FormatJolietSupplimentVd::GetVolumeSetId, 190, 128},
      {&FormatJolietSupplimentVd::SetPublisherId, &FormatJolietSupplimentVd::GetPublisherId, 318, 128},
      {&FormatJolietSupplimentVd::SetPreparerId, &FormatJolietSupplimentVd::GetPreparerId, 446, 128},
      {&FormatJolietSupplimentVd::SetApplicationId, &FormatJolietSupplimentVd::GetApplicationId, 574, 128},
      {&FormatJolietSupplimentVd::SetCopyrightFileId, &FormatJolietSupplimentVd::GetCopyrightFileId, 702, 37},
      {&FormatJolietSupplimentVd::SetAbstractFileId, &FormatJolietSupplimentVd::GetAbstractFileId, 739, 37},
      {&FormatJolietSupplimentVd::SetBiblioFileId, &FormatJolietSupplimentVd::GetBiblioFileId, 776, 37},
  };
  for (const Field& f : fields) {
    // One unit is kept for the terminating zero: 32 bytes hold 15 characters, 128 hold 63. The odd
    // width 37 holds 37 / 2 - 1 = 17, that is 34 bytes of text, 2 of zero and one blank.
    const std::size_t room = f.width / 2 - 1;
    // An ordinary text, an empty one, one that fills the field exactly and one that is 20
    // characters too long.
    for (const std::string& text :
         {std::string("ABC"), std::string(), std::string(room, 'Q'), std::string(room + 20, 'Z')}) {
      std::vector<std::uint8_t> block(2048, 0xEE);  // sentinel around every field
      FormatJolietSupplimentVd vd(block.data(), 2048);
      (vd.*f.set)(text);
      const std::size_t kept = std::min(text.size(), room);
      std::vector<std::uint8_t> want = ucs2Bytes(text.substr(0, kept).c_str());
      want.push_back(0);
      want.push_back(0);
      // The rest is filled with single 0x20 bytes, not with two-byte UCS-2 blanks.
      want.resize(f.width, 0x20);
      EXPECT_EQ(bytesAt(&block[f.offset], f.width), want) << f.offset << " '" << text << "'";
      // The bytes on either side must keep the sentinel; a cut or a padding that is off by one
      // shows up here.
      EXPECT_EQ(block[f.offset - 1], 0xEE) << f.offset;
      EXPECT_EQ(block[f.offset + f.width], 0xEE) << f.offset << " written past the field";
      EXPECT_EQ((vd.*f.get)(), text.substr(0, kept)) << f.offset;
    }
  }
}

// Spells out the bytes of one field by hand, first with a short label and then with a full one
// written over it.
TEST(JolietRecords, VolumeIdentifierBytes) {
  std::vector<std::uint8_t> block(2048, 0);
  FormatJolietSupplimentVd vd(block.data(), 2048);
  vd.SetVolumeId("ABC");
  std::vector<std::uint8_t> want = {0, 0x41, 0, 0x42, 0, 0x43, 0, 0};
  want.resize(32, 0x20);
  EXPECT_EQ(bytesAt(&block[40], 32), want);
  vd.SetVolumeId(std::string(15, 'V'));  // fills the field exactly
  // The 15 characters take bytes 40 to 69, the zero unit 70 and 71, and no room is left for
  // blanks; byte 72 already lies outside the field.
  EXPECT_EQ(block[40 + 29], 'V');
  EXPECT_EQ(block[40 + 30], 0);
  EXPECT_EQ(block[40 + 31], 0);
  EXPECT_EQ(block[72], 0);
}

TEST(JolietRecords, ReadingAnotherWritersBlankPadding) {
  // Other writers pad with UCS-2 blanks to the end of the field, without a zero unit.
  std::vector<std::uint8_t> block(2048, 0);
  // 64 units fill the 128 bytes of the publisher field; the two letters then replace only the low
  // bytes of the first two units.
  for (int i = 0; i < 64; ++i) {
    block[318 + 2 * i] = 0;
    block[318 + 2 * i + 1] = ' ';
  }
  block[319] = 'M';
  block[321] = 'e';
  FormatJolietSupplimentVd vd(block.data(), 2048);
  EXPECT_EQ(vd.GetPublisherId(), "Me");
}

// A text passes two limits on its way to the block: the model's own filter, which turns "My Disc"
// into "MYDISC", and then the width of the field.
TEST(JolietRecords, ModelLaidIntoTheBlock) {
  CDIsoSupplimentVd model;
  model.SetVolumeId("My Disc");  // the model's filter: d-characters, upper case
  model.SetPublisherId(std::string(100, 'P'));
  model.volumeFlags = 0;
  model.escapeSequences = "%/E";
  std::vector<std::uint8_t> block(2048, 0);
  FormatJolietSupplimentVd vd(block.data(), 2048);
  ASSERT_TRUE(vd << model);
  EXPECT_EQ(block[0], 2);
  // The escape sequence that announces UCS-2 is stored as plain single bytes, unlike the text
  // fields.
  EXPECT_EQ(bytesAt(&block[88], 3), (std::vector<std::uint8_t>{0x25, 0x2F, 0x45}));
  std::vector<std::uint8_t> label = ucs2Bytes("MYDISC");
  label.push_back(0);
  label.push_back(0);
  label.resize(32, 0x20);
  EXPECT_EQ(bytesAt(&block[40], 32), label);
  EXPECT_EQ(vd.GetPublisherId(), std::string(63, 'P'));  // cut to the field

  // Reading back yields what fitted into the block, so the publisher has 63 characters and not the
  // model's 100.
  CDIsoSupplimentVd back;
  ASSERT_TRUE(vd.SetVd(back, 0));
  EXPECT_EQ(back.volumeId, "MYDISC");
  EXPECT_EQ(back.publisherId, std::string(63, 'P'));
  EXPECT_EQ(back.escapeSequences, "%/E");
}
