#pragma once
// The data source's one log and its protocol trace. The log reads its settings from the
// profile's "Error Logging" section when made and writes them back when destroyed; a line goes
// to stderr (mode 0), is appended to the log file (mode 1) or goes nowhere (3 and others), and
// only while the log is enabled. The application's thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/twain/twain.h"

namespace scansrc {

inline constexpr const char* kErrorLoggingSection = "Error Logging";

class CErrorLog {
 public:
  CErrorLog();   // reads the settings
  ~CErrorLog();  // writes them back
  CErrorLog(const CErrorLog&) = delete;
  CErrorLog& operator=(const CErrorLog&) = delete;

  // One line; 1 when the mode was handled, 0 when the log is disabled or the file could not be
  // written (a log that fails never fails its caller).
  std::uint16_t Log(std::string_view text);
  int LogResource(std::string_view text);  // an empty text logs "unknown error!"
  void LogInt(long n);                     // "    %d"
  std::uint16_t GetMode() const { return mode_; }
  int SetMode(std::uint16_t mode) {
    mode_ = mode;
    return 1;
  }
  const std::string& GetFileName() const { return fileName_; }
  int SetFileName(std::string name) {
    fileName_ = std::move(name);
    return 1;
  }
  void Enable() { enabled_ = 1; }
  void Disable() { enabled_ = 0; }
  bool IsEnabled() const { return enabled_ != 0; }

  // The handle the driver finds in its control block (LogString); valid for the log's life.
  std::uint32_t Handle() const { return handle_; }

 private:
  std::uint16_t mode_ = 3;
  std::string fileName_;
  std::uint16_t enabled_ = 0;
  std::uint32_t handle_ = 0;
};

class CTwainTrace {
 public:
  int SetLog(CErrorLog* log);  // 0 for none, and the log is kept
  void StateChange(int from, int to);
  void ReturnCode(std::uint16_t rc);
  void ConditionCode(std::uint16_t cc);
  void Triplet(std::uint32_t dg, std::uint16_t dat, std::uint16_t msg);
  void Identity(const platform::twain::TW_IDENTITY* id);

 private:
  bool tracing() const { return log_ && log_->IsEnabled(); }
  CErrorLog* log_ = nullptr;
};

// The protocol's names as the trace writes them; "" for values without one.
std::string_view ReturnCodeName(std::uint16_t rc);
std::string_view ConditionCodeName(std::uint16_t cc);
std::string_view DataTypeName(std::uint16_t dat);
std::string_view MessageName(std::uint16_t msg);

}  // namespace scansrc
