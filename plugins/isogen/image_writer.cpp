// Generation pass 3: the file-system area of the image (volume descriptors, both path tables and
// every directory file) written into the zero-filled temporary image.
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "model/database/iterators.h"
#include "plugins/isogen/dir_file.h"
#include "plugins/isogen/generation_support.h"
#include "plugins/isogen/hierarchy_policy.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/oem_text.h"
#include "plugins/isogen/pt_file.h"
#include "plugins/isogen/volume_descriptor.h"
#include "plugins/isogen/xa_subheader.h"

namespace fsgen::isogen {

// Writes the metadata area in one walk over the layout. Pass3 works out where the path tables and
// directories begin, then feeds three writers that share one file descriptor, each at its own
// offset. The root's '.' record goes into its directory file and also, by way of
// WriteVolumeDescriptors and WriteDescriptorBlock, into the primary descriptor. Sizes, blocks and
// directory numbers are read from the database as the earlier passes left them, so those passes
// must have run first. In Mode 2 a subheader precedes the 2048 data bytes of a block, which
// changes byte offsets but not block numbers.
bool IsoFileSys::WriteDescriptorBlock(int fd, std::uint32_t block, const std::uint8_t* data, bool terminator) const {
  const bool mode2 = container_->GetDataMode() == kMode2Form1;
  // Widened to 64 bits before multiplying, so that a large block number cannot wrap the byte
  // offset. Block 16 lies at byte 32768 in Mode 1.
  std::int64_t at = mode2 ? std::int64_t(block) * kMode2ImageBlock : std::int64_t(block) * 2048;
  if (mode2) {
    const auto sh = makeSubheader(terminator ? kSubmodeEndOfFile : kSubmodeDescriptor);
    if (writeAt(fd, at, sh.data(), sh.size()) != sh.size()) return false;
    at += kSubheaderSize;
  }
  return writeAt(fd, at, data, kVdBlockSize) == kVdBlockSize;
}

// Fills the primary descriptor and writes it to block 16, then the terminator to block 17. These
// two numbers count from the start of the temporary image, while the path-table and root blocks
// recorded inside the descriptor include the session start. A failure to encode or to write gives
// kIsoCannotWriteTemp.
ISORETURN IsoFileSys::WriteVolumeDescriptors(int fd, const CDDirRecord& root, const DescriptorPlace& place) {
  const bool mode2 = container_->GetDataMode() == kMode2Form1;
  CDIsoPrimaryVd vd;
  vd.volumeSpaceSize = sessionEndBlock_;
  vd.logicalBlockSize = container_->GetLogicalBlockSize();
  // The descriptor states the exact byte count of a table; pathTableSize_ is the room set aside
  // for it and serves only to place what follows.
  vd.pathTableSize = exactPathTableSize_;
  vd.SetVolumeId(utf8ToOem(container_->GetVolumeLabel()));
  vd.SetVolumeSetId(utf8ToOem(container_->GetVolSetId()));
  vd.SetPublisherId(utf8ToOem(container_->GetPubId()));
  vd.SetPreparerId(utf8ToOem(container_->GetPrepId()));
  vd.SetApplicationId(utf8ToOem(container_->GetAppId()));
  vd.SetCopyrightFileId(utf8ToOem(container_->GetCopyFileId()));
  vd.SetAbstractFileId(utf8ToOem(container_->GetAbstFileId()));
  vd.SetBiblioFileId(utf8ToOem(container_->GetBiblioFileId()));
  vd.SetTypeLPathTableLBN(place.typeL, 0);
  vd.SetTypeMPathTableLBN(place.typeM, 0);
  vd.creationDate = CDFileTime::fromTime(place.created);
  vd.modificationDate = vd.creationDate;
  vd.expirationDate = CDVdDate(0);
  vd.effectiveDate = CDVdDate(0);
  vd.xa = mode2 ? 1 : 0;
  vd.SetRootDir(root);

  std::vector<std::uint8_t> block(kVdBlockSize, 0);
  FormatIsoPrimeVd primary(block.data(), kVdBlockSize);
  if (!(primary << vd) || !WriteDescriptorBlock(fd, 16, block.data(), false)) return kIsoCannotWriteTemp;
  // The buffer is used again, so the primary descriptor's bytes must be cleared or they could show
  // up in the terminator block.
  std::fill(block.begin(), block.end(), 0);
  FormatIsoTermVd terminator(block.data(), kVdBlockSize);
  if (!(terminator << CDIsoTerminatorVd{}) || !WriteDescriptorBlock(fd, 17, block.data(), true))
    return kIsoCannotWriteTemp;
  return kIsoOk;
}

// Returns kIsoOk, kIsoStopped after a cancel, kIsoCannotWriteTemp on a write error, or
// kIsoNotUsable for an entry that was not laid out. Directory files are written one after another,
// and StartNewDirFile is told a size but no block, so the walk must meet directories in the order
// in which their blocks were assigned.
ISORETURN IsoFileSys::Pass3(CVbt* worker, int fd) {
  CVbt& w = *worker;
  const HierarchyPolicy& policy = hierarchy();
  const bool mode2 = container_->GetDataMode() == kMode2Form1;
  const std::uint32_t blockSize = container_->GetLogicalBlockSize();
  // Turns an offset in data bytes into one in the image. In Mode 2, 4096 data bytes become 2 *
  // 2056 = 4112. The division drops any remainder, so the offset passed in has to be a multiple of
  // 2048.
  const auto imageOffset = [&](std::uint64_t dataBytes) -> std::int64_t {
    return static_cast<std::int64_t>(mode2 ? dataBytes / 2048 * kForm1ImageBlock : dataBytes);
  };
  // Rounds up to whole logical blocks: 2049 bytes take 2 blocks of 2048, or 5 blocks of 512.
  const auto blocksOf = [&](std::uint64_t bytes) {
    return static_cast<std::uint32_t>((bytes + blockSize - 1) / blockSize);
  };
  // A fifth of the files, rounded up, moves progress on by 5, from 75 towards 100. With 12 files a
  // step is 3 files, giving four steps that end at 95. The minimum of 1 keeps the remainder test
  // below from dividing by zero when the layout has no files.
  const long filesPerStep = std::max((std::max(database_->GetTotalFileCount(), 0l) + 4) / 5, 1l);
  std::uint32_t position = 75;
  long filesWritten = 0;

  if (::lseek(fd, 0, SEEK_SET) < 0) return kIsoCannotWriteTemp;

  // The session start is kept in 2048-byte blocks and becomes logical blocks here: 100 turns into
  // 400 when the logical block is 512 bytes. The block size must divide 2048 for this to hold.
  const std::uint32_t sessionStart = sessionStartBlock_ * (2048 / blockSize);
  // Directory blocks in the database count from here. The sum is rounded once, whereas typeL and
  // typeM below round each part, so the header and table sizes must be whole blocks for the two to
  // agree.
  const std::uint32_t dirArea = sessionStart + blocksOf(std::uint64_t(headerSize_) + 2ull * pathTableSize_);

  // Dates: the moment of writing stamps the descriptor; files and directories carry their own
  // date, or the container's.
  const USEDATE dateChoice = container_->GetSpecificDateType();
  const std::time_t now = std::time(nullptr);
  if (dateChoice == kUseWriteDate) container_->SetDateToUse(now);
  // Files made together share their times: the zone is asked once for each run of one time.
  std::optional<std::pair<std::time_t, CDFileTime>> lastTime;
  // Only kUseFileDate lets an entry's own time through; any other choice stamps every record with
  // the container's date, which for kUseWriteDate was set just above.
  const auto recordTime = [&](std::int64_t ownTime) {
    const auto t = static_cast<std::time_t>(dateChoice == kUseFileDate ? ownTime : container_->GetDateToUse());
    if (!lastTime || lastTime->first != t) lastTime.emplace(t, CDFileTime::fromTime(t));
    return lastTime->second;
  };
  DescriptorPlace place;
  place.typeL = sessionStart + blocksOf(headerSize_);
  place.typeM = place.typeL + blocksOf(pathTableSize_);
  // A date chosen in the container reaches the records but not the descriptor, which then still
  // gets the current moment.
  place.created = dateChoice == kUseWriteDate ? static_cast<std::time_t>(container_->GetDateToUse()) : now;

  // The writers below hold plain pointers to these windows, so the windows are declared first and
  // are destroyed last.
  const std::unique_ptr<FormatDirRec> dirWindow = policy.dirWindow();
  const std::unique_ptr<FormatPtRec> typeLWindow = policy.typeLWindow();
  const std::unique_ptr<FormatPtRec> typeMWindow = policy.typeMWindow();
  CDDirFileOnDisk dirs(fd, imageOffset(std::uint64_t(headerSize_) + 2ull * pathTableSize_), CDDirType::iso,
                       CDDirMode::writing, dirWindow.get(), mode2);
  CDPtFileOnDisk tableL(fd, imageOffset(headerSize_), CDPtType::typeL, CDPtMode::writing, typeLWindow.get(), mode2,
                        exactPathTableSize_);
  CDPtFileOnDisk tableM(fd, imageOffset(std::uint64_t(headerSize_) + pathTableSize_), CDPtType::typeM,
                        CDPtMode::writing, typeMWindow.get(), mode2, exactPathTableSize_);
  // Results of the << calls are not looked at during the walk; this is asked again after the last
  // flush, before success is reported.
  const auto anyError = [&] { return dirs.hasError() || tableL.hasError() || tableM.hasError(); };
  if (anyError()) return kIsoCannotWriteTemp;

  // A record named `id` as the hierarchy counts its bytes.
  const auto namedRecord = [&](const std::string& id) {
    CDDirRecord r;
    r.name = id;
    r.xa = mode2 ? 1 : 0;
    // The size comes from the policy's byte count, not from id.size(), because a hierarchy may
    // encode a name in more bytes than the string holds.
    r.recordSize = CDDirRecord::dirRecordSize(policy.idBytes(id), mode2);
    r.volumeSequence = 1;
    return r;
  };
  // Makes '.' (which = 0) or '..' (which = 1). The name is built with an explicit length of one,
  // since a zero character in a plain literal would give an empty string. The length is rounded up
  // to full blocks: 2100 becomes 4096.
  const auto dotRecord = [&](char which, std::uint32_t extent, std::uint32_t size, std::int64_t time,
                             std::uint8_t fileNumber) {
    CDDirRecord r = namedRecord(std::string(1, which));
    r.extent = extent;
    r.dataLength = roundUp2048(size);
    r.SetSubdir(1);
    r.time = recordTime(time);
    r.xaFileNumber = fileNumber;
    return r;
  };
  // The same record goes to both tables, which keeps their entries in the same order; the windows
  // account for the difference in encoding. The identifier length is capped at 255, the most a
  // single byte can hold.
  const auto writeTables = [&](const std::string& name, std::uint32_t extent, std::uint16_t parent) {
    CDPtRecord rec(name, parent, 0, extent);
    rec.idLength = static_cast<std::uint16_t>(std::min<std::size_t>(policy.idBytes(name), 255));
    tableL << rec;
    tableM << rec;
  };
  // The XA file number kept in a record's flag word (files and directories alike).
  const auto fileNumberOf = [&](int record) {
    return policy.xaFiles ? static_cast<std::uint8_t>(FNode(database_, nullptr, record).GetFileNumber())
                          : std::uint8_t(0);
  };

  // The root: its tables entry and '.', which is also the descriptor's root record, then the
  // descriptors, then '..'.
  DNode* root = database_->GetRootNode();
  const std::uint32_t rootSize = static_cast<std::uint32_t>(std::max(root->GetSize(), 0));
  if (!dirs.StartNewDirFile(rootSize)) return kIsoCannotWriteTemp;
  // The root is entry 1 of the path tables and its own parent.
  writeTables({}, dirArea, 1);
  const CDDirRecord rootDot =
      dotRecord('\0', dirArea, rootSize, root->GetTime(), fileNumberOf(root->GetRecordNumber()));
  dirs << rootDot;
  if (const ISORETURN r = WriteVolumeDescriptors(fd, rootDot, place); r != kIsoOk) return r;
  // The root has no parent directory, so its '..' points back to the root itself.
  dirs << dotRecord('\1', dirArea, rootSize, root->GetTime(), fileNumberOf(root->GetRecordNumber()));

  // An entry the passes before did not lay out (it came into the layout after them) would be
  // written with no place of its own, its data read back as whatever lies at block 0: the
  // generation fails instead, naming it.
  const auto notLaidOut = [&](std::unique_lock<layoutdb::OwnedLock>& step, AllNode& entry) {
    std::string path;
    entry.GetCompletePathInLayout(path);
    path = "\\" + path;
    std::string source = path;
    if (entry.GetType() == 'F') static_cast<FNode&>(entry).GetSourcePath(source);
    step.unlock();
    const std::string text = formatMessage(isogenString(kMsgEntryModified), {path, source});
    (void)w.Ask(
        question(VbtQuestion::Kind::messageBox, kMsgEntryModified, text, kMbOk | kMbIconExclamation, {path, source}));
    return kIsoNotUsable;
  };

  BFAllIterator it(root);
  AllNode* node = nullptr;
  bool first = true;
  bool cancelled = false;
  int sinceCancelTest = 0;
  while (!cancelled) {
    // An entry's step and record in one taking of the node lock, let go before a pause can wait.
    std::unique_lock step(database_->NodeLock());
    if (!it.GetNext(node)) break;
    // The root's file was opened before the loop, so the first step must not open it again.
    if (it.newDirectory && !first) {
      if (!dirs.Flush()) return kIsoCannotWriteTemp;
      DNode* dir = it.GetCurrentDirectory();
      if (!laidOut(dir->GetRecordNumber(), kSizedByPass1)) return notLaidOut(step, *dir);
      DNode* parent = dir->GetParent();
      const auto size = static_cast<std::uint32_t>(std::max(dir->GetSize(), 0));
      if (!dirs.StartNewDirFile(size)) return kIsoCannotWriteTemp;
      const std::string name = dir->GetName();
      // The size and name are taken before the lock is released, and the same size serves
      // StartNewDirFile and the '.' record, so the two agree even if the layout changes in
      // between.
      step.unlock();
      w.SetStatusText(hostString(kHostProcessing), name);
      if (w.IsAborted()) {
        cancelled = true;
        break;
      }
      step.lock();
      const std::uint32_t extent = dirArea + static_cast<std::uint32_t>(dir->GetLBN());
      // The parent is named by its position in the path table, so directory numbers must follow
      // the order in which this walk adds entries.
      writeTables(discName(dir), extent, static_cast<std::uint16_t>(parent->GetDirID()));
      dirs << dotRecord('\0', extent, size, dir->GetTime(), 0);
      // The '..' record has the parent's block and size but this directory's own time.
      dirs << dotRecord('\1', dirArea + static_cast<std::uint32_t>(parent->GetLBN()),
                        static_cast<std::uint32_t>(std::max(parent->GetSize(), 0)), dir->GetTime(), 0);
    }
    first = false;
    if (node) {
      // A file's fields in one reading; a record gone meanwhile reads as its getters would.
      const bool isFile = node->GetType() == 'F';
      layoutdb::FileFacts facts;
      if (isFile && !static_cast<FNode*>(node)->GetFacts(facts)) facts.dataMode = Database::GetGlobalDataMode();
      // A file already on the file system needs no place from pass 2, so only its sizing is
      // required, as for a directory.
      const std::uint8_t expected =
          isFile && !facts.onFileSystem ? std::uint8_t(kSizedByPass1 | kPlacedByPass2) : std::uint8_t(kSizedByPass1);
      if (!laidOut(node->GetRecordNumber(), expected)) return notLaidOut(step, *node);
      // With versions on, a file named README is recorded as "README.;1"; a directory's name gets
      // neither the dot nor the version.
      CDDirRecord r = namedRecord(isFile ? fileIdentifier(discName(node), addFileVersion_ != 0) : discName(node));
      r.time = recordTime(isFile ? facts.time : node->GetTime());
      if ((isFile ? facts.attributes : node->GetAttributes()) & 0x02) r.SetHidden(1);
      if (isFile) {
        // A file keeps its exact byte length, unlike a directory, whose length is rounded up to
        // full blocks. A negative size counts as zero.
        r.dataLength = static_cast<std::uint32_t>(std::max(facts.size, 0));
        const auto lbn = static_cast<std::uint32_t>(std::max(facts.lbn, 0));
        // The block of a file already on the file system is used as it stands; any other counts
        // from the session start.
        r.extent = facts.onFileSystem ? lbn : sessionStart + lbn;
        if (mode2 && policy.xaFiles && facts.dataMode == kMode2Form2) r.SetForm2(1);
        if (policy.xaFiles) r.xaFileNumber = static_cast<std::uint8_t>(static_cast<short>(facts.flags >> 8));
        if (++filesWritten % filesPerStep == 0 && position < 100) {
          position += 5;
          step.unlock();
          w.SetProgress({0, 100, position});
          step.lock();
        }
      } else {
        r.dataLength = roundUp2048(static_cast<std::uint32_t>(std::max(node->GetSize(), 0)));
        r.extent = dirArea + static_cast<std::uint32_t>(node->GetLBN());
        r.SetSubdir(1);
        r.xaFileNumber = fileNumberOf(node->GetRecordNumber());
      }
      dirs << r;
    }
    step.unlock();
    // The cancel test comes after the lock is released and only every tenth step, besides the one
    // made on entering a directory.
    if (++sinceCancelTest == 10) {
      sinceCancelTest = 0;
      cancelled = w.IsAborted() != 0;
    }
  }
  // The last directory file is still pending here. A write error takes precedence over a cancel.
  if (!dirs.Flush() || anyError()) return kIsoCannotWriteTemp;
  return cancelled ? kIsoStopped : kIsoOk;
}

}  // namespace fsgen::isogen
