// Arbitrary bytes as a removal log: the reader, and every name through the key and path rules,
// which must never admit a path outside the roots (or other than one of the lone files) or one that
// climbs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "apps/remover/core/removal.h"
#include "platform/core/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  platform::IniFile log;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)remover::LooksLikeRemovalLog(text);
  log.parse(text);
  const std::vector<fs::path> roots = {"/nonexistent-remover-root/data", "/proc/self"};
  const std::vector<fs::path> lone = {"/nonexistent-remover-root/bus/services/Discforge.Document._1.service"};
  const remover::AllowedPlaces allowed{roots, {}, {}, lone};
  for (const char* section : {"Self_Registry", "Registry Keys", "Sections", "Directories", "Program Folders",
                              "Delete_Roots", "Delete_Roots_NT"}) {
    for (const std::string& name : log.names(section)) {
      remover::RegPath k = remover::ParseRegPath(name);
      if (k.hive) {
        if (k.path.find("\\\\") != std::string::npos ||
            (!k.path.empty() && (k.path.front() == '\\' || k.path.back() == '\\')))
          std::abort();
      } else if (!k.path.empty()) {
        std::abort();
      }
      (void)remover::IsBareProgramName(name);
      remover::CheckedPath p = remover::CheckPath(name, "/nonexistent-remover-root/bin", allowed);
      if (p.refusal.empty()) {
        bool below = p.path == lone.front();
        for (const fs::path& r : roots) {
          auto rel = p.path.lexically_relative(r);
          if (!rel.empty() && *rel.begin() != ".." && rel != ".") below = true;
        }
        if (!below || p.path.string().find("/../") != std::string::npos) std::abort();
      }
      (void)log.names("Section:" + name);
      (void)log.getString("Key:" + name, name, "");
    }
  }
  return 0;
}
