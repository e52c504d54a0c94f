#pragma once
// The application profile as the shell reads it: numbers and strings by section and entry, each
// reader passing its own default; names compare without regard to ASCII case. The program keeps
// it in the current user's product key (RegistryShellProfile); tests may use MemoryShellProfile.
// UI thread only.
#include <map>
#include <string>

#include "platform/core/profile.h"

namespace discforge::shell {

class ShellProfile {
 public:
  virtual ~ShellProfile() = default;
  virtual int getInt(const std::string& section, const std::string& entry, int defaultValue) const = 0;
  virtual std::string getString(const std::string& section, const std::string& entry,
                                const std::string& defaultValue) const = 0;
  virtual bool has(const std::string& section, const std::string& entry) const = 0;
  virtual bool writeInt(const std::string& section, const std::string& entry, int value) = 0;
  virtual bool writeString(const std::string& section, const std::string& entry, const std::string& value) = 0;
  virtual bool erase(const std::string& section, const std::string& entry) = 0;
};

// The profile in the registry: the current user's product key (platform::Profile).
class RegistryShellProfile : public ShellProfile {
 public:
  int getInt(const std::string& section, const std::string& entry, int defaultValue) const override;
  std::string getString(const std::string& section, const std::string& entry,
                        const std::string& defaultValue) const override;
  bool has(const std::string& section, const std::string& entry) const override;
  bool writeInt(const std::string& section, const std::string& entry, int value) override;
  bool writeString(const std::string& section, const std::string& entry, const std::string& value) override;
  bool erase(const std::string& section, const std::string& entry) override;

 private:
  platform::Profile profile_;
};

class MemoryShellProfile : public ShellProfile {
 public:
  int getInt(const std::string& section, const std::string& entry, int defaultValue) const override;
  std::string getString(const std::string& section, const std::string& entry,
                        const std::string& defaultValue) const override;
  bool has(const std::string& section, const std::string& entry) const override;
  bool writeInt(const std::string& section, const std::string& entry, int value) override;
  bool writeString(const std::string& section, const std::string& entry, const std::string& value) override;
  bool erase(const std::string& section, const std::string& entry) override;

 private:
  struct Value {
    bool isString = false;
    int number = 0;
    std::string text;
  };
  static std::string key(const std::string& section, const std::string& entry);
  std::map<std::string, Value> values_;
};

}  // namespace discforge::shell
