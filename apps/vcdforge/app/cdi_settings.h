#pragma once
// The CD-i application settings of the profile's "CD-I Application" section: whether the CD-i
// player application goes on the disc and its files, each stored as "path,kind".
#include <string>
#include <vector>

#include "apps/vcdforge/panes/sheets/vcd_properties.h"
#include "platform/core/profile.h"

namespace vcdforge::app {

// The seven files of the default application, in the folder "CDI" beside the program.
std::vector<panes::CdiFileEntry> DefaultCdiFiles(const std::string& programDir);
// "bWriteCDIApplication" (by default on only when the default start-up file is there) and the "CDIFile%d" entries of
// "bNumberOfFiles"; an entry without a comma, or with its last comma first or last, is skipped; with no count the
// defaults.
void LoadCdiSettings(const platform::Profile& profile, const std::string& programDir, panes::SimpleCdiApplication& out);

}  // namespace vcdforge::app
