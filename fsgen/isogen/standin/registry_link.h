#pragma once
// STAND-IN for platform/core/registry.h, which is not on main yet. It mirrors the few registry
// operations the generators and their host need, keeps the hives in memory per configuration
// root ($DISCFORGE_HOME, so a fresh root starts empty as the real registry would), and compares
// key and value names without regard to case. Replace the implementation with calls to the
// platform registry when it lands; callers keep this interface or move to the real one directly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fsgen::reg {

enum class Hive { localMachine, currentUser };

class __attribute__((visibility("default"))) Key {
 public:
  static std::unique_ptr<Key> open(Hive hive, const std::string& path);    // nullptr when missing
  static std::unique_ptr<Key> create(Hive hive, const std::string& path);  // opens or creates
  static void removeTree(Hive hive, const std::string& path);

  // Values of another type read as missing.
  std::optional<std::string> getString(const std::string& name) const;
  std::optional<std::uint32_t> getDword(const std::string& name) const;
  void setString(const std::string& name, const std::string& value);
  void setDword(const std::string& name, std::uint32_t value);
  void removeValue(const std::string& name);
  std::vector<std::string> subkeys() const;  // in the order they were created

 private:
  Key(Hive hive, std::string path) : hive_(hive), path_(std::move(path)) {}
  Hive hive_;
  std::string path_;
};

}  // namespace fsgen::reg
