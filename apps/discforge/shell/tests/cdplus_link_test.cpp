// The document's disc reaches its layout through the Data Files view: the CD Plus files go into
// the real view's layout, the jacket pictures' services are installed, and the encoding server's
// .service file is written on start.
#include <gtest/gtest.h>

#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/tab_views.h"
#include "model/database/database.h"
#include "model/engine/cdplus_info.h"
#include "model/engine/jacket_pictures.h"
#include "model/preferences/profile_store.h"
#include "platform/automation/dbus_link.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/message_box.h"

namespace discforge::shell {
namespace {

class CDPlusLinkTest : public platform::testing::HomeFixture {};

TEST_F(CDPlusLinkTest, FrameGivesTheDiscItsDataViewAndTheJacketServices) {
  ui::ScriptedMessageBoxes boxes;
  boxes.answer(ui::IDNO);
  auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
  profile->writeInt("Settings", "bBypassMciTest", 1);
  auto app = std::make_unique<CCDWriterApp>(QStringList{"discforge"}, std::move(profile));
  ASSERT_TRUE(app->InitInstance());
  CCDWriterDoc& doc = *app->document();
  engine::DiscDescriptor& disc = doc.disc();
  ASSERT_NE(disc.GetLayoutView(), nullptr);

  disc.SetDiscType(engine::kDiscCdPlus);
  disc.GetCdPlusInfo().AddGroup("US");
  auto info = std::make_unique<engine::CSubInfo>();
  info->SetText(2, "Album");
  disc.SetSubInfo("US", std::move(info));
  ASSERT_TRUE(disc.WriteSubInfoFile() && disc.WriteInfoCDPFile());
  ASSERT_TRUE(disc.AddCDPlusFilesToLayout());
  layoutdb::Database* db = disc.GetLayoutView()->GetDatabase();
  ASSERT_NE(db, nullptr);
  EXPECT_NE(db->GetFile("CDPLUS\\INFO.CDP"), nullptr);
  EXPECT_NE(db->GetFile("CDPLUS\\SUB_INFO.US"), nullptr);

  const engine::JacketServices& jacket = engine::CurrentJacketServices();
  EXPECT_NE(jacket.server, nullptr);
  EXPECT_NE(jacket.progress, nullptr);
  ASSERT_NE(jacket.renderer, nullptr);
  // The jewel view paints the front page at its zoom, one pixel larger each way.
  doc.insert().m_crFrontCover = 0x00336699;
  const std::vector<std::uint8_t> page = jacket.renderer->RenderFrontPage();
  ASSERT_GE(page.size(), 40u);
  auto* jewel = dynamic_cast<CJewelView*>(jacket.renderer);
  ASSERT_NE(jewel, nullptr);
  jewel::Size booklet{2440, 1209};
  jewel->LogicalToDeviceSize(booklet);
  const int w = page[4] | page[5] << 8, h = page[8] | page[9] << 8;
  EXPECT_EQ(w, booklet.cx + 1);
  EXPECT_EQ(h, booklet.cy + 1);
  // The middle of the front cover (rows bottom-up, blue green red).
  const std::size_t stride = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
  const std::size_t at = 40 + std::size_t(h / 2) * stride + std::size_t(w * 3 / 4) * 3;
  ASSERT_GE(page.size(), at + 3);
  EXPECT_EQ((std::vector<std::uint8_t>(page.begin() + at, page.begin() + at + 3)),
            (std::vector<std::uint8_t>{0x33, 0x66, 0x99}));

  const auto service = platform::automation::ServiceFolder() / "Clipserve.Document.service";
  ASSERT_TRUE(std::filesystem::exists(service));
  const std::vector<std::uint8_t> text = platform::testing::readFile(service);
  EXPECT_NE(std::string(text.begin(), text.end()).find("Name=Clipserve.Document\nExec=/"), std::string::npos);
  disc.RemoveCDPlusFiles();
  EXPECT_EQ(db->GetTheNode("CDPLUS"), nullptr);
  doc.SetModifiedFlag(false);
  app->ExitInstance();
}

}  // namespace
}  // namespace discforge::shell
