/*
 * Keeps one program-wide table pointer, which Load copies into an object once the asked file
 * proves to be the running one; lookups read that copy.
 */
#include "ui/core/version_info.h"

#include <QCoreApplication>

#include <filesystem>
#include <system_error>

namespace ui {
namespace {
const VersionTable* programVersions = nullptr;
}

void setProgramVersionTable(const VersionTable* table) { programVersions = table; }

std::string programFileName() {
  if (QCoreApplication::instance()) {
    const QString path = QCoreApplication::applicationFilePath();
    if (!path.isEmpty()) return path.toStdString();
  }
  // Without a QCoreApplication, Linux's own link names the executable.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

int CVersionInfo::Load(const std::string& fileName) {
  table_ = nullptr;
  if (fileName.empty() || !programVersions) return 0;
  std::error_code ec;
  const std::string self = programFileName();
  // Compares the files, not their spelling: a relative path or a symlink to the program matches
  // too.
  if (self.empty() || !std::filesystem::equivalent(fileName, self, ec) || ec) return 0;
  table_ = programVersions;
  return 1;
}

std::string CVersionInfo::GetString(const std::string& name) const {
  if (!table_) return {};
  // The first of duplicate names wins.
  for (const auto& [key, value] : table_->strings)
    if (key == name) return value;
  return {};
}

}  // namespace ui
