/*
 * Makes files under names nobody else holds, by letting open with O_EXCL decide who gets a name.
 * Both creators try candidate names through one helper, which tells a name collision, where the
 * next candidate is tried, from other failures, which end the search with that error. Random names
 * rely on this alone, while numbered names also go by a listing of the folder, so that a stem is
 * taken whatever its extension.
 */
#include "platform/core/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <unordered_set>

namespace platform {

namespace {

// The generator is per thread, so calls need no lock. The process id is mixed in above the low 32
// bits of the seed.
std::string randomName(std::size_t n) {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<std::uint64_t>(getpid()) << 32)};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(n, 'x');
  // sizeof counts the terminating zero; less one, it leaves the 62 usable characters.
  for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
  return s;
}

Result createExclusive(const std::filesystem::path& p, UniqueFd* fd, bool& exists) {
  exists = false;
  // With O_CREAT, O_EXCL makes the check and the creation one step, and it refuses a symbolic link
  // too.
  int f = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (f < 0) {
    if (errno == EEXIST) exists = true;
    return Result::ioError(p.string(), errno);
  }
  if (fd)
    fd->reset(f);
  else
    ::close(f);
  return Result::ok();
}

std::string stemOf(const NumberedFileSpec& spec, unsigned number) {
  char digits[32];
  // The width is a minimum: with 4 digits, 7 becomes 0007 and 12345 keeps its five.
  std::snprintf(digits, sizeof digits, "%0*u", spec.digits, number);
  return spec.prefix + digits;
}

}  // namespace

Result createTempFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
                      std::filesystem::path& out, UniqueFd* fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path cand = folder / (std::string(prefix) + randomName(8) + std::string(suffix));
    bool exists = false;
    Result r = createExclusive(cand, fd, exists);
    if (r.isOk()) {
      out = cand;
      return r;
    }
    if (!exists) return r;
  }
  return Result::error(Errc::alreadyExists, folder.string() + ": no free temporary name");
}

std::string numberedFileName(const NumberedFileSpec& spec, unsigned number) {
  return stemOf(spec, number) + "." + spec.extension;
}

Result createNumberedFile(const std::filesystem::path& folder, const NumberedFileSpec& spec,
                          const std::function<bool(unsigned)>& taken, std::filesystem::path& out, unsigned& number,
                          UniqueFd* fd) {
  // The stems present now, read once; a file made by someone else after the listing is caught by
  // O_EXCL (same name) and by the listing of the next attempt.
  std::unordered_set<std::string> stems;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return Result::ioError(folder.string(), errno);
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.size() < spec.prefix.size() || n.compare(0, spec.prefix.size(), spec.prefix) != 0) continue;
    // The search for the dot starts behind the prefix, so a dot inside the prefix does not cut the
    // stem. A name without a later dot goes in whole.
    stems.insert(n.substr(0, n.find('.', spec.prefix.size())));
  }
  ::closedir(d);

  for (unsigned n = spec.first; n < spec.limit; ++n) {
    if (taken && taken(n)) continue;
    const std::string stem = stemOf(spec, n);
    if (stems.count(stem)) continue;
    const std::filesystem::path cand = folder / (stem + "." + spec.extension);
    bool exists = false;
    Result r = createExclusive(cand, fd, exists);
    if (r.isOk()) {
      out = cand;
      number = n;
      return r;
    }
    if (!exists) return r;
  }
  return Result::error(Errc::alreadyExists, folder.string() + ": every number of " + spec.prefix + " is in use");
}

}  // namespace platform
