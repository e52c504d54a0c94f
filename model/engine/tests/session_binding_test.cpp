// A data session bound to generator plug-ins by file-system name: the real isogen and a stand-in
// library for the second file system, found through the registry list and loaded by name; a
// loader hook records every load and unload.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_test_support.h"
#include "model/database/names.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/session_binding.h"
#include "model/engine/vbt.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {
namespace {

// Exercises the binding between sessions and generator libraries through a loader that logs what
// it loads and unloads. A test calls install() to fill the registry list, gets a
// GeneratorFileSystem for its session, and then switches names, asks for property containers or
// releases the generator while the events show which libraries came and went. FileSystemBinding
// and the current file system name are static state, so SetUp resets the binding and sets the name
// to ISO9660, and TearDown clears both. The loader and the library deleters use the fixture's
// members, so the binding has to let go of them before the fixture ends.
class Binding : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    setenv("DISCFORGE_LIBDIR", DISCFORGE_BINARY_DIR "/lib", 1);
    FileSystemBinding::Reset();
    FileSystemBinding::SetWorker(&worker);
    FileSystemBinding::SetLoader([this](const std::string& dll) -> GeneratorLibraryPtr {
      std::unique_ptr<fsgen::GeneratorLibrary> lib;
      // A failed load is not logged, so events holds successful loads only.
      if (!fsgen::GeneratorLibrary::load(dll, lib).isOk()) return nullptr;
      events.push_back("load " + dll);
      // live counts the libraries loaded at this moment and mostLoaded keeps its peak; a peak of 1
      // proves that the old library left before the new one came.
      mostLoaded = std::max(mostLoaded, ++live);
      // Ownership moves from the unique_ptr into a pointer with its own deleter, so the unload is
      // logged when the library is really given up.
      return GeneratorLibraryPtr(lib.release(), [this, dll](fsgen::GeneratorLibrary* p) {
        events.push_back("unload " + dll);
        --live;
        delete p;
      });
    });
    SesnDescriptor::SetCurrentFileSystemName("ISO9660");
  }
  void TearDown() override {
    FileSystemBinding::Reset();
    SesnDescriptor::SetFileSystemFactory(nullptr);
    SesnDescriptor::SetCurrentFileSystemName("");
    HomeFixture::TearDown();
  }
  void install() {
    // One subkey per file system, named after it, whose DllName value says which library to load.
    for (auto [name, dll] : {std::pair{"ISO9660", "isogen"}, std::pair{"Joliet", "dftestjoliet"}}) {
      platform::RegistryKey key(platform::Hive::localMachine,
                                std::string(fsgen::kInstallableFileSystemsKey) + "\\" + name);
      ASSERT_TRUE(key.setString("DllName", dll).isOk());
    }
    ASSERT_TRUE(FileSystemBinding::LoadInstalledFileSystems());
  }
  std::string nameOf(fsgen::FileSystem* g) { return g ? g->GetFileSystemProperties()->GetFileSysName() : "(none)"; }

  ScopedEnvironment env;
  CVbt worker;
  std::vector<std::string> events;
  int live = 0, mostLoaded = 0;
};

TEST_F(Binding, SwitchingNamesLoadsOneGeneratorLibraryAtATime) {
  install();
  auto session = std::make_unique<SesnDescriptor>();
  GeneratorFileSystem& fs = GeneratorFileSystem::Of(*session);
  fsgen::FileSystem* iso = fs.InitializeFileSystem(1);
  ASSERT_NE(iso, nullptr);
  EXPECT_EQ(nameOf(iso), "ISO9660");
  EXPECT_TRUE(session->HasFileSystem());
  EXPECT_EQ(worker.GetGenerator(), iso);
  layoutdb::Database* db = fs.GetDatabase();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(iso->GetDatabasePtr(), db);
  EXPECT_EQ(db->GetVBTPrefsPtr(), session->GetPrefs());
  EXPECT_NE(db->GetCompFunction(), &layoutdb::CompareNamesNoCase) << "isogen installs its name order";
  EXPECT_EQ(events, (std::vector<std::string>{"load isogen"}));

  fs.SetFileSystemName("Joliet");
  fsgen::FileSystem* joliet = fs.GetGenerator();
  EXPECT_EQ(nameOf(joliet), "Joliet");
  EXPECT_EQ(SesnDescriptor::CurrentFileSystemName(), "Joliet");
  EXPECT_EQ(fs.GetDatabase(), db) << "the layout stays";
  EXPECT_EQ(joliet->GetDatabasePtr(), db);
  EXPECT_EQ(worker.GetGenerator(), joliet);
  // The comparison function set by isogen lives in that library's code. Left in the database after
  // the unload, it would be a pointer into unmapped memory, so the switch has to put the built-in
  // one back.
  EXPECT_EQ(db->GetCompFunction(), &layoutdb::CompareNamesNoCase) << "no name order left in an unloaded library";
  EXPECT_EQ(events, (std::vector<std::string>{"load isogen", "unload isogen", "load dftestjoliet"}));

  // Names compare without regard to case; asking again changes nothing.
  fs.SetFileSystemName("JOLIET");
  EXPECT_EQ(fs.InitializeFileSystemByName(0, "Joliet"), joliet);
  EXPECT_EQ(fs.InitializeFileSystemByName(0, "joliet"), joliet);
  // Still the three events from the switch, so neither the other spelling nor the repeated
  // requests reloaded anything.
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(mostLoaded, 1);

  // The last session goes: its generator, database and library with it.
  session.reset();
  EXPECT_EQ(worker.GetGenerator(), nullptr);
  EXPECT_EQ(FileSystemBinding::CurrentLibrary(), nullptr);
  EXPECT_EQ(events.back(), "unload dftestjoliet");
  EXPECT_EQ(live, 0);
}

TEST_F(Binding, MissingRegistryListGives1359AndNoGenerator) {
  EXPECT_FALSE(FileSystemBinding::LoadInstalledFileSystems());
  SesnDescriptor session;
  GeneratorFileSystem& fs = GeneratorFileSystem::Of(session);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(fs.InitializeFileSystem(1), nullptr);
    EXPECT_EQ(fs.InitializeFileSystemByName(1, "Joliet"), nullptr);
  }
  // Two attempts with two calls each make four messages. The direct call of
  // LoadInstalledFileSystems at the top reports nothing itself, and an earlier failure does not
  // silence later ones.
  EXPECT_EQ(env.messages.ids(), (std::vector<int>{1359, 1359, 1359, 1359}));
  EXPECT_NE(env.messages.shown[0].second.find("Installable File Systems are missing"), std::string::npos);
  EXPECT_FALSE(session.HasFileSystem());
  EXPECT_TRUE(events.empty());
}

// A fresh configuration has no name stored: the first installed file system is the default (the
// one the registry list names first), and the profile stays empty until a name is chosen.
TEST_F(Binding, WithoutAStoredNameTheFirstInstalledFileSystemIsTheDefault) {
  EXPECT_EQ(FileSystemBinding::GetDefaultFileSystemName(), "") << "no file system installed";
  install();
  EXPECT_EQ(FileSystemBinding::GetDefaultFileSystemName(), "ISO9660");
  // The fallback text "unset" comes back, so working out the default has not written it to the
  // profile.
  EXPECT_EQ(platform::Profile().GetProfileString("File System Properties", "DefaultFileSystem", "unset"), "unset");
  FileSystemBinding::SetDefaultFileSystemName("Joliet");
  EXPECT_EQ(FileSystemBinding::GetDefaultFileSystemName(), "Joliet");
  // Reset drops what the binding holds in memory, so the name found after the second install must
  // come from the profile.
  FileSystemBinding::Reset();
  install();
  EXPECT_EQ(FileSystemBinding::GetDefaultFileSystemName(), "Joliet") << "the stored name, read again";
}

TEST_F(Binding, UnknownNameOrBrokenLibraryGivesNoGeneratorQuietly) {
  install();
  platform::RegistryKey key(platform::Hive::localMachine, std::string(fsgen::kInstallableFileSystemsKey) + "\\Broken");
  ASSERT_TRUE(key.setString("DllName", "nosuchgenerator").isOk());
  // The registry is read by this call, so a key added after install() is known only once the list
  // is loaded again.
  ASSERT_TRUE(FileSystemBinding::LoadInstalledFileSystems());
  SesnDescriptor session;
  GeneratorFileSystem& fs = GeneratorFileSystem::Of(session);
  // UDF is not in the list, while Broken is listed but its library cannot be loaded. Both give
  // null without a message and leave the current name as it was.
  EXPECT_EQ(fs.InitializeFileSystemByName(1, "UDF"), nullptr);
  EXPECT_EQ(fs.InitializeFileSystemByName(1, "Broken"), nullptr);
  EXPECT_EQ(fs.GetPropertyContainer("Broken"), nullptr);
  EXPECT_FALSE(session.HasFileSystem());
  EXPECT_TRUE(env.messages.shown.empty());
  EXPECT_EQ(SesnDescriptor::CurrentFileSystemName(), "ISO9660");
}

TEST_F(Binding, PropertyContainerOfAnotherNameLeavesTheCurrentGeneratorAlone) {
  install();
  SesnDescriptor session;
  GeneratorFileSystem& fs = GeneratorFileSystem::Of(session);
  fsgen::FileSystem* iso = fs.InitializeFileSystem(1);
  ASSERT_NE(iso, nullptr);
  EXPECT_EQ(fs.GetPropertyContainer("iso9660"), iso->GetFileSystemProperties());

  GeneratorLibraryPtr module;
  // The container belongs to a library other than the current one; the second argument gives the
  // caller its own hold on that library.
  fsgen::CFileSystemProperties* jc = fs.GetPropertyContainer("Joliet", &module);
  ASSERT_NE(jc, nullptr);
  EXPECT_EQ(jc->GetFileSysName(), "Joliet");
  EXPECT_NE(module, nullptr);
  EXPECT_EQ(fs.GetPropertyContainer("JOLIET"), jc) << "cached, not made again";
  EXPECT_EQ(SesnDescriptor::CurrentFileSystemName(), "ISO9660");
  EXPECT_EQ(fs.InitializeFileSystem(0), iso) << "still the ISO 9660 generator";
  // Asking for a library that is already loaded returns the same object, and the events below show
  // no second load.
  EXPECT_EQ(FileSystemBinding::CurrentLibrary().get(), FileSystemBinding::LoadGeneratorLibrary("isogen").get());
  EXPECT_EQ(events, (std::vector<std::string>{"load isogen", "load dftestjoliet"}));

  // The switch takes the cached container and the library the cache holds already.
  module.reset();
  fs.SetFileSystemName("Joliet");
  ASSERT_NE(fs.GetGenerator(), nullptr);
  EXPECT_EQ(fs.GetGenerator()->GetFileSystemProperties(), jc);
  // Here the new library was loaded before the old one left, the reverse of a plain switch,
  // because the container request had brought it in.
  EXPECT_EQ(events, (std::vector<std::string>{"load isogen", "load dftestjoliet", "unload isogen"}));
}

TEST_F(Binding, RenamingWithoutAGeneratorPrunesTheCacheAndLoadsOnFirstUse) {
  install();
  SesnDescriptor session;
  GeneratorFileSystem& fs = GeneratorFileSystem::Of(session);
  ASSERT_NE(fs.GetPropertyContainer("ISO9660"), nullptr);
  EXPECT_EQ(fs.CachedContainerCount(), 1u);
  fs.SetFileSystemName("Joliet");
  EXPECT_EQ(SesnDescriptor::CurrentFileSystemName(), "Joliet");
  // The rename drops the ISO9660 container, and with it the last hold on isogen. Joliet is not
  // loaded yet: GetGenerator only reports what exists, and InitializeFileSystem does the loading.
  EXPECT_EQ(fs.CachedContainerCount(), 0u);
  EXPECT_EQ(fs.GetGenerator(), nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"load isogen", "unload isogen"}));

  EXPECT_EQ(nameOf(fs.InitializeFileSystem(1)), "Joliet");
  EXPECT_EQ(events.back(), "load dftestjoliet");
  EXPECT_EQ(fs.GetFileSystemProperties(), fs.GetGenerator()->GetFileSystemProperties());
  EXPECT_EQ(mostLoaded, 1);
}

TEST_F(Binding, ReleaseKeepsTheLibraryWhileSessionsLive) {
  install();
  // This session never gets a generator; it only has to be alive so that the library is kept after
  // the release below.
  SesnDescriptor other;
  auto session = std::make_unique<SesnDescriptor>();
  GeneratorFileSystem& fs = GeneratorFileSystem::Of(*session);
  ASSERT_NE(fs.InitializeFileSystem(1), nullptr);
  // The first release gives up the generator but keeps the database.
  EXPECT_EQ(fs.ReleaseFileSystem(true, false), 1);
  EXPECT_FALSE(session->HasFileSystem());
  EXPECT_NE(fs.GetDatabase(), nullptr);
  EXPECT_NE(FileSystemBinding::CurrentLibrary(), nullptr) << "another session lives";
  EXPECT_EQ(fs.ReleaseFileSystem(true, true), 0);
  EXPECT_EQ(worker.GetGenerator(), nullptr);
}

TEST_F(Binding, LoadingALayoutBindsTheSessionByTheStoredName) {
  install();
  // Makes loading a session create a GeneratorFileSystem for it, which the dynamic_cast below
  // relies on; TearDown removes the factory.
  FileSystemBinding::InstallSessionFactory();
  Bytes stored;
  {
    SesnDescriptor session;
    GeneratorFileSystem& fs = GeneratorFileSystem::Of(session);
    fs.SetFileSystemName("Joliet");
    ASSERT_NE(fs.InitializeFileSystem(1), nullptr);
    layoutdb::FileParams p;
    p.name = "\\README.TXT";
    p.size = 300;
    p.onFileSystem = 1;
    ASSERT_EQ(fs.GetDatabase()->GetRootNode()->AddItem(&p, 1), 1);
    stored = storeObject(session);
  }
  // The current name is set back, so a Joliet generator after loading can only come from the name
  // in the stored bytes.
  SesnDescriptor::SetCurrentFileSystemName("ISO9660");
  SesnDescriptor loaded;
  loadObject(loaded, stored);
  ASSERT_TRUE(loaded.HasFileSystem());
  auto* fs = dynamic_cast<GeneratorFileSystem*>(loaded.GetFileSystem());
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(nameOf(fs->GetGenerator()), "Joliet");
  EXPECT_EQ(loaded.GetTotalFileCount(), 1u);
  // Storing the loaded session again must give identical bytes, so nothing is lost or added on the
  // way.
  EXPECT_EQ(storeObject(loaded), stored);
}

}  // namespace
}  // namespace engine::testing
