#pragma once
// The window that follows a validation or a session import: discforge's file-system progress
// dialog or its Import Session dialog. The generator sends it numbered messages (the original's
// window messages, their arguments typed) and stops when a message is answered non-zero.
// Used on the user-interface thread only; the window must outlive the operation it follows.
#include <cstdint>
#include <string_view>

namespace fsgen {

inline constexpr std::uint32_t kWmUser = 0x0400;
inline constexpr std::uint32_t kMsgStatusText = kWmUser + 600;  // text: what is being worked on
inline constexpr std::uint32_t kMsgProgress = kWmUser + 601;    // progress: range and position
inline constexpr std::uint32_t kMsgFileDone = kWmUser + 604;    // one more file checked
inline constexpr std::uint32_t kMsgVolumeLabel = kWmUser + 606; // text: the source volume's label

struct ProgressRecord {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint32_t position = 0;
};

struct WindowMessage {
  std::uint32_t id = 0;
  std::uint32_t wParam = 0;
  std::string_view text;                     // kMsgStatusText, kMsgVolumeLabel; valid during the call
  const ProgressRecord* progress = nullptr;  // kMsgProgress
};

class CWnd {
 public:
  virtual ~CWnd() = default;
  // A sent message; a non-zero answer asks the sender to stop.
  virtual long SendMessage(const WindowMessage& message) = 0;
  // True while the user-interface thread has a message waiting; PumpMessage handles one, so a
  // long loop keeps the window responsive.
  virtual bool MessageWaiting() { return false; }
  virtual void PumpMessage() {}
};

}  // namespace fsgen
