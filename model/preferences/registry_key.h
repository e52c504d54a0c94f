#pragma once
// Keys under discforge's product key ("Software\Halvane Corp\Halvane Discforge" of a hive) and a
// key wrapper that walks a "\"-separated path and enumerates subkeys and values, over
// platform/core's registry. Every function answers a closed key, 0 or the default on failure and
// never throws. Any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/registry.h"

namespace discforge::preferences {

using platform::Hive;

// root\"Software" must exist; the company and product keys below it are created when missing.
platform::RegKey OpenProgramKey(Hive root);
platform::RegKey OpenProgramSubKey(Hive root, const std::string& subKey);  // created when missing
platform::RegKey OpenMachineSubKey(const std::string& subKey);
platform::RegKey OpenUserSubKey(const std::string& subKey);
platform::RegKey OpenMachineProgramKey();
std::string ReadRegString(const platform::RegKey& key, const std::string& name, const std::string& def);
std::uint32_t ReadRegDword(const platform::RegKey& key, const std::string& name, std::uint32_t def);
int WriteRegDword(platform::RegKey& key, const std::string& name, std::uint32_t value);
int WriteMachineDword(const std::string& subKey, const std::string& name, std::uint32_t value);
// Below the machine's product key: no name deletes the subkey; a text is written; no text deletes
// the value.
int SetProgramValue(const std::string& subKey, const std::string* name, const std::string* text);
int DeleteKeyTree(Hive root, const std::string& subKey);
// Nonzero when the key exists and holds neither subkeys nor values.
int IsKeyEmpty(Hive root, const std::string& subKey);

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() { Close(); }
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // Opens each component of `path` in turn; 0, closed, when one is missing or the path is empty.
  int Open(Hive root, const std::string& path);
  int OpenSubKey(const CRegistryKey& parent, const std::string& name);
  // Counts and prepares enumeration from the first subkey and value.
  int QueryInfo(std::uint32_t* subKeyCount, std::uint32_t* valueCount);
  // The next name; answers how many were delivered so far, 0 past the end, -1 when closed or not
  // prepared.
  int EnumSubKey(std::string& name, std::uint32_t* length);
  int EnumValue(std::vector<std::uint8_t>& data, std::uint32_t* size, std::uint32_t* type, std::string& name,
                std::uint32_t* nameLength);
  // The value's bytes (at most the longest value's size); 1, or 0 when missing or closed.
  int QueryValue(const std::string& name, std::vector<std::uint8_t>& data, std::uint32_t* size, std::uint32_t* type);
  int SetValue(const std::string& name, const void* data, std::uint32_t size, std::uint32_t type);
  void Close();

  bool IsOpen() const { return Key_.isOpen(); }
  Hive GetRoot() const { return Root_; }
  const std::string& GetPath() const { return KeyPath_; }

 private:
  void freeBuffers();

  platform::RegKey Key_;
  Hive Root_ = Hive::currentUser;
  std::string KeyPath_;
  int SubKeyIndex_ = -1;
  int ValueIndex_ = -1;
  std::uint32_t SubKeyCount_ = 0, ValueCount_ = 0;
  std::uint32_t MaxSubKeyLen_ = 0, MaxValueNameLen_ = 0, MaxValueLen_ = 0;
  std::vector<std::string> SubKeyNames_;
  std::vector<platform::RegValue> Values_;
};

}  // namespace discforge::preferences
