/*
 * Puts generated bytes on disk either as a whole new file that takes its place at the commit, or
 * over part of an existing file whose size and times are kept.
 */
#include "apps/vcdforge/build/vcd_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"

namespace vcdforge {

platform::Result WriteGeneratedFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  platform::AtomicFile out(path);
  // Returning here skips the commit, so a file already at `path` stays as it was.
  if (platform::Result r = out.write(bytes.data(), bytes.size()); !r.isOk()) return r;
  return out.commit();
}

platform::Result RewriteInPlace(const std::filesystem::path& path, std::uint64_t offset,
                                const std::vector<std::uint8_t>& bytes) {
  // Neither O_CREAT nor O_TRUNC: a missing file is an error and the length is kept. O_NOFOLLOW
  // refuses a symbolic link as the last part of the path.
  const int fd = platform::openRegularAt(AT_FDCWD, path.c_str(), O_WRONLY | O_NOFOLLOW);
  if (fd < 0) return platform::Result::ioError(path.string(), errno);
  struct stat st {};
  platform::Result result;
  if (::fstat(fd, &st) != 0) {
    result = platform::Result::ioError(path.string(), errno);
  } else if (!S_ISREG(st.st_mode) || st.st_size <= 0 ||
             offset + bytes.size() > static_cast<std::uint64_t>(st.st_size)) {
    result = platform::Result::error(platform::Errc::invalidArgument, path.string() + ": not the file it was");
  } else {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // A short write goes on from where it ended, but one of 0 bytes counts as an I/O error, or
      // the loop might not end.
      if (n <= 0) {
        result = platform::Result::ioError(path.string(), n < 0 ? errno : EIO);
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (result.isOk() && ::fsync(fd) != 0) result = platform::Result::ioError(path.string(), errno);
    // Has to follow the writes, which move the modification time. It also runs when a write
    // failed, and the first error is the one returned.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(fd, times) != 0 && result.isOk()) result = platform::Result::ioError(path.string(), errno);
  }
  if (::close(fd) != 0 && result.isOk()) result = platform::Result::ioError(path.string(), errno);
  return result;
}

}  // namespace vcdforge
