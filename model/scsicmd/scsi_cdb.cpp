/*
 * Builds SCSI command descriptor blocks; nothing is sent from here. Each constructor fixes the
 * block's length, then writes the operation code and its fields into zero-filled memory, so
 * whatever it does not set stays 0. Byte 1 is shared by the LUN and the flags, which is why these
 * are set bit by bit and a write of the whole byte has to come before SetLun. Blocks that exist in
 * several lengths choose their field layout by size, and CdbRead's getters choose it by operation
 * code.
 */
#include "model/scsicmd/scsi_cdb.h"

namespace scsicmd {
namespace {

// Operation codes.
constexpr u8 kOpRequestSense = 0x03;
constexpr u8 kOpRead6 = 0x08;
constexpr u8 kOpInquiry = 0x12;
constexpr u8 kOpModeSelect6 = 0x15;
constexpr u8 kOpModeSense6 = 0x1A;
constexpr u8 kOpStartStopUnit = 0x1B;
constexpr u8 kOpSendDiagnostic = 0x1D;
constexpr u8 kOpRead10 = 0x28;
constexpr u8 kOpWrite10 = 0x2A;
constexpr u8 kOpVerify10 = 0x2F;
constexpr u8 kOpReadToc = 0x43;
constexpr u8 kOpModeSelect10 = 0x55;
constexpr u8 kOpModeSense10 = 0x5A;
constexpr u8 kOpExchangeMedium = 0xA6;
constexpr u8 kOpRead12 = 0xA8;

// Field offsets. Byte 0 is the operation code, byte 1 the LUN (bits 7-5) and flags, the last byte
// the control byte (ScsiCdb sets those three).
constexpr u32 kOpcode = 0;
constexpr u32 kFlags = 1;
// Six-byte blocks.
constexpr u32 kCdb6PageCode = 2;    // INQUIRY's page, MODE SENSE's control and page
constexpr u32 kCdb6Address = 2;     // READ(6): the block's low 16 bits (its high 5 in kFlags)
constexpr u32 kCdb6ListLength = 3;  // SEND DIAGNOSTIC's parameter list, two bytes
constexpr u32 kCdb6Length = 4;      // allocation, parameter list or block count
constexpr u32 kCdb6StartFlags = 4;  // START STOP UNIT's load/eject and start bits
// Ten- and twelve-byte blocks.
constexpr u32 kAddress = 2;  // logical block, four bytes
constexpr u32 kCdb10TrackOrSession = 6;
constexpr u32 kCdb10Length = 7;  // two bytes: block count, allocation or list length
constexpr u32 kCdb10Format = 9;  // READ TOC's format (bits 7-6); WRITE(10)'s vendor flag
constexpr u32 kCdb12Length = 6;  // four bytes
// EXCHANGE MEDIUM's element addresses, two bytes each.
constexpr u32 kTransportElement = 2;
constexpr u32 kSourceElement = 4;
constexpr u32 kFirstDestination = 6;
constexpr u32 kSecondDestination = 8;
constexpr u32 kExchangeFlags = 10;
constexpr u32 kExchangeVendor = 11;  // bits 7-6
// The vendor blocks' fields, as the recorders read them.
constexpr u32 kVendorFirst = 2;  // 0xB3: two four-byte numbers
constexpr u32 kVendorSecond = 6;
constexpr u32 kVendorValue = 7;  // 0xC2, 0xC4, 0xEB: two bytes
constexpr u32 kVendorByte5 = 5;  // 0xE3's flag, 0xE5's first value
constexpr u32 kVendorByte8 = 8;  // 0xE5's second value, 0xE7's first flag

// Only 6 and 12 are kept; every other length, 0 or 16 for example, becomes 10.
u32 readLength(int length) { return length == 6 ? 6 : length == 12 ? 12 : 10; }

}  // namespace

CdbInquiry::CdbInquiry(u8 lun, u8 allocationLength) : ScsiCdb(6) {
  SetOpcode(kOpInquiry);
  SetLun(lun);
  SetByte(kCdb6Length, allocationLength);
}

CdbInquiry36::CdbInquiry36() : ScsiCdb(6) {
  SetOpcode(kOpInquiry);
  // 36 bytes cover the standard INQUIRY data up to and including the product revision. The LUN
  // stays 0.
  SetByte(kCdb6Length, 36);
}
CdbInquiry36::CdbInquiry36(u8 lun, u8 allocationLength, u8 pageCode, int evpd) : ScsiCdb(6) {
  SetOpcode(kOpInquiry);
  SetLun(lun);
  SetByte(kCdb6PageCode, pageCode);
  SetByte(kCdb6Length, allocationLength);
  // Only a value of exactly 1 asks for a vital product data page; 2 or -1 leaves the bit clear,
  // though the page code has been written all the same.
  setFlagExact(kFlags, 0x01, evpd);
}

CdbRequestSense::CdbRequestSense(u8 lun, u8 allocationLength, u8 control) : ScsiCdb(6) {
  SetOpcode(kOpRequestSense);
  SetLun(lun);
  SetByte(kCdb6Length, allocationLength);
  SetControl(control);
}

CdbStartStopUnit::CdbStartStopUnit(int immediate, int loadEject, int start, u8 lun, u8 control) : ScsiCdb(6) {
  SetOpcode(kOpStartStopUnit);
  SetLun(lun);
  setFlagExact(kFlags, 0x01, immediate);
  // Load/eject and start share byte 4: 1 and 0 give 0x02, which ejects the medium; 1 and 1 give
  // 0x03, which loads it.
  setFlagExact(kCdb6StartFlags, 0x02, loadEject);
  setFlagExact(kCdb6StartFlags, 0x01, start);
  SetControl(control);
}

// The six-byte form has no room for dpo, fua and relAdr and ignores them. Its address has 21 bits
// and its count 8, so larger values lose their upper bits.
CdbRead::CdbRead(int length, u32 block, u16 count, int dpo, int fua, int relAdr, u8 lun, u8 control)
    : ScsiCdb(readLength(length)) {
  if (size() == 6) {
    SetOpcode(kOpRead6);
    // Replaces the whole byte, so the LUN can only be added afterwards. Block 0x123456 puts 0x12
    // here and 0x3456 into the next two bytes.
    SetByte(kFlags, u8((block >> 16) & 0x1F));
    SetWordBE(kCdb6Address, u16(block));
    // A count of 256 is stored as 0, which READ(6) defines as 256 blocks; GetCount then answers 0.
    SetByte(kCdb6Length, u8(count));
  } else {
    SetOpcode(size() == 10 ? kOpRead10 : kOpRead12);
    setFlagExact(kFlags, 0x10, dpo);
    setFlagExact(kFlags, 0x08, fua);
    setFlagExact(kFlags, 0x01, relAdr);
    SetDwordBE(kAddress, block);
    // The count has 16 bits, so the upper two bytes of the twelve-byte form's length are 0.
    if (size() == 10)
      SetWordBE(kCdb10Length, count);
    else
      SetDwordBE(kCdb12Length, count);
  }
  // Adds bits 7-5 to the address bits or flags already in byte 1: LUN 2 with block 0x123456 gives
  // 0x40 | 0x12 = 0x52.
  SetLun(lun);
  SetControl(control);
}
u32 CdbRead::GetAddress() const {
  // The mask removes the LUN, which shares this byte with the address bits.
  if (GetByte(kOpcode) == kOpRead6) return (u32(GetByte(kFlags) & 0x1F) << 16) | GetWordBE(kCdb6Address);
  return GetDwordBE(kAddress);
}
u32 CdbRead::GetCount() const {
  switch (GetByte(kOpcode)) {
    case kOpRead6: return GetByte(kCdb6Length);
    case kOpRead10: return GetWordBE(kCdb10Length);
    default: return GetDwordBE(kCdb12Length);
  }
}
// In READ(6) these bits belong to the address: block 0x100000 puts 0x10 into byte 1, which would
// read as DPO. The operation code is therefore tested first, here and in the next two getters.
bool CdbRead::GetDpo() const { return GetByte(kOpcode) != kOpRead6 && (GetByte(kFlags) & 0x10); }
bool CdbRead::GetFua() const { return GetByte(kOpcode) != kOpRead6 && (GetByte(kFlags) & 0x08); }
bool CdbRead::GetRelAdr() const { return GetByte(kOpcode) != kOpRead6 && (GetByte(kFlags) & 0x01); }

CdbWrite10::CdbWrite10(u8 lun, u32 block, u16 count, int flag) : ScsiCdb(10) {
  SetOpcode(kOpWrite10);
  SetLun(lun);
  SetDwordBE(kAddress, block);
  SetWordBE(kCdb10Length, count);
  // Byte 9 is the last byte, where the control byte lies; a later SetControl would overwrite the
  // flag. Any non-zero value counts, not just 1.
  SetByte(kCdb10Format, flag != 0 ? 0x80 : 0);
}

// Any length other than 10 gives the six-byte form, whereas CdbRead falls back to ten.
CdbModeSense::CdbModeSense(int length, u8 lun, u16 allocationLength, u8 pageControl, u8 pageCode, int dbd, u8 control)
    : ScsiCdb(length == 10 ? 10 : 6) {
  SetOpcode(size() == 10 ? kOpModeSense10 : kOpModeSense6);
  SetLun(lun);
  setFlagExact(kFlags, 0x08, dbd);
  // The page control takes bits 7-6 and the page code bits 5-0: control 2 with page 0x2A gives
  // 0x80 | 0x2A = 0xAA.
  SetByte(kCdb6PageCode, u8((pageControl << 6) | (pageCode & 0x3F)));
  SetAllocationLength(allocationLength);
  SetControl(control);
}
u16 CdbModeSense::GetAllocationLength() const { return size() == 10 ? GetWordBE(kCdb10Length) : GetByte(kCdb6Length); }
// The six-byte form keeps only the low byte, so 256 is stored as 0 and a length above 255 needs
// the ten-byte form.
void CdbModeSense::SetAllocationLength(u16 n) {
  if (size() == 10)
    SetWordBE(kCdb10Length, n);
  else
    SetByte(kCdb6Length, u8(n));
}

CdbModeSelect::CdbModeSelect(int length, u8 lun, u16 listLength, int pf, int sp, u8 control)
    : ScsiCdb(length == 10 ? 10 : 6) {
  SetOpcode(size() == 10 ? kOpModeSelect10 : kOpModeSelect6);
  SetLun(lun);
  setFlagExact(kFlags, 0x10, pf);
  setFlagExact(kFlags, 0x01, sp);
  SetListLength(listLength);
  SetControl(control);
}
u16 CdbModeSelect::GetListLength() const { return size() == 10 ? GetWordBE(kCdb10Length) : GetByte(kCdb6Length); }
// As with MODE SENSE, the six-byte form keeps the low byte only: 0x0118 is stored as 0x18.
void CdbModeSelect::SetListLength(u16 n) {
  if (size() == 10)
    SetWordBE(kCdb10Length, n);
  else
    SetByte(kCdb6Length, u8(n));
}

CdbSendDiagnostic::CdbSendDiagnostic(u8 lun, u16 listLength, int pf, int selfTest, int deviceOffline, int unitOffline,
                                     u8 control)
    : ScsiCdb(6) {
  SetOpcode(kOpSendDiagnostic);
  SetLun(lun);
  setFlagExact(kFlags, 0x10, pf);
  setFlagExact(kFlags, 0x04, selfTest);
  setFlagExact(kFlags, 0x02, deviceOffline);
  setFlagExact(kFlags, 0x01, unitOffline);
  // Fills bytes 3 and 4, high byte first, so the full 16-bit length fits although the block has
  // six bytes.
  SetWordBE(kCdb6ListLength, listLength);
  SetControl(control);
}

CdbExchangeMedium::CdbExchangeMedium(u8 vendorBits, u8 transport, u8 source, u8 firstDestination, u8 secondDestination,
                                     u8 lun)
    : ScsiCdb(12) {
  SetOpcode(kOpExchangeMedium);
  SetLun(lun);
  // The element addresses arrive as single bytes, so the high byte of each two-byte field is 0 and
  // 255 is the highest element that can be named.
  SetWordBE(kTransportElement, transport);
  SetWordBE(kSourceElement, source);
  SetWordBE(kFirstDestination, firstDestination);
  SetWordBE(kSecondDestination, secondDestination);
  SetByte(kExchangeFlags, 0);
  // Only the low two bits survive the shift: 3 gives 0xC0, 4 gives 0.
  SetByte(kExchangeVendor, u8(vendorBits << 6));
}

CdbVerify10::CdbVerify10(u8 lun, int flag, u32 block, u16 count, u8 control) : ScsiCdb(10) {
  SetOpcode(kOpVerify10);
  SetLun(lun);
  // Any non-zero flag sets the bit, unlike the flags elsewhere that must be exactly 1.
  setFlagAny(kFlags, 0x08, flag);
  SetDwordBE(kAddress, block);
  SetWordBE(kCdb10Length, count);
  SetControl(control);
}

CdbReadToc::CdbReadToc(u8 trackOrSession, u16 allocationLength, u8 format) : ScsiCdb(10) {
  SetOpcode(kOpReadToc);
  SetByte(kFlags, 0);
  SetByte(kCdb10TrackOrSession, trackOrSession);
  SetWordBE(kCdb10Length, allocationLength);
  // The format lies in the last byte, so SetControl must not follow; it would wipe it. Format 2
  // gives 0x80, and only the low two bits count.
  SetByte(kCdb10Format, u8(format << 6));
}

CdbVendorB3::CdbVendorB3(u8 lun, u32 first, u32 second) : ScsiCdb(12) {
  SetOpcode(0xB3);
  SetLun(lun);
  // The two numbers fill bytes 2-5 and 6-9 without a gap, high byte first.
  SetDwordBE(kVendorFirst, first);
  SetDwordBE(kVendorSecond, second);
}
// The value comes before the LUN here, but after it in CdbVendorC4. Both are plain integers, so
// swapped arguments compile and silently build another command.
CdbVendorC2::CdbVendorC2(u16 value, u8 lun) : ScsiCdb(10) {
  SetOpcode(0xC2);
  SetLun(lun);
  SetWordBE(kVendorValue, value);
}
CdbVendorC4::CdbVendorC4(u8 lun, u16 value) : ScsiCdb(10) {
  SetOpcode(0xC4);
  SetLun(lun);
  SetWordBE(kVendorValue, value);
}
CdbVendorE3::CdbVendorE3(u8 lun, int flag) : ScsiCdb(12) {
  SetOpcode(0xE3);
  SetLun(lun);
  // The sense is inverted: flag 0 sets bit 7, any other value leaves the byte 0.
  SetByte(kVendorByte5, flag == 0 ? 0x80 : 0);
}
CdbVendorE5::CdbVendorE5(u8 lun, u8 first, u8 second, u8 control) : ScsiCdb(10) {
  SetOpcode(0xE5);
  SetLun(lun);
  SetByte(kVendorByte5, first);
  SetByte(kVendorByte8, second);
  SetControl(control);
}
CdbVendorE7::CdbVendorE7(int first, int second) : ScsiCdb(10) {
  SetOpcode(0xE7);
  // The first flag goes to byte 8 and the second to byte 1, both as bit 0; any non-zero value
  // counts. No LUN is written.
  setFlagAny(kVendorByte8, 0x01, first);
  setFlagAny(kFlags, 0x01, second);
}
CdbVendorEB::CdbVendorEB(u8 lun, u16 value, u8 control) : ScsiCdb(10) {
  SetOpcode(0xEB);
  SetLun(lun);
  // The value takes bytes 7 and 8, right before the control byte in byte 9.
  SetWordBE(kVendorValue, value);
  SetControl(control);
}
CdbVendorEC::CdbVendorEC(u8 lun, u8 control) : ScsiCdb(10) {
  SetOpcode(0xEC);
  SetLun(lun);
  SetControl(control);
}
// The operation code is the only byte set; the other eleven stay 0, the LUN bits among them.
CdbVendorEF::CdbVendorEF() : ScsiCdb(12) { SetOpcode(0xEF); }

}  // namespace scsicmd
