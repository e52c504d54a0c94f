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
#include <vector>

#include "platform/core/profile.h"

namespace engine {

struct LocateFileRequest;
class TrackDescriptor;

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
  // A question; non-zero is Yes (or OK, for a question `AsksOkOrCancel` names). Without a program
  // to ask, the question is shown and taken as Yes.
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
  const StringTable* strings = nullptr;    // nullptr: EngineStrings()
  MessageSink* messages = nullptr;         // nullptr: stderr
  const ProfileReader* profile = nullptr;  // nullptr: defaults
  TempFileService* temp = nullptr;         // nullptr: DefaultTempFiles()
  // The program's size text for messages ("1.5 kb"); nullptr: the engine's plain form.
  std::string (*formatBytes)(std::uint64_t bytes) = nullptr;
};
void SetEnvironment(const Environment& env);
const Environment& CurrentEnvironment();
// The current temporary-file service's folder, else the system's temporary folder ("" without one).
std::string TempFolder();

// platform::formatMessage: %1, %2 ... replaced by the arguments, "%%" gives "%".
std::string FormatText(std::string_view text, std::initializer_list<std::string_view> args);
// Text `id` of the current table with its arguments, shown through the current sink.
void ShowMessage(int id, std::initializer_list<std::string_view> args = {});
// The same as a Yes/No question; non-zero is Yes.
int AskMessage(int id, std::initializer_list<std::string_view> args = {});
// A service the program should have installed is missing: "No service configured for <what>."
// goes to stderr and to the user through the current sink (as message kMissingServiceMessage), so
// a forgotten installation is seen instead of answered. Answers the text.
inline constexpr int kMissingServiceMessage = 0;
std::string ReportMissingService(std::string_view what);
int ProfileInt(std::string_view section, std::string_view name, int def);
// A byte count as text for messages, through the environment's formatter.
std::string FormatByteSize(std::uint64_t bytes);

// The progress messages: what the outputs, the data sources, the image writer and the generators
// send to the progress window they are handed (ProgressWindow::Send, SendFile, SendText). Each has
// one name; the values a message carries are listed beside it (an empty span is no record). A
// non-zero answer asks the sender to stop unless the message says otherwise. In process only: no
// file, setting or other process holds these values.
enum class ProgressMessage : std::uint32_t {
  kWriterState,      // {state}: a recording output's step (recording::WriterState)
  kWriterCallback,   // {0: the driver's progress callback handle, 1: its context}; answers the handle
  kFileStarted,      // SendFile {name, source path, size}
  kProgress,         // {first, last, current}
  kEnableStop,       // {1 on, 0 off}
  kStatusText,       // SendText
  kWritePlanned,     // the write plan holds: the window checks the target before writing starts
  kKeepTrackBuffer,  // the track buffer is kept after writing
  kApplyFont,        // answers 1
  kFileSkipped,      // a file of the data track was left out
  kBlocksToCopy,     // {blocks still to copy}
};

// A window that receives recording progress (the recording progress dialog). Called on the
// user-interface thread, which the copy loops keep responsive through MessageWaiting/PumpMessage.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  // A message with its values; a non-zero answer asks the sender to stop.
  virtual long Send(ProgressMessage message, std::span<const std::uint32_t> values) = 0;
  // A message about one file ({name, source path, size}: kFileStarted); the same answers.
  virtual long SendFile(ProgressMessage message, const std::string& name, const std::string& path, std::uint32_t size) {
    (void)message, (void)name, (void)path, (void)size;
    return 0;
  }
  // The missing-file request of an audio source: 0 Cancel, 1 Retry or Find, 2 "Use
  // Track". The dialog answers it later; without one the source is given up.
  virtual long LocateFile(LocateFileRequest& request) {
    (void)request;
    return 0;
  }
  // A message with a text (kStatusText; nullptr is a null text); the same answers.
  virtual long SendText(ProgressMessage message, const char* text) {
    (void)message, (void)text;
    return 0;
  }
  // The tracks that will not be written for lack of source material. 1 when the
  // user chose to write the rest, else 0.
  virtual long ConfirmSkip(const std::vector<TrackDescriptor*>& tracks) {
    (void)tracks;
    return 0;
  }
  // True when the thread has a message waiting; PumpMessage dispatches it.
  virtual bool MessageWaiting() { return false; }
  virtual void PumpMessage() {}
};

}  // namespace engine
