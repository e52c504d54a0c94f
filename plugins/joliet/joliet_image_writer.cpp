// The two writers of a Joliet image: the ISO 9660 stub that systems without Joliet see, and the
// Joliet hierarchy itself.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "model/database/iterators.h"
#include "plugins/isogen/dir_file.h"
#include "plugins/isogen/generation_support.h"
#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/pt_file.h"
#include "plugins/isogen/volume_descriptor.h"
#include "plugins/isogen/xa_subheader.h"
#include "plugins/joliet/joliet_file_sys.h"
#include "plugins/joliet/joliet_records.h"
#include "plugins/joliet/joliet_strings.h"

namespace fsgen::joliet {

using namespace isogen;

namespace {

constexpr std::uint32_t kPrimaryBlock = 16;
constexpr std::uint32_t kSupplementaryBlock = 17;
constexpr std::uint32_t kTerminatorBlock = 18;
constexpr std::uint32_t kStubTypeLBlock = 19;
constexpr std::uint32_t kStubTypeMBlock = 20;
constexpr std::uint32_t kStubRootBlock = 21;
constexpr std::uint32_t kNoticeBlock = 22;
constexpr std::uint32_t kStubPathTableSize = 10;  // the root's record alone

}  // namespace

std::string JolietFileSys::fileIdentifier(const std::string& name) const {
  return isogen::fileIdentifier(name, addFileVersion_ != 0);
}

std::string JolietFileSys::jolietName(AllNode* node) {
  if (!discNames_) {
    // Names as the layout spells them, in up to 64 characters.
    isogen::DiscNames::Rules rules;
    rules.spell = [](const std::string& name) { return name; };
    rules.maxBase = 64;
    rules.maxName = 63;
    rules.utf8 = true;
    discNames_ = std::make_unique<isogen::DiscNames>(std::move(rules));
  }
  return discNames_->of(node);
}

CDFileTime JolietFileSys::recordTime(std::int32_t nodeTime) const {
  const USEDATE choice = jolietContainer_->GetSpecificDateType();
  const std::time_t t = choice == kUseFileDate ? std::time_t(nodeTime) : std::time_t(jolietContainer_->GetDateToUse());
  return CDFileTime::fromTime(t);
}

std::uint32_t JolietFileSys::blockRatio() const {
  const std::uint16_t size = jolietContainer_->GetLogicalBlockSize();
  return size == 512 || size == 1024 ? 2048u / size : 1u;
}

std::uint32_t JolietFileSys::discBlock(std::uint32_t block) const {
  return (sessionStartBlock_ + block) * blockRatio();
}

std::int64_t JolietFileSys::imagePos(std::uint64_t dataBytes) const {
  return mode2() ? std::int64_t(dataBytes / 2048 * kMode2ImageBlock) : std::int64_t(dataBytes);
}

bool JolietFileSys::writeDescriptorBlock(int fd, std::uint32_t block, const std::uint8_t* data,
                                         std::uint8_t submode) const {
  std::int64_t at = imagePos(std::uint64_t(block) * 2048);
  if (mode2()) {
    const auto sh = makeSubheader(submode);
    if (writeAt(fd, at, sh.data(), sh.size()) != sh.size()) return false;
    at += kSubheaderSize;
  }
  return writeAt(fd, at, data, kVdBlockSize) == kVdBlockSize;
}

ISORETURN JolietFileSys::WriteIsoStub(int fd) {
  const bool xa = mode2();
  const std::uint32_t ratio = blockRatio();

  CDIsoPrimaryVd vd;
  vd.volumeSpaceSize = sessionEndBlock_;
  vd.logicalBlockSize = jolietContainer_->GetLogicalBlockSize();
  vd.pathTableSize = kStubPathTableSize;
  vd.SetVolumeId(GetVolumeLabel());
  vd.SetVolumeSetId(GetVolSetId());
  vd.SetPublisherId(GetPubId());
  vd.SetPreparerId(GetPrepId());
  vd.SetApplicationId(GetAppId());
  vd.SetTypeLPathTableLBN(discBlock(kStubTypeLBlock), 0);
  vd.SetTypeMPathTableLBN(discBlock(kStubTypeMBlock), 0);
  vd.creationDate = CDVdDate(1);
  vd.modificationDate = vd.creationDate;
  vd.xa = xa ? 1 : 0;

  IsoDirRec dirWindow;
  TypeL_IsoPtRec typeLWindow;
  TypeM_IsoPtRec typeMWindow;
  CDDirFileOnDisk dirs(fd, imagePos(std::uint64_t(kStubRootBlock) * 2048), CDDirType::iso, CDDirMode::writing,
                       &dirWindow, xa);
  CDPtFileOnDisk typeL(fd, imagePos(std::uint64_t(kStubTypeLBlock) * 2048), CDPtType::typeL, CDPtMode::writing,
                       &typeLWindow, xa, exactPathTableSize_);
  CDPtFileOnDisk typeM(fd, imagePos(std::uint64_t(kStubTypeMBlock) * 2048), CDPtType::typeM, CDPtMode::writing,
                       &typeMWindow, xa, exactPathTableSize_);
  if (dirs.hasError() || typeL.hasError() || typeM.hasError()) return kIsoCannotWriteTemp;

  const std::string noticeName = jolietString(kStrNoticeFileName);
  const std::string noticeText = jolietString(kStrNoticeText);
  const std::uint16_t rootSize = static_cast<std::uint16_t>(CDDirRecord::dirRecordSize(noticeName.size(), xa) +
                                                            2 * CDDirRecord::dirRecordSize(1, xa));
  if (!dirs.StartNewDirFile(rootSize)) return kIsoCannotWriteTemp;

  const std::uint32_t rootExtent = discBlock(kStubRootBlock);
  CDPtRecord rootPt("", 1, 0, rootExtent);
  rootPt.idLength = 1;
  typeL << rootPt;
  typeM << rootPt;
  if (typeL.hasError() || typeM.hasError()) return kIsoCannotWriteTemp;

  CDDirRecord self;
  self.SetNameAndSize(std::string(1, '\0'), xa);
  self.extent = rootExtent;
  self.dataLength = 2048;
  self.SetSubdir(1);
  dirs << self;
  vd.SetRootDir(self);
  std::vector<std::uint8_t> block(kVdBlockSize, 0);
  FormatIsoPrimeVd primary(block.data(), kVdBlockSize);
  primary << vd;
  if (!writeDescriptorBlock(fd, kPrimaryBlock, block.data(), kSubmodeDescriptor)) return kIsoCannotWriteTemp;

  CDDirRecord parent = self;
  parent.SetNameAndSize(std::string(1, '\1'), xa);
  dirs << parent;

  CDDirRecord notice;
  notice.SetNameAndSize(noticeName, xa);
  notice.extent = rootExtent + ratio;
  notice.dataLength = static_cast<std::uint32_t>(noticeText.size());
  dirs << notice;
  if (!dirs.Flush() || dirs.hasError()) return kIsoCannotWriteTemp;

  std::int64_t at = imagePos(std::uint64_t(kNoticeBlock) * 2048);
  if (xa) {
    const auto sh = makeSubheader(kSubmodeEndOfFile);
    if (writeAt(fd, at, sh.data(), sh.size()) != sh.size()) return kIsoCannotWriteTemp;
    at += kSubheaderSize;
  }
  std::fill(block.begin(), block.end(), 0);
  std::memcpy(block.data(), noticeText.data(), std::min<std::size_t>(noticeText.size(), block.size()));
  if (writeAt(fd, at, block.data(), block.size()) != block.size()) return kIsoCannotWriteTemp;
  return kIsoOk;
}

ISORETURN JolietFileSys::Pass3(CVbt* worker, int fd) {
  const bool xa = mode2();
  const std::uint32_t ratio = blockRatio();
  const std::uint32_t lbs = 2048 / ratio;
  const std::uint32_t S = discBlock(0);
  const std::uint32_t F = (headerSize_ + 2 * pathTableSize_ + lbs - 1) / lbs;
  const auto blocks = [lbs](std::uint32_t bytes) { return (bytes + lbs - 1) / lbs; };

  const long totalFiles = database_ ? database_->GetTotalFileCount() : 0;
  const long step = std::max(1l, (totalFiles + 4) / 5);
  engine::VbtProgress progress{0, 100, 75};

  CDIsoSupplimentVd vd;
  vd.volumeSpaceSize = sessionEndBlock_;
  vd.logicalBlockSize = static_cast<std::uint16_t>(lbs);
  vd.pathTableSize = exactPathTableSize_;
  vd.SetVolumeId(GetVolumeLabel());
  vd.SetVolumeSetId(GetVolSetId());
  vd.SetPublisherId(GetPubId());
  vd.SetPreparerId(GetPrepId());
  vd.SetApplicationId(GetAppId());
  vd.SetCopyrightFileId(GetCopyFileId());
  vd.SetAbstractFileId(GetAbstFileId());
  vd.SetBiblioFileId(GetBiblioFileId());
  const std::uint32_t typeLAt = S + blocks(headerSize_);
  vd.SetTypeLPathTableLBN(typeLAt, 0);
  vd.SetTypeMPathTableLBN(typeLAt + blocks(pathTableSize_), 0);
  if (jolietContainer_->GetSpecificDateType() == kUseWriteDate) jolietContainer_->SetDateToUse(std::time(nullptr));
  vd.creationDate = CDFileTime::fromTime(jolietContainer_->GetSpecificDateType() == kUseWriteDate
                                              ? std::time_t(jolietContainer_->GetDateToUse())
                                              : std::time(nullptr));
  vd.modificationDate = vd.creationDate;
  vd.xa = xa ? 1 : 0;
  vd.volumeFlags = 2;
  vd.escapeSequences = "%/E";  // UCS-2 level 3

  JolietDirRec dirWindow;
  TypeL_JolietPtRec typeLWindow;
  TypeM_JolietPtRec typeMWindow;
  CDDirFileOnDisk dirs(fd, imagePos(std::uint64_t(headerSize_) + 2ull * pathTableSize_), CDDirType::iso,
                       CDDirMode::writing, &dirWindow, xa);
  CDPtFileOnDisk typeL(fd, imagePos(headerSize_), CDPtType::typeL, CDPtMode::writing, &typeLWindow, xa,
                       exactPathTableSize_);
  CDPtFileOnDisk typeM(fd, imagePos(std::uint64_t(headerSize_) + pathTableSize_), CDPtType::typeM,
                       CDPtMode::writing, &typeMWindow, xa, exactPathTableSize_);
  if (dirs.hasError() || typeL.hasError() || typeM.hasError() || !database_) return kIsoCannotWriteTemp;

  const auto ptRecord = [](const std::string& name, std::uint16_t parent, std::uint32_t extent) {
    CDPtRecord rec(name, parent, 0, extent);
    rec.idLength = static_cast<std::uint16_t>(jolietIdBytes(name));
    return rec;
  };
  const auto dirRecord = [xa](const std::string& id, std::uint32_t extent, std::uint32_t length, CDFileTime time,
                              bool directory, bool hidden) {
    CDDirRecord rec;
    rec.name = id;
    rec.xa = xa ? 1 : 0;
    rec.recordSize = CDDirRecord::dirRecordSize(jolietIdBytes(id), xa);
    rec.extent = extent;
    rec.dataLength = length;
    rec.time = time;
    rec.SetSubdir(directory);
    rec.SetHidden(hidden);
    return rec;
  };
  const auto failed = [&] { return dirs.hasError() || typeL.hasError() || typeM.hasError(); };

  // The root, its descriptor and the terminator.
  DNode* root = database_->GetRootNode();
  const std::uint32_t rootSize = static_cast<std::uint32_t>(root->GetSize());
  if (!dirs.StartNewDirFile(rootSize)) return kIsoCannotWriteTemp;
  typeL << ptRecord("", 1, S + F);
  typeM << ptRecord("", 1, S + F);
  const CDDirRecord rootSelf =
      dirRecord(std::string(1, '\0'), S + F, roundUp2048(rootSize), recordTime(root->GetTime()), true, false);
  dirs << rootSelf;
  vd.SetRootDir(rootSelf);
  std::vector<std::uint8_t> block(kVdBlockSize, 0);
  FormatJolietSupplimentVd supplementary(block.data(), kVdBlockSize);
  supplementary << vd;
  if (!writeDescriptorBlock(fd, kSupplementaryBlock, block.data(), kSubmodeDescriptor)) return kIsoCannotWriteTemp;
  std::fill(block.begin(), block.end(), 0);
  FormatIsoTermVd terminator(block.data(), kVdBlockSize);
  terminator << CDIsoTerminatorVd{};
  if (!writeDescriptorBlock(fd, kTerminatorBlock, block.data(), kSubmodeEndOfFile)) return kIsoCannotWriteTemp;
  CDDirRecord rootParent = rootSelf;
  rootParent.name = std::string(1, '\1');
  dirs << rootParent;
  if (failed()) return kIsoCannotWriteTemp;

  BFAllIterator walk(root);
  AllNode* node = nullptr;
  bool first = true;
  long nodes = 0, files = 0;
  bool cancelled = false;
  for (;;) {
    const int more = walk.GetNext(node);
    if (!more) break;
    if (++nodes % 10 == 0 && worker && worker->IsAborted()) {
      cancelled = true;
      break;
    }
    if (walk.newDirectory && !first) {
      DNode* dir = walk.GetCurrentDirectory();
      if (!dirs.Flush()) return kIsoCannotWriteTemp;
      if (worker && worker->IsAborted()) {
        cancelled = true;
        break;
      }
      const std::uint32_t size = static_cast<std::uint32_t>(dir->GetSize());
      if (!dirs.StartNewDirFile(size)) return kIsoCannotWriteTemp;
      const std::string name = dir->GetName();
      if (worker) {
        worker->SetStatusText(formatMessage(hostString(kHostProcessing), {name}));
        if (worker->IsAborted()) {
          cancelled = true;
          break;
        }
      }
      const std::uint32_t extent = S + F + static_cast<std::uint32_t>(dir->GetLBN());
      DNode* parent = dir->GetParent();
      const std::string id = jolietName(dir);
      typeL << ptRecord(id, static_cast<std::uint16_t>(parent->GetDirID()), extent);
      typeM << ptRecord(id, static_cast<std::uint16_t>(parent->GetDirID()), extent);
      const CDFileTime when = recordTime(dir->GetTime());
      dirs << dirRecord(std::string(1, '\0'), extent, roundUp2048(size), when, true, false);
      dirs << dirRecord(std::string(1, '\1'), S + F + static_cast<std::uint32_t>(parent->GetLBN()),
                        roundUp2048(static_cast<std::uint32_t>(parent->GetSize())), when, true, false);
      if (failed()) return kIsoCannotWriteTemp;
    }
    first = false;
    if (!node) continue;  // a directory without entries
    if (node->GetType() == 'F') {
      auto* file = static_cast<FNode*>(node);
      layoutdb::FileFacts facts;  // one reading; a record gone meanwhile reads as zeros
      (void)file->GetFacts(facts);
      const bool hidden = facts.attributes & 0x02;
      const std::uint32_t lbn = static_cast<std::uint32_t>(facts.lbn);
      const std::uint32_t extent = facts.onFileSystem ? lbn : S + lbn;
      dirs << dirRecord(fileIdentifier(jolietName(file)), extent, static_cast<std::uint32_t>(facts.size),
                        recordTime(facts.time), false, hidden);
      if (++files % step == 0 && worker) {
        progress.position = std::min<std::uint32_t>(progress.position + 5, 100);
        worker->SetProgress(progress);
      }
    } else {
      const bool hidden = node->GetAttributes() & 0x02;
      dirs << dirRecord(jolietName(node), S + F + static_cast<std::uint32_t>(node->GetLBN()),
                        roundUp2048(static_cast<std::uint32_t>(node->GetSize())), recordTime(node->GetTime()),
                        true, hidden);
    }
    if (failed()) return kIsoCannotWriteTemp;
  }
  if (!dirs.Flush() || failed()) return kIsoCannotWriteTemp;
  return cancelled ? kIsoStopped : kIsoOk;
}

}  // namespace fsgen::joliet
