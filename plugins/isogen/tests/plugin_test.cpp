// libisogen.so as discforge sees it: found through the registry list "Installable File Systems"
// and loaded by name. This test does not link the library; everything goes through the exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "model/engine/installed_file_systems.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "test_layout.h"

using namespace fsgen;
using fsgen::testing::TestLayout;

namespace {

class Plugin : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // Set before any test loads a library; the final 1 replaces a value already in the
    // environment.
    setenv("DISCFORGE_LIBDIR", DISCFORGE_BINARY_DIR "/lib", 1);
  }
  // Writes one entry of the list: a subkey named after the file system, holding the library name
  // and the file-system name. A failed ASSERT here leaves only this helper, not the calling test.
  void install(const std::string& name, const std::string& dll) {
    platform::RegistryKey key(platform::Hive::localMachine, std::string(kInstallableFileSystemsKey) + "\\" + name);
    ASSERT_TRUE(key.setString("DllName", dll).isOk());
    ASSERT_TRUE(key.setString("FileSystemName", name).isOk());
  }
  // Reads the list, finds the entry and loads its library. It uses EXPECT because ASSERT needs a
  // void function, so a failure comes back as null and the caller has to check for it.
  std::unique_ptr<GeneratorLibrary> loadByName(const std::string& fsName) {
    std::vector<InstalledFileSystem> list;
    EXPECT_TRUE(readInstalledFileSystems(list).isOk());
    const InstalledFileSystem* entry = findFileSystem(list, fsName);
    EXPECT_NE(entry, nullptr) << fsName;
    std::unique_ptr<GeneratorLibrary> lib;
    if (entry) {
      EXPECT_TRUE(GeneratorLibrary::load(entry->dllName, lib).isOk()) << entry->dllName;
    }
    return lib;
  }
};

}  // namespace

TEST_F(Plugin, MissingListGivesMessage1359AndNoGenerator) {
  // The stale entry shows that a failed read empties the list instead of leaving old entries in
  // it.
  std::vector<InstalledFileSystem> list{{"stale", "x"}};
  const platform::Result r = readInstalledFileSystems(list);
  EXPECT_FALSE(r.isOk());
  EXPECT_EQ(r.legacyCode(), kMsgFileSystemsMissing);
  EXPECT_EQ(r.message(), kMsgFileSystemsMissingText);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(findFileSystem(list, "ISO9660"), nullptr);
}

TEST_F(Plugin, GeneratorCreatedThroughTheRegisteredLibrary) {
  install("ISO9660", "isogen");      // the bare name an installation writes
  auto lib = loadByName("iso9660");  // file-system names compare without regard to case
  ASSERT_NE(lib, nullptr);
  ASSERT_NE(lib->initializePropertyContainer(), nullptr);
  ASSERT_NE(lib->initializeDefaultFileSystem(), nullptr);

  TestLayout layout;
  Database& db = layout.db;
  CFileSystemProperties* container = nullptr;
  // A null container asks the library to make one and hand it back through the pointer. The
  // generator is declared after lib and layout, so a failed ASSERT destroys it before the library
  // handle and the database it points to.
  std::unique_ptr<FileSystem> fs(lib->initializeFileSystem()(&db, &container, 2048, 18));
  ASSERT_NE(fs, nullptr);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(fs->GetFileSystemProperties(), container);
  EXPECT_EQ(container->GetFileSysName(), "ISO9660");
  EXPECT_EQ(fs->GetDatabasePtr(), &db);
  EXPECT_EQ(db.GetCompFunction()("A", "A.TXT"), -1);  // the ISO name order, not the default
  EXPECT_EQ(fs->EstimateFileSysSize(), 38912u);
  layout.addDirectory("\\SUB");
  for (int f = 0; f < 100; ++f) layout.addFile("\\SUB\\F" + std::to_string(f));
  // The estimate is not rounded to blocks: 38912 is 19 * 2048, but 49561 is 24 * 2048 + 409.
  EXPECT_EQ(fs->EstimateFileSysSize(), 49561u);
  fs.reset();  // the generator deletes the container it made

  std::unique_ptr<CFileSystemProperties> kept(lib->initializePropertyContainer()());
  ASSERT_NE(kept, nullptr);
  CFileSystemProperties* given = kept.get();
  // With a container passed in, the generator uses that one and the pointer stays as it was.
  fs.reset(lib->initializeFileSystem()(&db, &given, 2048, 18));
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(given, kept.get());
  fs.reset();  // leaves the caller's container alive
  kept->SetVolumeLabelA("STILL_HERE");
  EXPECT_STREQ(kept->GetVolumeLabel(), "STILL_HERE");
  kept.reset();

  std::unique_ptr<FileSystem> def(lib->initializeDefaultFileSystem()());
  ASSERT_NE(def, nullptr);
  // Label and kind start with other values, so the checks below prove that both are overwritten
  // even for a null descriptor.
  std::string label = "old";
  CTime created = 0;
  FSysType kind = kFSysIso9660;
  def->GetSessionInfo(static_cast<DiscDescriptorBase*>(nullptr), 0, label, created, kind);
  EXPECT_EQ(kind, kFSysNone);
  EXPECT_EQ(label, "");
}

TEST_F(Plugin, NamesWithAPathAreRefused) {
  // Absolute and relative paths, backslashes, and two names without any separator: the parent
  // directory and the empty name. In each case lib has to stay null.
  for (const char* name :
       {"/usr/lib/libisogen.so", "../lib/libisogen.so", "lib/libisogen.so", "C:\\discforge\\isogen.dll", "..", ""}) {
    std::unique_ptr<GeneratorLibrary> lib;
    const platform::Result r = GeneratorLibrary::load(name, lib);
    EXPECT_FALSE(r.isOk()) << name;
    EXPECT_EQ(lib, nullptr) << name;
  }
  std::unique_ptr<GeneratorLibrary> lib;
  EXPECT_FALSE(GeneratorLibrary::load("libnosuchgenerator.so", lib).isOk());
  EXPECT_FALSE(GeneratorLibrary::load("libdfplatform.so", lib).isOk());  // loads, but is no generator
}
