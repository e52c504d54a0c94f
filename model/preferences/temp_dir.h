#pragma once
// The user's temporary folder and the rule that decides whether a folder may hold temporary files.
#include <string>

#include "model/preferences/profile_store.h"
#include "model/preferences/volume_info.h"

namespace discforge::preferences {

// Result of CheckTempDir.
enum : unsigned short { kTempDirOk = 0, kTempDirMissing = 1, kTempDirDriveRefused = 2 };

// The user's temporary folder: $TMPDIR, else $TEMP, else /tmp; without a trailing "/" (except "/").
std::string GetWindowsTempDir();

// 0 usable; 1 empty or not an existing folder; 2 its volume's kind is not allowed by
// "Settings"/"TempFileDriveTypes" (bit 0 removable, 1 network, 2 RAM-backed; default 0).
// Drops one trailing "/" from `path` (not from "/").
unsigned short CheckTempDir(std::string& path, const ProfileStore& profile, const VolumeProbe& volumes);

// True when `name` is a file that can be opened for writing, or can be created. An existing file
// is left exactly as it was; a file made for the test is removed again.
bool TestCreatable(const std::string& name);

}  // namespace discforge::preferences
