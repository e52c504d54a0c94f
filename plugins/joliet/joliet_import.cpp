// The multisession import of a recorded Joliet session: JolietFileSys::ImportFileSystem.
#include <limits>
#include <string>
#include <vector>

#include "model/engine/ui_requests.h"
#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/session_import.h"
#include "plugins/joliet/joliet_file_sys.h"
#include "plugins/joliet/joliet_records.h"

namespace fsgen::joliet {

using namespace isogen;

namespace {

// Descriptors looked at for the Joliet one when a set has no terminator.
constexpr std::uint32_t kMaxDescriptors = 32;

}  // namespace

// The session's own descriptor set is read (from its start + 16): the first supplementary
// descriptor with a Joliet escape sequence describes the hierarchy. A session without one, or one
// that cannot be read whole, is refused before anything changes; the generator then does not
// report an imported session.
ISORETURN JolietFileSys::ImportFileSystem(CWnd* progress, unsigned long sessionStart, TargetDevice* device) {
  Database::SetGlobalDataMode(jolietContainer_->GetDataMode());
  ProgressRecord record;
  const bool stoppedAtStart = progress && progress->OnProgress(record) != 0;

  const auto refuse = [] { return RefuseImport(); };
  if (sessionStart > std::numeric_limits<std::uint32_t>::max() - 16 - kMaxDescriptors) return refuse();
  const auto start = static_cast<std::uint32_t>(sessionStart);

  JolietVdFromCD descriptors(device, start);
  if (descriptors.supplementaryCount() == 0) return refuse();
  const std::uint32_t end =
      descriptors.firstTerminator() ? descriptors.firstTerminator() : descriptors.startBlock() + kMaxDescriptors;
  CDIsoSupplimentVd vd;
  bool found = false;
  for (std::uint32_t block = descriptors.firstSupplementary(); block < end && !found; ++block) {
    CDIsoVdHdr header;
    if (descriptors.ReadVdFromCD(block) != 1 || !descriptors.SetVd(header)) return refuse();
    if (header.format != kVdFmtIso9660) return refuse();
    if (header.type != kVdSupplementary) continue;
    vd = CDIsoSupplimentVd();
    found = descriptors.SetVd(vd, 0) && isJolietEscape(vd.escapeSequences);
  }
  if (!found) return refuse();

  const std::uint16_t blockSize = vd.logicalBlockSize;
  if (CheckImportBlockSize(blockSize, jolietContainer_->GetDataMode()) != kIsoOk) return kIsoStopped;

  SessionImport session(device, progress, jolietDecoders());
  if (!stoppedAtStart && session.read(vd, start) == SessionImport::Result::unreadable) return refuse();

  SetFSysImportFlag(1);
  SetLogicalBlockSize(blockSize);
  // The descriptor model's own rules have already filtered the identifiers (a volume label
  // 'Photos 96' arrives as 'PHOTOS96').
  SetVolumeLabelA(vd.volumeId.c_str());
  SetVolSetId(vd.volumeSetId.c_str());
  SetPubId(vd.publisherId.c_str());
  SetPrepId(vd.preparerId.c_str());
  SetCopyFileId(vd.copyrightFileId.c_str());
  SetAbstFileId(vd.abstractFileId.c_str());
  SetBiblioFileId(vd.biblioFileId.c_str());
  if (database_) session.enter(*database_);
  return kIsoOk;
}

}  // namespace fsgen::joliet
