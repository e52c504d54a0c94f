/*
 * Checks ISO 9660 volume descriptors, each a 2048-byte block, from two sides. Model objects hold
 * the fields as values and filter identifiers as they are set; windows laid over a block of bytes
 * write a model with << and read one back with SetVd. Some tests send a model through a window and
 * compare the bytes with literals, others decode prepared bytes into a model. Each test has its
 * own block and models, so the tests can run in whatever order. The last ones cover the date types
 * behind the date fields.
 */
#include "plugins/isogen/volume_descriptor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace fsgen::isogen;

namespace {

using Block = std::array<std::uint8_t, 2048>;

// The explicit length keeps zero bytes in the string. Nothing checks the range: offset + n must
// stay within the 2048 bytes.
std::string bytesAt(const Block& b, std::size_t offset, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()) + offset, n);
}

// Makes unprintable bytes readable in a failure message. The loop variable has to be unsigned: as
// a negative char, 0xEC would give a negative index into the digits instead of 14 and 12.
std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

CDIsoPrimaryVd sampleModel() {
  CDIsoPrimaryVd vd;
  vd.SetSystemId("LINUX");
  vd.SetVolumeId("MY_DISC");
  // Unequal bytes show the byte order: the field holds 45 23 01 00 and then 00 01 23 45.
  vd.volumeSpaceSize = 0x00012345;
  vd.logicalBlockSize = 2048;
  vd.pathTableSize = 0x0A;
  vd.SetTypeLPathTableLBN(18, 0);
  vd.SetTypeMPathTableLBN(19, 0);
  CDDirRecord root;
  // A root directory's identifier is one zero byte. The count form is needed, as a plain "\0"
  // literal would become an empty string.
  root.SetNameAndSize(std::string(1, '\0'), false);
  root.extent = 20;
  root.dataLength = 2048;
  root.SetSubdir(1);
  root.time = CDFileTime(2024, 2, 29, 23, 59, 58, 0);
  vd.SetRootDir(root);
  vd.SetVolumeSetId("SET");
  vd.SetPublisherId("HALVANE");
  vd.SetPreparerId("PREP");
  vd.SetApplicationId("APP");
  vd.SetCopyrightFileId("COPY.TXT");
  vd.SetAbstractFileId("ABST.TXT");
  vd.SetBiblioFileId("BIB.TXT");
  // The offset counts quarter hours and is stored as one signed byte: -20 becomes 256 - 20 = 0xEC,
  // and the 36 below becomes 0x24.
  vd.creationDate = CDFileTime(2024, 2, 29, 23, 59, 58, -20);
  vd.modificationDate = CDFileTime(1999, 12, 31, 0, 0, 1, 36);
  return vd;
}

}  // namespace

TEST(PrimaryVolumeDescriptor, FieldsLandAtTheirOffsets) {
  Block b;
  b.fill(0xAA);  // the writer must clear every byte it does not name
  FormatIsoPrimeVd w(b.data(), b.size());
  ASSERT_TRUE(w << sampleModel());

  struct Field {
    std::size_t offset;
    std::string bytes;
    const char* what;
  } fields[] = {
      {0,
       std::string("\x01"
                   "CD001"
                   "\x01\x00",
                   8),
       "type, standard id, version, unused"},
      {8, "LINUX" + std::string(27, ' '), "system id"},
      {40, "MY_DISC" + std::string(25, ' '), "volume id"},
      {72, std::string(8, '\0'), "unused 72-79"},
      {80, std::string("\x45\x23\x01\x00\x00\x01\x23\x45", 8), "volume space size"},
      {88, std::string(32, '\0'), "no escape sequences in a primary"},
      {120, std::string("\x01\x00\x00\x01", 4), "volume set size"},
      {124, std::string("\x01\x00\x00\x01", 4), "volume sequence number"},
      {128, std::string("\x00\x08\x08\x00", 4), "logical block size"},
      {132, std::string("\x0A\x00\x00\x00\x00\x00\x00\x0A", 8), "path table size"},
      {140, std::string("\x12\x00\x00\x00", 4), "type L table, little-endian"},
      {144, std::string(4, '\0'), "optional type L"},
      {148, std::string("\x00\x00\x00\x13", 4), "type M table, big-endian"},
      {152, std::string(4, '\0'), "optional type M"},
      {156, std::string("\x22\x00\x14\x00\x00\x00\x00\x00\x00\x14\x00\x08\x00\x00\x00\x00\x08\x00", 18),
       "root record: length 34, extent 20, size 2048"},
      {174, std::string("\x7C\x02\x1D\x17\x3B\x3A\x00\x02\x00\x00\x01\x00\x00\x01\x01\x00", 16),
       "root record: date, flags, volume sequence, identifier 0"},
      {190, "SET" + std::string(125, ' '), "volume set id"},
      {318, "HALVANE" + std::string(121, ' '), "publisher"},
      {446, "PREP" + std::string(124, ' '), "preparer"},
      {574, "APP" + std::string(125, ' '), "application"},
      {702, "COPY.TXT" + std::string(29, ' '), "copyright file"},
      {739, "ABST.TXT" + std::string(29, ' '), "abstract file"},
      {776, "BIB.TXT" + std::string(30, ' '), "bibliographic file"},
      {813, "2024022923595800\xEC", "creation date, offset -20"},
      {830, std::string("1999123100000100\x24", 17), "modification date, offset 36"},
      {847, std::string("0000000000000000\0", 17), "expiration date unset"},
      {864, std::string("0000000000000000\0", 17), "effective date unset"},
      {881, std::string("\x01\x00", 2), "file structure version"},
      {1024, std::string(8, '\0'), "no XA signature"},
      {2040, std::string(8, '\0'), "block tail"},
  };
  // The expected string decides how many bytes are compared, so entries holding zero bytes are
  // built with a length; without one they would end at the first zero and check less. EXPECT lets
  // one run report every field that differs.
  for (const auto& f : fields)
    EXPECT_EQ(hex(bytesAt(b, f.offset, f.bytes.size())), hex(f.bytes)) << f.what << " at " << f.offset;
}

// With xa set, the writer puts a fixed 17-character text at the start of the system id field,
// leaving 15 of its 32 bytes to the model.
TEST(PrimaryVolumeDescriptor, XaSwitchWritesTheSignatureAndBridgeSystemId) {
  CDIsoPrimaryVd vd;
  vd.xa = 1;
  Block b{};
  FormatIsoPrimeVd w(b.data(), b.size());
  ASSERT_TRUE(w << vd);
  EXPECT_EQ(bytesAt(b, 8, 32), "CD-RTOS CD-BRIDGE" + std::string(15, ' '));
  EXPECT_EQ(bytesAt(b, 1024, 8), "CD-XA001");

  vd.SetSystemId("ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // the last 15 bytes keep the model's text
  ASSERT_TRUE(w << vd);
  // Counted from 0, letter 17 is R: R to Z are 9 letters, and 6 blanks fill up the remaining 15
  // bytes.
  EXPECT_EQ(bytesAt(b, 8, 32), "CD-RTOS CD-BRIDGERSTUVWXYZ      ");
}

// The descriptor has room for exactly 33 fixed bytes and a one-byte identifier, since the volume
// set id starts at 156 + 34 = 190. A record sized by its own name and XA field would overwrite it.
TEST(PrimaryVolumeDescriptor, RootRecordIsAlways34BytesWithoutXaField) {
  CDIsoPrimaryVd vd;
  CDDirRecord root;
  root.SetNameAndSize("SOMETHING", true);  // XA and a name: both ignored for the descriptor's root
  root.extent = 7;
  vd.SetRootDir(root);
  Block b{};
  FormatIsoPrimeVd w(b.data(), b.size());
  ASSERT_TRUE(w << vd);
  EXPECT_EQ(b[156], 34);
  // Byte 32 of a directory record is the identifier's length, byte 33 its first character.
  EXPECT_EQ(b[156 + 32], 1);
  EXPECT_EQ(b[156 + 33], 0);
  EXPECT_EQ(b[190], ' ');  // the volume set field follows directly, nothing spilled into it
}

// Two character sets are at work: the volume id and volume set id lose blanks as well as '#',
// while the publisher keeps its blanks. Both raise letters to upper case.
TEST(VolumeDescriptorModel, IdentifierFiltersKeepOrDropCharacters) {
  CDIsoPrimaryVd vd;
  vd.SetVolumeId("my disc #1 2");
  vd.SetPublisherId("my disc #1 2");
  EXPECT_EQ(vd.volumeId, "MYDISC12");
  EXPECT_EQ(vd.publisherId, "MY DISC 1 2");

  // Filtering comes before cutting: 36 characters remain without the '-', and the first 32 end in
  // 5. Cutting first would leave 31 characters, ending in 4.
  vd.SetVolumeId("abcdefghij-klmnopqrstuvwxyz0123456789");  // 37 characters, '-' is dropped
  EXPECT_EQ(vd.volumeId, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  // The literal is split because a hex escape swallows the hex digits after it: \x01 followed
  // directly by d would be read as \x1d.
  vd.SetSystemId(
      "a$b@c\x01"
      "d\xC3\xA9"
      "e#!\"%&'()*+,-./:;<=>?");
  EXPECT_EQ(vd.systemId, "ABCDE!\"%&'()*+,-./:;<=>?");
  vd.SetVolumeSetId("set 1");
  EXPECT_EQ(vd.volumeSetId, "SET1");  // d-characters
  vd.SetPreparerId(std::string(200, 'p'));
  EXPECT_EQ(vd.preparerId, std::string(128, 'P'));
}

TEST(VolumeDescriptorModel, SpecialFileIdentifiersDropTheirVersion) {
  CDIsoPrimaryVd vd;
  vd.SetCopyrightFileId("Copy.txt;1");
  EXPECT_EQ(vd.copyrightFileId, "Copy.txt");  // no change of case or characters
  vd.SetAbstractFileId("a name with blanks.text");
  EXPECT_EQ(vd.abstractFileId, "a name with blanks.text");
  // The name rule sets this limit, not the field, which has 37 bytes from 776 up to 813.
  vd.SetBiblioFileId(std::string(40, 'B'));  // long-name length rule: 29 characters
  EXPECT_EQ(vd.GetBiblioFileId(), std::string(29, 'B'));

  Block b{};
  FormatIsoPrimeVd w(b.data(), b.size());
  ASSERT_TRUE(w << vd);
  // The window's getter returns the field without the blanks that pad it.
  EXPECT_EQ(w.GetCopyrightFileId(), "Copy.txt");
}

// Other tests write a model as constructed, so these defaults must already make a descriptor the
// writer accepts.
TEST(VolumeDescriptorModel, ConstructorDefaults) {
  CDIsoPrimaryVd vd;
  EXPECT_EQ(vd.header.type, kVdPrimary);
  EXPECT_EQ(vd.header.version, 1);
  EXPECT_EQ(vd.volumeSetSize, 1);
  EXPECT_EQ(vd.volumeSequenceNumber, 1);
  EXPECT_EQ(vd.logicalBlockSize, 2048);
  EXPECT_EQ(vd.fileStructureVersion, 1);
  EXPECT_TRUE(vd.creationDate.set);
  EXPECT_TRUE(vd.modificationDate.set);
  EXPECT_FALSE(vd.expirationDate.set);
  EXPECT_FALSE(vd.effectiveDate.set);
  EXPECT_EQ(vd.xa, 0);
  CDIsoSupplimentVd svd;
  EXPECT_EQ(svd.header.type, kVdSupplementary);
  EXPECT_EQ(svd.volumeFlags, 0);
}

TEST(PrimaryVolumeDescriptor, ReadsBackWhatItWrote) {
  const CDIsoPrimaryVd in = sampleModel();
  Block b{};
  FormatIsoPrimeVd w(b.data(), b.size());
  ASSERT_TRUE(w << in);
  // Numbers such as the volume space size are stored in both byte orders, and the argument picks
  // the copy to read. The type L and type M table positions exist in one order each, so they must
  // come out the same in both passes.
  for (int bigEndian : {0, 1}) {
    CDIsoPrimaryVd out;
    ASSERT_TRUE(w.SetVd(out, bigEndian));
    EXPECT_EQ(out.header.type, kVdPrimary);
    EXPECT_EQ(out.header.format, kVdFmtIso9660);
    EXPECT_EQ(out.systemId, "LINUX");
    EXPECT_EQ(out.volumeId, "MY_DISC");
    EXPECT_EQ(out.volumeSpaceSize, in.volumeSpaceSize);
    EXPECT_EQ(out.pathTableSize, 10u);
    EXPECT_EQ(out.typeLTable, 18u);
    EXPECT_EQ(out.typeMTable, 19u);
    EXPECT_EQ(out.rootDir.extent, 20u);
    EXPECT_EQ(out.rootDir.dataLength, 2048u);
    EXPECT_TRUE(out.rootDir.IsSubdir());
    // The zero byte written as the root's identifier comes back as an empty name here, whereas a
    // record read from a directory keeps it as a one-byte string.
    EXPECT_EQ(out.rootDir.name, "");
    EXPECT_EQ(out.publisherId, "HALVANE");
    EXPECT_EQ(out.biblioFileId, "BIB.TXT");
    EXPECT_EQ(out.creationDate, in.creationDate);
    // Comparing dates ignores the offset, so the equality above would not notice a wrong one.
    EXPECT_EQ(out.creationDate.gmtOffset, -20);
    EXPECT_EQ(out.modificationDate.gmtOffset, 36);
    EXPECT_FALSE(out.expirationDate.set);
    EXPECT_FALSE(out.effectiveDate.set);
  }
}

TEST(PrimaryVolumeDescriptor, ReadingFiltersForeignIdentifiers) {
  Block b{};
  FormatIsoPrimeVd w(b.data(), b.size());
  CDIsoPrimaryVd vd;
  ASSERT_TRUE(w << vd);
  // Set on the window rather than the model, so that SetVd has to deliver a label that obeys the
  // model's rule: the blank and the '-' go, letters are raised.
  w.SetVolumeId("my disc-1");  // a foreign disc's lower-case label
  CDIsoPrimaryVd out;
  ASSERT_TRUE(w.SetVd(out, 0));
  EXPECT_EQ(out.volumeId, "MYDISC1");
}

// Type and format are decoded independently: the type from byte 0, the format from the five
// identifier bytes. An unlisted type such as 4 becomes kVdOther.
TEST(VolumeDescriptorHeader, TypeAndFormatDecoding) {
  struct Case {
    std::uint8_t type;
    const char* id;
    CDVdType wantType;
    CDVdFmt wantFormat;
  } cases[] = {
      {0, "CD001", kVdBoot, kVdFmtIso9660},          {1, "CD001", kVdPrimary, kVdFmtIso9660},
      {2, "CD001", kVdSupplementary, kVdFmtIso9660}, {3, "CD001", kVdPartition, kVdFmtIso9660},
      {255, "CD001", kVdTerminator, kVdFmtIso9660},  {4, "CD001", kVdOther, kVdFmtIso9660},
      {1, "CDROM", kVdPrimary, kVdFmtOther},         {1, "BEA01", kVdPrimary, kVdFmtOther},
  };
  for (const auto& c : cases) {
    Block b{};
    b[0] = c.type;
    std::memcpy(&b[1], c.id, 5);
    b[6] = 1;
    FormatIsoVd w(b.data(), b.size());
    CDIsoVdHdr h;
    // An unknown identifier is not a failure: SetVd still returns true, so a caller has to look at
    // the format before using the rest.
    ASSERT_TRUE(w.SetVd(h));
    // The cast prints a number; a uint8_t would be printed as a character.
    EXPECT_EQ(h.type, c.wantType) << int(c.type);
    EXPECT_EQ(h.format, c.wantFormat) << c.id;
    EXPECT_EQ(h.version, 1);
  }
}

TEST(VolumeDescriptorWindows, ShortWindowIsNotValidAndLeavesTheModel) {
  // One byte less than a descriptor needs.
  std::vector<std::uint8_t> small(2047, 0);
  FormatIsoPrimeVd w(small.data(), static_cast<std::uint16_t>(small.size()));
  EXPECT_FALSE(w.IsValid());
  CDIsoPrimaryVd vd;
  // A marker: reading even part of the zeroed bytes would turn it into 0.
  vd.volumeSpaceSize = 77;
  EXPECT_FALSE(w << vd);
  EXPECT_FALSE(w.SetVd(vd, 0));
  EXPECT_EQ(vd.volumeSpaceSize, 77u);
}

TEST(TerminatorAndSupplementary, OnlyTheirOwnBytes) {
  Block b;
  b.fill(0x55);
  FormatIsoTermVd t(b.data(), b.size());
  ASSERT_TRUE(t << CDIsoTerminatorVd{});
  // A terminator writes 7 bytes and leaves the rest of the block alone, so byte 7 still shows the
  // 0x55 fill. The primary writer, by contrast, clears what it does not name.
  EXPECT_EQ(hex(bytesAt(b, 0, 8)), hex(std::string("\xFF"
                                                   "CD001"
                                                   "\x01\x55",
                                                   8)));

  CDIsoSupplimentVd svd;
  svd.volumeFlags = 1;
  svd.escapeSequences = "%/E";
  FormatIsoSupplimentVd s(b.data(), b.size());
  ASSERT_TRUE(s << svd);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[7], 1);
  // The block still holds 0x55 here, so the zeros prove that the writer pads all 32 bytes of the
  // field.
  EXPECT_EQ(bytesAt(b, 88, 32), "%/E" + std::string(29, '\0'));
  CDIsoSupplimentVd back;
  ASSERT_TRUE(s.SetVd(back, 0));
  EXPECT_EQ(back.volumeFlags, 1);
  EXPECT_EQ(back.escapeSequences, "%/E");
}

TEST(Dates, PackedFormsAndComparison) {
  const CDFileTime t(2024, 7, 15, 13, 45, 31, 4);
  // The date packs years since 1980, month and day into 16 bits: 44 * 512 + 7 * 32 + 15 = 22767.
  // The time stores seconds halved, so 31 becomes 15 and the odd second is lost.
  EXPECT_EQ(t.GetPackedDate(), (2024 - 1980) * 512 + 7 * 32 + 15);
  EXPECT_EQ(t.GetPackedTime(), 13 * 2048 + 45 * 32 + 15);
  const CDFileTime back(t.GetPackedDate(), t.GetPackedTime(), 0);
  EXPECT_EQ(back, CDFileTime(2024, 7, 15, 13, 45, 30, 0));  // seconds rounded down to even
  // Equal clock fields make equal dates, whatever their offsets.
  EXPECT_EQ(CDFileTime(2024, 7, 15, 13, 45, 31, 4), CDFileTime(2024, 7, 15, 13, 45, 31, -8));
  // The year must decide first: compared by month or day, the December date would be the larger.
  EXPECT_LT(CDFileTime(2023, 12, 31, 23, 59, 59), CDFileTime(2024, 1, 1, 0, 0, 0));
  EXPECT_LT(CDFileTime(2024, 1, 1, 0, 0, 0), CDFileTime(2024, 1, 1, 0, 0, 1));

  const std::time_t before = std::time(nullptr);
  const CDFileTime now(std::uint16_t(0), std::uint16_t(0), std::int16_t(0));  // both 0: now
  const std::time_t after = std::time(nullptr);
  // The current time must lie between the two clock readings. The lower bound gives way by one
  // second, the most that rounding down to an even second can take.
  EXPECT_GE(now.toTime(), before - 1);
  EXPECT_LE(now.toTime(), after);
}

TEST(Dates, DigitFieldEdges) {
  std::uint8_t f[17];
  CDVdDate wide(1);
  wide.SetTime(12345, 1, 2, 3, 4, 5, 0);  // a year of five digits must not widen the field
  encodeVdDate(f, wide);
  // The year keeps its last four digits, 2345. A fifth would push each later field one place to
  // the right.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 16), "2345010203040500");

  std::memcpy(f, "0000000000000099", 16);  // hundredths alone: still unset
  // A nonzero offset byte does not make the date count as set either.
  f[16] = 0x10;
  EXPECT_FALSE(decodeVdDate(f).set);
  std::memcpy(f, "1996013100000000", 16);
  // Read as a signed byte, 0xF0 is 240 - 256 = -16.
  f[16] = 0xF0;
  const CDVdDate d = decodeVdDate(f);
  EXPECT_TRUE(d.set);
  EXPECT_EQ(d.year, 1996);
  EXPECT_EQ(d.gmtOffset, -16);
}
