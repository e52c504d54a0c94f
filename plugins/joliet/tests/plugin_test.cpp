// libjoliet.so as discforge sees it: named in the registry list "Installable File Systems" and
// loaded by name. This test does not link the library; everything goes through the exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "model/engine/installed_file_systems.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/tests/test_layout.h"

using namespace fsgen;
using fsgen::testing::TestLayout;

namespace {
// Registers both generators by bare library name and points the library directory at the build
// tree, so that loading takes the path from registry to library file.
class JolietPlugin : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // The last argument replaces a value already set in the environment, which could otherwise
    // lead to another copy of the libraries.
    setenv("DISCFORGE_LIBDIR", DISCFORGE_BINARY_DIR "/lib", 1);
    for (auto [name, dll] : {std::pair{"ISO9660", "isogen"}, {"Joliet", "joliet"}}) {
      platform::RegistryKey key(platform::Hive::localMachine, std::string(kInstallableFileSystemsKey) + "\\" + name);
      ASSERT_TRUE(key.setString("DllName", dll).isOk());
    }
  }
};
}  // namespace

// Follows the steps in order: read the list, find the entry, load its library, call the exports.
// The key was written as "Joliet" and is looked up as "JOLIET", so the search must ignore case.
TEST_F(JolietPlugin, JolietLoadedThroughTheRegisteredName) {
  std::vector<InstalledFileSystem> list;
  ASSERT_TRUE(readInstalledFileSystems(list).isOk());
  const InstalledFileSystem* entry = findFileSystem(list, "JOLIET");
  ASSERT_NE(entry, nullptr);
  // Declared ahead of the objects made through it, so it is destroyed after them; the code of
  // their destructors lives in the loaded library.
  std::unique_ptr<GeneratorLibrary> lib;
  ASSERT_TRUE(GeneratorLibrary::load(entry->dllName, lib).isOk());
  ASSERT_NE(lib->initializePropertyContainer(), nullptr);
  ASSERT_NE(lib->initializeDefaultFileSystem(), nullptr);

  // The library's own factories answer, not isogen's that it links.
  std::unique_ptr<CFileSystemProperties> props(lib->initializePropertyContainer()());
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->GetFileSysName(), "Joliet");

  TestLayout layout;
  CFileSystemProperties* container = nullptr;
  std::unique_ptr<FileSystem> fs(lib->initializeFileSystem()(&layout.db, &container, 2048, 18));
  ASSERT_NE(fs, nullptr);
  // The factory hands its property container out through the pointer argument, and it must be the
  // one the generator itself uses.
  EXPECT_EQ(fs->GetFileSystemProperties(), container);
  EXPECT_EQ(fs->GetNameMaxChars(), 64);
  EXPECT_EQ(fs->EstimateFileSysSize(), 40960u);
  EXPECT_STREQ(fs->GetRuntimeClass()->m_lpszClassName, "JolietFileSys");
  fs.reset();

  std::unique_ptr<FileSystem> def(lib->initializeDefaultFileSystem()());
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->GetFileSysType(), kFSysJoliet);
  EXPECT_EQ(def->LongNames(), 1);
}
