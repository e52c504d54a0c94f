// The about box offscreen, stepped by hand: the still start, the motion, the credits roll.
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "apps/scansrc/ui/about_box.h"
#include "ui/core/testing/ui_testing.h"

namespace scansrc::ui {
namespace {

using ::ui::testing::saveScreenshot;

// Runs `body` on the initialised dialog inside DoModal, with the timer stopped.
void runModal(CAboutDlg& dlg, const std::function<void(CAboutDlg&)>& body) {
  ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) {
    auto& about = static_cast<CAboutDlg&>(d);
    about.Timer().stop();
    body(about);
    return 1;
  });
  dlg.DoModal();
  ::ui::CDialog::setModalRunner(nullptr);
}

TEST(AboutBox, StillThenTumbling) {
  CAboutDlg dlg(nullptr, "About", "Simulated Scanner 1.0", {}, [] { return 99; });
  runModal(dlg, [](CAboutDlg& d) {
    EXPECT_TRUE(d.Timer().interval() == 50);
    d.Tick();
    const QImage first = d.Surface();
    for (int i = 1; i < 41; ++i) d.Tick();
    EXPECT_EQ(d.StartDelay(), 0);
    EXPECT_EQ(d.Surface(), first);  // 40 ticks, 41 frames, all alike
    for (int i = 0; i < 60; ++i) d.Tick();
    EXPECT_NE(d.Surface(), first);
    // Model pixels (the dark red fill) are drawn, and the border: black top-left.
    EXPECT_EQ(first.pixelColor(0, 0), QColor(Qt::black));
    bool red = false;
    for (int y = 0; y < first.height() && !red; ++y)
      for (int x = 0; x < first.width() && !red; ++x) red = first.pixelColor(x, y) == QColor(128, 0, 0);
    EXPECT_TRUE(red);
    d.show();
    saveScreenshot(d.grab().toImage(), "scansrc_about_box");
  });
}

TEST(AboutBox, DoubleClickShowsAndHidesCredits) {
  CAboutDlg dlg(nullptr, "About", "text", SplitCredits("\\bHeading\r\nline one\r\n\r\nline two"), [] { return 50; });
  runModal(dlg, [](CAboutDlg& d) {
    const QSize picture = d.Picture().size();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&d.Picture(), &dbl);
    EXPECT_TRUE(d.CreditsShown());
    EXPECT_EQ(d.ScrollOffset(), -100);
    EXPECT_NE(d.Picture().size(), picture);
    // The roll starts below the area and climbs a pixel a frame.
    const QImage before = [&] {
      d.Tick();
      return d.Surface();
    }();
    for (int i = 0; i < 200; ++i) d.Tick();
    EXPECT_EQ(d.ScrollOffset(), 101);
    EXPECT_NE(d.Surface(), before);
    d.show();
    saveScreenshot(d.grab().toImage(), "scansrc_about_credits");
    QApplication::sendEvent(&d.Picture(), &dbl);
    EXPECT_FALSE(d.CreditsShown());
    EXPECT_EQ(d.Picture().size(), picture);
  });
  EXPECT_EQ(SplitCredits("a\r\nb\rc\r\n"), (QStringList{"a", "b", "c"}));
}

TEST(AboutBox, EmptyCreditsDrawOnlyTheModel) {
  CAboutDlg withNone(nullptr, "About", "", {}, [] { return 50; });
  CAboutDlg plain(nullptr, "About", "", {}, [] { return 50; });
  QImage a, b;
  runModal(withNone, [&](CAboutDlg& d) {
    d.ToggleCredits();
    d.ToggleCredits();  // back at its size, credits off
    d.ToggleCredits();
    d.Picture().resize(120, 120);  // same area as the plain one
    d.Tick();
    a = d.Surface();
  });
  runModal(plain, [&](CAboutDlg& d) {
    d.Tick();
    b = d.Surface();
  });
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace scansrc::ui
