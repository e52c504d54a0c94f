/*
 * Puts the Joliet generator on top of IsoFileSys: names go to the Joliet name functions, while
 * size estimation and validation build on the base class. The factory functions create a file
 * system together with its property container and prepare the database, and the extern "C"
 * functions expose them to the host. Ownership of the container is what needs care: it belongs
 * either to the caller or to the file system, and both container_ and jolietContainer_ point to
 * it.
 */
#include "plugins/joliet/joliet_file_sys.h"

#include <algorithm>
#include <memory>

#include "plugins/isogen/name_rules.h"
#include "plugins/joliet/joliet_file_name.h"

namespace fsgen::joliet {

using isogen::IsoFileSys;
// As in MFC, lets an archive create the object through its default constructor, which therefore
// has to leave a usable container behind.
IMPLEMENT_SERIAL(JolietFileSys, IsoFileSys, 0)

namespace {
std::unique_ptr<JolietPropertyContainer> containerWithDefaults() {
  auto c = std::make_unique<JolietPropertyContainer>();
  c->GetDefaultSettings();
  return c;
}
}  // namespace

// One container serves both the inherited settings and the Joliet passes, so what the host sets
// through the generator is what the passes and the property sheet see.
JolietFileSys::JolietFileSys()
    : IsoFileSys(nullptr, containerWithDefaults().release(), true, kDefaultHeaderBlocks),
      jolietContainer_(static_cast<JolietPropertyContainer*>(container_)) {
  headerSize_ = kDefaultHeaderSize;
}

// A container made here has not had GetDefaultSettings applied, unlike one from
// containerWithDefaults. The third base argument is true only in that case; a container passed in
// is not claimed.
JolietFileSys::JolietFileSys(Database* database, JolietPropertyContainer* container, std::uint32_t headerBlocks)
    : IsoFileSys(database, container ? container : new JolietPropertyContainer, container == nullptr, headerBlocks),
      jolietContainer_(static_cast<JolietPropertyContainer*>(container_)) {
  headerSize_ = (std::max(headerBlocks, kDefaultHeaderBlocks) + kStubBlocks) * 2048;
}

JolietFileSys::~JolietFileSys() {
  if (ownsJolietContainer_) {
    if (container_ == jolietContainer_) ownsContainer_ = false;  // deleted once, here
    delete jolietContainer_;
  }
  jolietContainer_ = nullptr;
}

void JolietFileSys::Serialize(platform::CArchive& ar) {
  // Without the flag, the IsoFileSys level is bypassed entirely. Loading must take the same branch
  // as storing did.
  if (serializeContainer_)
    IsoFileSys::Serialize(ar);
  else
    FileSystem::Serialize(ar);
}

// The two checks leave the name alone despite the non-const reference; the two Make functions
// rewrite it in place.
int JolietFileSys::IsFileNameValid(std::string& name) { return isJolietFileNameValid(name); }
int JolietFileSys::IsDirNameValid(std::string& name) { return isJolietDirNameValid(name); }
void JolietFileSys::MakeFileNameValid(std::string& name) { makeJolietNameValid(name); }
void JolietFileSys::MakeDirNameValid(std::string& name) { makeJolietDirNameValid(name); }

unsigned long JolietFileSys::EstimateFileSysSize() {
  const unsigned long iso = IsoFileSys::EstimateFileSysSize();
  // One more 2048-byte block than the base estimate; a result of 0 is passed on as 0 and not
  // turned into 2048.
  return iso ? iso + 2048 : 0;
}

ISORETURN JolietFileSys::ValidateFileSysSpecificInfo() { return IsoFileSys::ValidateFileSysSpecificInfo(); }

FileSystem* initializeFileSystem(Database* database, CFileSystemProperties** container, int headerBlocks) {
  std::unique_ptr<JolietPropertyContainer> made;
  JolietPropertyContainer* use = nullptr;
  if (container && *container) {
    use = dynamic_cast<JolietPropertyContainer*>(*container);
    if (!use) return nullptr;  // another generator's kind of container
  } else {
    made = containerWithDefaults();
    use = made.get();
  }
  // Negative counts are raised to 0 first, since -1 would otherwise become 4294967295. Until
  // ownership is handed over below, made still frees the container if construction throws.
  auto fs = std::make_unique<JolietFileSys>(database, use, static_cast<std::uint32_t>(std::max(headerBlocks, 0)));
  if (made) {
    // The constructor was given a non-null container and so did not claim it; this call makes the
    // destructor delete it. A container supplied by the caller remains the caller's.
    fs->setOwnsJolietContainer(true);
    made.release();
  }
  if (database) {
    // isogen's order until a generation installs the Joliet order: an import that runs first
    // enters its items the way isogen would.
    database->SetCompFunction(isogen::CompareIsoNames);
    database->SetBlockSize(use->GetLogicalBlockSize());
  }
  fs->SetAddFileVersion(1);
  // Set last, so an exception earlier leaves the caller's pointer untouched. The pointer handed
  // out is borrowed: it dies with the file system.
  if (container && !*container) *container = use;
  return fs.release();
}

CFileSystemProperties* initializePropertyContainer() { return containerWithDefaults().release(); }

// Bypasses the setup in initializeFileSystem, so there is no database and SetAddFileVersion(1) is
// not called.
FileSystem* initializeDefaultFileSystem() { return new JolietFileSys; }

}  // namespace fsgen::joliet

extern "C" {

// The function-level try keeps exceptions from reaching the noexcept boundary, where they would
// end the process. The host gets the same null for an exception as for a container of the wrong
// kind.
JOLIET_EXPORT fsgen::FileSystem* InitializeFileSystem(fsgen::Database* database,
                                                      fsgen::CFileSystemProperties** container,
                                                      unsigned short /*unused*/, int headerBlocks) noexcept try {
  return fsgen::joliet::initializeFileSystem(database, container, headerBlocks);
} catch (...) {
  return nullptr;
}

JOLIET_EXPORT fsgen::CFileSystemProperties* InitializePropertyContainer() noexcept try {
  return fsgen::joliet::initializePropertyContainer();
} catch (...) {
  return nullptr;
}

JOLIET_EXPORT fsgen::FileSystem* InitializeDefaultFileSystem() noexcept try {
  return fsgen::joliet::initializeDefaultFileSystem();
} catch (...) {
  return nullptr;
}

}  // extern "C"
