#include "ui/core/open_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/archive.h"

namespace platform::ui {

namespace {

QString reasonOf(const std::filesystem::path& path, int cause, const QString& kind) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return QString::fromLocal8Bit(std::strerror(errno)).toLower();
  if (!S_ISREG(st.st_mode)) return QStringLiteral("it is not a regular file");
  // Without blocking on a file that is no longer what stat saw.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno)).toLower();
  ::close(fd);
  if (st.st_size == 0) return QStringLiteral("the file is empty");
  if (cause == platform::CArchiveException::endOfFile)
    return QStringLiteral("the file ends before the %1 does; it may have been cut short").arg(kind);
  return QStringLiteral("it is not a %1 file, or it is damaged").arg(kind);
}

}  // namespace

QString OpenFailureText(const std::filesystem::path& path, int cause, const QString& kind) {
  return QStringLiteral("Cannot open \"%1\": %2.")
      .arg(QString::fromStdString(path.string()), reasonOf(path, cause, kind));
}

}  // namespace platform::ui
