/*
 * Explains a failed open by looking at the file again: reasonOf reopens it and gives the first
 * reason that fits, and OpenFailureText puts that after the path in one sentence.
 */
#include "ui/core/open_failure.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/core/archive.h"
#include "platform/core/files.h"
#include "platform/core/unique_fd.h"

namespace ui {

namespace {

QString reasonOf(const std::filesystem::path& path, int cause, const QString& kind) {
  // Opened again the way the reader opened it, so a FIFO or a device is named, never waited on.
  platform::UniqueFd fd(platform::openRegularAt(AT_FDCWD, path.c_str(), O_RDONLY));
  if (!fd.valid()) {
    if (errno == EINVAL || errno == EISDIR) return QStringLiteral("it is not a regular file");
    // Lower case suits the middle of a sentence: "No such file or directory" becomes "no such file
    // or directory".
    return QString::fromLocal8Bit(std::strerror(errno)).toLower();
  }
  struct stat st {};
  // Tested before the cause, so that an empty file is not called cut short when the cause is
  // endOfFile.
  if (::fstat(fd.get(), &st) == 0 && st.st_size == 0) return QStringLiteral("the file is empty");
  if (cause == platform::CArchiveException::endOfFile)
    return QStringLiteral("the file ends before the %1 does; it may have been cut short").arg(kind);
  return QStringLiteral("it is not a %1 file, or it is damaged").arg(kind);
}

}  // namespace

QString OpenFailureText(const std::filesystem::path& path, int cause, const QString& kind) {
  return QStringLiteral("%1 could not be opened: %2.")
      .arg(QString::fromStdString(path.string()), reasonOf(path, cause, kind));
}

}  // namespace ui
