/*
 * Keeps a process-wide table of installed file systems, one current generator library and one
 * current name, and binds a session to them through its own generator, database and container
 * cache. A name is looked up in the table to get a library name, the library is loaded or shared,
 * and its factory export builds the generator on the session's database. The table has to be set
 * before a session can be initialised. Teardown runs the other way: worker stopped, generator
 * destroyed, then the library handle dropped, because the generator's code lives in that library.
 */
#include "model/engine/session_binding.h"

#include <strings.h>
#include <map>

#include "model/engine/engine_env.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/vbt.h"
#include "platform/core/profile.h"

namespace engine {
namespace {

constexpr int kMsgFileSystemsMissing = 1359;

// Also decides whether a switch is a switch at all: going from "Iso" to "ISO" keeps the bound
// generator.
bool sameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// Shared by all sessions. `loaded` holds weak pointers, so it lets a library be found again
// without keeping it in memory; `current` and the sessions' own handles do that.
struct BindingState {
  std::optional<std::vector<fsgen::InstalledFileSystem>> table;
  GeneratorLibraryPtr current;                                           // the library of the current file-system name
  std::map<std::string, std::weak_ptr<fsgen::GeneratorLibrary>> loaded;  // by library name
  GeneratorLoader loader;
  std::optional<std::string> defaultName;
  CVbt* worker = nullptr;
};
BindingState& state() {
  static BindingState s;
  return s;
}

GeneratorLibraryPtr loadFromInstallation(const std::string& dllName) {
  std::unique_ptr<fsgen::GeneratorLibrary> lib;
  if (!fsgen::GeneratorLibrary::load(dllName, lib).isOk()) return nullptr;
  return GeneratorLibraryPtr(std::move(lib));
}

// Gives nullptr without calling the loader when the table is missing or the name is not in it,
// since both make the lookup answer an empty string.
GeneratorLibraryPtr loadForName(const std::string& name) {
  const std::string dll = FileSystemBinding::LookupFileSystemDll(name);
  return dll.empty() ? nullptr : FileSystemBinding::LoadGeneratorLibrary(dll);
}

std::string currentName() { return SesnDescriptor::CurrentFileSystemName(); }

}  // namespace

// ---- process-wide

bool FileSystemBinding::LoadInstalledFileSystems() {
  std::vector<fsgen::InstalledFileSystem> list;
  if (!fsgen::readInstalledFileSystems(list).isOk()) {
    // A failed read also discards a table read earlier, so later initialisations report the
    // missing list instead of using old entries.
    state().table.reset();
    return false;
  }
  state().table = std::move(list);
  return true;
}

// An empty vector is not the same as nullopt: it passes the table check in
// InitializeFileSystemByName, and then each lookup fails without the message.
void FileSystemBinding::SetInstalledFileSystems(std::optional<std::vector<fsgen::InstalledFileSystem>> table) {
  state().table = std::move(table);
}

std::string FileSystemBinding::LookupFileSystemDll(const std::string& name) {
  if (!state().table) return {};
  const fsgen::InstalledFileSystem* entry = fsgen::findFileSystem(*state().table, name);
  return entry ? entry->dllName : std::string();
}

GeneratorLibraryPtr FileSystemBinding::LoadGeneratorLibrary(const std::string& dllName) {
  auto& loaded = state().loaded;
  if (auto it = loaded.find(dllName); it != loaded.end()) {
    // The weak pointer may have expired because its last holder went; the stale entry is then
    // erased and the library loaded afresh.
    if (GeneratorLibraryPtr lib = it->second.lock()) return lib;
    loaded.erase(it);
  }
  GeneratorLibraryPtr lib = state().loader ? state().loader(dllName) : loadFromInstallation(dllName);
  // Failures are not recorded, so the next call for the same name tries the loader again.
  if (lib) loaded[dllName] = lib;
  return lib;
}

void FileSystemBinding::SetLoader(GeneratorLoader loader) { state().loader = std::move(loader); }

GeneratorLibraryPtr FileSystemBinding::CurrentLibrary() { return state().current; }

void FileSystemBinding::SetDefaultFileSystemName(const std::string& name) {
  state().defaultName = name;
  (void)platform::Profile().WriteProfileString("File System Properties", "DefaultFileSystem", name);
}

std::string FileSystemBinding::GetDefaultFileSystemName() {
  // The profile is read once; even an empty answer is kept until SetDefaultFileSystemName or Reset
  // changes it.
  if (!state().defaultName)
    state().defaultName = platform::Profile().GetProfileString("File System Properties", "DefaultFileSystem", "");
  // Nothing chosen yet: the first installed file system is the one new layouts take.
  if (state().defaultName->empty() && state().table && !state().table->empty()) return state().table->front().name;
  // Still empty when nothing was chosen and the table is missing or has no entries.
  return *state().defaultName;
}

void FileSystemBinding::SetWorker(CVbt* worker) { state().worker = worker; }
CVbt* FileSystemBinding::Worker() { return state().worker; }

void FileSystemBinding::InstallSessionFactory() {
  SesnDescriptor::SetFileSystemFactory(
      [](const std::string& name, SesnDescriptor& session) -> std::unique_ptr<SessionFileSystem> {
        // Binds in place: the session holds its binding already.
        GeneratorFileSystem::Of(session).InitializeFileSystemByName(0, name);
        // By the factory's contract nullptr means "bound in place". A failed bind shows up as a
        // session without a generator, which is why the result above is not passed on.
        return nullptr;
      });
}

// Drops only the process's own handle: a library stays loaded while a session's generator or
// cached container still holds it.
void FileSystemBinding::Reset() {
  BindingState& s = state();
  s.table.reset();
  s.current.reset();
  s.loaded.clear();
  s.loader = nullptr;
  s.defaultName.reset();
  s.worker = nullptr;
}

// ---- one session

GeneratorFileSystem::~GeneratorFileSystem() { ReleaseFileSystem(true, true); }

GeneratorFileSystem& GeneratorFileSystem::Of(SesnDescriptor& session) {
  // The cast also gives null for a session with no file system or one of another class; in both
  // cases a new binding is installed in its place.
  if (auto* bound = dynamic_cast<GeneratorFileSystem*>(session.GetFileSystem())) return *bound;
  auto made = std::make_unique<GeneratorFileSystem>();
  GeneratorFileSystem& ref = *made;
  session.SetFileSystem(std::move(made));
  return ref;
}

// The pointer goes into a vector, so it is valid only until the cache next grows or loses an
// entry.
GeneratorFileSystem::Cached* GeneratorFileSystem::findCached(const std::string& name) {
  for (Cached& c : cache_)
    if (sameName(c.name, name)) return &c;
  return nullptr;
}

void GeneratorFileSystem::dropCached(const std::string& name, bool firstOnly) {
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (sameName(it->name, name)) {
      // erase returns the following element, so neighbouring matches are not skipped.
      it = cache_.erase(it);
      if (firstOnly) return;
    } else {
      ++it;
    }
  }
}

fsgen::FileSystem* GeneratorFileSystem::InitializeFileSystem(int flag) {
  return InitializeFileSystemByName(flag, currentName());
}

// Once past the name check there is no generator: it was released, or there was none. The
// remaining steps reuse the session's database if it survived and create it otherwise, so `flag`
// matters only on the first creation.
fsgen::FileSystem* GeneratorFileSystem::InitializeFileSystemByName(int flag, const std::string& name) {
  BindingState& s = state();
  if (!s.table) {
    ShowMessage(kMsgFileSystemsMissing);
    return generator_.get();
  }
  if (!sameName(name, currentName())) {
    // The old generator goes before the containers it may use, and both before the library.
    if (generator_) ReleaseFileSystem(false, false);
    if (s.current) {
      dropCached(currentName());
      s.current.reset();
    }
    GeneratorLibraryPtr lib = loadForName(name);
    // The current name has not been changed yet, so after a failed load it still names the old
    // file system, and the next InitializeFileSystem loads that one again.
    if (!lib) return generator_.get();
    s.current = std::move(lib);
    SesnDescriptor::SetCurrentFileSystemName(name);
  } else if (generator_) {
    return generator_.get();
  } else {
    // The held library may belong to an earlier name, because SetFileSystemName changes the name
    // without touching it when no generator is bound. It is therefore dropped and looked up again
    // by name.
    if (s.current) {
      dropCached(name);
      s.current.reset();
    }
    s.current = loadForName(name);
    if (!s.current) return nullptr;
  }

  if (!database_) {
    TempFileService& temp = *CurrentEnvironment().temp;
    const std::string dbName = temp.MakeNewFileName();
    // The database keeps only the name; the empty file made for it is not used.
    if (!dbName.empty()) temp.ReleaseFile(dbName, false);
    int ok = 0;
    auto db = std::make_unique<layoutdb::Database>(dbName.empty() ? std::string("LAYOUT.TMP") : dbName, ok, flag);
    // The constructor reports failure through `ok`; the half-made database is discarded and the
    // result here is nullptr.
    if (!ok) return generator_.get();
    database_ = std::move(db);
    database_->SetVBTPrefsPtr(prefs_);
  }

  // A container cached for this name, perhaps already edited through GetPropertyContainer, is
  // handed to the factory; with none cached the factory receives a null container.
  Cached* cached = findCached(name);
  fsgen::CFileSystemProperties* container = cached ? cached->container : nullptr;
  fsgen::InitializeFileSystemFn make = s.current->initializeFileSystem();
  std::unique_ptr<fsgen::FileSystem> generator(make ? make(database_.get(), &container, 2048, 18) : nullptr);
  if (!generator) return nullptr;
  // The library handle is stored before the generator so that the generator is never held without
  // its code.
  generatorLibrary_ = s.current;
  generator_ = std::move(generator);
  if (!cached) {
    // Cached without ownership, since the generator deletes this container itself;
    // releaseGenerator removes the entry in time.
    if (fsgen::CFileSystemProperties* own = generator_->GetFileSystemProperties())
      cache_.push_back(Cached{generatorLibrary_, own->GetFileSysName(), own, nullptr});
  }
  if (CVbt* worker = s.worker) worker->SetGenerator(generator_.get());
  return generator_.get();
}

fsgen::CFileSystemProperties* GeneratorFileSystem::GetPropertyContainer(const std::string& name,
                                                                        GeneratorLibraryPtr* module) {
  if (generator_ && sameName(name, currentName())) return generator_->GetFileSystemProperties();
  if (Cached* c = findCached(name)) return c->container;
  // Loads beside the current library: neither the current handle nor the current name changes, so
  // asking for another file system's properties does not switch the session.
  GeneratorLibraryPtr lib = loadForName(name);
  if (!lib) return nullptr;
  if (module) *module = lib;
  fsgen::InitializePropertyContainerFn make = lib->initializePropertyContainer();
  if (!make) return nullptr;
  // Declared after `lib`, so on an early return the container is destroyed while its library is
  // still loaded.
  std::unique_ptr<fsgen::CFileSystemProperties> container(make());
  if (!container) return nullptr;
  fsgen::CFileSystemProperties* raw = container.get();
  // The entry takes both the library handle and the container, which keeps the returned raw
  // pointer valid until the entry is dropped.
  cache_.push_back(Cached{std::move(lib), raw->GetFileSysName(), raw, std::move(container)});
  return raw;
}

fsgen::CFileSystemProperties* GeneratorFileSystem::FindPropertyContainer(const std::string& name) {
  if (generator_ && sameName(name, currentName())) return generator_->GetFileSystemProperties();
  Cached* c = findCached(name);
  return c ? c->container : nullptr;
}

// With a generator bound this rebinds at once; without one it only records the name, and the
// library is loaded at the next initialisation.
void GeneratorFileSystem::SetFileSystemName(const std::string& name) {
  if (sameName(name, currentName())) return;
  if (generator_) {
    InitializeFileSystemByName(0, name);
    return;
  }
  dropCached(currentName());
  SesnDescriptor::SetCurrentFileSystemName(name);
}

// Needs a bound generator, as `gone` is dereferenced unchecked; ReleaseFileSystem tests for it
// first.
void GeneratorFileSystem::releaseGenerator() {
  fsgen::FileSystem* gone = generator_.get();
  if (CVbt* worker = state().worker) {
    worker->StopThread();
    // The thread is stopped whatever it was running, but the worker's pointer is cleared only if
    // it is this session's generator.
    if (worker->GetGenerator() == gone) worker->SetGenerator(nullptr);
  }
  // A container the generator made dies with it: the cache must not keep its address.
  fsgen::CFileSystemProperties* own = gone->GetFileSystemProperties();
  // Entries the cache owns stay, even for other names, because their containers do not depend on
  // this generator.
  for (auto it = cache_.begin(); it != cache_.end();)
    it = (!it->owned && it->container == own) ? cache_.erase(it) : it + 1;
  generator_.reset();
  generatorLibrary_.reset();
  // The name order the generator installed is code of its library, which may now go.
  if (database_) database_->SetCompFunction(nullptr);
}

int GeneratorFileSystem::ReleaseFileSystem(bool freeLibrary, bool deleteDatabase) {
  int had = 0;
  if (generator_) {
    releaseGenerator();
    // The database goes after the generator that works on it. On a switch it is kept, so the
    // layout carries over to the next generator.
    if (deleteDatabase) database_.reset();
    had = 1;
  }
  BindingState& s = state();
  // The current library is shared by all sessions, so it is given up only when no live session is
  // counted.
  if (freeLibrary && SesnDescriptor::LiveSessionCount() == 0 && s.current) {
    dropCached(currentName(), true);
    s.current.reset();
  }
  return had;
}

fsgen::CFileSystemProperties* GeneratorFileSystem::GetFileSystemProperties() {
  return generator_ ? generator_->GetFileSystemProperties() : nullptr;
}

// ---- SessionFileSystem

void GeneratorFileSystem::Serialize(platform::CArchive& ar) {
  // Checked before anything is archived, so the generator's part is never processed without the
  // database's part that follows it.
  if (!generator_ || !database_)
    throw platform::CArchiveException(platform::CArchiveException::generic, "session without a file system");
  generator_->Serialize(ar);
  database_->Serialize(ar);
}

void GeneratorFileSystem::SetSerializePropertyContainerFlag(int flag) {
  if (generator_) generator_->SetSerializePropertyContainerFlag(flag);
}

bool GeneratorFileSystem::IsFSysImported() const { return generator_ && generator_->IsFSysImported(); }

std::uint32_t GeneratorFileSystem::GetDataMode() const {
  fsgen::CFileSystemProperties* c = generator_ ? generator_->GetFileSystemProperties() : nullptr;
  // Without a container the mode defaults to kMode1.
  return c ? static_cast<std::uint32_t>(c->GetDataMode()) : kMode1;
}

void GeneratorFileSystem::SetDataMode(std::uint32_t mode) {
  if (fsgen::CFileSystemProperties* c = generator_ ? generator_->GetFileSystemProperties() : nullptr)
    c->SetDataMode(static_cast<fsgen::DataMode>(mode));
}

void GeneratorFileSystem::SetVolumeLabel(const std::string& label) {
  if (generator_) generator_->SetVolumeLabelA(label.c_str());
}

std::uint32_t GeneratorFileSystem::EstimateFileSysSize() const {
  return generator_ ? static_cast<std::uint32_t>(generator_->EstimateFileSysSize()) : 0;
}

// The counts need only the database, so they still answer after a switch that left the session
// without a generator.
std::uint32_t GeneratorFileSystem::GetTotalFileCount() const {
  return database_ ? static_cast<std::uint32_t>(database_->GetTotalFileCount()) : 0;
}
std::uint32_t GeneratorFileSystem::GetTotalDirCount() const {
  return database_ ? static_cast<std::uint32_t>(database_->GetTotalDirCount()) : 0;
}
std::uint32_t GeneratorFileSystem::GetTotalSizeBlocks() const {
  return database_ ? static_cast<std::uint32_t>(database_->GetTotalSizeBlocks()) : 0;
}
// Unlike the preferences pointer, a limit set before the database exists is not remembered.
void GeneratorFileSystem::SetFileSizeLimit(std::uint32_t limit) {
  if (database_) database_->SetFileSizeLimit(static_cast<long>(limit));
}
std::uint32_t GeneratorFileSystem::GetFileBlocksRemMedia() const {
  return database_ ? static_cast<std::uint32_t>(database_->GetFileBlocksRemMedia()) : 0;
}
std::uint32_t GeneratorFileSystem::GetFileSizeUnderLimit() const {
  return database_ ? static_cast<std::uint32_t>(database_->GetFileSizeUnderLimit()) : 0;
}
std::uint32_t GeneratorFileSystem::GetMinTempSpace() const {
  return database_ ? static_cast<std::uint32_t>(database_->GetMinTempSpace()) : 0;
}
void GeneratorFileSystem::SetFamilyIsOKToUpdate(int ok) {
  if (database_) database_->SetFamilyIsOKToUpdate(ok);
}
void GeneratorFileSystem::SetVBTPrefsPtr(CVBTPrefs* prefs) {
  // Kept even without a database, so that InitializeFileSystemByName can pass it to one created
  // later.
  prefs_ = prefs;
  if (database_) database_->SetVBTPrefsPtr(prefs);
}

}  // namespace engine
