/*
 * Keeps a registry list of temporary files and deletes the files it names. Entries are found by
 * the path they hold, not by their value name, and IsEditorTempFile decides before each unlink
 * whether the file may go. The functions that remove entries copy all values into a vector first,
 * so deleting does not disturb the listing. A registry key that cannot be opened or read ends the
 * call silently.
 */
#include "apps/waveedit/model/temp_file_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <vector>

#include "apps/waveedit/model/wave_settings.h"
#include "platform/core/registry.h"

namespace waveedit {

namespace {
// Starts again in each process, so CleanTempFiles belongs before the first registration: a new
// "File1" would replace one left over from an earlier run.
std::atomic<int> tempFileCounter{0};

std::string tempKeyPath() { return std::string(kProductKey) + "\\Temp Files"; }

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool isUntitledName(std::string_view name) {
  constexpr std::string_view head = "Untitled Wave ";
  if (name.substr(0, head.size()) != head || !endsWith(name, ".wav")) return false;
  // The head ends in a blank and so cannot overlap ".wav", which keeps this length from going
  // below 0. "Untitled Wave 12.wav" has 20 characters; 20 - 14 - 4 leaves "12".
  std::string_view digits = name.substr(head.size(), name.size() - head.size() - 4);
  if (digits.empty()) return false;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool fileExists(const std::string& p) {
  struct stat st;
  // lstat examines a symbolic link itself, as unlink does, so a dangling link still counts as
  // present.
  return ::lstat(p.c_str(), &st) == 0;
}
}  // namespace

bool IsEditorTempFile(std::string_view path, std::string_view dir) {
  // This is a plain text comparison, so `dir` must end in "/": without it the remaining name
  // starts with a slash and is refused below.
  if (dir.empty() || path.size() <= dir.size() || path.substr(0, dir.size()) != dir) return false;
  std::string_view name = path.substr(dir.size());
  if (name.find('/') != std::string_view::npos || name == "." || name == "..") return false;
  // The size test refuses a bare ".WRK" or ".UND".
  return isUntitledName(name) || ((endsWith(name, ".WRK") || endsWith(name, ".UND")) && name.size() > 4);
}

void RegisterTempFile(const std::string& path) {
  platform::RegKey key;
  if (!platform::RegKey::create(platform::Hive::currentUser, tempKeyPath(), key)) return;
  (void)key.setString("File" + std::to_string(++tempFileCounter), path);
}

void RemoveTempFileEntries(const std::string& path) {
  platform::RegKey key;
  if (!platform::RegKey::open(platform::Hive::currentUser, tempKeyPath(), key)) return;
  std::vector<platform::RegValue> values;
  if (!key.values(values)) return;
  for (const platform::RegValue& v : values)
    if (v.type == platform::REG_SZ && v.text() == path) (void)key.deleteValue(v.name);
}

void UnregisterTempFile(const std::string& path, const std::string& workingDirectory) {
  platform::RegKey key;
  if (!platform::RegKey::open(platform::Hive::currentUser, tempKeyPath(), key)) return;
  std::vector<platform::RegValue> values;
  if (!key.values(values)) return;
  for (const platform::RegValue& v : values) {
    if (v.type != platform::REG_SZ || v.text() != path) continue;
    // A file that is already gone only loses its entry, and the search goes on for further entries
    // with this path.
    if (!fileExists(path)) {
      (void)key.deleteValue(v.name);
      continue;
    }
    if (!IsEditorTempFile(path, workingDirectory)) {
      // Not ours to delete: the entry goes, the file stays.
      (void)key.deleteValue(v.name);
      continue;
    }
    // The entry goes only once the file is deleted; after a failed unlink it stays for
    // CleanTempFiles to try again.
    if (::unlink(path.c_str()) == 0) {
      (void)key.deleteValue(v.name);
      return;
    }
  }
}

void CleanTempFiles(const std::string& workingDirectory) {
  platform::RegKey key;
  if (!platform::RegKey::open(platform::Hive::currentUser, tempKeyPath(), key)) return;
  std::vector<platform::RegValue> values;
  if (!key.values(values)) return;
  for (const platform::RegValue& v : values)
    if (v.type == platform::REG_SZ && IsEditorTempFile(v.text(), workingDirectory)) (void)::unlink(v.text().c_str());
  // Every value goes, whatever its type and whether or not its unlink succeeded.
  for (const platform::RegValue& v : values) (void)key.deleteValue(v.name);
}

}  // namespace waveedit
