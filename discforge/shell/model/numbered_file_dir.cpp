/*
 * Hands out file names made of a folder, a prefix, a four-digit number and an extension, and takes
 * them back. MakeNewFileName picks the lowest number that is neither on disk nor in used_, and
 * records the name there; ReleaseFile and ReleaseAll drop records and, when ownsFiles_ is set,
 * delete the files too. SetDirectory has to succeed before names can be made, since an empty
 * directory_ means there is no folder.
 */
#include "discforge/shell/model/numbered_file_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace discforge::shell {
namespace {

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Deletes a file; a file that is already gone counts as deleted.
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace

// Prefix and extension are cut to four and three characters, so with the four digits a generated
// name has at most eight characters before the dot and three after it.
CNumberedFileDir::CNumberedFileDir(const std::string& directory, std::string_view prefix,
                                   std::string_view extension, std::optional<std::string_view> pattern,
                                   const VolumeProbe& volumes)
    : volumes_(volumes),
      prefix_(cut(prefix, 4)),
      extension_(cut(extension, 3)),
      pattern_(cut(pattern ? *pattern : extension, 3)) {
  (void)SetDirectory(directory);  // an unusable folder leaves the object without one; callers check
}

// A destructor has no caller to report to, so files that cannot be deleted go unmentioned; call
// ReleaseAll first to learn of them.
CNumberedFileDir::~CNumberedFileDir() { (void)ReleaseAll(); }

// The members change after the last check has passed, so a failed call keeps the previous folder.
// used_ is left alone: its entries hold their own paths and can still be released, and their
// numbers stay taken in the new folder.
platform::Result CNumberedFileDir::SetDirectory(const std::string& path) {
  if (path.empty()) return platform::Result::error(platform::Errc::invalidArgument, "no folder given");
  std::error_code ec;
  std::string abs = std::filesystem::absolute(path, ec).string();
  if (ec) return platform::Result::ioError(path, ec.value());
  struct stat st {};
  if (::stat(abs.c_str(), &st) != 0) return platform::Result::ioError(abs, errno);
  if (!S_ISDIR(st.st_mode)) return platform::Result::ioError(abs, ENOTDIR);
  if (::access(abs.c_str(), W_OK | X_OK) != 0) return platform::Result::ioError(abs, errno);
  // MakeNewFileName joins directory_ and the prefix directly and relies on this slash.
  if (abs.back() != '/') abs.push_back('/');
  directory_ = std::move(abs);
  rootPath_ = volumes_.rootOf(directory_);
  return platform::Result::ok();
}

// The extension is ignored: with prefix "AB", both "AB0012.tmp" and "AB0012" take number 12, while
// "AB00123.tmp" takes none.
std::vector<bool> CNumberedFileDir::numbersOnDisk() const {
  std::vector<bool> taken(kMaxNumbers, false);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory_.c_str()), ::closedir);
  if (!dir) return taken;
  const std::size_t p = prefix_.size();
  while (dirent* e = ::readdir(dir.get())) {
    std::string_view n = e->d_name;
    // PREFIX + four digits, then the end or a dot: the same names a search for "PREFIXnnnn.*" finds.
    if (n.size() < p + 4 || n.substr(0, p) != prefix_) continue;
    if (!std::all_of(n.begin() + p, n.begin() + p + 4, isDigit)) continue;
    if (n.size() > p + 4 && n[p + 4] != '.') continue;
    unsigned num = 0;
    for (std::size_t i = p; i < p + 4; ++i) num = num * 10 + static_cast<unsigned>(n[i] - '0');
    // Four digits reach 9999, so kMaxNumbers must be at least 10000 for this index to stay in
    // range.
    taken[num] = true;
  }
  return taken;
}

platform::Result CNumberedFileDir::MakeNewFileName(std::string& name) {
  name.clear();
  if (directory_.empty()) return platform::Result::error(platform::Errc::notFound, "no folder for numbered files");
  std::vector<bool> taken = numbersOnDisk();
  // Recorded names may have no file yet, so the folder listing alone would give their numbers out
  // again.
  for (const Used& u : used_) taken[u.number] = true;
  for (unsigned n = 0; n < kMaxNumbers; ++n) {
    if (taken[n]) continue;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", n);
    std::string candidate = directory_ + prefix_ + digits + "." + extension_;
    if (reservation_ == Reservation::createFile) {
      // O_EXCL makes the check and the creation one step, so two processes cannot both get the
      // same name; the empty file then holds the number.
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;  // made by someone else since the listing
        return platform::Result::ioError(candidate, errno);
      }
      ::close(fd);
    }
    used_.push_back({candidate, n});
    name = std::move(candidate);
    return platform::Result::ok();
  }
  return platform::Result::error(platform::Errc::noSpace,
                                 "every number is taken for " + directory_ + prefix_ + "nnnn." + extension_);
}

bool CNumberedFileDir::ReleaseFile(const std::string& name) {
  auto it = std::find_if(used_.begin(), used_.end(), [&](const Used& u) { return u.name == name; });
  if (it == used_.end()) return false;
  // The path is compared and deleted exactly as it was recorded.
  if (ownsFiles_) (void)removeFile(it->name);  // in use or protected: the folder keeps it, the name goes
  used_.erase(it);
  return true;
}

void CNumberedFileDir::RegisterNumber(const std::string& name, unsigned number) {
  // MakeNewFileName uses recorded numbers as indexes without a check, so larger ones are dropped
  // here.
  if (number < kMaxNumbers) used_.push_back({name, number});
}

platform::Result CNumberedFileDir::ReleaseAll() {
  std::string failed;
  int firstErrno = 0;
  if (ownsFiles_) {
    for (const Used& u : used_) {
      if (removeFile(u.name)) continue;
      // errno is saved before the string work below can change it; the message names every file
      // that failed but gives the first reason.
      if (!firstErrno) firstErrno = errno;
      failed += (failed.empty() ? "" : ", ") + u.name;
    }
  }
  // Failed files are forgotten too, so a second call does not try them again.
  used_.clear();
  if (failed.empty()) return platform::Result::ok();
  return platform::Result::error(platform::Errc::io, "could not delete " + failed + ": " + std::strerror(firstErrno));
}

std::uint64_t CNumberedFileDir::GetFreeSpace() const {
  return directory_.empty() ? 0 : volumes_.freeBytes(directory_);
}

}  // namespace discforge::shell
