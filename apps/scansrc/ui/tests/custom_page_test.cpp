// The Custom option page offscreen on the simulated scanner: lists, the feeder, page sizes, the
// preview depth following the output depth.
#include <QAbstractButton>
#include <QComboBox>

#include <gtest/gtest.h>

#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/tests/scansrc_testing.h"
#include "apps/scansrc/ui/custom_page.h"
#include "ui/core/testing/ui_testing.h"

namespace scansrc::ui {
namespace {

// Stands in for the main dialog: records broadcasts and applies the feeder and the page size.
class FeederDialog : public CTabDialog {
 public:
  explicit FeederDialog(CSourceSession& s) : session_(s) {
    resize(400, 440);
    Strip().setGeometry(8, 8, 384, 24);
    Placeholder().resize(384, 400);
    FitPlaceholder();
  }
  void OnBroadcast(std::uint32_t command, std::uint32_t w, std::uint32_t l) override {
    std::string text = BroadcastText(l);
    if (command == kBcCrop) {
      const Rect* r = l ? platform::HandleTable::process().get<Rect>(l) : nullptr;
      text = r ? std::to_string(r->right) + "x" + std::to_string(r->bottom) : "none";
    }
    sent.push_back({command, w, text});
    if (command == kBcFeeder) session_.Parameters()->SetSheetFeeder(w);
    if (command == kBcPaperSize) session_.Parameters()->SetPaperSize(static_cast<int>(w));
  }
  struct Sent {
    std::uint32_t command, w;
    std::string text;
    bool operator==(const Sent&) const = default;
    friend void PrintTo(const Sent& x, std::ostream* os) {
      *os << x.command << "(" << x.w << ", \"" << x.text << "\")";
    }
  };
  std::vector<Sent> sent;

 private:
  CSourceSession& session_;
};

QStringList items(QComboBox* c) {
  QStringList l;
  for (int i = 0; c && i < c->count(); ++i) l << c->itemText(i);
  return l;
}

class CustomPageTest : public scansrc::testing::ScansrcTest {};

TEST_F(CustomPageTest, ListsFollowTheDriverAndTheScreen) {
  struct Case {
    const char* script;
    bool palette;
    QStringList depths;
  } cases[] = {
      {"color=16777216", false, {"16 Million", "256 Colors", "256 Grays", "B/W"}},
      {"color=16777216", true, {"256 Colors", "256 Grays", "B/W"}},  // no 24-bit preview on 256 colours
      {"color=256\ngray=0", false, {"256 Colors", "B/W"}},
      {"color=0\nbw=0", false, {"256 Grays"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    CSourceSession& s = bind(c.script);
    CScanParameters prescan(&s, "PRES");
    FeederDialog dlg(s);
    CCustomPage page(s, prescan, "", &dlg, c.palette);
    dlg.AddPage("Custom", &page);
    dlg.SelectPage(0);
    EXPECT_EQ(items(page.Item<QComboBox>(4663)), c.depths);
    // "256 Grays" unless the scanner has none: then the first depth.
    EXPECT_EQ(page.PreviewDepth(), c.depths.contains("256 Grays") ? "256 Grays" : c.depths.first());
    dlg.DestroyPageControls();
  }
}

TEST_F(CustomPageTest, HalftonesByDepthAndKept) {
  CSourceSession& s = bind("color=16777216\nht256=Diffusion,Bayer\nhtbw=Coarse,Fine");
  CProfileItem().WriteString("BWPrevHT", "Fine");
  CScanParameters prescan(&s, "PRES");
  FeederDialog dlg(s);
  {
    CCustomPage page(s, prescan, "B/W", &dlg, false);
    dlg.AddPage("Custom", &page);
    dlg.SelectPage(0);
    auto* halftones = page.Item<QComboBox>(4704);
    EXPECT_EQ(items(halftones), (QStringList{"None", "Coarse", "Fine"}));
    EXPECT_EQ(halftones->currentText(), "Fine");
    // A depth without halftones offers only "None"; 256 colours without a native 8-bit depth adds "Ordered".
    auto* depths = page.Item<QComboBox>(4663);
    depths->setCurrentText("256 Grays");
    dlg.RouteCommand(4663, 1);
    EXPECT_EQ(items(halftones), QStringList{"None"});
    depths->setCurrentText("256 Colors");
    dlg.RouteCommand(4663, 1);
    EXPECT_EQ(items(halftones), (QStringList{"None", "Ordered", "Diffusion", "Bayer"}));
    halftones->setCurrentText("Bayer");
    dlg.RouteCommand(4704, 1);
    std::string kept;
    CProfileItem().ReadString("Color256PrevHT", &kept);
    EXPECT_EQ(kept, "Bayer");
    EXPECT_EQ(dlg.sent.back(), (FeederDialog::Sent{4114, 0, "256 Colors"}));
    page.Item<QAbstractButton>(4641)->click();  // "Match O/P" off, kept at destruction
    dlg.DestroyPageControls();
  }
  int match = 5;
  CProfileItem().ReadInt("NormalizeSettings", match);
  EXPECT_EQ(match, 0);
}

TEST_F(CustomPageTest, ScannerTypeFeederAndBatch) {
  struct Case {
    int type;
    bool adf, adfEnabled, batchEnabled;
  } cases[] = {
      {0, false, false, true},  // no feeder
      {3, false, true, true},   // flatbed and feeder, the feeder off: it can be switched on
      {4, true, false, false},  // feeder only: forced on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CSourceSession& s = bind("type=" + std::to_string(c.type) + "\nfeeder=10200:13200,8500:11000");
    s.Parameters()->SetBatchMode(1);
    CScanParameters prescan(&s, "PRES");
    FeederDialog dlg(s);
    CCustomPage page(s, prescan, "", &dlg, false);
    dlg.AddPage("Custom", &page);
    dlg.SelectPage(0);
    EXPECT_EQ(page.Adf(), c.adf);
    EXPECT_EQ(page.Item(4668)->isEnabled(), c.adfEnabled);
    EXPECT_EQ(page.Item(4667)->isEnabled(), c.batchEnabled);
    EXPECT_EQ(page.Item(4421)->isEnabled(), c.adf);
    EXPECT_EQ(s.Parameters()->GetBatchMode(), c.adf ? 0u : 1u);
    // An operation greys the feeder controls; its end gives back what the scanner allows.
    dlg.BroadcastToPages(4134, 0, 0);
    EXPECT_FALSE(page.Item(4668)->isEnabled());
    EXPECT_FALSE(page.Item(4663)->isEnabled());
    dlg.BroadcastToPages(4135, 0, 0);
    EXPECT_EQ(page.Item(4668)->isEnabled(), c.type == 3);
    EXPECT_TRUE(page.Item(4663)->isEnabled());
    dlg.DestroyPageControls();
  }
}

TEST_F(CustomPageTest, FeederAndPageSizes) {
  CSourceSession& s = bind("type=3\nfeeder=10200:13200,8500:11000,5800:8300");
  CScanParameters prescan(&s, "PRES");
  FeederDialog dlg(s);
  CCustomPage page(s, prescan, "256 Colors", &dlg, false);
  EXPECT_EQ(dlg.sent, (std::vector<FeederDialog::Sent>{{4114, 0, "256 Colors"}, {4132, 0, ""}, {4133, 0, ""}}));
  page.cropForPageSize = [](int index) { return Rect{0, 0, 1000 + index, 2000 + index}; };
  dlg.AddPage("Custom", &page);
  dlg.SelectPage(0);
  auto* sizes = page.Item<QComboBox>(4421);
  EXPECT_EQ(items(sizes), (QStringList{"Page 1", "Page 2", "Page 3"}));
  EXPECT_FALSE(sizes->isEnabled());
  // The feeder on: told to the dialog, batch off, the sizes offered.
  dlg.sent.clear();
  page.Item<QAbstractButton>(4668)->click();
  EXPECT_EQ(dlg.sent, (std::vector<FeederDialog::Sent>{{4132, 1, ""}}));
  EXPECT_EQ(page.Adf(), 1);
  EXPECT_TRUE(sizes->isEnabled());
  EXPECT_FALSE(page.Item(4667)->isEnabled());
  // A new size: paper size, its crop, the marquee; the list then shows what the set holds.
  dlg.sent.clear();
  sizes->setCurrentIndex(2);
  dlg.RouteCommand(4421, 1);
  EXPECT_EQ(dlg.sent, (std::vector<FeederDialog::Sent>{{4133, 2, ""}, {4130, 0, "1002x2002"}, {4128, 0, ""}}));
  EXPECT_EQ(s.Parameters()->GetPaperSize(), 2);
  EXPECT_EQ(sizes->currentText(), "Page 3");
  // The same size again sends nothing.
  dlg.sent.clear();
  dlg.RouteCommand(4421, 1);
  EXPECT_TRUE(dlg.sent.empty());
  // The application asks for Letter: a feeder page smaller than Letter is refused, the list goes back.
  s.allowedSizes = {3};
  s.supportedSize = 3;
  page.OnBroadcast(4103, 0, 0);
  sizes->setCurrentIndex(0);
  dlg.RouteCommand(4421, 1);
  EXPECT_EQ(s.Parameters()->GetPaperSize(), 0);
  sizes->setCurrentIndex(1);
  dlg.RouteCommand(4421, 1);
  EXPECT_EQ(sizes->currentIndex(), 0);
  EXPECT_EQ(s.Parameters()->GetPaperSize(), 0);
  // A fixed crop size in force skips the trial.
  page.OnBroadcast(4103, 1, 0);
  EXPECT_EQ(page.FixedCrop(), 1);
  sizes->setCurrentIndex(1);
  dlg.RouteCommand(4421, 1);
  EXPECT_EQ(s.Parameters()->GetPaperSize(), 1);
  // The feeder off again: batch comes back, the first size is shown.
  page.Item<QAbstractButton>(4668)->click();
  EXPECT_EQ(page.Adf(), 0);
  EXPECT_TRUE(page.Item(4667)->isEnabled());
  EXPECT_EQ(page.PageSize(), "Page 1");
  dlg.show();
  ::ui::testing::saveScreenshot(::ui::testing::grabImage(&dlg), "scansrc_custom_page");
  dlg.DestroyPageControls();
}

TEST_F(CustomPageTest, PreviewDepthFollowsTheOutputDepth) {
  CSourceSession& s = bind("color=16777216");
  CScanParameters prescan(&s, "PRES");
  FeederDialog dlg(s);
  CCustomPage page(s, prescan, "256 Grays", &dlg, true);
  dlg.AddPage("Custom", &page);
  dlg.SelectPage(0);
  const auto output = [&](const std::string& name) {
    std::string text = name;
    const std::uint32_t h = platform::HandleTable::process().add(&text);
    dlg.Broadcast(4105, 0, h);  // as the layout page sends it
    platform::HandleTable::process().remove(h);
  };
  dlg.sent.clear();
  output("B/W");
  EXPECT_EQ(page.PreviewDepth(), "B/W");
  EXPECT_EQ(page.Item<QComboBox>(4663)->currentText(), "B/W");
  EXPECT_EQ(dlg.sent, (std::vector<FeederDialog::Sent>{{4105, 0, "B/W"}, {4114, 0, "B/W"}, {4114, 0, "B/W"}}));
  output("16 Million");  // not on a palette screen
  EXPECT_EQ(page.PreviewDepth(), "B/W");
  page.Item<QAbstractButton>(4641)->click();  // match off
  output("256 Grays");
  EXPECT_EQ(page.PreviewDepth(), "B/W");
  dlg.DestroyPageControls();
}

}  // namespace
}  // namespace scansrc::ui
