/*
 * Gives sessions a file system made of a layout database plus a few stored properties, with no
 * generator library behind it. The binding accepts only names from its installed list and builds
 * the same class for each of them. Sessions being loaded reach Make through the installed factory
 * and receive a database that waits for Serialize; CreateDefaultFileSystem asks for a new, empty
 * one instead. Counts come from the database, while the size of the file system is estimated from
 * them by formula.
 */
#include "discforge/shell/document/standin_file_system.h"

#include <algorithm>
#include <new>

#include "discforge/engine/sesn_descriptor.h"

namespace discforge::shell {

using platform::CArchive;
using platform::CArchiveException;

namespace {

std::uint32_t roundUp(std::uint64_t n, std::uint64_t unit) {
  // Working in 64 bits keeps the sum from overflowing before the cap. With a unit of 2048, 940
  // becomes 2048 and 0 stays 0.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>((n + unit - 1) / unit * unit, UINT32_MAX));
}

std::uint32_t nonNegative(long v) { return v < 0 ? 0 : static_cast<std::uint32_t>(v); }

}  // namespace

StandInFileSystem::StandInFileSystem(const std::string& databaseName, bool create) {
  int result = 0;
  database_ = std::make_unique<Database>(databaseName, result, create ? 1 : 0);
  // A constructor has no return value, so a zero `result` becomes an exception;
  // CreateDefaultFileSystem turns it into nullptr.
  if (!result) throw std::bad_alloc();
}

void StandInFileSystem::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << std::uint16_t{0} << static_cast<std::uint16_t>(dataMode_) << volumeLabel_;
  } else {
    std::uint16_t version = 0, mode = 0;
    std::string label;
    ar >> version;
    // The version is checked before anything else is read, since the fields that follow are only
    // known for version 0.
    if (version != 0) throw CArchiveException(CArchiveException::badSchema, "file system");
    ar >> mode >> label;
    // Both fields are read into locals first, so an exception during reading leaves the old mode
    // and label in place.
    dataMode_ = mode;
    volumeLabel_ = std::move(label);
  }
  database_->Serialize(ar);
}

std::uint32_t StandInFileSystem::EstimateFileSysSize() const {
  const std::uint64_t dirs = nonNegative(database_->GetTotalDirCount());
  const std::uint64_t files = nonNegative(database_->GetTotalFileCount());
  // A lone root directory without files still counts as an empty layout.
  if (files == 0 && dirs <= 1) return 0;
  const std::uint64_t d = std::max<std::uint64_t>(dirs, 1);
  const std::uint64_t perDir = roundUp(47 * (files / d), 2048);
  // Example with 10 directories and 200 files: 20 files each give 47 * 20 = 940, rounded up to
  // 2048 per directory. Then 2048 * 10 * 13 / 10 = 26624, plus 210 rounded up to 2048, plus 36864,
  // makes 65536 bytes.
  const std::uint64_t total = perDir * d * 13 / 10 + roundUp(21 * d, 2048) + 36864;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
}

std::uint32_t StandInFileSystem::GetTotalFileCount() const { return nonNegative(database_->GetTotalFileCount()); }
std::uint32_t StandInFileSystem::GetTotalSizeBlocks() const { return nonNegative(database_->GetTotalSizeBlocks()); }
void StandInFileSystem::SetFileSizeLimit(std::uint32_t limit) {
  database_->SetFileSizeLimit(static_cast<long>(std::min<std::uint32_t>(limit, INT32_MAX)));
}
std::uint32_t StandInFileSystem::GetFileBlocksRemMedia() const { return nonNegative(database_->GetFileBlocksRemMedia()); }
std::uint32_t StandInFileSystem::GetFileSizeUnderLimit() const { return nonNegative(database_->GetFileSizeUnderLimit()); }
std::uint32_t StandInFileSystem::GetMinTempSpace() const { return nonNegative(database_->GetMinTempSpace()); }

FileSystemBinding::FileSystemBinding(std::vector<std::string> installed, std::string defaultName,
                                     std::function<std::string()> databaseName)
    : installed_(std::move(installed)), defaultName_(std::move(defaultName)), databaseName_(std::move(databaseName)) {
  if (defaultName_.empty() && !installed_.empty()) defaultName_ = installed_.front();
}

FileSystemBinding::~FileSystemBinding() { Uninstall(); }

void FileSystemBinding::Install() {
  engine::SesnDescriptor::SetFileSystemFactory(
      [this](const std::string& name, engine::SesnDescriptor&) { return Make(name, false); });
  installedFactory_ = true;
}

void FileSystemBinding::Uninstall() {
  // Only the installed binding may clear the shared factory; this also makes a second call, such
  // as the destructor's, harmless.
  if (!installedFactory_) return;
  engine::SesnDescriptor::SetFileSystemFactory(nullptr);
  installedFactory_ = false;
}

bool FileSystemBinding::IsInstalled(const std::string& name) const {
  // Names must match exactly, including upper and lower case.
  return std::find(installed_.begin(), installed_.end(), name) != installed_.end();
}

std::unique_ptr<engine::SessionFileSystem> FileSystemBinding::Make(const std::string& name, bool create) const {
  if (!IsInstalled(name)) return nullptr;
  // The name source is asked once for each file system made; a missing source or an empty answer
  // falls back to the fixed name.
  std::string dbName = databaseName_ ? databaseName_() : std::string();
  if (dbName.empty()) dbName = "LAYOUT";
  return std::make_unique<StandInFileSystem>(dbName, create);
}

engine::SessionFileSystem* FileSystemBinding::CreateDefaultFileSystem(engine::SesnDescriptor& session) const {
  // An existing file system is returned untouched, so calling this again never replaces a layout.
  if (session.HasFileSystem()) return session.GetFileSystem();
  std::unique_ptr<engine::SessionFileSystem> fs;
  try {
    fs = Make(defaultName_, true);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!fs) return nullptr;
  session.SetFileSystem(std::move(fs));
  engine::SesnDescriptor::SetCurrentFileSystemName(defaultName_);
  return session.GetFileSystem();
}

Database* FileSystemBinding::DatabaseOf(const engine::SesnDescriptor* session) {
  if (!session) return nullptr;
  auto* fs = dynamic_cast<StandInFileSystem*>(session->GetFileSystem());
  return fs ? fs->GetDatabasePtr() : nullptr;
}

}  // namespace discforge::shell
