#pragma once
// The services the recording engine uses from the program around it: numbered texts, messages to
// the user, profile values, and the windows it sends or posts to. The program installs its own
// (SetEnvironment) before the engine is used; until then the engine's own string table answers,
// messages go to stderr and every profile value is its default. Tests install recorders.
//
// SetEnvironment is not synchronised with readers: call it before the engine runs, not while a
// worker thread is using it. The installed objects must outlive their use.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/profile.h"

namespace engine {

struct LocateFileRequest;

// Texts of the string table by number, verbatim; "" for an unknown number.
class StringTable {
 public:
  virtual ~StringTable() = default;
  virtual std::string Text(int id) const = 0;
};
// The texts the engine itself shows.
const StringTable& EngineStrings();

// Messages for the user: the program shows a message box, tests record the numbers.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void Show(int id, const std::string& text) = 0;
  // A Yes/No question; non-zero is Yes. Without a program to ask, the question is shown and
  // taken as Yes.
  virtual int Ask(int id, const std::string& text) {
    Show(id, text);
    return 1;
  }
};

// The application profile as the engine reads it.
class ProfileReader {
 public:
  virtual ~ProfileReader() = default;
  virtual int GetInt(std::string_view section, std::string_view name, int def) const = 0;
};

// The program's profile reader: the application profile of platform/core.
class ApplicationProfileReader : public ProfileReader {
 public:
  int GetInt(std::string_view section, std::string_view name, int def) const override {
    return profile_.GetProfileInt(section, name, def);
  }

 private:
  platform::Profile profile_;
};

// The application's numbered temporary directory, where the engine's work files go (the
// file-system image, the track buffer, the layout database's name). Any thread.
class TempFileService {
 public:
  virtual ~TempFileService() = default;
  // Full path of a new file, created empty and kept for the caller; "" when none can be made.
  virtual std::string MakeNewFileName() = 0;
  // Gives a name back; its file is deleted unless `keep`.
  virtual void ReleaseFile(const std::string& name, bool keep) = 0;
  // The folder the names are made in ("" when there is none).
  virtual std::string GetDirectory() const = 0;
};
// Without a program: numbered files "CDWO0000.TMP" ... in the system's temporary folder.
TempFileService& DefaultTempFiles();

struct Environment {
  const StringTable* strings = nullptr;  // nullptr: EngineStrings()
  MessageSink* messages = nullptr;       // nullptr: stderr
  const ProfileReader* profile = nullptr;  // nullptr: defaults
  TempFileService* temp = nullptr;       // nullptr: DefaultTempFiles()
  // The program's size text for messages ("1.5 kb"); nullptr: the engine's plain form.
  std::string (*formatBytes)(std::uint64_t bytes) = nullptr;
};
void SetEnvironment(const Environment& env);
const Environment& CurrentEnvironment();

// platform::formatMessage: %1, %2 ... replaced by the arguments, "%%" gives "%".
std::string FormatText(std::string_view text, std::initializer_list<std::string_view> args);
// Text `id` of the current table with its arguments, shown through the current sink.
void ShowMessage(int id, std::initializer_list<std::string_view> args = {});
// The same as a Yes/No question; non-zero is Yes.
int AskMessage(int id, std::initializer_list<std::string_view> args = {});
int ProfileInt(std::string_view section, std::string_view name, int def);
// A byte count as text for messages, through the environment's formatter.
std::string FormatByteSize(std::uint64_t bytes);

// Window message numbers the engine sends or posts (WM_USER + n).
constexpr std::uint32_t kWmUser = 0x0400;
constexpr std::uint32_t kMsgFileStarted = kWmUser + 600;    // {name, source path, size}
constexpr std::uint32_t kMsgProgressRange = kWmUser + 601;  // {low, high, position}
constexpr std::uint32_t kMsgCancelButton = kWmUser + 602;   // {1 on, 0 off}
constexpr std::uint32_t kMsgWritePlanned = kWmUser + 609;   // non-zero answer: stop
constexpr std::uint32_t kMsgKeepTrackBuffer = kWmUser + 615;
constexpr std::uint32_t kMsgFileSkipped = kWmUser + 626;
constexpr std::uint32_t kMsgBlocksToCopy = kWmUser + 627;   // {blocks still to copy}
constexpr std::uint32_t kMsgAddTrack = kWmUser + 628;       // generated track hand-over

// A window that receives recording progress (the recording progress dialog). Called on the
// user-interface thread, which the copy loops keep responsive through MessageWaiting/PumpMessage.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  // A sent message with its values; a non-zero answer asks the sender to stop.
  virtual long Send(std::uint32_t message, std::span<const std::uint32_t> values) = 0;
  // A sent message about one file ({name, source path, size}: WM_USER+600); the same answers.
  virtual long SendFile(std::uint32_t message, const std::string& name, const std::string& path, std::uint32_t size) {
    (void)message, (void)name, (void)path, (void)size;
    return 0;
  }
  // The missing-file request (WM_USER+603) of an audio source: 0 Cancel, 1 Retry or Find, 2 "Use
  // Track". The dialog answers it later; without one the source is given up.
  virtual long LocateFile(LocateFileRequest& request) {
    (void)request;
    return 0;
  }
  // True when the thread has a message waiting; PumpMessage dispatches it.
  virtual bool MessageWaiting() { return false; }
  virtual void PumpMessage() {}
};

}  // namespace engine
