// File-system generation on the background worker: the driver, pass 1 (walk and sizes) and pass 2
// (placement and tracks). Pass 3, the image writer, is in image_writer.cpp.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "model/database/fam_iterator.h"
#include "model/database/host_services.h"
#include "model/database/iterators.h"
#include "model/device/target_disc.h"
#include "model/engine/disc_descriptor.h"
#include "platform/core/files.h"
#include "platform/core/registry.h"
#include "plugins/isogen/dir_record.h"
#include "plugins/isogen/generation_support.h"
#include "plugins/isogen/hierarchy_policy.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/oem_text.h"
#include "plugins/isogen/path_table.h"
#include "plugins/isogen/source_check.h"

namespace fsgen::isogen {

// ---------------------------------------------------------------------------------------------
// The worker's side of the passes

bool modifyLayoutInBackground() {
  // A missing key or a value that cannot be read counts as off; a number other than 0 turns it on.
  platform::RegKey key;
  std::uint32_t value = 0;
  if (!platform::RegKey::open(platform::Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge\\Advanced", key)
           .isOk())
    return false;
  return key.queryDword("ModifyLayoutInBackground", value).isOk() && value != 0;
}

VbtQuestion question(VbtQuestion::Kind kind, int id, std::string text, unsigned flags, std::vector<std::string> args) {
  VbtQuestion q;
  q.kind = kind;
  q.id = id;
  q.text = std::move(text);
  q.flags = flags;
  q.args = std::move(args);
  return q;
}

// An empty result means the controller asked for a stop and the question was never shown. Callers
// compare it with the answer that lets them go on, and an empty optional equals no answer, so a
// stop takes the same path as a refusal.
std::optional<int> askAfterSync(CVbt& worker, const VbtQuestion& q) {
  if (worker.SyncWithController()) return std::nullopt;
  return worker.Ask(q);
}

void tellAfterSync(CVbt& worker, unsigned id, const std::string& arg) {
  const std::string text = formatMessage(isogenString(id), {arg});
  (void)askAfterSync(
      worker, question(VbtQuestion::Kind::messageBox, static_cast<int>(id), text, kMbOk | kMbIconExclamation, {arg}));
}

// The background setting is read once here, so changing it during a pass has no effect on that
// pass.
SourceGate::SourceGate(bool compareTimes) : compareTimes_(compareTimes), background_(modifyLayoutInBackground()) {}

SourceGate::~SourceGate() = default;

void SourceGate::lookAhead(layoutdb::Database& db, int root) {
  try {
    ahead_ = std::make_unique<SourceLookAhead>(db, root);
  } catch (const std::system_error&) {
    ahead_.reset();  // no thread to spare: every source is looked at in turn
  }
}

void SourceGate::enterDirectory(int dir) {
  if (ahead_) ahead_->enter(dir);
}

SourceGate::Verdict SourceGate::check(CVbt& w, FNode& file) {
  layoutdb::FileFacts known;
  return check(w, file, known);
}

// On `keep`, `known` holds the facts the caller sizes the file with. On `removed`, the file has
// left the layout and the caller must go on to the next entry without using it.
SourceGate::Verdict SourceGate::check(CVbt& w, FNode& file, layoutdb::FileFacts& known) {
  if (!file.GetFacts(known)) known = layoutdb::FileFacts{};  // gone: its getters read zeros
  if (known.onFileSystem || known.removable) return Verdict::keep;
  // Seen ahead as it should be: kept. Anything else is looked at again now, as it is.
  SourceFacts facts;
  if (ahead_ && ahead_->seenReadable(file.GetRecordNumber(), facts) &&
      compareSource(known, compareTimes_, facts) == SourceState::unchanged)
    return Verdict::keep;
  SourceState state = checkSource(file, known, compareTimes_, facts, &folders_);
  // Once dropped, the look-ahead is not started again by this method: later sources are checked
  // one by one, and `enterDirectory` does nothing.
  if (state != SourceState::unchanged) {
    // Questions may follow, and while they wait the sources seen ahead may change.
    ahead_.reset();
  }
  // Layout sizes are signed 32-bit numbers. A source that has grown to 2,147,483,648 bytes or more
  // cannot be recorded, so it is treated as missing and taken out.
  if (state == SourceState::changed && facts.size > INT32_MAX) state = SourceState::missing;
  if (state == SourceState::missing) {
    // One agreement covers every later missing file seen by this gate.
    if (!goPastMissing_) {
      const auto answer = askAfterSync(w, question(VbtQuestion::Kind::dialog, kDlgPass1Missing, {}, 0));
      if (answer != kPass1Continue) return Verdict::stop;
      goPastMissing_ = true;
    }
    file.RemoveFile();
    return w.IsAborted() ? Verdict::stop : Verdict::removed;
  }
  if (state == SourceState::changed) {
    if (!goPastChanged_) {
      const VbtQuestion q = question(VbtQuestion::Kind::dialog, kDlgPass1Changed, {}, 0);
      std::optional<int> answer;
      // Three ways to consent to a changed source: at normal priority the question is put without
      // a sync, in background mode the change is taken silently, and otherwise the controller is
      // synchronised first.
      if (w.GetThreadPriority() == engine::kVbtPriorityNormal) {
        answer = w.Ask(q);  // the controller already waits for this generation
      } else if (background_) {
        answer = kPass1Continue;
      } else {
        answer = askAfterSync(w, q);
      }
      if (answer != kPass1Continue) return Verdict::stop;
      // Silent consent in background mode is not remembered. If the worker is later raised to
      // normal priority, the next changed file still brings up the question.
      if (!background_ || w.GetThreadPriority() == engine::kVbtPriorityNormal) goPastChanged_ = true;
    }
    takeSourceFacts(file, facts);
    // The facts are read again because the layout has just taken over the source's new ones;
    // sizing from the old copy would give wrong padding and block counts.
    if (!file.GetFacts(known)) known = layoutdb::FileFacts{};
  }
  return Verdict::keep;
}

ISORETURN refuseFileTooLarge(CVbt& w, const std::string& name) {
  if (w.SyncWithController()) return kIsoStopped;
  const std::string text = formatMessage(isogenString(kMsgFileTooLarge), {name});
  (void)w.Ask(question(VbtQuestion::Kind::messageBox, kMsgFileTooLarge, text, kMbOk | kMbIconExclamation, {name}));
  return kIsoFileTooLarge;
}

// Answers an open descriptor that the caller must close, or -1 after telling the user and setting
// `error`. On success `error` is left as it was.
int createZeroedImage(CVbt& w, const std::string& path, std::uint64_t bytes, std::uint32_t unit, ISORETURN& error) {
  const auto tell = [&](unsigned id) {
    const std::string text = formatMessage(hostString(id), {path});
    (void)w.Ask(
        question(VbtQuestion::Kind::messageBox, static_cast<int>(id), text, kMbOk | kMbIconExclamation, {path}));
  };
  const int fd = platform::openRegularAt(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    tell(kHostTempCreateFailed);
    error = kIsoCannotCreateTemp;
    return -1;
  }
  // The file system allocates the space (reading as zeros) without our writing it; one that
  // cannot is written the zeros.
  bool ok = bytes == 0 || ::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0;
  // `errno` counts only when the allocation failed. Just these two codes mean that allocation is
  // not supported; others, such as a full disk, remain failures. A length of 0 skips the call,
  // which would reject it.
  const bool writeZeros = !ok && (errno == EOPNOTSUPP || errno == ENOSYS);
  if (writeZeros) ok = true;
  const std::vector<char> zeros(writeZeros ? std::size_t(64) * unit : 0, 0);
  for (std::uint64_t done = 0; writeZeros && ok && done < bytes;) {
    // The last write may be shorter than the 64-unit buffer. With 2048-byte units, 300000 bytes go
    // out as 131072, 131072 and 37856.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), bytes - done));
    ok = writeAt(fd, static_cast<std::int64_t>(done), zeros.data(), n) == n;
    done += n;
  }
  if (!ok) {
    ::close(fd);
    tell(kHostTempWriteFailed);
    error = kIsoCannotWriteTemp;
    return -1;
  }
  return fd;
}

// ---------------------------------------------------------------------------------------------
// Sizes

std::uint32_t appendDirRecord(std::uint32_t size, std::uint16_t record) {
  // A directory record may not cross a 2048-byte boundary. At size 2000 a 48-byte record just fits
  // and gives 2048, while a 60-byte one moves to the next sector and gives 2108. At an exact
  // multiple the whole sector is free, so nothing is skipped.
  if (record > 2048 - size % 2048) size = roundUp2048(size);
  return size + record;
}

namespace {

// Answers the bytes stored for a file and the padding that fills its last unit. Outside Mode 2
// with 1024-byte blocks, 3000 bytes need 72 of padding, which makes 3 blocks. A negative size
// counts as 0, and an empty file takes no block at all.
FileSpan spanOf(std::int32_t fileSize, bool form2, bool mode2, std::uint32_t logicalBlockSize) {
  const auto size = static_cast<std::uint64_t>(std::max(fileSize, 0));
  FileSpan s;
  if (!mode2) {
    s.unit = logicalBlockSize;
    s.stored = size;
  } else {
    s.unit = form2 ? kForm2ImageBlock : kForm1ImageBlock;
    // Each image block begins with 8 bytes of subheader, so the file's own data fills only the
    // rest. The division below rounds up, giving a partly filled last block its subheader too.
    const std::uint64_t payload = s.unit - 8;
    s.stored = size + 8 * ((size + payload - 1) / payload);
  }
  // The outer remainder turns a full unit into 0, so a file that ends on a unit boundary gets no
  // extra block.
  s.padding = static_cast<std::uint32_t>((s.unit - s.stored % s.unit) % s.unit);
  return s;
}

// A file that carries its own subheaders is its source's bytes, whole sectors of its own form;
// its layout size only counts its user data.
FileSpan embeddedSpanOf(std::int32_t sourceSize, bool form2) {
  FileSpan s;
  s.unit = form2 ? kForm2ImageBlock : kForm1ImageBlock;
  s.stored = static_cast<std::uint64_t>(std::max(sourceSize, 0));
  s.padding = static_cast<std::uint32_t>((s.unit - s.stored % s.unit) % s.unit);
  return s;
}

}  // namespace

// This overload reads the node as it is now, the one below a copy of its facts. Both passes size
// files through them, so the two must keep the same rules. `form2Sectors` off sizes a Form 2 file
// as Form 1, except when it carries its own subheaders.
FileSpan fileSpan(const FNode& file, bool mode2, std::uint32_t logicalBlockSize, bool form2Sectors) {
  if (!mode2) return spanOf(file.GetSize(), false, false, logicalBlockSize);
  const bool ownForm2 = layoutFileMode(file, true) == kMode2Form2;
  if (file.HasEmbeddedSubheaders() != 0) return embeddedSpanOf(file.GetSourceFileSize(), ownForm2);
  return spanOf(file.GetSize(), form2Sectors && ownForm2, true, logicalBlockSize);
}

FileSpan fileSpan(const layoutdb::FileFacts& file, bool mode2, std::uint32_t logicalBlockSize, bool form2Sectors) {
  if (mode2 && file.embeddedSubheaders != 0) return embeddedSpanOf(file.sourceFileSize, file.dataMode == kMode2Form2);
  const bool form2 = mode2 && form2Sectors && file.dataMode == kMode2Form2;
  return spanOf(file.size, form2, mode2, logicalBlockSize);
}

// Adds to the area of all directories together. `Pass1` keeps the size of the current directory
// beside it with the same helper; as each directory starts on a 2048-byte boundary, both skip the
// same sector ends.
void IsoFileSys::AddDirRecordSize(std::uint16_t recordSize) {
  dirAreaSize_ = appendDirRecord(dirAreaSize_, recordSize);
}

int IsoFileSys::IsIsoFileSysValid() const {
  const CVBTPrefs* prefs = database_ ? database_->GetVBTPrefsPtr() : nullptr;
  return !prefs || CVBTPrefs::IsValidGoal(prefs->Goal) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The driver

ISORETURN IsoFileSys::GenerateFileSystem(CVbt* worker, int pass1Argument, std::string temporaryImagePath) {
  // The steps depend on each other: pass 1 finds the size of the file-system area, pass 2 places
  // the files behind it and may still enlarge it, and only then is the image created at its final
  // size for pass 3 to fill. Progress runs 0, 25, 75, 100 across them, with a check for a stop in
  // between.
  if (!worker) return kIsoNotUsable;
  CVbt& w = *worker;
  w.SetState(engine::kVbtStateGenerating);
  DiscDescriptorBase* disc = w.GetDisc();
  const bool mode2 = container_->GetDataMode() == kMode2Form1;

  // The passes add to these counters, so they must start afresh for each generation.
  ResetLayoutCounters();
  if (!IsIsoFileSysValid() || !database_ || !database_->GetRootNode()) return kIsoNotUsable;
  if (const ISORETURN r = PrepareGeneration(w); r != kIsoOk) return r;

  setProgress(w, 0);
  if (Pass1(worker, pass1Argument) != 0) return kIsoStopped;
  setProgress(w, 25);
  if (w.IsAborted()) return kIsoStopped;

  // Must be set before pass 2, which hands this path to the disc with every track it begins.
  temporaryImagePath_ = std::move(temporaryImagePath);
  std::uint8_t trackCount = 0;
  if (const ISORETURN r = Pass2(worker, trackCount); r != kIsoOk) return r;

  w.SetTracksReady(1);
  setProgress(w, 75);
  if (w.IsAborted() || w.SyncWithController()) return kIsoStopped;

  // Exactly the area: with small logical blocks a fixed-location first file may end it
  // between two 2048-byte blocks, and its data follows the image directly.
  const std::uint32_t zeroUnit = mode2 ? kForm1ImageBlock : 2048;
  // In Mode 2 each 2048 bytes of the area take one larger image block: an area of 40960 bytes
  // becomes 20 blocks of `kForm1ImageBlock` bytes.
  const std::uint64_t zeroBytes = mode2 ? std::uint64_t(fsAreaSize_ / 2048) * zeroUnit : fsAreaSize_;
  ISORETURN imageError = kIsoOk;
  const int fd = createZeroedImage(w, temporaryImagePath_, zeroBytes, zeroUnit, imageError);
  if (fd < 0) return imageError;

  // The plan wants whole sectors. Without XA files the summed bytes are rounded up once.
  // Otherwise, outside Mode 2, logical blocks are converted: 5 blocks of 512 bytes are 2560 bytes,
  // hence 2 sectors. That branch also rewrites `fileBlockCount_`, which from then on counts
  // 2048-byte blocks.
  std::uint32_t dataBlocks = fileBlockCount_;
  if (!hierarchy().xaFiles) {
    dataBlocks = static_cast<std::uint32_t>((std::uint64_t(fileDataBytes_) + zeroUnit - 1) / zeroUnit);
  } else if (!mode2) {
    const std::uint64_t bytes = std::uint64_t(fileBlockCount_) * container_->GetLogicalBlockSize();
    fileBlockCount_ = dataBlocks = static_cast<std::uint32_t>((bytes + 2047) / 2048);
  }
  auto result = static_cast<ISORETURN>(disc->PlanWrite(maxTempSpace_, dataBlocks, trackCount));
  sessionStartBlock_ = disc->GetSessionStartAddress();
  if (result == kIsoOk) {
    result = Pass3(worker, fd);
    if (result == kIsoOk) {
      setProgress(w, 100);
      if (w.IsAborted()) result = kIsoStopped;
    }
  }
  // Closing can report a write error that was held back until now. It becomes the result only if
  // nothing failed earlier, so the first error is kept.
  if (::close(fd) != 0 && result == kIsoOk) result = kIsoCannotWriteTemp;
  return result;
}

DiscNames& IsoFileSys::discNames() {
  // Built on first use with the settings of that moment. `Pass1` discards the old object, so
  // changed settings take effect with the next generation.
  if (!discNames_) discNames_ = std::make_unique<DiscNames>(hierarchy().nameRules(*container_));
  return *discNames_;
}

// ---------------------------------------------------------------------------------------------
// The ISO 9660 hierarchy

DiscNames::Rules HierarchyPolicy::nameRules(const IsoPropertyContainer& settings) const {
  // Lengths apply to the name as `spell` gives it, in the code page. In the short form, 11 is 8
  // plus 3, without the '.'.
  const bool longNames = settings.GetFileSysType() == kFSysLongNames;
  DiscNames::Rules rules;
  rules.spell = [](const std::string& name) { return utf8ToOem(name); };
  rules.maxBase = longNames ? 30 : 8;
  rules.maxName = longNames ? 29 : 11;
  return rules;
}

std::size_t HierarchyPolicy::idBytes(const std::string& id) const { return id.size(); }

std::size_t HierarchyPolicy::maxPathLength(const IsoPropertyContainer& settings) const {
  // 0 means no limit: `Pass1` then skips measuring paths altogether.
  return settings.GetFileSysType() == kFSysLongNames ? 255 : 0;
}

std::unique_ptr<FormatDirRec> HierarchyPolicy::dirWindow() const { return std::make_unique<IsoDirRec>(); }
std::unique_ptr<FormatPtRec> HierarchyPolicy::typeLWindow() const { return std::make_unique<TypeL_IsoPtRec>(); }
std::unique_ptr<FormatPtRec> HierarchyPolicy::typeMWindow() const { return std::make_unique<TypeM_IsoPtRec>(); }

const HierarchyPolicy& IsoFileSys::hierarchy() const {
  static const HierarchyPolicy iso;
  return iso;
}

// ---------------------------------------------------------------------------------------------
// Pass 1: the walk that numbers the directories and sizes directories, path tables and files

// Fewer files than this are all looked at on the worker alone.
constexpr long kFilesToLookAhead = 64;

// Walks the layout directory by directory, giving out directory numbers in the order of the walk
// and adding up record sizes. Answers 0 when complete and 1 when the pass must stop. A directory's
// size is known only when the walk leaves it, so it is stored on entering the next one, and for
// the last one after the loop.
int IsoFileSys::Pass1(CVbt* worker, int) {
  CVbt& w = *worker;
  const HierarchyPolicy& policy = hierarchy();
  const bool mode2 = container_->GetDataMode() == kMode2Form1;
  const std::uint32_t blockSize = container_->GetLogicalBlockSize();
  const std::uint8_t deepestFileLevel = policy.deepestFileLevel();
  const std::size_t maxPath = policy.maxPathLength(*container_);
  const bool compareTimes = container_->GetSpecificDateType() == kUseFileDate;
  // The identifiers of '.' and '..' are one byte long, so both records have this size.
  const std::uint16_t dotRecord = CDDirRecord::dirRecordSize(1, mode2);
  // Rounded up so that at most five steps of 5 lead to 25: 12 files give a step every 3 files. The
  // lower bound of 1 keeps the remainder below from dividing by 0 in an empty layout.
  const long filesPerStep = std::max((std::max(database_->GetTotalFileCount(), 0l) + 4) / 5, 1l);
  SourceGate sources(compareTimes);
  const std::string processing = hostString(kHostProcessing);
  std::uint32_t position = 0;
  long counted = 0;
  discNames_.reset();

  // The root: number 1, block 0, its '.' and '..' records.
  DNode* root = database_->GetRootNode();
  AddPtRecordSize(CDPtRecord::GetPtRecordSize(std::size_t(1)));
  AddDirRecordSize(dotRecord);
  AddDirRecordSize(dotRecord);
  root->SetDirID(1);
  root->SetLBN(0);
  noteLaidOut(root->GetRecordNumber(), kSizedByPass1);
  int currentDir = root->GetRecordNumber();
  std::uint32_t currentSize = 2u * dotRecord;
  std::uint8_t entryLevel = 1;  // the level of the current directory's entries
  std::int32_t nextDirNumber = 2;

  // Asks the depth question once; false when the user (or a cancel) says stop.
  const auto depthAllowed = [&]() {
    // A yes is kept in a member, so further entries that are too deep pass without a question. A
    // stop during the sync leaves no answer and counts as a no.
    if (exceedMaxLevel_) return true;
    const std::string text = isogenString(kMsgTooDeep);
    const auto answer =
        askAfterSync(w, question(VbtQuestion::Kind::messageBox, kMsgTooDeep, text, kMbYesNo | kMbIconExclamation));
    if (answer != kIdYes) return false;
    exceedMaxLevel_ = 1;
    return true;
  };

  if (!sourcesJustRead_ && database_->GetTotalFileCount() >= kFilesToLookAhead)
    sources.lookAhead(*database_, root->GetRecordNumber());
  BFAllIterator it(root);
  AllNode* node = nullptr;
  layoutdb::FileFacts facts;
  bool first = true;
  std::size_t dirPathLength = 0;  // the layout path of the directory walked, with its separator
  std::string dirPath;            // that path itself, for the message naming a path too long
  for (;;) {
    // The step and the sizing of its entry in one taking of the node lock, let go before anything
    // that may wait (a question, a pause).
    std::unique_lock step(database_->NodeLock());
    if (!it.GetNext(node)) break;
    // The root also arrives as a new directory, but its number and records were set up above;
    // `first` keeps it from being counted twice.
    if (it.newDirectory && !first) {
      database_->setRecordSize(currentDir, static_cast<std::int32_t>(currentSize));
      // Rounding must come before the block number is taken, since each directory starts in a
      // sector of its own. The number counts from the start of the directory area, where the root
      // is 0: with 4096 bytes used and 1024-byte blocks, this directory gets 4.
      dirAreaSize_ = roundUp2048(dirAreaSize_);
      DNode* dir = it.GetCurrentDirectory();
      AddPtRecordSize(CDPtRecord::GetPtRecordSize(policy.idBytes(discName(dir))));
      dir->SetDirID(nextDirNumber++);
      dir->SetLBN(static_cast<std::int32_t>((dirAreaSize_ + blockSize - 1) / blockSize));
      AddDirRecordSize(dotRecord);
      AddDirRecordSize(dotRecord);
      currentDir = dir->GetRecordNumber();
      noteLaidOut(currentDir, kSizedByPass1);
      currentSize = 2u * dotRecord;
      entryLevel = static_cast<std::uint8_t>(dir->GetTheLevel() + 1);
    }
    if (it.newDirectory) {
      // The names of all children are handed over before any child's disc name is asked for below.
      discNames().noteDirectory(it.currentDirectory, it.GetChildNames());
      sources.enterDirectory(it.currentDirectory);
      if (maxPath != 0) {
        it.GetCurrentDirectory()->GetCompletePathInLayout(dirPath);
        // With a directory path of length 3 this becomes 4, so under a limit of 255 a name of
        // length 251 still fits and one of 252 is refused.
        dirPathLength = dirPath.empty() ? 0 : policy.pathLength(dirPath) + 1;  // and the '\\' after it
      }
    }
    first = false;
    // A step can enter a directory without bringing an entry; the directory itself has been
    // counted by then.
    if (!node) continue;

    const bool isFile = node->GetType() == 'F';
    // A directory's entries lie one level below it, so directories must stop one level earlier
    // than files. With a limit of 8, a file at level 8 passes and a directory at level 8 raises
    // the question. 0 means no limit.
    if (deepestFileLevel != 0 &&
        ((isFile && entryLevel > deepestFileLevel) || (!isFile && entryLevel >= deepestFileLevel))) {
      step.unlock();
      if (!depthAllowed()) return 1;
      step.lock();
    }
    const std::string name = node->GetName();
    if (maxPath != 0) {
      if (dirPathLength + policy.pathLength(name) > maxPath) {
        step.unlock();
        tellAfterSync(w, kMsgPathTooLong, "\\" + (dirPath.empty() ? name : dirPath + "\\" + name));
        return 1;
      }
    }

    if (isFile) {
      auto* file = static_cast<FNode*>(node);
      if (sourcesJustRead_) {
        if (!file->GetFacts(facts)) facts = layoutdb::FileFacts{};
      } else {
        step.unlock();
        const SourceGate::Verdict verdict = sources.check(w, *file, facts);
        if (verdict == SourceGate::Verdict::stop) return 1;
        if (verdict == SourceGate::Verdict::removed) continue;
        step.lock();
      }

      if (++counted % filesPerStep == 0 && position < 25) {
        position += 5;
        step.unlock();
        setProgress(w, position);
        if (w.IsAborted()) return 1;
        step.lock();
      }
      // The version suffix is part of the identifier, so switching it on can lengthen the record.
      const std::uint16_t record = CDDirRecord::dirRecordSize(
          policy.idBytes(fileIdentifier(discNames().of(node, name), addFileVersion_ != 0)), mode2);
      AddDirRecordSize(record);
      currentSize = appendDirRecord(currentSize, record);
      noteLaidOut(file->GetRecordNumber(), kSizedByPass1);
      // A file already on the file system needs its directory record but no new data space, so it
      // adds nothing to the block and byte totals.
      if (!facts.onFileSystem) {
        const FileSpan span = fileSpan(facts, mode2, blockSize, policy.xaFiles);
        file->SetPadding(static_cast<std::int32_t>(span.padding));
        fileBlockCount_ += static_cast<std::uint32_t>((span.stored + span.padding) / span.unit);
        fileDataBytes_ += static_cast<std::uint32_t>(span.stored + span.padding);
      }
    } else {
      const std::uint16_t record = CDDirRecord::dirRecordSize(policy.idBytes(discNames().of(node, name)), mode2);
      AddDirRecordSize(record);
      currentSize = appendDirRecord(currentSize, record);
      step.unlock();
      w.SetStatusText(processing, name);
    }
    if (step.owns_lock()) step.unlock();
    if (w.IsAborted()) return 1;
  }
  // No further directory follows to trigger this, so the last one is closed here.
  database_->setRecordSize(currentDir, static_cast<std::int32_t>(currentSize));

  dirAreaSize_ = roundUp2048(dirAreaSize_);
  // The exact size is saved before rounding. The area holds a type L and a type M table, each
  // filling whole sectors: 100 bytes of records take 2048 twice, 4096 in all.
  exactPathTableSize_ = pathTableSize_;
  pathTableSize_ = roundUp2048(pathTableSize_);
  fsAreaSize_ = 2 * pathTableSize_ + headerSize_ + dirAreaSize_;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Pass 2: file placement, track breaks and the hand-over of the tracks

ISORETURN IsoFileSys::Pass2(CVbt* worker, std::uint8_t& trackNumber) {
  // Gives each file its block and track in the order of the iterator. Throughout, `nextFree`
  // equals `track.start + track.length`, all in logical blocks; a change to one must be matched in
  // the other. A track is handed over when the next one begins, and the last after the loop.
  CVbt& w = *worker;
  DiscDescriptorBase* disc = w.GetDisc();
  const HierarchyPolicy& policy = hierarchy();
  const bool mode2 = container_->GetDataMode() == kMode2Form1;
  const std::uint32_t blockSize = container_->GetLogicalBlockSize();
  const std::uint32_t logicalPer2048 = 2048 / blockSize;
  const long filesPerStep = std::max((std::max(database_->GetTotalFileCount(), 0l) + 9) / 10, 1l);

  // The session start counts 2048-byte blocks and must be scaled. With 1024-byte blocks, a session
  // start of 100 and an area of 40960 bytes, the first file goes to 200 + 40 = 240.
  std::uint32_t nextFree = logicalPer2048 * sessionStartBlock_ + fsAreaSize_ / blockSize;
  TrackInProgress track;
  track.start = logicalPer2048 * sessionStartBlock_;
  track.length = fsAreaSize_ / blockSize;
  FamIterator files(database_, static_cast<int>(nextFree), 0, 0);

  trackNumber = 1;
  if (!disc || !disc->BeginFileSysTrack(track.record, trackNumber, temporaryImagePath_)) return kIsoFirstTrackRefused;

  const std::uint32_t highestTrack = HighestTrack(*disc);

  const auto extendToWholeBlocks = [&]() { ExtendToWholeBlocks(track, nextFree, mode2, blockSize); };
  const auto blocks2048 = [&]() { return mode2 ? track.length : track.length / logicalPer2048; };

  const std::string processing = hostString(kHostProcessing);
  unsigned long pad = 0;
  bool lastWasForm2 = false;
  bool placedAny = false;
  long placed = 0;
  std::uint32_t position = 25;

  // A lambda, so that its early returns still reach the recording of the temporary space after it.
  const auto run = [&]() -> ISORETURN {
    layoutdb::FileFacts facts;
    for (;;) {
      // A file's step and its placement in one taking of the node lock, let go before anything
      // that may wait (a question, a track handed over, a pause).
      std::unique_lock step(database_->NodeLock());
      FNode* file = files.GetNext();
      if (!file) break;
      // Placing a file changes its block and track only: the rest is read once here.
      if (!file->GetFacts(facts)) {
        facts = layoutdb::FileFacts{};
        facts.dataMode = Database::GetGlobalDataMode();
      }
      if (facts.onFileSystem) continue;
      const std::string name = file->GetName();
      if (!files.FileFitsInTempSpace()) {
        step.unlock();
        return refuseFileTooLarge(w, name);
      }

      if (files.IsTrackBreak()) {
        // With nothing placed yet, this break would leave the image alone in the first track, and
        // a file at a fixed place is not accepted as the start of the next.
        if (!placedAny && file->IsFixed()) return kIsoFixedFirstFile;
        step.unlock();
        // The order matters: the length is made whole before it is converted to 2048-byte blocks,
        // the hand-over then sets `pad`, and the next track's start is worked out from that pad.
        extendToWholeBlocks();
        if (!HandOverTrack(track, blocks2048(), pad, track.hasFiles() ? 1 : 0, files.GetRecordingSpeed(), worker,
                           mode2))
          return kIsoTrackRefused;
        if (++trackNumber > highestTrack) {
          (void)w.SyncWithController();
          return kIsoTooManyTracks;
        }
        const std::uint32_t unit = lastWasForm2 ? kForm2ImageBlock : mode2 ? kForm1ImageBlock : blockSize;
        const std::uint32_t gapUnit = lastWasForm2 ? kForm2ImageBlock : mode2 ? kForm1ImageBlock : 2048;
        // Outside Mode 2 positions count logical blocks, so the minimum track length is scaled as
        // well: with 1024-byte blocks, 300 becomes 600.
        nextFree = nextTrackStart(nextFree, track.start, pad, unit, gapUnit,
                                  kMinimumTrackBlocks * (mode2 ? 1 : logicalPer2048));
        // A hand-over without files leaves `pad` untouched, so an old value would be counted
        // again.
        pad = 0;
        track = TrackInProgress{};
        track.start = nextFree;
        if (!disc->BeginFileSysTrack(track.record, trackNumber, temporaryImagePath_)) {
          (void)w.SyncWithController();
          return kIsoTooManyTracks;
        }
        step.lock();
      }

      // Counted after a possible break, so the file's mode goes to the track it is really in.
      const DataMode fileMode = track.count(*file, mode2);

      if (file->IsFixed()) {
        const auto lbn = static_cast<std::uint32_t>(std::max(facts.lbn, 0));
        // The blocks it skips must be filled by something this track writes: the file-system
        // image in the first track, else the padding of the file before it in the track.
        const bool reachable = lbn >= nextFree && (lbn == nextFree || track.hasFiles() || trackNumber == 1);
        if (!reachable) {
          step.unlock();
          tellAfterSync(w, kMsgFixedLocation, name);
          return kIsoStopped;
        }
        // Padding before a fixed file: with `nextFree` at 500 and the file at 520, 20 blocks must
        // be filled. A place before 500 was refused above, because it would overlap what is
        // already laid out.
        const std::uint32_t gap = lbn - nextFree;
        if (gap > 0) {
          if (track.hasFiles()) {
            // The file order pads the file before a fixed one up to it; whatever it left is
            // padded here.
            FNode before(database_, nullptr, track.lastFile);
            const FileSpan span = fileSpan(before, mode2, blockSize, policy.xaFiles);
            // The end of the previous file includes padding it already has. If it starts at 100
            // and takes 10 units, it ends at 110; a fixed file at 115 then adds 5 units, and
            // nothing is added when it already reaches that far.
            const std::uint64_t end = std::uint64_t(std::max(before.GetLBN(), 0)) +
                                      (span.stored + std::uint64_t(std::max(before.GetPadding(), 0))) / span.unit;
            if (end < lbn) before.SetPadding(before.GetPadding() + static_cast<std::int32_t>((lbn - end) * span.unit));
          } else {
            // No file precedes it in the first track, so the image itself grows over the gap. This
            // is why the driver creates the image only after this pass.
            fsAreaSize_ += gap * blockSize;
          }
          track.length += gap;
        }
        nextFree = lbn;
      } else {
        file->SetLBN(static_cast<std::int32_t>(nextFree));
      }
      file->SetTrackNumber(trackNumber);
      noteLaidOut(file->GetRecordNumber(), kPlacedByPass2);

      const FileSpan span = fileSpan(facts, mode2, blockSize, policy.xaFiles);
      // Uses the padding stored with the file, not `span.padding`, because it may be larger than
      // what fills the last unit.
      const auto used = static_cast<std::uint32_t>((span.stored + facts.padding) / span.unit);
      track.length += used;
      nextFree += used;
      track.lastFile = file->GetRecordNumber();
      // Remembered for the next break and the session end, where the pad is measured in the
      // sectors of the last file.
      lastWasForm2 = policy.xaFiles && fileMode == kMode2Form2;
      placedAny = true;
      step.unlock();

      w.SetStatusText(processing, name);
      if (++placed % filesPerStep == 0 && position < 75) {
        position += 5;
        setProgress(w, position);
      }
      if (w.IsAborted()) return kIsoStopped;
    }

    setProgress(w, 75);
    if (w.IsAborted()) return kIsoStopped;
    extendToWholeBlocks();
    if (!HandOverTrack(track, blocks2048(), pad, placedAny ? 1 : 0, files.GetRecordingSpeed(), worker, mode2))
      return kIsoTrackRefused;
    // The pad after the last file is in that file's sectors.
    const std::uint32_t lastUnit = lastWasForm2 ? kForm2ImageBlock : mode2 ? kForm1ImageBlock : blockSize;
    // The policy decides how a partial unit counts: 5000 bytes of pad in 2048-byte units add 3
    // blocks when rounded up, otherwise 2.
    sessionEndBlock_ =
        nextFree + static_cast<std::uint32_t>((pad + (policy.padEndRoundsUp ? lastUnit - 1 : 0)) / lastUnit);
    return kIsoOk;
  };

  const ISORETURN result = run();
  // Other outcomes, a stop included, still record the largest temporary space the iterator
  // reported; the driver passes it to the write plan.
  if (result != kIsoTooManyTracks && result != kIsoFirstTrackRefused) {
    maxTempSpace_ = static_cast<std::uint32_t>(std::max(files.GetMaxTempSpaceUsed(), 0));
    disc->SetTrackBufferSize(maxTempSpace_);
  }
  return result;
}

std::uint32_t IsoFileSys::HighestTrack(DiscDescriptorBase& disc) {
  std::uint32_t highest = engine::kMaxTracksWithFileSystem;
  // With an imported session, the track count of the target disc can lower the limit but never
  // raise it.
  if (IsFSysImported()) {
    if (const device::CTargetDisc* target = disc.GetTargetDisc())
      highest = std::min<std::uint32_t>(highest, target->tracks);
  }
  return highest;
}

void IsoFileSys::ExtendToWholeBlocks(TrackInProgress& track, std::uint32_t& nextFree, bool mode2,
                                     std::uint32_t blockSize) {
  if (mode2 || !track.hasFiles()) return;
  const std::uint32_t logicalPer2048 = 2048 / blockSize;
  // With 512-byte blocks a track of 10 needs 2 more to reach 12, three whole sectors; one of 12
  // needs none. The added blocks become padding of the track's last file, so that something writes
  // them.
  const std::uint32_t missing = (logicalPer2048 - track.length % logicalPer2048) % logicalPer2048;
  if (missing == 0) return;
  FNode last(database_, nullptr, track.lastFile);
  last.SetPadding(last.GetPadding() + static_cast<std::int32_t>(missing * blockSize));
  track.length += missing;
  nextFree += missing;
}

int IsoFileSys::HandOverTrack(TrackInProgress& track, unsigned long trackBlocks, unsigned long& padBytes, int pad,
                              int speed, CVbt* worker, bool mode2) {
  const DataMode mode = track.mode(mode2);
  track.record.track->speed = static_cast<std::uint16_t>(speed);
  std::optional<FNode> last;
  // Held in this scope because the call below receives a pointer to it; a track without files
  // passes null.
  if (track.hasFiles()) last.emplace(database_, nullptr, track.lastFile);
  return UpdatePadAndAddTrack(trackBlocks, padBytes, pad, last ? &*last : nullptr, track.record, worker, mode);
}

int IsoFileSys::UpdatePadAndAddTrack(unsigned long trackBlocks, unsigned long& padBytes, int pad, FNode* lastFile,
                                     engine::tagTRACK_N_RESOURCE& track, CVbt* worker, DataMode mode) {
  DiscDescriptorBase* disc = worker ? worker->GetDisc() : nullptr;
  if (!disc) return 0;
  auto* source = dynamic_cast<engine::FileSysTrackSource*>(track.source.get());
  const auto unitOf = [](DataMode m) -> std::uint32_t {
    return m == kMode2Form1 ? kForm1ImageBlock : m == kMode2Form2 ? kForm2ImageBlock : 2048;
  };
  std::uint32_t unit = unitOf(mode);
  // A mixed track has no single sector size, so the pad follows the form of its last file.
  if (mode == kMode2Mixed) unit = lastFile ? unitOf(layoutFileMode(*lastFile, true)) : 2048;

  // Without a file to carry it no pad can be written: asking for one answers 0, and not asking
  // adds the track with `padBytes` unchanged.
  if (!lastFile || !pad) {
    if (!lastFile && pad) return 0;
    // A track of the image alone is written at least 300 blocks long.
    if (source)
      source->SetLengthInBlocks(std::max<std::uint32_t>(static_cast<std::uint32_t>(trackBlocks), kMinimumTrackBlocks));
    return disc->AddTrack(track, mode);
  }

  const CVBTPrefs* prefs = database_ ? database_->GetVBTPrefsPtr() : nullptr;
  // The layout's preferences win; without them the program setting applies, 10 sectors if it is
  // not set.
  const std::uint32_t safety =
      prefs ? prefs->GetSafetyPadSectors()
            : static_cast<std::uint32_t>(HostServices::current().profileInt("Advanced", "SafetyPadInSectors", 10));
  // For a safety pad of 10 sectors of 2048 bytes and a track of 250 blocks, this is 20480 bytes
  // plus 50 missing sectors, 122880 in all. That is 60 blocks, so the track is announced with 310.
  padBytes = static_cast<unsigned long>(safety) * unit;
  if (trackBlocks < kMinimumTrackBlocks) padBytes += (kMinimumTrackBlocks - trackBlocks) * unit;
  // The pad is added to padding the file may already have from block filling, and is written as
  // part of that file.
  lastFile->SetPadding(lastFile->GetPadding() + static_cast<std::int32_t>(padBytes));
  if (source) source->SetLengthInBlocks(static_cast<std::uint32_t>(trackBlocks + (padBytes + unit - 1) / unit));
  return disc->AddTrack(track, mode);
}

}  // namespace fsgen::isogen
