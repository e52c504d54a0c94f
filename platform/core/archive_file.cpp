/*
 * Runs a caller's serialize function over an archive on a file, for loading or for saving, and
 * turns archive exceptions into return values.
 */
#include "platform/core/archive_file.h"

#include <fcntl.h>

#include <new>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "platform/core/unique_fd.h"

namespace platform {

bool LoadArchiveFile(const std::filesystem::path& path, const std::function<void(CArchive&)>& serialize, int* cause) {
  UniqueFd fd;
  if (!openRegularFile(path, O_RDONLY, fd).isOk()) {
    if (cause) *cause = CArchiveException::generic;
    return false;
  }
  try {
    FdArchiveStream stream(fd.get());
    CArchive ar(stream, CArchive::load);
    // Runs directly on the caller's data, so a load that fails midway may leave it partly changed.
    serialize(ar);
  } catch (const CArchiveException& e) {
    if (cause) *cause = e.m_cause;
    return false;
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported as a failed load; other exception types pass through to
    // the caller.
    if (cause) *cause = CArchiveException::generic;
    return false;
  }
  if (cause) *cause = CArchiveException::none;
  return true;
}

Result SaveArchiveFile(const std::filesystem::path& path, const std::function<void(CArchive&)>& serialize) {
  AtomicFile out(path);
  if (auto r = out.status(); !r.isOk()) return r;
  try {
    FdArchiveStream stream(out.fd());
    {
      CArchive ar(stream, CArchive::store);
      serialize(ar);
    }
    // Must come before commit: bytes may still be buffered, and the stream's destructor would lose
    // a write error.
    stream.flush();
  } catch (const CArchiveException& e) {
    return Result::error(Errc::io, std::string("layout not written: ") + e.what());
  }
  return out.commit();
}

}  // namespace platform
