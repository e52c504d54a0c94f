// The driver's progress callback: stores and queues, nothing else on the driver's thread.
#include "model/recording/writer_progress.h"

#include "platform/core/handle_table.h"

namespace recording {

WriterProgress::WriterProgress(std::function<void()> update) : update_(std::move(update)) {
  // The driver hands this number back as `user`, and OnProgress turns it into the object again.
  handle_ = platform::HandleTable::process().add(this);
}

WriterProgress::~WriterProgress() {
  if (handle_) platform::HandleTable::process().remove(handle_);
}

std::uint32_t WriterProgress::CallbackHandle() {
  // The table is given the address of this variable, not the function itself, so it must be static
  // to stay valid.
  static Callback callback = &WriterProgress::OnProgress;
  static const std::uint32_t handle = platform::HandleTable::process().add(&callback);
  return handle;
}

std::int32_t WriterProgress::OnProgress(std::int32_t code, std::uint32_t user, std::uint8_t* block) {
  // When the lookup finds no object the report is dropped, and the driver still gets 0.
  if (auto* self = platform::HandleTable::process().get<WriterProgress>(user)) self->store(code, block);
  return 0;
}

void WriterProgress::store(std::int32_t code, const std::uint8_t* block) {
  if (code == 0) {
    if (!block) return;
    // The writer updates these fields while we read them: single aligned loads, as trackio stores them.
    bytes_.store(__atomic_load_n(reinterpret_cast<const std::uint32_t*>(block + kTrackOffsetOffset), __ATOMIC_SEQ_CST));
    level_.store(__atomic_load_n(reinterpret_cast<const std::uint16_t*>(block + kBufferLevelOffset), __ATOMIC_SEQ_CST));
    // Set after the values, so a Take that sees the flag reads values at least as new.
    progress_.store(true);
  } else if (code == 2) {
    recovering_.store(true);
  } else {
    return;
  }
  // Three reports before a Take queue one update, which shows the last values.
  if (!pending_.exchange(true) && update_) update_();
}

WriterProgress::Reading WriterProgress::Take() {
  // Cleared before the reads, so a report arriving during them queues another update.
  pending_.store(false);
  Reading r;
  r.progress = progress_.exchange(false);
  r.bytes = bytes_.load();
  r.level = static_cast<std::uint16_t>(level_.load());
  r.recovering = recovering_.exchange(false);
  return r;
}

}  // namespace recording
