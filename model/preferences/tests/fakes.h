#pragma once
// Fakes shared by the preferences' tests.
#include <map>
#include <string>

#include "model/preferences/volume_info.h"

namespace discforge::preferences::testing {

// Volumes by path prefix; everything else is a fixed disk mounted at "/".
struct FakeVolumes : VolumeProbe {
  std::map<std::string, DriveType> kinds;  // prefix -> kind
  DriveType driveType(const std::string& path) const override {
    for (const auto& [prefix, kind] : kinds)
      if (path.rfind(prefix, 0) == 0) return kind;
    return DriveType::fixed;
  }
  std::string rootOf(const std::string& path) const override {
    for (const auto& [prefix, kind] : kinds)
      if (path.rfind(prefix, 0) == 0) return prefix + "/";
    return "/";
  }
  std::uint64_t freeBytes(const std::string&) const override { return 1u << 30; }
};

}  // namespace discforge::preferences::testing
