// The controls, the progress dialog and the preview offscreen. PNGs go to build/screenshots.
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "apps/scansrc/ui/controls.h"
#include "apps/scansrc/ui/preview.h"
#include "apps/scansrc/ui/progress_dlg.h"
#include "ui/core/testing/ui_testing.h"

namespace scansrc::ui {
namespace {

using ::ui::testing::grabImage;
using ::ui::testing::saveScreenshot;

TEST(Controls, SpinClampsAndWraps) {
  int notified = 0;
  Ht2Spin spin(nullptr, 1, 4404);
  spin.stepped = [&](int id) {
    EXPECT_EQ(id, 4404);
    ++notified;
  };
  EXPECT_EQ(spin.Message(kWmUser + 1, 0, 0), 100 << 16);  // 0 to 100
  EXPECT_EQ(spin.Message(kWmUser + 3, 0, 0), 50);
  EXPECT_EQ(spin.Message(kWmUser + 4, 200, 0), 50);
  EXPECT_EQ(spin.Message(kWmUser + 3, 0, 0), 100);
  // Held at the maximum without wrap: nothing is sent.
  spin.resize(16, 20);
  QMouseEvent up(QEvent::MouseButtonPress, QPointF(8, 2), QPointF(8, 2), Qt::LeftButton, Qt::LeftButton,
                 Qt::NoModifier);
  QApplication::sendEvent(&spin, &up);
  spin.Tick();
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(spin.ExtraBytes()[6], 1);  // the up part is pressed
  // With wrap it cycles to the minimum and notifies.
  Ht2Spin wrap(nullptr, 3, 7);
  wrap.stepped = [&](int) { ++notified; };
  wrap.resize(16, 20);
  wrap.Message(kWmUser + 2, 0, 10u << 16 | 5u);
  wrap.Message(kWmUser + 4, 10, 0);
  QApplication::sendEvent(&wrap, &up);
  wrap.Tick();
  EXPECT_EQ(wrap.Message(kWmUser + 3, 0, 0), 5);
  EXPECT_EQ(notified, 1);
}

TEST(Controls, RulerLabelsInInchesAndMillimetres) {
  Ht2Ruler ruler(nullptr, false);
  ruler.resize(400, 24);
  ruler.Message(kWmUser + 3, 300, 0);
  ruler.Message(kWmUser + 4, 1000, 0);
  EXPECT_EQ(ruler.Message(kWmUser + 3, 0, 0), -1);  // a resolution of 0 is refused
  EXPECT_EQ(ruler.Resolution(), 300);
  const auto at = [&] {
    std::vector<std::pair<int, int>> out;
    for (const auto& l : ruler.Labels())
      if (out.size() < 3) out.push_back({l.value, l.at});
    return out;
  };
  EXPECT_EQ(at(), (std::vector<std::pair<int, int>>{{1, 121}, {2, 241}, {3, 361}}));
  ruler.Message(kWmUser + 1, kMillimetres, 0);
  EXPECT_EQ(at(), (std::vector<std::pair<int, int>>{{10, 48}, {20, 95}, {30, 143}}));
  saveScreenshot(grabImage(&ruler), "scansrc_ruler_mm");
  // The extra bytes keep the window's layout: unit, origin, resolution, extent.
  EXPECT_EQ(ruler.Word(0), kMillimetres);
  EXPECT_EQ(ruler.Word(4), 300);
  EXPECT_EQ(ruler.Word(6), 1000);
}

TEST(Controls, ProgressHalfInverted) {
  ProgressModel model;
  CProgressDlg dlg(model, nullptr, true, false);
  dlg.resize(240, 80);
  model.SetPasses(2);
  model.NextPass();
  model.NextPass();
  model.Progress(50, 100);  // what CheckProgressStatus does: pass 2 of 2, half done
  EXPECT_EQ(dlg.Bar().Text(), "75%");
  model.SetPos(50);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.Bar().Text(), "50%");
  dlg.Bar().resize(200, 20);
  const QImage img = grabImage(&dlg.Bar());
  saveScreenshot(grabImage(&dlg), "scansrc_progress");
  const QColor text = dlg.Bar().palette().color(QPalette::Text), base = dlg.Bar().palette().color(QPalette::Base);
  EXPECT_EQ(img.pixelColor(5, 2), text);    // the filled half
  EXPECT_EQ(img.pixelColor(194, 2), base);  // the rest
  // Cancel sets the flag and leaves the dialog open.
  dlg.CancelButton().click();
  EXPECT_TRUE(model.Cancelled());
  EXPECT_TRUE(dlg.isVisible());
  Ht21Progress empty(nullptr);
  empty.SetRange(0);
  EXPECT_EQ(empty.Text(), "0%");
}

TEST(Controls, SliderTracksARangeOfOne) {
  RegisterSliderClass("DriverSlider");
  std::unique_ptr<QWidget> w(CreateControl("DriverSlider", nullptr, 0));
  auto* s = dynamic_cast<SliderBar*>(w.get());
  ASSERT_TRUE(s);
  s->resize(120, 30);
  int tracked = 0;
  s->scroll = [&](int code, SliderBar*) { tracked += code == 5; };
  s->SetRange(0, 1);
  s->TrackTo(0);
  EXPECT_EQ(s->Tracked(), 0);
  s->TrackTo(200);
  EXPECT_EQ(s->Tracked(), 1);
  EXPECT_EQ(s->Position(), 0);  // tracking never moves the slider itself
  EXPECT_EQ(tracked, 2);
  s->SetRange(5, 5);  // empty: ignored
  s->TrackTo(10);
  EXPECT_EQ(tracked, 2);
  EXPECT_EQ(SliderMessage(s->Handle(), 0x87, 0, 0), 1);
  EXPECT_EQ(TickStep(1000, 256), 1);
  EXPECT_EQ(TickStep(300, 256), 4);
  EXPECT_EQ(CreateControl("NoSuchClass", nullptr), nullptr);
  SliderBar grey(nullptr, 0x0A00 | 0x2000);  // black to green, range 255
  grey.resize(300, 30);
  grey.SetRange(0, 255);
  grey.SetPosition(128);
  const QImage img = grabImage(&grey);
  saveScreenshot(img, "scansrc_slider");
  EXPECT_EQ(qRed(img.pixel(12, 5)), 0);  // the green channel's dark end, no red
  EXPECT_GT(qGreen(img.pixel(280, 5)), 200);
}

TEST(Preview, AspectClampAndHitCodes) {
  struct Case {
    Rect bed;
    Rect image;
  };
  const Case cases[] = {
      {{0, 0, 14040, 10200}, {0, 0, 300, 217}},  // wider than high: as wide as the window
      {{0, 0, 10200, 14040}, {0, 0, 145, 200}},  // taller: as high as the window
      {{0, 0, 0, 14040}, {0, 0, 300, 231}},      // no width: the 17/22 default
  };
  for (const Case& c : cases) {
    CPreview p;
    p.resize(300, 200);
    p.Configure(12, {0, 0, 1200, 1200}, c.bed);
    EXPECT_EQ(p.GetImageRect(), c.image) << c.bed.right;
    EXPECT_EQ(p.HandleSize(), 10);
  }
  CExPreview p;
  Rect told;
  p.cropChanged = [&](Rect r) { told = r; };
  p.resize(300, 200);
  p.Configure(8, {1200, 1200, 7200, 7200}, {0, 0, 14040, 10200});
  const Rect m = p.GetCropRect();
  EXPECT_EQ(m.left, 25);
  EXPECT_EQ(p.HitTest({m.left + 2, m.top + 2}), 1);
  EXPECT_EQ(p.HitTest({m.right - 3, m.bottom - 3}), 3);
  EXPECT_EQ(p.HitTest({m.left + 3, (m.top + m.bottom) / 2}), 9);
  EXPECT_EQ(p.HitTest({(m.left + m.right) / 2, (m.top + m.bottom) / 2}), 11);
  EXPECT_EQ(p.HitTest({m.right + 20, m.bottom + 20}), 5);
  CPreview tall;
  tall.resize(300, 200);
  tall.Configure(8, {0, 0, 1200, 1200}, {0, 0, 10200, 14040});
  EXPECT_EQ(tall.HitTest({200, 100}), 0);  // right of the image
  EXPECT_EQ(p.HitTest({400, 10}), 6);
  // Dragging the top-left handle past the opposite corner stops 40 pixels short of it.
  const auto send = [&](QEvent::Type t, QPoint at) {
    QMouseEvent e(t, at, at, Qt::LeftButton, t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(&p, &e);
  };
  send(QEvent::MouseMove, {m.left + 2, m.top + 2});
  send(QEvent::MouseButtonPress, {m.left + 2, m.top + 2});
  send(QEvent::MouseMove, {m.right + 30, m.bottom + 30});
  send(QEvent::MouseButtonRelease, {m.right + 30, m.bottom + 30});
  EXPECT_EQ(p.GetCropRect().left, m.right - 40);
  EXPECT_EQ(p.GetCropRect().top, m.bottom - 40);
  EXPECT_EQ(told, p.GetStoredCropUnits());
  // Moving against the image edge keeps the size.
  const Rect before = p.GetCropRect();
  const QPoint mid((before.left + before.right) / 2, (before.top + before.bottom) / 2);
  send(QEvent::MouseMove, mid);
  send(QEvent::MouseButtonPress, mid);
  send(QEvent::MouseMove, mid);  // the first move does not move
  EXPECT_EQ(p.GetCropRect(), before);
  send(QEvent::MouseMove, mid + QPoint(500, 0));
  send(QEvent::MouseButtonRelease, mid + QPoint(500, 0));
  EXPECT_EQ(p.GetCropRect().right, p.GetImageRect().right - 1);
  EXPECT_EQ(p.GetCropRect().right - p.GetCropRect().left, before.right - before.left);
  // A picture under the marquee.
  const auto dib = platform::twain::TwainAlloc(40 + 4 * 4 * 3);
  auto b = platform::twain::TwainLock(dib);
  b[0] = 40, b[4] = 4, b[8] = 3, b[12] = 1, b[14] = 24;
  for (std::size_t i = 40; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37);
  p.SetImage(dib);
  saveScreenshot(grabImage(&p), "scansrc_preview");
}

}  // namespace
}  // namespace scansrc::ui
