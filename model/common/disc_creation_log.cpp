/*
 * Appends lines to a log file through a descriptor that is either held open between Open and Close
 * or opened and closed around a single write. fd_ tells the two cases apart, and the methods that
 * close it for a change reopen it only if it was open before. Settings load on first use through
 * loadIfNeeded, and loading also clears the old log.
 */
#include "model/common/disc_creation_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iomanip>
#include <locale>
#include <sstream>

#include "platform/core/files.h"
#include "platform/core/paths.h"

namespace common {
namespace {

constexpr const char* kSection = "DiscCreationPrefs";

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm out{};
  localtime_r(&now, &out);
  return out;
}

}  // namespace

CDiscCreationLog::CDiscCreationLog(Settings settings, const char* name) {
  if (settings == Settings::applicationProfile)
    profile_.emplace();
  else
    loaded_ = true;
  if (name && *name) {
    path_ = name;
    loaded_ = true;
  }
}

CDiscCreationLog::~CDiscCreationLog() { closeFile(); }

void CDiscCreationLog::Load() {
  if (loaded_) return;
  // Set before Reset is called, because Reset calls loadIfNeeded and would otherwise come back
  // here without end.
  loaded_ = true;
  if (profile_) {
    path_ = MakePathAbsolute(profile_->GetProfileString(kSection, "logfileName"));
    enabled_ = profile_->GetProfileInt(kSection, "bUseLogfile", 0) != 0;
  }
  Reset();
}

std::string CDiscCreationLog::MakePathAbsolute(const std::string& name) const {
  if (name.empty()) return name;
  const std::filesystem::path p(name);
  if (p.is_absolute()) return name;
  return (tempDir_ ? *tempDir_ : platform::temporaryDirectory()) / p;
}

bool CDiscCreationLog::IsUsable() {
  loadIfNeeded();
  return IsOn();
}

std::string CDiscCreationLog::GetPath() {
  loadIfNeeded();
  return path_;
}

bool CDiscCreationLog::openFile() {
  if (fd_ >= 0) return true;
  if (path_.empty()) return false;
  // Never through a link: a link planted at the log's path would have the program write into
  // whatever it names.
  fd_ = platform::openRegularAt(AT_FDCWD, path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, 0666);
  return fd_ >= 0;
}

void CDiscCreationLog::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool CDiscCreationLog::Open() {
  if (fd_ >= 0) return true;
  if (!IsUsable()) return false;
  return openFile();
}

void CDiscCreationLog::Close() { closeFile(); }

void CDiscCreationLog::Reset() {
  const bool wasOpen = fd_ >= 0;
  if (wasOpen)
    closeFile();
  else
    loadIfNeeded();
  if (!IsOn()) return;
  struct stat st {};
  // lstat looks at the path itself, so a symbolic link fails the regular-file test and is left in
  // place.
  if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path_.c_str());
  if (wasOpen) openFile();
}

bool CDiscCreationLog::writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried, and a partial one continues from `done`.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

bool CDiscCreationLog::WriteLine(const std::string& text, bool lineEnd) {
  const bool wasOpen = fd_ >= 0;
  if (!wasOpen && !Open()) return false;
  // The line end is joined to the text first so that both go out in the same write.
  const bool ok = writeAll(lineEnd ? text + "\n" : text);
  if (!wasOpen) closeFile();
  return ok;
}

void CDiscCreationLog::WriteStamp(const char* text) {
  const bool wasOpen = fd_ >= 0;
  if (!wasOpen && !Open()) return;
  const std::tm now = clock_ ? clock_() : localNow();
  std::ostringstream stamp;
  // Keeps the month name and AM/PM independent of the program's locale; 14:05:09 starts the line
  // as 02:05:09 PM.
  stamp.imbue(std::locale::classic());
  stamp << std::put_time(&now, kStampFormat) << '\n';
  if (text) stamp << text << '\n';
  writeAll(stamp.str());
  if (!wasOpen) closeFile();
}

void CDiscCreationLog::SetFileName(const std::string& name) {
  const bool wasOpen = fd_ >= 0;
  // Closed before path_ changes; otherwise openFile would see an open descriptor and keep writing
  // to the old file.
  closeFile();
  path_ = name;
  if (profile_) {
    (void)profile_->WriteProfileString(kSection, "logfileName", path_);
    (void)profile_->WriteProfileInt(kSection, "bUseLogfile", enabled_ ? 1 : 0);
  }
  // Keeps a later Load from replacing this name with the profile's settings and clearing the log.
  loaded_ = true;
  if (wasOpen) openFile();
}

void CDiscCreationLog::Enable(bool on) {
  // Turning logging on opens nothing; the next write or Open does that.
  if (!on && IsOn()) closeFile();
  enabled_ = on;
}

}  // namespace common
