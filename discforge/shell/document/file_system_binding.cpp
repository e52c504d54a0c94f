/*
 * Connects disc sessions to file-system generators that live in loadable libraries. A binding
 * looks up an installed name, loads or reuses its library, and has a GeneratorFileSystem built
 * from a database and a generator working on it. Sessions being loaded arrive through the factory
 * set by Install and get a database that Serialize fills later, while CreateDefaultFileSystem
 * gives a session a new, empty layout. Size and count queries then pass through to the database or
 * generator, with their results fitted into 32 unsigned bits.
 */
#include "discforge/shell/document/file_system_binding.h"

#include <algorithm>
#include <new>

#include "discforge/engine/sesn_descriptor.h"

namespace discforge::shell {

namespace {

// The generator's header: the 16 system-area blocks, the volume descriptor and the terminator.
constexpr int kHeaderBlocks = 18;
constexpr const char* kDatabaseName = "LAYOUT";

// Without this a negative figure would wrap: -1 would become 4294967295 instead of 0.
std::uint32_t nonNegative(long v) { return v < 0 ? 0 : static_cast<std::uint32_t>(v); }

}  // namespace

std::unique_ptr<GeneratorFileSystem> GeneratorFileSystem::Make(std::shared_ptr<const fsgen::GeneratorLibrary> library,
                                                               const std::string& databaseName, bool create) {
  if (!library || !library->initializeFileSystem()) return nullptr;
  std::unique_ptr<GeneratorFileSystem> fs(new GeneratorFileSystem);
  fs->library_ = std::move(library);
  int result = 0;
  fs->database_ = std::make_unique<Database>(databaseName, result, create ? 1 : 0);
  // The constructor reports through `result`, and zero means failure; returning here also frees
  // the half-built object.
  if (!result) return nullptr;
  fsgen::CFileSystemProperties* container = nullptr;  // the generator makes and owns its own
  // The generator receives a raw pointer to the database, which therefore has to exist first and
  // outlive it.
  fs->generator_.reset(fs->library_->initializeFileSystem()(fs->database_.get(), &container, 0, kHeaderBlocks));
  if (!fs->generator_) return nullptr;
  return fs;
}

GeneratorFileSystem::~GeneratorFileSystem() {
  // The generator goes first because it was given the database's address. The library reference is
  // a member, released only after this body, so the generator's code is still loaded while it is
  // destroyed.
  generator_.reset();
  database_.reset();
}

void GeneratorFileSystem::Serialize(platform::CArchive& ar) {
  // Storing and loading share this order, so swapping the two calls would make existing archives
  // unreadable.
  generator_->Serialize(ar);
  database_->Serialize(ar);
}

std::uint32_t GeneratorFileSystem::GetDataMode() const {
  const fsgen::CFileSystemProperties* props = generator_->GetFileSystemProperties();
  // A generator without properties reports mode 1, and SetDataMode leaves such a generator
  // unchanged.
  return props ? static_cast<std::uint32_t>(props->GetDataMode()) : 1;
}

void GeneratorFileSystem::SetDataMode(std::uint32_t mode) {
  if (fsgen::CFileSystemProperties* props = generator_->GetFileSystemProperties())
    props->SetDataMode(static_cast<fsgen::DataMode>(mode));
}

std::uint32_t GeneratorFileSystem::EstimateFileSysSize() const {
  return static_cast<std::uint32_t>(std::min<unsigned long>(generator_->EstimateFileSysSize(), UINT32_MAX));
}

std::uint32_t GeneratorFileSystem::GetTotalFileCount() const { return nonNegative(database_->GetTotalFileCount()); }
std::uint32_t GeneratorFileSystem::GetTotalSizeBlocks() const { return nonNegative(database_->GetTotalSizeBlocks()); }
void GeneratorFileSystem::SetFileSizeLimit(std::uint32_t limit) {
  // The limit is capped because long may have only 32 bits: 3,000,000,000 is passed on as
  // 2,147,483,647.
  database_->SetFileSizeLimit(static_cast<long>(std::min<std::uint32_t>(limit, INT32_MAX)));
}
std::uint32_t GeneratorFileSystem::GetFileBlocksRemMedia() const { return nonNegative(database_->GetFileBlocksRemMedia()); }
std::uint32_t GeneratorFileSystem::GetFileSizeUnderLimit() const { return nonNegative(database_->GetFileSizeUnderLimit()); }
std::uint32_t GeneratorFileSystem::GetMinTempSpace() const { return nonNegative(database_->GetMinTempSpace()); }

FileSystemBinding::FileSystemBinding(std::vector<fsgen::InstalledFileSystem> installed, std::string defaultName)
    : installed_(std::move(installed)), defaultName_(std::move(defaultName)) {
  if (defaultName_.empty() && !installed_.empty()) defaultName_ = installed_.front().name;
}

FileSystemBinding::~FileSystemBinding() { Uninstall(); }

void FileSystemBinding::Install() {
  engine::SesnDescriptor::SetFileSystemFactory(
      [this](const std::string& name, engine::SesnDescriptor&) -> std::unique_ptr<engine::SessionFileSystem> {
        return Make(name, false);
      });
  installedFactory_ = true;
}

void FileSystemBinding::Uninstall() {
  // The factory is shared by all sessions, so a binding that is not installed must not clear one
  // set by another.
  if (!installedFactory_) return;
  engine::SesnDescriptor::SetFileSystemFactory(nullptr);
  installedFactory_ = false;
}

std::unique_ptr<GeneratorFileSystem> FileSystemBinding::Make(const std::string& name, bool create) const {
  const fsgen::InstalledFileSystem* entry = fsgen::findFileSystem(installed_, name);
  if (!entry) return nullptr;
  // This reference points into the map, so assigning to it below caches the library. A failed load
  // leaves the entry null, and the next call tries again.
  std::shared_ptr<const fsgen::GeneratorLibrary>& library = libraries_[entry->dllName];
  if (!library) {
    std::unique_ptr<fsgen::GeneratorLibrary> loaded;
    if (!fsgen::GeneratorLibrary::load(entry->dllName, loaded).isOk()) return nullptr;
    library = std::move(loaded);
  }
  try {
    return GeneratorFileSystem::Make(library, kDatabaseName, create);
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like any other failure, so callers only need to test for
    // nullptr.
    return nullptr;
  }
}

engine::SessionFileSystem* FileSystemBinding::CreateDefaultFileSystem(engine::SesnDescriptor& session) const {
  if (session.HasFileSystem()) return session.GetFileSystem();
  std::unique_ptr<GeneratorFileSystem> fs = Make(defaultName_, true);
  if (!fs) return nullptr;
  session.SetFileSystem(std::move(fs));
  // The current name changes only once the session owns its file system; a failed creation leaves
  // it as it was.
  engine::SesnDescriptor::SetCurrentFileSystemName(defaultName_);
  return session.GetFileSystem();
}

Database* FileSystemBinding::DatabaseOf(const engine::SesnDescriptor* session) {
  if (!session) return nullptr;
  // The cast yields nullptr both for a session with no file system and for one of another class.
  auto* fs = dynamic_cast<GeneratorFileSystem*>(session->GetFileSystem());
  return fs ? fs->GetDatabasePtr() : nullptr;
}

}  // namespace discforge::shell
