// The CD Plus files going into a layout and out again through the real "Data Files" view.
#include <filesystem>

#include "apps/discforge/dataview/layout_view_link.h"
#include "model/engine/disc_descriptor.h"
#include "view_fixture.h"

namespace discforge::dataview::testing {
namespace {

TEST_F(DataViewTest, CdPlusFilesGoInAndOutThroughTheView) {
  layoutdb::Database::SetGlobalDataMode(layoutdb::kMode2Form1);
  CDataViewLayoutLink link(*view);
  engine::DiscDescriptor& disc = doc->disc();
  disc.SetLayoutView(&link);
  disc.GetCdPlusInfo().AddGroup("US");
  auto info = std::make_unique<engine::CSubInfo>();
  info->SetText(2, "Album");
  disc.SetSubInfo("US", std::move(info));
  ASSERT_TRUE(disc.WriteSubInfoFile());
  ASSERT_TRUE(disc.WriteInfoCDPFile());
  ASSERT_TRUE(disc.AddCDPlusFilesToLayout());
  ASSERT_NE(db(), nullptr);
  FNode* cdp = fileAt("\\CDPLUS\\INFO.CDP");
  ASSERT_NE(cdp, nullptr);
  EXPECT_EQ(cdp->GetLBN(), 75);
  EXPECT_EQ(cdp->IsCDPlus(), 1);
  EXPECT_EQ(cdp->GetSize(), 2048);
  FNode* sub = fileAt("\\CDPLUS\\SUB_INFO.US");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->IsNotDeletable(), 1);
  EXPECT_EQ(sub->GetDataMode(), layoutdb::kMode2Form1);
  EXPECT_EQ(view->GetSelectedDirectory(), db()->GetRootNode());
  shot("cdplus_files_in_layout");

  // A file whose temporary source vanished leaves the layout when the files are added again.
  std::filesystem::remove(disc.subInfoPaths.at(0));
  doc->SetModifiedFlag(false);
  ASSERT_TRUE(disc.AddCDPlusFilesToLayout());
  EXPECT_EQ(fileAt("\\CDPLUS\\SUB_INFO.US"), nullptr);
  EXPECT_NE(fileAt("\\CDPLUS\\INFO.CDP"), nullptr);
  EXPECT_TRUE(doc->IsModified());
  ASSERT_TRUE(disc.WriteSubInfoFile());
  ASSERT_TRUE(disc.AddCDPlusFilesToLayout());
  EXPECT_NE(fileAt("\\CDPLUS\\SUB_INFO.US"), nullptr);
  doc->SetModifiedFlag(false);

  disc.RemoveCDPlusFiles();
  EXPECT_EQ(dirAt("CDPLUS"), nullptr);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(boxes.shown().empty());

  disc.SetLayoutView(nullptr);
  std::filesystem::remove(disc.infoCdpPath);
  for (const std::string& p : disc.subInfoPaths) std::filesystem::remove(p);
  layoutdb::Database::SetGlobalDataMode(layoutdb::kMode1);
}

// A full update (hint 0) of a CD Plus layout writes its information files again and puts them into
// the layout afresh; the same update of another layout adds nothing.
TEST_F(DataViewTest, AFullUpdateRefreshesTheCdPlusFiles) {
  layoutdb::Database::SetGlobalDataMode(layoutdb::kMode2Form1);
  engine::DiscDescriptor& disc = doc->disc();
  disc.GetCdPlusInfo().AddGroup("US");
  auto info = std::make_unique<engine::CSubInfo>();
  info->SetText(2, "Album");
  disc.SetSubInfo("US", std::move(info));
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  doc->UpdateAllViews(nullptr, 0);
  EXPECT_EQ(dirAt("CDPLUS"), nullptr);

  disc.SetDiscType(engine::kDiscCdPlus);
  doc->UpdateAllViews(nullptr, 0);
  FNode* cdp = fileAt("\\CDPLUS\\INFO.CDP");
  ASSERT_NE(cdp, nullptr);
  EXPECT_EQ(cdp->IsCDPlus(), 1);
  ASSERT_NE(fileAt("\\CDPLUS\\SUB_INFO.US"), nullptr);
  // A file that left the layout comes back with the next full update.
  disc.RemoveCDPlusFiles();
  ASSERT_EQ(dirAt("CDPLUS"), nullptr);
  doc->UpdateAllViews(nullptr, 0);
  EXPECT_NE(fileAt("\\CDPLUS\\INFO.CDP"), nullptr);
  EXPECT_NE(fileAt("\\CDPLUS\\SUB_INFO.US"), nullptr);
  EXPECT_TRUE(boxes.shown().empty());

  disc.RemoveCDPlusFiles();
  std::filesystem::remove(disc.infoCdpPath);
  for (const std::string& p : disc.subInfoPaths) std::filesystem::remove(p);
  layoutdb::Database::SetGlobalDataMode(layoutdb::kMode1);
}

}  // namespace
}  // namespace discforge::dataview::testing
