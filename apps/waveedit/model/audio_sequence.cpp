/*
 * Serves a sound file as numbered blocks of bytes, so that editing needs only a few of them in
 * memory. ReadBlock() looks in the cache, then in the work copy, then in the source file, and the
 * presence tables say which block is where. WriteBlock() updates the cache and the file behind it
 * in one call. BeginUndo() and EndUndo() bracket an edit whose reads save the old blocks, and
 * Undo() writes those back. Save() and SaveTo() merge source and work copy into a new file, which
 * then becomes the source. The mutex is recursive because locked methods call each other.
 */
#include "apps/waveedit/model/audio_sequence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "apps/waveedit/model/temp_file_list.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byte_order.h"

namespace waveedit {

namespace le = platform::le;

// Without a slash, find_last_of() gives npos and adding 1 wraps to 0, so the whole string is the
// name. "/a/b.c.wav" gives "b.c"; ".wav" stays ".wav", because a leading dot does not start an
// extension.
std::string FileTitle(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Zero arguments get usable values: 131072 bytes per block and room for one block. A null
// `progress` becomes the do-nothing service, so later code calls progress_ without testing it.
CAudioSequence::CAudioSequence(const std::string& path, std::uint32_t blockSize, std::uint32_t numberOfBlocks,
                               const CWAVESettings& settings, ProgressService* progress)
    : settings_(settings),
      progress_(progress ? progress : &NullProgress::instance()),
      source_(std::make_unique<CRiffWaveFile>(path)),
      blockSize_(blockSize ? blockSize : 131072),
      capacity_(numberOfBlocks ? numberOfBlocks : 1) {}

// The undo copy is deleted from disk, while the work copy is only closed here. The exception is
// swallowed because one leaving a destructor would end the program.
CAudioSequence::~CAudioSequence() {
  if (undo_) DeleteCopy(kUndoCopy);
  if (work_) {
    try {
      work_->Close();
    } catch (const CFileException&) {
    }
  }
}

bool CAudioSequence::OpenExisting() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Stays true when opening fails, so Save() refuses a sequence that has no open source.
  readOnly_ = true;
  if (!source_->Open()) {
    lastError_ = source_->OpenError();
    return false;
  }
  readOnly_ = source_->IsReadOnly();
  format_ = source_->Format();
  // With 131072-byte blocks and 4 bytes per frame this gives 32768 frames. It has to be recomputed
  // whenever the block align changes, since frame positions in the files are index *
  // framesPerBlock_.
  framesPerBlock_ = blockSize_ / format_.blockAlign;
  // Rounds up, so a partial last block gets its own entry: 300000 bytes need 3 blocks of 131072.
  // The sum is made in 64 bits because a data size near 4 GB would wrap in 32.
  std::uint32_t blocks =
      static_cast<std::uint32_t>((std::uint64_t{source_->GetDataSize()} + blockSize_ - 1) / blockSize_);
  return cachePresent_.Init(blocks) && workPresent_.Init(blocks);
}

bool CAudioSequence::CreateNew() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  WaveFormat f;
  f.formatTag = settings_.GetWaveFormat();
  f.channels = settings_.GetNumberOfChannels();
  f.samplesPerSec = settings_.GetSamplingRate();
  // The derived fields follow from the settings: 2 bytes per sample and 2 channels give a block
  // align of 4, and at 44100 Hz 176400 bytes per second.
  f.blockAlign = static_cast<std::uint16_t>(settings_.GetBytesPerSample() * settings_.GetNumberOfChannels());
  f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
  f.bitsPerSample = static_cast<std::uint16_t>(settings_.GetBytesPerSample() * 8);
  if (!f.isEditablePcm()) return false;
  source_->SetFormat(f);
  readOnly_ = true;
  if (!source_->Create(true)) return false;
  readOnly_ = source_->IsReadOnly();
  format_ = source_->Format();
  framesPerBlock_ = blockSize_ / format_.blockAlign;
  // A new file has no blocks yet, so both tables start with zero entries.
  return cachePresent_.Init(0) && workPresent_.Init(0);
}

// Makes the file for a work or undo copy and puts it in the matching member, after deleting a
// former copy of that kind. No samples are copied here; ReadBlock() and the write methods fill it
// block by block.
bool CAudioSequence::CreateCopy(const std::string& path, int kind, const WaveFormat& format) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  auto file = std::make_unique<CRiffWaveFile>(path, &format);
  // Another document with the same title may own the name: number ours.
  std::string stem = path, ext;
  // The dot must come after the last slash, so that a dot in a folder name is not taken for an
  // extension. "/tmp/Take.UND" splits into "/tmp/Take" and ".UND", and the second try is then
  // "/tmp/Take 2.UND".
  if (std::size_t dot = path.find_last_of('.'); dot != std::string::npos && dot > path.find_last_of('/') + 0) {
    stem = path.substr(0, dot);
    ext = path.substr(dot);
  }
  // Only a name that is already taken leads to another try; a different error ends the loop at
  // once. The number stops short of 10000.
  for (int n = 2; !file->Create(true) && errno == EEXIST && n < 10000; ++n)
    file = std::make_unique<CRiffWaveFile>(stem + " " + std::to_string(n) + ext, &format);
  // Blocks arrive in any order (the view may show the end first): the presence table tells
  // which ones the copy holds.
  file->SetAppendOnly(false);
  // Registered after the loop, so the list gets the numbered name and not the one first asked for.
  RegisterTempFile(file->GetPath());
  if (kind == kWorkCopy) {
    if (work_) DeleteCopy(kWorkCopy);
    work_ = std::move(file);
  } else {
    if (undo_) DeleteCopy(kUndoCopy);
    undo_ = std::move(file);
  }
  return true;
}

// Takes the file out of its member first, so the sequence no longer refers to it while it is
// closed and deleted. The state that described the copy is reset even when there was none, in
// which case the result is false. The recorded range undoFirst_ and undoLast_ is left for
// BeginUndo() to reset.
bool CAudioSequence::DeleteCopy(int kind) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  std::unique_ptr<CRiffWaveFile> file;
  if (kind == kWorkCopy) {
    file = std::move(work_);
    workPresent_.ClearAll();
  } else {
    file = std::move(undo_);
    undoWindow_ = false;
    undoIncludesEnd_ = false;
  }
  if (!file) return false;
  try {
    file->Close();
  } catch (const CFileException&) {
  }
  file->Delete();
  return true;
}

// Picks the file whose header answers for length and layout. A work copy counts only once its data
// chunk is finished and not empty; while it is still being filled, its size covers just the blocks
// that have reached it.
const CRiffWaveFile& CAudioSequence::measuringFile() const {
  if (work_ && !work_->IsDataChunkOpen() && work_->GetDataSize() != 0) return *work_;
  return *source_;
}

BlockFormat CAudioSequence::blockFormat() const {
  return {format_.samplesPerSec, static_cast<std::uint16_t>(format_.bitsPerSample / 8), format_.channels};
}

std::uint32_t CAudioSequence::GetLastBlockIndex() const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  std::uint32_t s = measuringFile().GetDataSize();
  // An exact multiple must not count one block too many: with 131072-byte blocks, 262144 bytes
  // give 1 and 262145 give 2. For empty data the unsigned result wraps to 0xFFFFFFFF.
  return s / blockSize_ - (s % blockSize_ == 0 ? 1 : 0);
}

std::uint32_t CAudioSequence::GetFrameCount() const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return measuringFile().GetFrameCount();
}

// The length is given as full blocks before the last one plus the bytes in it: block 2 with 100
// bytes makes 262244 at the default block size.
void CAudioSequence::SetLength(std::uint32_t lastBlock, std::uint32_t bytesInIt) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  editTarget().SetDataSize(lastBlock * blockSize_ + bytesInIt);
}

// After a single recorded block only undoFirst_ is set and undoLast_ is still kNotSet; Undo()
// reads that as a range of one block.
void CAudioSequence::widenUndoRange(std::uint32_t i) {
  if (undoFirst_ == kNotSet)
    undoFirst_ = i;
  else if (undoLast_ == kNotSet)
    undoLast_ = i;
  if (undoFirst_ != kNotSet) undoFirst_ = std::min(undoFirst_, i);
  if (undoLast_ != kNotSet) undoLast_ = std::max(undoLast_, i);
}

// Fills `block` for the index the caller put in m_index; false means that the source has no frames
// there. With `saveForUndo` the content is also put in the undo copy, so an edit must read a block
// this way before it changes it.
bool CAudioSequence::ReadBlock(CDataBlock& block, bool saveForUndo) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Measured before anything below writes to the work copy, whose size and state measuringFile()
  // looks at.
  const std::uint32_t last = GetLastBlockIndex();
  const std::uint32_t index = block.m_index;
  const std::uint32_t ba = format_.blockAlign;
  // The caller's buffer may be smaller than a block, so the frame count is limited to what fits in
  // it.
  const std::uint32_t fpb = std::min(framesPerBlock_, ba ? block.capacity_ / ba : 0);
  bool fromCache = false;
  if (cachePresent_.Test(index)) {
    if (CDataBlock* cached = FindCachedBlock(index)) {
      block.Assign(*cached);
      fromCache = true;
    }
  }
  if (!fromCache) {
    const bool fromWork = work_ && workPresent_.Test(index);
    CRiffWaveFile& file = fromWork ? *work_ : *source_;
    std::uint64_t firstFrame = std::uint64_t{index} * framesPerBlock_;
    // Guards the unsigned subtraction: a block that starts past the end has 0 frames instead of a
    // huge count.
    std::uint64_t have = file.GetFrameCount() > firstFrame ? file.GetFrameCount() - firstFrame : 0;
    std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(fpb, have));
    std::uint32_t got = want ? file.ReadFrames(block.data(), static_cast<std::uint32_t>(firstFrame), want) : 0;
    block.format_ = blockFormat();
    // An empty read from the work copy is not a failure; it goes on as a block of length 0.
    if (got == 0 && !fromWork) {
      block.length_ = 0;
      return false;
    }
    block.length_ = got * ba;
    // The work copy fills lazily: a block that comes from the source is written to the same
    // position in the copy, and its presence bit is set only after the write succeeds.
    if (work_ && !fromWork) {
      try {
        work_->WriteFrames(block.data(), static_cast<std::uint32_t>(firstFrame), got);
      } catch (const CFileException&) {
        // A failed write drops the whole copy, which also clears its presence bits, so later reads
        // go to the source. The caller still gets the exception.
        DeleteCopy(kWorkCopy);
        throw;
      }
      workPresent_.Set(index);
    }
  }
  // Recording needs both an open undo copy and, if a window is set, an index inside it, both ends
  // included. Blocks keep their document position in the undo copy, so Undo() finds them by index.
  if (saveForUndo && undoRecording_ && undo_ &&
      (!undoWindow_ || (undoWindowFirst_ <= index && index <= undoWindowLast_))) {
    try {
      undo_->WriteFrames(block.data(), index * framesPerBlock_, block.length_ / ba);
    } catch (const CFileException&) {
      DeleteCopy(kUndoCopy);
      undoRecording_ = false;
      throw;
    }
    // Once the last block is recorded, the undo copy knows where the document ended, and Undo()
    // may shorten it to that point.
    if (index >= last) undoIncludesEnd_ = true;
    widenUndoRange(index);
  }
  if (!fromCache) {
    AddToCache(block);
    cachePresent_.Set(index);
  }
  return true;
}

// Writes through: the block goes to the cache and, in the same call, to the work copy, or to the
// source when there is no work copy. That is why AddToCache() can drop a block without saving it.
void CAudioSequence::WriteBlock(const CDataBlock& block) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  const std::uint32_t index = block.m_index;
  if (cachePresent_.Test(index) && FindCachedBlock(index)) {
    FindCachedBlock(index)->Assign(block);
    CRiffWaveFile& t = editTarget();
    // Uses the block's own capacity as the block size, so callers must pass blocks whose capacity_
    // equals blockSize_. Index 2 with 1000 bytes ends at 2 * 131072 + 1000 = 263144. The size is
    // only ever raised here, and never past 32 bits.
    std::uint64_t end = std::uint64_t{index} * block.capacity_ + block.length_;
    if (end > t.GetDataSize() && end <= 0xFFFFFFFFull) t.SetDataSize(static_cast<std::uint32_t>(end));
  } else {
    AddToCache(block);
    cachePresent_.Set(index);
  }
  const std::uint32_t frames = format_.blockAlign ? block.length_ / format_.blockAlign : 0;
  if (work_) {
    try {
      work_->WriteFrames(block.data(), index * framesPerBlock_, frames);
    } catch (const CFileException&) {
      DeleteCopy(kWorkCopy);
      throw;
    }
    workPresent_.Set(index);
  } else {
    source_->WriteFrames(block.data(), index * framesPerBlock_, frames);
  }
}

// Clears the bit of the block it drops; setting the bit of the new one is the caller's part. With
// room for three, blocks 0, 1, 2 fill the list in order, 3 replaces 2 and gives 3, 0, 1, then 4
// replaces 1. The caller must make sure the block is not cached yet.
void CAudioSequence::AddToCache(const CDataBlock& block) {
  if (!IsCacheFull()) {
    cache_.emplace_back(block);
    return;
  }
  cachePresent_.Clear(cache_.back().m_index);
  cache_.pop_back();
  cache_.emplace_front(block);
}

// A linear search over a short list. The pointer holds only until that block is dropped, so it
// must not be kept across AddToCache() or FlushCache().
CDataBlock* CAudioSequence::FindCachedBlock(std::uint32_t index) {
  for (CDataBlock& b : cache_)
    if (b.m_index == index) return &b;
  return nullptr;
}

// Nothing is written back, as the files already have the content. Only the bits of blocks in the
// list are cleared.
void CAudioSequence::FlushCache() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  for (const CDataBlock& b : cache_) cachePresent_.Clear(b.m_index);
  cache_.clear();
}

// Relabels the cached blocks with the current format; their bytes are not converted.
void CAudioSequence::UpdateCachedFormats() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  for (CDataBlock& b : cache_) b.format_ = blockFormat();
}

void CAudioSequence::FinishFile(CRiffWaveFile& file) { file.FinishData(); }

// With undo switched off, nothing changes, not even an earlier undo copy. Otherwise the earlier
// copy goes and a new, empty range starts, so there is one level of undo.
void CAudioSequence::BeginUndo() {
  if (!settings_.GetEnableUndo()) return;
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (undo_) DeleteCopy(kUndoCopy);
  // The parts are joined as plain strings, so the working directory has to end with a slash:
  // "/tmp/" and "Take.wav" give "/tmp/Take.UND".
  CreateCopy(settings_.GetWorkingDirectory() + FileTitle(source_->GetPath()) + ".UND", kUndoCopy, format_);
  undoFirst_ = undoLast_ = kNotSet;
  undoRecording_ = true;
}

// Ends the recording but keeps undo_ and the recorded range, which Undo() needs when it opens the
// copy again.
void CAudioSequence::EndUndo() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (undoRecording_ && undo_) {
    undo_->SetDataChunkOpen(true);
    undo_->Close();
  }
  undoRecording_ = false;
}

void CAudioSequence::Undo() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!undo_) return;
  // An undo copy without data holds no blocks to write back, so the document is emptied instead.
  // Cache and presence tables are cleared too, because their entries describe the content just
  // removed.
  if (undo_->GetDataSize() == 0) {
    CRiffWaveFile& t = editTarget();
    t.SeekData(0);
    FinishFile(t);
    // The emptied work copy is as new again: left finished, the first block read back into it
    // would make it the measuring file and the document as long as that block.
    if (work_) work_->SetDataChunkOpen(true);
    DeleteCopy(kUndoCopy);
    FlushCache();
    cachePresent_.ClearAll();
    workPresent_.ClearAll();
    return;
  }
  undo_->Open();
  if (undoLast_ == kNotSet) undoLast_ = undoFirst_;
  const std::uint32_t first = undoFirst_ == kNotSet ? 0 : undoFirst_;
  const std::uint32_t last = undoLast_ == kNotSet ? 0 : undoLast_;
  // Both ends are included: blocks 2 to 5 make 4 steps.
  progress_->BeginProgress(last - first + 1);
  std::uint32_t i = first;
  std::uint32_t lastLength = 0;
  CDataBlock block(0, blockFormat(), blockSize_);
  for (; i <= last && progress_->ContinueFlag(); ++i) {
    block.m_index = i;
    std::uint64_t firstFrame = std::uint64_t{i} * framesPerBlock_;
    std::uint64_t have = undo_->GetFrameCount() > firstFrame ? undo_->GetFrameCount() - firstFrame : 0;
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(framesPerBlock_, have));
    n = n ? undo_->ReadFrames(block.data(), static_cast<std::uint32_t>(firstFrame), n) : 0;
    block.length_ = n * format_.blockAlign;
    block.format_ = blockFormat();
    // WriteBlock() computes the end of the data from this capacity, so it must be the full block
    // size.
    block.capacity_ = blockSize_;
    WriteBlock(block);
    lastLength = block.length_;
    progress_->StepProgress();
    if (!progress_->PumpMessages()) {
      // The break skips the loop's own increment. Counting the finished block here lets a stop
      // right after the last block still pass the i == last + 1 test below.
      ++i;
      break;
    }
  }
  // Shortens a document that the edit had made longer, but only after a full run that included the
  // old end. With last 2 and 1000 bytes in it, data of 400000 bytes is cut to 263144.
  if (i == last + 1 && undoIncludesEnd_) {
    CRiffWaveFile& t = editTarget();
    std::uint64_t end = std::uint64_t{last} * blockSize_ + lastLength;
    if (end < t.GetDataSize()) t.SetDataSize(static_cast<std::uint32_t>(end));
  }
  // The copy goes even when the user stopped halfway, so the rest cannot be undone later.
  DeleteCopy(kUndoCopy);
  progress_->EndProgress();
}

namespace {

// Writes to the committed file; the write-fault seam applies to it as to any sound file.
void putAt(int fd, const std::string& path, std::uint64_t off, const void* data, std::size_t n) {
  if (int e = CRiffWaveFile::writeFault(path)) throw CFileException(CFileException::generic, e, path);
  const auto* p = static_cast<const std::uint8_t*>(data);
  // pwrite() may take fewer bytes than asked, so the loop goes on from where it stopped, and an
  // interrupted call is simply repeated.
  while (n) {
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw CFileException(errno == ENOSPC ? CFileException::diskFull : CFileException::generic, errno, path);
    p += w;
    n -= static_cast<std::size_t>(w);
    off += static_cast<std::uint64_t>(w);
  }
}

// Copies `n` bytes between files in the kernel where it can; what the source lacks is `fill`.
void copyAt(int in, std::uint64_t inOff, std::uint64_t inEnd, int out, const std::string& outPath, std::uint64_t outOff,
            std::uint64_t n, std::uint8_t fill, std::vector<std::uint8_t>& buf) {
  if (int e = CRiffWaveFile::writeFault(outPath)) throw CFileException(CFileException::generic, e, outPath);
  // Limits the copy to what the source holds. If 131072 bytes are asked for and 100000 are left,
  // the other 31072 stay in `n` and are written as `fill` at the end.
  std::uint64_t avail = inOff < inEnd ? std::min(n, inEnd - inOff) : 0;
  bool kernel = true;
  while (avail && kernel) {
    // The call advances the offsets it is given, so it gets copies, and the real ones move by the
    // returned count.
    loff_t a = static_cast<loff_t>(inOff), b = static_cast<loff_t>(outOff);
    ssize_t c = ::copy_file_range(in, &a, out, &b, avail, 0);
    if (c < 0 && errno == EINTR) continue;
    if (c <= 0) {
      // These errors mean that the kernel cannot copy between these two files, not that the copy
      // failed. The read and write loop below then carries on from the offsets reached so far.
      if (c < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
        throw CFileException(errno == ENOSPC ? CFileException::diskFull : CFileException::generic, errno, outPath);
      kernel = false;
      break;
    }
    inOff += static_cast<std::uint64_t>(c);
    outOff += static_cast<std::uint64_t>(c);
    avail -= static_cast<std::uint64_t>(c);
    n -= static_cast<std::uint64_t>(c);
  }
  while (avail) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(avail, buf.size()));
    ssize_t r = ::pread(in, buf.data(), want, static_cast<off_t>(inOff));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    putAt(out, outPath, outOff, buf.data(), static_cast<std::size_t>(r));
    inOff += static_cast<std::uint64_t>(r);
    outOff += static_cast<std::uint64_t>(r);
    avail -= static_cast<std::uint64_t>(r);
    n -= static_cast<std::uint64_t>(r);
  }
  if (n) {
    // One padding buffer of at most 1 MB is written repeatedly, so a long gap does not need memory
    // of its own size.
    std::vector<std::uint8_t> pad(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1 << 20)), fill);
    while (n) {
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, pad.size()));
      putAt(out, outPath, outOff, pad.data(), k);
      outOff += k;
      n -= k;
    }
  }
}

}  // namespace

// Writes the whole document to a temporary file and puts it in place of `target` only when it is
// complete; a failure or Stop before that leaves `target` as it was. Takes no lock itself, so the
// caller must hold mutex_.
bool CAudioSequence::commit(const std::string& target) {
  lastError_.clear();
  CRiffWaveFile& src = *source_;
  // A converted work copy has another sample format than the source, so blocks of the two must not
  // be mixed.
  const bool workOnly = work_ && work_->IsConverted();
  const std::uint64_t srcBlocks = (std::uint64_t{src.GetDataSize()} + blockSize_ - 1) / blockSize_;
  bool allInWork = work_ != nullptr;
  // If the work copy holds every source block, its size counts even when it is smaller than the
  // source, which is how a shortened document stays short.
  for (std::uint64_t i = 0; allInWork && i < srcBlocks; ++i)
    allInWork = workPresent_.Test(static_cast<std::uint32_t>(i));
  std::uint64_t size = src.GetDataSize();
  if (work_) {
    // The work copy speaks for the whole document only when it holds all of it; otherwise the
    // blocks it lacks are still the source's.
    if (workOnly || allInWork || (!work_->IsDataChunkOpen() && work_->GetDataSize() != 0))
      size = work_->GetDataSize();
    else
      size = std::max<std::uint64_t>(size, work_->GetDataSize());
  }
  // Silence is the midpoint 0x80 for unsigned 8-bit samples and 0 for signed wider ones.
  const std::uint8_t silence = format_.bitsPerSample == 8 ? 0x80 : 0;
  const std::uint64_t blocks = (size + blockSize_ - 1) / blockSize_;
  platform::AtomicFile out(target);
  if (!out.status()) {
    lastError_ = out.status().message();
    return false;
  }
  const int fd = out.fd();
  const std::string& outPath = out.tempPath().string();
  std::vector<std::uint8_t> buf(blockSize_);
  progress_->BeginProgress(static_cast<std::uint32_t>(blocks));
  bool stopped = false;
  try {
    // The RIFF size stays 0 for now; it is filled in after the chunk loop, when the total is
    // known.
    std::uint8_t head[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    putAt(fd, outPath, 0, head, 12);
    std::uint64_t pos = 12;
    for (const CRiffWaveFile::Chunk& c : src.Chunks()) {
      std::uint8_t h[8];
      std::memcpy(h, &c.id, 4);
      if (std::memcmp(h, "fmt ", 4) == 0) {
        std::vector<std::uint8_t> body(16);
        format_.encode(body.data());
        body.insert(body.end(), src.FormatExtra().begin(), src.FormatExtra().end());
        // The size is taken before the pad byte is added, as RIFF does not count it: 16 bytes plus
        // 3 extra give a size of 19 and 20 bytes on disk.
        le::put32(h + 4, static_cast<std::uint32_t>(body.size()));
        if (body.size() & 1) body.push_back(0);
        putAt(fd, outPath, pos, h, 8);
        putAt(fd, outPath, pos + 8, body.data(), body.size());
        pos += 8 + body.size();
      } else if (std::memcmp(h, "data", 4) == 0 && c.headerOffset + 8 == src.GetDataOffset()) {
        le::put32(h + 4, static_cast<std::uint32_t>(size));
        putAt(fd, outPath, pos, h, 8);
        pos += 8;
        // Runs of blocks from the same file go over in one copy (at most 64 MB, so Stop is heard).
        auto origin = [&](std::uint64_t i) -> CRiffWaveFile& {
          return work_ && (workOnly || workPresent_.Test(static_cast<std::uint32_t>(i))) ? *work_ : src;
        };
        // At the default block size this is 512 blocks per run. The lower limit of 1 keeps the
        // loop moving when a block is larger than 64 MB.
        const std::uint64_t maxRun = std::max<std::uint64_t>(1, (64u << 20) / blockSize_);
        for (std::uint64_t i = 0; i < blocks && !stopped;) {
          if (!progress_->ContinueFlag()) {
            stopped = true;
            break;
          }
          CRiffWaveFile& from = origin(i);
          std::uint64_t end = i + 1;
          while (end < blocks && end - i < maxRun && &origin(end) == &from) ++end;
          const std::uint64_t at = i * blockSize_;
          // The last run ends at the data size, not at a block border: of 300000 bytes, block 2
          // gets 300000 - 262144 = 37856.
          const std::uint64_t n = std::min<std::uint64_t>(end * blockSize_, size) - at;
          copyAt(from.fd(), from.GetDataOffset() + at, from.GetDataOffset() + std::uint64_t{from.GetDataSize()}, fd,
                 outPath, pos + at, n, silence, buf);
          // Start the write-back now, so the sync before the rename finds little left to do.
          (void)::sync_file_range(fd, static_cast<off64_t>(pos + at), static_cast<off64_t>(n), SYNC_FILE_RANGE_WRITE);
          for (; i < end; ++i) progress_->StepProgress();
          if (!progress_->PumpMessages()) stopped = true;
        }
        // Leaves the chunk loop as well; the unfinished temporary file is discarded further down.
        if (stopped) break;
        pos += size;
        if (size & 1) {
          const std::uint8_t zero = 0;
          putAt(fd, outPath, pos, &zero, 1);
          ++pos;
        }
      } else {
        // Any other chunk goes over as it was, header and pad byte included.
        const std::uint64_t n = 8 + std::uint64_t{c.size} + (c.size & 1);
        copyAt(src.fd(), c.headerOffset, c.headerOffset + n, fd, outPath, pos, n, 0, buf);
        pos += n;
      }
    }
    if (!stopped) {
      // The RIFF size field has 32 bits and does not count its own first 8 bytes, so a larger
      // total is refused before the target is touched.
      if (pos - 8 > 0xFFFFFFFFull) throw CFileException(CFileException::diskFull, EFBIG, target);
      std::uint8_t b4[4];
      le::put32(b4, static_cast<std::uint32_t>(pos - 8));
      putAt(fd, outPath, 4, b4, 4);
      if (::ftruncate(fd, static_cast<off_t>(pos)) != 0) throw CFileException(CFileException::generic, errno, target);
    }
  } catch (const CFileException& e) {
    progress_->EndProgress();
    out.discard();
    lastError_ = e.what();
    return false;
  }
  progress_->EndProgress();
  if (stopped) {
    out.discard();
    lastError_ = "stopped";
    return false;
  }
  if (platform::Result r = out.commit(); !r) {
    lastError_ = r.message();
    return false;
  }
  // The committed file is now the document's file.
  auto next = std::make_unique<CRiffWaveFile>(target);
  if (!next->Open()) {
    lastError_ = target + ": the saved file does not open";
    return false;
  }
  try {
    if (target == src.GetPath()) src.SetDataChunkOpen(false);
    src.Close();
  } catch (const CFileException&) {
  }
  // Destroys the old file object, so `src` must not be used from here on.
  source_ = std::move(next);
  readOnly_ = source_->IsReadOnly();
  format_ = source_->Format();
  framesPerBlock_ = blockSize_ / format_.blockAlign;
  // The new source has the work copy's format now, so a later commit may take blocks from either
  // file again.
  if (work_) work_->SetConverted(false);
  return true;
}

bool CAudioSequence::Save() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (readOnly_) {
    lastError_ = "read only";
    return false;
  }
  // Without a work copy, WriteBlock() has already changed the source itself, and only its end has
  // to be finished. The seek comes first, just as Undo() seeks to 0 before finishing a file it
  // empties.
  if (!work_) {
    try {
      source_->SeekData(source_->GetDataSize());
      FinishFile(*source_);
    } catch (const CFileException& e) {
      lastError_ = e.what();
      return false;
    }
    return true;
  }
  return commit(source_->GetPath());
}

// The paths are compared as text. Another path skips the read-only test, so a read-only document
// can be saved under a new name and continues there.
bool CAudioSequence::SaveTo(const std::string& path) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (path == source_->GetPath()) return Save();
  return commit(path);
}

std::uint16_t CAudioSequence::GetBlockAlign() const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return measuringFile().GetBlockAlign();
}

void CAudioSequence::SetBlockAlign(std::uint16_t align) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  editTarget().SetBlockAlign(align);
  format_.blockAlign = align;
  // A zero align keeps the old frame count, which avoids a division by zero.
  if (align) framesPerBlock_ = blockSize_ / align;
}

std::uint16_t CAudioSequence::GetChannels() const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return measuringFile().GetChannels();
}

void CAudioSequence::SetChannels(std::uint16_t channels) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  editTarget().SetChannels(channels);
  format_.channels = channels;
}

void CAudioSequence::SetBitsPerSample(std::uint16_t bits) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  editTarget().SetBitsPerSample(bits);
  format_.bitsPerSample = bits;
}

void CAudioSequence::SetAvgBytesPerSec(std::uint32_t v) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  editTarget().SetAvgBytesPerSec(v);
  format_.avgBytesPerSec = v;
}

// Closes the source and frees the tables; the work and undo copies stay until the destructor or
// DeleteCopy().
void CAudioSequence::Close() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  try {
    source_->Close();
  } catch (const CFileException&) {
  }
  UnregisterTempFile(source_->GetPath(), settings_.GetWorkingDirectory());
  FlushCache();
  cachePresent_.Free();
  workPresent_.Free();
}

void CAudioSequence::WriteDataBytes(std::uint64_t offset, const std::uint8_t* data, std::uint32_t n) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Raw bytes go only to a work copy, never to the source. A zero `n` is refused too, as offset +
  // n - 1 below would wrap at offset 0.
  if (!work_ || n == 0) throw CFileException(CFileException::generic, 0, source_->GetPath());
  const auto firstBlock = static_cast<std::uint32_t>(offset / blockSize_);
  // The last byte decides, not the one after it: 200 bytes at offset 131000 end at 131199 and so
  // touch blocks 0 and 1.
  const auto lastBlock = static_cast<std::uint32_t>((offset + n - 1) / blockSize_);
  for (std::uint32_t b = firstBlock; b <= lastBlock; ++b) {
    if (!workPresent_.Test(b)) {
      CDataBlock copy(b, blockFormat(), blockSize_);
      ReadBlock(copy, false);
    }
    // The raw write below goes past the cache, so a cached copy would keep serving the old bytes.
    if (cachePresent_.Test(b)) {
      cache_.remove_if([b](const CDataBlock& c) { return c.m_index == b; });
      cachePresent_.Clear(b);
    }
  }
  try {
    work_->SeekData(offset);
    work_->WriteRaw(data, n);
  } catch (const CFileException&) {
    DeleteCopy(kWorkCopy);
    throw;
  }
  for (std::uint32_t b = firstBlock; b <= lastBlock; ++b) workPresent_.Set(b);
}

// Called when the work copy already holds `dataSize` bytes in the new format: it rewrites the
// header, then switches the sequence over. `format` needs a block align above 0. If the file part
// fails, the work copy is dropped and format_ is still the old one.
void CAudioSequence::ApplyConvertedFormat(const WaveFormat& format, std::uint32_t dataSize) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!work_) throw CFileException(CFileException::generic, 0, source_->GetPath());
  try {
    work_->SetFormat(format);
    work_->SetDataSize(std::max(work_->GetDataSize(), dataSize));
    work_->SeekData(dataSize);
    work_->FinishData();
    work_->WriteFormatChunk();
  } catch (const CFileException&) {
    DeleteCopy(kWorkCopy);
    throw;
  }
  format_ = format;
  framesPerBlock_ = blockSize_ / format.blockAlign;
  FlushCache();
  cachePresent_.ClearAll();
  workPresent_.ClearAll();
  // Every block of the converted data is marked present, so ReadBlock() does not fetch one from
  // the source in the old format. 300000 bytes give 2 + 1 = 3 blocks.
  const std::uint32_t blocks = dataSize / blockSize_ + (dataSize % blockSize_ ? 1 : 0);
  for (std::uint32_t b = 0; b < blocks; ++b) workPresent_.Set(b);
}

// Drops the edits held in the work copy and returns to the source's content and format. The cache
// has to go too, as it may hold edited blocks; the undo copy is not touched.
void CAudioSequence::RevertToSource() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (work_) DeleteCopy(kWorkCopy);
  FlushCache();
  cachePresent_.ClearAll();
  workPresent_.ClearAll();
  format_ = source_->Format();
  if (format_.blockAlign) framesPerBlock_ = blockSize_ / format_.blockAlign;
}

}  // namespace waveedit
