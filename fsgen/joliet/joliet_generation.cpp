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

#include "database/fam_iterator.h"
#include "database/host_services.h"
#include "database/iterators.h"
#include "discforge/engine/disc_descriptor.h"
#include "discforge/engine/engine_types.h"
#include "discforge/recording/target_disc.h"
#include "fsgen/isogen/dir_file.h"
#include "fsgen/isogen/dir_record.h"
#include "fsgen/isogen/isogen_strings.h"
#include "fsgen/isogen/path_table.h"
#include "fsgen/isogen/source_check.h"
#include "fsgen/isogen/ui_requests.h"
#include "fsgen/isogen/xa_subheader.h"
#include "fsgen/joliet/joliet_file_name.h"
#include "fsgen/joliet/joliet_file_sys.h"
#include "fsgen/joliet/joliet_records.h"
#include "fsgen/joliet/ucs2.h"
#include "platform/core/registry.h"

namespace fsgen::joliet {

using namespace isogen;

namespace {

constexpr std::uint32_t kSectorMode2 = kMode2ImageBlock;  // 2056: subheader and 2048 data bytes
constexpr std::uint32_t kMinimumTrackBlocks = 300;
constexpr std::uint32_t kTrackGapBlocks = 152;
constexpr std::size_t kMaxPathChars = 255;

// Gives the next multiple of unit, or v itself if it is one already: 2049 becomes 4096, 2048
// stays, 0 stays 0. unit must not be 0, and v + unit - 1 must fit 32 bits.
std::uint32_t roundUp(std::uint32_t v, std::uint32_t unit) { return (v + unit - 1) / unit * unit; }

// A directory of `size` bytes after one more record: a record never crosses a 2048-byte block.
std::uint32_t appendRecord(std::uint32_t size, std::uint16_t record) {
  // At size 2000 there are 48 bytes left in the block, so a 60-byte record starts at 2048 and the
  // result is 2108. On a block boundary the whole 2048 bytes are free.
  if (record > 2048 - size % 2048) size = roundUp(size, 2048);
  return size + record;
}

// A missing key or value counts as off.
bool modifyLayoutInBackground() {
  platform::RegKey key;
  std::uint32_t value = 0;
  if (!platform::RegKey::open(platform::Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge\\Advanced", key)
           .isOk())
    return false;
  return key.queryDword("ModifyLayoutInBackground", value).isOk() && value != 0;
}

VbtQuestion question(VbtQuestion::Kind kind, int id, std::string text, unsigned flags,
                     std::vector<std::string> args = {}) {
  VbtQuestion q;
  q.kind = kind;
  q.id = id;
  q.text = std::move(text);
  q.flags = flags;
  q.args = std::move(args);
  return q;
}

// An empty result means that the synchronisation asked for a stop. Compared with an expected
// answer it is always unequal, so callers that test for kPass1Continue stop in that case too.
std::optional<int> askAfterSync(CVbt& worker, const VbtQuestion& q) {
  if (worker.SyncWithController()) return std::nullopt;
  return worker.Ask(q);
}

void tellAfterSync(CVbt& worker, unsigned id, const std::string& arg) {
  const std::string text = formatMessage(isogenString(id), {arg});
  (void)askAfterSync(worker, question(VbtQuestion::Kind::messageBox, static_cast<int>(id), text,
                                      kMbOk | kMbIconExclamation, {arg}));
}

void tellHost(CVbt& worker, unsigned id, const std::string& arg) {
  const std::string text = formatMessage(hostString(id), {arg});
  (void)worker.Ask(
      question(VbtQuestion::Kind::messageBox, static_cast<int>(id), text, kMbOk | kMbIconExclamation, {arg}));
}

// One scale of 0 to 100 serves the whole generation: Pass1 moves it up to 25, Pass2 from 25 to 75,
// and the driver sets 100 at the end.
void setProgress(CVbt& worker, std::uint32_t position) { worker.SetProgress({0, 100, position}); }

// What a file takes on the image: its bytes (with generated subheaders in Mode 2) and the padding
// to its block (the logical block in Mode 1, a 2056-byte sector in Mode 2).
struct Span {
  std::uint64_t stored = 0;
  std::uint32_t padding = 0;
  std::uint32_t unit = 2048;
};

// A 5000-byte file in Mode 2 without its own subheaders has 3 blocks: stored is 5000 + 24 = 5024,
// padding is 1144, together 3 sectors of 2056. Embedded subheaders are already part of the file's
// size, so nothing is added for them.
Span fileSpan(const FNode& file, bool mode2, std::uint32_t logicalBlockSize) {
  const auto size = static_cast<std::uint64_t>(std::max(file.GetSize(), 0));
  Span s;
  if (!mode2) {
    s.unit = logicalBlockSize;
    s.stored = size;
  } else {
    s.unit = kSectorMode2;
    s.stored = size + (file.HasEmbeddedSubheaders() ? 0 : 8 * ((size + 2047) / 2048));
  }
  // The outer remainder turns a full unit into 0, so a file that ends on a boundary gets no
  // padding.
  s.padding = static_cast<std::uint32_t>((s.unit - s.stored % s.unit) % s.unit);
  return s;
}

// The sector format a file brings into its track (the track's mode is still that of isogen).
DataMode layoutFileMode(const FNode& file, bool mode2) {
  if (!mode2) return kMode1;
  return file.GetDataMode() == kMode2Form2 ? kMode2Form2 : kMode2Form1;
}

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

  // Pass1 adds to pathTableSize_, dirAreaSize_ and fileDataBytes_ without setting them first, so
  // their starting values must be in place before it runs.
  ResetLayoutCounters();
  if (!IsIsoFileSysValid() || !database_ || !database_->GetRootNode()) return kIsoNotUsable;
  database_->SetCompFunction(CompareJolietNames);

  setProgress(w, 0);
  if (Pass1(worker, pass1Argument) != 0) return kIsoStopped;
  setProgress(w, 25);
  if (w.IsAborted()) return kIsoStopped;

  // Stored ahead of Pass2, which hands this path to the tracks; the file itself is created
  // afterwards.
  temporaryImagePath_ = std::move(temporaryImagePath);
  std::uint8_t trackCount = 0;
  if (const ISORETURN r = Pass2(worker, trackCount); r != kIsoOk) return r;

  w.SetTracksReady(1);
  setProgress(w, 75);
  if (w.IsAborted() || w.SyncWithController()) return kIsoStopped;

  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, and a newly
  // created file is open to its owner alone.
  const int fd = ::open(temporaryImagePath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    tellHost(w, kHostTempCreateFailed, temporaryImagePath_);
    return kIsoCannotCreateTemp;
  }
  {
    const std::uint32_t unit = xa ? kSectorMode2 : 2048;
    // Worked out after Pass2, which may enlarge fsAreaSize_ to reach a fixed file. In Mode 2 each
    // 2048 bytes take a 2056-byte sector: 614400 bytes are 300 blocks and give 616800 bytes.
    const std::uint64_t bytes = std::uint64_t(fsAreaSize_ / 2048) * unit;
    const std::vector<char> zeros(std::size_t(64) * unit, 0);
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < bytes;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), bytes - done));
      ok = writeAt(fd, static_cast<std::int64_t>(done), zeros.data(), n) == n;
      done += n;
    }
    if (!ok) {
      ::close(fd);
      tellHost(w, kHostTempWriteFailed, temporaryImagePath_);
      return kIsoCannotWriteTemp;
    }
  }

  const std::uint32_t unit = xa ? kSectorMode2 : 2048;
  const auto dataBlocks = static_cast<std::uint32_t>((std::uint64_t(fileDataBytes_) + unit - 1) / unit);
  // maxTempSpace_ and trackCount both come from Pass2. From here each step runs only if the one
  // before succeeded, and there is no early return, so fd is closed on every path.
  auto result = static_cast<ISORETURN>(disc->PlanWrite(maxTempSpace_, dataBlocks, trackCount));
  sessionStartBlock_ = disc->GetSessionStartAddress();
  if (result == kIsoOk) result = WriteIsoStub(fd);
  if (result == kIsoOk) result = Pass3(worker, fd);
  setProgress(w, 100);
  if (result == kIsoOk && w.IsAborted()) result = kIsoStopped;
  // A failed close is reported just when nothing failed earlier, so it does not hide the first
  // error.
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
  // Splits the files into about five steps, rounded up: 12 files give a step every 3. The minimum
  // of 1 keeps the remainder below from dividing by 0 in an empty layout.
  const long filesPerStep = std::max((std::max(database_->GetTotalFileCount(), 0l) + 4) / 5, 1l);
  const bool background = modifyLayoutInBackground();
  std::uint32_t position = 0;
  long counted = 0;
  bool goPastMissing = false, goPastChanged = false;

  DNode* root = database_->GetRootNode();
  pathTableSize_ += CDPtRecord::GetPtRecordSize(std::size_t(1));
  // The two records are the directory's entries for itself and its parent. The root is set up
  // before the loop, other directories when the walk reaches them.
  dirAreaSize_ = appendRecord(appendRecord(dirAreaSize_, dotRecord), dotRecord);
  root->SetDirID(1);
  root->SetLBN(0);
  // currentDir and currentSize belong to the directory being walked. Its size is stored when the
  // next directory begins, because it is not complete sooner.
  int currentDir = root->GetRecordNumber();
  std::uint32_t currentSize = 2u * dotRecord;
  std::int32_t nextDirNumber = 2;

  // Adds one record to the directory area and to the directory whose entries are being walked.
  const auto addRecord = [&](std::uint16_t record) {
    dirAreaSize_ = appendRecord(dirAreaSize_, record);
    currentSize = appendRecord(currentSize, record);
  };

  BFAllIterator it(root);
  AllNode* node = nullptr;
  bool first = true;
  while (it.GetNext(node)) {
    // The root already has its number and records, so the first step must not open a directory
    // again.
    if (it.newDirectory && !first) {
      // The finished directory's size goes out before currentDir and currentSize are turned over
      // to the new one.
      database_->setRecordSize(currentDir, static_cast<std::int32_t>(currentSize));
      dirAreaSize_ = roundUp(dirAreaSize_, 2048);
      DNode* dir = it.GetCurrentDirectory();
      pathTableSize_ += CDPtRecord::GetPtRecordSize(jolietIdBytes(dir->GetName()));
      dir->SetDirID(nextDirNumber++);
      // Counted from the start of the directory area, where the root is at 0: with 4096 bytes used
      // and 2048-byte blocks this directory gets 2. It has to be taken after the rounding and
      // before the new records are added.
      dir->SetLBN(static_cast<std::int32_t>((dirAreaSize_ + blockSize - 1) / blockSize));
      dirAreaSize_ = appendRecord(appendRecord(dirAreaSize_, dotRecord), dotRecord);
      currentDir = dir->GetRecordNumber();
      currentSize = 2u * dotRecord;
    }
    first = false;
    // A step can bring a new directory without an entry. The test stands behind the block above so
    // that such a directory is still numbered and sized.
    if (!node) continue;

    const std::string name = node->GetName();
    std::string path;
    if (ucs2Length(node->GetCompletePathInLayout(path)) > kMaxPathChars) {
      tellAfterSync(w, kMsgPathTooLong, name);
      return 1;
    }

    if (node->GetType() == 'F') {
      auto* file = static_cast<FNode*>(node);
      if (!file->IsAlreadyOnFSys() && !file->IsOnRemovableMedia()) {
        SourceFacts facts;
        SourceState state = checkSource(*file, compareTimes, facts);
        // A file that has grown past what the signed 32-bit size can hold is handled as missing,
        // and so is taken out of the layout.
        if (state == SourceState::changed && facts.size > INT32_MAX) state = SourceState::missing;
        if (state == SourceState::missing) {
          if (!goPastMissing) {
            const auto answer = askAfterSync(w, question(VbtQuestion::Kind::dialog, kDlgPass1Missing, {}, 0));
            // A refused synchronisation leaves answer empty, which also ends the pass here.
            if (answer != kPass1Continue) return 1;
            goPastMissing = true;
          }
          // The file leaves the layout before anything was counted for it, and continue skips both
          // its record and its data bytes.
          file->RemoveFile();
          if (w.IsAborted()) return 1;
          continue;
        }
        if (state == SourceState::changed) {
          if (!goPastChanged) {
            const VbtQuestion q = question(VbtQuestion::Kind::dialog, kDlgPass1Changed, {}, 0);
            std::optional<int> answer;
            // At normal priority the question goes out directly. Otherwise the background setting
            // answers it by itself, and without that setting the worker synchronises first.
            if (w.GetThreadPriority() == engine::kVbtPriorityNormal) answer = w.Ask(q);
            else if (background) answer = kPass1Continue;
            else answer = askAfterSync(w, q);
            if (answer != kPass1Continue) return 1;
            // An automatic answer is not remembered, so if the worker is raised to normal priority
            // later, the next changed file still brings up the question.
            if (!background || w.GetThreadPriority() == engine::kVbtPriorityNormal) goPastChanged = true;
          }
          // Has to come before fileSpan below, which reads the file's size.
          takeSourceFacts(*file, facts);
        }
      }

      if (++counted % filesPerStep == 0 && position < 25) {
        position += 5;
        setProgress(w, position);
        if (w.IsAborted()) return 1;
      }
      // A file already on the disc still needs its directory record; the test below leaves out
      // just its data.
      addRecord(CDDirRecord::dirRecordSize(jolietIdBytes(fileIdentifier(name)), xa));
      if (!file->IsAlreadyOnFSys()) {
        const Span span = fileSpan(*file, xa, blockSize);
        // Pass2 reads this padding back to work out how many blocks the file takes.
        file->SetPadding(static_cast<std::int32_t>(span.padding));
        fileDataBytes_ += static_cast<std::uint32_t>(span.stored + span.padding);
      }
    } else {
      addRecord(CDDirRecord::dirRecordSize(jolietIdBytes(name), xa));
      w.SetStatusText(formatMessage(hostString(kHostProcessing), {name}));
    }
    if (w.IsAborted()) return 1;
  }
  // No further directory follows to trigger the store in the loop, so the last one is written
  // here.
  database_->setRecordSize(currentDir, static_cast<std::int32_t>(currentSize));

  dirAreaSize_ = roundUp(dirAreaSize_, 2048);
  // The unrounded length is kept first, as the next line overwrites it with whole blocks.
  exactPathTableSize_ = pathTableSize_;
  pathTableSize_ = roundUp(pathTableSize_, 2048);
  // The path table is counted twice because ISO 9660 stores it in both byte orders. A table of 100
  // bytes takes 2048 after rounding and adds 4096 here.
  fsAreaSize_ = 2 * pathTableSize_ + headerSize_ + dirAreaSize_;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Pass 2: file placement, track breaks and the hand-over of the tracks

namespace {

// What is known of the track being filled. Assigning a fresh value starts the next track with no
// length, no files and no sector forms seen.
struct TrackInProgress {
  engine::tagTRACK_N_RESOURCE record;
  std::uint32_t length = 0;  // logical blocks in Mode 1, 2056-byte sectors in Mode 2
  int lastFile = -1;
  bool form1 = false, form2 = false;

  engine::FileSysTrackSource* source() const {
    return dynamic_cast<engine::FileSysTrackSource*>(record.source.get());
  }
  bool hasFiles() const { return lastFile >= 0; }
};

}  // namespace

ISORETURN JolietFileSys::Pass2(CVbt* worker, std::uint8_t& trackNumber) {
  CVbt& w = *worker;
  DiscDescriptorBase* disc = w.GetDisc();
  const bool xa = mode2();
  const std::uint32_t blockSize = jolietContainer_->GetLogicalBlockSize();
  // The block size must divide 2048: 512 gives 4, while a size above 2048 would give 0 and break
  // the remainders below.
  const std::uint32_t logicalPer2048 = 2048 / blockSize;
  const std::uint32_t unit = xa ? kSectorMode2 : blockSize;  // what a file counts in
  const long filesPerStep = std::max((std::max(database_->GetTotalFileCount(), 0l) + 9) / 10, 1l);

  // The first block behind the file system area. With a session start of 0, 2048-byte blocks and
  // an area of 614400 bytes, files begin at block 300.
  std::uint32_t nextFree = logicalPer2048 * sessionStartBlock_ + fsAreaSize_ / blockSize;
  TrackInProgress track;
  // The first track opens with the file system image, so its length starts with that; later tracks
  // start at 0.
  track.length = fsAreaSize_ / blockSize;
  FamIterator files(database_, static_cast<int>(nextFree), 0, 0);

  trackNumber = 1;
  if (!disc || !disc->BeginFileSysTrack(track.record, trackNumber, temporaryImagePath_)) return kIsoFirstTrackRefused;

  std::uint32_t highestTrack = engine::kMaxTracksWithFileSystem;
  if (IsFSysImported()) {
    if (const recording::CTargetDisc* target = disc->GetTargetDisc())
      highestTrack = std::min<std::uint32_t>(highestTrack, target->tracks);
  }

  const auto trackMode = [&]() -> DataMode {
    if (track.form1 && track.form2) return kMode2Mixed;
    if (track.form1) return kMode2Form1;
    if (track.form2) return kMode2Form2;
    // In Mode 2 every counted file sets one of the two flags, so this line is reached by Mode 1
    // tracks and by a Mode 2 track that holds nothing but the file system.
    return track.hasFiles() || !xa ? kMode1 : kMode2Form1;
  };
  // Mode 1 tracks are handed over in 2048-byte blocks. With 512-byte logical blocks a length of
  // 1203 lacks 1, so the last file gets 512 more bytes of padding, and length and nextFree both
  // grow by 1.
  const auto extendToWholeBlocks = [&]() {
    if (xa || !track.hasFiles()) return;
    const std::uint32_t missing = (logicalPer2048 - track.length % logicalPer2048) % logicalPer2048;
    if (missing == 0) return;
    FNode last(database_, nullptr, track.lastFile);
    last.SetPadding(last.GetPadding() + static_cast<std::int32_t>(missing * blockSize));
    track.length += missing;
    nextFree += missing;
  };
  const auto blocks2048 = [&]() { return xa ? track.length : track.length / logicalPer2048; };

  unsigned long pad = 0;
  bool placedAny = false;
  long placed = 0;
  std::uint32_t position = 25;

  // A lambda, so that each return inside it still passes through the temporary space bookkeeping
  // at the end of Pass2.
  const auto run = [&]() -> ISORETURN {
    for (FNode* file = files.GetNext(); file; file = files.GetNext()) {
      if (file->IsAlreadyOnFSys()) continue;
      const std::string name = file->GetName();
      if (!files.FileFitsInTempSpace()) {
        if (w.SyncWithController()) return kIsoStopped;
        const std::string text = formatMessage(isogenString(kMsgFileTooLarge), {name});
        (void)w.Ask(question(VbtQuestion::Kind::messageBox, kMsgFileTooLarge, text, kMbOk | kMbIconExclamation,
                             {name}));
        return kIsoFileTooLarge;
      }

      if (files.IsTrackBreak()) {
        if (!placedAny && file->IsFixed()) return kIsoFixedFirstFile;
        // The old track is completed before its length and mode are read. The current file has not
        // been counted yet, so it does not affect that mode.
        extendToWholeBlocks();
        const DataMode mode = trackMode();
        track.record.track->speed = static_cast<std::uint16_t>(files.GetRecordingSpeed());
        std::optional<FNode> last;
        if (track.hasFiles()) last.emplace(database_, nullptr, track.lastFile);
        if (!UpdatePadAndAddTrack(blocks2048(), pad, track.hasFiles() ? 1 : 0, last ? &*last : nullptr,
                                  track.record, worker, mode))
          return kIsoTrackRefused;
        if (++trackNumber > highestTrack) {
          (void)w.SyncWithController();
          return kIsoTooManyTracks;
        }
        track = TrackInProgress{};
        if (!disc->BeginFileSysTrack(track.record, trackNumber, temporaryImagePath_)) {
          (void)w.SyncWithController();
          return kIsoTooManyTracks;
        }
        // Past the pad and the gap between the tracks.
        const std::uint32_t gapUnit = xa ? kSectorMode2 : 2048;
        // pad is in bytes and is rounded up to whole units. The gap is 152 blocks of 2048 bytes,
        // which is 608 in 512-byte logical blocks and 152 in 2048-byte ones.
        nextFree += static_cast<std::uint32_t>((pad + unit - 1) / unit);
        nextFree += (kTrackGapBlocks * gapUnit + unit - 1) / unit;
        pad = 0;
      }

      // Stands behind the track break so that the file and its form are credited to the track it
      // really goes into.
      if (auto* source = track.source()) source->CountFile(*file);
      const DataMode fileMode = layoutFileMode(*file, xa);
      if (fileMode == kMode2Form1) track.form1 = true;
      if (fileMode == kMode2Form2) track.form2 = true;

      if (file->IsFixed()) {
        // The blocks before a fixed file belong to the file system or to earlier files; those it
        // skips must be filled by what this track writes (the image in the first track, else the
        // padding of the file before it).
        const auto lbn = static_cast<std::uint32_t>(std::max(file->GetLBN(), 0));
        // With nextFree at 1000, a file fixed at 1010 leaves a gap of 10 to fill, while one fixed
        // at 990 would overlap earlier blocks and stops the generation.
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
            // Enlarging the area makes the driver write zeros over the gap when it creates the
            // temporary image.
            fsAreaSize_ += gap * blockSize;
          }
          track.length += gap;
        }
        nextFree = lbn;
      } else {
        file->SetLBN(static_cast<std::int32_t>(nextFree));
      }
      file->SetTrackNumber(trackNumber);

      const Span span = fileSpan(*file, xa, blockSize);
      // The division is exact, since Pass1 chose the padding that way: (5000 + 1144) / 2048 is 3.
      // Padding added later to close a gap is counted where it is added, not here.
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
    // The last track has no break behind it, so it is closed here with the same steps in the same
    // order.
    extendToWholeBlocks();
    const DataMode mode = trackMode();
    track.record.track->speed = static_cast<std::uint16_t>(files.GetRecordingSpeed());
    std::optional<FNode> last;
    if (track.hasFiles()) last.emplace(database_, nullptr, track.lastFile);
    if (!UpdatePadAndAddTrack(blocks2048(), pad, placedAny ? 1 : 0, last ? &*last : nullptr, track.record, worker,
                              mode))
      return kIsoTrackRefused;
    // The end includes the last track's pad, converted from bytes to the unit files are counted
    // in.
    sessionEndBlock_ = nextFree + static_cast<std::uint32_t>(pad / unit);
    return kIsoOk;
  };

  const ISORETURN result = run();
  if (result != kIsoTooManyTracks && result != kIsoFirstTrackRefused) {
    // Recorded even if the pass was stopped part way; a negative maximum is stored as 0.
    maxTempSpace_ = static_cast<std::uint32_t>(std::max(files.GetMaxTempSpaceUsed(), 0));
    disc->SetTrackBufferSize(maxTempSpace_);
  }
  return result;
}

}  // namespace fsgen::joliet
