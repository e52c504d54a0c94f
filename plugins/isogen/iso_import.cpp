// The multisession import of a recorded ISO 9660 session: IsoFileSys::ImportFileSystem.
#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "model/engine/ui_requests.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/name_rules.h"
#include "plugins/isogen/oem_text.h"
#include "plugins/isogen/session_import.h"

namespace fsgen::isogen {
namespace {

// A message with only an OK button, through the host's user-interface service.
void showMessage(unsigned id, std::string text, std::vector<std::string> args = {}) {
  VbtQuestion q;
  q.kind = VbtQuestion::Kind::messageBox;
  q.id = static_cast<int>(id);
  q.text = std::move(text);
  q.flags = kMbOk;
  q.args = std::move(args);
  askUser(q);
}

// How many names of the session `c` would not have made: a file's identifier may have lost the
// final '.' of its name ("X .;1" comes back as "X ").
std::size_t namesNotOf(const SessionImport& session, FSysType c) {
  std::size_t count = 0;
  for (std::size_t d = 1; d < session.directories().size(); ++d)
    count += !isDirNameValid(session.directories()[d].name, c);
  for (const SessionImport::File& f : session.files())
    count += !isFileNameValid(f.name, c) && !isFileNameValid(f.name + ".", c);
  return count;
}

// The convention the session was written under, as far as its names tell, starting from the
// layout's: a wider one only where it made more of them. Sources added again then take the names
// the session has for them, not names of a narrower convention beside those.
FSysType writtenConvention(const SessionImport& session, FSysType current) {
  static constexpr FSysType kNarrowToWide[] = {kFSysIso9660, kFSysMsDos, kFSysLongNames};
  const auto* at = std::find(std::begin(kNarrowToWide), std::end(kNarrowToWide), current);
  if (at == std::end(kNarrowToWide)) return current;
  FSysType best = current;
  std::size_t fewest = namesNotOf(session, current);
  for (++at; at != std::end(kNarrowToWide) && fewest > 0; ++at) {
    if (const std::size_t n = namesNotOf(session, *at); n < fewest) {
      fewest = n;
      best = *at;
    }
  }
  return best;
}

}  // namespace

ISORETURN IsoFileSys::RefuseImport() {
  showMessage(kHostNoFileSystem, hostString(kHostNoFileSystem));
  return kIsoStopped;
}

ISORETURN IsoFileSys::CheckImportBlockSize(std::uint16_t blockSize, DataMode layoutMode) {
  if (layoutMode == kMode2Form1 && blockSize != 2048) {
    const std::string size = std::to_string(blockSize);
    showMessage(kStrImportMode2BlockSize, formatMessage(isogenString(kStrImportMode2BlockSize), {size}), {size});
    return kIsoStopped;
  }
  if (blockSize != 512 && blockSize != 1024 && blockSize != 2048) return RefuseImport();
  return kIsoOk;
}

ISORETURN IsoFileSys::ImportFileSystem(CWnd* progress, unsigned long sessionStart, TargetDevice* device) {
  Database::SetGlobalDataMode(container_->GetDataMode());
  ProgressRecord record;
  const bool stoppedAtStart = progress && progress->OnProgress(record) != 0;

  // A session is refused whole, before anything changes, when its descriptor cannot be read or
  // anything it describes is broken; the layout then stays as it was.
  const auto refuse = [] { return RefuseImport(); };
  if (sessionStart > std::numeric_limits<std::uint32_t>::max() - 16) return refuse();
  const auto start = static_cast<std::uint32_t>(sessionStart);
  VdFromCD descriptors(device, start);
  CDIsoPrimaryVd vd;
  if (descriptors.ReadVdFromCD(start + 16) != 1 || !descriptors.SetVd(vd, 0) || vd.header.type != kVdPrimary ||
      vd.header.format != kVdFmtIso9660) {
    return refuse();
  }
  const std::uint16_t blockSize = vd.logicalBlockSize;
  if (CheckImportBlockSize(blockSize, container_->GetDataMode()) != kIsoOk) return kIsoStopped;
  SessionImport session(device, progress, SessionImport::isoDecoders());
  if (!stoppedAtStart && session.read(vd, start) == SessionImport::Result::unreadable) return refuse();

  SetFSysImportFlag(1);
  SetLogicalBlockSize(blockSize);
  container_->SetVolumeLabelA(oemToUtf8(vd.volumeId).c_str());
  container_->SetVolSetId(oemToUtf8(vd.volumeSetId).c_str());
  container_->SetPubId(oemToUtf8(vd.publisherId).c_str());
  container_->SetPrepId(oemToUtf8(vd.preparerId).c_str());
  container_->SetCopyFileId(oemToUtf8(vd.copyrightFileId).c_str());
  container_->SetAbstFileId(oemToUtf8(vd.abstractFileId).c_str());
  container_->SetBiblioFileId(oemToUtf8(vd.biblioFileId).c_str());
  container_->SetFileSysType(writtenConvention(session, container_->GetFileSysType()));
  if (database_) session.enter(*database_);
  return kIsoOk;
}

}  // namespace fsgen::isogen
