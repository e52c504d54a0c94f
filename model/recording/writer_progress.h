#pragma once
// The recorder driver's progress callback as the recording run's loop hands it out
// (ProgressMessage::kWriterCallback): the track-writer source record carries two handles of platform/core's handle
// table, one of the callback function and one of its context, this object.
//
// The driver calls the callback on its own writing thread. It only stores the bytes written and
// the buffer level of the track-writer parameter block and asks for one update (the `update`
// function given at construction, which queues a call on the user-interface thread); the next
// update is asked for only after the user-interface thread has taken the values (Take).
// The object must outlive the driver's writing; the destructor withdraws its handle.
#include <atomic>
#include <cstdint>
#include <functional>

namespace recording {

class WriterProgress {
 public:
  // The driver's callback: (code, context handle, track-writer parameter block) -> 0.
  using Callback = std::int32_t (*)(std::int32_t code, std::uint32_t user, std::uint8_t* block);
  // Offsets in the track-writer parameter block.
  static constexpr std::uint32_t kBufferLevelOffset = 82;   // u16, percent
  static constexpr std::uint32_t kTrackOffsetOffset = 164;  // u32, bytes written of the track

  explicit WriterProgress(std::function<void()> update);
  ~WriterProgress();
  WriterProgress(const WriterProgress&) = delete;
  WriterProgress& operator=(const WriterProgress&) = delete;

  // The handle of the callback function (one for the process) and of this context.
  static std::uint32_t CallbackHandle();
  std::uint32_t ContextHandle() const { return handle_; }

  // What the user-interface thread shows: the last progress report (code 0) and whether the
  // recorder reported error recovery (code 2) since the last Take.
  struct Reading {
    bool progress = false;
    std::uint32_t bytes = 0;
    std::uint16_t level = 0;
    bool recovering = false;
  };
  // User-interface thread.
  Reading Take();

  // Any thread (the driver's).
  static std::int32_t OnProgress(std::int32_t code, std::uint32_t user, std::uint8_t* block);

 private:
  void store(std::int32_t code, const std::uint8_t* block);

  std::function<void()> update_;
  std::uint32_t handle_ = 0;
  std::atomic<std::uint32_t> bytes_{0};
  std::atomic<std::uint32_t> level_{0};
  std::atomic<bool> progress_{false};
  std::atomic<bool> recovering_{false};
  std::atomic<bool> pending_{false};
};

}  // namespace recording
