#include "model/recording/cdrom_autorun.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/core/process.h"
#include "platform/core/profile.h"

namespace recording {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.media-handling";
constexpr const char* kKey = "autorun-never";
constexpr const char* kSection = "Settings";
constexpr const char* kNote = "resetAutorunState";

// The key's value, "true" or "false"; "" when gsettings or the schema is missing.
std::string readAutorunNever() {
  platform::ProcessOptions run;
  run.argv = {"gsettings", "get", kSchema, kKey};
  platform::ProcessOutcome out;
  if (!platform::runProcess(run, out) || !out.succeeded()) return "";
  const std::string value = out.output.substr(0, out.output.find_first_of("\r\n"));
  return value == "true" || value == "false" ? value : "";
}

// What the settings gsettings reads and writes depend on: the home, the schemas and the session bus.
std::string settingsEnvironment() {
  std::string e;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "DBUS_SESSION_BUS_ADDRESS"}) {
    const char* v = std::getenv(name);
    e += v ? v : "";
    e += '\n';
  }
  return e;
}

struct AutorunState {
  std::mutex lock;
  bool switchedOff = false;  // this program has switched it off (it was on before)
  AutorunSwitch* replaced = nullptr;
  // The settings environment in which the desktop's switch did not take: every disc check of a
  // recording asks again, and where no switch takes that would start gsettings four times a check.
  std::optional<std::string> noSwitchIn;
};

AutorunState& state() {
  static AutorunState s;
  return s;
}

AutorunSwitch& currentSwitch() {
  static GSettingsAutorunSwitch desktop;
  AutorunSwitch* r = state().replaced;
  return r ? *r : desktop;
}

bool wanted() { return platform::Profile().GetProfileInt(kSection, "bDisableCdromAutorun", 1) != 0; }

}  // namespace

bool GSettingsAutorunSwitch::Switch(bool on, bool& wasOn) {
  // The desktop's settings are written through its settings service on the session bus: without
  // a bus to reach (none named, none at the runtime folder's default, none to start for a display)
  // no write can take, and gsettings need not be started to find that out.
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  struct stat st {};
  const bool defaultBus = set("XDG_RUNTIME_DIR") &&
                          ::stat((std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus").c_str(), &st) == 0 &&
                          S_ISSOCK(st.st_mode);
  if (!set("DBUS_SESSION_BUS_ADDRESS") && !defaultBus && !set("DISPLAY")) return false;
  const std::string before = readAutorunNever();
  if (before.empty()) return false;
  wasOn = before == "false";
  const std::string never = on ? "false" : "true";
  const auto write = [](const std::string& value) {
    platform::ProcessOptions run;
    run.argv = {"gsettings", "set", kSchema, kKey, value};
    platform::ProcessOutcome out;
    return platform::runProcess(run, out) && out.succeeded();
  };
  if (!write(never)) return false;
  // Without a settings service the write is lost quietly, and a service of another home takes it
  // where it cannot be read back: only what reads back counts, and anything else is put back.
  if (readAutorunNever() == never) return true;
  (void)write(before);
  return false;
}

void SetAutorunSwitch(AutorunSwitch* s) {
  std::scoped_lock l(state().lock);
  state().replaced = s;
}

void DisableCdromAutorun() {
  AutorunState& s = state();
  std::scoped_lock l(s.lock);
  if (s.switchedOff || !wanted()) return;
  const bool desktop = !s.replaced;
  if (desktop && s.noSwitchIn && *s.noSwitchIn == settingsEnvironment()) return;
  // The note comes first: a run that dies after the switch must find it at the next start, so
  // without a note the desktop's setting is left alone.
  platform::Profile profile;
  if (!profile.WriteProfileString(kSection, kNote, "Yes")) return;
  bool wasOn = false;
  const bool switched = currentSwitch().Switch(false, wasOn);
  if (!switched || !wasOn) {
    if (!switched && desktop) s.noSwitchIn = settingsEnvironment();
    (void)profile.DeleteProfileValue(kSection, kNote);
    return;
  }
  s.switchedOff = true;
}

void RestoreCdromAutorun() {
  AutorunState& s = state();
  std::scoped_lock l(s.lock);
  // What this program switched off it puts back, whatever the preference says by now.
  if (!s.switchedOff) return;
  s.switchedOff = false;
  bool wasOn = false;
  // A failed restore keeps the note, so the next start tries again.
  if (currentSwitch().Switch(true, wasOn)) (void)platform::Profile().DeleteProfileValue(kSection, kNote);
}

void RestoreCdromAutorunAtStart() {
  AutorunState& s = state();
  std::scoped_lock l(s.lock);
  platform::Profile profile;
  if (!profile.section(kSection).hasValue(kNote)) return;
  bool wasOn = false;
  if (currentSwitch().Switch(true, wasOn)) (void)profile.DeleteProfileValue(kSection, kNote);
  s.switchedOff = false;
}

bool CdromAutorunSwitchedOff() {
  std::scoped_lock l(state().lock);
  return state().switchedOff;
}

}  // namespace recording
