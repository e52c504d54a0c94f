// Joliet generation on the background worker: the driver, pass 1 (walk and sizes) and pass 2
// (placement and tracks). The writers are in joliet_image_writer.cpp.
//
// The passes follow isogen's, with Joliet's sizes: identifiers counted in UCS-2 (two bytes per
// character, ";1" four), no depth limit, a 255-character path limit under every convention, and
// every Mode 2 file counted in 2056-byte sectors.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "model/database/fam_iterator.h"
#include "model/database/host_services.h"
#include "model/database/iterators.h"
#include "model/device/target_disc.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_types.h"
#include "model/engine/ui_requests.h"
#include "platform/core/registry.h"
#include "plugins/isogen/dir_file.h"
#include "plugins/isogen/dir_record.h"
#include "plugins/isogen/generation_support.h"
#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/path_table.h"
#include "plugins/isogen/source_check.h"
#include "plugins/isogen/xa_subheader.h"
#include "plugins/joliet/joliet_file_name.h"
#include "plugins/joliet/joliet_file_sys.h"
#include "plugins/joliet/joliet_records.h"
#include "plugins/joliet/ucs2.h"

namespace fsgen::joliet {

using namespace isogen;

namespace {

constexpr std::uint32_t kSectorMode2 = kMode2ImageBlock;  // 2056: subheader and 2048 data bytes
constexpr std::size_t kMaxPathChars = 255;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The driver

ISORETURN JolietFileSys::GenerateFileSystem(CVbt* worker, int pass1Argument, std::string temporaryImagePath) {
  if (!worker) return kIsoNotUsable;
  CVbt& w = *worker;
  w.SetState(engine::kVbtStateGenerating);
  DiscDescriptorBase* disc = w.GetDisc();
  const bool xa = mode2();
  if (!disc) return kIsoNotUsable;

  // Mode 1 Joliet discs are single-session unless the profile allows otherwise.
  if (xa) {
    disc->SetCloseDisc(0, 0);
  } else if (recording::CTargetDisc* target = disc->GetTargetDisc()) {
    if (HostServices::current().profileInt("Advanced", "MultiSessionJolietMode1", 0) != 0) {
      target->setCloseFlag(0);
    } else {
      target->setCloseFlag(1);
      disc->SetCloseDisc(1, 0);
    }
  }

  ResetLayoutCounters();
  if (!IsIsoFileSysValid() || !database_ || !database_->GetRootNode()) return kIsoNotUsable;
  database_->SetCompFunction(CompareJolietNames);

  setProgress(w, 0);
  if (Pass1(worker, pass1Argument) != 0) return kIsoStopped;
  setProgress(w, 25);
  if (w.IsAborted()) return kIsoStopped;

  temporaryImagePath_ = std::move(temporaryImagePath);
  std::uint8_t trackCount = 0;
  if (const ISORETURN r = Pass2(worker, trackCount); r != kIsoOk) return r;

  w.SetTracksReady(1);
  setProgress(w, 75);
  if (w.IsAborted() || w.SyncWithController()) return kIsoStopped;

  const std::uint32_t unit = xa ? kSectorMode2 : 2048;
  ISORETURN imageError = kIsoOk;
  const int fd = createZeroedImage(w, temporaryImagePath_, std::uint64_t(fsAreaSize_ / 2048) * unit, unit, imageError);
  if (fd < 0) return imageError;

  const auto dataBlocks = static_cast<std::uint32_t>((std::uint64_t(fileDataBytes_) + unit - 1) / unit);
  auto result = static_cast<ISORETURN>(disc->PlanWrite(maxTempSpace_, dataBlocks, trackCount));
  sessionStartBlock_ = disc->GetSessionStartAddress();
  if (result == kIsoOk) result = WriteIsoStub(fd);
  if (result == kIsoOk) result = Pass3(worker, fd);
  setProgress(w, 100);
  if (result == kIsoOk && w.IsAborted()) result = kIsoStopped;
  if (::close(fd) != 0 && result == kIsoOk) result = kIsoCannotWriteTemp;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Pass 1: the walk that numbers the directories and sizes directories, path tables and files

int JolietFileSys::Pass1(CVbt* worker, int) {
  CVbt& w = *worker;
  const bool xa = mode2();
  const std::uint32_t blockSize = jolietContainer_->GetLogicalBlockSize();
  const bool compareTimes = jolietContainer_->GetSpecificDateType() == kUseFileDate;
  const std::uint16_t dotRecord = CDDirRecord::dirRecordSize(1, xa);
  const long filesPerStep = std::max((std::max(database_->GetTotalFileCount(), 0l) + 4) / 5, 1l);
  SourceGate sources(compareTimes);
  std::uint32_t position = 0;
  long counted = 0;
  discNames_.reset();

  DNode* root = database_->GetRootNode();
  AddPtRecordSize(CDPtRecord::GetPtRecordSize(std::size_t(1)));
  AddDirRecordSize(dotRecord);
  AddDirRecordSize(dotRecord);
  root->SetDirID(1);
  root->SetLBN(0);
  int currentDir = root->GetRecordNumber();
  std::uint32_t currentSize = 2u * dotRecord;
  std::int32_t nextDirNumber = 2;

  // Adds one record to the directory area and to the directory whose entries are being walked.
  const auto addRecord = [&](std::uint16_t record) {
    dirAreaSize_ = appendDirRecord(dirAreaSize_, record);
    currentSize = appendDirRecord(currentSize, record);
  };

  BFAllIterator it(root);
  AllNode* node = nullptr;
  layoutdb::FileFacts facts;
  bool first = true;
  while (it.GetNext(node)) {
    if (it.newDirectory && !first) {
      database_->setRecordSize(currentDir, static_cast<std::int32_t>(currentSize));
      dirAreaSize_ = roundUp2048(dirAreaSize_);
      DNode* dir = it.GetCurrentDirectory();
      AddPtRecordSize(CDPtRecord::GetPtRecordSize(jolietIdBytes(jolietName(dir))));
      dir->SetDirID(nextDirNumber++);
      dir->SetLBN(static_cast<std::int32_t>((dirAreaSize_ + blockSize - 1) / blockSize));
      AddDirRecordSize(dotRecord);
      AddDirRecordSize(dotRecord);
      currentDir = dir->GetRecordNumber();
      currentSize = 2u * dotRecord;
    }
    first = false;
    if (!node) continue;

    const std::string name = node->GetName();
    std::string path;
    if (ucs2Length(node->GetCompletePathInLayout(path)) > kMaxPathChars) {
      tellAfterSync(w, kMsgPathTooLong, name);
      return 1;
    }

    if (node->GetType() == 'F') {
      auto* file = static_cast<FNode*>(node);
      const SourceGate::Verdict verdict = sources.check(w, *file, facts);
      if (verdict == SourceGate::Verdict::stop) return 1;
      if (verdict == SourceGate::Verdict::removed) continue;

      if (++counted % filesPerStep == 0 && position < 25) {
        position += 5;
        setProgress(w, position);
        if (w.IsAborted()) return 1;
      }
      addRecord(CDDirRecord::dirRecordSize(jolietIdBytes(fileIdentifier(jolietName(node))), xa));
      if (!facts.onFileSystem) {
        const FileSpan span = fileSpan(facts, xa, blockSize, false);
        file->SetPadding(static_cast<std::int32_t>(span.padding));
        fileDataBytes_ += static_cast<std::uint32_t>(span.stored + span.padding);
      }
    } else {
      addRecord(CDDirRecord::dirRecordSize(jolietIdBytes(jolietName(node)), xa));
      w.SetStatusText(formatMessage(hostString(kHostProcessing), {name}));
    }
    if (w.IsAborted()) return 1;
  }
  database_->setRecordSize(currentDir, static_cast<std::int32_t>(currentSize));

  dirAreaSize_ = roundUp2048(dirAreaSize_);
  exactPathTableSize_ = pathTableSize_;
  pathTableSize_ = roundUp2048(pathTableSize_);
  fsAreaSize_ = 2 * pathTableSize_ + headerSize_ + dirAreaSize_;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Pass 2: file placement, track breaks and the hand-over of the tracks


ISORETURN JolietFileSys::Pass2(CVbt* worker, std::uint8_t& trackNumber) {
  CVbt& w = *worker;
  DiscDescriptorBase* disc = w.GetDisc();
  const bool xa = mode2();
  const std::uint32_t blockSize = jolietContainer_->GetLogicalBlockSize();
  const std::uint32_t logicalPer2048 = 2048 / blockSize;
  const std::uint32_t unit = xa ? kSectorMode2 : blockSize;  // what a file counts in
  const long filesPerStep = std::max((std::max(database_->GetTotalFileCount(), 0l) + 9) / 10, 1l);

  std::uint32_t nextFree = logicalPer2048 * sessionStartBlock_ + fsAreaSize_ / blockSize;
  TrackInProgress track;
  track.start = logicalPer2048 * sessionStartBlock_;
  track.length = fsAreaSize_ / blockSize;
  FamIterator files(database_, static_cast<int>(nextFree), 0, 0);

  trackNumber = 1;
  if (!disc || !disc->BeginFileSysTrack(track.record, trackNumber, temporaryImagePath_)) return kIsoFirstTrackRefused;

  const std::uint32_t highestTrack = HighestTrack(*disc);

  const auto extendToWholeBlocks = [&]() { ExtendToWholeBlocks(track, nextFree, xa, blockSize); };
  const auto blocks2048 = [&]() { return xa ? track.length : track.length / logicalPer2048; };

  unsigned long pad = 0;
  bool placedAny = false;
  long placed = 0;
  std::uint32_t position = 25;

  const auto run = [&]() -> ISORETURN {
    for (FNode* file = files.GetNext(); file; file = files.GetNext()) {
      if (file->IsAlreadyOnFSys()) continue;
      const std::string name = file->GetName();
      if (!files.FileFitsInTempSpace()) return refuseFileTooLarge(w, name);

      if (files.IsTrackBreak()) {
        if (!placedAny && file->IsFixed()) return kIsoFixedFirstFile;
        extendToWholeBlocks();
        if (!HandOverTrack(track, blocks2048(), pad, track.hasFiles() ? 1 : 0, files.GetRecordingSpeed(), worker, xa))
          return kIsoTrackRefused;
        if (++trackNumber > highestTrack) {
          (void)w.SyncWithController();
          return kIsoTooManyTracks;
        }
        nextFree = nextTrackStart(nextFree, track.start, pad, unit, xa ? kSectorMode2 : 2048,
                                  kMinimumTrackBlocks * (xa ? 1 : logicalPer2048));
        pad = 0;
        track = TrackInProgress{};
        track.start = nextFree;
        if (!disc->BeginFileSysTrack(track.record, trackNumber, temporaryImagePath_)) {
          (void)w.SyncWithController();
          return kIsoTooManyTracks;
        }
      }

      (void)track.count(*file, xa);

      if (file->IsFixed()) {
        // The blocks before a fixed file belong to the file system or to earlier files; those it
        // skips must be filled by what this track writes (the image in the first track, else the
        // padding of the file before it).
        const auto lbn = static_cast<std::uint32_t>(std::max(file->GetLBN(), 0));
        const bool reachable = lbn >= nextFree && (lbn == nextFree || track.hasFiles() || trackNumber == 1);
        if (!reachable) {
          tellAfterSync(w, kMsgFixedLocation, name);
          return kIsoStopped;
        }
        const std::uint32_t gap = lbn - nextFree;
        if (gap > 0) {
          if (track.hasFiles()) {
            FNode before(database_, nullptr, track.lastFile);
            before.SetPadding(before.GetPadding() + static_cast<std::int32_t>(gap * unit));
          } else {
            fsAreaSize_ += gap * blockSize;
          }
          track.length += gap;
        }
        nextFree = lbn;
      } else {
        file->SetLBN(static_cast<std::int32_t>(nextFree));
      }
      file->SetTrackNumber(trackNumber);

      const FileSpan span = fileSpan(*file, xa, blockSize, false);
      const auto used = static_cast<std::uint32_t>((span.stored + file->GetPadding()) / span.unit);
      track.length += used;
      nextFree += used;
      track.lastFile = file->GetRecordNumber();
      placedAny = true;

      w.SetStatusText(formatMessage(hostString(kHostProcessing), {name}));
      if (++placed % filesPerStep == 0 && position < 75) {
        position += 5;
        setProgress(w, position);
      }
      if (w.IsAborted()) return kIsoStopped;
    }

    setProgress(w, 75);
    if (w.IsAborted()) return kIsoStopped;
    extendToWholeBlocks();
    if (!HandOverTrack(track, blocks2048(), pad, placedAny ? 1 : 0, files.GetRecordingSpeed(), worker, xa))
      return kIsoTrackRefused;
    sessionEndBlock_ = nextFree + static_cast<std::uint32_t>(pad / unit);
    return kIsoOk;
  };

  const ISORETURN result = run();
  if (result != kIsoTooManyTracks && result != kIsoFirstTrackRefused) {
    maxTempSpace_ = static_cast<std::uint32_t>(std::max(files.GetMaxTempSpaceUsed(), 0));
    disc->SetTrackBufferSize(maxTempSpace_);
  }
  return result;
}

}  // namespace fsgen::joliet
