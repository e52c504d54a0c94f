/*
 * Opens the recorders and reads the state of the disc in them, which the write protocol builds on.
 * Nearly everything rests on comparing the table of contents, which lists closed tracks, with the
 * PMA, which also lists tracks of a session still open. ReadToc and ReadPma turn certain refusals
 * into an empty answer, so callers see a blank disc as zero tracks and not as an error. From these
 * answers come the next writable block, the disc type, the media information and the session list.
 * Open must run first: it also keeps the speed and test-write settings that the destructor puts
 * back.
 */
#include "plugins/burnerdrv/recorders.h"

#include <cstring>

#include "model/scsicmd/scsi_cdb.h"
#include "platform/core/byte_order.h"
#include "platform/core/disc_time.h"

namespace burnerdrv {

using namespace scsicmd;

namespace {

// Operation codes of the commands whose errors are tolerated or built here.
constexpr std::uint8_t kOpReadToc = 0x43;
constexpr std::uint8_t kOpReadPma = 0xC4;
constexpr std::uint8_t kOpReadCapacity = 0x25;

constexpr std::uint32_t kBufferSizeField = 1;  // the 0xEF answer's buffer size, bits 15-6 of two bytes
constexpr std::uint32_t kLastBlockField = 0;   // READ CAPACITY's answer

// Mode parameter lists: a 4-byte header, an 8-byte block descriptor when the header says so, then
// the page (code, length, data).
namespace mode_list {
constexpr std::uint32_t kMediumType = 1;
constexpr std::uint32_t kDescriptorLength = 3;
constexpr std::uint32_t kDensity = 4;       // the block descriptor's density code
constexpr std::uint32_t kBlockLength = 10;  // two bytes
constexpr std::uint32_t kPageNoDescriptor = 4;
constexpr std::uint32_t kPage = 12;  // after the block descriptor
}  // namespace mode_list
constexpr std::uint32_t kPageLength = 1;  // from a page's start
constexpr std::uint32_t kPageData = 2;
constexpr std::uint8_t kWritePage = 0x21;
constexpr std::uint8_t kSpeedPage = 0x31;

// READ TOC and the PMA: a length of two bytes (not counting itself), first and last track (or
// session), then the entries.
namespace toc_answer {
constexpr std::uint32_t kLength = 0;
constexpr std::uint32_t kFirst = 2;
constexpr std::uint32_t kLast = 3;
constexpr std::uint32_t kEntries = 4;
constexpr std::uint32_t kFullEntrySize = 11;
constexpr std::uint32_t kPmaEntrySize = 10;
// A full TOC entry's fields.
constexpr std::uint32_t kSession = 0;
constexpr std::uint32_t kControl = 1;
constexpr std::uint32_t kPoint = 3;
constexpr std::uint32_t kAddress = 4;  // minute, second, frame (BCD)
constexpr std::uint32_t kSecond = 5;
constexpr std::uint32_t kPAddress = 8;  // PMIN, PSEC, PFRAME (BCD)
constexpr std::uint32_t kPSecond = 9;
constexpr std::uint32_t kPmaAddress = 3;  // a PMA entry's address
std::uint32_t fullEntry(std::uint32_t i) { return kEntries + kFullEntrySize * i; }
}  // namespace toc_answer

// The session list a caller's buffer receives: the count, whether the disc is still open, the
// entries (session, first track, start and lead-out blocks) and the closing entry.
namespace session_list {
constexpr std::uint32_t kCount = 1;
constexpr std::uint32_t kOpen = 2;
constexpr std::uint32_t kEntries = 600;
constexpr std::uint32_t kEntrySize = 10;
// Follows directly on 99 entries: 600 + 99 * 10. The list needs a buffer of at least 1600 bytes.
constexpr std::uint32_t kClosingEntry = 1590;
constexpr std::uint32_t kSession = 0;
constexpr std::uint32_t kFirstTrack = 1;
constexpr std::uint32_t kStart = 2;
constexpr std::uint32_t kLeadOut = 6;
}  // namespace session_list

std::int32_t msf(std::uint8_t m, std::uint8_t s, std::uint8_t f) { return platform::Msf{m, s, f}.lba(); }
std::int32_t msfBcd(const ScsiBuffer& b, std::uint32_t at) {
  return msf(b.GetBcd(at), b.GetBcd(at + 1), b.GetBcd(at + 2));
}
using platform::le::put32;
// Refusals that ReadToc and ReadPma answer with an empty list. The sense codes belong to one
// command each: 0xB5 is accepted for the PMA but not for READ TOC.
bool tolerated(std::uint8_t op, std::uint8_t code) {
  return (op == kOpReadToc && (code == 0x8F || code == 0x94)) || (op == kOpReadPma && code == 0xB5);
}
// The length of 2 covers just the first and last number, so a caller's (length - 2) / entry size
// gives no entries, and both numbers read as zero.
void emptyAnswer(ScsiBuffer& b) {
  std::memset(b.data(), 0, b.size());
  b.SetWordBE(toc_answer::kLength, 2);
}
// Reverses the mapping Open applies to the speed page, so that the destructor can send back what
// was read.
std::uint8_t speedCode(std::uint8_t speed) { return speed == 1 ? 0 : speed == 2 ? 1 : speed == 4 ? 2 : speed; }

}  // namespace

IMPLEMENT_SERIAL(RCD1000WoDrive, CDWoDrive, 0xFFFF)
IMPLEMENT_SERIAL(RCD200WoDrive, RCD1000WoDrive, 0xFFFF)

RCD1000WoDrive::RCD1000WoDrive() : RCD1000WoDrive(std::make_unique<RecorderScsiDevice>()) {}

// The port decides where commands go; the default constructor passes a real SCSI device. The sense
// table and its row count belong together and have to be changed together.
RCD1000WoDrive::RCD1000WoDrive(std::unique_ptr<CommandPort> port) {
  SetCommandPort(std::move(port));
  senseTable_ = RecorderSenseTable();
  senseRows_ = kRecorderSenseRows;
  helpFile_ = "discforge.html";
}

RCD1000WoDrive::~RCD1000WoDrive() {
  if (!port_) return;
  // Leave the recorder as open found it, as far as open asked it: a value open only assumed
  // (the 'M' class reads neither page) would turn the recorder's later recordings into tests.
  if (speedRead_) {
    ScsiBuffer speed(8);
    speed.SetByte(mode_list::kPageNoDescriptor, kSpeedPage);
    speed.SetByte(mode_list::kPageNoDescriptor + kPageLength, 2);
    speed.SetByte(mode_list::kPageNoDescriptor + kPageData, speedCode(speedAtOpen_));
    ModeSelect(speed, 1);
  }
  if (!testWriteRead_) return;
  // The block descriptor carries the form and block size last set by SetDataForm; only the
  // test-write byte comes from what Open read.
  ScsiBuffer write(15);
  write.SetByte(mode_list::kMediumType, track_.trackType() == 0 ? 0x83 : 0x81);
  write.SetByte(mode_list::kDescriptorLength, 8);
  write.SetByte(mode_list::kDensity, writeForm_);
  write.SetWordBE(mode_list::kBlockLength, writeBlockSize_);
  write.SetByte(mode_list::kPage, kWritePage);
  write.SetByte(mode_list::kPage + kPageLength, 1);
  write.SetByte(mode_list::kPage + kPageData, testWriteAtOpen_ ? 3 : 0);
  ModeSelect(write, 1);
}

// The count is kept in 16 bits, so it has to stay below 65536. For audio, BeginWrite may still
// replace it with 150 or cut it to 750.
int RCD1000WoDrive::SetPreGap(std::uint32_t blocks) {
  pregap_ = std::uint16_t(blocks);
  return 1;
}

// Sense key 6, unit attention, reports an event such as a changed disc and would otherwise fail
// the first real command. The loop ends at once on a ready unit or on another sense key, and after
// four tries at the latest.
void RCD1000WoDrive::SettleUnitAttention() {
  for (int i = 0; i < 4; ++i)
    if (TestUnitReady() || SenseKey() != 6) break;
}

// A first refusal is followed by a second try. If that fails too, bufferSize_ keeps its former
// value. An answer word of 0x4000 gives 256.
void RCD1000WoDrive::ReadBufferSize() {
  CdbVendorEF cdb;
  ScsiBuffer answer(4);
  if (Send(cdb, answer, kDataIn) != 1 && !Command(cdb, answer, kDataIn)) return;
  bufferSize_ = std::uint16_t(answer.GetWordBE(kBufferSizeField) >> 6);
}

// The pages are read before anything is changed, because their values are what the destructor
// restores. The default speed is worked out separately from speedAtOpen_, so the settings cannot
// alter what is restored.
void RCD1000WoDrive::Open(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  CDWoDrive::Open(adapter, target, lun);
  SettleUnitAttention();
  ScsiBuffer writePage(15);
  testWriteRead_ = ModeSense(writePage, kWritePage, 0) != 0;
  testWriteAtOpen_ = testWriteRead_ ? writePage.GetByte(mode_list::kPage + kPageData) & 1 : 0;
  ScsiBuffer speedPage(16);
  speedRead_ = ModeSense(speedPage, kSpeedPage, 0) != 0;
  if (speedRead_) {
    const std::uint8_t code = speedPage.GetByte(mode_list::kPage + kPageData);
    // The page codes 0, 1 and 2 stand for speeds 1, 2 and 4; other codes are taken as the speed
    // itself.
    speedAtOpen_ = code == 0 ? 1 : code == 1 ? 2 : code == 2 ? 4 : code;
  } else {
    speedAtOpen_ = 1;
  }
  std::uint8_t speed = speedAtOpen_;
  std::uint16_t speeds = 3;
  bool notTeac = true;
  CdbInquiry inquiry(0, 98);
  ScsiBuffer answer(56);
  // INQUIRY data has the vendor name at byte 8. A match raises the speed mask from 3 to 7, which
  // adds quadruple speed, and makes 4 the default.
  if (Command(inquiry, answer, kDataIn) && std::memcmp(answer.data() + 8, "TEAC", 4) == 0) {
    speed = 4;
    speeds = 7;
    notTeac = false;
    teac_ = 1;
  }
  // A setting of 4 counts only for the recorders matched above, and an unknown value leaves the
  // default as it was.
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
  if (notTeac)
    caps_.moreFlags |= 0x0020;
  else
    caps_.moreFlags &= std::uint16_t(~0x0020);
  caps_.speedMask = speeds;
  caps_.defaultSpeed = speed;
  ReadBufferSize();
}

// Calls the base class directly and not RCD1000WoDrive::Open, so neither mode page is read and
// nothing here marks them for restoring. Speed 1 is the only one offered.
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

// The buffer's size is also the length asked for, so a caller can fetch just the header by passing
// a small one. A tolerated refusal counts as success with zero tracks; other failures are recorded
// and returned.
int RCD1000WoDrive::ReadToc(std::uint8_t track, std::uint8_t format, ScsiBuffer& buffer) {
  CdbReadToc cdb(track, std::uint16_t(buffer.size()), format);
  if (cdb.GetState() != 0 || buffer.GetState() == 2) return AddBuildError(kKindCommand);
  if (Send(cdb, buffer, kDataIn) == 1) return 1;
  if (lastResult_ == 0 && tolerated(kOpReadToc, SenseCode())) {
    emptyAnswer(buffer);
    return 1;
  }
  return AddScsiError(cdb, kKindCommand);
}

// Works like ReadToc, but the track numbers in this answer are BCD: a last track stored as 0x12 is
// 12, while the same byte from ReadToc would be 18.
int RCD1000WoDrive::ReadPma(ScsiBuffer& buffer) {
  CdbVendorC4 cdb(0, std::uint16_t(buffer.size()));
  if (cdb.GetState() != 0 || buffer.GetState() == 2) return AddBuildError(kKindCommand);
  if (Send(cdb, buffer, kDataIn) == 1) return 1;
  if (lastResult_ == 0 && tolerated(kOpReadPma, SenseCode())) {
    emptyAnswer(buffer);
    return 1;
  }
  return AddScsiError(cdb, kKindCommand);
}

// Asks twice: the first answer has room for one entry and serves for its length, the second
// fetches them all. A length of 46 means 4 entries and a buffer of 48 bytes. True with a count of
// zero is possible and may leave out empty, so callers check the count before they use it.
bool RCD1000WoDrive::ReadFullToc(std::uint8_t session, std::unique_ptr<ScsiBuffer>& out, std::uint32_t& count) {
  ScsiBuffer head(15);
  if (!ReadToc(session, 2, head)) return false;
  const std::uint16_t length = head.GetWordBE(toc_answer::kLength);
  count = length >= 2 ? (length - 2u) / toc_answer::kFullEntrySize : 0;
  if (count == 0) return true;
  out = std::make_unique<ScsiBuffer>(toc_answer::fullEntry(count));
  if (out->GetState() == 2) {
    AddBuildError(kKindCommand);
    return false;
  }
  if (!ReadToc(session, 2, *out)) return false;
  // The second answer may be shorter than the first promised.
  const std::uint16_t again = out->GetWordBE(toc_answer::kLength);
  count = std::min<std::uint32_t>(count, again >= 2 ? (again - 2u) / toc_answer::kFullEntrySize : 0);
  return true;
}

// There are three cases. No track in the PMA means a blank disc and gives -150; more tracks there
// than in the table of contents mean an open session, and the last entry tells where to go on;
// otherwise the closed session's B0 entry does. Failure is -1, so callers compare with that and
// not with zero.
std::int32_t RCD1000WoDrive::NextWritableBlock(bool* open) {
  if (open) *open = false;
  ScsiBuffer toc(12);
  if (!ReadToc(0, 0, toc)) return -1;
  const std::uint8_t t = toc.GetByte(toc_answer::kLast);
  ScsiBuffer head(4);
  if (!ReadPma(head)) return -1;
  const std::uint8_t p = head.GetBcd(toc_answer::kLast);
  if (p == 0) return -150;
  if (p > t) {
    if (open) *open = true;
    const std::uint16_t length = head.GetWordBE(toc_answer::kLength);
    const std::uint32_t entries = length >= 2 ? (length - 2u) / toc_answer::kPmaEntrySize : 0;
    if (entries == 0) return -1;
    ScsiBuffer all(toc_answer::kEntries + toc_answer::kPmaEntrySize * entries);
    if (all.GetState() == 2) return AddBuildError(kKindCommand) - 1;
    if (!ReadPma(all)) return -1;
    const std::uint16_t again = all.GetWordBE(toc_answer::kLength);
    const std::uint32_t got =
        std::min<std::uint32_t>(entries, again >= 2 ? (again - 2u) / toc_answer::kPmaEntrySize : 0);
    if (got == 0) return -1;
    return msfBcd(all, toc_answer::kEntries + toc_answer::kPmaEntrySize * (got - 1) + toc_answer::kPmaAddress);
  }
  std::unique_ptr<ScsiBuffer> full;
  std::uint32_t count = 0;
  if (!ReadFullToc(0, full, count)) return -1;
  // Searches from the last entry down to the second, so the latest session's B0 wins. With a count
  // of zero the loop is never entered and the null pointer is not touched.
  for (std::uint32_t i = count; i-- > 1;) {
    const std::uint32_t at = toc_answer::fullEntry(i);
    if (full->GetByte(at + toc_answer::kPoint) != 0xB0) continue;
    std::int32_t addr = msfBcd(*full, at + toc_answer::kAddress);
    // Without the data bit the address moves on by two blocks for each closed track: 5 tracks add
    // 10.
    if (!(full->GetByte(at + toc_answer::kControl) & 0x04)) addr += 2 * t;
    return addr;
  }
  return -1;
}

// The result counts from the start of the first pregap, so a blank disc's -150 becomes 0. A new
// session after an open one also has to leave room for closing that one.
std::int32_t RCD1000WoDrive::GetNextWriteAddress(std::uint32_t, std::uint32_t, std::uint32_t newSession) {
  bool open = false;
  const std::int32_t addr = NextWritableBlock(&open);
  if (addr == -1) return -1;
  if (!(newSession && open)) return addr + 150;
  std::int32_t result = addr + 6900;
  ScsiBuffer one(15);
  if (!ReadToc(0, 2, one)) return -1;
  // The first session on a disc ends with a longer lead-out than later ones. An address of 10000
  // gives 16900 after an earlier session, and 21400 if none is closed yet.
  if (one.GetByte(toc_answer::kFirst) == 0) result += platform::kBlocksPerMinute;
  return result;
}

// The fields are cleared first, so that an early return leaves no values from a previous disc.
// What has been filled in up to that point stays.
void RCD1000WoDrive::FillMediaInfo(common::CMediaInfo& info) {
  info.blocks = 0;
  info.firstTrack = info.lastTrack = info.firstSession = info.lastSession = 0;
  info.discId = 0;
  info.discKind = kDiscUnknown;
  info.flags &= std::uint16_t(~0x1F);
  if (!IsMediaPresent()) return;
  ScsiBuffer toc(12);
  if (!ReadToc(0, 0, toc)) return;
  const std::uint8_t t = toc.GetByte(toc_answer::kLast);
  ScsiBuffer pma(4);
  if (!ReadPma(pma)) return;
  if (pma.GetBcd(toc_answer::kLast) > t) info.flags |= 0x0010;
  info.firstTrack = pma.GetBcd(toc_answer::kFirst);
  info.lastTrack = pma.GetBcd(toc_answer::kLast);
  ScsiBuffer sessions(12);
  if (!ReadToc(0, 1, sessions)) return;
  info.firstSession = sessions.GetByte(toc_answer::kLast);
  info.lastSession = std::uint8_t(sessions.GetByte(toc_answer::kLast) + 1);
  const std::uint32_t capacity = GetCapacity();
  // GetCapacity returns 0 on failure, so the command's result is checked instead of the number.
  if (lastResult_ != 1) return;
  // GetCapacity has already taken off one minute, 4500 blocks. With no tracks on the disc, 4650
  // gives that back and adds the 150 blocks of the first pregap.
  info.blocks = capacity + (info.firstTrack == 0 ? 4650 : 0);
  if (info.blocks != 0) {
    if (NextWritableBlock(nullptr) != -1) info.flags |= 0x0001;
    const std::uint8_t medium = GetMediumType();
    // A medium type from 1 to 6 takes the writable flag away again, even when a next block was
    // found.
    if (medium >= 1 && medium <= 6) info.flags &= std::uint16_t(~0x0001);
  }
  if (CheckApplicationCode())
    info.flags &= std::uint16_t(~0x0002);
  else
    info.flags |= 0x0002;
  info.discKind = GetDiscType();
  ComputeDiscSignature(info);
}

// A failed read also gives 0, so GetDiscType then treats the disc as one with no closed session.
std::uint8_t RCD1000WoDrive::GetMediumType() {
  ScsiBuffer page(12);
  return ModeSense(page, 0x00, 0) ? page.GetByte(mode_list::kMediumType) : 0;
}

std::uint8_t RCD1000WoDrive::GetDiscType() {
  // No medium type before a session is closed: the disc is what its open session's first track
  // was written as.
  if (GetMediumType() == 0) return OpenSessionDiscType();
  std::unique_ptr<ScsiBuffer> full;
  std::uint32_t count = 0;
  if (!ReadFullToc(0, full, count)) return kDiscUnknown;
  // A drive lists the first session's A0 first: a search from the second entry on would take a
  // CD-ROM XA disc for a CD-ROM.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = toc_answer::fullEntry(i);
    if (full->GetByte(at + toc_answer::kPoint) != 0xA0) continue;
    const std::uint8_t psec = full->GetBcd(at + toc_answer::kPSecond);
    // The A0 entry's second field holds the disc type in BCD; 0x20 reads as 20. This is the value
    // WriteTableOfContents puts there.
    return psec == 0 ? kDiscCdDaOrCdRom : psec == 10 ? kDiscCdI : psec == 20 ? kDiscCdRomXa : kDiscUnknown;
  }
  return kDiscCdDaOrCdRom;
}

// Looks for the first track after the last closed one and judges the disc by it alone. Failures
// give the unknown type, so a caller need not treat them separately.
std::uint8_t RCD1000WoDrive::OpenSessionDiscType() {
  ScsiBuffer toc(12);
  if (!ReadToc(0, 0, toc)) return kDiscUnknown;
  const std::uint8_t closed = toc.GetByte(toc_answer::kLast);
  ScsiBuffer head(4);
  if (!ReadPma(head) || head.GetBcd(toc_answer::kLast) <= closed) return kDiscUnknown;
  const std::uint16_t length = head.GetWordBE(toc_answer::kLength);
  const std::uint32_t entries = length >= 2 ? (length - 2u) / toc_answer::kPmaEntrySize : 0;
  if (entries == 0) return kDiscUnknown;
  ScsiBuffer all(toc_answer::kEntries + toc_answer::kPmaEntrySize * entries);
  if (all.GetState() == 2 || !ReadPma(all)) return kDiscUnknown;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint32_t at = toc_answer::kEntries + toc_answer::kPmaEntrySize * i;
    if (all.GetBcd(at + 2) != closed + 1) continue;
    if (!(all.GetByte(at) & 0x04)) return kDiscCdDaOrCdRom;  // an audio track
    // The header of the track's first block names its mode (READ CD, the header alone).
    const std::int32_t start = msfBcd(all, at + 7);
    // READ CD takes an unsigned address, in which a negative start would become a huge block
    // number.
    if (start < 0) return kDiscUnknown;
    ScsiCdb cdb(12);
    cdb.SetOpcode(0xBE);
    cdb.SetDwordBE(2, std::uint32_t(start));
    cdb.SetTriple(6, 1);
    cdb.SetByte(9, 0x20);
    ScsiBuffer header(4);
    // Only a look: a drive that cannot say records no error.
    if (Send(cdb, header, kDataIn) != 1) return kDiscUnknown;
    // A CD block header is minute, second, frame and mode, so the mode is its fourth byte.
    const std::uint8_t mode = header.GetByte(3);
    return mode == 2 ? kDiscCdRomXa : mode == 1 ? kDiscCdDaOrCdRom : kDiscUnknown;
  }
  return kDiscUnknown;
}

// Returns 1 for a disc without a closed session, or if the last closed session has no C0 entry
// whose second byte lies between 2 and 0x7F. Zero means that such an entry was found, but also
// that a read failed.
int RCD1000WoDrive::CheckApplicationCode() {
  ScsiBuffer one(15);
  if (!ReadToc(0, 2, one)) return 0;
  if (one.GetByte(toc_answer::kFirst) == 0) return 1;
  ScsiBuffer sessions(12);
  if (!ReadToc(0, 1, sessions)) return 0;
  std::unique_ptr<ScsiBuffer> full;
  std::uint32_t count = 0;
  if (!ReadFullToc(sessions.GetByte(toc_answer::kLast), full, count)) return 0;
  for (std::uint32_t i = count; i-- > 1;) {
    const std::uint32_t at = toc_answer::fullEntry(i);
    const std::uint8_t second = full->GetByte(at + toc_answer::kSecond);
    if (full->GetByte(at + toc_answer::kPoint) == 0xC0 && second > 1 && second < 0x80) return 0;
  }
  return 1;
}

// Returns the reported last block less one minute. Zero stands for failure, with lastResult_
// telling the reason.
std::uint32_t RCD1000WoDrive::GetCapacity() {
  ScsiCdb cdb(10);
  cdb.SetOpcode(kOpReadCapacity);
  cdb.SetControl(0x80);
  ScsiBuffer answer(8);
  if (!Command(cdb, answer, kDataIn)) return 0;
  return answer.GetDwordBE(kLastBlockField) - platform::kBlocksPerMinute;
}

int RCD1000WoDrive::ReadSessionList(std::uint8_t* buffer) {
  ScsiBuffer head(12);
  const int r = ReadToc(0, 1, head);
  if (!r) return r;
  const std::uint8_t n = head.GetByte(toc_answer::kLast);
  std::uint8_t count = 0;
  // The limit of 99 keeps the last entry clear of the closing entry at 1590. The first session
  // that cannot be read ends the list, and the count covers just those before it.
  for (unsigned s = 1; n != 0 && s <= n && count < 99; ++s) {
    if (!ReadSessionEntry(std::uint8_t(s), buffer + session_list::kEntries + session_list::kEntrySize * count)) break;
    ++count;
  }
  buffer[session_list::kCount] = count;
  // A fixated disc (and one loaded from a cue sheet) has no session after the last: the list is
  // still whole, only the closing entry is absent.
  put32(buffer + session_list::kOpen,
        ReadSessionEntry(std::uint8_t(n + 1), buffer + session_list::kClosingEntry) ? 1 : 0);
  return 1;
}

// Returns 0 if the read fails, the answer is empty or the session is not listed. In those cases
// out is left untouched, so an absent closing entry keeps whatever the caller's buffer held.
int RCD1000WoDrive::ReadSessionEntry(std::uint8_t session, std::uint8_t* out) {
  std::unique_ptr<ScsiBuffer> full;
  std::uint32_t count = 0;
  if (!ReadFullToc(session, full, count) || count == 0) return 0;
  std::uint32_t found = count;
  for (std::uint32_t i = 0; i < count; ++i)
    if (full->GetByte(toc_answer::fullEntry(i) + toc_answer::kSession) == session) {
      found = i;
      break;
    }
  if (found == count) return 0;
  const std::uint32_t at = toc_answer::fullEntry(found);
  out[session_list::kSession] = session;
  out[session_list::kFirstTrack] = full->GetBcd(at + toc_answer::kPoint);
  put32(out + session_list::kStart, std::uint32_t(msfBcd(*full, at + toc_answer::kPAddress)));
  // The lead-out stays zero if no A2 entry follows, and the session is still accepted.
  put32(out + session_list::kLeadOut, 0);
  for (std::uint32_t i = found + 1; i < count; ++i)
    if (full->GetByte(toc_answer::fullEntry(i) + toc_answer::kPoint) == 0xA2) {
      put32(out + session_list::kLeadOut,
            std::uint32_t(msfBcd(*full, toc_answer::fullEntry(i) + toc_answer::kPAddress)));
      break;
    }
  return 1;
}

// Sets the recorder to 2048-byte blocks before the first read, with density 0x81 for a CD-ROM XA
// disc. That setting stays in force until the next mode select. A null buffer reads the blocks
// without keeping them; after a failure, the blocks before it are already in the buffer.
int RCD1000WoDrive::ReadBlocks(std::uint32_t first, std::uint16_t count, std::uint8_t* buffer) {
  ScsiBuffer list(12);
  list.SetByte(mode_list::kDescriptorLength, 8);
  list.SetByte(mode_list::kDensity, GetDiscType() == kDiscCdRomXa ? 0x81 : 1);
  list.SetWordBE(mode_list::kBlockLength, 2048);
  if (!ModeSelect(list, 0)) return 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    ScsiBuffer block(2048);
    CdbRead cdb(10, first + i, 1, 0, 0, 0, 0, 0);
    if (!Command(cdb, block, kDataIn)) return 0;
    if (buffer) std::memcpy(buffer + std::size_t(i) * 2048, block.data(), 2048);
  }
  return 1;
}

// A refused first try is repeated once, and the second result is the one returned.
int RCD1000WoDrive::EjectMedia(int eject) {
  CdbStartStopUnit cdb(0, 1, eject ? 0 : 1, 0, 0);
  ScsiBuffer none(16);
  if (Send(cdb, none, kNoData) == 1) return 1;
  return CommandNoData(cdb);
}

}  // namespace burnerdrv
