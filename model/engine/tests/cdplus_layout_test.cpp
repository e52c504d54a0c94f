// The CD Plus files in a real layout database through the data view's operations: where they go,
// how they are marked, what happens when their temporary files vanish, taking them out again, and
// the pre-write step's refusal when a file is missing from "CDPLUS".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database_layout_view.h"
#include "engine_test_support.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "model/engine/disc_descriptor.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {
namespace {

class CDPlusLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    layoutdb::Database::SetGlobalDataMode(layoutdb::kMode2Form1);
    disc.SetLayoutView(&view);
    disc.SetDiscType(kDiscCdPlus);
    disc.GetCdPlusInfo().AddGroup("US");
    auto info = std::make_unique<CSubInfo>();
    info->SetText(48, std::string(40, '\0'), 40);
    info->SetText(2, "Album");
    disc.SetSubInfo("US", std::move(info));
  }
  void TearDown() override { layoutdb::Database::SetGlobalDataMode(layoutdb::kMode1); }

  bool writeAndAdd() { return disc.WriteSubInfoFile() && disc.WriteInfoCDPFile() && disc.AddCDPlusFilesToLayout(); }
  layoutdb::FNode* file(const std::string& name) { return db.GetFile("CDPLUS\\" + name); }
  std::vector<std::string> cdPlusNames() {
    std::vector<std::string> out;
    layoutdb::DNode* dir = db.GetTheNode("CDPLUS");
    if (!dir) return out;
    dir->CacheFiles(1);
    for (int i = 0; i < dir->GetFileCount(); ++i) out.push_back(dir->GetFileAt(i)->GetName());
    dir->CacheFiles(0);
    return out;
  }

  ScopedEnvironment env;
  int result = 0;
  layoutdb::Database db{"LAYOUT.TMP", result, 1};
  DatabaseLayoutView view{&db};
  DiscDescriptor disc;
};

TEST_F(CDPlusLayout, FilesGoIntoCdplusAsFixedUndeletableMode2Files) {
  ASSERT_TRUE(writeAndAdd());
  EXPECT_GE(view.stops, 1);
  EXPECT_EQ(cdPlusNames(), (std::vector<std::string>{"INFO.CDP", "SUB_INFO.US"}));
  struct Want {
    const char* name;
    std::string source;
    std::int32_t size;
  } wants[] = {{"INFO.CDP", disc.infoCdpPath, 2048}, {"SUB_INFO.US", disc.subInfoPaths.at(0), 46 + 4 + 8 + 42}};
  for (const auto& w : wants) {
    SCOPED_TRACE(w.name);
    layoutdb::FNode* f = file(w.name);
    ASSERT_NE(f, nullptr);
    std::string source;
    EXPECT_EQ(f->GetSourcePath(source), w.source);
    EXPECT_EQ(f->IsCDPlus(), 1);
    EXPECT_EQ(f->IsNotDeletable(), 1);
    EXPECT_EQ(f->GetDataMode(), layoutdb::kMode2Form1);
    EXPECT_EQ(f->GetSize(), w.size);
    EXPECT_EQ(f->IsFixed(), std::string(w.name) == "INFO.CDP" ? 1 : 0);
  }
  EXPECT_EQ(file("INFO.CDP")->GetLBN(), 75);
  EXPECT_EQ(view.hints, (std::vector<long>{65536}));
  EXPECT_EQ(view.selected(), db.GetRootNode());
  EXPECT_FALSE(view.modified);

  // Again: the same two files, nothing added twice.
  ASSERT_TRUE(writeAndAdd());
  EXPECT_EQ(cdPlusNames(), (std::vector<std::string>{"INFO.CDP", "SUB_INFO.US"}));
}

TEST_F(CDPlusLayout, AFileWhoseSourceVanishedIsDroppedWhenTheFilesAreAddedAgain) {
  ASSERT_TRUE(writeAndAdd());
  std::filesystem::remove(disc.subInfoPaths.at(0));
  ASSERT_TRUE(disc.AddCDPlusFilesToLayout());
  EXPECT_EQ(cdPlusNames(), (std::vector<std::string>{"INFO.CDP"}));
  EXPECT_EQ(view.removed, (std::vector<std::string>{"SUB_INFO.US"}));
  EXPECT_TRUE(view.modified);
  EXPECT_EQ(view.hints.back(), 32768);

  // Written again, the country's file comes back from a new temporary file.
  ASSERT_TRUE(writeAndAdd());
  EXPECT_EQ(cdPlusNames(), (std::vector<std::string>{"INFO.CDP", "SUB_INFO.US"}));
  std::string source;
  EXPECT_EQ(file("SUB_INFO.US")->GetSourcePath(source), disc.subInfoPaths.at(0));
  EXPECT_TRUE(std::filesystem::exists(source));
}

TEST_F(CDPlusLayout, SwitchingOffRemovesCdplusUnlessTheUserPutFilesThere) {
  for (bool userFile : {false, true}) {
    SCOPED_TRACE(userFile);
    ASSERT_TRUE(writeAndAdd());
    if (userFile) {
      const auto own = env.tempFolder / "NOTES.TXT";
      platform::testing::writeFile(own, {'h', 'i'});
      view.SelectDirectory(db.GetTheNode("CDPLUS"));
      ASSERT_EQ(view.AddFiles({own.string()}), 1);
    }
    view.modified = false;
    disc.RemoveCDPlusFiles();
    EXPECT_TRUE(view.modified);
    EXPECT_EQ(db.GetTheNode("CDPLUS") != nullptr, userFile);
    EXPECT_EQ(cdPlusNames(), userFile ? std::vector<std::string>{"NOTES.TXT"} : std::vector<std::string>{});
    // The temporary files stay for the next time.
    EXPECT_TRUE(std::filesystem::exists(disc.infoCdpPath));
    EXPECT_TRUE(std::filesystem::exists(disc.subInfoPaths.at(0)));
  }
}

TEST_F(CDPlusLayout, ThePreWriteStepFailsWhenASubInfoFileIsMissingFromCdplus) {
  ASSERT_TRUE(writeAndAdd());
  file("SUB_INFO.US")->SetLBN(80);
  db.GetTheNode("CDPLUS")->CacheFiles(0);
  EXPECT_EQ(disc.RunPreWriteStep(), 1);
  CC_Group g;
  disc.GetCdPlusInfo().GetGroup(0, g);
  // Block 80 of the data session, which on a blank disc without audio starts after the first
  // session's lead-in, lead-out and the next pregap: 11,250 blocks.
  EXPECT_EQ(SwapDword(g.subInfoBlock), 11250u + 80u);
  EXPECT_EQ(SwapDword(g.subInfoSize), 100u);

  // A sub-information file the layout lost: INFO.CDP would point at nothing.
  layoutdb::FNode* sub = file("SUB_INFO.US");
  sub->SetNotDeletable(0);
  view.RemoveNode(sub, false, false);
  db.GetTheNode("CDPLUS")->CacheFiles(0);
  const auto before = platform::testing::readFile(disc.infoCdpPath);
  EXPECT_FALSE(disc.FillSubInfoLocations());
  EXPECT_EQ(disc.RunPreWriteStep(), 0);
  EXPECT_EQ(platform::testing::readFile(disc.infoCdpPath), before);

  // Without a layout view there is nothing to fill.
  disc.SetLayoutView(nullptr);
  EXPECT_EQ(disc.RunPreWriteStep(), 0);
  EXPECT_FALSE(disc.AddCDPlusFilesToLayout());
}

}  // namespace
}  // namespace engine::testing
