#pragma once
// Taking the installation off the machine as its removal log lists it (platform/core's
// removal_log.h): unregistering programs, registry values and the keys they leave empty, files,
// emptied folders, menu entries, the uninstall entry and the log itself.
//
// The log is outside input, so every name in it is checked before anything happens: files and
// folders only strictly below an allowed root (remover's folder and its own data
// folder) or exactly the files the suite's registrations write into the XDG data folder (and
// those files' folders once emptied), judged by their canonical folder, never through "..", a link removed as a link;
// no registry tree at or next to a hive's root; programs only by bare name from remover's folder, and only the
// suite's own (SuitePrograms), started with an argument vector and waited for. A file goes only when the log
// holds its fingerprint as a registration wrote it (platform::removalFingerprint) and it still is that file:
// a stale log or one another program wrote deletes nothing of others. What was refused or failed is listed. No Qt;
// questions go through `RemovalPrompts`. One thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ini_file.h"
#include "platform/core/registry.h"
#include "platform/core/removal_log.h"

namespace remover {

// The messages and question texts.
std::string MissingLogText();
std::string MovedQuestionText(const std::string& dstDir);
std::string ConfirmText();
std::string SharedFileQuestionText(const std::string& file);
std::string NoMemoryText(const std::string& logPath);
std::string NotALogText(const std::string& logPath);
inline constexpr const char* kQuestionTitle = "Uninstall";

struct RemovalPrompts {
  std::function<void(const std::string& text)> information;
  std::function<bool(const std::string& title, const std::string& text)> question;  // true: Yes
  std::function<void(const std::string& text)> error;
};

// The suite's programs that answer "/UNREGSERVER": the only ones "Self_Registry" may start.
const std::vector<std::string>& SuitePrograms();

struct RemovalContext {
  std::filesystem::path logPath;     // remover.log
  std::filesystem::path program;     // remover's own file
  std::filesystem::path programDir;  // its folder
  // The suite's own data folders; with programDir, the only folders anything below may go from.
  std::vector<std::filesystem::path> dataRoots;
  // The user's own files below those (the simulated drives' discs): kept whatever the log lists.
  std::vector<std::filesystem::path> keptFolders;
  // The XDG data folder that the desktop registrations write into, and the files they write
  // there (relative to it): of that folder only these files may go, and their folders when
  // emptied, as other programs keep their own files beside them.
  std::filesystem::path registrationHome;
  std::vector<std::string> registrationFiles;
  // Files other programs read that may go each alone, their folders staying (the session bus's
  // .service files of the suite).
  std::vector<std::filesystem::path> loneFiles;
  // The XDG applications folder, the "Programs" of menu groups when the registry names none.
  std::filesystem::path applicationsFolder;
  std::chrono::milliseconds unregisterTimeout{std::chrono::seconds(60)};
  // The bare names "Self_Registry" may name; any other program is refused, never started.
  std::vector<std::string> suitePrograms = SuitePrograms();
};

enum class RemovalStatus { declined, removed, fatal };

struct RemovalOutcome {
  RemovalStatus status = RemovalStatus::declined;
  // What was not removed or was refused, each "what: why".
  std::vector<std::string> problems;
  // The log listed remover's own file: it goes after the last page.
  bool removeSelf = false;
};

// The welcome page's Next.
RemovalOutcome RemoveInstallation(const RemovalContext& context, const RemovalPrompts& prompts);

// The remover's settings: "Software\Halvane Corp\Remover" under HKEY_CURRENT_USER,
// "UnregisterTimeout" in seconds (60; 1 to 3600).
std::chrono::milliseconds UnregisterTimeoutSetting();

// --- The pieces, for tests and the fuzz target. ---

// Reads the log: a missing one (or a folder of that name) is nullopt with `missing`; what is not
// a removal log (not a plain file, larger than kRemovalLogMaxBytes, not text in the log's form) is
// nullopt with `notALog`; `noMemory` when it could not be held.
struct LogRead {
  std::optional<platform::IniFile> ini;
  bool missing = false;
  bool notALog = false;
  bool noMemory = false;
};
LogRead ReadRemovalLog(const std::filesystem::path& logPath);

// A registry key path of the log: a hive of this system, the separator, the path.
struct RegPath {
  std::optional<platform::Hive> hive;
  std::string path;  // "\"-separated, no empty parts
};
RegPath ParseRegPath(std::string_view text);
// How many parts a key path has ("Software\A" has 2).
std::size_t KeyDepth(const std::string& path);

// A file or folder name of the log resolved against remover's folder and checked against the
// allowed roots: the path to act on (its folder canonical, its last part as written) and the root
// it lies in, or why it is refused.
struct CheckedPath {
  std::filesystem::path path;
  std::filesystem::path root;
  std::string refusal;   // empty when allowed
  bool missing = false;  // its folder does not exist, so neither does it
};
// Where the log may act: folders anything below which may go (canonical), and single files (their
// folder canonical) whose folders, up to `filesHome`, may go too.
struct AllowedPlaces {
  std::vector<std::filesystem::path> roots;
  std::filesystem::path filesHome;
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> loneFiles;
};
AllowedPlaces AllowedPlacesOf(const RemovalContext& context);
CheckedPath CheckPath(std::string_view entry, const std::filesystem::path& base, const AllowedPlaces& allowed);
// Text of INI lines under sections, one of them a removal log's, and no control characters but
// tabs and line ends.
bool LooksLikeRemovalLog(std::string_view text);
// A program name of "Self_Registry": letters, digits, ".", "_", "+", "-", not starting with "."
// or "-".
bool IsBareProgramName(std::string_view name);
// The fingerprint a log value holds, as every removal of the suite's files reads it.
using platform::FingerprintIn;

// The shared-file count under "SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs", changed by
// `change` and written back as a REG_DWORD; the new count.
long AdjustSharedCount(const std::string& valueName, long change);
// The registry's "value exists" of the log's rules.
bool SharedCountExists(const std::string& valueName);

}  // namespace remover
