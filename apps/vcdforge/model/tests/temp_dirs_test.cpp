// The temporary-directory set: the preferences' directories, discforge's file system, space
// handed out by the file, and the clean-up of a creation's files.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/vcdforge/model/document.h"
#include "apps/vcdforge/model/drives.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "apps/vcdforge/model/tests/temp_fakes.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace fs = std::filesystem;
using testing::FakeTempServices;

class TempDirsTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    services.mounts = {{"/sys-tmp", "/"}, {"/data", "/data"}, {"/other", "/other"}, {"/scratch", "/scratch"}};
    services.freeByMount = {{"/", 500}, {"/data", 500}, {"/other", 500}, {"/scratch", 500}};
  }
  void dirs(const std::vector<std::string>& values, bool useSystem = false) {
    const std::string s = "Temp Directories";
    EXPECT_TRUE(profile.WriteProfileInt(s, "bUseWinTempDir", useSystem ? 1 : 0).isOk());
    EXPECT_TRUE(profile.WriteProfileInt(s, "bNumberOfDirs", int(values.size())).isOk());
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_TRUE(profile.WriteProfileString(s, "TempDir" + std::to_string(i), values[i]).isOk());
  }
  std::vector<std::string> paths(const CTempDirSet& set) {
    std::vector<std::string> out;
    for (int i = 0; const std::string* p = set.GetDirectory(i); ++i) out.push_back(*p);
    return out;
  }
  platform::Profile profile{"Software\\Halvane Corp\\Reelforge"};
  FakeTempServices services;
};

TEST_F(TempDirsTest, PreferencesGiveTheDirectoriesAndTheSystemFolderStandsIn) {
  dirs({"/data/a,100,0", "", "/other/b/,200,50"});
  CTempDirSet set(profile, services, "/sys-tmp", std::nullopt);
  EXPECT_EQ(paths(set), (std::vector<std::string>{"/data/a/", "/other/b/"}));
  EXPECT_EQ(set.GetEntry(1)->limitMB, 50u);
  EXPECT_EQ(set.GetDirectory(2), nullptr);
  EXPECT_EQ(set.GetDirectory(-1), nullptr);

  // The system folder, with the limit of the stored first entry.
  dirs({"/data/a,100,7"}, true);
  CTempDirSet system(profile, services, "/sys-tmp", std::nullopt);
  EXPECT_EQ(paths(system), (std::vector<std::string>{"/sys-tmp/"}));
  EXPECT_EQ(system.GetEntry(0)->limitMB, 7u);

  // No usable entry: the system folder.
  dirs({"", ",1,2"});
  EXPECT_EQ(paths(CTempDirSet(profile, services, "/sys-tmp", std::nullopt)), (std::vector<std::string>{"/sys-tmp/"}));
}

TEST_F(TempDirsTest, DirectoriesOnDiscforgesFileSystemAreDroppedWhenTheUserSaysSo) {
  dirs({"/data/a,1,0", "/data/b,1,0", "/other/c,1,0"});
  const DiscforgeTemp discforge{false, "/data/df-temp"};
  services.sameDrive = {TempDirServices::kYes};
  CTempDirSet yes(profile, services, "/sys-tmp", discforge);
  EXPECT_EQ(services.asked, (std::vector<std::string>{"355 /data/df-temp"}));
  EXPECT_EQ(paths(yes), (std::vector<std::string>{"/other/c/"}));
  EXPECT_FALSE(yes.failed());

  services.asked.clear();
  CTempDirSet no(profile, services, "/sys-tmp", discforge);
  EXPECT_EQ(services.asked.size(), 1u);
  EXPECT_EQ(paths(no).size(), 3u);

  // Cancel asks 357: No asks 355 again, Yes stops the creation.
  services.asked.clear();
  services.sameDrive = {TempDirServices::kCancel, TempDirServices::kCancel};
  services.stop = {false, true};
  CTempDirSet stopped(profile, services, "/sys-tmp", discforge);
  EXPECT_EQ(services.asked, (std::vector<std::string>{"355 /data/df-temp", "357", "355 /data/df-temp", "357"}));
  EXPECT_TRUE(stopped.failed());

  // Every directory on discforge's file system: nothing is asked and every one stays, since
  // restricting would leave none (the system folder as discforge's own, or a folder of the list).
  for (const bool useSystem : {true, false}) {
    services.asked.clear();
    dirs({"/data/a,1,0", "/data/b,1,0"}, useSystem);
    services.sameDrive = {TempDirServices::kYes};
    CTempDirSet alone(profile, services, "/sys-tmp", DiscforgeTemp{useSystem, "/data/df-temp"});
    EXPECT_TRUE(services.asked.empty()) << useSystem;
    EXPECT_EQ(alone.GetSize(), useSystem ? 1 : 2);
    EXPECT_FALSE(alone.failed());
    EXPECT_NE(alone.ReserveSpace(1700), nullptr);
  }
}

TEST_F(TempDirsTest, SpaceIsReservedFileByFileAndAnotherDirectoryIsAskedFor) {
  dirs({"/data/a,1,0"});
  services.freeByMount["/data"] = 1;
  services.directories = {{"/scratch/more", true, 100}};
  CTempDirSet set(profile, services, "/sys-tmp", std::nullopt);
  // 2 KB need 1 MB, and the free space must exceed it: the scan fails, re-measures, then asks.
  const std::string* dir = set.ReserveSpace(2);
  EXPECT_EQ(services.asked, (std::vector<std::string>{"7524"}));
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(*dir, "/scratch/more/");
  EXPECT_EQ(set.GetEntry(1)->limitMB, 100u);
  EXPECT_EQ(set.GetEntry(1)->usedKB, 2u);

  // The limit counts what was handed out: the need must stay below 100 MB.
  services.freeByMount["/data"] = 0;
  EXPECT_NE(set.ReserveSpace(99 * 1024 - 3), nullptr);
  services.asked.clear();
  EXPECT_EQ(set.ReserveSpace(2048), nullptr);  // a need of 100 MB; no further directory given
  EXPECT_EQ(services.asked, (std::vector<std::string>{"7524"}));

  // Space freed on the file system since the first look is found by the re-measure.
  dirs({"/data/a,1,0"});
  services.freeByMount["/data"] = 3;
  CTempDirSet again(profile, services, "/sys-tmp", std::nullopt);
  EXPECT_NE(again.ReserveSpace(1500), nullptr);  // a need of 1 MB
  EXPECT_NE(again.ReserveSpace(1500), nullptr);  // 2 MB
  services.asked.clear();
  services.freeByMount["/data"] = 5;
  EXPECT_NE(again.ReserveSpace(1500), nullptr);  // 4 MB: only after the re-measure
  EXPECT_TRUE(services.asked.empty());
  EXPECT_EQ(again.GetEntry(0)->freeMB, 5u);
}

// A creation's work files have names of their own in the shared temporary folders: the document
// takes those it noted and the names made from them, at its next creation or its end, and never
// another run's files beside them, fixed names or "RFX" ones.
TEST_F(TempDirsTest, RemoveGeneratedFilesTakesOnlyTheCreationsFiles) {
  platform::testing::TempDir first, second;
  for (const fs::path& d : {first.path(), second.path()}) {
    for (const char* name : {"INFO.VCD", "ENTRIES.VCD", "RFXother01", "RFXother01.DAT", "keep.txt"})
      platform::testing::writeFile(d / name, {1});
    fs::create_directories(d / "RFXfolder");
  }
  testing::FakeUi ui;
  CReelfxDoc::Services s;
  s.ui = &ui;
  fs::path ended;
  {
    CReelfxDoc doc(s);
    fs::path a, b;
    ASSERT_TRUE(MakeTempFileName(first.path(), a).isOk());
    ASSERT_TRUE(MakeTempFileName(second.path(), b).isOk());
    doc.NoteGeneratedFile(a.string());
    doc.NoteGeneratedFile(b.string());
    platform::testing::writeFile(a.string() + ".DAT", {2});
    platform::testing::writeFile(b.string() + ".AVI", {3});
    doc.DeleteContents();
    for (const std::string& gone : {a.string(), a.string() + ".DAT", b.string(), b.string() + ".AVI"})
      EXPECT_FALSE(fs::exists(gone)) << gone;
    ASSERT_TRUE(MakeTempFileName(first.path(), ended).isOk());
    doc.NoteGeneratedFile(ended.string());
  }
  EXPECT_FALSE(fs::exists(ended)) << "left after the document ended";
  for (const fs::path& d : {first.path(), second.path()}) {
    for (const char* name : {"INFO.VCD", "ENTRIES.VCD", "RFXother01", "RFXother01.DAT", "keep.txt"})
      EXPECT_TRUE(fs::exists(d / name)) << d / name;
    EXPECT_TRUE(fs::is_directory(d / "RFXfolder"));
  }
}

}  // namespace
}  // namespace vcdforge
