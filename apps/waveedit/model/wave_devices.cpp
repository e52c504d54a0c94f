/*
 * Moves sample blocks between a document and the media source or sink, with one thread per open
 * device. Queue wraps a block in a header and appends it; the thread takes the front one, reads or
 * writes it with the lock released, and hands it to the callback. The mutex m_ guards the queue
 * and the state flags, and cv_ wakes the thread when they change. On the owner's side
 * PlaybackBuffers turns each returned header into the next queueing, or frees its block and
 * request.
 */
#include "apps/waveedit/model/wave_devices.h"

#include "apps/waveedit/model/audio_sequence.h"
#include "platform/core/thread.h"

namespace waveedit {

namespace {
std::mutex tableLock;
FormatTable& table() {
  static FormatTable t;
  return t;
}
}  // namespace

void SetAcceptedFormats(FormatTable t) {
  std::lock_guard<std::mutex> g(tableLock);
  table() = std::move(t);
}

bool CQueuedWaveDevice::IsFormatSupported(const WaveFormat& format) const {
  if (!format.isEditablePcm()) return false;
  std::lock_guard<std::mutex> g(tableLock);
  // The table is called with tableLock held, so it must not call SetAcceptedFormats or
  // IsFormatSupported itself.
  return !table() || table()(format, IsOutput());
}

bool CQueuedWaveDevice::Queue(CDataBlock& block, PlayRequest* request) {
  if (!IsOpen()) return false;
  // On refusal nothing has been queued, and the block and request remain the caller's.
  WaveHeader* h = PrepareHeader(block, request);
  if (!h) return false;
  {
    std::lock_guard<std::mutex> g(m_);
    queue_.push_back(h);
  }
  cv_.notify_all();
  return true;
}

void CQueuedWaveDevice::startThread(const char* name, bool running) {
  {
    // The flags are set before the thread exists. `ending_` is still true from the last
    // stopThread, and a reopened device's thread would return at once if it were not cleared.
    std::lock_guard<std::mutex> g(m_);
    running_ = running;
    ending_ = false;
  }
  thread_ = std::thread([this, name] {
    platform::setCurrentThreadName(name);
    run();
  });
}

void CQueuedWaveDevice::stopThread() {
  {
    std::lock_guard<std::mutex> g(m_);
    ending_ = true;
  }
  cv_.notify_all();
  // Joins the device's thread, so this must not be reached from the done callback, which can run
  // on that thread.
  if (thread_.joinable()) thread_.join();
}

bool CQueuedWaveDevice::setRunning(bool on) {
  if (!IsOpen()) return false;
  {
    std::lock_guard<std::mutex> g(m_);
    running_ = on;
  }
  cv_.notify_all();
  return true;
}

std::deque<WaveHeader*> CQueuedWaveDevice::takeQueued(bool running) {
  std::deque<WaveHeader*> pending;
  std::lock_guard<std::mutex> g(m_);
  // Emptying the queue and setting the state under one lock keeps the thread from taking a buffer
  // in between. The callers run the callbacks after the lock is released.
  pending.swap(queue_);
  running_ = running;
  return pending;
}

bool CWaveInDevice::Open(const WaveFormat& format) {
  if (source_ || !IsFormatSupported(format)) return false;
  auto source = media::MakeSource();
  if (!source || source->Open({format.channels, format.samplesPerSec, format.bitsPerSample}) != 0) return false;
  source_ = std::move(source);
  // The thread starts last because run uses source_ without checking it.
  startThread("waveedit in", false);
  return true;
}

void CWaveInDevice::run() {
  for (;;) {
    WaveHeader* h = nullptr;
    {
      std::unique_lock<std::mutex> g(m_);
      // A partly filled buffer in `filling_` blocks the taking of further ones, so recorded data
      // stays in order.
      cv_.wait(g, [this] { return ending_ || (running_ && !filling_ && !queue_.empty()); });
      if (ending_) return;
      h = queue_.front();
      queue_.pop_front();
      filling_ = h;
      reading_ = true;
    }
    // Read runs without the lock so that Queue and Pause need not wait for the input; `reading_`
    // tells Reset that the buffer is in use.
    const std::size_t got = source_->Read(std::span(h->data + h->recorded, h->length - h->recorded));
    std::lock_guard<std::mutex> g(m_);
    reading_ = false;
    h->recorded += static_cast<std::uint32_t>(got);
    if (h->recorded == h->length) {
      filling_ = nullptr;
      // The callback runs with m_ held here, so it must not call back into the device: Queue would
      // lock the same mutex again.
      finished(h);
    }  // else the input ran dry: held until Reset returns it
    cv_.notify_all();
  }
}

bool RequeueNext(CWaveDevice& device, PlayRequest& r, std::int32_t lastEnd) {
  // The caller has checked that this stays within lastIndex. With step 2 over blocks 0 to 4, one
  // request visits 0, 2, 4 and the other 1, 3.
  r.index += r.step;
  r.block->m_index = r.index;
  r.sequence->ReadBlock(*r.block);
  r.start = 0;
  r.end = static_cast<std::int32_t>(r.block->length_);
  if (lastEnd >= 0 && r.index == r.lastIndex) r.end = lastEnd;
  return device.Queue(*r.block, &r);
}

bool PlaybackBuffers::Start(CWaveDevice& device, CAudioSequence& sequence, std::uint32_t first, std::uint32_t last,
                            std::uint32_t step, std::int32_t startOffset, std::int32_t lastEnd) {
  inFlight_ = 0;
  for (std::uint32_t i = first; i < first + step && i <= last; ++i) {
    auto* b = new CDataBlock(i, {}, sequence.GetBlockSize());
    sequence.ReadBlock(*b);
    auto* r = new PlayRequest{&sequence, b, i, step, last, 0, static_cast<std::int32_t>(b->length_)};
    if (i == first) r->start = startOffset;
    if (lastEnd >= 0 && i == last) r->end = lastEnd;
    // When start and end fall in one block, an offset of 500 with an end of 300 becomes an empty
    // buffer at 500. PrepareHeader would refuse a negative length, while an empty buffer still
    // comes back through the callback.
    if (r->end < r->start) r->end = r->start;
    ++attempts_;
    if (!device.Queue(*b, r)) {
      delete b;
      delete r;
      continue;
    }
    ++inFlight_;
    lastQueued_ = i;
  }
  return inFlight_ != 0;
}

bool PlaybackBuffers::Returned(CWaveDevice* device, WaveHeader* header, bool more, std::int32_t lastEnd) {
  // Taken out first, because the header is freed next.
  PlayRequest* r = header->user;
  if (device)
    device->UnprepareHeader(header);
  else
    delete header;
  --inFlight_;
  if (more && device && r->index + r->step <= r->lastIndex) {
    ++attempts_;
    if (RequeueNext(*device, *r, lastEnd)) {
      ++inFlight_;
      lastQueued_ = r->index;
      return false;  // the request travels on with its block
    }
  }
  // Reached at the end of the range, when stopping, or when the device refused the block. For
  // blocks 0 to 4 in steps of 2, the return of 3 leaves one buffer out and the return of 4 gives
  // true.
  delete r->block;
  delete r;
  return inFlight_ == 0;
}

bool CWaveInDevice::Reset() {
  if (!source_) return false;
  std::deque<WaveHeader*> pending;
  {
    std::unique_lock<std::mutex> g(m_);
    running_ = false;
    cv_.wait(g, [this] { return !reading_; });  // never hand back a buffer being filled
    // The partly filled buffer is older than anything queued, so it is handed back first.
    if (filling_) pending.push_back(filling_);
    filling_ = nullptr;
  }
  for (WaveHeader* h : takeQueued(false)) pending.push_back(h);
  for (WaveHeader* h : pending) finished(h);
  return true;
}

bool CWaveInDevice::Close() {
  if (!source_) return false;
  Reset();
  // The thread must have ended before source_ is released, since run reads from it without the
  // lock.
  stopThread();
  source_->Close();
  source_.reset();
  return true;
}

WaveHeader* CWaveInDevice::PrepareHeader(CDataBlock& block, PlayRequest* request) {
  auto* h = new WaveHeader;
  h->data = block.data();
  // Recording offers the block's whole capacity; the request is only carried along.
  h->length = block.capacity_;
  h->user = request;
  return h;
}

bool CWaveOutDevice::Open(const WaveFormat& format) {
  if (sink_ || !IsFormatSupported(format)) return false;
  auto sink = media::MakeSink();
  if (!sink || sink->Open({format.channels, format.samplesPerSec, format.bitsPerSample}) != 0) return false;
  format_ = format;
  sink_ = std::move(sink);
  {
    std::lock_guard<std::mutex> g(m_);
    // Positions count from Open; Reset does not set them back.
    bytesPlayed_ = 0;
  }
  startThread("waveedit out", true);
  return true;
}

void CWaveOutDevice::run() {
  for (;;) {
    WaveHeader* h = nullptr;
    {
      std::unique_lock<std::mutex> g(m_);
      cv_.wait(g, [this] { return ending_ || (running_ && !queue_.empty()); });
      if (ending_) return;
      h = queue_.front();
      queue_.pop_front();
    }
    if (h->length) (void)sink_->Write(std::span(h->data, h->length));
    {
      std::lock_guard<std::mutex> g(m_);
      // The whole buffer is counted once Write returns, so the position advances buffer by buffer.
      bytesPlayed_ += h->length;
    }
    // Taken off the queue before any Reset, so returned here and only here.
    finished(h);
  }
}

bool CWaveOutDevice::Reset() {
  if (!sink_) return false;
  // The queue is emptied before Abort, so the thread finds nothing more to play when its current
  // write returns. Passing true leaves the device running even if it was paused.
  const std::deque<WaveHeader*> pending = takeQueued(true);
  sink_->Abort();
  for (WaveHeader* h : pending) finished(h);
  return true;
}

bool CWaveOutDevice::Close() {
  if (!sink_) return false;
  Reset();
  stopThread();
  sink_->Close();
  sink_.reset();
  return true;
}

std::uint32_t CWaveOutDevice::GetPosition(std::uint32_t timeType) const {
  if (!sink_ || format_.blockAlign == 0) return 0;
  std::uint64_t bytes;
  {
    std::lock_guard<std::mutex> g(m_);
    bytes = bytesPlayed_;
  }
  switch (timeType) {
    case kTimeBytes: return static_cast<std::uint32_t>(bytes);
    case kTimeSamples: return static_cast<std::uint32_t>(bytes / format_.blockAlign);
    // With 4-byte frames at 44100 Hz, 176400 bytes are 44100 samples or 1000 ms.
    case kTimeMs: return format_.avgBytesPerSec ? static_cast<std::uint32_t>(bytes * 1000 / format_.avgBytesPerSec) : 0;
    default: return 0;
  }
}

WaveHeader* CWaveOutDevice::PrepareHeader(CDataBlock& block, PlayRequest* request) {
  const std::int32_t start = request ? request->start : 0;
  const std::int32_t end = request ? request->end : static_cast<std::int32_t>(block.length_);
  // A range outside the block gives no header, which makes Queue return false; start equal to end
  // is allowed.
  if (start < 0 || end < start || static_cast<std::uint32_t>(end) > block.capacity_) return nullptr;
  auto* h = new WaveHeader;
  h->data = block.data() + start;
  h->length = static_cast<std::uint32_t>(end - start);
  h->user = request;
  return h;
}

}  // namespace waveedit
