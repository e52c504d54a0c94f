#pragma once
// Version strings of a program file. Files carry no version resource here: each program compiles
// a table from its build (project version as "FileVersion", product name and the like) and
// installs it; CVersionInfo answers from that table for the running program's own file and
// finds nothing for any other file. UI thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ui {

struct VersionTable {
  std::uint32_t translation = 0x040904B0;  // language in the high 16 bits, code page in the low
  std::vector<std::pair<std::string, std::string>> strings;
};

// The running program's table (not owned; it must outlive its use). nullptr removes it.
void setProgramVersionTable(const VersionTable* table);
// The running program's file, "" when it cannot be told.
std::string programFileName();

class CVersionInfo {
 public:
  // 1 when `fileName` has a version table (a translation), else 0.
  int Load(const std::string& fileName);
  // The string of that name for the translation, "" when missing or nothing is loaded.
  std::string GetString(const std::string& name) const;
  std::uint32_t GetTranslation() const { return table_ ? table_->translation : 0; }
  void Free() { table_ = nullptr; }

 private:
  const VersionTable* table_ = nullptr;
};

}  // namespace ui
