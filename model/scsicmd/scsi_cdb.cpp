#include "model/scsicmd/scsi_cdb.h"

namespace scsicmd {

CdbInquiry::CdbInquiry(u8 lun, u8 allocationLength) : ScsiCdb(6) {
  SetOpcode(0x12);
  SetLun(lun);
  SetByte(4, allocationLength);
}

CdbInquiry36::CdbInquiry36() : ScsiCdb(6) {
  SetOpcode(0x12);
  SetByte(4, 36);
}
CdbInquiry36::CdbInquiry36(u8 lun, u8 allocationLength, u8 pageCode, int evpd) : ScsiCdb(6) {
  SetOpcode(0x12);
  SetLun(lun);
  SetByte(2, pageCode);
  SetByte(4, allocationLength);
  setFlagExact(1, 0x01, evpd);
}

CdbRequestSense::CdbRequestSense(u8 lun, u8 allocationLength, u8 control) : ScsiCdb(6) {
  SetOpcode(0x03);
  SetLun(lun);
  SetByte(4, allocationLength);
  SetControl(control);
}

CdbStartStopUnit::CdbStartStopUnit(int immediate, int loadEject, int start, u8 lun, u8 control) : ScsiCdb(6) {
  SetOpcode(0x1B);
  SetLun(lun);
  setFlagExact(1, 0x01, immediate);
  setFlagExact(4, 0x02, loadEject);
  setFlagExact(4, 0x01, start);
  SetControl(control);
}

namespace {
u32 readLength(int length) { return length == 6 ? 6 : length == 12 ? 12 : 10; }
}  // namespace

CdbRead::CdbRead(int length, u32 block, u16 count, int dpo, int fua, int relAdr, u8 lun, u8 control)
    : ScsiCdb(readLength(length)) {
  if (size() == 6) {
    SetOpcode(0x08);
    SetByte(1, u8((block >> 16) & 0x1F));
    SetWordBE(2, u16(block));
    SetByte(4, u8(count));
  } else {
    SetOpcode(size() == 10 ? 0x28 : 0xA8);
    setFlagExact(1, 0x10, dpo);
    setFlagExact(1, 0x08, fua);
    setFlagExact(1, 0x01, relAdr);
    SetDwordBE(2, block);
    if (size() == 10) SetWordBE(7, count); else SetDwordBE(6, count);
  }
  SetLun(lun);
  SetControl(control);
}
u32 CdbRead::GetAddress() const {
  if (GetByte(0) == 0x08) return (u32(GetByte(1) & 0x1F) << 16) | GetWordBE(2);
  return GetDwordBE(2);
}
u32 CdbRead::GetCount() const {
  switch (GetByte(0)) {
    case 0x08: return GetByte(4);
    case 0x28: return GetWordBE(7);
    default: return GetDwordBE(6);
  }
}
bool CdbRead::GetDpo() const { return GetByte(0) != 0x08 && (GetByte(1) & 0x10); }
bool CdbRead::GetFua() const { return GetByte(0) != 0x08 && (GetByte(1) & 0x08); }
bool CdbRead::GetRelAdr() const { return GetByte(0) != 0x08 && (GetByte(1) & 0x01); }

CdbWrite10::CdbWrite10(u8 lun, u32 block, u16 count, int flag) : ScsiCdb(10) {
  SetOpcode(0x2A);
  SetLun(lun);
  SetDwordBE(2, block);
  SetWordBE(7, count);
  SetByte(9, flag != 0 ? 0x80 : 0);
}

CdbModeSense::CdbModeSense(int length, u8 lun, u16 allocationLength, u8 pageControl, u8 pageCode, int dbd,
                           u8 control)
    : ScsiCdb(length == 10 ? 10 : 6) {
  SetOpcode(size() == 10 ? 0x5A : 0x1A);
  SetLun(lun);
  setFlagExact(1, 0x08, dbd);
  SetByte(2, u8((pageControl << 6) | (pageCode & 0x3F)));
  SetAllocationLength(allocationLength);
  SetControl(control);
}
u16 CdbModeSense::GetAllocationLength() const { return size() == 10 ? GetWordBE(7) : GetByte(4); }
void CdbModeSense::SetAllocationLength(u16 n) {
  if (size() == 10) SetWordBE(7, n); else SetByte(4, u8(n));
}

CdbModeSelect::CdbModeSelect(int length, u8 lun, u16 listLength, int pf, int sp, u8 control)
    : ScsiCdb(length == 10 ? 10 : 6) {
  SetOpcode(size() == 10 ? 0x55 : 0x15);
  SetLun(lun);
  setFlagExact(1, 0x10, pf);
  setFlagExact(1, 0x01, sp);
  SetListLength(listLength);
  SetControl(control);
}
u16 CdbModeSelect::GetListLength() const { return size() == 10 ? GetWordBE(7) : GetByte(4); }
void CdbModeSelect::SetListLength(u16 n) {
  if (size() == 10) SetWordBE(7, n); else SetByte(4, u8(n));
}

CdbSendDiagnostic::CdbSendDiagnostic(u8 lun, u16 listLength, int pf, int selfTest, int deviceOffline,
                                     int unitOffline, u8 control)
    : ScsiCdb(6) {
  SetOpcode(0x1D);
  SetLun(lun);
  setFlagExact(1, 0x10, pf);
  setFlagExact(1, 0x04, selfTest);
  setFlagExact(1, 0x02, deviceOffline);
  setFlagExact(1, 0x01, unitOffline);
  SetWordBE(3, listLength);
  SetControl(control);
}

CdbExchangeMedium::CdbExchangeMedium(u8 vendorBits, u8 transport, u8 source, u8 firstDestination,
                                     u8 secondDestination, u8 lun)
    : ScsiCdb(12) {
  SetOpcode(0xA6);
  SetLun(lun);
  SetWordBE(2, transport);
  SetWordBE(4, source);
  SetWordBE(6, firstDestination);
  SetWordBE(8, secondDestination);
  SetByte(10, 0);
  SetByte(11, u8(vendorBits << 6));
}

CdbVerify10::CdbVerify10(u8 lun, int flag, u32 block, u16 count, u8 control) : ScsiCdb(10) {
  SetOpcode(0x2F);
  SetLun(lun);
  setFlagAny(1, 0x08, flag);
  SetDwordBE(2, block);
  SetWordBE(7, count);
  SetControl(control);
}

CdbReadToc::CdbReadToc(u8 trackOrSession, u16 allocationLength, u8 format) : ScsiCdb(10) {
  SetOpcode(0x43);
  SetByte(1, 0);
  SetByte(6, trackOrSession);
  SetWordBE(7, allocationLength);
  SetByte(9, u8(format << 6));
}

CdbVendorB3::CdbVendorB3(u8 lun, u32 first, u32 second) : ScsiCdb(12) {
  SetOpcode(0xB3);
  SetLun(lun);
  SetDwordBE(2, first);
  SetDwordBE(6, second);
}
CdbVendorC2::CdbVendorC2(u16 value, u8 lun) : ScsiCdb(10) {
  SetOpcode(0xC2);
  SetLun(lun);
  SetWordBE(7, value);
}
CdbVendorC4::CdbVendorC4(u8 lun, u16 value) : ScsiCdb(10) {
  SetOpcode(0xC4);
  SetLun(lun);
  SetWordBE(7, value);
}
CdbVendorE3::CdbVendorE3(u8 lun, int flag) : ScsiCdb(12) {
  SetOpcode(0xE3);
  SetLun(lun);
  SetByte(5, flag == 0 ? 0x80 : 0);
}
CdbVendorE5::CdbVendorE5(u8 lun, u8 first, u8 second, u8 control) : ScsiCdb(10) {
  SetOpcode(0xE5);
  SetLun(lun);
  SetByte(5, first);
  SetByte(8, second);
  SetControl(control);
}
CdbVendorE7::CdbVendorE7(int first, int second) : ScsiCdb(10) {
  SetOpcode(0xE7);
  setFlagAny(8, 0x01, first);
  setFlagAny(1, 0x01, second);
}
CdbVendorEB::CdbVendorEB(u8 lun, u16 value, u8 control) : ScsiCdb(10) {
  SetOpcode(0xEB);
  SetLun(lun);
  SetWordBE(7, value);
  SetControl(control);
}
CdbVendorEC::CdbVendorEC(u8 lun, u8 control) : ScsiCdb(10) {
  SetOpcode(0xEC);
  SetLun(lun);
  SetControl(control);
}
CdbVendorEF::CdbVendorEF() : ScsiCdb(12) { SetOpcode(0xEF); }

}  // namespace scsicmd
