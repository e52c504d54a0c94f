/*
 * Takes back an installation by following the log its registrations wrote. RemoveInstallation
 * reads and judges the log, asks the user, and then lets Remover work through programs, registry
 * values, files, folders and menu groups in that order. The log is treated as input that may be
 * wrong: its paths are judged by CheckPath and its keys by ParseRegPath before something is
 * deleted. A refusal or failure does not end the run but adds a line to the outcome's problems.
 * The log file goes after all other steps, and the running program is merely flagged for deletion
 * by the caller.
 */
#include "apps/remover/core/removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/removal_log.h"
#include "platform/core/text.h"

namespace remover {

namespace fs = std::filesystem;
using platform::Hive;
using platform::IniFile;
using platform::RegKey;
using platform::RegValue;

namespace {

// Holds a value per shared file, named by the file's full path, with the number of programs that
// use it.
constexpr const char* kSharedDlls = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// Its "Programs" value, when present, replaces the applications folder as the place of the menu
// groups.
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kUninstallEntry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Halvane Discforge";
constexpr const char* kSettingsKey = "Software\\Halvane Corp\\Remover";
// A key the log names outside the two hives the suite keeps its settings in.
constexpr const char* kNotOurKey =
    "refused: not a key of the suite's settings (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER)";

bool startsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && platform::equalsNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

// `child` strictly below `root`, both canonical.
bool isBelow(const fs::path& child, const fs::path& root) {
  // The paths are compared part by part and not as text, so /opt/ab is not below /opt/a. Equal
  // paths use up both sides and give false, which keeps a root from being treated as its own
  // content.
  auto c = child.begin(), r = root.begin();
  for (; r != root.end(); ++r, ++c) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (c == child.end() || *c != *r) return false;
  }
  return c != child.end();
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string errnoText(int e) { return std::strerror(e); }

// The canonical form of each existing folder, once each; "/" is never one.
std::vector<fs::path> canonicalFolders(const std::vector<fs::path>& folders) {
  // Links are resolved here because CheckPath compares against resolved paths. The root folder is
  // dropped since everything would lie below it and the check would allow any path.
  std::vector<fs::path> out;
  for (const fs::path& p : folders) {
    if (p.empty()) continue;
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    if (ec || c == c.root_path()) continue;  // a missing root holds nothing
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

// The log writes a key's unnamed value as "Default", while the registry functions know it by an
// empty name.
bool valueIsDefault(const std::string& name) { return platform::equalsNoCaseAscii(name, "Default"); }

// Starts `program` with "/UNREGSERVER" and waits for it up to `timeout`.
std::string runUnregister(const fs::path& program, std::chrono::milliseconds timeout) {
  // An empty result means the program ended with status 0; otherwise it is a line for the problem
  // list.
  const std::string name = program.filename().string();
  platform::ProcessOptions options;
  options.argv = {program.string(), "/UNREGSERVER"};
  pid_t pid = 0;
  if (platform::Result r = platform::startProcess(options, pid); !r)
    return name + " /UNREGSERVER: could not be started (" + errnoText(r.legacyCode()) + ")";
  platform::ProcessOutcome outcome;
  if (!platform::waitProcess(pid, timeout, outcome)) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return name + " /UNREGSERVER: did not end within " + std::to_string(secs) + " s";
  }
  // The signal is looked at first, as a program ended by a signal has no exit status of its own.
  if (outcome.signal != 0) return name + " /UNREGSERVER: ended by signal " + std::to_string(outcome.signal);
  if (outcome.exitCode != 0) return name + " /UNREGSERVER: ended with status " + std::to_string(outcome.exitCode);
  return {};
}

// Does one removal. It keeps references to the context, prompts, log and outcome, so these must
// outlive it; RemoveInstallation uses it as a temporary within one statement.
class Remover {
 public:
  Remover(const RemovalContext& ctx, const RemovalPrompts& prompts, const IniFile& log, RemovalOutcome& out)
      : ctx_(ctx), prompts_(prompts), log_(log), out_(out), allowed_(AllowedPlacesOf(ctx)) {
    // Menu groups are folders of their own in the applications folder.
    menus_.roots = allowed_.roots;
    // The applications folder is added for menu groups alone. In allowed_ it would let a Section
    // entry remove any program's desktop file.
    for (const fs::path& p : canonicalFolders({ctx.applicationsFolder})) menus_.roots.push_back(p);
    std::error_code ec;
    // Stays empty when the program cannot be resolved; removeFiles tests for that before it
    // compares.
    self_ = fs::canonical(ctx.program, ec);
    dstDir_ = log_.getString("Uninstall", "DstDir", "");
  }

  void run() {
    // Programs come first because they must still exist to unregister themselves. Files go before
    // folders, as rmdir takes empty folders alone.
    unregisterPrograms();
    removeRegistryValues();
    removeFiles();
    removeDirectories();
    removeMenuGroups();
    if (platform::Result r = platform::deleteKeyTree(Hive::localMachine, kUninstallEntry);
        !r && r.code() != platform::Errc::notFound)
      problem(removalKey(Hive::localMachine, kUninstallEntry), r.message());
  }

 private:
  static std::string removalKey(Hive h, const std::string& p) { return platform::removalKeyPath(h, p); }
  // Each line reads "what: why", and the removal goes on after it.
  void problem(const std::string& what, const std::string& why) { out_.problems.push_back(what + ": " + why); }

  void unregisterPrograms() {
    std::error_code ec;
    const fs::path dir = fs::canonical(ctx_.programDir, ec);
    for (const std::string& name : log_.names("Self_Registry")) {
      // The name is checked before it is joined to the folder, so it cannot contain a separator or
      // climb out of it.
      if (!IsBareProgramName(name)) {
        problem(quoted(name), "refused: not the bare name of a program");
        continue;
      }
      if (std::find(ctx_.suitePrograms.begin(), ctx_.suitePrograms.end(), name) == ctx_.suitePrograms.end()) {
        problem(quoted(name), "refused: not one of the suite's programs");
        continue;
      }
      const fs::path candidate = ctx_.programDir / name;
      fs::path real = fs::canonical(candidate, ec);
      // The resolved file must lie directly in the program folder. A link there named discdup that
      // leads to /usr/bin/x has the parent /usr/bin and is refused, so nothing outside gets
      // started.
      if (ec || !fs::is_regular_file(real, ec) || real.parent_path() != dir) {
        problem(quoted(name), "refused: not a program of " + ctx_.programDir.string());
        continue;
      }
      // The remover does not start itself, and this is not worth a problem line.
      if (real == self_) continue;
      if (::access(real.c_str(), X_OK) != 0) {
        problem(quoted(name), "refused: not a program of " + ctx_.programDir.string());
        continue;
      }
      if (std::string why = runUnregister(real, ctx_.unregisterTimeout); !why.empty()) problem(quoted(name), why);
    }
  }

  void removeRegistryValues() {
    for (const std::string& text : log_.names("Registry Keys")) {
      RegPath k = ParseRegPath(text);
      if (!k.hive) {
        problem(text, kNotOurKey);
        continue;
      }
      RegKey key;
      if (RegKey::open(*k.hive, k.path, key)) {
        // Just the values the log names are deleted. One that a user or another program added
        // stays, and then keeps its key alive in deleteEmptyKeyChain.
        for (const std::string& value : log_.names("Key:" + text)) {
          platform::Result r = key.deleteValue(valueIsDefault(value) ? std::string() : value);
          if (!r && r.code() != platform::Errc::notFound) problem(text + " " + quoted(value), r.message());
        }
      }
      // Done even when the key could not be opened: it may be gone already while its empty parents
      // are still there.
      deleteEmptyKeyChain(*k.hive, k.path);
    }
  }

  // The key and its parents while they are empty; never a key at or next to the hive's root.
  void deleteEmptyKeyChain(Hive hive, std::string path) {
    // With Software\A\B the loop tries depth 3, then Software\A at depth 2, and stops at Software.
    // A key that does not exist is passed over and its parent tried next.
    while (KeyDepth(path) >= 2) {
      RegKey key;
      if (RegKey::open(hive, path, key)) {
        std::size_t subKeys = 0, values = 0;
        // A key that cannot be queried is left as if it were in use, and so are the keys above it.
        if (!key.queryInfo(subKeys, values) || subKeys != 0 || values != 0) return;
        if (platform::Result r = platform::deleteKey(hive, path); !r) {
          problem(removalKey(hive, path), r.message());
          return;
        }
      }
      path = path.substr(0, path.rfind('\\'));
    }
  }

  // The key and everything below it, when it lies deep enough.
  void deleteKeyTree(const std::string& text) {
    RegPath k = ParseRegPath(text);
    if (!k.hive) {
      problem(text, kNotOurKey);
      return;
    }
    // For example, Software alone has depth 1 and is refused, as it holds the settings of other
    // programs too.
    if (KeyDepth(k.path) < 2) {
      problem(text, "refused: a whole top-level key is never removed");
      return;
    }
    platform::Result r = platform::deleteKeyTree(*k.hive, k.path);
    if (!r && r.code() != platform::Errc::notFound) problem(text, r.message());
  }

  void deleteFile(const CheckedPath& f) {
    std::error_code ec;
    // The status is that of the entry itself, so a link is removed as a link and its target stays.
    fs::file_status st = fs::symlink_status(f.path, ec);
    if (st.type() == fs::file_type::not_found) return;
    if (st.type() == fs::file_type::directory) {
      problem(f.path.string(), "not removed: it is a folder");
      return;
    }
    // A file that vanished between the check and this call is what was wanted, so it is no
    // problem.
    if (::unlink(f.path.c_str()) != 0 && errno != ENOENT) problem(f.path.string(), errnoText(errno));
  }

  void removeFiles() {
    // Sections lists names, and the files of name s stand in the section "Section:s", each with
    // its fingerprint and flags as the value.
    for (const std::string& section : log_.names("Sections")) {
      const std::string fileSection = "Section:" + section;
      for (const std::string& entry : log_.names(fileSection)) {
        CheckedPath f = CheckPath(entry, ctx_.programDir, allowed_);
        if (!f.refusal.empty()) {
          problem(quoted(entry), f.refusal);
          continue;
        }
        // A file in a kept folder, such as a recorded disc, is passed over without a problem line,
        // because it is meant to stay.
        if (kept(f.path)) continue;
        const std::string value = log_.getString(fileSection, entry, "");
        const std::string flags = platform::upperAscii(value);
        // The flag keeps the file and, by leaving here, also the registry keys that Delete_Roots
        // ties to it.
        if (flags.find("OVREMOVE") != std::string::npos) continue;
        // Comes before the shared count and the question, so a changed file neither lowers a count
        // nor troubles the user.
        if (std::string why = notAsWritten(f, value); !why.empty()) {
          problem(f.path.string(), why);
          continue;
        }
        if (!f.missing && flags.find("SHSYSTEM") != std::string::npos && !keepShared(entry, f)) continue;
        std::error_code ec;
        // A link to the running program is excluded: it is deleted like other files, while the
        // program itself has to remain until the last page has closed.
        if (!self_.empty() && fs::weakly_canonical(f.path, ec) == self_ && !fs::is_symlink(f.path, ec)) {
          out_.removeSelf = true;  // after the last page
        } else {
          deleteFile(f);
        }
        const std::string name = f.path.filename().string();
        // Keys tied to a file are found by its bare name, without the folder. They go also when
        // the file's folder was already missing or the deletion failed.
        for (const char* roots : {"Delete_Roots", "Delete_Roots_NT"}) {
          const std::string key = log_.getString(roots, name, "");
          if (!key.empty()) deleteKeyTree(key);
        }
      }
    }
  }

  // "" when the file is gone or still is the file a registration wrote, as the log's fingerprint
  // says; else why it stays.
  static std::string notAsWritten(const CheckedPath& f, const std::string& value) {
    if (f.missing) return {};
    return platform::WhyKeptAgainstLog(f.path, value);
  }

  bool kept(const fs::path& p) const {
    for (const fs::path& folder : ctx_.keptFolders) {
      std::error_code ec;
      // The weak form also resolves a folder that does not exist yet, so the comparison works on a
      // machine without one.
      const fs::path canonical = fs::weakly_canonical(folder, ec);
      if (!ec && (p == canonical || isBelow(p, canonical))) return true;
    }
    return false;
  }

  // True when the shared file may go.
  bool keepShared(const std::string& entry, const CheckedPath& f) {
    std::string name = entry;
    // The count is stored under the path the file had when it was registered. A relative entry is
    // therefore joined to DstDir, not to the present program folder: with DstDir=/opt/df the entry
    // lib/a.so becomes /opt/df/lib/a.so.
    if (entry.empty() || entry.front() != '/') name = (fs::path(dstDir_) / entry).lexically_normal().string();
    bool keep = false;
    // A count of 2 drops to 1 and the file stays without a question. A count of 1 drops to 0, and
    // the user decides.
    if (SharedCountExists(name) && AdjustSharedCount(name, -1) != 0) keep = true;
    // Without a question callback the answer counts as No, so the file is kept.
    if (!keep && !(prompts_.question && prompts_.question(kQuestionTitle, SharedFileQuestionText(f.path.string()))))
      keep = true;
    return !keep;
  }

  void removeDirectories() {
    for (const std::string& entry : log_.names("Directories")) {
      if (entry.empty() || entry.front() != '/') {
        problem(quoted(entry), "refused: not an absolute folder");
        continue;
      }
      // The folders are judged by the same rules as files, including the one that a folder above a
      // registered file may go.
      CheckedPath d = CheckPath(entry, ctx_.programDir, allowed_);
      if (!d.refusal.empty()) {
        // The folder of lone files is other programs' too: it goes only when nothing is left in
        // it, its parents stay, and a folder that stays is no problem.
        if (isLoneFilesFolder(entry)) {
          (void)::rmdir(entry.c_str());
          continue;
        }
        problem(quoted(entry), d.refusal);
        continue;
      }
      if (d.missing) continue;
      std::error_code ec;
      // CheckPath resolves the parent folders but not the last part, so the entry itself can still
      // be a link.
      if (fs::is_symlink(d.path, ec)) {
        problem(quoted(entry), "refused: a link, not a folder");
        continue;
      }
      removeChain(d.path, d.root);
    }
  }

  bool isLoneFilesFolder(const std::string& entry) const {
    std::error_code ec;
    // Brought into the same resolved form that AllowedPlacesOf gave the lone files, or the
    // comparison below would miss a folder reached through a link.
    const fs::path folder = fs::weakly_canonical(fs::path(entry).lexically_normal(), ec);
    if (ec) return false;
    for (const fs::path& f : allowed_.loneFiles)
      if (f.parent_path() == folder) return true;
    return false;
  }

  // The folder, then each parent that becomes empty, up to the root it lies in.
  void removeChain(fs::path dir, const fs::path& root) {
    // For data/kio/servicemenus with the root data, it removes servicemenus and then kio. It ends
    // at data, which is not below itself, so a root survives even when empty.
    while (isBelow(dir, root)) {
      if (::rmdir(dir.c_str()) != 0) {
        const int e = errno;
        // POSIX allows either error for a folder that still has content. That is the normal end of
        // the climb and not a problem.
        if (e == ENOTEMPTY || e == EEXIST) return;
        // A folder that is already gone does not end the climb, as an earlier entry may have
        // removed it and left its parent empty.
        if (e != ENOENT) {
          problem(dir.string(), errnoText(e));
          return;
        }
      }
      dir = dir.parent_path();
    }
  }

  void removeMenuGroups() {
    const std::vector<std::string> groups = log_.names("Program Folders");
    if (groups.empty()) return;
    fs::path programs = ctx_.applicationsFolder;
    RegKey shell;
    // The setting changes where groups are looked for, not what may be deleted: CheckPath still
    // holds each path to menus_.
    if (RegKey::open(Hive::currentUser, kShellFolders, shell)) {
      std::string text;
      if (shell.queryString("Programs", text)) programs = text;
    }
    if (programs.empty()) return;
    // Group and item names become single parts of a path, so a separator or a dot name would lead
    // to another folder.
    auto part = [](const std::string& s) {
      return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
    };
    for (const std::string& group : groups) {
      if (!part(group)) {
        problem(quoted(group), "refused: not a menu folder's name");
        continue;
      }
      for (const std::string& item : log_.names("Folder:" + group)) {
        if (!part(item)) {
          problem(quoted(item), "refused: not a menu entry's name");
          continue;
        }
        CheckedPath f = CheckPath((programs / group / (item + ".desktop")).string(), ctx_.programDir, menus_);
        if (!f.refusal.empty()) {
          // CheckPath clears the path when it refuses one whose folder is missing, so the item's
          // name is shown in its place.
          problem(quoted(f.path.empty() ? item : f.path.string()), f.refusal);
        } else if (std::string why = notAsWritten(f, log_.getString("Folder:" + group, item, "")); !why.empty()) {
          problem(f.path.string(), why);
        } else if (!f.missing) {
          deleteFile(f);
        }
      }
      CheckedPath g = CheckPath((programs / group).string(), ctx_.programDir, menus_);
      if (!g.refusal.empty()) {
        problem(quoted((programs / group).string()), g.refusal);
        continue;
      }
      std::error_code ec;
      // The group's folder goes when it is empty. Entries that others put there keep it, without a
      // problem line.
      if (!g.missing && !fs::is_symlink(g.path, ec) && ::rmdir(g.path.c_str()) != 0 && errno != ENOTEMPTY &&
          errno != EEXIST && errno != ENOENT)
        problem(g.path.string(), errnoText(errno));
    }
  }

  const RemovalContext& ctx_;
  const RemovalPrompts& prompts_;
  const IniFile& log_;
  RemovalOutcome& out_;
  // allowed_ serves files and folders, menus_ the menu groups; the latter holds roots but no
  // single files.
  AllowedPlaces allowed_, menus_;
  fs::path self_;
  std::string dstDir_;
};

}  // namespace

std::string MissingLogText() {
  return "Uninstall cannot find the file remover.log. Without this file the Halvane Discforge software cannot be "
         "removed from your system. Please consult the documentation for an information how to uninstall the "
         "software.";
}
std::string MovedQuestionText(const std::string& dstDir) {
  return "The Halvane Discforge software has been moved from the original directory '" + dstDir +
         "'\nDo you wish to continue with the uninstall?";
}
std::string ConfirmText() { return "Are you sure you want to remove the Halvane Discforge software?"; }
std::string SharedFileQuestionText(const std::string& file) {
  return "The file '" + file + "' may be used by other applications. Do you wish to remove this file?";
}
std::string NoMemoryText(const std::string& logPath) { return "Not enough memory to read '" + logPath + "'"; }
std::string NotALogText(const std::string& logPath) {
  return "The file '" + logPath +
         "' is not a removal log. Nothing has been removed, and the file has been left as it is.";
}

// The result is exactly one of four: missing, out of memory, not a log, or a parsed log in `ini`.
// Callers may use `ini` after ruling out the first three.
LogRead ReadRemovalLog(const fs::path& logPath) {
  LogRead out;
  std::error_code ec;
  const fs::file_status st = fs::status(logPath, ec);
  if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::directory) {
    out.missing = true;
    return out;
  }
  std::string text;
  // Both ways of running out of memory, an error code and an exception, end in the same result.
  try {
    if (platform::Result r = platform::readRegularFile(logPath, platform::kRemovalLogMaxBytes, text); !r) {
      if (r.code() == platform::Errc::notFound)
        out.missing = true;
      else if (r.code() == platform::Errc::noMemory)
        out.noMemory = true;
      else if (r.code() == platform::Errc::outOfRange || r.code() == platform::Errc::invalidArgument)
        out.notALog = true;
      else
        out.missing = true;  // unreadable: as the system's profile reading, no log
      return out;
    }
  } catch (const std::bad_alloc&) {
    out.noMemory = true;
    return out;
  }
  // Judged before parsing, so a foreign file is reported and not worked through as a log without
  // entries.
  if (!LooksLikeRemovalLog(text)) {
    out.notALog = true;
    return out;
  }
  out.ini.emplace();
  out.ini->parse(text);
  return out;
}

bool LooksLikeRemovalLog(std::string_view text) {
  // A UTF-8 byte order mark is skipped, or it would count as text before the first section.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  for (const char ch : text) {
    // Compared unsigned: where char is signed, bytes from 0x80 up would be negative and non-ASCII
    // file names would be refused as control characters.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
  }
  static const char* const kSections[] = {"Uninstall",   "Self_Registry",   "Registry Keys", "Sections",
                                          "Directories", "Program Folders", "Delete_Roots",  "Delete_Roots_NT"};
  // These need a name after the colon, so "Section:s" counts and a bare "Section:" does not.
  static const char* const kPrefixed[] = {"Key:", "Section:", "Folder:"};
  bool inSection = false, known = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) return false;
      std::string_view name = line.substr(1, close - 1);
      while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
      for (const char* k : kSections) known = known || platform::equalsNoCaseAscii(name, k);
      for (const char* k : kPrefixed) known = known || (startsNoCase(name, k) && name.size() > std::strlen(k));
      inSection = true;
      continue;
    }
    if (!inSection) return false;  // a removal log has nothing before its first section
  }
  // One known section is enough, and unknown ones do no harm beside it. An empty file has none and
  // is refused.
  return known;
}

RegPath ParseRegPath(std::string_view text) {
  RegPath out;
  // Roots without a hive are recognised but not served. They give the same result as unknown text,
  // no hive and an empty path, which callers report as a refusal.
  static const struct {
    const char* name;
    std::optional<Hive> hive;
  } roots[] = {{"HKEY_CLASSES_ROOT", std::nullopt},
               {"HKEY_CURRENT_USER", Hive::currentUser},
               {"HKEY_LOCAL_MACHINE", Hive::localMachine},
               {"HKEY_USERS", std::nullopt}};
  for (const auto& r : roots) {
    if (!startsNoCase(text, r.name)) continue;
    std::string_view rest = text.substr(std::strlen(r.name));
    if (!rest.empty()) rest.remove_prefix(1);  // the separator
    std::string path;
    std::size_t pos = 0;
    while (pos <= rest.size()) {
      std::size_t end = rest.find('\\', pos);
      if (end == std::string_view::npos) end = rest.size();
      std::string_view part = rest.substr(pos, end - pos);
      if (!part.empty()) {
        if (!path.empty()) path += '\\';
        path += part;
      }
      pos = end + 1;
    }
    out.hive = r.hive;
    out.path = path;
    if (!r.hive) out.path.clear();
    return out;
  }
  return out;
}

std::size_t KeyDepth(const std::string& path) {
  if (path.empty()) return 0;
  // Software gives 1 and Software\A gives 2, the least depth at which the remover deletes a key.
  std::size_t n = 1;
  for (char c : path)
    if (c == '\\') ++n;
  return n;
}

bool IsBareProgramName(std::string_view name) {
  // A leading dot rules out "." and ".." as well as hidden files, and a leading dash rules out
  // names that look like options. 255 bytes is the usual limit for a file name on Linux.
  if (name.empty() || name.size() > 255 || name.front() == '.' || name.front() == '-') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

const std::vector<std::string>& SuitePrograms() {
  static const std::vector<std::string> names = {"discforge", "discdup", "sessionpick", "waveedit"};
  return names;
}

AllowedPlaces AllowedPlacesOf(const RemovalContext& ctx) {
  AllowedPlaces out;
  std::vector<fs::path> roots = {ctx.programDir};
  roots.insert(roots.end(), ctx.dataRoots.begin(), ctx.dataRoots.end());
  out.roots = canonicalFolders(roots);
  for (const fs::path& f : ctx.loneFiles) {
    std::error_code ec;
    // The folder is resolved but the file's own name is not, so a link by that name would be
    // removed itself and not its target.
    const fs::path folder = fs::weakly_canonical(f.parent_path(), ec);
    if (!ec && f.is_absolute() && !f.filename().empty()) out.loneFiles.push_back(folder / f.filename());
  }
  const std::vector<fs::path> home = canonicalFolders({ctx.registrationHome});
  // Without a registration folder no single file is allowed, while the roots and lone files found
  // so far still count.
  if (home.empty()) return out;
  out.filesHome = home.front();
  for (const std::string& rel : ctx.registrationFiles) {
    const fs::path f = (out.filesHome / rel).lexically_normal();
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(f.parent_path(), ec);
    // A relative name that climbs out, or whose folder is a link to somewhere outside, is left off
    // the list.
    if (!ec && isBelow(folder / f.filename(), out.filesHome)) out.files.push_back(folder / f.filename());
  }
  return out;
}

CheckedPath CheckPath(std::string_view entry, const fs::path& base, const AllowedPlaces& allowed) {
  CheckedPath out;
  // A zero byte would end the path early in system calls, which would then act on another file
  // than the one checked.
  if (entry.empty() || entry.find('\0') != std::string_view::npos) {
    out.refusal = "refused: not a path";
    return out;
  }
  fs::path p(entry);
  // Looked for before the path is normalised, because that step folds a/../b into b and the climb
  // could no longer be seen.
  for (const fs::path& part : p)
    if (part == "..") {
      out.refusal = "refused: the path climbs with \"..\"";
      return out;
    }
  if (!p.is_absolute()) p = base / p;
  p = p.lexically_normal();
  // A trailing slash leaves an empty last part, so "dir/" is reduced to "dir".
  if (p.filename().empty()) p = p.parent_path();
  if (p == p.root_path() || p.filename() == "." || p.filename().empty()) {
    out.refusal = "refused: not a file or folder below an allowed folder";
    return out;
  }
  // The root it may go from: a folder anything below which may go, or, for one of the single
  // files or a folder holding one, the folder they were written into.
  auto rootOf = [&](const fs::path& q) -> std::optional<fs::path> {
    for (const fs::path& root : allowed.roots)
      if (isBelow(q, root)) return root;
    for (const fs::path& f : allowed.files)
      if (q == f || (isBelow(f, q) && isBelow(q, allowed.filesHome))) return allowed.filesHome;
    for (const fs::path& f : allowed.loneFiles)
      if (q == f) return f.parent_path();
    return std::nullopt;
  };
  std::error_code ec;
  // The parent is resolved and the last part kept as written. If lib in the program folder links
  // to /usr/lib, the entry lib/x becomes /usr/lib/x and is refused, whereas a link as last part is
  // handled as a link.
  fs::path parent = fs::canonical(p.parent_path(), ec);
  // A missing folder: nothing there to remove, but still refused when it names a place outside.
  out.missing = bool(ec);
  // `missing` speaks of the parent folder. A file that is absent from an existing folder is not
  // marked, and deleteFile finds that out.
  out.path = ec ? p : parent / p.filename();
  if (std::optional<fs::path> root = rootOf(out.path)) {
    out.root = *root;
    return out;
  }
  if (out.missing) out.path.clear();
  out.missing = false;
  out.refusal = "refused: outside the folders the remover may change";
  return out;
}

bool SharedCountExists(const std::string& valueName) {
  RegKey key;
  if (!RegKey::open(Hive::localMachine, kSharedDlls, key)) return false;
  RegValue v;
  if (!key.queryValue(valueName, v)) return false;
  if (v.type == platform::REG_SZ) return !v.text().empty();
  if ((v.type == platform::REG_DWORD || v.type == platform::REG_BINARY) && v.data.size() <= 4) {
    std::uint32_t n = 0;
    // The bytes are read lowest first: 02 01 gives 0x0102, which is 258.
    for (std::size_t i = 0; i < v.data.size(); ++i) n |= std::uint32_t(v.data[i]) << (8 * i);
    if (v.data.size() < 4) return true;
    // All bits set is -1, the mark for no count.
    return n != 0xFFFFFFFFu;
  }
  return false;
}

long AdjustSharedCount(const std::string& valueName, long change) {
  // -1 stands for no usable count throughout this function.
  long current = -1;
  RegKey key;
  if (RegKey::open(Hive::localMachine, kSharedDlls, key)) {
    RegValue v;
    if (key.queryValue(valueName, v)) {
      if (v.type == platform::REG_SZ && !v.text().empty()) {
        current = std::strtol(v.text().c_str(), nullptr, 10);
      } else if ((v.type == platform::REG_DWORD || v.type == platform::REG_BINARY) && v.data.size() <= 4 &&
                 !v.data.empty()) {
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < v.data.size(); ++i) n |= std::uint32_t(v.data[i]) << (8 * i);
        current = n == 0xFFFFFFFFu ? -1 : long(std::int32_t(n));
      }
    }
  }
  long next;
  // Lowering stops at 0: with a change of -1, 3 becomes 2, while 1, 0 and no count all give 0.
  // Raising starts at 1 when there is no count.
  if (change < 1)
    next = (current == -1 || current == 0 || current <= -change) ? 0 : current + change;
  else
    next = current == -1 ? 1 : current + change;
  RegKey out;
  // The count is written back as a number even if it was text before, and the key is made when
  // absent. The result is returned whether or not the write succeeded.
  if (RegKey::create(Hive::localMachine, kSharedDlls, out)) (void)out.setDword(valueName, std::uint32_t(next));
  return next;
}

std::chrono::milliseconds UnregisterTimeoutSetting() {
  platform::RegistryKey key(Hive::currentUser, kSettingsKey);
  std::uint32_t s = key.getDword("UnregisterTimeout", 60);
  // A value out of range is replaced and not clamped: 7200 gives 60 seconds, not 3600.
  if (s < 1 || s > 3600) s = 60;
  return std::chrono::seconds(s);
}

RemovalOutcome RemoveInstallation(const RemovalContext& ctx, const RemovalPrompts& prompts) {
  RemovalOutcome out;
  LogRead read = ReadRemovalLog(ctx.logPath);
  if (read.noMemory) {
    if (prompts.error) prompts.error(NoMemoryText(ctx.logPath.string()));
    out.status = RemovalStatus::fatal;
    return out;
  }
  if (read.notALog) {
    if (prompts.error) prompts.error(NotALogText(ctx.logPath.string()));
    // The status stays as the outcome was created, as it does for a missing log and a declined
    // question; running out of memory alone is fatal.
    return out;
  }
  if (read.missing) {
    if (prompts.information) prompts.information(MissingLogText());
    return out;
  }
  const IniFile& log = *read.ini;
  const std::string dstDir = log.getString("Uninstall", "DstDir", "");
  std::error_code ec1, ec2;
  const fs::path here = fs::weakly_canonical(ctx.programDir, ec1);
  // An empty or relative DstDir, or one that cannot be resolved, counts as moved, so the user is
  // asked before going on.
  const bool same =
      !dstDir.empty() && dstDir.front() == '/' && fs::weakly_canonical(dstDir, ec2) == here && !ec1 && !ec2;
  // Without a question callback each answer is No, and nothing is removed.
  auto ask = [&](const std::string& text) { return prompts.question && prompts.question(kQuestionTitle, text); };
  if (!same && !ask(MovedQuestionText(dstDir))) return out;
  if (!ask(ConfirmText())) return out;

  Remover(ctx, prompts, log, out).run();
  std::error_code ec;
  // remove() also returns false for a file that is already gone, so the error code decides whether
  // there is a problem.
  if (!fs::remove(ctx.logPath, ec) && ec) out.problems.push_back(ctx.logPath.string() + ": " + ec.message());
  fs::remove(ctx.logPath.string() + ".lock", ec);
  // Set even when problems were listed; callers learn of these from the list and not from the
  // status.
  out.status = RemovalStatus::removed;
  return out;
}

}  // namespace remover
