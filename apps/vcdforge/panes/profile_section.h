#pragma once
// One section of the program's settings: the application profile, or, when a profile file is
// named, that INI file instead. One thread at a time.
#include <filesystem>
#include <string>

#include "platform/core/profile.h"

namespace vcdforge::panes {

class CProfileSection {
 public:
  // `profile` must outlive the section; an empty `file` means the application profile.
  CProfileSection(std::string section, const platform::Profile& profile, std::filesystem::path file = {});
  // The section by string id: "ResId = %ld" when the table has no such string.
  static std::string SectionName(unsigned stringId);

  int GetInt(const std::string& key, int def) const;
  bool WriteInt(const std::string& key, int value);
  std::string GetString(const std::string& key, const std::string& def) const;
  bool WriteString(const std::string& key, const std::string& text);
  const std::string& Section() const { return section_; }

 private:
  std::string section_;
  const platform::Profile& profile_;
  std::filesystem::path file_;
};

}  // namespace vcdforge::panes
