#pragma once
// The image buffer's writer into the data source's log: one line per call, "%s%lu" for a text
// and a number, six blanks before an indented line. A null log makes every call a no-op.
// The application's thread only; the log must outlive the writer.
#include <cstdint>
#include <string>
#include <string_view>

#include "apps/scansrc/error_log.h"

namespace scansrc {

class ImageLog {
 public:
  explicit ImageLog(CErrorLog* log) : log_(log) {}
  CErrorLog* Target() const { return log_; }
  void Log(std::string_view text) const {
    if (log_) log_->Log(text);
  }
  void Log(std::string_view text, std::uint64_t n) const {
    if (log_) log_->Log(std::string(text) + std::to_string(n));
  }
  void LogIndented(std::string_view text, std::uint64_t n) const {
    if (log_) log_->Log("      " + std::string(text) + std::to_string(n));
  }

 private:
  CErrorLog* log_;
};

}  // namespace scansrc
