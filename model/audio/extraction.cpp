// Reading a CD through the ring-buffer managers: audio blocks into a WAV file or a disc image's
// track, data blocks (with their Mode 2 form changes) into an output. The producer and consumer
// threads never show anything themselves: a message is a request that the user-interface thread
// serves while it waits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "model/audio/cd_player.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/engine_env.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace audio {
namespace {

// Bytes of one CD audio block: 588 stereo samples of 4 bytes. Raw data sectors have the same
// length, so the read limit below serves both kinds of run.
constexpr std::uint32_t kAudioBlock = 2352;
// The ring holds this many full reads. With 10 audio blocks per read that is 10 * 2352 * 20 =
// 470400 bytes.
constexpr std::uint32_t kRingReads = 20;
// Upper limit for the block counts taken from the profile: 27 * 2352 = 63504 bytes, while 28
// blocks would pass 65536.
constexpr int kMaxBlocksPerRead = 27;
// Audio state from the back-end's GetStatus that makes readRetried stop playback and try again.
constexpr int kPlaying = 2;

// Built on the first call; C++ makes that initialisation safe when a reading thread and the
// user-interface thread get here together. The %n marks are filled in by formatArgs.
const std::map<unsigned, const char*>& texts() {
  static const std::map<unsigned, const char*> t = {
      {48,
       "There isn't enough free disk space on drive \"%1\" to save the requested digital audio (%2 bytes "
       "required).  Please remove some files from this disk and try again."},
      {55,
       "There isn't enough free memory to read digital audio from the CD-ROM drive (%1K required).  Please "
       "close other applications and try again."},
      {56,
       "An error occurred reading from the CD-ROM drive.  Please ensure the drive is properly connected and "
       "the correct disc is inserted in the drive."},
      {58,
       "An error occurred writing to %1.  Please ensure this disk is not write-protected, and there are at "
       "least %2 of free disk space."},
      {59,
       "Your CD-ROM drive does not support directly reading digital audio.  For more information on drives "
       "which support this feature, consult the README file, or contact Halvane Technical Support."},
      {82, "Copied Block %1 of %2."},
      {89, "Do you wish to abort this operation ?"},
      {134, "%1"},
      {136,
       "The operation cannot be completed because the currently selected CD-ROM drive is not capable of "
       "reading digital audio. Please run the CD-ROM System Test to diagnose this problem."},
      {239,
       "An error occurred writing to the file.  Please ensure this disk is not write-protected, and there are "
       "at least %1 of free disk space."},
      {240,
       "There isn't enough free memory to read data from the CD-ROM drive (%1K required).  Please close other "
       "applications and try again."},
  };
  return t;
}

// Replaces %1 to %9 in one pass, so a "%2" inside an inserted path stays as it is. A mark without
// an argument vanishes, any other % is kept, and "%10" reads as %1 followed by 0.
std::string formatArgs(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const std::size_t n = static_cast<std::size_t>(text[i + 1] - '1');
      if (n < args.size()) out += args[n];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Only a file this program wrote goes: never a device such as /dev/full.
void removeWritten(const std::string& path) {
  // symlink_status does not follow links, so a symbolic link is left alone as well. Errors end up
  // in ec and are dropped: a file that cannot be removed is not reported.
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
    std::filesystem::remove(path, ec);
}

// A monotonic clock, so setting the system time cannot upset the one-second spacing of progress
// reports.
std::uint64_t steadyMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// An unknown id gives an empty text, not an error.
std::string PlayerText(unsigned id) {
  auto it = texts().find(id);
  return it == texts().end() ? std::string() : std::string(it->second);
}

// Repeats until all bytes are out, because write may accept only part of them. A signal before the
// first byte is retried; a result of 0 counts as failure, as looping on it might never end. After
// false, part of the data may already be in the file.
bool FdDataOutput::Write(const std::uint8_t* data, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

// The managers only forward to the player, which holds the state of the run. The chunk methods
// answer 0 to go on, 1 after the last read and 2 for an error already shown to the user.
int CDaxMgr::Produce(Region& chunk) { return owner_.ReadAudioChunk(chunk); }
int CDaxMgr::Consume(Region& chunk) { return owner_.WriteAudioChunk(chunk); }
int CDataIoMgr::Produce(Region& chunk) { return owner_.ReadDataChunk(chunk); }
int CDataIoMgr::Consume(Region& chunk) { return owner_.DeliverDataChunk(chunk); }
// Lets the wait in waitLoop, StopManager or CopyTrackToWave end at once instead of running out its
// 250 ms.
void CDaxMgr::ThreadEnded() { owner_.WakeWaiter(); }
void CDataIoMgr::ThreadEnded() { owner_.WakeWaiter(); }

// ---- requests to the user-interface thread ----

struct CDPlayer::Request {
  // Shared by the waiting thread and the queue. After queueing, answer and done are touched only
  // under requestMutex_, and answer counts only once done is true.
  unsigned id = 0;
  std::string text;
  unsigned style = 0;
  int answer = 0;
  bool done = false;
};

// On uiThread_ the box is shown directly, since queueing there would make the thread wait for
// itself. Other threads queue the request and block, so the user-interface thread must keep
// calling ServeRequests while they run. Without a messageBox_ the text goes to stderr and the
// answer is 0.
int CDPlayer::Message(unsigned id, const std::vector<std::string>& args, unsigned style) {
  auto request = std::make_shared<Request>();
  request->id = id;
  request->text = formatArgs(PlayerText(id), args);
  request->style = style;
  if (std::this_thread::get_id() == uiThread_) {
    if (messageBox_) return messageBox_(id, request->text, style);
    std::fprintf(stderr, "discforge: %s\n", request->text.c_str());
    return 0;
  }
  std::unique_lock<std::mutex> lock(requestMutex_);
  requests_.push_back(request);
  // One condition variable serves both directions, so notify_all is needed: notify_one could wake
  // another reading thread instead of the user-interface thread.
  requestSignal_.notify_all();
  // The wait releases the mutex, which ServeRequests needs to take the request and to store the
  // answer. The predicate ignores wake-ups meant for others.
  requestSignal_.wait(lock, [&] { return request->done; });
  return request->answer;
}

// The empty locked block matters: IsFinished is not guarded by requestMutex_, so without it the
// notification could fall between a waiter's check and its sleep and be lost until the timeout.
void CDPlayer::WakeWaiter() {
  { std::lock_guard<std::mutex> lock(requestMutex_); }
  requestSignal_.notify_all();
}

// Empties the queue, including requests that arrive while a box is open. The mutex is released
// while the box is shown, so another thread can queue its request meanwhile.
bool CDPlayer::ServeRequests() {
  bool served = false;
  for (;;) {
    std::shared_ptr<Request> request;
    {
      std::lock_guard<std::mutex> lock(requestMutex_);
      if (requests_.empty()) break;
      request = requests_.front();
      requests_.pop_front();
    }
    int answer = 0;
    if (messageBox_)
      answer = messageBox_(request->id, request->text, request->style);
    else
      std::fprintf(stderr, "discforge: %s\n", request->text.c_str());
    {
      // Set under the mutex the asking thread waits with, so it cannot miss done and sees the
      // answer that belongs to it.
      std::lock_guard<std::mutex> lock(requestMutex_);
      request->answer = answer;
      request->done = true;
    }
    requestSignal_.notify_all();
    served = true;
  }
  return served;
}

// ---- audio extraction ----

std::unique_ptr<engine::CAsynchIoMgr> CDPlayer::MakeManager(bool audio, std::uint32_t ringBytes) {
  // Running out of memory becomes nullptr, which the callers report with message 55 or 240 in the
  // same way as an unusable manager.
  try {
    if (audio) return std::make_unique<CDaxMgr>(*this, ringBytes);
    return std::make_unique<CDataIoMgr>(*this, ringBytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The destination is set before BeginExtraction, which chooses between file and sink by
// toWaveFile. The consumer thread reads the same fields later.
bool CDPlayer::BeginWaveExtraction(int trackIndex, std::uint32_t offset, std::uint32_t count, const std::string& path) {
  wavePath = path;
  sink_ = nullptr;
  toWaveFile = 1;
  return BeginExtraction(trackIndex, offset, count);
}

bool CDPlayer::BeginSinkExtraction(int trackIndex, std::uint32_t offset, std::uint32_t count,
                                   engine::CDiscImageFile& sink) {
  wavePath.clear();
  sink_ = &sink;
  toWaveFile = 0;
  return BeginExtraction(trackIndex, offset, count);
}

// Closes the descriptor first and then removes by name, so wavePath must still be set when remove
// is true.
void CDPlayer::closeWave(bool remove) {
  waveFile_.reset();
  if (remove) removeWritten(wavePath);
}

// Prepares the read, the file and the door lock, then starts the threads. After true the door is
// locked and EndExtraction must follow, directly or through waitLoop; after false no manager runs
// and no door lock taken here is left.
bool CDPlayer::BeginExtraction(int trackIndex, std::uint32_t offset, std::uint32_t count) {
  if (!usable() || manager_) {
    Message(136);
    return false;
  }
  // Stays 1 while the drive is queried and the file is opened; each way out of this stretch sets
  // it back to 0.
  holdPolling = 1;
  if (backend_->CanReadAudio() <= 0) {
    Message(59);
    holdPolling = 0;
    return false;
  }
  // A profile value of 0 becomes 1 and 50 becomes 27. The result fixes the read size, the ring
  // size and the progress arithmetic, so it must not change during the run.
  blocksPerRead = std::clamp(profileInt_("Settings", "AudioBlocksPerRead", 10), 1, kMaxBlocksPerRead);
  backend_->SetReadSize(blocksPerRead * static_cast<int>(kAudioBlock));

  int start = 0, length = 0;
  std::uint8_t control = 0;
  // The back-end counts tracks from 1, trackIndex from 0.
  backend_->GetTrackEntry(trackIndex + 1, &start, &length, &control);
  int total = 0, reads = 0, buffer = 0;
  // Returns the size in bytes and the number of reads; ReadAudioChunk ends the run by that number
  // of reads, not by counting blocks.
  backend_->BeginAudioRead(static_cast<std::uint32_t>(start) + offset, count, &total, &reads, &buffer, 0, 0);
  totalBytes = static_cast<std::uint32_t>(total);
  readsNeeded = static_cast<std::uint32_t>(reads);
  // The header announces the full length before any audio is read, which is why a run that ends
  // early must not leave its file behind.
  cdrom::BuildWaveHeader(waveHeader_, totalBytes, 0);

  extractBlocks = count;
  bytesWritten = 0;
  readsDone = 0;

  if (toWaveFile) {
    // Truncated only when it holds something: the file system writes a truncated file back at its
    // close, which a fresh temporary copy of a track does not need.
    waveFile_.reset(platform::openRegularAt(AT_FDCWD, wavePath.c_str(), O_WRONLY | O_CREAT, 0644));
    struct stat st {};
    // The steps run in this order and stop at the first failure. Opening without truncation leaves
    // the position at 0, so the header lands at the start of the file.
    const bool written =
        waveFile_.valid() && ::fstat(waveFile_.get(), &st) == 0 &&
        (st.st_size == 0 || ::ftruncate(waveFile_.get(), 0) == 0) &&
        ::write(waveFile_.get(), waveHeader_, sizeof waveHeader_) == static_cast<ssize_t>(sizeof waveHeader_);
    if (!written) {
      // Noted before closeWave resets the descriptor: a path that could not be opened is not
      // deleted.
      const bool created = waveFile_.valid();
      closeWave(created);
      holdPolling = 0;
      Message(58, {wavePath, engine::FormatByteSize(std::uint64_t(extractBlocks) * kAudioBlock)});
      return false;
    }
  }

  // Locked only once the file is ready, so the failures above have no lock to undo.
  backend_->LockDoor(1);
  holdPolling = 0;

  const std::uint32_t ring = static_cast<std::uint32_t>(blocksPerRead) * kAudioBlock * kRingReads;
  manager_ = MakeManager(true, ring);
  if (manager_ && manager_->IsUsable()) {
    manager_->SetThreadPriority(profileInt_("Settings", "DaxThreadPriority", 1));
    manager_->Start();
    return true;
  }
  manager_.reset();
  backend_->LockDoor(0);
  // Nothing will be written: the file holding only the header goes.
  if (toWaveFile) closeWave(true);
  char kb[32];
  // Rounded up to whole K: 470400 bytes are 459.4 K and are shown as 460.
  std::snprintf(kb, sizeof kb, "%lu", static_cast<unsigned long>((std::uint64_t(ring) + 1023) / 1024));
  Message(55, {kb});
  return false;
}

// Returns 0 when the read succeeded, 2 after telling the user. A second attempt is made only if
// the drive was playing audio, which is stopped first. Message blocks this thread until it is
// served.
int CDPlayer::readRetried(const std::function<int()>& read) {
  if (read() == 0) return 0;
  std::uint16_t disc = 0;
  int audio = 0;
  backend_->GetStatus(&disc, &audio);
  if (audio == kPlaying) {
    backend_->StopAudio();
    if (read() == 0) return 0;
  }
  holdPolling = 1;
  Message(56);
  holdPolling = 0;
  return 2;
}

// Producer side. A region too small for one full read returns 0 with used at 0, and nothing is
// read from the drive.
int CDPlayer::ReadAudioChunk(engine::CAsynchIoMgr::Region& chunk) {
  chunk.used = 0;
  if (chunk.length < static_cast<std::uint32_t>(blocksPerRead) * kAudioBlock) return 0;
  int bytes = 0;
  if (readRetried([&] { return backend_->ReadAudioChunk(&bytes, chunk.start); }) != 0) return 2;
  chunk.used = static_cast<std::uint32_t>(bytes);
  // Counts reads, not blocks. With readsNeeded at 3 the first two calls return 0 and the third
  // returns 1.
  const std::uint32_t done = ++readsDone;
  return done >= readsNeeded ? 1 : 0;
}

// Consumer side. With neither a file nor a sink, ok stays false and the run fails.
int CDPlayer::WriteAudioChunk(engine::CAsynchIoMgr::Region& chunk) {
  chunk.used = 0;
  if (chunk.length == 0) return 0;
  std::uint32_t written = 0;
  bool ok = false;
  if (toWaveFile) {
    FdDataOutput out(waveFile_.get());
    ok = out.Write(chunk.start, chunk.length);
    // FdDataOutput does not tell how far it got, so a failed write counts as 0 bytes here even if
    // some reached the file.
    written = ok ? chunk.length : 0;
  } else if (sink_) {
    // A sink that accepts only part of the chunk counts as failed, but the part it took is still
    // added to bytesWritten.
    ok = sink_->WriteBlock(chunk.start, chunk.length, written) && written == chunk.length;
  }
  bytesWritten += written;
  chunk.used = written;
  if (ok) return 0;
  holdPolling = 1;
  const std::string size = engine::FormatByteSize(std::uint64_t(extractBlocks) * kAudioBlock);
  if (toWaveFile)
    Message(58, {wavePath, size});
  else
    Message(239, {size});
  holdPolling = 0;
  return 2;
}

// Serves audio and data runs alike. Without a manager it also gives 0, so waiting on it makes
// sense only after a successful Begin. If both sides failed, the reading error is the one
// reported.
int CDPlayer::GetExtractionStatus() const {
  if (!manager_ || !manager_->IsFinished()) return 0;
  if (manager_->GetProducerStatus() == engine::CAsynchIoMgr::kError) return 2;
  if (manager_->GetConsumerStatus() == engine::CAsynchIoMgr::kError) return 3;
  return 1;
}

// Simply blocking here could deadlock: a reading thread may sit in Message until this thread
// answers. Requests are therefore served until both threads have ended, and only then is
// WaitForEnd called.
void CDPlayer::StopManager() {
  if (!manager_) return;
  manager_->Stop(false);
  // A thread may be waiting for its message: keep serving until both ended.
  while (!manager_->IsFinished()) {
    if (ServeRequests()) continue;
    std::unique_lock<std::mutex> lock(requestMutex_);
    requestSignal_.wait_for(lock, std::chrono::milliseconds(250),
                            [&] { return !requests_.empty() || manager_->IsFinished(); });
  }
  manager_->WaitForEnd();
}

// Runs on the user-interface thread until the run ends or the window cancels it, and then calls
// the matching End method itself. Gives 1 finished, 2 failed, 0 cancelled; a failure already seen
// wins over a cancel.
int CDPlayer::waitLoop(engine::ProgressWindow* window, bool data) {
  const std::uint32_t total = data ? (request_ ? request_->count : 0) : extractBlocks;
  // Progress runs from 0 to the last block's index, so 100 blocks give 99; the test keeps a total
  // of 0 from wrapping round.
  const std::uint32_t last = total ? total - 1 : 0;
  if (window) {
    const std::uint32_t on[] = {1};
    window->Send(engine::ProgressMessage::kEnableStop, on);
  }
  const auto now = [this] { return clockMs ? clockMs() : steadyMs(); };
  std::uint64_t lastReport = now();
  bool failed = false, cancelled = false;
  int status = 0;
  for (;;) {
    if (window && window->MessageWaiting()) {
      window->PumpMessage();
    } else if (!ServeRequests()) {
      // 250 ms, or less when a thread asks something or the reading ends.
      std::unique_lock<std::mutex> lock(requestMutex_);
      requestSignal_.wait_for(lock, std::chrono::milliseconds(250),
                              [&] { return !requests_.empty() || manager_->IsFinished(); });
    }
    // Answers the request that ended the wait, or one that came in while a window message was
    // handled, before the status is looked at.
    ServeRequests();
    status = GetExtractionStatus();
    if (status == 2 || status == 3) failed = true;
    const std::uint64_t t = now();
    if (window && t >= lastReport + 1000) {
      lastReport = t;
      std::uint32_t done = 0;
      // For data readsDone is already in blocks; for audio it counts reads and is multiplied. The
      // last read may be short: 25 blocks in 3 reads of 10 would give 30, so the value is capped
      // at 24.
      if (data)
        done = readsDone;
      else
        done = std::min<std::uint32_t>(readsDone * static_cast<std::uint32_t>(blocksPerRead), last);
      const std::uint32_t values[] = {0, last, done};
      // A non-zero answer to the progress message is the user's cancel, so a cancel takes effect
      // only at these one-second reports.
      if (window->Send(engine::ProgressMessage::kProgress, values) != 0) {
        cancelled = true;
        StopManager();
        break;
      }
    }
    if (status != 0) break;
  }
  // The display is moved to its end and Stop disabled whatever the outcome.
  if (window) {
    const std::uint32_t values[] = {0, last, last};
    window->Send(engine::ProgressMessage::kProgress, values);
    const std::uint32_t off[] = {0};
    window->Send(engine::ProgressMessage::kEnableStop, off);
  }
  if (data)
    EndDataRead();
  else
    EndExtraction();
  if (failed) return 2;
  return !cancelled && status == 1 ? 1 : 0;
}

int CDPlayer::WaitForExtraction(engine::ProgressWindow* window) { return waitLoop(window, false); }

// The threads must end before the file is closed and sink_ cleared, because the consumer writes
// through them. The file is kept; since wavePath is emptied, callers delete an incomplete one by
// their own path.
int CDPlayer::EndExtraction() {
  if (manager_) StopManager();
  if (usable()) backend_->LockDoor(0);
  closeWave(false);
  manager_.reset();
  wavePath.clear();
  sink_ = nullptr;
  return 1;
}

int CDPlayer::ExtractToWaveFile(int trackIndex, std::uint32_t offset, std::uint32_t count, const std::string& path, int,
                                engine::ProgressWindow* window) {
  if (!BeginWaveExtraction(trackIndex, offset, count, path)) return 2;
  const int result = WaitForExtraction(window);
  // A header announcing data the file does not hold is worse than no file.
  if (result != 1) removeWritten(path);
  return result;
}

// Nothing is taken back here after a failure or cancel: blocks the sink has accepted are left to
// its owner.
int CDPlayer::ExtractToSink(int trackIndex, std::uint32_t offset, std::uint32_t count, engine::CDiscImageFile& sink,
                            int, engine::ProgressWindow* window) {
  if (!BeginSinkExtraction(trackIndex, offset, count, sink)) return 2;
  return WaitForExtraction(window);
}

// Like ExtractToWaveFile but without a window, so there is no progress and no cancel; it still
// serves the threads' messages while waiting.
std::uint16_t CDPlayer::CopyTrackToWave(int trackIndex, std::uint32_t offset, std::uint32_t count,
                                        const std::string& path, int) {
  if (!BeginWaveExtraction(trackIndex, offset, count, path)) return 0;
  int status = 0;
  while ((status = GetExtractionStatus()) == 0) {
    if (ServeRequests()) continue;
    std::unique_lock<std::mutex> lock(requestMutex_);
    requestSignal_.wait_for(lock, std::chrono::milliseconds(250),
                            [&] { return !requests_.empty() || manager_->IsFinished(); });
  }
  // status is kept from the loop because GetExtractionStatus gives 0 once the manager is gone.
  EndExtraction();
  if (status == 1) return 1;
  removeWritten(path);
  return 0;
}

// ---- data reads ----

bool CDPlayer::BeginDataRead(int mode, std::uint32_t start, std::uint32_t count, DataOutput& output,
                             std::vector<engine::FormChange>* formChanges) {
  if (!usable() || manager_) {
    Message(136);
    return false;
  }
  // No sizes belong to any other mode.
  if (mode < 1 || mode > 4) return false;
  backend_->LockDoor(1);
  holdPolling = 0;
  // Must be complete before Start, since both threads work on it without checking for null.
  request_ = std::make_unique<DataReadRequest>();
  readsDone = 0;
  DataReadRequest& r = *request_;
  r.nextAddress = start;
  r.count = count;
  r.output = &output;
  r.formChanges = formChanges;
  r.mode = static_cast<std::uint32_t>(mode);
  // Mode 1 arrives as 2048 bytes of user data. The Mode 2 kinds are read as whole raw sectors of
  // 2352 bytes and cut down in DeliverDataChunk.
  r.readSize = mode == 1 ? 2048 : 2352;
  // Mode 2 keeps the 8-byte subheader with the data: 8 + 2048 = 2056 for Form 1, 8 + 2324 = 2332
  // for Form 2.
  r.userSize = mode == 1 ? 2048 : mode == 3 ? 2332 : 2056;
  r.raw = mode != 1;
  r.mixed = mode == 4;
  if (mode == 4) r.mode = 2;  // the form in force; the first sector may change it
  r.blocksPerRead =
      static_cast<std::uint16_t>(std::clamp(profileInt_("Settings", "DataBlocksPerRead", 10), 1, kMaxBlocksPerRead));

  const std::uint32_t ring = std::uint32_t(r.blocksPerRead) * r.readSize * kRingReads;
  manager_ = MakeManager(false, ring);
  if (manager_ && manager_->IsUsable()) {
    manager_->SetThreadPriority(profileInt_("Settings", "DataIoThreadPriority", 1));
    manager_->Start();
    return true;
  }
  char kb[32];
  std::snprintf(kb, sizeof kb, "%lu", static_cast<unsigned long>((std::uint64_t(ring) + 1023) / 1024));
  Message(240, {kb});
  manager_.reset();
  request_.reset();
  backend_->LockDoor(0);
  return false;
}

int CDPlayer::ReadDataChunk(engine::CAsynchIoMgr::Region& chunk) {
  DataReadRequest& r = *request_;
  chunk.used = 0;
  // Takes whole sectors only, limited by the region, the read size and what is left: 25 sectors at
  // 10 per read go as 10, 10 and 5 when the regions are large enough.
  const std::uint32_t n = std::min({chunk.length / r.readSize, std::uint32_t(r.blocksPerRead), r.count - r.done});
  if (n == 0) return 0;
  const auto read = [&] {
    return r.raw ? backend_->ReadRawSectors(r.nextAddress, n, chunk.start)
                 : backend_->ReadSectors(r.nextAddress, n, chunk.start);
  };
  if (readRetried(read) != 0) return 2;
  chunk.used = n * r.readSize;
  r.nextAddress += n;
  r.done += n;
  readsDone = r.done;
  return r.done >= r.count ? 1 : 0;
}

// Records the new form with the output offset where it begins, so it must run before the sector is
// added to delivered. Three Form 1 sectors followed by a Form 2 sector give mode 3 at 3 * 2056 =
// 6168. Repeating the current form records nothing.
void CDPlayer::SetDataMode(std::uint32_t mode) {
  DataReadRequest& r = *request_;
  if (mode == r.mode) return;
  r.mode = mode;
  r.userSize = mode == 3 ? 2332 : 2056;
  if (r.formChanges) r.formChanges->push_back(engine::FormChange{mode, r.delivered});
}

int CDPlayer::DeliverDataChunk(engine::CAsynchIoMgr::Region& chunk) {
  DataReadRequest& r = *request_;
  chunk.used = 0;
  if (chunk.length == 0) return 0;
  std::uint32_t bytes = chunk.length;
  // Raw sectors are packed together inside the chunk itself; Mode 1 data has equal sizes and
  // passes through untouched.
  if (r.readSize > r.userSize || r.mixed) {
    std::uint8_t* out = chunk.start;
    bytes = 0;
    for (std::uint32_t at = 0; at + r.readSize <= chunk.length; at += r.readSize) {
      std::uint8_t* sector = chunk.start + at;
      // Byte 18 is the submode byte of the subheader, after 12 sync and 4 header bytes and two
      // subheader bytes; its bit 0x20 marks Form 2.
      if (r.mixed) SetDataMode((sector[18] & 0x20) ? 3 : 2);
      // Source and target can overlap, hence memmove. The target never overtakes the source, as
      // userSize is below readSize: the second Form 1 sector moves from 2368 to 2056.
      std::memmove(out, sector + 16, r.userSize);
      out += r.userSize;
      bytes += r.userSize;
      r.delivered += r.userSize;
    }
  } else {
    r.delivered += bytes;
  }
  if (!r.output->Write(chunk.start, bytes)) {
    holdPolling = 1;
    Message(239, {engine::FormatByteSize(std::uint64_t(r.userSize) * r.count)});
    holdPolling = 0;
    return 2;
  }
  // Reports the raw bytes taken from the ring, not the smaller number written.
  chunk.used = chunk.length;
  return 0;
}

// Finish runs after the threads have ended, also after a failed or cancelled read. The request is
// freed last because the threads use it.
int CDPlayer::EndDataRead() {
  if (manager_) StopManager();
  if (request_ && request_->output) request_->output->Finish();
  if (usable()) backend_->LockDoor(0);
  holdPolling = 0;
  manager_.reset();
  request_.reset();
  return 1;
}

// A read that could not begin counts as failed; otherwise waitLoop does the cleaning up through
// EndDataRead.
int CDPlayer::ReadDataTrack(int mode, std::uint32_t start, std::uint32_t count, DataOutput& output, int,
                            engine::ProgressWindow* window, std::vector<engine::FormChange>* formChanges) {
  if (!BeginDataRead(mode, start, count, output, formChanges)) return 2;
  return waitLoop(window, true);
}

}  // namespace audio
