#include "plugins/burnerdrv/recorders.h"

#include <cstring>

#include "model/scsicmd/scsi_cdb.h"
#include "platform/core/byte_order.h"

namespace burnerdrv {

using namespace scsicmd;

namespace {

std::int32_t msf(std::uint8_t m, std::uint8_t s, std::uint8_t f) { return m * 4500 + s * 75 + f - 150; }
std::int32_t msfBcd(const ScsiBuffer& b, std::uint32_t at) {
  return msf(b.GetBcd(at), b.GetBcd(at + 1), b.GetBcd(at + 2));
}
using platform::le::put32;
bool tolerated(std::uint8_t op, std::uint8_t code) {
  return (op == 0x43 && (code == 0x8F || code == 0x94)) || (op == 0xC4 && code == 0xB5);
}
void emptyAnswer(ScsiBuffer& b) {
  std::memset(b.data(), 0, b.size());
  b.SetWordBE(0, 2);
}
std::uint8_t speedCode(std::uint8_t speed) { return speed == 1 ? 0 : speed == 2 ? 1 : speed == 4 ? 2 : speed; }

}  // namespace

IMPLEMENT_SERIAL(RCD1000WoDrive, CDWoDrive, 0xFFFF)
IMPLEMENT_SERIAL(RCD200WoDrive, RCD1000WoDrive, 0xFFFF)

RCD1000WoDrive::RCD1000WoDrive() : RCD1000WoDrive(std::make_unique<RecorderScsiDevice>()) {}

RCD1000WoDrive::RCD1000WoDrive(std::unique_ptr<CommandPort> port) {
  SetCommandPort(std::move(port));
  senseTable_ = RecorderSenseTable();
  senseRows_ = kRecorderSenseRows;
  helpFile_ = "burnerdrv.hlp";
}

RCD1000WoDrive::~RCD1000WoDrive() {
  if (!port_) return;
  // Leave the recorder as open found it, as far as open asked it: a value open only assumed
  // (the 'M' class reads neither page) would turn the recorder's later recordings into tests.
  if (speedRead_) {
    ScsiBuffer speed(8);
    speed.SetByte(4, 0x31);
    speed.SetByte(5, 2);
    speed.SetByte(6, speedCode(speedAtOpen_));
    ModeSelect(speed, 1);
  }
  if (!testWriteRead_) return;
  ScsiBuffer write(15);
  write.SetByte(1, track_.trackType() == 0 ? 0x83 : 0x81);
  write.SetByte(3, 8);
  write.SetByte(4, writeForm_);
  write.SetWordBE(10, writeBlockSize_);
  write.SetByte(12, 0x21);
  write.SetByte(13, 1);
  write.SetByte(14, testWriteAtOpen_ ? 3 : 0);
  ModeSelect(write, 1);
}

int RCD1000WoDrive::SetPreGap(std::uint32_t blocks) {
  pregap_ = std::uint16_t(blocks);
  return 1;
}

void RCD1000WoDrive::SettleUnitAttention() {
  for (int i = 0; i < 4; ++i)
    if (TestUnitReady() || SenseKey() != 6) break;
}

void RCD1000WoDrive::ReadBufferSize() {
  CdbVendorEF cdb;
  ScsiBuffer answer(4);
  if (Send(cdb, answer, kDataIn) != 1 && !Command(cdb, answer, kDataIn)) return;
  bufferSize_ = std::uint16_t(answer.GetWordBE(1) >> 6);
}

void RCD1000WoDrive::Open(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  CDWoDrive::Open(adapter, target, lun);
  SettleUnitAttention();
  ScsiBuffer writePage(15);
  testWriteRead_ = ModeSense(writePage, 0x21, 0) != 0;
  testWriteAtOpen_ = testWriteRead_ ? writePage.GetByte(14) & 1 : 0;
  ScsiBuffer speedPage(16);
  speedRead_ = ModeSense(speedPage, 0x31, 0) != 0;
  if (speedRead_) {
    const std::uint8_t code = speedPage.GetByte(14);
    speedAtOpen_ = code == 0 ? 1 : code == 1 ? 2 : code == 2 ? 4 : code;
  } else {
    speedAtOpen_ = 1;
  }
  std::uint8_t speed = speedAtOpen_;
  std::uint16_t speeds = 3;
  bool notTeac = true;
  CdbInquiry inquiry(0, 98);
  ScsiBuffer answer(56);
  if (Command(inquiry, answer, kDataIn) && std::memcmp(answer.data() + 8, "TEAC", 4) == 0) {
    speed = 4;
    speeds = 7;
    notTeac = false;
    teac_ = 1;
  }
  switch (ReadSetting(section_, "defaultSpeed", speed)) {
    case 1: speed = 1; break;
    case 2: speed = 2; break;
    case 4:
      if (teac_) speed = 4;
      break;
    default: break;
  }
  caps_.flags |= 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0800 | 0x8000 | 0x1000 | 0x2000;
  caps_.moreFlags |= 0x0010 | 0x0001 | 0x0002 | 0x0004;
  if (notTeac) caps_.moreFlags |= 0x0020;
  else caps_.moreFlags &= std::uint16_t(~0x0020);
  caps_.speedMask = speeds;
  caps_.defaultSpeed = speed;
  ReadBufferSize();
}

void RCD200WoDrive::Open(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  CDWoDrive::Open(adapter, target, lun);
  SettleUnitAttention();
  speedAtOpen_ = 1;
  ReadBufferSize();
  caps_.flags |= 0x001F;
  caps_.flags &= std::uint16_t(~0x0020);
  caps_.flags |= 0x0800 | 0x8000;
  caps_.moreFlags &= std::uint16_t(~0x0010);
  caps_.moreFlags |= 0x0001 | 0x0002;
  caps_.speedMask = 1;
  caps_.defaultSpeed = 1;
}

int RCD1000WoDrive::ReadToc(std::uint8_t track, std::uint8_t format, ScsiBuffer& buffer) {
  CdbReadToc cdb(track, std::uint16_t(buffer.size()), format);
  if (cdb.GetState() != 0 || buffer.GetState() == 2) return AddBuildError(kKindCommand);
  if (Send(cdb, buffer, kDataIn) == 1) return 1;
  if (lastResult_ == 0 && tolerated(0x43, SenseCode())) {
    emptyAnswer(buffer);
    return 1;
  }
  return AddScsiError(cdb, kKindCommand);
}

int RCD1000WoDrive::ReadPma(ScsiBuffer& buffer) {
  CdbVendorC4 cdb(0, std::uint16_t(buffer.size()));
  if (cdb.GetState() != 0 || buffer.GetState() == 2) return AddBuildError(kKindCommand);
  if (Send(cdb, buffer, kDataIn) == 1) return 1;
  if (lastResult_ == 0 && tolerated(0xC4, SenseCode())) {
    emptyAnswer(buffer);
    return 1;
  }
  return AddScsiError(cdb, kKindCommand);
}

bool RCD1000WoDrive::ReadFullToc(std::uint8_t session, std::unique_ptr<ScsiBuffer>& out, std::uint32_t& count) {
  ScsiBuffer head(15);
  if (!ReadToc(session, 2, head)) return false;
  const std::uint16_t length = head.GetWordBE(0);
  count = length >= 2 ? (length - 2u) / 11u : 0;
  if (count == 0) return true;
  out = std::make_unique<ScsiBuffer>(4 + 11 * count);
  if (out->GetState() == 2) {
    AddBuildError(kKindCommand);
    return false;
  }
  if (!ReadToc(session, 2, *out)) return false;
  // The second answer may be shorter than the first promised.
  const std::uint16_t again = out->GetWordBE(0);
  count = std::min<std::uint32_t>(count, again >= 2 ? (again - 2u) / 11u : 0);
  return true;
}

std::int32_t RCD1000WoDrive::NextWritableBlock(bool* open) {
  if (open) *open = false;
  ScsiBuffer toc(12);
  if (!ReadToc(0, 0, toc)) return -1;
  const std::uint8_t t = toc.GetByte(3);
  ScsiBuffer head(4);
  if (!ReadPma(head)) return -1;
  const std::uint8_t p = head.GetBcd(3);
  if (p == 0) return -150;
  if (p > t) {
    if (open) *open = true;
    const std::uint16_t length = head.GetWordBE(0);
    const std::uint32_t entries = length >= 2 ? (length - 2u) / 10u : 0;
    if (entries == 0) return -1;
    ScsiBuffer all(4 + 10 * entries);
    if (all.GetState() == 2) return AddBuildError(kKindCommand) - 1;
    if (!ReadPma(all)) return -1;
    const std::uint16_t again = all.GetWordBE(0);
    const std::uint32_t got = std::min<std::uint32_t>(entries, again >= 2 ? (again - 2u) / 10u : 0);
    if (got == 0) return -1;
    return msfBcd(all, 4 + 10 * (got - 1) + 3);
  }
  std::unique_ptr<ScsiBuffer> full;
  std::uint32_t count = 0;
  if (!ReadFullToc(0, full, count)) return -1;
  for (std::uint32_t i = count; i-- > 1;) {
    const std::uint32_t at = 4 + 11 * i;
    if (full->GetByte(at + 3) != 0xB0) continue;
    std::int32_t addr = msfBcd(*full, at + 4);
    if (!(full->GetByte(at + 1) & 0x04)) addr += 2 * t;
    return addr;
  }
  return -1;
}

std::int32_t RCD1000WoDrive::GetNextWriteAddress(std::uint32_t, std::uint32_t, std::uint32_t newSession) {
  bool open = false;
  const std::int32_t addr = NextWritableBlock(&open);
  if (addr == -1) return -1;
  if (!(newSession && open)) return addr + 150;
  std::int32_t result = addr + 6900;
  ScsiBuffer one(15);
  if (!ReadToc(0, 2, one)) return -1;
  if (one.GetByte(2) == 0) result += 4500;
  return result;
}

void RCD1000WoDrive::FillMediaInfo(common::CMediaInfo& info) {
  info.blocks = 0;
  info.firstTrack = info.lastTrack = info.firstSession = info.lastSession = 0;
  info.discId = 0;
  info.discKind = 0;
  info.flags &= std::uint16_t(~0x1F);
  if (!IsMediaPresent()) return;
  ScsiBuffer toc(12);
  if (!ReadToc(0, 0, toc)) return;
  const std::uint8_t t = toc.GetByte(3);
  ScsiBuffer pma(4);
  if (!ReadPma(pma)) return;
  if (pma.GetBcd(3) > t) info.flags |= 0x0010;
  info.firstTrack = pma.GetBcd(2);
  info.lastTrack = pma.GetBcd(3);
  ScsiBuffer sessions(12);
  if (!ReadToc(0, 1, sessions)) return;
  info.firstSession = sessions.GetByte(3);
  info.lastSession = std::uint8_t(sessions.GetByte(3) + 1);
  const std::uint32_t capacity = GetCapacity();
  if (lastResult_ != 1) return;
  info.blocks = capacity + (info.firstTrack == 0 ? 4650 : 0);
  if (info.blocks != 0) {
    if (NextWritableBlock(nullptr) != -1) info.flags |= 0x0001;
    const std::uint8_t medium = GetMediumType();
    if (medium >= 1 && medium <= 6) info.flags &= std::uint16_t(~0x0001);
  }
  if (CheckApplicationCode()) info.flags &= std::uint16_t(~0x0002);
  else info.flags |= 0x0002;
  info.discKind = GetDiscType();
  ComputeDiscSignature(info);
}

std::uint8_t RCD1000WoDrive::GetMediumType() {
  ScsiBuffer page(12);
  return ModeSense(page, 0x00, 0) ? page.GetByte(1) : 0;
}

std::uint8_t RCD1000WoDrive::GetDiscType() {
  if (GetMediumType() == 0) return 0;
  std::unique_ptr<ScsiBuffer> full;
  std::uint32_t count = 0;
  if (!ReadFullToc(0, full, count)) return 0;
  std::uint8_t psec = 0;
  // A drive lists the first session's A0 first: a search from the second entry on would take a
  // CD-ROM XA disc for a CD-ROM.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = 4 + 11 * i;
    if (full->GetByte(at + 3) == 0xA0) {
      psec = full->GetBcd(at + 9);
      break;
    }
  }
  return psec == 0 ? 1 : psec == 10 ? 3 : psec == 20 ? 2 : 0;
}

int RCD1000WoDrive::CheckApplicationCode() {
  ScsiBuffer one(15);
  if (!ReadToc(0, 2, one)) return 0;
  if (one.GetByte(2) == 0) return 1;
  ScsiBuffer sessions(12);
  if (!ReadToc(0, 1, sessions)) return 0;
  std::unique_ptr<ScsiBuffer> full;
  std::uint32_t count = 0;
  if (!ReadFullToc(sessions.GetByte(3), full, count)) return 0;
  for (std::uint32_t i = count; i-- > 1;) {
    const std::uint32_t at = 4 + 11 * i;
    const std::uint8_t second = full->GetByte(at + 5);
    if (full->GetByte(at + 3) == 0xC0 && second > 1 && second < 0x80) return 0;
  }
  return 1;
}

std::uint32_t RCD1000WoDrive::GetCapacity() {
  ScsiCdb cdb(10);
  cdb.SetOpcode(0x25);
  cdb.SetByte(9, 0x80);
  ScsiBuffer answer(8);
  if (!Command(cdb, answer, kDataIn)) return 0;
  return answer.GetDwordBE(0) - 4500;
}

int RCD1000WoDrive::ReadSessionList(std::uint8_t* buffer) {
  ScsiBuffer head(12);
  const int r = ReadToc(0, 1, head);
  if (!r) return r;
  const std::uint8_t n = head.GetByte(3);
  std::uint8_t count = 0;
  for (unsigned s = 1; n != 0 && s <= n && count < 99; ++s) {
    if (!ReadSessionEntry(std::uint8_t(s), buffer + 600 + 10 * count)) break;
    ++count;
  }
  buffer[1] = count;
  // A fixated disc (and one loaded from a cue sheet) has no session after the last: the list is
  // still whole, only the closing entry is absent.
  put32(buffer + 2, ReadSessionEntry(std::uint8_t(n + 1), buffer + 1590) ? 1 : 0);
  return 1;
}

int RCD1000WoDrive::ReadSessionEntry(std::uint8_t session, std::uint8_t* out) {
  std::unique_ptr<ScsiBuffer> full;
  std::uint32_t count = 0;
  if (!ReadFullToc(session, full, count) || count == 0) return 0;
  std::uint32_t found = count;
  for (std::uint32_t i = 0; i < count; ++i)
    if (full->GetByte(4 + 11 * i) == session) {
      found = i;
      break;
    }
  if (found == count) return 0;
  const std::uint32_t at = 4 + 11 * found;
  out[0] = session;
  out[1] = full->GetBcd(at + 3);
  put32(out + 2, std::uint32_t(msfBcd(*full, at + 8)));
  put32(out + 6, 0);
  for (std::uint32_t i = found + 1; i < count; ++i)
    if (full->GetByte(4 + 11 * i + 3) == 0xA2) {
      put32(out + 6, std::uint32_t(msfBcd(*full, 4 + 11 * i + 8)));
      break;
    }
  return 1;
}

int RCD1000WoDrive::ReadBlocks(std::uint32_t first, std::uint16_t count, std::uint8_t* buffer) {
  ScsiBuffer list(12);
  list.SetByte(3, 8);
  list.SetByte(4, GetDiscType() == 2 ? 0x81 : 1);
  list.SetWordBE(10, 2048);
  if (!ModeSelect(list, 0)) return 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    ScsiBuffer block(2048);
    CdbRead cdb(10, first + i, 1, 0, 0, 0, 0, 0);
    if (!Command(cdb, block, kDataIn)) return 0;
    if (buffer) std::memcpy(buffer + std::size_t(i) * 2048, block.data(), 2048);
  }
  return 1;
}

int RCD1000WoDrive::EjectMedia(int eject) {
  CdbStartStopUnit cdb(0, 1, eject ? 0 : 1, 0, 0);
  ScsiBuffer none(16);
  if (Send(cdb, none, kNoData) == 1) return 1;
  return CommandNoData(cdb);
}

}  // namespace burnerdrv
