/*
 * Turns an opcode and its arguments into a SCSI command, sends it through the port driver and
 * records the outcome in the unit. sendStandard and sendFamily choose a starting table and call
 * buildAndSend; buildCommand then finds the opcode's row with lookup and places the arguments by
 * its layout. The finished command goes out as an SRB, and mapOutcome reduces the reply to one
 * result code. A lock per unit covers all this, because the request area and last result live in
 * the unit's record. CdromUnit fills that record, with handles in place of pointers.
 */
#include "plugins/cdromkern/commands.h"

#include <atomic>
#include <cstring>

#include "platform/core/byte_order.h"
#include "platform/core/disc_time.h"
#include "platform/core/handle_table.h"
#include "platform/ntkernel/scsiport.h"
#include "plugins/cdromkern/operations.h"

namespace cdromkern {

namespace {

using L = Layout;

// Every table, one after the other; a lookup runs on past the end marks to the end of the sequence.
constexpr CommandEntry kSequence[] = {
    // standard
    {0x00, 6, L::none, 0},
    {0x08, 6, L::rw6, 4},
    {0x0B, 6, L::rw6, 4},
    {0x34, 10, L::prefetch10, 3},
    {0x01, 6, L::none, 0},
    {0x1B, 6, L::byte4, 1},
    {0x1E, 6, L::byte4, 1},
    {0x12, 6, L::alloc4, 2},
    {0x15, 6, L::modeselect6, 3},
    {0x1A, 6, L::modesense6, 3},
    {0, 0, L::end, 0},
    // vendor C7
    {0xC7, 10, L::twobytes, 4},
    {0xC6, 10, L::byte1data, 2},
    {0xC0, 10, L::byte1addr, 2},
    {0xC1, 10, L::byte1addr, 2},
    {0xC2, 10, L::none, 0},
    {0xC4, 10, L::none, 0},
    {0xC5, 10, L::none, 0},
    {0, 0, L::end, 0},
    // audio
    {0x43, 10, L::toc, 5},
    {0x42, 10, L::subchannel, 4},
    {0x47, 10, L::sixbytes, 6},
    {0x4B, 10, L::none, 0},
    {0x40, 10, L::sixbytes, 6},
    {0, 0, L::end, 0},
    // D8 read, D4 read
    {0xD8, 12, L::cdda12, 3},
    {0, 0, L::end, 0},
    {0xD4, 12, L::cdda12, 3},
    {0, 0, L::end, 0},
    // vendor C1
    {0xC1, 10, L::byte5byte9, 4},
    {0xC2, 10, L::subchannel, 4},
    {0x40, 10, L::sixbytes, 6},
    {0xC0, 10, L::sixbytes, 6},
    {0xC7, 10, L::sixbytes, 6},
    {0xC5, 10, L::byte1, 1},
    {0xC4, 10, L::alloc78, 3},
    {0xC9, 10, L::alloc78, 3},
    {0, 0, L::end, 0},
    // vendor C3
    {0xC3, 10, L::toc, 5},
    {0xC2, 10, L::subchannel, 4},
    {0xE5, 12, L::twowords, 2},
    {0xCB, 10, L::none, 0},
    {0xC1, 10, L::toc, 5},
    {0, 0, L::end, 0},
    // vendor C8
    {0xC1, 10, L::byte5byte9, 4},
    {0xC2, 10, L::alloc78, 3},
    {0xC8, 10, L::byte1addr, 2},
    {0xC9, 10, L::byte1addr, 2},
    {0xCA, 10, L::byte1, 1},
    {0xCC, 10, L::alloc78, 3},
    {0xC0, 10, L::none, 0},
    {0, 0, L::end, 0},
    // vendor DE
    {0xDE, 10, L::twobytes, 4},
    {0xDD, 10, L::byte1data, 2},
    {0xD8, 10, L::byte1addr, 2},
    {0xD9, 10, L::byte1addr, 2},
    {0xDA, 10, L::none, 0},
    {0xDC, 10, L::none, 0},
    {0xD4, 10, L::cdda10, 3},
    {0, 0, L::end, 0},
    // vendor E5
    {0xE5, 10, L::byte5alloc8, 3},
    {0xEA, 10, L::alloc8, 2},
    {0xE8, 10, L::play24, 3},
    {0xED, 10, L::none, 0},
    {0x1C, 6, L::alloc4, 2},
    {0, 0, L::end, 0},
    // vendor E0
    {0xE8, 12, L::byte1len, 3},
    {0xE5, 12, L::dataonly, 2},
    {0xE0, 12, L::seven, 7},
    {0xE3, 12, L::byte1len, 3},
    {0xE1, 12, L::dataonly, 2},
    {0xE4, 12, L::byte10, 1},
    {0, 0, L::end, 0},
    // audio C6
    {0x43, 10, L::toc, 5},
    {0x42, 10, L::subchannel, 4},
    {0x47, 10, L::sixbytes, 6},
    {0xC6, 10, L::none, 0},
    {0x4B, 10, L::none, 0},
    {0x26, 10, L::dataonly, 2},
    {0xC0, 10, L::none, 0},
    {0, 0, L::end, 0},
    // audio E7
    {0x43, 10, L::toc, 5},
    {0x42, 10, L::subchannel2, 4},
    {0xE7, 10, L::byte8, 1},
    {0x47, 10, L::sixbytes, 6},
    {0x4B, 10, L::none, 0},
    {0, 0, L::end, 0},
    // audio E5
    {0x43, 10, L::toc, 5},
    {0xE5, 10, L::byte5byte9, 4},
    {0xE7, 10, L::byte8, 1},
    {0, 0, L::end, 0},
    // READ CD of CD-DA sectors, for multimedia drives whose capabilities page offers it
    {0xBE, 12, L::readcd, 3},
    {0, 0, L::end, 0},
};
constexpr std::size_t kSequenceLength = sizeof kSequence / sizeof kSequence[0];
// The starts below are hand-counted indexes. A row added or removed stops the build here, as a
// reminder that each later start has to move with it.
static_assert(kSequenceLength == 93);

// Index of each table's first entry in the sequence, in TableId order.
constexpr std::size_t kTableStart[] = {0, 11, 19, 25, 27, 29, 38, 44, 52, 60, 66, 73, 81, 87, 91};

// Indexed directly by TableId, without a range check, so the enum, kTableStart and this array must
// keep the same order. A table is just a starting point; it carries no length.
const CommandTable kTables[] = {
    {kSequence + kTableStart[0]},  {kSequence + kTableStart[1]},  {kSequence + kTableStart[2]},
    {kSequence + kTableStart[3]},  {kSequence + kTableStart[4]},  {kSequence + kTableStart[5]},
    {kSequence + kTableStart[6]},  {kSequence + kTableStart[7]},  {kSequence + kTableStart[8]},
    {kSequence + kTableStart[9]},  {kSequence + kTableStart[10]}, {kSequence + kTableStart[11]},
    {kSequence + kTableStart[12]}, {kSequence + kTableStart[13]}, {kSequence + kTableStart[14]},
};

// Atomic because buildAndSend reads it before taking a unit's lock, while setDriverOptions may run
// on another thread.
std::atomic<std::uint32_t> g_options{0};

// SCSI command blocks hold their multi-byte fields with the high byte first, so the layouts use
// these helpers.
void be16(std::uint8_t* p, std::uint32_t v) { platform::be::put16(p, static_cast<std::uint16_t>(v)); }
void be24(std::uint8_t* p, std::uint32_t v) { platform::be::put24(p, v); }
void be32(std::uint8_t* p, std::uint32_t v) { platform::be::put32(p, v); }

// Bit 0 of the flags is the direction: clear means from the drive to the buffer, set means to the
// drive.
void dataIn(BuiltCommand& c, std::uint32_t n, std::uint8_t* buffer) {
  c.dataLength = n;
  c.data = buffer;
  c.flags &= static_cast<std::uint16_t>(~1u);
}
void dataOut(BuiltCommand& c, std::uint32_t n, std::uint8_t* buffer) {
  c.dataLength = n;
  c.data = buffer;
  c.flags |= 1;
}

// The 32-bit image of an SRB as the record keeps it (addresses as 0: they stay in the kernel).
void srbImage(const nt::ScsiRequestBlock& s, std::uint8_t* p) {
  std::memset(p, 0, unit::kSrbImageSize);
  kio::put16(p, unit::kSrbImageSize);
  p[2] = s.function;
  p[3] = s.srbStatus;
  p[4] = s.scsiStatus;
  p[5] = s.pathId;
  p[6] = s.targetId;
  p[7] = s.lun;
  p[10] = s.cdbLength;
  p[11] = s.senseInfoBufferLength;
  kio::put32(p + 12, s.srbFlags);
  kio::put32(p + 16, s.dataTransferLength);
  kio::put32(p + 20, s.timeOutValue);
  // Copies all 16 bytes whatever cdbLength says; the bytes after a 6- or 10-byte command are zero
  // from buildCommand.
  std::memcpy(p + 48, s.cdb, 16);
}

// Completion routine of releaseQueue; `context` is the pool block with the SRB. Since the IRP is
// freed here, the return value must tell the I/O manager to stop working on it.
nt::NTSTATUS freeReleaseRequest(nt::DeviceObject*, nt::Irp* irp, void* context) {
  nt::ExFreePool(context);
  nt::IoFreeIrp(irp);
  return nt::STATUS_MORE_PROCESSING_REQUIRED;
}

// Thaws the logical unit's queue without waiting for it.
void releaseQueue(nt::DeviceObject* port, std::uint8_t target, std::uint8_t lun) {
  // The SRB comes from nonpaged pool and not the stack because the request may still be running
  // when this function returns. If memory is short, the release is given up silently.
  void* mem = nt::ExAllocatePool(nt::PoolType::nonPaged, sizeof(nt::ScsiRequestBlock));
  if (!mem) return;
  auto* srb = new (mem) nt::ScsiRequestBlock;
  srb->function = nt::SRB_FUNCTION_RELEASE_QUEUE;
  srb->targetId = target;
  srb->lun = lun;
  nt::Irp* irp = nt::IoAllocateIrp(port->stackSize);
  if (!irp) {
    nt::ExFreePool(mem);
    return;
  }
  nt::IoStackLocation* next = nt::IoGetNextIrpStackLocation(irp);
  next->majorFunction = nt::IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->deviceIoControl.ioControlCode = nt::IOCTL_SCSI_EXECUTE_NONE;
  next->scsi.srb = srb;
  srb->originalRequest = irp;
  // The three true values ask for the routine on success, error and cancel, so the SRB and IRP are
  // freed however the request ends.
  nt::IoSetCompletionRoutine(irp, freeReleaseRequest, mem, true, true, true);
  // From here on the SRB and IRP belong to the completion routine and must not be touched.
  nt::IoCallDriver(port, irp);
}

// The default is plain success. statusClass repeats the SCSI status for the cases that have one,
// and key and asc are filled only for a check condition.
struct Outcome {
  int result = kDone;
  std::uint8_t statusClass = 0, key = 0, asc = 0;
};

// The SRB status decides first, since with a missing adapter or a selection timeout there is no
// drive status to read. Other failures fall through to the SCSI status.
Outcome mapOutcome(const nt::ScsiRequestBlock& srb, const std::uint8_t* sense) {
  Outcome o;
  switch (nt::srbStatus(srb.srbStatus)) {
    case nt::SRB_STATUS_SUCCESS: return o;
    case nt::SRB_STATUS_ABORTED: o.result = kShortTransfer; return o;
    case nt::SRB_STATUS_INVALID_REQUEST: o.result = kInvalidRequest; return o;
    case nt::SRB_STATUS_INVALID_PATH_ID: o.result = kInvalidPath; return o;
    case nt::SRB_STATUS_NO_HBA: o.result = kNoAdapter; return o;
    case nt::SRB_STATUS_SELECTION_TIMEOUT: o.result = kSelectionTimeout; return o;
    case nt::SRB_STATUS_DATA_OVERRUN:
      // An overrun together with a check condition (status 2) leaves this switch, so that the
      // sense data gives the reason and not just a short transfer.
      if (srb.scsiStatus != 2) {
        o.result = kShortTransfer;
        return o;
      }
      break;
    default: break;
  }
  switch (srb.scsiStatus) {
    case 2:
      o.result = kCheckCondition;
      o.statusClass = 2;
      // Fixed-format sense data: the key is the low half of byte 2 and the additional code is byte
      // 12. With sense[2] = 0x26 the key is 6.
      o.key = sense[2] & 0x0F;
      o.asc = sense[12];
      break;
    case 8:
      o.result = kDriveBusy;
      o.statusClass = 8;
      break;
    case 0x18:
      o.result = kReservationConflict;
      o.statusClass = 24;
      break;
    default: o.result = kOtherStatus; break;
  }
  return o;
}

}  // namespace

// ---- addresses ----

std::uint32_t redBookToBlock(std::uint8_t minute, std::uint8_t second, std::uint8_t frame) {
  // Block 0 is at 00:02:00, so earlier times would give a negative block, which the unsigned
  // result would turn into a huge one. They become 0.
  if (minute == 0 && second < 2) return 0;
  return static_cast<std::uint32_t>(platform::Msf{minute, second, frame}.lba());
}

void blockToRedBook(std::uint32_t block, std::uint8_t& minute, std::uint8_t& second, std::uint8_t& frame) {
  // The block is taken as signed, so 0xFFFFFFFF reaches fromLba as -1.
  const platform::Msf t = platform::Msf::fromLba(static_cast<std::int32_t>(block));
  frame = static_cast<std::uint8_t>(t.frame);
  second = static_cast<std::uint8_t>(t.second);
  minute = static_cast<std::uint8_t>(t.minute);
}

// Mode 1 packs minute, second and frame into the low three bytes: 0x000210 is 00:02:16, block 16.
// In other modes the address is already a block number.
std::uint32_t addressToBlock(std::uint32_t mode, std::uint32_t address) {
  if (mode != 1) return address;
  return redBookToBlock(static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                        static_cast<std::uint8_t>(address));
}

// ---- tables ----

const CommandTable* commandTable(TableId id) { return &kTables[static_cast<std::size_t>(id)]; }

// The first match from the starting row wins, so the same opcode can mean different commands. 0xC2
// takes no arguments when the search starts at the C7 table, but reads the subchannel when it
// starts at the C1 table.
const CommandEntry* lookup(const CommandTable* start, std::uint8_t opcode) {
  if (!start) return nullptr;
  // End marks carry opcode 0 and have to be skipped by their layout; otherwise opcode 0x00 would
  // match one of them when the search starts past the standard table.
  for (const CommandEntry* e = start->first; e < kSequence + kSequenceLength; ++e)
    if (e->layout != Layout::end && e->opcode == opcode) return e;
  return nullptr;
}

// Fills `c` without touching the unit or the drive. The order of `args` depends on the layout:
// where there is a transfer, its length or block count mostly comes early and the buffer last.
int buildCommand(const CommandTable* start, std::uint8_t opcode, std::span<const Arg> args, BuiltCommand& c) {
  // Clearing comes first, so bytes that a layout does not set go out as zero and nothing remains
  // from an earlier command.
  c = BuiltCommand{};
  c.cdb[0] = opcode;
  const CommandEntry* e = lookup(start, opcode);
  if (!e) return kInvalidRequest;
  if (args.size() > kMaxArguments) return kInvalidRequest;
  c.cdbLength = e->cdbLength;
  Arg none(0u);
  // Missing arguments read as 0, and a missing buffer as that of an empty Arg, so a short list
  // does not read past its end.
  auto v = [&](std::size_t i) { return i < args.size() ? args[i].value : 0u; };
  auto b = [&](std::size_t i) { return i < args.size() ? args[i].buffer : none.buffer; };
  auto u8 = [](std::uint32_t x) { return static_cast<std::uint8_t>(x); };
  std::uint8_t* cdb = c.cdb;
  switch (e->layout) {
    case L::end: return kInvalidRequest;
    case L::none: break;
    case L::byte4: cdb[4] = u8(v(0)); break;
    case L::alloc4:
      // The length is cut to the one byte that the command can hold, so that both sides expect the
      // same amount: 300 becomes 44 in the transfer and in byte 4.
      dataIn(c, v(0) & 0xFF, b(1));
      cdb[4] = u8(v(0));
      break;
    case L::dataonly: dataIn(c, v(0) & 0xFF, b(1)); break;
    case L::modeselect6:
      dataOut(c, v(0), b(2));
      cdb[1] = u8(v(1));
      cdb[2] = 0;
      cdb[4] = u8(v(0));
      break;
    case L::modesense6:
      dataIn(c, v(0), b(2));
      cdb[1] = 0;
      cdb[2] = u8(v(1));
      cdb[4] = u8(v(0));
      break;
    case L::rw6:
      // Arguments are block count, block size, address and buffer; 2 blocks of 2048 make a
      // transfer of 4096 bytes. The block size does not appear in the command itself.
      dataIn(c, v(0) * v(1), b(3));
      be24(cdb + 1, v(2));
      cdb[4] = u8(v(0));
      break;
    case L::prefetch10:
      cdb[1] = u8(v(0));
      be32(cdb + 2, v(1));
      be16(cdb + 7, v(2));
      break;
    case L::byte1data:
      dataIn(c, v(0) & 0xFF, b(1));
      cdb[1] = u8(v(0));
      break;
    case L::twobytes:
      // The command has no length field here, so the length only sizes the transfer.
      dataIn(c, v(0) & 0xFFFF, b(3));
      cdb[1] = u8(v(2));
      cdb[2] = u8(v(1));
      break;
    case L::byte1addr:
      cdb[1] = u8(v(0));
      be32(cdb + 2, v(1));
      break;
    case L::subchannel:
      dataIn(c, v(0), b(3));
      cdb[1] = u8(v(2));
      // In READ SUB-CHANNEL this bit asks for the Q subchannel data; without it just the header
      // comes back.
      cdb[2] = 0x40;
      cdb[3] = u8(v(1));
      be16(cdb + 7, v(0));
      break;
    case L::sixbytes:
      // For PLAY AUDIO MSF (0x47) the six bytes are the start minute, second and frame, followed
      // by the end minute, second and frame.
      for (std::size_t i = 0; i < 6; ++i) cdb[3 + i] = u8(v(i));
      break;
    case L::toc:
      dataIn(c, v(0), b(4));
      cdb[1] = u8(v(2));
      cdb[6] = u8(v(1));
      be16(cdb + 7, v(0));
      cdb[9] = u8(v(3));
      break;
    case L::byte5byte9:
      dataIn(c, v(0), b(3));
      cdb[5] = u8(v(1));
      be16(cdb + 7, v(0));
      cdb[9] = u8(v(2));
      break;
    case L::alloc78:
      // The direction is not fixed by the layout: bit 0 of the second argument selects it, so one
      // opcode can read or write.
      c.dataLength = v(0);
      c.data = b(2);
      be16(cdb + 7, v(0));
      c.flags |= static_cast<std::uint16_t>(v(1));
      break;
    case L::byte1: cdb[1] = u8(v(0)); break;
    case L::twowords:
      be32(cdb + 2, v(1));
      be32(cdb + 6, v(0));
      break;
    case L::byte5alloc8:
      dataIn(c, v(0) & 0xFF, b(2));
      cdb[5] = u8(v(1));
      cdb[8] = u8(v(0));
      break;
    case L::alloc8:
      dataIn(c, v(0) & 0xFF, b(1));
      cdb[8] = u8(v(0));
      break;
    case L::play24:
      // The address is the third argument and the length the second, the reverse of their places
      // in the command.
      cdb[1] = u8(v(0));
      be32(cdb + 2, v(2));
      be24(cdb + 6, v(1));
      cdb[9] = 0;
      break;
    case L::byte1len:
      dataIn(c, v(1) & 0xFFFF, b(2));
      cdb[1] = u8(v(0));
      be16(cdb + 9, v(1));
      break;
    case L::seven:
      // The last argument goes to byte 1; the other six fill bytes 2 to 4 and 7 to 9 in order.
      cdb[1] = u8(v(6));
      cdb[2] = u8(v(0));
      cdb[3] = u8(v(1));
      cdb[4] = u8(v(2));
      cdb[7] = u8(v(3));
      cdb[8] = u8(v(4));
      cdb[9] = u8(v(5));
      break;
    case L::byte10: cdb[10] = u8(v(0)); break;
    case L::cdda12:
      // Audio sectors have 2352 bytes, so a count of 10 gives 23520. This layout has the count in
      // bytes 8 and 9, while cdda10 has it in bytes 7 and 8.
      dataIn(c, v(1) * 2352, b(2));
      be32(cdb + 2, v(0));
      be16(cdb + 8, v(1));
      break;
    case L::cdda10:
      dataIn(c, v(1) * 2352, b(2));
      be32(cdb + 2, v(0));
      be16(cdb + 7, v(1));
      break;
    case L::subchannel2:
      dataIn(c, v(0), b(3));
      // Unlike subchannel, the caller supplies byte 2 and byte 1 is left alone.
      cdb[2] = u8(v(2));
      cdb[3] = u8(v(1));
      be16(cdb + 7, v(0));
      break;
    case L::byte8: cdb[8] = u8(v(0)); break;
    case L::readcd:
      dataIn(c, v(1) * 2352, b(2));
      cdb[1] = 0x04;  // CD-DA sectors only
      be32(cdb + 2, v(0));
      be24(cdb + 6, v(1));
      cdb[9] = 0x10;  // user data: the 2352 bytes of sound
      break;
  }
  // A count of 0 passes with a null buffer and goes out as a command without data.
  if (c.dataLength && !c.data) return kBadParameter;  // a transfer needs its buffer
  return kDone;
}

// ---- build and send ----

int buildAndSend(CdromUnit& u, const CommandTable* start, std::uint8_t opcode, std::uint8_t addressByte,
                 std::span<const Arg> args) {
  std::uint8_t* pooled = nullptr;
  // The option gives the request a buffer of its own, and the request area in the record is then
  // left as it was. A failed allocation returns before the unit's last result is changed.
  if (driverOptions() & kOptionPoolRequests) {
    pooled = static_cast<std::uint8_t*>(nt::ExAllocatePool(nt::PoolType::nonPaged, unit::kRequestSize));
    if (!pooled) return kBadParameter;
  }
  // One command and its sense at a time per unit; a caller's own commands keep their order.
  std::scoped_lock command(u.commandLock());
  std::uint8_t* rq = pooled ? pooled : u.record() + unit::kRequest;
  std::memset(rq, 0, unit::kRequestSize);
  // The constructor packs target and LUN into one byte: 0x50 is target 5, LUN 0.
  const std::uint8_t target = addressByte >> 4, lun = addressByte & 0x0F;
  rq[unit::rqTarget] = target;
  rq[unit::rqLun] = lun;
  kio::put16(rq + unit::rqTimeout, u.u16(unit::kTimeout));
  BuiltCommand c;
  int result = buildCommand(start, opcode, args, c);
  // A command that could not be built is not sent, but its result is still stored below.
  if (result == kDone) {
    // The unit can drop flag bits and then force others. Bit 0 is among them, so this must come
    // before the direction is chosen for the SRB.
    c.flags = static_cast<std::uint16_t>((c.flags & u.u16(unit::kFlagMask)) | u.u16(unit::kFlagAdd));
    // Older SCSI commands carry the LUN in the top three bits of byte 1. It is ORed in so that the
    // layout's bits stay: 0x04 with LUN 1 becomes 0x24.
    c.cdb[1] |= static_cast<std::uint8_t>(lun << 5);
    std::memcpy(rq + unit::rqCdb, c.cdb, unit::kCdbSize);
    rq[unit::rqCdbLength] = c.cdbLength;
    kio::put16(rq + unit::rqFlags, c.flags);
    kio::put32(rq + unit::rqDataLength, c.dataLength);
    kio::put32(rq + unit::rqPortDevice, u.u32(unit::kPortDevice));
    // The last result and sense are cleared before sending, so a command that succeeds does not
    // show the key of the one before.
    u.set16(unit::kResult, 0);
    u.set8(unit::kSenseKey, 0);
    u.set8(unit::kAsc, 0);

    // Execute: the data goes to the drive when there is some and flag bit 0 says so, MODE SELECT
    // included (its list must reach the drive).
    nt::ScsiRequestBlock srb;
    srb.function = nt::SRB_FUNCTION_EXECUTE_SCSI;
    srb.pathId = 0;
    srb.targetId = target;
    srb.lun = lun;
    srb.cdbLength = c.cdbLength;
    std::memcpy(srb.cdb, c.cdb, unit::kCdbSize);
    std::uint8_t* sense = rq + unit::rqSense;
    srb.senseInfoBuffer = sense;
    srb.senseInfoBufferLength = unit::kSenseSize;
    srb.timeOutValue = 128;
    srb.dataBuffer = c.dataLength ? c.data : nullptr;
    srb.dataTransferLength = c.dataLength;
    srb.srbFlags = !c.dataLength   ? nt::SRB_FLAGS_NO_DATA_TRANSFER
                   : (c.flags & 1) ? nt::SRB_FLAGS_DATA_OUT
                                   : nt::SRB_FLAGS_DATA_IN;
    nt::DeviceObject* port = u.portDevice();
    // Without a port nothing is sent, yet the SRB is still copied into the request below, with the
    // status it started with.
    if (!port) {
      result = kNoAdapter;
    } else {
      nt::sendSrb(port, srb);
      // After an error the port driver can freeze the queue of this logical unit. Unless it is
      // released, later requests to the drive would stay waiting.
      if (nt::srbStatus(srb.srbStatus) != nt::SRB_STATUS_SUCCESS && (srb.srbStatus & nt::SRB_STATUS_QUEUE_FROZEN))
        releaseQueue(port, target, lun);
      Outcome o = mapOutcome(srb, sense);
      if (o.result == kCheckCondition && o.key == 1) o.key = o.asc = 0;  // recovered: as good as done
      result = o.result;
      rq[unit::rqStatusClass] = o.statusClass;
      rq[unit::rqKey] = o.key;
      rq[unit::rqAsc] = o.asc;
      u.set8(unit::kSenseKey, o.key);
      u.set8(unit::kAsc, o.asc);
      // Key 6 is UNIT ATTENTION, reported for instance after a disc change. The next command
      // clears the stored key, so the event is also noted in the media state, which stays.
      if (o.result == kCheckCondition && o.key == 6) u.set8(unit::kMediaState, kMediaAttention);
    }
    rq[unit::rqScsiStatus] = srb.scsiStatus;
    rq[unit::rqSrbStatus] = srb.srbStatus;
    srbImage(srb, rq + unit::rqSrb);
  }
  kio::put16(rq + unit::rqResult, static_cast<std::uint16_t>(result));
  u.set16(unit::kResult, static_cast<std::uint16_t>(result));
  // Freed last, because the sense buffer and the SRB image are inside this block.
  if (pooled) nt::ExFreePool(pooled);
  return result;
}

// Searches from the first row of the whole sequence. The argument list is a temporary of the
// caller, which lives until this call returns, so a span over it is enough.
int sendStandard(CdromUnit& u, std::uint8_t opcode, std::initializer_list<Arg> args) {
  return buildAndSend(u, commandTable(TableId::standard), opcode, u.u8(unit::kAddressByte),
                      std::span<const Arg>(args.begin(), args.size()));
}

// Searches from the table set for this unit, so the drive family decides the command's form: 0xD8
// is a 12-byte audio read from the D8 table, but a 10-byte address command from the DE table.
int sendFamily(CdromUnit& u, std::uint8_t opcode, std::initializer_list<Arg> args) {
  return buildAndSend(u, u.commandTable(), opcode, u.u8(unit::kAddressByte),
                      std::span<const Arg>(args.begin(), args.size()));
}

// Replaces all option bits at once; a command already past its check keeps the setting it read.
void setDriverOptions(std::uint32_t options) { g_options = options; }
std::uint32_t driverOptions() { return g_options.load(); }

// ---- the unit ----

CdromUnit::CdromUnit(nt::DeviceObject* port, std::uint8_t target, std::uint8_t lun, std::uint8_t unitNumber) {
  // Fills the record's starting values. The port and the command table go through their setters,
  // so that pointer, handle and record field agree from the start.
  set16(unit::kSize, unit::kRecordSize);
  set16(unit::kBlockSize, 2048);
  set8(unit::kDriveType, 0x80);
  set8(unit::kMediaState, kMediaUnchecked);
  set8(unit::kVolume0, 0xFF);
  set8(unit::kVolume1, 0xFF);
  set8(unit::kMark, '4');
  set8(unit::kMark + 1, '0');
  set8(unit::kMark + 2, 'a');
  set8(unit::kTarget, target);
  set8(unit::kLun, lun);
  // Each half holds four bits, so targets and LUNs from 0 to 15 fit. The send functions address
  // the drive by this byte, not by the two separate fields.
  set8(unit::kAddressByte, static_cast<std::uint8_t>(target << 4 | (lun & 0x0F)));
  set16(unit::kTimeout, 45);
  set16(unit::kFlagMask, 0xFFFF);
  set8(unit::kUnitNumber, unitNumber);
  mutexHandle_ = platform::HandleTable::process().add(&mutex_);
  set32(unit::kMutex, mutexHandle_);
  setPortDevice(port);
  setCommandTable(cdromkern::commandTable(TableId::standard));
}

CdromUnit::~CdromUnit() {
  auto& h = platform::HandleTable::process();
  // A zero handle means none was made. Only the table entries are removed; the port and the tables
  // are not owned here and are left alone.
  for (std::uint32_t x : {portHandle_, mutexHandle_, tableHandle_, opsHandle_})
    if (x) h.remove(x);
}

void CdromUnit::setPortDevice(nt::DeviceObject* port) {
  auto& h = platform::HandleTable::process();
  // The old handle is removed before the new one is made, so repeated calls do not pile up
  // entries. A null port leaves 0 in the record.
  if (portHandle_) h.remove(portHandle_);
  port_ = port;
  portHandle_ = port ? h.add(port) : 0;
  set32(unit::kPortDevice, portHandle_);  // unaligned, as the record has it
}

// Works like setPortDevice, for the table where sendFamily starts its search. The constructor sets
// the standard table, so a unit has a usable one before its family is known.
void CdromUnit::setCommandTable(const CommandTable* t) {
  auto& h = platform::HandleTable::process();
  if (tableHandle_) h.remove(tableHandle_);
  table_ = t;
  tableHandle_ = t ? h.add(t) : 0;
  set32(unit::kCommandTable, tableHandle_);
}

// Follows the same pattern, but the constructor does not call it, so the operations have to be set
// separately.
void CdromUnit::setOperations(const OperationTable* t) {
  auto& h = platform::HandleTable::process();
  if (opsHandle_) h.remove(opsHandle_);
  ops_ = t;
  opsHandle_ = t ? h.add(t) : 0;
  set32(unit::kOperationTable, opsHandle_);
}

}  // namespace cdromkern
