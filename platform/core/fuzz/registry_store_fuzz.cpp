// The registry's load and store on an arbitrary hive file: the input is the current user's hive.
// A key is opened and listed, a value is set (the hive is read, changed and written back whole)
// and read again, and the hive written is read once more. No crash; a value that was set reads
// back; a hive the registry wrote loads again.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/testing/fuzz_scratch.h"

namespace {

// A private configuration root, removed when the process ends.
const std::filesystem::path& home() {
  static const platform::testing::ScratchFolder dir("registry_store_fuzz");
  static const bool set = dir.ok() && ::setenv("DISCFORGE_HOME", dir.path().c_str(), 1) == 0;
  if (!set) std::abort();
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::Hive;
  using platform::RegKey;
  (void)home();
  const std::filesystem::path hive = platform::hiveFile(Hive::currentUser);
  {
    std::ofstream out(hive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  RegKey root;
  if (RegKey::open(Hive::currentUser, "", root).isOk()) {
    std::vector<std::string> names;
    std::vector<platform::RegValue> values;
    (void)root.subKeyNames(names);
    for (const std::string& name : names) {
      RegKey sub;
      if (root.openSubKey(name, sub).isOk()) (void)sub.values(values);
    }
  }
  RegKey key;
  if (RegKey::create(Hive::currentUser, "Software\\Fuzz", key).isOk()) {
    std::vector<platform::RegValue> values;
    (void)key.values(values);
    if (key.setString("Value", "text \xC3\xA4").isOk()) {
      std::string back;
      if (!key.queryString("Value", back).isOk() || back != "text \xC3\xA4") std::abort();
      // What the registry wrote must load again.
      RegKey again;
      if (!RegKey::open(Hive::currentUser, "Software\\Fuzz", again).isOk()) std::abort();
    }
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(home(), ec))
    std::filesystem::remove_all(entry.path(), ec);
  return 0;
}
