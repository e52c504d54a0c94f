// The jacket pictures' progress window, offscreen: its texts, its bar from 0 to 70 in steps of 10.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include "ui/core/jacket_progress_dlg.h"
#include "ui/core/testing/ui_testing.h"

namespace ui {
namespace {

TEST(JacketProgress, StepsToSeventyAndStopsThere) {
  CJacketProgressDlg dlg;
  dlg.Create();
  EXPECT_TRUE(dlg.isVisible());
  // The window must not block: the test goes on to step the bar itself while it is open.
  EXPECT_FALSE(dlg.isModal());
  EXPECT_EQ(dlg.windowTitle(), "Discforge");
  QProgressBar* bar = dlg.findChild<QProgressBar*>("control_2285");
  ASSERT_EQ(bar, dlg.progress());
  // A QRect made from two points includes both corners, so the bar is 260 pixels wide (20 to 279)
  // and 18 high (50 to 67).
  EXPECT_EQ(bar->geometry(), QRect(QPoint(20, 50), QPoint(279, 67)));
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 70);
  std::vector<int> seen;
  // Seven steps of 10 fill the bar; the eighth checks that the value stays at 70 rather than
  // wrapping or resetting.
  for (int i = 0; i < 8; ++i) {
    dlg.Step();
    seen.push_back(bar->value());
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 70}));
  const QLabel* text = dlg.findChild<QLabel*>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "Adding CD Plus image files to the layout.  Please wait...");
  const auto png = testing::saveScreenshot(testing::grabImage(&dlg), "jacket_progress");
  EXPECT_TRUE(std::filesystem::exists(png));
  dlg.Destroy();
  EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
}  // namespace ui
