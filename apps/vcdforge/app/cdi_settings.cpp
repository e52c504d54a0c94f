/*
 * Reads the CD-i option and its file list from the profile into `out`, using a built-in list under
 * the program's CDI folder when the profile counts no files; in both lists a file is a path, a
 * comma and a one-digit number.
 */
#include "apps/vcdforge/app/cdi_settings.h"

#include <filesystem>

#include "apps/vcdforge/build/cdi_files.h"

namespace vcdforge::app {

namespace {
constexpr const char* kCdiSection = "CD-I Application";
}

std::vector<panes::CdiFileEntry> DefaultCdiFiles(const std::string& programDir) {
  static const char* const table[] = {"cdi_vcd.app,1",  "cdi_font.fnt,2", "cdi_cc.fnt,2", "cdi_pvol.dat,2",
                                      "cdi_nvol.dat,2", "cdi_a32.rtf,3",  "cdi_bum.dat,3"};
  const std::filesystem::path folder = std::filesystem::path(programDir) / "CDI";
  std::vector<panes::CdiFileEntry> files;
  // Cuts the last two characters: "cdi_vcd.app,1" gives "cdi_vcd.app" and 1, so a row's number
  // must stay one digit.
  for (const std::string row : table)
    files.push_back({(folder / row.substr(0, row.size() - 2)).string(), std::uint8_t(row.back() - '0')});
  return files;
}

void LoadCdiSettings(const platform::Profile& profile, const std::string& programDir,
                     panes::SimpleCdiApplication& out) {
  // Not every installation ships the player: without its start-up file the option starts off,
  // else every creation would stop at the missing file.
  const int byDefault = DefaultWriteCdiApplication((std::filesystem::path(programDir) / "CDI").string()) ? 1 : 0;
  const bool include = profile.GetProfileInt(kCdiSection, "bWriteCDIApplication", byDefault) != 0;
  const int count = profile.GetProfileInt(kCdiSection, "bNumberOfFiles", 0);
  if (count <= 0) {
    out.Set(include, DefaultCdiFiles(programDir));
    return;
  }
  std::vector<panes::CdiFileEntry> files;
  for (int i = 1; i <= count; ++i) {
    const std::string text = profile.GetProfileString(kCdiSection, "CDIFile" + std::to_string(i));
    // The last comma divides, so a path may hold commas: "/a,b/x.dat,2" gives "/a,b/x.dat" and 2.
    const std::size_t comma = text.rfind(',');
    if (text.empty() || comma == std::string::npos || comma == 0 || comma + 1 == text.size()) continue;
    files.push_back({text.substr(0, comma), std::uint8_t(text[comma + 1] - '0')});
  }
  // Entries skipped above are not replaced; with all of them skipped the list is empty, not the
  // default one.
  out.Set(include, files);
}

}  // namespace vcdforge::app
