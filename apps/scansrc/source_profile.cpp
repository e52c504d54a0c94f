/*
 * Reads and writes settings in one INI file, in two layers. The profile functions load the file
 * for each call, or share one copy in a static Open record while a Batch is alive; a changed value
 * then only marks that copy, and the end of the outermost Batch saves it. CProfileItem sits on
 * top, putting its prefix before the key and using a section name common to all items, so a
 * section must have been set before an item can read or write.
 */
#include "apps/scansrc/source_profile.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/core/ini_file.h"
#include "platform/core/paths.h"

namespace scansrc {
namespace profile {

std::filesystem::path path() { return platform::configurationRoot() / "scansrc.ini"; }

namespace {
struct Open {
  int depth = 0;
  platform::IniFile ini;
  std::string before;  // the file's text when loaded
  bool loaded = false, dirty = false;
};
Open& open() {
  static Open o;
  return o;
}

// Answers the shared copy inside a batch and the caller's scratch outside one. The shared copy is
// read at first use, not when the batch opens.
platform::IniFile& load(platform::IniFile& scratch) {
  Open& o = open();
  platform::IniFile& ini = o.depth > 0 ? o.ini : scratch;
  if (o.depth == 0 || !o.loaded) {
    ini = platform::IniFile();
    (void)ini.load(path());  // a missing or unreadable file reads as empty
    if (o.depth > 0) {
      o.loaded = true;
      o.before = ini.text();
    }
  }
  return ini;
}

bool save(const platform::IniFile& ini) {
  std::error_code ec;
  std::filesystem::create_directories(path().parent_path(), ec);
  return ini.save(path()).isOk();
}
}  // namespace

Batch::Batch() { ++open().depth; }

Batch::~Batch() {
  Open& o = open();
  if (--o.depth > 0) return;
  // Settings written back unchanged leave the file alone.
  if (o.dirty && o.ini.text() != o.before) (void)save(o.ini);
  // Drops the copy, so the next batch reads the file afresh.
  o = Open();
}

int readInt(std::string_view section, std::string_view key, int def) {
  platform::IniFile scratch;
  const auto v = load(scratch).get(section, key);
  if (!v) return def;
  errno = 0;
  char* end = nullptr;
  // "300dpi" gives 300, "abc" gives 0, and 99999999999 is clamped to INT32_MAX.
  const long n = std::strtol(v->c_str(), &end, 10);
  if (end == v->c_str()) return 0;
  if (errno == ERANGE || n > INT32_MAX || n < INT32_MIN) return n < 0 ? INT32_MIN : INT32_MAX;
  return static_cast<int>(n);
}

std::string readString(std::string_view section, std::string_view key, std::string_view def) {
  platform::IniFile scratch;
  return load(scratch).getString(section, key, def);
}

bool writeString(std::string_view section, std::string_view key, std::string_view value) {
  platform::IniFile scratch;
  platform::IniFile& ini = load(scratch);
  // An absent key is not equal to an empty value, so writing "" to it still creates the key.
  if (ini.get(section, key) == std::optional<std::string>(value)) return true;
  ini.set(section, key, value);
  // Inside a batch, true means that the change is held, not that it has reached the disk.
  if (open().depth > 0) {
    open().dirty = true;
    return true;
  }
  return save(ini);
}

bool writeInt(std::string_view section, std::string_view key, int value) {
  return writeString(section, key, std::to_string(value));
}

}  // namespace profile

namespace {
std::string& sharedSection() {
  static std::string s;
  return s;
}
}  // namespace

// The default null is refused by SetSection, so such an item leaves the shared section as it was.
CProfileItem::CProfileItem(const char* section) { SetSection(section); }

bool CProfileItem::SetSection(const char* name) {
  if (!name || !*name) return false;
  sharedSection() = name;
  return true;
}

const std::string& CProfileItem::Section() { return sharedSection(); }

void CProfileItem::ForgetSectionForTest() { sharedSection().clear(); }

std::string CProfileItem::keyName(std::string_view key) {
  key_ = prefix_;
  key_ += key;
  return key_;
}

bool CProfileItem::ReadInt(std::string_view key, int& value) {
  if (Section().empty() || key.empty()) return false;
  value = profile::readInt(Section(), keyName(key), value);
  return true;
}

bool CProfileItem::WriteInt(std::string_view key, int value) {
  if (Section().empty() || key.empty()) return false;
  return profile::writeInt(Section(), keyName(key), value);
}

bool CProfileItem::ReadString(std::string_view key, std::string* text) {
  if (!text || Section().empty() || key.empty()) return false;
  *text = profile::readString(Section(), keyName(key), "");
  return true;
}

bool CProfileItem::WriteString(std::string_view key, const char* text) {
  if (!text || Section().empty() || key.empty()) return false;
  return profile::writeString(Section(), keyName(key), text);
}

}  // namespace scansrc
