#pragma once
// `VersionInfo`: the version strings of a program file for the About box and the splash window.
// Files carry no version resource here; the running program's built-in table answers (ui/core)
// and every other file has none. UI thread.
#include <cstdint>
#include <string>

#include "ui/core/version_info.h"

namespace autoclient {

class VersionInfo {
 public:
  // True when the file has a version table with a translation.
  bool Load(const std::string& path) { return info_.Load(path) != 0 && info_.GetTranslation() != 0; }
  // The value of that name ("FileVersion", "ProductName" ...); "" when missing or not loaded.
  std::string GetString(const std::string& name) const { return info_.GetString(name); }
  // Language in the upper 16 bits, code page in the lower.
  std::uint32_t Translation() const { return info_.GetTranslation(); }
  void Free() { info_.Free(); }

 private:
  ui::CVersionInfo info_;
};

}  // namespace autoclient
