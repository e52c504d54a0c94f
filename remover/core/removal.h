#pragma once
// Taking the installation off the machine as its removal log lists it (platform/core's
// removal_log.h): unregistering programs, registry values and the keys they leave empty, files,
// emptied folders, menu entries, the uninstall entry and the log itself.
//
// The log is outside input, so every name in it is checked before anything happens: files and
// folders only strictly below an allowed root (remover's folder and the registration data
// folders), judged by their canonical folder, never through "..", a link removed as a link; no
// registry tree at or next to a hive's root; programs only by bare name from remover's folder,
// started with an argument vector and waited for. What was refused or failed is listed.
// No Qt; questions go through `RemovalPrompts`. One thread.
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

namespace remover {

// The messages and question texts.
std::string MissingLogText();
std::string MovedQuestionText(const std::string& dstDir);
std::string ConfirmText();
std::string SharedFileQuestionText(const std::string& file);
std::string NoMemoryText(const std::string& logPath);
inline constexpr const char* kQuestionTitle = "Uninstall";

struct RemovalPrompts {
  std::function<void(const std::string& text)> information;
  std::function<bool(const std::string& title, const std::string& text)> question;  // true: Yes
  std::function<void(const std::string& text)> error;
};

struct RemovalContext {
  std::filesystem::path logPath;      // remover.log
  std::filesystem::path program;      // remover's own file
  std::filesystem::path programDir;   // its folder
  // Folders registrations write under; with programDir, the only places files go from.
  std::vector<std::filesystem::path> dataRoots;
  // The XDG applications folder, the "Programs" of menu groups when the registry names none.
  std::filesystem::path applicationsFolder;
  std::chrono::milliseconds unregisterTimeout{std::chrono::seconds(60)};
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

// Reads the log: a missing one is nullopt with `missing`; one larger than kRemovalLogMaxBytes is
// nullopt with `tooLarge`.
struct LogRead {
  std::optional<platform::IniFile> ini;
  bool missing = false;
  bool tooLarge = false;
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
  std::string refusal;  // empty when allowed
  bool missing = false;  // its folder does not exist, so neither does it
};
CheckedPath CheckPath(std::string_view entry, const std::filesystem::path& base,
                      const std::vector<std::filesystem::path>& roots);
// A program name of "Self_Registry": letters, digits, ".", "_", "+", "-", not starting with "."
// or "-".
bool IsBareProgramName(std::string_view name);

// The shared-file count under "SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs", changed by
// `change` and written back as a REG_DWORD; the new count.
long AdjustSharedCount(const std::string& valueName, long change);
// The registry's "value exists" of the log's rules.
bool SharedCountExists(const std::string& valueName);

}  // namespace remover
