#pragma once
// The application profile as the preference records see it: integer and string values by section
// and name, every reader passing its own default. Section and value names compare without regard
// to ASCII case ("bUseLogFile" and "bUseLogfile" are one value).
//
// The program backs this with the current user's product key in the registry; tests use
// MemoryProfile. Implementations are used from the user-interface thread only.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace discforge::shell {

class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  // A missing value, or one of another type, gives `defaultValue`.
  virtual int getInt(std::string_view section, std::string_view entry, int defaultValue) const = 0;
  virtual std::string getString(std::string_view section, std::string_view entry,
                                std::string_view defaultValue) const = 0;
  // False when the value could not be stored.
  virtual bool writeInt(std::string_view section, std::string_view entry, int value) = 0;
  virtual bool writeString(std::string_view section, std::string_view entry, std::string_view value) = 0;
};

// An in-memory profile. Keeps the order of writes so tests can check what was written when.
class MemoryProfile : public ProfileStore {
 public:
  struct Value {
    bool isString = false;
    int number = 0;
    std::string text;
  };
  struct Write {
    std::string section, entry;  // as the writer spelled them
    Value value;
  };

  int getInt(std::string_view section, std::string_view entry, int defaultValue) const override;
  std::string getString(std::string_view section, std::string_view entry,
                        std::string_view defaultValue) const override;
  bool writeInt(std::string_view section, std::string_view entry, int value) override;
  bool writeString(std::string_view section, std::string_view entry, std::string_view value) override;

  bool has(std::string_view section, std::string_view entry) const;
  void erase(std::string_view section, std::string_view entry);
  const std::vector<Write>& writes() const { return writes_; }
  void clearWrites() { writes_.clear(); }
  // Makes every later write fail (a profile that cannot be saved).
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

 private:
  static std::string key(std::string_view section, std::string_view entry);
  std::map<std::string, Value> values_;
  std::vector<Write> writes_;
  bool readOnly_ = false;
};

}  // namespace discforge::shell
