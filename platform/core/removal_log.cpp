#include "platform/core/removal_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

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
  if (name.empty() || name.front() == '[' || name.front() == ';') return false;
  if (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t') return false;
  return name.find_first_of("=\r\n", 0) == std::string::npos && name.find('\0') == std::string::npos;
}

// The lexical form: absolute, without "." or ".." and without a trailing "/".
std::string folderText(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string removalFingerprint(const fs::path& file) {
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
    size += std::uint64_t(n);
  }
  return "sha256:" + sum.hex() + " size:" + std::to_string(size);
}

fs::path removalLogPath() { return dataRoot() / "remover.log"; }

std::string removalKeyPath(Hive hive, const std::string& path) { return std::string(hiveName(hive)) + "\\" + path; }

Result RecordRemoval(const RemovalRecord& record, const fs::path& logPath) {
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
      fingerprints[folderText(f)] = removalFingerprint(f);
      add("Directories", folderText(f.parent_path()));
    }
  }
  for (const fs::path& d : record.directories) {
    if (!d.is_absolute()) return Result::error(Errc::invalidArgument, d.string() + ": not absolute");
    add("Directories", folderText(d));
  }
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
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return Result::ioError(lockPath.string(), errno);
  if (const int err = flockRetrying(lock.get(), LOCK_EX); err != 0) return Result::ioError(lockPath.string(), err);

  IniFile log;
  if (fs::exists(logPath, ec)) {
    if (fs::file_size(logPath, ec) > IniFile::kMaxBytes)
      return Result::error(Errc::corrupt, logPath.string() + ": too large to add to");
    if (Result r = log.load(logPath); !r) return r;
  }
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
