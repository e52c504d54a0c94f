/*
 * Logs what programs write when they register, and uses that log to decide whether a file may be
 * deleted. RecordRemoval gathers and checks the names, then merges them into the log, storing a
 * fingerprint of the contents with each file. RemoveWrittenFile looks a file up there and compares
 * the stored fingerprint with a fresh one, so a file edited since then stays. Paths serve as
 * lookup keys, so recording and looking up must bring them to the same text form.
 */
#include "platform/core/removal_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/core/files.h"
#include "platform/core/ini_file.h"
#include "platform/core/paths.h"
#include "platform/core/sha256.h"
#include "platform/core/unique_fd.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

bool readsBack(const std::string& name) {
  // The empty test comes first because front() and back() need a character.
  if (name.empty() || name.front() == '[' || name.front() == ';') return false;
  if (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t') return false;
  // The zero byte needs its own search, as the set given as a C string ends at its terminator.
  return name.find_first_of("=\r\n", 0) == std::string::npos && name.find('\0') == std::string::npos;
}

// The lexical form: absolute, without "." or ".." and without a trailing "/".
std::string folderText(const fs::path& p) {
  // Works on the text alone and resolves no links: "/a/./b/../c/" becomes "/a/c". The size test
  // below keeps "/" itself.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string removalFingerprint(const fs::path& file) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting on a pipe
  // without a writer. The type is then asked of the open descriptor, so it describes the very file
  // that is read.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  Sha256 sum;
  std::uint64_t size = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    sum.update(buf, std::size_t(n));
    // Counts the bytes hashed instead of taking st_size, so hash and size describe the same data
    // even if the file grows meanwhile.
    size += std::uint64_t(n);
  }
  return "sha256:" + sum.hex() + " size:" + std::to_string(size);
}

fs::path removalLogPath() { return dataRoot() / "remover.log"; }

// Rebuilds the fingerprint in exactly the form removalFingerprint returns, dropping whatever else
// the value holds, so the two can be compared as strings. Digits followed by other text, as in
// "size:512,x", give "size:512"; a short or upper-case hash gives "".
std::string FingerprintIn(std::string_view value) {
  const std::size_t at = value.find("sha256:");
  const std::size_t sizeAt = value.find("size:");
  if (at == std::string_view::npos || sizeAt == std::string_view::npos) return {};
  const std::string_view hex = value.substr(at + 7, 64);
  if (hex.size() != 64 || hex.find_first_not_of("0123456789abcdef") != std::string_view::npos) return {};
  std::string_view digits = value.substr(sizeAt + 5);
  digits = digits.substr(0, std::min(digits.find_first_not_of("0123456789"), digits.size()));
  if (digits.empty() || digits.size() > 20) return {};
  return "sha256:" + std::string(hex) + " size:" + std::string(digits);
}

std::string WhyKeptAgainstLog(const fs::path& file, std::string_view logValue) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(file, ec);
  if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::directory) return {};
  const std::string recorded = FingerprintIn(logValue);
  // Must come before the comparison: an unreadable file also has the fingerprint "", and two empty
  // strings would match and let the file go.
  if (recorded.empty())
    return "kept: the log does not show that the suite wrote it (an older release's log, or another program's)";
  if (st.type() == fs::file_type::symlink) return "refused: a link, not the file the suite wrote";
  if (removalFingerprint(file) != recorded) return "kept: changed since the suite wrote it";
  return {};
}

std::optional<std::string> LoggedFileValue(const fs::path& file, const fs::path& logPath) {
  std::error_code ec;
  // When file_size fails it returns the largest value, so an unknown size counts as too large.
  if (!fs::exists(logPath, ec) || fs::file_size(logPath, ec) > kRemovalLogMaxBytes || ec) return std::nullopt;
  IniFile log;
  if (!log.load(logPath)) return std::nullopt;
  const std::string name = folderText(file);
  // The first section that lists the path wins. Its value may be empty, which is not the same as
  // no listing.
  for (const std::string& section : log.names("Sections"))
    if (log.get("Section:" + section, name)) return log.getString("Section:" + section, name, "");
  return std::nullopt;
}

Result RemoveWrittenFile(const fs::path& file, const std::function<bool()>& ours, std::vector<std::string>* kept,
                         const fs::path& logPath) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(file, ec);
  if (st.type() == fs::file_type::not_found) return Result::ok();
  const std::optional<std::string> value = LoggedFileValue(file, logPath);
  // A listing without a fingerprint says nothing about the contents, so it is handled like no
  // listing: the file must be regular and `ours` must confirm it. An empty `ours` counts as no.
  if (value && !FingerprintIn(*value).empty()) {
    if (std::string why = WhyKeptAgainstLog(file, *value); !why.empty()) {
      if (kept) kept->push_back(file.string() + ": " + why);
      return Result::ok();
    }
  } else if (st.type() != fs::file_type::regular || !(ours && ours())) {
    return Result::ok();  // not shown to be the suite's: someone else's file
  }
  // ENOENT means the file went away in the meantime, which is the result wanted.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return Result::ioError(file.string(), errno);
  return Result::ok();
}

std::string removalKeyPath(Hive hive, const std::string& path) { return std::string(hiveName(hive)) + "\\" + path; }

Result RecordRemoval(const RemovalRecord& record, const fs::path& logPath) {
  // Names are gathered and checked before the lock and the log are touched, so a refused record
  // changes nothing on disk.
  std::vector<std::pair<std::string, std::string>> names;  // section, name
  auto add = [&](const std::string& section, const std::string& name) { names.emplace_back(section, name); };
  // The files as they were written: the remover takes only a file that still is this.
  std::map<std::string, std::string> fingerprints;

  if (!record.program.empty() && !record.program.is_absolute())
    return Result::error(Errc::invalidArgument, "program path is not absolute");
  const std::string fileSection = "Section:" + record.section;
  if (!record.files.empty()) {
    add("Sections", record.section);
    for (const fs::path& f : record.files) {
      if (!f.is_absolute()) return Result::error(Errc::invalidArgument, f.string() + ": not absolute");
      add(fileSection, folderText(f));
      // Taken from the file as it is now, so a file must be completely written before it is
      // recorded.
      fingerprints[folderText(f)] = removalFingerprint(f);
      add("Directories", folderText(f.parent_path()));
    }
  }
  for (const fs::path& d : record.directories) {
    if (!d.is_absolute()) return Result::error(Errc::invalidArgument, d.string() + ": not absolute");
    add("Directories", folderText(d));
  }
  // Without a program the name is empty, and the check below refuses the record.
  if (record.selfRegistering) add("Self_Registry", record.program.filename().string());
  for (const RemovalKey& k : record.keys) {
    const std::string key = removalKeyPath(k.hive, k.path);
    add("Registry Keys", key);
    for (const std::string& v : k.values) add("Key:" + key, v.empty() ? "Default" : v);
  }
  for (const auto& [section, name] : names)
    if (!readsBack(name) || !readsBack(section) || section.find(']') != std::string::npos)
      return Result::error(Errc::invalidArgument, "cannot be listed in the removal log: " + name);

  std::error_code ec;
  fs::create_directories(logPath.parent_path(), ec);
  const fs::path lockPath = logPath.string() + ".lock";
  // The lock sits on its own file because saving replaces the log, and a lock on the old log would
  // not hold off a program opening the new one. It covers load, merge and save, and ends when
  // `lock` closes on return.
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return Result::ioError(lockPath.string(), errno);
  if (const int err = flockRetrying(lock.get(), LOCK_EX); err != 0) return Result::ioError(lockPath.string(), err);

  IniFile log;
  if (fs::exists(logPath, ec)) {
    if (fs::file_size(logPath, ec) > IniFile::kMaxBytes)
      return Result::error(Errc::corrupt, logPath.string() + ": too large to add to");
    // Returning here keeps a log that cannot be loaded from being overwritten with this record
    // alone.
    if (Result r = log.load(logPath); !r) return r;
  }
  // The first program recorded sets the folder and later ones leave it.
  if (!record.program.empty() && log.getString("Uninstall", "DstDir", "").empty()) {
    fs::path folder = fs::weakly_canonical(record.program, ec).parent_path();
    if (ec) folder = record.program.parent_path();
    log.set("Uninstall", "DstDir", folderText(folder));
  }
  for (const auto& [section, name] : names) {
    if (section == fileSection && fingerprints.count(name))
      log.set(section, name, fingerprints[name]);  // written again: what it is now
    else if (!log.get(section, name))
      log.set(section, name, "");
  }
  return log.save(logPath);
}

}  // namespace platform
