#pragma once
// The removal log "remover.log" in the data folder (paths.h): what every registration wrote, so
// the remover can take it off again. An INI file (ini_file.h) with these sections:
//   [Uninstall]        DstDir=<the installation's program folder>
//   [Self_Registry]    bare program names that answer "/UNREGSERVER"
//   [Registry Keys]    "HKEY_...\path" of every key a registration wrote values into
//   [Key:<key path>]   the value names written there ("Default" for the unnamed value)
//   [Sections]         names of file sections
//   [Section:<name>]   absolute paths of the files a program wrote (value: flags and the
//                      file's fingerprint as written, "sha256:<hex> size:<bytes>")
//   [Directories]      folders made for those files
// Names are keys with empty values, kept once each. A writer merges under a lock on
// "remover.log.lock" and replaces the log atomically, so programs registering at once lose
// nothing. Any thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/result.h"

namespace platform {

// Logs larger than this are not ours: the remover refuses them.
inline constexpr std::size_t kRemovalLogMaxBytes = std::size_t(16) << 20;

std::filesystem::path removalLogPath();  // dataRoot() / "remover.log"

struct RemovalKey {
  Hive hive = Hive::currentUser;
  std::string path;                 // below the hive, "\"-separated
  std::vector<std::string> values;  // "" or "Default" is the unnamed value
};

struct RemovalRecord {
  std::string section;                             // the program's own "Section:" name
  std::filesystem::path program;                   // absolute; its folder becomes DstDir when none is set
  bool selfRegistering = false;                    // the program goes under "Self_Registry"
  std::vector<std::filesystem::path> files;        // absolute; each file's folder is listed too
  std::vector<std::filesystem::path> directories;  // further folders, absolute
  std::vector<RemovalKey> keys;
};

// Merges `record` into the log at `logPath`. Names that would not read back as written (holding
// "=", a line end, or starting with "[" or ";") are refused and the log is left as it was.
Result RecordRemoval(const RemovalRecord& record, const std::filesystem::path& logPath = removalLogPath());

// What the log keeps of a file a registration wrote: "sha256:<64 hex digits> size:<bytes>" of a
// regular file (a link is not followed); "" for anything else or what cannot be read.
std::string removalFingerprint(const std::filesystem::path& file);

// The fingerprint a log value holds ("sha256:<hex> size:<n>" among the flags), or "".
std::string FingerprintIn(std::string_view value);

// The one rule every removal of the suite's files follows: "" when `file` may go (it is gone, or
// still is the file the log value's fingerprint describes); else why it stays, starting with
// "kept:" or "refused:". A folder is not judged here ("").
std::string WhyKeptAgainstLog(const std::filesystem::path& file, std::string_view logValue);

// The value the log at `logPath` holds for `file` in any program's file section, or nothing when
// no section lists it.
std::optional<std::string> LoggedFileValue(const std::filesystem::path& file,
                                           const std::filesystem::path& logPath = removalLogPath());

// Removes a file a registration wrote. When the log lists it, the log's rule decides; otherwise
// `ours` (the program's own check of the contents, called only then) does. A file that stays
// though `ours` or the log names it the suite's is added to `kept` as "<path>: <why>"; one that is
// not the suite's stays unnamed. An error only when the removal itself failed.
Result RemoveWrittenFile(const std::filesystem::path& file, const std::function<bool()>& ours,
                         std::vector<std::string>* kept, const std::filesystem::path& logPath = removalLogPath());

// "HKEY_LOCAL_MACHINE\path" or "HKEY_CURRENT_USER\path".
std::string removalKeyPath(Hive hive, const std::string& path);

}  // namespace platform
