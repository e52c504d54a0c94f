// The Layout page offscreen in the scanning dialog on the simulated scanner: units, page sizes,
// typed lengths, resolutions and the feeder.
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/tests/scansrc_testing.h"
#include "apps/scansrc/ui/layout_page.h"
#include "apps/scansrc/ui/main_ui.h"
#include "ui/core/testing/ui_testing.h"

namespace scansrc::ui {
namespace {

QStringList comboItems(QComboBox* c) {
  QStringList l;
  for (int i = 0; c && i < c->count(); ++i) l << c->itemText(i);
  return l;
}

TEST(LayoutUnits, FormatAndParse) {
  struct Case {
    std::uint32_t v;
    int unit;
    const char* text;
  } cases[] = {
      {1200, 1, "1.000"},    {1200, 2, "2.540"},   {1200, 3, "25.400"},
      {1200, 4, "72.000"},   {1200, 5, "6.000"},   {1200, 0, "300"},
      {19842, 3, "419.989"}, {19842, 2, "41.998"}, {0xFFFFFFFF, 3, "90910141.077"},  // no overflow on the way
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLength(c.v, c.unit, 300), c.text) << c.v << " " << c.unit;
  EXPECT_EQ(ParseLength("2.5", 1, 300), 3000);
  EXPECT_EQ(ParseLength("  25.4", 3, 300), 1200);
  EXPECT_EQ(ParseLength("150", 0, 300), 600);
  EXPECT_EQ(ParseLength("abc", 1, 300), 0);
  EXPECT_EQ(ParseLength("10", 0, 0), 0);  // pixels without a resolution
  EXPECT_EQ(ParseLength("1e300", 1, 300), 0);
  // Custom resolutions: the first of at least the typed value; past all of them the last.
  const std::vector<std::uint32_t> custom{150u << 16 | 150, 300u << 16 | 300, 600u << 16 | 600};
  EXPECT_EQ(ParseCustomResolution("300x300", custom), 1);
  EXPECT_EQ(ParseCustomResolution("300", custom), 1);
  EXPECT_EQ(ParseCustomResolution("299X299", custom), 1);
  EXPECT_EQ(ParseCustomResolution("2400", custom), 2);
  EXPECT_EQ(ParseCustomResolution("", custom), 0);
  EXPECT_EQ(ParseCustomResolution("300", {}), 0);
  EXPECT_EQ(PageSizeName(0), "Custom");
  EXPECT_EQ(PageSizeName(4), "Legal");
}

class LayoutPageTest : public scansrc::testing::ScansrcTest {
 protected:
  std::unique_ptr<CMainUI> open(const std::string& script) {
    CSourceSession& s = bind(script);
    s.CreateImageInfo();
    auto dlg = std::make_unique<CMainUI>(s);
    dlg->OnInitDialog();
    dlg->show();
    dlg->SelectPage(0);
    return dlg;
  }
};

TEST_F(LayoutPageTest, PageSizesOfTheBed) {
  auto dlg = open("bed=10200,14040\nstd=75,150,300\ncust=100,200,400");
  CLayoutPage& page = *dlg->LayoutPage();
  auto* sizes = page.Item<QComboBox>(4420);
  EXPECT_EQ(comboItems(sizes), (QStringList{"Custom", "A4", "A5", "B5", "Letter"}));
  EXPECT_EQ(comboItems(page.Item<QComboBox>(4413)), (QStringList{"300x300", "150x150", "75x75", "Custom"}));
  // "Custom" resolution: the edit and the spin come alive.
  page.Item<QComboBox>(4413)->setCurrentIndex(3);
  dlg->RouteCommand(4413, 1);
  EXPECT_TRUE(page.Item(4414)->isEnabled());
  auto* res = page.Item<QLineEdit>(4414);
  res->setText("300");
  emit res->editingFinished();
  EXPECT_EQ(res->text(), "400x400");
  EXPECT_EQ(dlg->Final()->GetXResolution(), 400);
  res->setText("9000");
  emit res->editingFinished();
  EXPECT_EQ(res->text(), "400x400");  // above all: the last
  // A page size fixes the crop and greys the fields.
  sizes->setCurrentText("A4");
  dlg->RouteCommand(4420, 1);
  EXPECT_TRUE(page.FixedSize());
  EXPECT_EQ(page.Crop(), (Rect{0, 0, 9921, 14031}));
  EXPECT_FALSE(page.Item(4400)->isEnabled());
  EXPECT_EQ(session->supportedSize, 1);
  ::ui::testing::saveScreenshot(::ui::testing::grabImage(dlg.get()), "scansrc_main_layout");
  // The feeder makes it "Custom" and disables the choice.
  dlg->Broadcast(4132, 1, 0);
  EXPECT_FALSE(sizes->isEnabled());
  EXPECT_EQ(sizes->currentText(), "Custom");
}

TEST_F(LayoutPageTest, TypedLengthsAndUnits) {
  auto dlg = open("bed=10200,14040\nstd=75,150,300");
  CLayoutPage& page = *dlg->LayoutPage();
  auto* units = page.Item<QComboBox>(4410);
  EXPECT_EQ(units->currentText(), "Inches");
  auto* left = page.Item<QLineEdit>(4400);
  left->setText("1");
  emit left->editingFinished();
  EXPECT_EQ(page.Crop().left, 1200);
  auto* width = page.Item<QLineEdit>(4403);
  width->setText("2.5");
  emit width->editingFinished();
  EXPECT_EQ(page.Crop().right, page.Crop().left + 3000);
  EXPECT_NEAR(dlg->ReadCrop(*dlg->Final(), true).right, 4200, 50);  // as the scan's pixels allow
  // Outside the bed: refused, the old text comes back.
  width->setText("20");
  emit width->editingFinished();
  EXPECT_EQ(page.Crop().right, 4200);
  EXPECT_EQ(width->text(), "2.500");
  units->setCurrentText("Millimeters");
  dlg->RouteCommand(4410, 1);
  EXPECT_EQ(page.LeftText(), "25.400");
  EXPECT_EQ(left->text(), "25.400");
}

TEST_F(LayoutPageTest, B4ComesBackAsCustom) {
  {
    auto dlg = open("bed=14100,20500");
    auto* sizes = dlg->LayoutPage()->Item<QComboBox>(4420);
    EXPECT_EQ(comboItems(sizes),
              (QStringList{"Custom", "A4", "A5", "B5", "Letter", "Legal", "Double Letter", "B4", "A3"}));
    sizes->setCurrentText("B4");
    dlg->RouteCommand(4420, 1);
    EXPECT_EQ(session->supportedSize, 0);  // B4 has no supported-size code
  }
  session.reset();
  auto dlg = open("bed=14100,20500");
  EXPECT_EQ(dlg->LayoutPage()->CropSize(), "Custom");
}

TEST_F(LayoutPageTest, NoCropBeforeThePreviewIsLaidOut) {
  CSourceSession& s = bind("bed=10200,14040");
  s.CreateImageInfo();
  CMainUI dlg(s);
  // Not laid out yet: the preview has no picture area to measure 40 pixels with.
  dlg.Preview().resize(0, 0);
  dlg.OnInitDialog();
  EXPECT_FALSE(dlg.LayoutPage()->CheckCrop(Rect{0, 0, 6000, 6000}));
}

}  // namespace
}  // namespace scansrc::ui
