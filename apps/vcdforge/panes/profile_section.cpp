/*
 * Reads and writes the keys of one section in one of two stores, picked anew on every call: the
 * application profile while file_ is empty, otherwise the INI file. No value is kept between
 * calls, so each read from the INI file loads it again and each write is a load, a change and a
 * save.
 */
#include "apps/vcdforge/panes/profile_section.h"

#include <cstdlib>

#include "platform/core/ini_file.h"
#include "ui/core/strings.h"

namespace vcdforge::panes {

CProfileSection::CProfileSection(std::string section, const platform::Profile& profile, std::filesystem::path file)
    : section_(std::move(section)), profile_(profile), file_(std::move(file)) {}

std::string CProfileSection::SectionName(unsigned stringId) {
  if (ui::hasString(stringId)) return ui::loadString(stringId).toStdString();
  return "ResId = " + std::to_string(stringId);
}

// With a file, `def` answers only for a missing key. A key whose text has no leading number gives
// 0, and "12abc" gives 12.
int CProfileSection::GetInt(const std::string& key, int def) const {
  if (file_.empty()) return profile_.GetProfileInt(section_, key, def);
  platform::IniFile ini;
  (void)ini.load(file_);
  std::optional<std::string> v = ini.get(section_, key);
  if (!v) return def;
  // As the private-profile reader: the leading number, 0 when there is none.
  return static_cast<int>(std::strtol(v->c_str(), nullptr, 10));
}

bool CProfileSection::WriteInt(const std::string& key, int value) {
  // Stored as decimal text, the form GetInt parses back.
  if (!file_.empty()) return WriteString(key, std::to_string(value));
  platform::Profile profile(profile_.productKey());
  return profile.WriteProfileInt(section_, key, value).isOk();
}

std::string CProfileSection::GetString(const std::string& key, const std::string& def) const {
  if (file_.empty()) return profile_.GetProfileString(section_, key, def);
  platform::IniFile ini;
  (void)ini.load(file_);
  return ini.getString(section_, key, def);
}

bool CProfileSection::WriteString(const std::string& key, const std::string& text) {
  if (file_.empty()) {
    // The profile is the program's own; writing goes through a copy of the handle.
    platform::Profile profile(profile_.productKey());
    return profile.WriteProfileString(section_, key, text).isOk();
  }
  platform::IniFile ini;
  (void)ini.load(file_);
  // Set on top of the loaded contents, so that the file's other entries go back with the save.
  ini.set(section_, key, text);
  return ini.save(file_).isOk();
}

}  // namespace vcdforge::panes
