#pragma once
// Replaces a file all at once: the new content goes to a temporary file in the target's folder;
// commit() flushes it, syncs it to disk and renames it over the target, so readers see the old
// file or the new one, never a part. A file not committed is removed and the target is untouched.
//
//   AtomicFile out(target);
//   if (Result r = writeLayout(out.stream()); !r.isOk()) return r;  // temp removed
//   return out.commit();
//
// One thread at a time per object. Write through stream() or through fd(), not both.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform {

class AtomicFile {
 public:
  // Permissions for the new file: kKeepMode keeps those of an existing target, or gives 0666 less
  // the umask for a new one.
  static constexpr int kKeepMode = -1;

  // Creates the temporary file at once (unnamed until it is locked and noted, else O_EXCL). A failure is reported by
  // status(), write() and commit(). A target that is a symbolic link is resolved, so the link stays and its file
  // changes.
  explicit AtomicFile(std::filesystem::path target, int mode = kKeepMode);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  Result status() const;   // the first error so far, or ok
  int fd() const;          // the temporary file's descriptor (-1 when not open)
  std::ostream& stream();  // buffered; write errors surface in commit()
  Result write(const void* data, std::size_t n);
  Result write(std::string_view text) { return write(text.data(), text.size()); }

  // Flush, fsync, rename over the target, fsync the folder. After a failure the target is as it
  // was and the temporary file is gone. Calling it twice is an error.
  Result commit();
  // Gives up: removes the temporary file now.
  void discard();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& tempPath() const { return temp_; }

  // Test seam: called by every commit() in the process after the data is synced and just before
  // the rename, with the target path; an error it returns aborts that commit. nullptr removes it.
  using CommitHook = std::function<Result(const std::filesystem::path& target)>;
  static void setCommitHook(CommitHook hook);

 private:
  class FdBuf;
  bool createUnnamed(const std::filesystem::path& dir, const std::string& prefix, unsigned mode);
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  Result error_;
  bool done_ = false;
  std::unique_ptr<FdBuf> buf_;
  std::unique_ptr<std::ostream> stream_;
};

// Writes `bytes` to `target` through an AtomicFile.
Result writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                           int mode = AtomicFile::kKeepMode);

}  // namespace platform
