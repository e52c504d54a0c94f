#pragma once
// scansrc's profile: the private INI file "scansrc.ini" in the configuration root, read and
// written as the private-profile functions did (a missing file, section or key gives the
// default; every write reaches the file at once, replacing it atomically). CProfileItem is one
// setting in it: the key is the item's prefix followed by the key's own text, in the section
// named after the scanner driver library, which all items share.
// The application's thread only.
#include <filesystem>
#include <string>
#include <string_view>

namespace scansrc {

namespace profile {
std::filesystem::path path();
// The leading decimal number of the value (0 when it has none); `def` when missing.
int readInt(std::string_view section, std::string_view key, int def);
std::string readString(std::string_view section, std::string_view key, std::string_view def);
bool writeString(std::string_view section, std::string_view key, std::string_view value);
bool writeInt(std::string_view section, std::string_view key, int value);

// While a batch lives, reads and writes share one copy of the file, which is written once when
// the outermost batch ends: a parameter set's seventeen keys cost one atomic save, not seventeen.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
};
}  // namespace profile

class CProfileItem {
 public:
  explicit CProfileItem(const char* section = nullptr);
  static bool SetSection(const char* name);  // null or empty is refused
  static const std::string& Section();
  static void ForgetSectionForTest();
  void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }

  // Each answers false and does nothing when the section or the key is empty.
  bool ReadInt(std::string_view key, int& value);  // `value` is the default on the way in
  bool WriteInt(std::string_view key, int value);
  bool ReadString(std::string_view key, std::string* text);  // "" when absent; null refused
  bool WriteString(std::string_view key, const char* text);  // null refused

 private:
  std::string keyName(std::string_view key);
  std::string key_;  // the key last used
  std::string prefix_;
};

}  // namespace scansrc
