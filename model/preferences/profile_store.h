#pragma once
// The application profile as discforge sees it: numbers and strings by section and value name,
// every reader passing its own default. Section and value names compare without regard to ASCII
// case ("bUseLogFile" and "bUseLogfile" are one value).
//
// The program backs this with the current user's product key (RegistryProfileStore, usable from
// any thread); tests use MemoryProfile (one thread at a time).
#include <map>
#include <string>
#include <vector>

#include "platform/core/profile.h"

namespace discforge::preferences {

class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  // A missing value, or one of another type, gives the default.
  virtual int getInt(const std::string& section, const std::string& entry, int defaultValue) const = 0;
  virtual std::string getString(const std::string& section, const std::string& entry,
                                const std::string& defaultValue) const = 0;
  virtual bool has(const std::string& section, const std::string& entry) const = 0;
  // False when the value could not be stored or removed.
  virtual bool writeInt(const std::string& section, const std::string& entry, int value) = 0;
  virtual bool writeString(const std::string& section, const std::string& entry, const std::string& value) = 0;
  virtual bool erase(const std::string& section, const std::string& entry) = 0;
  // Removes the section with all its values (and, in the registry, its subkeys).
  virtual bool eraseSection(const std::string& section) = 0;
};

// The profile in the registry (platform::Profile, discforge's product key unless told otherwise).
class RegistryProfileStore : public ProfileStore {
 public:
  RegistryProfileStore() = default;
  explicit RegistryProfileStore(std::string productKey) : profile_(std::move(productKey)) {}
  int getInt(const std::string& section, const std::string& entry, int defaultValue) const override;
  std::string getString(const std::string& section, const std::string& entry,
                        const std::string& defaultValue) const override;
  bool has(const std::string& section, const std::string& entry) const override;
  bool writeInt(const std::string& section, const std::string& entry, int value) override;
  bool writeString(const std::string& section, const std::string& entry, const std::string& value) override;
  bool erase(const std::string& section, const std::string& entry) override;
  bool eraseSection(const std::string& section) override;

 private:
  platform::Profile profile_;
};

// An in-memory profile that reads as the registry one does. Keeps the order of writes so tests
// can check what was written when.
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

  int getInt(const std::string& section, const std::string& entry, int defaultValue) const override;
  std::string getString(const std::string& section, const std::string& entry,
                        const std::string& defaultValue) const override;
  bool has(const std::string& section, const std::string& entry) const override;
  bool writeInt(const std::string& section, const std::string& entry, int value) override;
  bool writeString(const std::string& section, const std::string& entry, const std::string& value) override;
  bool erase(const std::string& section, const std::string& entry) override;
  bool eraseSection(const std::string& section) override;

  const std::vector<Write>& writes() const { return writes_; }
  void clearWrites() { writes_.clear(); }
  // Makes every later write fail (a profile that cannot be saved).
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

 private:
  static std::string key(const std::string& section, const std::string& entry);
  std::map<std::string, Value> values_;
  std::vector<Write> writes_;
  bool readOnly_ = false;
};

}  // namespace discforge::preferences
