#pragma once
// The desktop's AutoRun of inserted discs, switched off while discforge records so that a disc put
// into a drive is not opened by the desktop in the middle of a check or a write.
//
// The switch is GNOME's "org.gnome.desktop.media-handling" "autorun-never" (read and written with
// gsettings, so GNOME and the desktops that share its settings honour it); a desktop without that
// setting has no switch, and then nothing happens. "Settings"/"bDisableCdromAutorun" (default 1)
// lets the user keep AutoRun as it is. While AutoRun is off because of discforge the profile holds
// "Settings"/"resetAutorunState", so a run that ends without restoring it (a crash) has it put back
// at the next start. Process-wide; any thread.
#include <string>

namespace recording {

class AutorunSwitch {
 public:
  virtual ~AutorunSwitch() = default;
  // Sets AutoRun on or off; `wasOn` gets the state before. False when the desktop has no such
  // setting or it did not take the new state (nothing changed then).
  virtual bool Switch(bool on, bool& wasOn) = 0;
};

// The desktop's switch through the `gsettings` program.
class GSettingsAutorunSwitch : public AutorunSwitch {
 public:
  bool Switch(bool on, bool& wasOn) override;
};

// Replaces the switch (tests); nullptr gives the desktop's back. `s` must outlive its use.
void SetAutorunSwitch(AutorunSwitch* s);

// Before a recording: switches AutoRun off when the setting asks for it and it was on, and notes it.
void DisableCdromAutorun();
// After a recording: switches AutoRun on again when DisableCdromAutorun switched it off.
void RestoreCdromAutorun();
// At start-up: a note left by a run that ended while AutoRun was off puts AutoRun back on.
void RestoreCdromAutorunAtStart();
// Whether this process has AutoRun off now.
bool CdromAutorunSwitchedOff();

}  // namespace recording
