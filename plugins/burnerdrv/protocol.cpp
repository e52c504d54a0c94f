// The family's write protocol: every region and index of a track declared by the host, pregap
// descriptor sectors, the host's own table of contents at fixation, packets and disc recovery.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "plugins/burnerdrv/recorders.h"

namespace burnerdrv {

using namespace scsicmd;

namespace {

// Only two digits survive, so a caller splits a larger number first: descriptorSector turns 150
// into 1 and 50, stored as 0x01 and 0x50.
std::uint8_t toBcd(unsigned v) { return std::uint8_t((v / 10 % 10) << 4 | v % 10); }
// A PMA entry keeps the control bits in the low nibble, the table of contents sent at fixation in
// the high one: 0x14 becomes 0x41, the value ControlByte gives a data track.
std::uint8_t swapNibbles(std::uint8_t b) { return std::uint8_t(b << 4 | b >> 4); }
std::uint8_t speedPageCode(std::uint16_t speed) {
  return speed == 1 ? 0 : speed == 2 ? 1 : speed == 4 ? 2 : std::uint8_t(speed);
}
bool isData(std::uint32_t type) { return type != 0; }
// A track's declared length in whole blocks: a last partial block is still written.
std::uint32_t blocksOf(std::uint32_t bytes, std::uint16_t blockSize) {
  // The sum is made in 64 bits so that a length near 4 GiB cannot wrap. 2049 bytes in blocks of
  // 2048 give 2; a block size of zero gives 0 instead of a division by zero.
  return blockSize ? std::uint32_t((std::uint64_t(bytes) + blockSize - 1) / blockSize) : 0;
}

// One pregap descriptor sector and the bytes of it that are sent.
struct PregapSector {
  std::uint8_t bytes[2352] = {};
  std::uint32_t length = 2352;
};

// Audio gets a full sector of zeros, which is silence. In data sectors the descriptor opens the
// user data, which for types 2 to 4 lies behind an eight-byte subheader left at zero. The lengths
// have to match the block sizes SetDataForm chooses for types 0 to 4, because the recorder is told
// the one and sent the other.
PregapSector descriptorSector(std::uint8_t track, std::uint32_t type, unsigned number) {
  PregapSector s;
  if (type == 0) return s;
  s.length = type == 2 ? 2056 : (type == 3 || type == 4) ? 2332 : 2048;
  std::uint8_t* d = s.bytes + (type >= 2 && type <= 4 ? 8 : 0);
  d[0] = 'T';
  d[1] = 'D';
  d[2] = 'I';
  d[3] = toBcd(number / 100);
  d[4] = toBcd(number % 100);
  d[5] = 1;
  d[8] = toBcd(track);
  d[9] = 0x80;
  d[10] = d[11] = d[12] = 0xFF;
  return s;
}

ScsiCdb vendor12(std::uint8_t opcode) {
  ScsiCdb cdb(12);
  cdb.SetOpcode(opcode);
  return cdb;
}

void waitOverTwoSeconds() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

}  // namespace

// The control bits are in the high nibble and the low nibble is 1 in every value returned. A data
// track ignores the audio control setting.
std::uint8_t RCD1000WoDrive::ControlByte() const {
  if (track_.trackType() != 0) return 0x41;
  switch (track_.audioControl()) {
    case 0:
    case 2: return 0x21;
    case 1:
    case 3: return 0x31;
    default: return 0x51;
  }
}

// Chooses the density code and block size that SendWriteParamsPage puts in its block descriptor,
// so it must run before that call. An unknown type clears the size but leaves the previous form in
// place.
void RCD1000WoDrive::SetDataForm(std::uint32_t type) {
  switch (type) {
    case 0: writeForm_ = 4, writeBlockSize_ = 2352; break;
    case 1: writeForm_ = 1, writeBlockSize_ = 2048; break;
    case 2: writeForm_ = 0x83, writeBlockSize_ = 2056; break;
    case 3:
    case 4: writeForm_ = 0x82, writeBlockSize_ = 2332; break;
    default: writeBlockSize_ = 0; break;
  }
}

// This list has no block descriptor, so the page starts right after the four-byte header.
// Quadruple speed, for example, goes out as code 2.
int RCD1000WoDrive::SendSpeedPage() {
  ScsiBuffer page(8);
  page.SetByte(4, 0x31);
  page.SetByte(5, 2);
  page.SetByte(6, speedPageCode(source_.speedCode));
  return ModeSelect(page, 1);
}

// Four header bytes, an eight-byte block descriptor and a three-byte page make up the 15. The last
// byte is the one whose low bit Open reads to learn whether test writing was on.
int RCD1000WoDrive::SendWriteParamsPage(bool testWrite) {
  ScsiBuffer page(15);
  page.SetByte(1, track_.trackType() == 0 ? 0x83 : 0x81);
  page.SetByte(3, 8);
  page.SetByte(4, writeForm_);
  page.SetWordBE(10, writeBlockSize_);
  page.SetByte(12, 0x21);
  page.SetByte(13, 1);
  page.SetByte(14, testWrite ? 3 : 0);
  return ModeSelect(page, 1);
}

// The start may be negative: the -150 of a blank disc is sent as 0xFFFFFF6A.
int RCD1000WoDrive::DeclareRegion(std::int32_t start, std::uint32_t length) {
  CdbVendorB3 cdb(0, std::uint32_t(start), length);
  return CommandNoData(cdb);
}

// Names the region declared just before it, so the two calls go in pairs. Kind 1 goes with index
// 0, the pregap, and kind 0 with the indexes from 1 up.
int RCD1000WoDrive::DeclareTrack(std::uint8_t track, std::uint8_t kind, std::uint8_t control, std::uint8_t index) {
  ScsiBuffer list(4);
  list.SetByte(0, kind);
  list.SetByte(1, control);
  list.SetByte(2, toBcd(track));
  list.SetByte(3, toBcd(index));
  CdbVendorC2 cdb(4, 0);
  return Command(cdb, list, kDataOut);
}

int RCD1000WoDrive::PrepareTrackCommand() {
  ScsiCdb cdb = vendor12(0xE4);
  cdb.SetByte(5, 0x80);
  return CommandNoData(cdb);
}

// A simulated write skips this step. The command is sent first without recording an error, so that
// the one acceptable refusal can be told from a real failure.
int RCD1000WoDrive::CalibratePower(bool simulation) {
  if (simulation) return 1;
  ScsiCdb cdb = vendor12(0xEC);
  if (SendNoData(cdb) == 1) return 1;
  if (lastResult_ == 0 && SenseCode() == 0xAF) return 1;  // the calibration area is full
  return AddScsiError(cdb, kKindCommand);
}

int RCD1000WoDrive::CloseTrackCommand(bool simulation) {
  if (simulation) return 1;
  ScsiCdb cdb = vendor12(0xE1);
  return CommandNoData(cdb);
}

// The PMA holds the last track number in BCD. On a blank disc ReadPma supplies an empty answer,
// the number reads as 0 and the next track is 1.
bool RCD1000WoDrive::ReadNextTrack() {
  ScsiBuffer head(4);
  if (!ReadPma(head)) return false;
  nextTrack_ = std::uint8_t(head.GetBcd(3) + 1);
  return true;
}

// The steps build on each other: the track number decides the audio pregap, the start block places
// both regions, and the data form must be set before the write parameters are sent. The pregap
// sectors are written last, once both regions are declared.
int RCD1000WoDrive::BeginWrite() {
  if (!ReadNextTrack()) return 0;
  if (!CDWoDrive::BeginWrite()) return 0;
  if (!PrepareTrackCommand()) return 0;
  const std::int32_t start = NextWritableBlock(nullptr);
  // Only -1 means failure here; a blank disc answers -150, which is a valid start.
  if (start == -1) return 0;
  if (!SendSpeedPage()) return 0;
  const std::uint32_t type = track_.trackType();
  SetDataForm(type);
  if (!SendWriteParamsPage(source_.simulation != 0)) return 0;
  // Only the low byte counts, so a setting of 0 or 256 sends no page.
  const std::uint32_t ratio = ReadSetting(section_, "BufRatio", 0) & 0xFF;
  if (ratio) {
    ScsiBuffer page(20);
    page.SetByte(4, 0x02);
    page.SetByte(5, 14);
    page.SetByte(7, std::uint8_t(ratio));
    ModeSelect(page, 1);  // recorded, but the write goes on without it
  }
  if (!CalibratePower(source_.simulation != 0)) return 0;
  const std::uint8_t control = ControlByte();
  if (type == 0) {
    // Audio only: the first track gets a pregap of exactly 150 blocks whatever was asked for,
    // later ones keep theirs up to 750.
    if (nextTrack_ == 1)
      pregap_ = 150;
    else if (pregap_ > 750)
      pregap_ = 750;
  }
  const std::uint16_t blockSize = track_.blockSize();
  const std::uint32_t blocks = blocksOf(source_.trackLength, blockSize);
  regionStart_ = std::uint32_t(start);
  // Writing into a data region begins five blocks after its start. On a blank disc with a pregap
  // of 150, the region starts at -150 and the first sector goes to -145.
  trackStart_ = std::uint32_t(start + (isData(type) ? 5 : 0));
  if (pregap_ != 0) {
    if (!DeclareRegion(start, pregap_)) return 0;
    if (!DeclareTrack(nextTrack_, 1, control, 0)) return 0;
  }
  // A data region is declared two blocks longer than its contents: 1000 blocks of data are
  // declared as 1002.
  if (!DeclareRegion(start + pregap_, isData(type) ? blocks + 2 : blocks)) return 0;
  if (!DeclareTrack(nextTrack_, 0, control, 1)) return 0;
  return WritePregapSectors();
}

// Moves trackStart_ on as it writes, so that it ends at the track's first own block. With a data
// pregap of 150 from -150, 145 sectors go out in 29 commands and trackStart_ goes from -145 to 0.
int RCD1000WoDrive::WritePregapSectors() {
  if (pregap_ == 0) return 1;
  const std::uint32_t type = track_.trackType();
  const PregapSector sector = descriptorSector(nextTrack_, type, 150);
  std::uint32_t count = isData(type) ? (pregap_ > 5 ? pregap_ - 5u : 0u) : pregap_;
  // Five copies are prepared once; a shorter last command sends just the front part of them.
  std::vector<std::uint8_t> five(std::size_t(sector.length) * 5);
  for (int i = 0; i < 5; ++i) std::memcpy(five.data() + std::size_t(i) * sector.length, sector.bytes, sector.length);
  while (count > 0) {
    const std::uint16_t n = std::uint16_t(std::min<std::uint32_t>(count, 5));
    ScsiBuffer data(std::uint32_t(n) * sector.length);
    std::memcpy(data.data(), five.data(), data.size());
    CdbWrite10 cdb(0, trackStart_, n, 1);
    if (!Command(cdb, data, kDataOut)) return 0;
    trackStart_ += n;
    count -= n;
  }
  return 1;
}

// Puts the pregap sectors in a file instead of sending them and returns their size in bytes. Zero
// stands for a failure, but also for a pregap that needs no sectors, such as a data pregap of 5
// blocks or fewer.
std::uint32_t RCD1000WoDrive::PreparePregap(const std::uint8_t* record, const std::string& fileName) {
  SetTrackAttributes(record);
  if (!ReadNextTrack()) return 0;
  const std::uint32_t type = track_.trackType();
  SetDataForm(type);
  const PregapSector sector = descriptorSector(nextTrack_, type, writeBlockSize_);
  const std::uint32_t count = isData(type) ? (pregap_ > 5 ? pregap_ - 5u : 0u) : pregap_;
  std::FILE* f = std::fopen(fileName.c_str(), "wb");
  if (!f) return 0;
  bool ok = true;
  for (std::uint32_t i = 0; i < count && ok; ++i) ok = std::fwrite(sector.bytes, 1, sector.length, f) == sector.length;
  // Buffered data may reach the disk only at the close, so a failing close counts as a failed
  // write.
  ok = std::fclose(f) == 0 && ok;
  return ok ? count * writeBlockSize_ : 0;
}

int RCD1000WoDrive::EndWrite() {
  int result = 1;
  // For this type the regions are declared again, now with the count of blocks found in the track
  // writer's parameters. A count of 1000 declares 1002 blocks, the same two extra as in
  // BeginWrite.
  if (track_.trackType() == 4) {
    const std::uint8_t control = ControlByte();
    std::uint32_t written = 0;
    std::memcpy(&written, TrackWriterParams() + 232, 4);
    if (!PrepareTrackCommand()) result = 0;
    if (!DeclareRegion(std::int32_t(regionStart_), pregap_)) result = 0;
    if (!DeclareTrack(nextTrack_, 1, control, 0)) result = 0;
    if (!DeclareRegion(std::int32_t(regionStart_ + pregap_), written + 2)) result = 0;
    if (!DeclareTrack(nextTrack_, 0, control, 1)) result = 0;
  }
  // The track is closed only if the new declarations went through, while the base class ends its
  // write in either case.
  if (result) result = CloseTrackCommand(source_.simulation != 0);
  CDWoDrive::EndWrite();
  return result;
}

void RCD1000WoDrive::BuildWriteCdb(std::uint8_t (&cdb)[12]) {
  std::memset(cdb, 0, sizeof cdb);
  cdb[0] = 0x2A;
  cdb[9] = 0x80;
}

// The base class fills the block first, because the lines after it add bits to its flags and
// replace its command template. The length at 34 is stored low byte first, and the 12-byte command
// starts at 36.
void RCD1000WoDrive::FillTrackWriterParams() {
  CDWoDrive::FillTrackWriterParams();
  std::uint8_t* b = params_.get();
  b[52] |= 0x20;
  const std::uint16_t length = GetCdbLength();
  b[34] = std::uint8_t(length);
  b[35] = std::uint8_t(length >> 8);
  std::memset(b + 36, 0, 12);
  b[36] = 0x2A;
  if (track_.trackType() == 4) b[296] |= 0x02;
}

int RCD1000WoDrive::ShouldRecordSense(std::uint8_t opcode, std::uint8_t senseKey, std::uint8_t code) {
  if (code != 0xBA) return CDWoDrive::ShouldRecordSense(opcode, senseKey, code);
  // The buffer ran dry: recorded as the writer's own failure.
  if (CanRecord()) {
    auto e = std::make_unique<GeneralErrorSense>(256, 1, std::uint8_t{kKindTrackWriter});
    e->requestStatus = 4;
    e->hostStatus = 0;
    e->targetStatus = 2;
    // The buffer can run dry under a host WRITE (a pregap) before the writer's block holds its
    // command: the record names the command that failed.
    if (failedCommand_) {
      e->commandLength = std::uint8_t(std::min<std::uint32_t>(failedCommand_->size(), 12));
      for (std::uint8_t i = 0; i < e->commandLength; ++i) e->command[i] = failedCommand_->GetByte(i);
    } else {
      const std::uint8_t* b = TrackWriterParams();
      // The writer's command length is stored low byte first and is capped at 12 before the copy.
      e->commandLength = std::uint8_t(std::min<std::uint16_t>(std::uint16_t(b[6] | b[7] << 8), 12));
      std::memcpy(e->command, b + 8, e->commandLength);
    }
    // The record carries 0xAD, not the 0xBA that led here, so a search of the recorded errors has
    // to look for 0xAD.
    e->senseKey = 11;
    e->asc = 0xAD;
    AddError(std::move(e));
  }
  return 0;
}

// Builds the list for the tracks that are in the PMA but not yet in the table of contents. Each
// item takes five bytes: control, number or point, and three more. With no track closed and two in
// the PMA, two track items and the points A0, A1 and A2 make 25 bytes, or 28 with the three
// leading zeros.
int RCD1000WoDrive::WriteTableOfContents() {
  ScsiBuffer toc(12);
  if (!ReadToc(0, 0, toc)) return 0;
  const std::uint8_t t = toc.GetByte(3);
  ScsiBuffer head(4);
  if (!ReadPma(head)) return 0;
  const std::uint8_t p = head.GetBcd(3);
  // No track is waiting to be fixated, which is reported as an error.
  if (p <= t) return AddPlainError(4, kKindTrackWriter);
  const std::uint16_t length = head.GetWordBE(0);
  const std::uint32_t entries = length >= 2 ? (length - 2u) / 10u : 0;
  if (entries == 0) return AddPlainError(4, kKindTrackWriter);
  ScsiBuffer all(4 + 10 * entries);
  if (all.GetState() == 2) return AddBuildError(kKindCommand);
  if (!ReadPma(all)) return 0;
  std::uint32_t match = entries;
  for (std::uint32_t i = 0; i < entries; ++i)
    if (all.GetBcd(4 + 10 * i + 2) == t + 1) {
      match = i;
      break;
    }
  if (match == entries) return AddPlainError(4, kKindTrackWriter);
  const std::uint8_t first = all.GetBcd(4 + 10 * match + 2);
  const std::uint32_t last = 4 + 10 * (entries - 1);
  // The disc type goes into the A0 item, where GetDiscType later finds it as 20 or 10 in BCD.
  const std::uint8_t discType = session_.discFormat() == 3 ? 0x20 : session_.discFormat() == 4 ? 0x10 : 0x00;
  const std::uint8_t control = ControlByte();
  std::vector<std::uint8_t> items;
  for (std::uint32_t i = match; i < entries && i < match + std::uint32_t(p - t); ++i) {
    const std::uint32_t at = 4 + 10 * i;
    // In a PMA entry the track's start is at byte 7 and the address that follows the track at byte
    // 3. The first is used here, the second, from the last entry, becomes the lead-out in A2.
    items.insert(items.end(), {swapNibbles(all.GetByte(at)), all.GetByte(at + 2), all.GetByte(at + 7),
                               all.GetByte(at + 8), all.GetByte(at + 9)});
  }
  items.insert(items.end(), {control, 0xA0, toBcd(first), discType, 0});
  items.insert(items.end(), {control, 0xA1, toBcd(p), 0, 0});
  items.insert(items.end(), {control, 0xA2, all.GetByte(last + 3), all.GetByte(last + 4), all.GetByte(last + 5)});
  ScsiBuffer list(std::uint32_t(3 + items.size()));
  std::memcpy(list.data() + 3, items.data(), items.size());
  CdbVendorC2 cdb(std::uint16_t(list.size()), 0);
  return Command(cdb, list, kDataOut);
}

int RCD1000WoDrive::CloseSession(std::uint32_t mode) {
  TestUnitReady();
  ScsiCdb cdb = vendor12(0xE3);
  cdb.SetByte(5, mode == 2 ? 0x80 : 0);
  if (SendNoData(cdb) == 1) return 1;
  waitOverTwoSeconds();
  return CommandNoData(cdb);
}

// Takes a six-byte command and ignores the mode. It tries again only after sense key 4, a hardware
// error; other failures return at once.
int RCD200WoDrive::CloseSession(std::uint32_t) {
  TestUnitReady();
  ScsiCdb cdb(6);
  cdb.SetOpcode(0xE3);
  if (SendNoData(cdb) == 1) return 1;
  if (lastResult_ != 0 || SenseKey() != 4) return 0;
  waitOverTwoSeconds();
  return CommandNoData(cdb);
}

// The close mode comes from the session, not from the argument. Verification runs even after a
// failure and does not change the result.
int RCD1000WoDrive::FixateSession(std::uint32_t) {
  int result = WriteTableOfContents();
  if (result && session_.closeMode() != 0) result = CloseSession(session_.closeMode());
  VerifyWrittenBlocks();
  return result ? 1 : 0;
}

// Declares nothing yet. It fixes the track number, start and control byte for all packets of the
// track, and index 0 tells BeginPacket that the pregap is still to be declared.
int RCD1000WoDrive::PrepareTrack(std::uint32_t value) {
  const std::int32_t start = NextWritableBlock(nullptr);
  if (start == -1 || !ReadNextTrack()) return 0;
  regionStart_ = packetTrackStart_ = std::uint32_t(start);
  prepareValue_ = value;
  packetControl_ = ControlByte();
  packetIndex_ = 0;
  return 1;
}

int RCD1000WoDrive::BeginPacket() {
  const std::uint16_t blockSize = track_.blockSize();
  const std::uint32_t blocks = blocksOf(source_.trackLength, blockSize);
  if (packetIndex_ == 0) {
    if (!PrepareTrackCommand()) return 0;
    if (!DeclareRegion(std::int32_t(regionStart_), pregap_)) return 0;
    if (!DeclareTrack(nextTrack_, 1, packetControl_, 0)) return 0;
    // The first packet's blocks include the pregap. With 500 blocks, a pregap of 150 and a start
    // of -150, this region begins at 0 and is 357 long: data runs from -145 up to 355, and two
    // more blocks end it at 357.
    packetLength_ = blocks - pregap_ + 7;
    regionStart_ += pregap_;
    packetIndex_ = 1;
    trackStart_ = packetTrackStart_ + 5;
  } else {
    packetLength_ = blocks + 7;
  }
  if (!DeclareRegion(std::int32_t(regionStart_), packetLength_)) return 0;
  if (!DeclareTrack(nextTrack_, 0, packetControl_, packetIndex_)) return 0;
  ++packetIndex_;
  SetDataForm(track_.trackType());
  if (!SendSpeedPage() || !SendWriteParamsPage(source_.simulation != 0)) return 0;
  return CalibratePower(source_.simulation != 0);
}

int RCD1000WoDrive::EndPacket() {
  // The next packet starts where this region ends, and its data five blocks later: after a region
  // of 357 from 0, at 357 and 362.
  regionStart_ += packetLength_;
  trackStart_ = regionStart_ + 5;
  return 1;
}

int RCD1000WoDrive::FinishTrack() { return CloseTrackCommand(source_.simulation != 0); }

// Finds where the written area ends by halving the range, then declares everything from the
// track's start to that point as one track and closes it. Without misses this takes at most 19
// probes.
int RCD1000WoDrive::DiscRecovery() {
  bool open = false;
  const std::int32_t start = NextWritableBlock(&open);
  // Nothing written, or every track closed: there is no open track region to recover.
  if (start < 0 || !open) return 0;
  SetDataForm(0);
  // The probes are test writes, so that looking for the end does not burn anything; real writing
  // is switched back on before the region is declared.
  if (!SendWriteParamsPage(true)) return 0;
  std::int32_t low = start, high = 330000;
  int misses = 0;
  while (high - low > 1 && misses < 3) {
    const std::int32_t probe = low + (high - low) / 2;
    ScsiBuffer zeros(2352);
    CdbWrite10 cdb(0, std::uint32_t(probe), 1, 1);
    if (Send(cdb, zeros, kDataOut) == 1) {
      high = probe;
      misses = 0;
    } else if (lastResult_ == 0 && SenseCode() == 0xB6) {  // already written
      low = probe;
      misses = 0;
    } else {
      // An unclear answer moves the next probe one block back, unless low is already near the
      // start. Three such answers in a row end the search.
      low = std::max(start, low - 2);
      ++misses;
    }
  }
  if (misses >= 3) return 0;
  ScsiBuffer head(4);
  if (!ReadPma(head)) return 0;
  const std::uint8_t n = head.GetBcd(3);
  if (!SendWriteParamsPage(false)) return 0;
  if (!DeclareRegion(start, std::uint32_t(high - start))) return 0;
  if (!DeclareTrack(std::uint8_t(n + 1), 0, 0x51, 1)) return 0;
  return CloseTrackCommand(false);
}

}  // namespace burnerdrv
