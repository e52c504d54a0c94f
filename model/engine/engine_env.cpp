/*
 * Holds the engine's current set of services and routes messages, profile reads, temporary files
 * and size texts through it. Built-in defaults fill the set at start-up and replace any service an
 * installer leaves null, so the helpers below can call through the pointers without checking them.
 * The size formatter is the exception: it may stay null and is tested at its use. The default
 * temporary-file service locks its own records, while the current set itself has no lock.
 */
#include "model/engine/engine_env.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/core/temp_files.h"
#include "platform/core/text.h"
#include "platform/core/work_files.h"

namespace engine {
namespace {

class StderrSink : public MessageSink {
 public:
  void Show(int id, const std::string& text) override {
    std::fprintf(stderr, "discforge message %d: %s\n", id, text.c_str());
  }
};

class DefaultProfile : public ProfileReader {
 public:
  int GetInt(std::string_view, std::string_view, int def) const override { return def; }
};

class SystemTempFiles : public TempFileService {
 public:
  std::string MakeNewFileName() override {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    // Held from the search for a free number until that number is recorded, so two threads cannot
    // be given the same name.
    std::lock_guard guard(lock_);
    std::filesystem::path out;
    unsigned number = 0;
    const platform::NumberedFileSpec spec{"CDWO", "TMP", 4, 0, 10000};
    // The callback reports numbers already handed out, so a number stays reserved until
    // ReleaseFile even if its file has vanished from the disk.
    if (!platform::createNumberedFile(
             folder, spec, [this](unsigned n) { return used_.count(n) != 0; }, out, number)
             .isOk())
      return {};
    used_.insert(number);
    names_.insert({out.string(), number});
    platform::NoteWorkFile(out);
    return out.string();
  }
  void ReleaseFile(const std::string& name, bool keep) override {
    std::lock_guard guard(lock_);
    auto it = names_.find(name);
    // A name this service did not hand out, or one already released, is ignored and its file is
    // left alone.
    if (it == names_.end()) return;
    used_.erase(it->second);
    names_.erase(it);
    std::error_code ec;
    // The error code keeps a failed deletion from throwing; the name and number have been given
    // back by then either way.
    if (!keep) std::filesystem::remove(name, ec);
    platform::ForgetWorkFile(name);
  }
  std::string GetDirectory() const override {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::string() : folder.string();
  }

 private:
  std::mutex lock_;
  std::set<unsigned> used_;                // guarded by lock_
  std::map<std::string, unsigned> names_;  // guarded by lock_
};

StderrSink stderrSink;
DefaultProfile defaultProfile;
// Filled during static initialisation, after the two objects above it. DefaultTempFiles builds its
// object inside the function, so it is ready when called from here.
Environment current{&EngineStrings(), &stderrSink, &defaultProfile, &DefaultTempFiles()};

}  // namespace

std::string TempFolder() {
  const Environment& env = CurrentEnvironment();
  std::string dir = (env.temp ? env.temp : &DefaultTempFiles())->GetDirectory();
  // An installed service may have no folder; the system's is asked for then, and an error there
  // leaves the result empty.
  if (dir.empty()) {
    std::error_code ec;
    dir = std::filesystem::temp_directory_path(ec).string();
  }
  return dir;
}

TempFileService& DefaultTempFiles() {
  static SystemTempFiles files;
  return files;
}

void SetEnvironment(const Environment& env) {
  // The whole set is replaced: a field left null goes back to its default instead of keeping the
  // service installed before.
  current.strings = env.strings ? env.strings : &EngineStrings();
  current.messages = env.messages ? env.messages : &stderrSink;
  current.profile = env.profile ? env.profile : &defaultProfile;
  current.temp = env.temp ? env.temp : &DefaultTempFiles();
  current.formatBytes = env.formatBytes;
}

const Environment& CurrentEnvironment() { return current; }

std::string FormatText(std::string_view text, std::initializer_list<std::string_view> args) {
  return platform::formatMessage(text, args);
}

void ShowMessage(int id, std::initializer_list<std::string_view> args) {
  const Environment& env = CurrentEnvironment();
  env.messages->Show(id, FormatText(env.strings->Text(id), args));
}

int AskMessage(int id, std::initializer_list<std::string_view> args) {
  const Environment& env = CurrentEnvironment();
  return env.messages->Ask(id, FormatText(env.strings->Text(id), args));
}

// The text is built here and not taken from the string table, so it does not depend on which table
// is installed.
std::string ReportMissingService(std::string_view what) {
  std::string text = "No service configured for ";
  text.append(what).append(".");
  // Logged even when the program's sink shows it in a window; the default sink logs it anyway.
  if (CurrentEnvironment().messages != &stderrSink) std::fprintf(stderr, "discforge: %s\n", text.c_str());
  CurrentEnvironment().messages->Show(kMissingServiceMessage, text);
  return text;
}

std::string FormatByteSize(std::uint64_t bytes) {
  if (const auto fn = CurrentEnvironment().formatBytes) return fn(bytes);
  char text[48];
  // 1023 gives "1023 bytes", 1536 gives "1.5 kb" and 1048576 gives "1.0 Mb". Just under that last
  // limit, 1048575 rounds to "1024.0 kb".
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else if (bytes <= 0xFFFFF)
    std::snprintf(text, sizeof text, "%.1f kb", static_cast<double>(bytes) / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.1f Mb", static_cast<double>(bytes) / 1048576.0);
  return text;
}

int ProfileInt(std::string_view section, std::string_view name, int def) {
  return CurrentEnvironment().profile->GetInt(section, name, def);
}

}  // namespace engine
