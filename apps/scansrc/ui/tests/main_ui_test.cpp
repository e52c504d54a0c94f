// The scanning dialog offscreen on a session bound to the simulated scanner: its pages, the
// broadcast handler, the prescan resolution, Prescan and Scan.
#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "apps/scansrc/image_info.h"
#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/tests/scansrc_testing.h"
#include "apps/scansrc/ui/controls.h"
#include "apps/scansrc/ui/custom_page.h"
#include "apps/scansrc/ui/main_ui.h"
#include "platform/core/dynlib.h"
#include "platform/core/paths.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/help.h"
#include "ui/core/testing/ui_testing.h"

namespace scansrc::ui {
namespace {

class MainUITest : public scansrc::testing::ScansrcTest {
 protected:
  std::unique_ptr<CMainUI> open(const std::string& script = "") {
    CSourceSession& s = bind(script);
    s.CreateImageInfo();
    auto dlg = std::make_unique<CMainUI>(s);
    dlg->previewHundredths = [] { return QSize(200, 300); };
    dlg->OnInitDialog();
    return dlg;
  }
};

TEST(PrescanResolution, FromThePreviewAndTheLists) {
  const auto packed = [](std::uint32_t r) { return r << 16 | r; };
  const std::vector<std::uint32_t> exact{packed(21), packed(75)}, standard{packed(75), packed(150)};
  const Rect legal{0, 0, 10200, 16800};
  // 2 x 3 inches at 96 dpi over a bed taller than wide: 96 x 300 / 1400 + 1.
  EXPECT_EQ(ComputePrescanResolution(192, 200, 300, legal, exact, {}), packed(21));
  // Without a custom list the standard candidate stands, even 0.
  EXPECT_EQ(ComputePrescanResolution(192, 200, 300, legal, {}, {}), 0u);
  // The nearer of the two candidates above.
  EXPECT_EQ(ComputePrescanResolution(192, 200, 300, legal, standard, std::vector<std::uint32_t>{packed(25)}),
            packed(25));
  EXPECT_EQ(ComputePrescanResolution(192, 200, 300, legal, std::vector<std::uint32_t>{packed(22)},
                                     std::vector<std::uint32_t>{packed(40)}),
            packed(22));
  // Nothing at or above: the highest entry.
  EXPECT_EQ(ComputePrescanResolution(1920, 200, 300, legal, std::vector<std::uint32_t>{packed(75)}, {}), packed(75));
  // A preview not laid out yet gives no resolution rather than a division by zero.
  EXPECT_EQ(ComputePrescanResolution(0, 0, 0, legal, standard, {}), 0u);
  EXPECT_EQ(ComputePrescanResolution(192, 0, 300, legal, standard, {}), 0u);
  EXPECT_EQ(ComputePrescanResolution(192, 200, 300, Rect{}, standard, {}), 0u);
}

TEST_F(MainUITest, PagesAndTheActivePage) {
  for (const auto& [stored, selected] : std::vector<std::pair<int, int>>{{-1, 0}, {4, 0}, {3, 3}, {1, 1}}) {
    SCOPED_TRACE(stored);
    CProfileItem("simscan").WriteInt("ActivePage", stored);
    auto dlg = open();
    ASSERT_EQ(dlg->PageCount(), 4);
    EXPECT_EQ(dlg->Strip().GetTabLabel(0), "Layout");
    EXPECT_EQ(dlg->Strip().GetTabLabel(1), "Custom");
    EXPECT_EQ(dlg->Strip().GetTabLabel(2), "Options");  // the driver's own tab
    EXPECT_EQ(dlg->Strip().GetTabLabel(3), "About");
    // The driver's "Custom" page joins the data source's Custom tab.
    EXPECT_EQ(dlg->CustomPage()->Kind(), 0x81);
    EXPECT_EQ(dlg->CustomPage()->Children().size(), 1u);
    EXPECT_EQ(dlg->Strip().GetCurSel(), selected);
  }
  int kept = -5;
  CProfileItem().ReadInt("ActivePage", kept);
  EXPECT_EQ(kept, 1);
}

TEST_F(MainUITest, BroadcastHandler) {
  auto dlg = open("feeder=5000:6000,6000:7000\ntype=3");
  ScannerDS& d = *session->Driver();
  CScanParameters& final = *dlg->Final();
  // 4096 then 4097 is one bed change reported twice: one refit. 4096 twice refits twice.
  const int before = dlg->BedRefits();
  d.SetADFPageSize(0);
  dlg->Broadcast(4096, 0, 0);
  d.SetADFPageSize(1);
  dlg->Broadcast(4097, 0, 0);
  EXPECT_EQ(dlg->BedRefits(), before + 1);
  d.SetADFPageSize(1);
  dlg->Broadcast(4096, 0, 0);
  d.SetADFPageSize(0);
  dlg->Broadcast(4096, 0, 0);
  EXPECT_EQ(dlg->BedRefits(), before + 3);
  // 4137: a pixel type by index for the final set, an index above 3 changes nothing.
  dlg->Broadcast(4137, 0, 1);
  EXPECT_EQ(CMainUI::GetPixelTypeName(final), "256 Grays");
  dlg->Broadcast(4137, 0, 4);
  EXPECT_EQ(CMainUI::GetPixelTypeName(final), "256 Grays");
  dlg->SelectPage(1);  // the Custom page follows only while it is shown
  dlg->Broadcast(4137, 1, 0);
  EXPECT_EQ(CMainUI::GetPixelTypeName(*dlg->Prescan()), "B/W");
  EXPECT_EQ(dlg->CustomPage()->PreviewDepth(), "B/W");
  // Rotation: code 3 is none of the four, the final set keeps its own; the prescan's is always 0.
  dlg->ApplyRotation(1);
  EXPECT_EQ(dlg->GetRotationCode(), 1);
  dlg->ApplyRotation(3);
  EXPECT_EQ(final.GetRotation(), 1);
  EXPECT_EQ(dlg->Prescan()->GetRotation(), 0);
  dlg->ApplyRotation(4);
  EXPECT_EQ(dlg->GetRotationCode(), 4);
  dlg->ApplyRotation(0);
  // The crop and the resolution from the driver's notifications.
  dlg->Broadcast(4104, 0, 150u << 16 | 150u);
  EXPECT_EQ(final.GetXResolution(), 150);
  Rect crop{1200, 1200, 3600, 4800};
  const std::uint32_t h = platform::HandleTable::process().add(&crop);
  dlg->Broadcast(4130, 0, h);
  platform::HandleTable::process().remove(h);
  EXPECT_EQ(dlg->ReadCrop(final, true), crop);
  dlg->Broadcast(4098, 0, 600);
  EXPECT_EQ(final.GetXOrigin(), 600);
}

TEST_F(MainUITest, PrescanWritesThePreview) {
  auto dlg = open("bed=10200,16800\nstd=21,75,150");
  dlg->show();
  dlg->Preview().resize(192, 288);  // 2 x 3 inches at 96 dpi
  dlg->OnPrescan();
  ASSERT_TRUE(std::filesystem::exists(dlg->PreviewFileName()));
  EXPECT_EQ(dlg->Prescan()->GetXResolution(), 21);
  std::string out;
  ASSERT_EQ(platform::testing::runTool({"identify", "-format", "%w %h", dlg->PreviewFileName()}, &out), 0) << out;
  const Rect image = dlg->Preview().GetImageRect();
  EXPECT_EQ(out, std::to_string(image.right - image.left) + " " + std::to_string(image.bottom - image.top));
  EXPECT_TRUE(dlg->findChild<QWidget*>("4417")->isEnabled());
  ::ui::testing::saveScreenshot(::ui::testing::grabImage(dlg.get()), "scansrc_main_custom");
  dlg->SelectPage(3);
  ::ui::testing::saveScreenshot(::ui::testing::grabImage(dlg.get()), "scansrc_main_about");
}

TEST_F(MainUITest, NoPrescanBeforeThePreviewIsLaidOut) {
  auto dlg = open();
  dlg->previewHundredths = [] { return QSize(); };
  dlg->OnPrescan();
  EXPECT_FALSE(std::filesystem::exists(dlg->PreviewFileName()));
  EXPECT_TRUE(dlg->findChild<QWidget*>("4417")->isEnabled());
  EXPECT_TRUE(dlg->Strip().isEnabled());
}

TEST_F(MainUITest, ScanKeepsTheControlsUntilTheTransfersEnd) {
  {
    auto dlg = open();
    dlg->OnScan();
    EXPECT_FALSE(dlg->findChild<QWidget*>("4416")->isEnabled());
    EXPECT_FALSE(dlg->Strip().isEnabled());
    dlg->EnableControls();
    EXPECT_TRUE(dlg->findChild<QWidget*>("4416")->isEnabled());
  }
  // A scan the scanner refuses gives the controls back at once.
  auto dlg = open("error.FUNC5=3");
  dlg->OnScan();
  EXPECT_TRUE(dlg->findChild<QWidget*>("4416")->isEnabled());
  EXPECT_TRUE(dlg->Strip().isEnabled());
}

TEST_F(MainUITest, FiguresRulersAndHelp) {
  auto dlg = open("bed=14040,10200\nstd=100,200");
  std::uint64_t memory = 1000;
  dlg->availableMemory = [&] { return memory; };
  dlg->freeDiskSpace = [](const std::string&) { return std::uint64_t{123456}; };
  dlg->UpdateFigures();
  auto* memoryText = dlg->findChild<QLabel*>("4217");
  EXPECT_EQ(memoryText->text(), "Available Memory:  1,000");
  EXPECT_EQ(dlg->findChild<QLabel*>("4218")->text(), "Available Disk Space:  123,456");
  // An unchanged value is not written again; 0 is written every time.
  memoryText->setText("kept");
  dlg->UpdateMemoryText();
  EXPECT_EQ(memoryText->text(), "kept");
  memory = 100;
  dlg->UpdateMemoryText();
  EXPECT_EQ(memoryText->text(), "Available Memory:  100");
  memory = 0;
  dlg->UpdateMemoryText();
  memoryText->setText("kept");
  dlg->UpdateMemoryText();
  EXPECT_EQ(memoryText->text(), "Available Memory:  0");
  // A bed wider than high turned a quarter: the vertical ruler runs the whole width in pixels.
  dlg->Broadcast(4104, 0, 100u << 16 | 100u);
  dlg->SetRulerLengths(1);
  auto* vertical = dynamic_cast<ControlWidget*>(dlg->findChild<QWidget*>("4108"));
  auto* horizontal = dynamic_cast<ControlWidget*>(dlg->findChild<QWidget*>("4109"));
  ASSERT_TRUE(vertical && horizontal);
  EXPECT_EQ(vertical->Message(kWmUser + 8, 0, 0), 100 * 14040 / 1200);
  EXPECT_EQ(horizontal->Message(kWmUser + 8, 0, 0), dlg->Preview().height() * 1170 / dlg->Preview().width());
  EXPECT_EQ(vertical->Message(kWmUser + 7, 0, 0), 100);
  dlg->Broadcast(4102, 3, 0);  // millimetres
  EXPECT_EQ(horizontal->Message(kWmUser + 5, 0, 0), 104);
  // Help opens the driver's page shipped beside the driver library, and context help its entry
  // for the control; a page the user installed in the data folder comes first.
  std::vector<QUrl> opened;
  const ::ui::testing::HelpRecorder recording(opened);
  const std::filesystem::path shipped =
      std::filesystem::path(platform::DynamicLibrary::libraryFolder()) / "help" / "simscan.html";
  ASSERT_TRUE(std::filesystem::is_regular_file(shipped)) << shipped;
  EXPECT_EQ(dlg->HelpFileName(), shipped.string());
  dlg->findChild<QPushButton*>("57669")->click();
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(shipped.string()))});
  // Every context of the dialog's and the Layout page's tables has its entry on the page.
  std::ifstream in(shipped);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int context = 20; context <= 50; ++context) {
    if (context == 48) continue;
    EXPECT_NE(page.find("id=\"context-" + std::to_string(context) + "\""), std::string::npos) << context;
  }
  const std::filesystem::path own = platform::dataRoot() / "help" / "simscan.html";
  std::filesystem::create_directories(own.parent_path());
  std::ofstream(own) << "<html></html>";
  EXPECT_EQ(dlg->HelpFileName(), own.string());
  // Context help: the dialog's own table outside the page area, the current page's inside it.
  const auto centre = [&](const char* id) { return dlg->findChild<QWidget*>(id)->geometry().center(); };
  opened.clear();
  dlg->SelectPage(0);
  EXPECT_EQ(dlg->OnContextHelp(centre("4416")), 47);
  EXPECT_EQ(dlg->OnContextHelp(centre("4411")), 21);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened.back().toLocalFile().toStdString(), own.string());
  EXPECT_EQ(opened.back().fragment(), "context-21");
  dlg->SelectPage(3);  // the About page has no table
  EXPECT_EQ(dlg->OnContextHelp(centre("4705")), 0);
  EXPECT_EQ(opened.size(), 2u);
  std::filesystem::remove(own);
}

}  // namespace
}  // namespace scansrc::ui
