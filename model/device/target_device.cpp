/*
 * Supplies the parts of a recorder that do not depend on the drive: the packed form of the memory
 * question, neutral answers for optional operations, and the capability checks. Each check asks
 * the virtual GetDriveCaps for the current abilities, so a derived device changes the verdicts
 * just by reporting other capabilities.
 */
#include "model/device/target_device.h"

#include "platform/core/byte_order.h"

namespace device {
namespace {
using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;
}  // namespace

// Fields go to fixed little-endian offsets because the 32-bit value sits at offset 6, where a
// plain copy of the struct would normally carry padding.
void WriterMemoryInfo::Pack(std::uint8_t (&out)[kPackedSize]) const {
  put16(out + 0, format);
  put16(out + 2, requestA);
  put16(out + 4, requestB);
  put32(out + 6, value);
  put16(out + 10, answerFlags);
  // The three answers land at 12, 14 and 16, ending exactly at the 18th byte.
  for (int i = 0; i < 3; ++i) put16(out + 12 + 2 * i, answers[i]);
}

void WriterMemoryInfo::Unpack(const std::uint8_t (&in)[kPackedSize]) {
  format = get16(in + 0);
  requestA = get16(in + 2);
  requestB = get16(in + 4);
  value = get32(in + 6);
  answerFlags = get16(in + 10);
  for (int i = 0; i < 3; ++i) answers[i] = get16(in + 12 + 2 * i);
}

TargetDevice::TargetDevice(bool nullDevice) : nullDevice_(nullDevice ? 1 : 0) {}
TargetDevice::~TargetDevice() = default;

void TargetDevice::GetScsiAddress(std::uint8_t*, std::uint8_t*, std::uint8_t*) {}
void TargetDevice::GetProgressParams(std::uint32_t*, std::uint16_t*) {}
bool TargetDevice::Read(std::uint32_t, std::uint32_t, void*) { return false; }
std::int32_t TargetDevice::GetNextWriteAddress(std::uint8_t, std::uint32_t, int) { return -1; }
std::uint32_t TargetDevice::PreparePregap(const std::string&) { return 0; }

std::uint16_t TargetDevice::SupportsSpeed(const TrackWriterSource& source) {
  // Starts from a fresh record, since an implementation may keep flag bits it is handed, as the
  // null device does with 0x0400.
  DriveCaps caps;
  GetDriveCaps(caps);
  if (source.simulation != 0 && !(caps.flags & kCapSimulation)) return 0;
  return source.speedCode & caps.speedMask;
}

// Both switches must pass: an audio track of kind 1 needs kCapTrackKind1 and kCapAudio. Unlisted
// values demand nothing.
bool TargetDevice::SupportsTrack(const common::TrackAttributes& track) {
  DriveCaps caps;
  GetDriveCaps(caps);
  auto has = [&](std::uint16_t bit) { return (caps.flags & bit) != 0; };
  // The packed record's field at offset 10 selects a track kind the recorder must offer.
  switch (track.reservedLong()) {
    case 0:
    case 3:
      if (!has(kCapTrackKind03)) return false;
      break;
    case 1:
      if (!has(kCapTrackKind1)) return false;
      break;
    case 2:
      if (!has(kCapTrackKind2)) return false;
      break;
    default: break;
  }
  switch (track.trackType()) {
    case common::kTrackAudio: return has(kCapAudio);
    case common::kTrackMode2Form1: return has(kCapMode2);
    case common::kTrackMode2Form2: return has(kCapMode2Form2);
    default: return true;
  }
}

bool TargetDevice::SupportsSession(const common::SesnAttributes& session) {
  DriveCaps caps;
  GetDriveCaps(caps);
  auto has = [&](std::uint16_t bit) { return (caps.flags & bit) != 0; };
  // These two demands add to the format's own: close mode 1 with format 4 needs kCapSessionClose
  // and kCapCdi.
  if (session.closeMode() == 1 && !has(kCapSessionClose)) return false;
  if (session.reservedLong() != 0 && !has(kCapSessionReserved)) return false;
  switch (session.discFormat()) {
    case 0: return has(kCapAudio);
    case 2:
    case 3: return has(kCapMode2);
    case 4: return has(kCapCdi);
    default: return true;
  }
}

}  // namespace device
