#pragma once
// The trace log: one per program or library. Logging is on only while it is enabled and has a
// file name. A line opens the file when it is not open (appending, or creating it), and closes it
// again afterwards, so the file is complete after every line. One thread at a time.
#include <cstdio>
#include <string>

namespace common {

class CDiscCreationLog {
 public:
  CDiscCreationLog() = default;
  ~CDiscCreationLog();
  CDiscCreationLog(const CDiscCreationLog&) = delete;
  CDiscCreationLog& operator=(const CDiscCreationLog&) = delete;

  // Closes the file when open, keeps the name ("" for none) and reopens it when it was open.
  void SetFileName(const std::string& name);
  // Closing the file when logging goes off.
  void Enable(bool on);
  bool IsOn() const { return enabled_ && !name_.empty(); }
  const std::string& FileName() const { return name_; }
  // Appends the text and, when asked, a line end; false when logging is off or the file fails.
  bool WriteLine(const std::string& text, bool lineEnd);

 private:
  bool open();
  void close();

  std::string name_;
  bool enabled_ = false;
  std::FILE* file_ = nullptr;
};

}  // namespace common
