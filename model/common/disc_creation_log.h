#pragma once
// The disc-creation log, and the recorder driver's trace log: one text file that the program and
// the driver library append whole lines to. Logging is on only while it is enabled and has a file
// name. A line opens the file when it is not open (appending, or creating it) and closes it again
// afterwards, so the file is complete after every line; each line goes out in one append, so the
// program's lines and the driver's, written to the same file, never cut into each other.
//
// The program's log reads its settings from the application profile on first use
// ("DiscCreationPrefs"/"logfileName" and "bUseLogfile"), deletes the previous run's log then, and
// writes them back in SetFileName. A trace log (Settings::fileOnly) knows only its setters.
//
// The log never follows a symbolic link at its path: it neither opens nor deletes through one,
// and only ever deletes a regular file. One thread at a time.
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/profile.h"

namespace common {

class CDiscCreationLog {
 public:
  enum class Settings { fileOnly, applicationProfile };
  // Local time now; tests fix it.
  using Clock = std::function<std::tm()>;
  // Message 1331: the time line of WriteStamp, formatted in the C locale.
  static constexpr const char* kStampFormat = "%I:%M:%S %p,%B %d, %Y";

  // A non-empty `name` is the path and counts as the settings read.
  explicit CDiscCreationLog(Settings settings = Settings::fileOnly, const char* name = nullptr);
  virtual ~CDiscCreationLog();
  CDiscCreationLog(const CDiscCreationLog&) = delete;
  CDiscCreationLog& operator=(const CDiscCreationLog&) = delete;

  // Once: the profile's settings (a relative name made absolute), then Reset.
  void Load();
  // An absolute path as it is; a relative name below the temporary folder; "" stays "".
  std::string MakePathAbsolute(const std::string& name) const;
  // Loads when needed; enabled and named.
  bool IsUsable();
  // The same without loading.
  bool IsOn() const { return enabled_ && !path_.empty(); }
  std::string GetPath();
  const std::string& FileName() const { return path_; }

  // Keeps the file open between lines until Close; false when the log is unusable or the file
  // cannot be opened.
  bool Open();
  void Close();
  // Empties the log: deletes the file (a regular file only) and reopens it when it was open.
  void Reset();
  // Appends the text and, when asked, a line end; false when nothing was written.
  bool WriteLine(const std::string& text, bool lineEnd);
  bool WriteLine(const char* text, bool lineEnd) { return text ? WriteLine(std::string(text), lineEnd) : false; }
  // The current time as a line (kStampFormat), then the text as a line when given.
  void WriteStamp(const char* text);

  // Closes the file when open, takes the name ("" for none), writes the settings to the profile
  // and reopens the file when it was open.
  void SetFileName(const std::string& name);
  // Closes the file when logging goes off.
  void Enable(bool on);

  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // The folder relative names go below (default: platform::temporaryDirectory()).
  void SetTemporaryDirectory(std::filesystem::path folder) { tempDir_ = std::move(folder); }

 private:
  bool openFile();
  void closeFile();
  bool writeAll(const std::string& bytes);
  void loadIfNeeded() {
    if (!loaded_) Load();
  }

  std::optional<platform::Profile> profile_;
  std::string path_;
  bool loaded_ = false;
  bool enabled_ = false;
  int fd_ = -1;
  Clock clock_;
  std::optional<std::filesystem::path> tempDir_;
};

}  // namespace common
