// Generation pass 3: the file-system area of the image (volume descriptors, both path tables and
// every directory file) written into the zero-filled temporary image.
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "model/database/iterators.h"
#include "plugins/isogen/dir_file.h"
#include "plugins/isogen/generation_support.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/oem_text.h"
#include "plugins/isogen/pt_file.h"
#include "plugins/isogen/volume_descriptor.h"
#include "plugins/isogen/xa_subheader.h"

namespace fsgen::isogen {

int IsoFileSys::WriteVDXAHeader(int fd, long& position, int terminator) {
  const std::uint8_t half[4] = {0, 0, terminator ? kSubmodeEndOfFile : kSubmodeDescriptor, 0};
  std::size_t written = 0;
  for (int i = 0; i < 2; ++i) {
    written = writeAt(fd, position, half, sizeof half);
    if (written == sizeof half) position += 4;
  }
  return written == sizeof half ? 1 : 0;
}

ISORETURN IsoFileSys::Pass3(CVbt* worker, int fd) {
  CVbt& w = *worker;
  const bool mode2 = container_->GetDataMode() == kMode2Form1;
  const std::uint32_t blockSize = container_->GetLogicalBlockSize();
  const auto imageOffset = [&](std::uint64_t dataBytes) -> std::int64_t {
    return static_cast<std::int64_t>(mode2 ? dataBytes / 2048 * kForm1ImageBlock : dataBytes);
  };
  const auto blocksOf = [&](std::uint64_t bytes) {
    return static_cast<std::uint32_t>((bytes + blockSize - 1) / blockSize);
  };
  const long filesPerStep = std::max((std::max(database_->GetTotalFileCount(), 0l) + 4) / 5, 1l);
  std::uint32_t position = 75;
  long filesWritten = 0;

  if (::lseek(fd, 0, SEEK_SET) < 0) return kIsoCannotWriteTemp;

  const std::uint32_t sessionStart = sessionStartBlock_ * (2048 / blockSize);
  const std::uint32_t dirArea = sessionStart + blocksOf(std::uint64_t(headerSize_) + 2ull * pathTableSize_);

  // Dates: the moment of writing stamps the descriptor; files and directories carry their own
  // date, or the container's.
  const USEDATE dateChoice = container_->GetSpecificDateType();
  const std::time_t now = std::time(nullptr);
  if (dateChoice == kUseWriteDate) container_->SetDateToUse(now);
  const auto recordTime = [&](std::int64_t ownTime) {
    return CDFileTime::fromTime(static_cast<std::time_t>(dateChoice == kUseFileDate ? ownTime
                                                                                     : container_->GetDateToUse()));
  };

  CDIsoPrimaryVd vd;
  vd.volumeSpaceSize = sessionEndBlock_;
  vd.logicalBlockSize = static_cast<std::uint16_t>(blockSize);
  vd.pathTableSize = exactPathTableSize_;
  vd.SetVolumeId(utf8ToOem(container_->GetVolumeLabel()));
  vd.SetVolumeSetId(utf8ToOem(container_->GetVolSetId()));
  vd.SetPublisherId(utf8ToOem(container_->GetPubId()));
  vd.SetPreparerId(utf8ToOem(container_->GetPrepId()));
  vd.SetApplicationId(utf8ToOem(container_->GetAppId()));
  vd.SetCopyrightFileId(utf8ToOem(container_->GetCopyFileId()));
  vd.SetAbstractFileId(utf8ToOem(container_->GetAbstFileId()));
  vd.SetBiblioFileId(utf8ToOem(container_->GetBiblioFileId()));
  const std::uint32_t typeL = sessionStart + blocksOf(headerSize_);
  vd.SetTypeLPathTableLBN(typeL, 0);
  vd.SetTypeMPathTableLBN(typeL + blocksOf(pathTableSize_), 0);
  vd.creationDate = CDFileTime::fromTime(dateChoice == kUseWriteDate ? static_cast<std::time_t>(container_->GetDateToUse())
                                                                     : now);
  vd.modificationDate = vd.creationDate;
  vd.expirationDate = CDVdDate(0);
  vd.effectiveDate = CDVdDate(0);
  vd.xa = mode2 ? 1 : 0;

  IsoDirRec dirWindow;
  TypeL_IsoPtRec typeLWindow;
  TypeM_IsoPtRec typeMWindow;
  CDDirFileOnDisk dirs(fd, imageOffset(std::uint64_t(headerSize_) + 2ull * pathTableSize_), CDDirType::iso,
                       CDDirMode::writing, &dirWindow, mode2);
  CDPtFileOnDisk tableL(fd, imageOffset(headerSize_), CDPtType::typeL, CDPtMode::writing, &typeLWindow, mode2,
                        exactPathTableSize_);
  CDPtFileOnDisk tableM(fd, imageOffset(std::uint64_t(headerSize_) + pathTableSize_), CDPtType::typeM,
                        CDPtMode::writing, &typeMWindow, mode2, exactPathTableSize_);
  const auto anyError = [&] { return dirs.hasError() || tableL.hasError() || tableM.hasError(); };
  if (anyError()) return kIsoCannotWriteTemp;

  const auto dotRecord = [&](char which, std::uint32_t extent, std::uint32_t size, std::int64_t time,
                             std::uint8_t fileNumber) {
    CDDirRecord r;
    r.SetNameAndSize(std::string(1, which), mode2);
    r.extent = extent;
    r.dataLength = roundUp2048(size);
    r.volumeSequence = 1;
    r.SetSubdir(1);
    r.time = recordTime(time);
    r.xaFileNumber = fileNumber;
    return r;
  };
  const auto writeTables = [&](const std::string& name, std::uint32_t extent, std::uint16_t parent) {
    const CDPtRecord rec(name, parent, 0, extent);
    tableL << rec;
    tableM << rec;
  };
  // The XA file number kept in a record's flag word (files and directories alike).
  const auto fileNumberOf = [&](int record) {
    return static_cast<std::uint8_t>(FNode(database_, nullptr, record).GetFileNumber());
  };

  // The root: its tables entry and '.', which is also the descriptor's root record, then the
  // descriptors, then '..'.
  DNode* root = database_->GetRootNode();
  const std::uint32_t rootSize = static_cast<std::uint32_t>(std::max(root->GetSize(), 0));
  if (!dirs.StartNewDirFile(rootSize)) return kIsoCannotWriteTemp;
  writeTables({}, dirArea, 1);
  const CDDirRecord rootDot =
      dotRecord('\0', dirArea, rootSize, root->GetTime(), fileNumberOf(root->GetRecordNumber()));
  dirs << rootDot;
  vd.SetRootDir(rootDot);
  {
    std::vector<std::uint8_t> block(kVdBlockSize, 0);
    FormatIsoPrimeVd primary(block.data(), kVdBlockSize);
    if (!(primary << vd)) return kIsoCannotWriteTemp;
    long at = static_cast<long>(imageOffset(16ull * 2048));
    if (mode2 && !WriteVDXAHeader(fd, at, 0)) return kIsoCannotWriteTemp;
    if (writeAt(fd, at, block.data(), block.size()) != block.size()) return kIsoCannotWriteTemp;
    std::fill(block.begin(), block.end(), 0);
    FormatIsoTermVd terminator(block.data(), kVdBlockSize);
    if (!(terminator << CDIsoTerminatorVd{})) return kIsoCannotWriteTemp;
    at = static_cast<long>(imageOffset(17ull * 2048));
    if (mode2 && !WriteVDXAHeader(fd, at, 1)) return kIsoCannotWriteTemp;
    if (writeAt(fd, at, block.data(), block.size()) != block.size()) return kIsoCannotWriteTemp;
  }
  dirs << dotRecord('\1', dirArea, rootSize, root->GetTime(), fileNumberOf(root->GetRecordNumber()));

  BFAllIterator it(root);
  AllNode* node = nullptr;
  bool first = true;
  bool cancelled = false;
  int sinceCancelTest = 0;
  while (!cancelled && it.GetNext(node)) {
    if (it.newDirectory && !first) {
      if (!dirs.Flush()) return kIsoCannotWriteTemp;
      DNode* dir = it.GetCurrentDirectory();
      DNode* parent = dir->GetParent();
      const auto size = static_cast<std::uint32_t>(std::max(dir->GetSize(), 0));
      if (!dirs.StartNewDirFile(size)) return kIsoCannotWriteTemp;
      const std::string name = dir->GetName();
      w.SetStatusText(formatMessage(hostString(kHostProcessing), {name}));
      if (w.IsAborted()) {
        cancelled = true;
        break;
      }
      const std::uint32_t extent = dirArea + static_cast<std::uint32_t>(dir->GetLBN());
      writeTables(discName(dir), extent, static_cast<std::uint16_t>(parent->GetDirID()));
      dirs << dotRecord('\0', extent, size, dir->GetTime(), 0);
      dirs << dotRecord('\1', dirArea + static_cast<std::uint32_t>(parent->GetLBN()),
                        static_cast<std::uint32_t>(std::max(parent->GetSize(), 0)), dir->GetTime(), 0);
    }
    first = false;
    if (node) {
      // A file's fields in one reading; a record gone meanwhile reads as its getters would.
      const bool isFile = node->GetType() == 'F';
      layoutdb::FileFacts facts;
      if (isFile && !static_cast<FNode*>(node)->GetFacts(facts)) facts.dataMode = Database::GetGlobalDataMode();
      CDDirRecord r;
      r.volumeSequence = 1;
      r.time = recordTime(isFile ? facts.time : node->GetTime());
      if ((isFile ? facts.attributes : node->GetAttributes()) & 0x02) r.SetHidden(1);
      if (isFile) {
        auto* file = static_cast<FNode*>(node);
        r.SetNameAndSize(fileIdentifier(discName(file), addFileVersion_ != 0), mode2);
        r.dataLength = static_cast<std::uint32_t>(std::max(facts.size, 0));
        const auto lbn = static_cast<std::uint32_t>(std::max(facts.lbn, 0));
        r.extent = facts.onFileSystem ? lbn : sessionStart + lbn;
        if (mode2 && facts.dataMode == kMode2Form2) r.SetForm2(1);
        r.xaFileNumber = static_cast<std::uint8_t>(static_cast<short>(facts.flags >> 8));
        if (++filesWritten % filesPerStep == 0 && position < 100) {
          position += 5;
          w.SetProgress({0, 100, position});
        }
      } else {
        r.SetNameAndSize(discName(node), mode2);
        r.dataLength = roundUp2048(static_cast<std::uint32_t>(std::max(node->GetSize(), 0)));
        r.extent = dirArea + static_cast<std::uint32_t>(node->GetLBN());
        r.SetSubdir(1);
        r.xaFileNumber = fileNumberOf(node->GetRecordNumber());
      }
      dirs << r;
    }
    if (++sinceCancelTest == 10) {
      sinceCancelTest = 0;
      cancelled = w.IsAborted() != 0;
    }
  }
  if (!dirs.Flush() || anyError()) return kIsoCannotWriteTemp;
  return cancelled ? kIsoStopped : kIsoOk;
}

}  // namespace fsgen::isogen
