/*
 * Pins the exact bytes of the command blocks, the bounds and byte order of ScsiBuffer, and the
 * decoding of INQUIRY and sense data. The tests build their objects in memory and send nothing to
 * a device, so they run without hardware. The command table is the reference for argument order
 * and for which flag values count as set; a changed constructor shows up there as a byte
 * difference.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/scsicmd/scsi_cdb.h"
#include "model/scsicmd/scsi_device.h"

namespace scsicmd {
namespace {

// Widening to int lets the expected rows be written as plain numbers and makes a mismatch print as
// numbers instead of characters.
std::vector<int> bytes(const ScsiBuffer& b) { return {b.data(), b.data() + b.size()}; }

// Storing the commands by their base type cuts off the derived part, which loses nothing because
// the command structs add no fields.
struct Row {
  const char* name;
  ScsiCdb cdb;
  std::vector<int> expected;
};

TEST(ScsiCdb, BytesOfEachCommand) {
  // In "read6 lun", LUN 2 shifted left by 5 gives 0x40, and the top block bits 0x01 make it 0x41;
  // the three flags leave no trace. In "read10", byte 1 is 0x10 for dpo plus 0x08 for fua plus
  // 0x01 for relAdr, giving 0x19. Rows with flags such as 2, 3 or -1 check that these commands
  // accept exactly 1, whereas the verify row takes 7 as set.
  const Row rows[] = {
      {"read6", CdbRead(6, 0x12345, 1, 0, 0, 0, 0, 0), {0x08, 0x01, 0x23, 0x45, 0x01, 0x00}},
      {"read6 lun", CdbRead(6, 0x12345, 1, 1, 1, 1, 2, 0), {0x08, 0x41, 0x23, 0x45, 0x01, 0x00}},
      {"read10", CdbRead(10, 0x01020304, 0x0506, 1, 1, 1, 0, 7), {0x28, 0x19, 1, 2, 3, 4, 0, 5, 6, 7}},
      {"read10 flags not exactly 1", CdbRead(10, 0, 1, 2, 3, -1, 0, 0), {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"read12",
       CdbRead(12, 0x0A0B0C0D, 0x0102, 0, 1, 0, 0, 0),
       {0xA8, 0x08, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 1, 2, 0, 0}},
      {"write10", CdbWrite10(0, 0x11223344, 0x20, 5), {0x2A, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0x20, 0x80}},
      {"write10 no flag", CdbWrite10(1, 1, 1, 0), {0x2A, 0x20, 0, 0, 0, 1, 0, 0, 1, 0}},
      {"mode sense 6", CdbModeSense(6, 0, 0xFC, 1, 0x2A, 1, 0), {0x1A, 0x08, 0x6A, 0, 0xFC, 0}},
      {"mode sense 10", CdbModeSense(10, 0, 0x1234, 0, 0x05, 2, 0), {0x5A, 0, 0x05, 0, 0, 0, 0, 0x12, 0x34, 0}},
      {"mode select 6", CdbModeSelect(6, 0, 0x1C, 1, 1, 0), {0x15, 0x11, 0, 0, 0x1C, 0}},
      {"mode select 10", CdbModeSelect(10, 0, 0x0102, 1, 2, 0), {0x55, 0x10, 0, 0, 0, 0, 0, 1, 2, 0}},
      {"exchange medium",
       CdbExchangeMedium(2, 0x10, 0x20, 0x30, 0x40, 0),
       {0xA6, 0, 0, 0x10, 0, 0x20, 0, 0x30, 0, 0x40, 0, 0x80}},
      {"verify10 any flag", CdbVerify10(0, 7, 0x100, 3, 0), {0x2F, 0x08, 0, 0, 1, 0, 0, 0, 3, 0}},
      {"read toc", CdbReadToc(2, 0x0324, 1), {0x43, 0, 0, 0, 0, 0, 2, 0x03, 0x24, 0x40}},
      {"inquiry36", CdbInquiry36(), {0x12, 0, 0, 0, 36, 0}},
      {"inquiry36 evpd 2", CdbInquiry36(0, 0x60, 0x80, 2), {0x12, 0, 0x80, 0, 0x60, 0}},
      {"inquiry36 evpd 1", CdbInquiry36(0, 0x60, 0x80, 1), {0x12, 1, 0x80, 0, 0x60, 0}},
      {"request sense", CdbRequestSense(0, 18, 0), {0x03, 0, 0, 0, 18, 0}},
      {"start stop immediate 2", CdbStartStopUnit(2, 1, 1, 0, 0), {0x1B, 0, 0, 0, 3, 0}},
      {"start stop immediate 1", CdbStartStopUnit(1, 1, 0, 0, 0), {0x1B, 1, 0, 0, 2, 0}},
      {"send diagnostic", CdbSendDiagnostic(0, 0x0102, 1, 1, 1, 1, 0), {0x1D, 0x17, 0, 1, 2, 0}},
      {"vendor b3", CdbVendorB3(0, 0x01020304, 0x05060708), {0xB3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0}},
      {"vendor c2", CdbVendorC2(0x1234, 0), {0xC2, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0}},
      {"vendor c4", CdbVendorC4(0, 0x1234), {0xC4, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0}},
      {"vendor e3 flag 0", CdbVendorE3(0, 0), {0xE3, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}},
      {"vendor e3 flag 1", CdbVendorE3(0, 1), {0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"vendor e5", CdbVendorE5(0, 0x11, 0x22, 0), {0xE5, 0, 0, 0, 0, 0x11, 0, 0, 0x22, 0}},
      {"vendor e7", CdbVendorE7(3, 2), {0xE7, 1, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"vendor eb", CdbVendorEB(0, 0x0506, 0), {0xEB, 0, 0, 0, 0, 0, 0, 5, 6, 0}},
      {"vendor ec", CdbVendorEC(0, 0), {0xEC, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"vendor ef", CdbVendorEF(), {0xEF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) EXPECT_EQ(bytes(r.cdb), r.expected) << r.name;
}

TEST(ScsiCdb, ReadGettersFollowTheLength) {
  CdbRead r6(6, 0x12345, 9, 1, 1, 1, 0, 0);
  EXPECT_EQ(r6.GetAddress(), 0x12345u);
  EXPECT_EQ(r6.GetCount(), 9u);
  EXPECT_FALSE(r6.GetDpo());
  // A count of 300 does not fit in one byte, so this also checks that the 12-byte getter reads
  // more than the low byte.
  CdbRead r12(12, 0xABCDEF01, 300, 1, 0, 1, 0, 0);
  EXPECT_EQ(r12.GetAddress(), 0xABCDEF01u);
  EXPECT_EQ(r12.GetCount(), 300u);
  EXPECT_TRUE(r12.GetDpo());
  EXPECT_FALSE(r12.GetFua());
  EXPECT_TRUE(r12.GetRelAdr());
  CdbModeSense ms(10, 0, 8, 0, 0x2A, 0, 0);
  // 0x200 has a zero low byte, so a setter or getter that handled just one byte would give 0 here.
  ms.SetAllocationLength(0x200);
  EXPECT_EQ(ms.GetAllocationLength(), 0x200);
}

TEST(ScsiBuffer, FieldsOutsideTheBufferAreRefused) {
  ScsiBuffer b(4);
  // A word at offset 3 would need bytes 3 and 4 of a 4-byte buffer. The whole write is dropped,
  // and byte 3 stays 0 as well.
  b.SetWordBE(3, 0xFFFF);
  EXPECT_EQ(bytes(b), (std::vector<int>{0, 0, 0, 0}));
  b.SetByte(3, 0x12);
  // Byte 3 now holds 0x12, yet the read gives 0: a field that is partly outside yields nothing of
  // its inside part.
  EXPECT_EQ(b.GetWordBE(3), 0);
  EXPECT_EQ(b.GetDwordBE(1), 0u);
  // In little-endian order the 1 would land in byte 1, so that is the byte to check for a partial
  // write.
  b.SetDwordLE(1, 1);
  EXPECT_EQ(b.GetByte(1), 0);
  b.SetDwordBE(0, 0x01020304);
  EXPECT_EQ(b.GetDwordLE(0), 0x04030201u);
  EXPECT_EQ(b.GetByte(4), 0);
  b.SetBcd(0, 45);
  EXPECT_EQ(b.GetByte(0), 0x45);
  EXPECT_EQ(b.GetBcd(0), 45);
  // Byte 0 goes from 0x45 to 0x40 when bits 0x05 are cleared, and byte 1 from 0x02 to 0x82, which
  // reads as 0x4082.
  b.ClearBits(0, 0x05);
  b.SetBits(1, 0x80);
  EXPECT_EQ(b.GetWordBE(0), 0x4082);
  // The refused accesses above leave the state at 0; an empty buffer reports 1 and a null pointer
  // with a length reports 2.
  EXPECT_EQ(b.GetState(), 0);
  EXPECT_EQ(ScsiBuffer(0u).GetState(), 1);
  EXPECT_EQ(ScsiBuffer(nullptr, 4).GetState(), 2);

  // Copies share attached memory and duplicate owned bytes.
  std::uint8_t raw[2] = {1, 2};
  ScsiBuffer attached(raw, 2);
  ScsiBuffer a2 = attached;
  a2.SetByte(0, 9);
  EXPECT_EQ(raw[0], 9);
  ScsiBuffer b2 = b;
  b2.SetByte(0, 0);
  EXPECT_EQ(b.GetByte(0), 0x40);
}

TEST(InquiryData, NamesOfTheStandards) {
  struct Case {
    std::uint8_t byte2;
    const char *ansi, *ecma, *iso;
  } cases[] = {
      {0x00, "", "", ""},
      {0x01, "ANSI X3.131-1986 (SCSI-1)", "", ""},
      {0x02, "ANSI X3.131-19xx (SCSI-2) DRAFT", "", ""},
      {0x4A, "ANSI X3.131-19xx (SCSI-2) DRAFT", "EMCA-111", "ISO IS 9316"},
      {0x05, "", "", ""},
  };
  for (const Case& c : cases) {
    InquiryData d;
    d.SetByte(2, c.byte2);
    EXPECT_EQ(d.AnsiName(), c.ansi) << int(c.byte2);
    EXPECT_EQ(d.EcmaName(), c.ecma) << int(c.byte2);
    EXPECT_EQ(d.IsoName(), c.iso) << int(c.byte2);
  }
  InquiryData d;
  // The text has 29 characters and the loop copies 28, so the last 0 is dropped. The fields touch
  // without separators: 8 for the vendor, 16 for the product and 4 for the revision, which
  // therefore reads "41.0".
  const char id[] = "VENDOR  PRODUCT NAME 12341.00";
  for (int i = 0; i < 28; ++i) d.SetByte(8 + i, std::uint8_t(id[i]));
  // 0x25 has bit 5 set above the type field; masking with 0x1F leaves 5.
  d.SetByte(0, 0x25);
  EXPECT_EQ(d.PeripheralType(), 5);
  EXPECT_EQ(d.Vendor(), "VENDOR  ");
  EXPECT_EQ(d.Product(), "PRODUCT NAME 123");
  EXPECT_EQ(d.Revision(), "41.0");
  EXPECT_EQ(d.Identification(), std::string(id, 28));
}

TEST(SenseData, PlainAssignmentClearsTheStatusFields) {
  SenseData s;
  s.hostStatus = 3;
  s.targetStatus = 2;
  s.word = 7;
  // Declared first so that the next line uses assignment and not the copy constructor.
  SenseData copy;
  copy = s;
  EXPECT_EQ(copy.hostStatus, 3);
  EXPECT_EQ(copy.word, 7);
  ScsiBuffer plain(18);
  plain.SetByte(2, 0x0B);
  // A plain ScsiBuffer on the right selects the overload that resets the statuses, since they
  // belonged to the earlier command.
  s = plain;
  EXPECT_EQ(s.SenseKey(), 11);
  EXPECT_EQ(s.hostStatus, 0);
  EXPECT_EQ(s.targetStatus, 0);
}

}  // namespace
}  // namespace scsicmd
