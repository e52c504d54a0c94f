// The generator frame: factories, containers and who owns them, header sizes, the estimate, the
// archive and the small operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/testing/archive_io.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/tests/test_layout.h"
#include "plugins/joliet/joliet_file_name.h"
#include "plugins/joliet/joliet_file_sys.h"

using namespace fsgen;
using namespace fsgen::joliet;
using fsgen::testing::TestLayout;
using platform::CArchive;
using platform::MemoryArchiveStream;

namespace {

// Shared by the tests below, which check a generator and its property container without running a
// generation.
class Joliet : public platform::testing::HomeFixture {
 protected:
  // Creates the key `name` beside the stored defaults, so a test can write single values and leave
  // others out. EXPECT_TRUE only records a failure, because ASSERT macros cannot be used in a
  // function that returns a value.
  platform::RegKey defaultsKey(const std::string& name) {
    platform::RegKey key;
    EXPECT_TRUE(platform::RegKey::create(platform::Hive::currentUser,
                                         std::string("SOFTWARE\\Halvane Corp\\Halvane Discforge\\File System "
                                                     "Properties\\") +
                                             name,
                                         key)
                    .isOk());
    return key;
  }
};

using platform::testing::store;

}  // namespace

TEST_F(Joliet, NewContainer) {
  // Built directly, not through `initializePropertyContainer`, so these are the constructor's own
  // values.
  JolietPropertyContainer c;
  EXPECT_EQ(c.GetFileSysType(), kFSysJoliet);
  EXPECT_EQ(c.GetFileSysName(), "Joliet");
  EXPECT_EQ(c.GetDataMode(), kMode2Form1);
  EXPECT_EQ(c.GetLogicalBlockSize(), 2048);
  EXPECT_EQ(c.GetSpecificDateType(), kUseFileDate);
  EXPECT_EQ(c.IsFSysImported(), 0);
  EXPECT_STREQ(c.GetVolumeLabel(), "");
  EXPECT_EQ(c.defaultsKeyPath(), "SOFTWARE\\Halvane Corp\\Halvane Discforge\\File System Properties\\Joliet");
}

TEST_F(Joliet, DefaultsLiveUnderTheirOwnKey) {
  {
    // The inner scope destroys this container before anything is read back, so the values checked
    // below can only come from the registry.
    JolietPropertyContainer c;
    c.SetVolumeLabelA("JOLIET_LABEL");
    c.SetLogicalBlockSize(1024);
    c.SetDataMode(kMode1);
    c.SetDefaultSettings();
  }
  const platform::RegistryKey joliet(platform::Hive::currentUser,
                                     "SOFTWARE\\Halvane Corp\\Halvane Discforge\\File System Properties\\Joliet");
  EXPECT_EQ(joliet.getString("VolumeLabel"), "JOLIET_LABEL");
  // The fallback 99 differs from the expected 3, so a missing value fails the check instead of
  // passing for the stored one.
  EXPECT_EQ(joliet.getDword("FileNameConvention", 99), 3u);
  EXPECT_FALSE(platform::RegistryKey(platform::Hive::currentUser,
                                     "SOFTWARE\\Halvane Corp\\Halvane Discforge\\File System Properties\\ISO9660")
                   .exists());

  // The factory hands over a raw pointer that the caller must delete. Unlike the plain constructor
  // it loads the stored defaults: block size 1024 here, where a new container has 2048.
  std::unique_ptr<CFileSystemProperties> c(initializePropertyContainer());
  EXPECT_STREQ(c->GetVolumeLabel(), "JOLIET_LABEL");
  EXPECT_EQ(c->GetLogicalBlockSize(), 1024);
  EXPECT_EQ(c->GetDataMode(), kMode1);
  EXPECT_EQ(c->GetFileSysType(), kFSysJoliet);
}

TEST_F(Joliet, KeyWithoutConventionGivesTheContainerLongNamesButTheGeneratorStaysJoliet) {
  // Writing the label alone makes the key exist without a `FileNameConvention` value, which is the
  // case under test.
  ASSERT_TRUE(defaultsKey("Joliet").setString("VolumeLabel", "X").isOk());
  std::unique_ptr<FileSystem> fs(initializeDefaultFileSystem());
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->GetFileSystemProperties()->GetFileSysType(), kFSysLongNames);
  EXPECT_EQ(fs->GetFileSysType(), kFSysJoliet);
  EXPECT_STREQ(fs->GetVolumeLabel(), "X");
}

TEST_F(Joliet, DefaultGenerator) {
  std::unique_ptr<FileSystem> fs(initializeDefaultFileSystem());
  auto* j = dynamic_cast<JolietFileSys*>(fs.get());
  ASSERT_NE(j, nullptr);
  // 49152 / 2048 = 24 blocks, one more than the 23 that the factory gives for a header argument of
  // 18.
  EXPECT_EQ(j->headerSize(), 49152u);
  EXPECT_EQ(fs->GetFileSysType(), kFSysJoliet);
  EXPECT_EQ(fs->GetNameMaxChars(), 64);
  EXPECT_EQ(fs->LongNames(), 1);
  // No layout is attached, so the estimate is 0, not the 40960 bytes counted for a layout that
  // holds just its root.
  EXPECT_EQ(fs->GetDatabasePtr(), nullptr);
  EXPECT_EQ(fs->EstimateFileSysSize(), 0u);
  EXPECT_STREQ(fs->GetRuntimeClass()->m_lpszClassName, "JolietFileSys");
  EXPECT_STREQ(fs->GetRuntimeClass()->m_pBaseClass->m_lpszClassName, "IsoFileSys");
  // What the host sets through the generator is what its container shows.
  fs->SetVolumeLabelA("SAME");
  EXPECT_STREQ(fs->GetFileSystemProperties()->GetVolumeLabel(), "SAME");
  fs->SetFileSysType(kFSysIso9660);  // the generator's own convention, not the container's
  EXPECT_EQ(fs->GetFileSysType(), kFSysIso9660);
  EXPECT_EQ(fs->GetFileSystemProperties()->GetFileSysType(), kFSysJoliet);
}

TEST_F(Joliet, FactoryMakesAndOwnsAContainerWhenGivenNone) {
  TestLayout layout;
  CFileSystemProperties* container = nullptr;
  // The container pointer goes in null and comes back set, which is why its address is passed.
  std::unique_ptr<FileSystem> fs(initializeFileSystem(&layout.db, &container, 18));
  ASSERT_NE(fs, nullptr);
  ASSERT_NE(container, nullptr);
  auto* j = dynamic_cast<JolietFileSys*>(fs.get());
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(fs->GetFileSystemProperties(), container);
  EXPECT_EQ(&j->container(), container);  // both container pointers: the same object
  EXPECT_EQ(&j->jolietContainer(), container);
  // One object sits behind two pointers, so just one of the two ownership flags may be set; with
  // both set it would be deleted twice.
  EXPECT_TRUE(j->ownsJolietContainer());
  EXPECT_FALSE(j->ownsContainer());
  // The 18 blocks asked for plus 5 more: 23 * 2048 = 47104 bytes.
  EXPECT_EQ(j->headerSize(), 23u * 2048);
  EXPECT_EQ(j->GetAddFileVersion(), 1);
  EXPECT_EQ(layout.db.GetCompFunction()("A", "A.TXT"), -1);  // isogen's order until a generation
  fs.reset();                                                // deletes the container once (the sanitizer build checks)
}

TEST_F(Joliet, FactoryLeavesTheCallersContainerToTheCaller) {
  TestLayout layout;
  // Declared before `fs`, so the container outlives the generator that points to it even if an
  // assertion ends the test early.
  std::unique_ptr<CFileSystemProperties> kept(initializePropertyContainer());
  CFileSystemProperties* given = kept.get();
  std::unique_ptr<FileSystem> fs(initializeFileSystem(&layout.db, &given, 10));
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(given, kept.get());
  EXPECT_EQ(fs->GetFileSystemProperties(), kept.get());
  EXPECT_EQ(dynamic_cast<JolietFileSys&>(*fs).headerSize(), 23u * 2048);  // never below 18 + 5 blocks
  // The generator goes first; using the container afterwards shows that it was not deleted along
  // with it.
  fs.reset();
  kept->SetVolumeLabelA("STILL_HERE");
  EXPECT_STREQ(kept->GetVolumeLabel(), "STILL_HERE");

  // Another generator's kind of container is refused.
  isogen::IsoPropertyContainer iso;
  CFileSystemProperties* foreign = &iso;
  EXPECT_EQ(initializeFileSystem(&layout.db, &foreign, 18), nullptr);
}

TEST_F(Joliet, Estimate) {
  TestLayout layout;
  CFileSystemProperties* container = nullptr;
  std::unique_ptr<FileSystem> fs(initializeFileSystem(&layout.db, &container, 18));
  // 40960 bytes: one 2048-byte block for the root directory on top of the constant 38912.
  EXPECT_EQ(fs->EstimateFileSysSize(), 0u + 2048 + 38912);  // the root alone
  for (int f = 0; f < 100; ++f) layout.addFile("\\F" + std::to_string(f));
  // 4700 rounds up to three blocks, 6144; 6144 * 1.3 with the fraction dropped is 7987; and 7987 +
  // 2048 + 38912 = 48947.
  EXPECT_EQ(fs->EstimateFileSysSize(), 48947u);  // a = 4700, A = 6144, C = 7987, d = 2048
}

TEST_F(Joliet, SmallOperations) {
  JolietFileSys fs;
  EXPECT_EQ(fs.CanAddSubDir(0), 0);
  // 9 and 20 lie past the eight directory levels of ISO 9660 and are still accepted.
  EXPECT_EQ(fs.CanAddSubDir(9), 1);
  EXPECT_EQ(fs.CanAddSubDir(20), 1);
  std::string name = "Annual Report 1996.doc";
  EXPECT_EQ(fs.IsFileNameValid(name), 1);
  EXPECT_EQ(fs.IsFileNameValid(name, kFSysIso9660), 0);  // the convention form stays isogen's
  std::string dir = "setup.exe;2";
  EXPECT_EQ(fs.IsDirNameValid(dir), 0);
  // Corrects the string in place. The ';' becomes '_' and the 2 stays, since a source name carries
  // no version.
  fs.MakeDirNameValid(dir);
  EXPECT_EQ(dir, "setup.exe_2");
  std::string bad = "a*b?.txt";
  fs.MakeFileNameValid(bad);
  EXPECT_EQ(bad, "a_b_.txt");
}

TEST_F(Joliet, ArchiveIsIsogensOrOnlyTheFileSystemPart) {
  JolietFileSys fs;
  fs.SetVolumeLabelA("LABEL");
  fs.SetExceedMaxLevelFlag(1);
  isogen::IsoFileSys iso;
  // Both generators need equal settings and an equal level flag, or the byte comparison would show
  // differing values instead of a differing format.
  iso.container() = fs.container();
  iso.SetExceedMaxLevelFlag(1);
  EXPECT_EQ(store(fs), store(iso));

  // With the flag off the container is left out of the archive, so the label set above does not
  // appear in these four bytes.
  fs.SetSerializePropertyContainerFlag(0);
  EXPECT_EQ(store(fs), (std::vector<std::uint8_t>{0, 0, 1, 0}));

  // Loading gives the settings to the container the passes read.
  fs.SetSerializePropertyContainerFlag(1);
  iso.SetVolumeLabelA("LOADED");
  iso.container().SetDataMode(kMode1);
  MemoryArchiveStream in(store(iso));
  CArchive ar(in, CArchive::load);
  fs.Serialize(ar);
  EXPECT_STREQ(fs.jolietContainer().GetVolumeLabel(), "LOADED");
  EXPECT_EQ(fs.jolietContainer().GetDataMode(), kMode1);

  // A block size the passes would divide by is refused, and the container keeps its own.
  std::vector<std::uint8_t> bad = store(iso);
  // The block size is stored low byte first, four bytes from the end, so 0x00 0x10 reads as
  // 0x1000. These offsets count from the end of the archive: a field added behind the block size
  // would shift them.
  bad[bad.size() - 4] = 0;
  bad[bad.size() - 3] = 0x10;  // 4096
  MemoryArchiveStream badIn(bad);
  CArchive badAr(badIn, CArchive::load);
  try {
    fs.Serialize(badAr);
    // Reached only if loading did not throw. The handler checks the cause as well, so an archive
    // exception raised for another reason does not pass.
    ADD_FAILURE() << "loaded a block size of 4096";
  } catch (const platform::CArchiveException& e) {
    EXPECT_EQ(e.m_cause, platform::CArchiveException::badSchema);
  }
  // The size has to be checked before it is stored, otherwise the container would hold 4096 after
  // the exception.
  EXPECT_EQ(fs.jolietContainer().GetLogicalBlockSize(), 2048);
}
