// What a Joliet image holds before its path tables: the ISO 9660 stub that systems without Joliet
// see, the supplementary descriptor and the terminator. isogen's pass 3 writes the rest.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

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

// These count 2048-byte blocks from the start of the image. discBlock turns one into a disc
// address, and imagePos(block * 2048) into a file offset. The notice has to stay directly behind
// the root directory, because WriteIsoStub derives its extent from the root's.
constexpr std::uint32_t kPrimaryBlock = 16;
constexpr std::uint32_t kSupplementaryBlock = 17;
constexpr std::uint32_t kTerminatorBlock = 18;
constexpr std::uint32_t kStubTypeLBlock = 19;
constexpr std::uint32_t kStubTypeMBlock = 20;
constexpr std::uint32_t kStubRootBlock = 21;
constexpr std::uint32_t kNoticeBlock = 22;
// Eight fixed bytes, the root's one-byte identifier and a pad byte.
constexpr std::uint32_t kStubPathTableSize = 10;  // the root's record alone

}  // namespace

std::uint32_t JolietFileSys::blockRatio() const {
  const std::uint16_t size = jolietContainer_->GetLogicalBlockSize();
  // 512 gives 4 and 1024 gives 2; any other size is treated as 2048 and gives 1.
  return size == 512 || size == 1024 ? 2048u / size : 1u;
}

std::uint32_t JolietFileSys::discBlock(std::uint32_t block) const {
  // The session start is added before scaling because it too counts 2048-byte blocks: start 1000,
  // block 21 and 512-byte logical blocks give 1021 * 4 = 4084.
  return (sessionStartBlock_ + block) * blockRatio();
}

std::int64_t JolietFileSys::imagePos(std::uint64_t dataBytes) const {
  // The division drops a remainder, so dataBytes should be a multiple of 2048. Block 21 is byte
  // 43008 in Mode 1 and 21 * 2056 = 43176 in Mode 2.
  return mode2() ? std::int64_t(dataBytes / 2048 * kMode2ImageBlock) : std::int64_t(dataBytes);
}

// Blocks are not filled in ascending order: the primary descriptor embeds the root's directory
// record, so it is written only after that record has been built.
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

  // The windows are declared before the writers that receive their addresses, so they are
  // destroyed after them.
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
  // Room for three records: the notice's, and the one-byte identifiers of the directory itself and
  // its parent.
  const std::uint16_t rootSize = static_cast<std::uint16_t>(CDDirRecord::dirRecordSize(noticeName.size(), xa) +
                                                            2 * CDDirRecord::dirRecordSize(1, xa));
  if (!dirs.StartNewDirFile(rootSize)) return kIsoCannotWriteTemp;

  const std::uint32_t rootExtent = discBlock(kStubRootBlock);
  CDPtRecord rootPt("", 1, 0, rootExtent);
  // The root's name is empty as text but takes one zero byte on disc, so the length is set by
  // hand; kStubPathTableSize counts that byte.
  rootPt.idLength = 1;
  typeL << rootPt;
  typeM << rootPt;
  if (typeL.hasError() || typeM.hasError()) return kIsoCannotWriteTemp;

  CDDirRecord self;
  // The explicit count matters: a plain "\0" literal would make an empty string.
  self.SetNameAndSize(std::string(1, '\0'), xa);
  self.extent = rootExtent;
  self.dataLength = 2048;
  self.SetSubdir(1);
  dirs << self;
  vd.SetRootDir(self);
  std::vector<std::uint8_t> block(kVdBlockSize, 0);
  FormatIsoPrimeVd primary(block.data(), kVdBlockSize);
  primary << vd;
  if (!WriteDescriptorBlock(fd, kPrimaryBlock, block.data(), false)) return kIsoCannotWriteTemp;

  // The root is its own parent, so only the identifier differs from the first record.
  CDDirRecord parent = self;
  parent.SetNameAndSize(std::string(1, '\1'), xa);
  dirs << parent;

  CDDirRecord notice;
  notice.SetNameAndSize(noticeName, xa);
  // One 2048-byte block further on, in logical blocks: with 512-byte blocks and session start 0,
  // the root is at 84 and the notice at 88.
  notice.extent = rootExtent + ratio;
  notice.dataLength = static_cast<std::uint32_t>(noticeText.size());
  dirs << notice;
  if (!dirs.Flush() || dirs.hasError()) return kIsoCannotWriteTemp;

  std::int64_t at = imagePos(std::uint64_t(kNoticeBlock) * 2048);
  // In Mode 2 a subheader precedes the data, so the text starts behind it. The notice is a single
  // block, hence the end-of-file mark on it.
  if (xa) {
    const auto sh = makeSubheader(kSubmodeEndOfFile);
    if (writeAt(fd, at, sh.data(), sh.size()) != sh.size()) return kIsoCannotWriteTemp;
    at += kSubheaderSize;
  }
  // The buffer still holds the primary descriptor, which would otherwise follow the text on disc.
  std::fill(block.begin(), block.end(), 0);
  std::memcpy(block.data(), noticeText.data(), std::min<std::size_t>(noticeText.size(), block.size()));
  if (writeAt(fd, at, block.data(), block.size()) != block.size()) return kIsoCannotWriteTemp;
  return kIsoOk;
}

ISORETURN JolietFileSys::WriteVolumeDescriptors(int fd, const CDDirRecord& root, const DescriptorPlace& place) {
  if (const ISORETURN r = WriteIsoStub(fd); r != kIsoOk) return r;
  CDIsoSupplimentVd vd;
  vd.volumeSpaceSize = sessionEndBlock_;
  // Going through blockRatio limits the result to 512, 1024 or 2048, in step with the addresses
  // discBlock computes.
  vd.logicalBlockSize = static_cast<std::uint16_t>(2048 / blockRatio());
  vd.pathTableSize = exactPathTableSize_;
  vd.SetVolumeId(GetVolumeLabel());
  vd.SetVolumeSetId(GetVolSetId());
  vd.SetPublisherId(GetPubId());
  vd.SetPreparerId(GetPrepId());
  vd.SetApplicationId(GetAppId());
  vd.SetCopyrightFileId(GetCopyFileId());
  vd.SetAbstractFileId(GetAbstFileId());
  vd.SetBiblioFileId(GetBiblioFileId());
  // The caller's path table addresses are stored as they come, without the scaling the stub's
  // addresses get.
  vd.SetTypeLPathTableLBN(place.typeL, 0);
  vd.SetTypeMPathTableLBN(place.typeM, 0);
  vd.creationDate = CDFileTime::fromTime(place.created);
  vd.modificationDate = vd.creationDate;
  vd.xa = mode2() ? 1 : 0;
  vd.volumeFlags = 2;
  // isJolietEscape accepts this sequence, which lets ImportFileSystem recognise the hierarchy in a
  // later session.
  vd.escapeSequences = "%/E";  // UCS-2 level 3
  vd.SetRootDir(root);

  std::vector<std::uint8_t> block(kVdBlockSize, 0);
  // The model keeps ordinary strings; this window turns them into UCS-2 and cuts those too long
  // for their field.
  FormatJolietSupplimentVd supplementary(block.data(), kVdBlockSize);
  supplementary << vd;
  if (!WriteDescriptorBlock(fd, kSupplementaryBlock, block.data(), false)) return kIsoCannotWriteTemp;
  std::fill(block.begin(), block.end(), 0);
  FormatIsoTermVd terminator(block.data(), kVdBlockSize);
  terminator << CDIsoTerminatorVd{};
  if (!WriteDescriptorBlock(fd, kTerminatorBlock, block.data(), true)) return kIsoCannotWriteTemp;
  return kIsoOk;
}

}  // namespace fsgen::joliet
