/*
 * Opens, reads, writes and deletes registry keys, through free functions for the program's own key
 * and through CRegistryKey for a path below a hive. The program-key helpers go through
 * OpenProgramKey and pass on a closed key when it fails, which the read and write functions check
 * for. CRegistryKey expects Open, then QueryInfo, then the Enum calls, which step through the
 * lists QueryInfo took. The int results use 0 for failure, and in the Enum calls for the end of
 * the list.
 */
#include "model/preferences/registry_key.h"

#include <algorithm>

#include "model/preferences/shell_texts.h"

namespace discforge::preferences {
namespace {

// Part of the path to stored settings: with another name here, values saved earlier are no longer
// found.
constexpr const char* kProfileName = "Halvane Discforge";

// Drops empty pieces, so leading, doubled and trailing backslashes do no harm: "A\\B\" gives A and
// B, and "" gives an empty list.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    // Without a further backslash, find gives npos and min turns it into the path's length; start
    // then passes the end and the loop stops.
    const std::size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// "Software" must already exist, while the two levels below it are created when missing. Opening
// the key just to read can therefore add empty keys, and fails where they are absent and may not
// be created.
platform::RegKey OpenProgramKey(Hive root) {
  platform::RegKey software, company, product;
  if (!platform::RegKey::open(root, "Software", software).isOk()) return {};
  if (!software.createSubKey(shellText(140), company).isOk()) return {};
  if (!company.createSubKey(kProfileName, product).isOk()) return {};
  return product;
}

platform::RegKey OpenProgramSubKey(Hive root, const std::string& subKey) {
  platform::RegKey program = OpenProgramKey(root), sub;
  if (!program.isOpen() || !program.createSubKey(subKey, sub).isOk()) return {};
  return sub;
}

platform::RegKey OpenMachineSubKey(const std::string& subKey) { return OpenProgramSubKey(Hive::localMachine, subKey); }
platform::RegKey OpenUserSubKey(const std::string& subKey) { return OpenProgramSubKey(Hive::currentUser, subKey); }
platform::RegKey OpenMachineProgramKey() { return OpenProgramKey(Hive::localMachine); }

std::string ReadRegString(const platform::RegKey& key, const std::string& name, const std::string& def) {
  std::string out;
  if (!key.isOpen() || !key.queryString(name, out).isOk()) return def;
  return out;
}

std::uint32_t ReadRegDword(const platform::RegKey& key, const std::string& name, std::uint32_t def) {
  std::uint32_t out = 0;
  if (!key.isOpen() || !key.queryDword(name, out).isOk()) return def;
  return out;
}

int WriteRegDword(platform::RegKey& key, const std::string& name, std::uint32_t value) {
  return key.isOpen() && key.setDword(name, value).isOk() ? 1 : 0;
}

// Creates the subkey if needed; if that fails, the closed key makes WriteRegDword return 0.
int WriteMachineDword(const std::string& subKey, const std::string& name, std::uint32_t value) {
  platform::RegKey key = OpenMachineSubKey(subKey);
  return WriteRegDword(key, name, value);
}

// The null pointers choose the action: no name deletes the whole subkey tree whatever `text` is, a
// name without text deletes that value, and both together store a string. Deleting a value first
// creates the subkey if it is missing.
int SetProgramValue(const std::string& subKey, const std::string* name, const std::string* text) {
  platform::RegKey program = OpenMachineProgramKey();
  if (!program.isOpen()) return 0;
  if (!name) return program.deleteTree(subKey).isOk() ? 1 : 0;
  platform::RegKey key;
  if (!program.createSubKey(subKey, key).isOk()) return 0;
  if (text) return key.setString(*name, *text).isOk() ? 1 : 0;
  return key.deleteValue(*name).isOk() ? 1 : 0;
}

// The path starts at the hive itself, not at the program's key as in SetProgramValue.
int DeleteKeyTree(Hive root, const std::string& subKey) { return platform::deleteKeyTree(root, subKey).isOk() ? 1 : 0; }

// 0 also covers a key that is missing or cannot be read, so it does not prove that the key has
// contents.
int IsKeyEmpty(Hive root, const std::string& subKey) {
  platform::RegKey key;
  std::size_t subKeys = 0, values = 0;
  if (!platform::RegKey::open(root, subKey, key).isOk() || !key.queryInfo(subKeys, values).isOk()) return 0;
  return subKeys == 0 && values == 0 ? 1 : 0;
}

// ---- CRegistryKey

int CRegistryKey::Open(Hive root, const std::string& path) {
  // Closing first means a failed Open leaves the object closed, not on its former key. The members
  // are set after the last level has opened.
  Close();
  const std::vector<std::string> parts = splitPath(path);
  if (parts.empty()) return 0;
  platform::RegKey key;
  if (!platform::RegKey::open(root, parts.front(), key).isOk()) return 0;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    platform::RegKey next;
    if (!key.openSubKey(parts[i], next).isOk()) return 0;
    key = next;
  }
  Key_ = key;
  Root_ = root;
  KeyPath_ = path;
  return 1;
}

int CRegistryKey::OpenSubKey(const CRegistryKey& parent, const std::string& name) {
  if (!parent.IsOpen()) return 0;
  // The joined path is a temporary built before Open closes this object, so an object may be its
  // own parent. An empty name reopens the parent's key, because splitPath drops the empty piece.
  return Open(parent.Root_, parent.KeyPath_ + "\\" + name);
}

void CRegistryKey::freeBuffers() {
  SubKeyNames_.clear();
  Values_.clear();
  // -1 marks that no lists are loaded; the Enum calls and QueryValue test for it.
  SubKeyIndex_ = ValueIndex_ = -1;
}

int CRegistryKey::QueryInfo(std::uint32_t* subKeyCount, std::uint32_t* valueCount) {
  freeBuffers();
  if (!IsOpen()) return 0;
  if (!Key_.subKeyNames(SubKeyNames_).isOk() || !Key_.values(Values_).isOk()) {
    freeBuffers();
    return 0;
  }
  SubKeyCount_ = static_cast<std::uint32_t>(SubKeyNames_.size());
  ValueCount_ = static_cast<std::uint32_t>(Values_.size());
  MaxSubKeyLen_ = MaxValueNameLen_ = MaxValueLen_ = 0;
  for (const std::string& n : SubKeyNames_)
    MaxSubKeyLen_ = std::max<std::uint32_t>(MaxSubKeyLen_, std::uint32_t(n.size()));
  for (const platform::RegValue& v : Values_) {
    MaxValueNameLen_ = std::max<std::uint32_t>(MaxValueNameLen_, std::uint32_t(v.name.size()));
    MaxValueLen_ = std::max<std::uint32_t>(MaxValueLen_, std::uint32_t(v.data.size()));
  }
  // Leaves room for a terminator: a longest value name of 7 characters gives 8, and a key without
  // values gives 1.
  ++MaxSubKeyLen_, ++MaxValueNameLen_, ++MaxValueLen_;
  if (subKeyCount) *subKeyCount = SubKeyCount_;
  if (valueCount) *valueCount = ValueCount_;
  // Starts both enumerations over, so calling QueryInfo in the middle of one returns to its first
  // item.
  SubKeyIndex_ = ValueIndex_ = 0;
  return 1;
}

int CRegistryKey::EnumSubKey(std::string& name, std::uint32_t* length) {
  if (!IsOpen() || SubKeyIndex_ < 0) return -1;
  if (std::size_t(SubKeyIndex_) >= SubKeyNames_.size()) return 0;
  name = SubKeyNames_[std::size_t(SubKeyIndex_)];
  if (length) *length = std::uint32_t(name.size());
  // Returns the position counted from 1, so two subkeys give 1, 2 and then 0. A call without
  // loaded lists gives -1.
  return ++SubKeyIndex_;
}

int CRegistryKey::EnumValue(std::vector<std::uint8_t>& data, std::uint32_t* size, std::uint32_t* type,
                            std::string& name, std::uint32_t* nameLength) {
  if (!IsOpen() || ValueIndex_ < 0) return -1;
  if (std::size_t(ValueIndex_) >= Values_.size()) return 0;
  const platform::RegValue& v = Values_[std::size_t(ValueIndex_)];
  data = v.data;
  // The extra zero byte ends string data and is not counted in `size`: a four-byte number gives
  // five bytes here and a size of 4.
  data.push_back(0);
  if (size) *size = std::uint32_t(v.data.size());
  if (type) *type = v.type;
  name = v.name;
  if (nameLength) *nameLength = std::uint32_t(name.size());
  return ++ValueIndex_;
}

int CRegistryKey::QueryValue(const std::string& name, std::vector<std::uint8_t>& data, std::uint32_t* size,
                             std::uint32_t* type) {
  if (!IsOpen()) return 0;
  // MaxValueLen_ is needed below, so the lists are loaded on first use.
  if (ValueIndex_ < 0 && !QueryInfo(nullptr, nullptr)) return 0;
  platform::RegValue v;
  if (!Key_.queryValue(name, v).isOk()) return 0;
  // With a longest value of 8 bytes at the query the limit is 9, so 12 bytes written later are cut
  // to 9, and `size` reports 9.
  if (v.data.size() > MaxValueLen_) v.data.resize(MaxValueLen_);  // written since the query
  data = v.data;
  data.push_back(0);
  if (size) *size = std::uint32_t(v.data.size());
  if (type) *type = v.type;
  return 1;
}

// `data` must hold at least `size` bytes. The loaded lists are not updated, so EnumValue shows the
// change after the next QueryInfo.
int CRegistryKey::SetValue(const std::string& name, const void* data, std::uint32_t size, std::uint32_t type) {
  if (!IsOpen()) return 0;
  platform::RegValue v;
  v.name = name;
  v.type = type;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  v.data.assign(bytes, bytes + size);
  return Key_.setValue(v).isOk() ? 1 : 0;
}

void CRegistryKey::Close() {
  freeBuffers();
  Key_.close();
  Root_ = Hive::currentUser;
  KeyPath_.clear();
}

}  // namespace discforge::preferences
