/*
 * Drives the shell's custom-drawn controls directly, without a main window, and checks them in two
 * ways. First it sets totals, modes, figures or percentages and reads back what the control
 * derived from them: units, labels, texts, picture numbers. Then, for most controls, it renders
 * into an image and compares single pixels with the system colours taken from that same widget, so
 * the expectations follow the active palette. The decimal separator and the percent format are
 * program-wide settings, so tests that depend on them set them before building the control.
 */
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include "apps/discforge/shell/bitmap_push_button.h"
#include "apps/discforge/shell/disc_info_bar.h"
#include "apps/discforge/shell/percent_bar.h"
#include "apps/discforge/shell/picture_wnd.h"
#include "apps/discforge/shell/scale_ruler.h"
#include "apps/discforge/shell/shell_strings.h"
#include "apps/discforge/shell/sys_colors.h"
#include "apps/discforge/shell/sys_utils.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/clock.h"
#include "ui/core/testing/ui_testing.h"

using namespace discforge::shell;
namespace uit = ui::testing;

TEST(ScaleRuler, MajorUnitFollowsTheStepTable) {
  CScaleRuler ruler;
  EXPECT_EQ(ruler.majorUnit(), 0);  // total 0
  ruler.unitsPerSecond = 75;
  // The cases sit in pairs on either side of each threshold. At 3600 s the step is 1200 s, while
  // at 3599 s it drops to 600 s, so each lower bound belongs to the larger step.
  struct Case {
    unsigned seconds;
    int stepSeconds;
  } cases[] = {
      {4440, 1200}, {3600, 1200}, {3599, 600}, {1800, 600}, {1799, 300}, {600, 300}, {599, 60},
      {120, 60},    {119, 10},    {60, 10},    {59, 5},     {20, 5},     {19, 1},    {1, 1},
  };
  for (const auto& c : cases) {
    // One ruler serves all cases, so SetTotal has to work out the unit afresh each time. The
    // result is in blocks: 4440 s at 75 blocks per second gives 75 * 1200 = 90000.
    ruler.SetTotal(c.seconds * 75);
    EXPECT_EQ(ruler.majorUnit(), 75 * c.stepSeconds) << c.seconds << " s";
  }
  ruler.unitsPerSecond = 0;
  // The rate is a plain field, so Recalc has to follow the assignment before the unit reflects it.
  // A zero rate must give unit 0, although the total is still 75.
  ruler.Recalc();
  EXPECT_EQ(ruler.majorUnit(), 0);
}

TEST(ScaleRuler, LabelsOfASeventyFourMinuteScale) {
  CScaleRuler ruler;
  ruler.unitsPerSecond = 75;
  ruler.SetTotal(333000);  // 74 minutes
  EXPECT_EQ(ruler.majorUnit(), 90000);
  // Marks fall at 0, 90000, 180000 and 270000 blocks. The next, 360000, lies beyond the total of
  // 333000, so there is no 80:00.
  EXPECT_EQ(ruler.labelsAtWidth(408), (QStringList{"0:00", "20:00", "40:00", "60:00"}));
  ruler.SetTotal(0);
  EXPECT_TRUE(ruler.labelsAtWidth(408).isEmpty());
  ruler.unitsPerSecond = 1;
  ruler.SetTotal(10);
  // Seconds 0 to 10 would make eleven marks, but ten labels are expected.
  EXPECT_EQ(ruler.labelsAtWidth(1000).size(), 10);  // below 20 s every second
}

TEST(ScaleRuler, DiscScaleInSpaceModeUses64000Blocks) {
  setDecimalSeparator('.');
  CDiscScaleRuler scale;
  scale.unitsPerSecond = 75;
  // 344250 blocks are 4590 s, or 76.5 minutes, which puts time mode in the 1200 s step.
  scale.SetTotal(344250);
  EXPECT_EQ(scale.majorUnit(), 75 * 1200);  // time mode: the base table
  scale.SetMode(CDiscScaleRuler::kSpace);
  EXPECT_EQ(scale.majorUnit(), 64000);
  QString label;
  // 64000 blocks of 2048 bytes are 131072000 bytes, exactly 125 * 1048576.
  scale.FormatLabel(64000, label);
  EXPECT_EQ(label, "125 Mb");
  scale.SetTotal(0);
  EXPECT_EQ(scale.majorUnit(), 0);
  scale.SetTotal(344250);
  // Switching the mode must recompute the unit by itself, as no SetTotal follows.
  scale.SetMode(CDiscScaleRuler::kTime);
  EXPECT_EQ(scale.majorUnit(), 90000);
  scale.resize(500, 22);
  uit::saveScreenshot(uit::grabImage(&scale), "disc_scale_time");
}

namespace {

// Disc Info Bar over figures the test sets.
struct InfoBar {
  DiscInfoFigures figures;
  // The callback reads `figures` through `this`, so the bar sees whatever the test last stored
  // there. `figures` is declared first and therefore outlives the bar.
  CDiscInfoBar bar{[this] { return figures; }, [](int) { return std::uint64_t(650) << 20; }};
  void layout(std::uint32_t dataBlocks, std::vector<std::uint32_t> audio = {}) {
    figures.data = {{dataBlocks, QColor(0, 0, 255)}};
    figures.audioTracks = std::move(audio);
    // The change value differs for each block count and is nonzero even for an empty layout.
    figures.changeValue = dataBlocks + 1;
    bar.UpdateFigures(true);
  }
};

}  // namespace

TEST(DiscInfoBar, PicturesAndTextsAtTheCapacityThresholds) {
  setDecimalSeparator('.');
  InfoBar b;
  b.bar.resize(640, b.bar.sizeHint().height());
  b.bar.SetMode(CDiscScaleRuler::kTime);
  // Against a capacity of 344250 blocks, 294750 leaves 49500, which is 660 s or 11:00. One block
  // more leaves 659.99 s, cut down to 10:59, and the picture changes. An exactly full disc still
  // shows picture 1; a single block over gives picture 2, though the excess rounds down to 0:00.
  struct Case {
    std::uint32_t blocks;
    int picture;
    const char* time;
  } cases[] = {
      {294750, 0, "11:00"},
      {294751, 1, "10:59"},
      {344250, 1, "0:00"},
      {344251, 2, "0:00 OVERTIME"},
  };
  const QString timeLabel = discforgeStrings().text(38);
  for (const auto& c : cases) {
    b.layout(c.blocks);
    EXPECT_EQ(b.bar.statusPicture(), c.picture) << c.blocks;
    EXPECT_EQ(b.bar.firstLine().toStdString(), (timeLabel + c.time).toStdString()) << c.blocks;
    uit::saveScreenshot(uit::grabImage(&b.bar), QStringLiteral("disc_info_bar_%1").arg(c.blocks));
  }
  // Earlier sessions' blocks count with the layout.
  b.figures.usedBlocks = 10;
  // 294741 blocks alone would give picture 0; the 10 used blocks bring the sum to 294751, just
  // past the threshold.
  b.layout(294741);
  EXPECT_EQ(b.bar.statusPicture(), 1);

  b.figures.usedBlocks = 0;
  b.bar.SetMode(CDiscScaleRuler::kSpace);
  // 512 blocks of 2048 bytes are 1 MB free; below, 1024 blocks too many are 2 MB over.
  b.layout(344250 - 512);
  EXPECT_EQ(b.bar.firstLine().toStdString(), (discforgeStrings().text(150) + "1 Mb").toStdString());
  b.layout(344250 + 1024);
  EXPECT_EQ(b.bar.firstLine().toStdString(), (discforgeStrings().text(150) + "2 Mb OVERTIME").toStdString());
  EXPECT_EQ(b.bar.secondLine().toStdString(),
            (discforgeStrings().text(43) + "0 bytes,   (650 Mb Usable)").toStdString());
  // The scale stays at the capacity even though the layout is 1024 blocks larger.
  EXPECT_EQ(b.bar.scale()->total(), 344250u);
  b.figures = {};
  b.bar.UpdateFigures(true);
  EXPECT_EQ(b.bar.scale()->total(), 0u);  // an empty layout draws no scale
}

TEST(DiscInfoBar, UsableSpaceRefreshesEvery30Seconds) {
  // The bar is not handed this clock, yet its refresh interval has to follow it, so the clock is
  // created before the bar.
  ui::ManualClock clock;
  std::uint64_t usable = 1 << 20;
  int asked = 0;
  CDiscInfoBar bar([] { return DiscInfoFigures{}; },
                   [&](int) {
                     ++asked;
                     return usable;
                   });
  bar.UpdateFigures();
  EXPECT_EQ(asked, 1);
  usable = 2 << 20;
  // One millisecond short of the interval keeps the old answer; exactly 30000 ms is enough to ask
  // again.
  clock.advance(29999);
  bar.UpdateFigures();
  EXPECT_EQ(asked, 1);
  clock.advance(1);
  bar.UpdateFigures();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(bar.usableText(), ",   (2 Mb Usable)");
  // A forced update asks at once, although no time has passed since the last question.
  bar.UpdateFigures(true);
  EXPECT_EQ(asked, 3);
}

TEST(PercentBar, ClampsAndRendersBothParts) {
  setGlobalPercentFormat("%d%% Done");
  CPercentBar early;
  setGlobalPercentFormat(discforgeStrings().text(74));
  CPercentBar bar;
  EXPECT_EQ(early.text(), "0% Done");  // the format is taken at construction
  EXPECT_EQ(bar.text(), "0% Complete");
  bar.SetPercent(-5);
  EXPECT_EQ(bar.percent(), 0);
  EXPECT_EQ(bar.invalidations(), 0);  // unchanged: no repaint
  // 250 is clamped to 100, which is a change and counts one invalidation. Setting 100 again adds
  // none.
  bar.SetPercent(250);
  EXPECT_EQ(bar.percent(), 100);
  bar.SetPercent(100);
  EXPECT_EQ(bar.invalidations(), 1);

  bar.resize(200, 20);
  SysColors c = SysColors::of(&bar);
  struct Case {
    int percent;
    QColor left, right;
  } cases[] = {{0, c.window, c.window}, {45, c.highlight, c.window}, {100, c.highlight, c.highlight}};
  for (const auto& k : cases) {
    bar.SetPercent(k.percent);
    QImage img = uit::grabImage(&bar);
    uit::saveScreenshot(img, QStringLiteral("percent_bar_%1").arg(k.percent));
    // Samples near each end, inside the frame: at 45 percent of 200 pixels the fill stops around x
    // = 90, so only the left one is highlighted. The two corners check the sunken edge.
    EXPECT_EQ(img.pixelColor(3, 3).rgb(), k.left.rgb()) << k.percent;
    EXPECT_EQ(img.pixelColor(196, 3).rgb(), k.right.rgb()) << k.percent;
    EXPECT_EQ(img.pixelColor(0, 0).rgb(), c.btnShadow.rgb());
    EXPECT_EQ(img.pixelColor(199, 19).rgb(), c.btnHighlight.rgb());
  }
}

namespace {

QPixmap strip() {
  // Two 16x15 images: a black square and a face-coloured one with a black dot.
  QImage img(32, 15, QImage::Format_RGB32);
  QWidget probe;
  img.fill(SysColors::of(&probe).btnFace);
  QPainter p(&img);
  p.fillRect(4, 4, 8, 7, Qt::black);
  p.fillRect(16 + 7, 7, 1, 1, Qt::black);
  // The painter has to finish before the image is converted, so that the pixmap holds the complete
  // drawing.
  p.end();
  return QPixmap::fromImage(img);
}

// Returns the bounding box of the pixels that match `ink` exactly, or an empty rectangle when
// there are none, which the tests use to show that a colour is absent.
QRect inkBox(const QImage& img, const QColor& ink) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y).rgb() == ink.rgb()) box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace

TEST(BitmapPushButton, RendersNormalPressedDisabledAndFocus) {
  CBitmapPushButton button;
  button.resize(40, 30);
  SysColors c = SysColors::of(&button);
  QImage fresh = button.render(false, false, false);
  EXPECT_EQ(fresh.pixelColor(20, 15).rgb(), c.btnFace.rgb());  // no images: frame and face only
  EXPECT_EQ(fresh.pixelColor(1, 0).rgb(), c.windowFrame.rgb());

  button.strip = strip();
  button.imageCount = 1;
  QImage normal = button.render(false, false, false);
  QImage pressed = button.render(true, false, false);
  QImage disabled = button.render(false, true, false);
  QImage focused = button.render(false, false, true);
  for (auto [img, name] :
       {std::pair{normal, "normal"}, {pressed, "pressed"}, {disabled, "disabled"}, {focused, "focused"}})
    uit::saveScreenshot(img.scaled(img.size() * 4), QStringLiteral("bitmap_button_%1").arg(name));

  QRect n = inkBox(normal, Qt::black), pr = inkBox(pressed, Qt::black);
  ASSERT_FALSE(n.isEmpty());
  EXPECT_EQ(pr.topLeft(), n.topLeft() + QPoint(1, 1));            // pressed: one pixel right and down
  EXPECT_EQ(pressed.pixelColor(1, 10).rgb(), c.btnShadow.rgb());  // single shadow line on the left
  EXPECT_EQ(normal.pixelColor(1, 10).rgb(), c.btnHighlight.rgb());
  // Disabled: no black image, an embossed outline in shadow with highlight offset by one.
  EXPECT_TRUE(inkBox(disabled, Qt::black).isEmpty());
  // Limits the comparison to where the black square was, since the shadow colour may also occur
  // elsewhere on the button.
  QRect shadow = inkBox(disabled, c.btnShadow) & n;
  EXPECT_EQ(shadow, n);
  EXPECT_EQ(disabled.pixelColor(n.right() + 1, n.bottom() + 1).rgb(), c.btnHighlight.rgb());
  // Focus: a dotted rectangle two pixels around the image area.
  int dx = (40 - 2 - 16 - 1) >> 1, dy = (30 - 2 - 15) >> 1;
  // Here dx = 21 >> 1 = 10 and dy = 13 >> 1 = 6, so the image starts at (11, 7). The scan covers x
  // = 9 to 28, the width of the focus rectangle, on its top row y = 5.
  auto dotsOnRow = [&](const QImage& img, int y) {
    int dots = 0;
    for (int x = 1 + dx - 2; x <= 1 + dx + 16 + 1; ++x) dots += img.pixelColor(x, y).rgb() == c.windowFrame.rgb();
    return dots;
  };
  EXPECT_GE(dotsOnRow(focused, 1 + dy - 2), 4);
  EXPECT_EQ(dotsOnRow(normal, 1 + dy - 2), 0);

  // The second image holds a single black pixel, so a 1x1 box proves that drawing starts from that
  // image.
  button.firstImage = 1;
  QRect second = inkBox(button.render(false, false, false), Qt::black);
  EXPECT_EQ(second.size(), QSize(1, 1));
}

TEST(PictureWindow, RemapsTheColourTableAndKeepsThePictureOnFailure) {
  platform::testing::TempDir dir;
  QImage indexed(4, 2, QImage::Format_Indexed8);
  // Entries 0 and 2 share one grey, so the pixels at x = 0 and x = 2 show whether both are
  // remapped, while the red entry must stay.
  indexed.setColorTable({qRgb(192, 192, 192), qRgb(255, 0, 0), qRgb(192, 192, 192)});
  indexed.fill(0);
  indexed.setPixel(1, 0, 1);
  indexed.setPixel(2, 0, 2);
  QString file = QString::fromStdString((dir.path() / "pic.png").string());
  ASSERT_TRUE(indexed.save(file));

  QImage loaded = LoadRemappedBitmap(file);
  ASSERT_FALSE(loaded.isNull());
  // Every table entry that matches takes the first mapping with that colour.
  QImage mapped =
      LoadRemappedBitmap(file, {{qRgb(192, 192, 192), QColor(1, 2, 3)}, {qRgb(192, 192, 192), QColor(9, 9, 9)}});
  EXPECT_EQ(mapped.pixelColor(0, 0), QColor(1, 2, 3));
  EXPECT_EQ(mapped.pixelColor(2, 0), QColor(1, 2, 3));
  EXPECT_EQ(mapped.pixelColor(1, 0), QColor(255, 0, 0));
  QImage unmatched = LoadRemappedBitmap(file, {{qRgb(0, 0, 1), QColor(7, 7, 7)}});
  // Both sides are converted to one format so that pixels are compared, not storage formats.
  EXPECT_EQ(unmatched.convertToFormat(QImage::Format_RGB32), loaded.convertToFormat(QImage::Format_RGB32));

  // The program's own pictures: the status strip has the face grey behind its discs.
  QImage status = LoadRemappedBitmap(109, {{qRgb(192, 192, 192), QColor(10, 20, 30)}});
  ASSERT_EQ(status.size(), QSize(96, 32));
  EXPECT_EQ(status.pixelColor(0, 0), QColor(10, 20, 30));

  CPictureWnd wnd;
  wnd.resize(50, 40);
  EXPECT_TRUE(wnd.LoadBitmapFrom(file));
  EXPECT_FALSE(wnd.LoadBitmapFrom(QString::fromStdString((dir.path() / "missing.png").string())));
  EXPECT_EQ(wnd.picture().size(), QSize(4, 2));  // the failed load kept the picture
  QImage shown = wnd.render();
  EXPECT_EQ(shown.pixelColor(23 + 1, 19), QColor(255, 0, 0));  // centred: x0 = 23, y0 = 19
  EXPECT_EQ(shown.pixelColor(0, 0).rgb(), SysColors::of(&wnd).btnFace.rgb());
  wnd.resize(2, 1);  // larger than the control: clipped on both sides
  // x0 is (2 - 4) / 2 = -1, so the control's first pixel shows picture column 1. The vertical
  // offset (1 - 2) / 2 must come out as 0, because only the picture's top row has red.
  EXPECT_EQ(wnd.render().pixelColor(0, 0), QColor(255, 0, 0));
}
