/*
 * Appends trace text to a named file, opening it on demand and flushing after each write.
 */
#include "common/disc_creation_log.h"

namespace common {

CDiscCreationLog::~CDiscCreationLog() { close(); }

bool CDiscCreationLog::open() {
  if (!file_ && !name_.empty()) file_ = std::fopen(name_.c_str(), "a");
  return file_ != nullptr;
}

void CDiscCreationLog::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void CDiscCreationLog::SetFileName(const std::string& name) {
  const bool wasOpen = file_ != nullptr;
  close();
  name_ = name;
  if (wasOpen) open();
}

void CDiscCreationLog::Enable(bool on) {
  enabled_ = on;
  if (!on) close();
}

bool CDiscCreationLog::WriteLine(const std::string& text, bool lineEnd) {
  if (!IsOn()) return false;
  // Remembered so that a file opened just for this line is closed again, while one already open
  // stays open.
  const bool wasOpen = file_ != nullptr;
  if (!open()) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  // The line end is written even when the text fell short; the failure still reaches the result.
  if (lineEnd) ok = std::fputc('\n', file_) != EOF && ok;
  ok = std::fflush(file_) == 0 && ok;
  if (!wasOpen) close();
  return ok;
}

}  // namespace common
