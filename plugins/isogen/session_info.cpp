// Identifying a disc and describing a recorded session: IsoFileSys::GetDiscID and the two forms
// of IsoFileSys::GetSessionInfo.
#include <limits>

#include "model/device/target_device.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/oem_text.h"
#include "plugins/isogen/session_reader.h"

namespace fsgen::isogen {
namespace {

constexpr std::uint32_t kNoBlock = std::numeric_limits<std::uint32_t>::max();

std::uint32_t primaryBlock(unsigned long sessionStart) {
  return sessionStart > kNoBlock - 16 ? kNoBlock : static_cast<std::uint32_t>(sessionStart + 16);
}

// A type-1 block that is not "CD001" belongs to another format.
bool isPrimary(const CDIsoPrimaryVd& vd) { return vd.header.type == kVdPrimary && vd.header.format == kVdFmtIso9660; }

// Label, creation time and kind of the session whose descriptor set `vd` scanned.
void describeSession(VdFromCD& vd, unsigned long sessionStart, std::string& volumeLabel, CTime& created,
                     FSysType& kind) {
  volumeLabel.clear();
  kind = kFSysNone;
  vd.ReadVdFromCD(primaryBlock(sessionStart));  // a failed read leaves a cleared block
  CDIsoPrimaryVd pvd;
  vd.SetVd(pvd, 0);
  if (!isPrimary(pvd)) return;
  const CDFileTime& date = pvd.creationDate;
  created = CDFileTime(date.GetPackedDate(), date.GetPackedTime(), date.gmtOffset).toRecordedTime();
  volumeLabel = oemToUtf8(pvd.volumeId);
  kind = vd.firstSupplementary() != 0 && vd.firstSupplementary() == vd.startBlock() + 1 ? kFSysJoliet : kFSysIso9660;
}

}  // namespace

unsigned long IsoFileSys::GetDiscID(TargetDevice* device, int& readResult, std::string& fileSystemName,
                                    unsigned long sessionStart) {
  readResult = 0;
  if (!device) return 0;
  // A blank or foreign disc fails these reads as expected; they are no recorder errors.
  const int logging = device->GetErrorLogState();
  device->SetErrorLogState(0);
  VdFromCD vd(device, 0);
  const std::uint32_t block = primaryBlock(sessionStart);
  readResult = vd.ReadVdFromCD(block);
  device->SetErrorLogState(logging);
  if (readResult != 1) readResult = vd.ReadVdFromCD(block);
  if (readResult != 1) return 0;

  CDIsoPrimaryVd pvd;
  vd.SetVd(pvd, 0);
  if (!isPrimary(pvd)) return 0;
  fileSystemName = vd.firstSupplementary() == 17 ? "JOLIET" : "ISO9660";
  return (static_cast<unsigned long>(pvd.pathTableSize & 0xFFFF) << 16) + pvd.creationDate.GetPackedTime();
}

void IsoFileSys::GetSessionInfo(DiscDescriptorBase* disc, unsigned long sessionStart, std::string& volumeLabel,
                                CTime& created, FSysType& kind) {
  VdFromCD vd(disc, static_cast<std::uint32_t>(std::min<unsigned long>(sessionStart, kNoBlock)));
  describeSession(vd, sessionStart, volumeLabel, created, kind);
}

void IsoFileSys::GetSessionInfo(TargetDevice* device, unsigned long sessionStart, std::string& volumeLabel,
                                CTime& created, FSysType& kind) {
  VdFromCD vd(device, static_cast<std::uint32_t>(std::min<unsigned long>(sessionStart, kNoBlock)));
  describeSession(vd, sessionStart, volumeLabel, created, kind);
}

}  // namespace fsgen::isogen
