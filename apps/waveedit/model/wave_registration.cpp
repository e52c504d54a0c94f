/*
 * Builds the editor's desktop entry, keeps the file on disc in step with it, and takes it away
 * again. The same entry path and name serve for writing, for the removal record and for
 * unregistering, so the three stay in agreement. The default-editor question combines a stored
 * setting with what the MIME defaults say at that moment.
 */
#include "apps/waveedit/model/wave_registration.h"

#include <filesystem>
#include <sstream>

#include "apps/waveedit/model/wave_settings.h"
#include "model/common/desktop_registration.h"
#include "platform/core/registry.h"

namespace waveedit {

namespace fs = std::filesystem;

namespace {
// Written into the entry and searched for again by UnregisterDesktop; if it changed, entries
// already on disc would no longer be recognised.
constexpr const char* kMark = "X-Halvane-Waveedit-Registered=true";
std::string entryPath(const std::string& dataHome) {
  return (fs::path(dataHome) / "applications" / kDesktopFile).string();
}
}  // namespace

std::vector<std::string> WaveMimeTypes() { return {"audio/x-wav", "audio/wav"}; }

// The MIME types in this text and in WaveMimeTypes are separate lists and have to be changed
// together.
std::string DesktopEntryText(const std::string& program) {
  std::ostringstream d;
  d << "[Desktop Entry]\n"
    << "Type=Application\n"
    << "Name=Tonewright 1.0\n"
    << "GenericName=WAVE Document\n"
    << "Comment=Edit WAVE sound files\n"
    << "Exec=" << common::desktopExecArgument(program) << " %f\n"
    << "Terminal=false\n"
    << "Categories=AudioVideo;Audio;AudioVideoEditing;\n"
    << "MimeType=audio/x-wav;audio/wav;\n"
    << "X-Halvane-DocumentType=waveedit.Document\n"
    << kMark << "\n";
  return d.str();
}

platform::RemovalRecord RegistrationRecord(const std::string& program, const std::string& dataHome) {
  return {"waveedit", std::filesystem::path(program),
          true,       {entryPath(dataHome)},
          {},         {{platform::Hive::currentUser, std::string(kProductKey), {}}}};
}

platform::Result RefreshDesktopEntry(const std::string& program, const std::string& dataHome) {
  // The program path ends up in the Exec line, so it is checked before any text is built or
  // written.
  if (platform::Result r = common::checkDesktopValues({program}); !r) return r;
  const std::string text = DesktopEntryText(program);
  // The whole text is compared, so a moved program or any changed line causes a rewrite, while an
  // unchanged entry is left untouched.
  if (common::readTextFile(entryPath(dataHome)) == text) return platform::Result::ok();
  return common::writeRegistrationFile(entryPath(dataHome), text);
}

bool IsDefaultWavEditor(const std::string& configHome) {
  // Only the first of the two types is asked about, although MakeDefaultWavEditor sets both.
  return common::mimeDefault(configHome, "audio/x-wav") == kDesktopFile;
}

platform::Result MakeDefaultWavEditor(const std::string& configHome) {
  return common::setMimeDefault(configHome, WaveMimeTypes(), kDesktopFile);
}

platform::Result UnregisterDesktop(const std::string& dataHome, const std::string& configHome,
                                   std::vector<std::string>* kept) {
  platform::Result r = common::dropMimeDefault(configHome, WaveMimeTypes(), kDesktopFile);
  const std::string p = entryPath(dataHome);
  const auto marked = [&] { return common::readTextFile(p).find(kMark) != std::string::npos; };
  // The entry is removed even if dropping the defaults failed. The first error is the one
  // returned: a failed removal replaces r only while r is still a success.
  if (platform::Result removed = platform::RemoveWrittenFile(p, marked, kept); !removed && r) r = removed;
  return r;
}

bool IsDefaultDialogDue(const std::string& configHome) {
  platform::RegKey key;
  std::string value;
  // Stays true when the key or the value cannot be read, so a first start asks. A value of spaces
  // only turns it off, while "SHOW" keeps it on.
  bool wanted = true;
  if (platform::RegKey::open(platform::Hive::currentUser, std::string(kProductKey) + "\\Settings", key) &&
      key.queryString("Default Dialog", value))
    wanted = value.find_first_not_of(" \t\r\n") != std::string::npos;
  return wanted && !IsDefaultWavEditor(configHome);
}

// The two answers are independent: after a No, the choice about showing the dialog again is still
// stored. A failure of either step is not reported.
void ApplyDefaultDialog(bool yes, bool dontShowAgain, const std::string& configHome) {
  platform::RegKey key;
  if (platform::RegKey::create(platform::Hive::currentUser, std::string(kProductKey) + "\\Settings", key))
    (void)key.setString("Default Dialog", dontShowAgain ? "" : "SHOW");
  if (yes) (void)MakeDefaultWavEditor(configHome);
}

}  // namespace waveedit
