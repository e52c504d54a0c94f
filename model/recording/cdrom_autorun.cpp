#include "model/recording/cdrom_autorun.h"

#include <mutex>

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

struct AutorunState {
  std::mutex lock;
  bool switchedOff = false;  // this program has switched it off (it was on before)
  AutorunSwitch* replaced = nullptr;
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
  // The note comes first: a run that dies after the switch must find it at the next start, so
  // without a note the desktop's setting is left alone.
  platform::Profile profile;
  if (!profile.WriteProfileString(kSection, kNote, "Yes")) return;
  bool wasOn = false;
  if (!currentSwitch().Switch(false, wasOn) || !wasOn) {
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
