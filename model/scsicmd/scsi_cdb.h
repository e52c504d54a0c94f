/*
 * Each struct builds the bytes of one command in its ScsiCdb base and declares no fields of its
 * own, so a finished command can be passed on or copied as a plain ScsiCdb. The constructors fill
 * in the block, and the accessors of the read and mode commands work on those bytes afterwards.
 * Flags passed as int differ in what counts as set: some need exactly 1, others accept other
 * nonzero values.
 */
#pragma once
// The command descriptor blocks the recorder driver and the bus scanner send. Constructor
// arguments follow the order the callers use; unnamed LUN arguments go to byte 1 bits 7-5.
#include "model/scsicmd/scsi_buffer.h"

namespace scsicmd {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

struct CdbInquiry : ScsiCdb {
  CdbInquiry(u8 lun, u8 allocationLength);
};
struct CdbInquiry36 : ScsiCdb {
  CdbInquiry36();
  CdbInquiry36(u8 lun, u8 allocationLength, u8 pageCode, int evpd);
};
struct CdbRequestSense : ScsiCdb {
  CdbRequestSense(u8 lun, u8 allocationLength, u8 control);
};
struct CdbStartStopUnit : ScsiCdb {
  CdbStartStopUnit(int immediate, int loadEject, int start, u8 lun, u8 control);
};
struct CdbRead : ScsiCdb {
  // `length` 6, 10 or 12; anything else is taken as 10.
  CdbRead(int length, u32 block, u16 count, int dpo, int fua, int relAdr, u8 lun, u8 control);
  // The getters follow the layout of the command's own length: a 6-byte read built with dpo 1
  // still answers false, because that form has no such bit.
  u32 GetAddress() const;
  u32 GetCount() const;
  bool GetDpo() const;
  bool GetFua() const;
  bool GetRelAdr() const;
};
struct CdbWrite10 : ScsiCdb {
  CdbWrite10(u8 lun, u32 block, u16 count, int flag);
};
struct CdbModeSense : ScsiCdb {
  CdbModeSense(int length, u8 lun, u16 allocationLength, u8 pageControl, u8 pageCode, int dbd, u8 control);
  u16 GetAllocationLength() const;
  void SetAllocationLength(u16 n);
};
struct CdbModeSelect : ScsiCdb {
  CdbModeSelect(int length, u8 lun, u16 listLength, int pf, int sp, u8 control);
  u16 GetListLength() const;
  void SetListLength(u16 n);
};
struct CdbSendDiagnostic : ScsiCdb {
  CdbSendDiagnostic(u8 lun, u16 listLength, int pf, int selfTest, int deviceOffline, int unitOffline, u8 control);
};
struct CdbExchangeMedium : ScsiCdb {
  // The vendor bits land at the top of the last byte, so 2 gives 0x80.
  CdbExchangeMedium(u8 vendorBits, u8 transport, u8 source, u8 firstDestination, u8 secondDestination, u8 lun);
};
struct CdbVerify10 : ScsiCdb {
  CdbVerify10(u8 lun, int flag, u32 block, u16 count, u8 control);
};
struct CdbReadToc : ScsiCdb {
  CdbReadToc(u8 trackOrSession, u16 allocationLength, u8 format);
};
struct CdbVendorB3 : ScsiCdb {
  CdbVendorB3(u8 lun, u32 first, u32 second);
};
struct CdbVendorC2 : ScsiCdb {
  CdbVendorC2(u16 value, u8 lun);
};
struct CdbVendorC4 : ScsiCdb {
  CdbVendorC4(u8 lun, u16 value);
};
struct CdbVendorE3 : ScsiCdb {
  // The flag is inverted: 0 puts 0x80 in byte 5, while 1 leaves that byte 0.
  CdbVendorE3(u8 lun, int flag);
};
struct CdbVendorE5 : ScsiCdb {
  CdbVendorE5(u8 lun, u8 first, u8 second, u8 control);
};
struct CdbVendorE7 : ScsiCdb {
  CdbVendorE7(int first, int second);
};
struct CdbVendorEB : ScsiCdb {
  CdbVendorEB(u8 lun, u16 value, u8 control);
};
struct CdbVendorEC : ScsiCdb {
  CdbVendorEC(u8 lun, u8 control);
};
struct CdbVendorEF : ScsiCdb {
  CdbVendorEF();
};

}  // namespace scsicmd
