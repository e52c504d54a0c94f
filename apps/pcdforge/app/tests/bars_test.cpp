// The disc information bar's figures and picture, the tool bar's tips on a fake clock, the caption
// note and the title strip.
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>

#include "apps/pcdforge/app/bars.h"
#include "apps/pcdforge/app/tests/frame_fixture.h"
#include "apps/pcdforge/ui/bitmaps.h"
#include "ui/core/strings.h"

namespace photocd::app {
namespace {

using testing::PcdFrameTest;
using ui::testing::grabImage;
using ui::testing::saveScreenshot;

// Totals for n blocks of 2048 bytes, so 283500 blocks are 580608000 bytes, shown as 553.7 Mb.
LayoutTotals blocks(std::uint64_t n, int pictures = 12, int discs = 2) {
  return LayoutTotals{true, n * 2048, pictures, discs};
}

// The cases sit on the edges between the pictures. On a disc of 321750 blocks, 283500 used blocks
// still give picture 0 and one more gives picture 1. An exactly full disc already counts as
// overtime, with 0 bytes, and one block more reads 2 kb. The 1000-block case also pins that
// figures are cut and not rounded: 1.95 Mb reads 1.9.
TEST_F(PcdFrameTest, DiscBarFramesAndTexts) {
  struct Case {
    LayoutTotals totals;
    std::uint32_t capacity;
    int picture;
    const char* line1;
    const char* line2;
  } const cases[] = {
      {blocks(283500), 321750, 0, "Space remaining: 74.7 Mb", "553.7 Mb in 12 pictures from 2 discs"},
      {blocks(283501), 321750, 1, "Space remaining: 74.7 Mb", "553.7 Mb in 12 pictures from 2 discs"},
      {blocks(321750, 3, 1), 321750, 2, "Space remaining: 0 bytes OVERTIME", "628.4 Mb in 3 pictures from 1 disc"},
      {blocks(321751), 321750, 2, "Space remaining: 2 kb OVERTIME", "628.4 Mb in 12 pictures from 2 discs"},
      {blocks(0, 0, 0), 321750, 0, "Space remaining: 628.4 Mb", "0 bytes in 0 pictures from 0 discs"},
      // A small disc that is overfull never shows the "fits" picture.
      {blocks(1000), 900, 2, "Space remaining: 200 kb OVERTIME", "1.9 Mb in 12 pictures from 2 discs"},
  };
  for (const Case& c : cases) {
    const DiscBarState s = ComputeDiscBar(c.totals, c.capacity);
    EXPECT_EQ(s.picture, c.picture) << c.line1;
    EXPECT_EQ(s.line1, c.line1);
    EXPECT_EQ(s.line2, c.line2);
    // An empty layout leaves the ruler without a total, even though the capacity is known.
    EXPECT_EQ(s.rulerTotal, s.used ? c.capacity : 0u);
  }
  // Default totals stand for having nothing to show, which differs from an empty layout: no
  // picture and no text instead of "0 bytes".
  const DiscBarState none = ComputeDiscBar(LayoutTotals{}, 321750);
  EXPECT_EQ(none.picture, -1);
  EXPECT_EQ(none.line1, "");
  EXPECT_FALSE(none.over);

  // The bar follows the document at idle time; its ruler gets the capacity once images are in.
  CMainFrame& f = make(false);
  f.show();
  // The new totals reach the bar only through OnIdle, so each change below is followed by an idle
  // pass.
  totals = blocks(0, 0, 0);
  f.OnIdle();
  EXPECT_EQ(f.discBar()->Scale()->Total(), 0u);
  totals = blocks(150000, 40, 3);
  f.OnIdle();
  EXPECT_EQ(f.discBar()->Scale()->Total(), 321750u);
  // A step of 64000 blocks is 125 Mb.
  EXPECT_EQ(f.discBar()->Scale()->Step(), 64000u);
  EXPECT_EQ(f.discBar()->State().picture, 0);
  saveScreenshot(grabImage(f.discBar()), "pcdforge_disc_bar_fits");
  // 300000 blocks lie between the 283500 limit and the capacity, the range of the middle picture.
  totals = blocks(300000, 80, 4);
  f.OnIdle();
  saveScreenshot(grabImage(f.discBar()), "pcdforge_disc_bar_nearly_full");
  totals = blocks(330000, 90, 4);
  f.OnIdle();
  EXPECT_TRUE(f.discBar()->State().over);
  saveScreenshot(grabImage(f.discBar()), "pcdforge_disc_bar_over");
}

std::string stringOf(unsigned id) { return ui::loadString(id).toStdString(); }

TEST_F(PcdFrameTest, TipTextsFromTableMenuPromptOrNothing) {
  // Pairs of command id and string id. The table is asked first, then the menu, then the command's
  // prompt string.
  const std::vector<std::pair<unsigned, unsigned>> table = {{57668, 24}, {57666, 48}};
  auto menu = [](unsigned id) -> std::string {
    if (id == 57600) return "&New\tCtrl+N";
    if (id == 32783) return "&Create CD From Layout...";
    if (id == 5) return "Sa&ve (&S)";
    return "";
  };
  // The fake menu has no text for this command, so the answer can only come from the table.
  EXPECT_EQ(TipText(57668, table, menu, stringOf), "Screen/Menu Help");
  EXPECT_EQ(TipText(57666, table, menu, stringOf), "Help");
  // The menu text loses its & marks and the shortcut after the tab; the next case also loses its
  // trailing dots.
  EXPECT_EQ(TipText(57600, table, menu, stringOf), "New");
  EXPECT_EQ(TipText(32783, table, menu, stringOf), "Create CD From Layout");
  // The bracketed part is cut off, but the blank before it stays.
  EXPECT_EQ(TipText(5, table, menu, stringOf), "Save ");
  EXPECT_EQ(TipText(32787, table, menu, stringOf), "Sorts");  // the prompt's first word
  // Words in brackets win over the prompt's first word.
  EXPECT_EQ(TipText(32787, table, menu, [](unsigned) { return std::string("Sort (by source) now"); }), "by source");
  EXPECT_EQ(TipText(40000, table, menu, stringOf), "Not Defined");
}

TEST_F(PcdFrameTest, TipsWaitTheirTimeAndPromptsGoToTheStatusBar) {
  CMainFrame& f = make(false);
  f.show();
  CToolTipBar* bar = f.toolBar();
  HoverProbe over;
  over.inBar = true;
  over.command = 57600;
  const QPoint cursor(40, 40);
  // Time passes only when the test changes `now`. The first pass starts the hover, and the tip
  // needs more than 1500 ms from there, so the pass at exactly 1500 shows nothing and the one at
  // 1501 does.
  EXPECT_TRUE(bar->IdlePass(over, cursor));  // the hover starts
  now += 1500;
  EXPECT_TRUE(bar->IdlePass(over, cursor));  // 1500 ms is not yet past the wait
  EXPECT_FALSE(bar->tipWindow());
  now += 1;
  bar->IdlePass(over, cursor);
  ASSERT_TRUE(bar->tipWindow());
  EXPECT_EQ(bar->tipWindow()->text(), "New");
  EXPECT_EQ(f.statusBar()->currentMessage(), "Creates a new PCD Layout");
  saveScreenshot(grabImage(bar->tipWindow()), "pcdforge_tool_tip");
  // The next button's tip comes without a new wait.
  over.command = 57666;
  // `now` stays the same over both passes, which proves that the change of button costs no waiting
  // time.
  bar->IdlePass(over, cursor);
  bar->IdlePass(over, cursor);
  ASSERT_TRUE(bar->tipWindow());
  EXPECT_EQ(bar->tipWindow()->text(), "Help");
  EXPECT_EQ(f.statusBar()->currentMessage(), "List Help topics");
  // Leaving the bar hides it and gives the status bar its idle prompt.
  HoverProbe away;
  // A default probe is outside the bar.
  bar->IdlePass(away, cursor);
  EXPECT_FALSE(bar->tipWindow());
  EXPECT_EQ(f.statusBar()->currentMessage(), "For Help, press F1");
}

TEST_F(PcdFrameTest, ATipNearTheBottomOfTheScreenOpensAboveTheCursor) {
  CMainFrame& f = make(false);
  f.show();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  HoverProbe over;
  over.inBar = true;
  over.command = 57601;
  // Three pixels above the bottom edge there is no room for a tip below the cursor.
  const QPoint low(100, screen.bottom() - 3);
  f.toolBar()->IdlePass(over, low);
  now += 2000;
  f.toolBar()->IdlePass(over, low);
  ASSERT_TRUE(f.toolBar()->tipWindow());
  EXPECT_EQ(f.toolBar()->tipWindow()->text(), "Open");
  EXPECT_LT(f.toolBar()->tipWindow()->geometry().bottom(), low.y());
  const QPoint high(screen.right() - 2, 40);  // and pulled in from the right edge
  // Changing the command brings up the new tip without moving the clock. At this height there is
  // room below, so only the horizontal position has to give way.
  over.command = 57603;
  f.toolBar()->IdlePass(over, high);
  ASSERT_TRUE(f.toolBar()->tipWindow());
  EXPECT_GT(f.toolBar()->tipWindow()->y(), high.y());
  EXPECT_LE(f.toolBar()->tipWindow()->geometry().right(), screen.width() - 6);
}

// Drives the tracker without a window and passes the time in directly.
TEST(PcdTipTracker, FlyByAloneAndNeither) {
  TipSettings s;
  s.tips = false;
  TipTracker flyBy(s);
  HoverProbe over;
  over.inBar = true;
  over.command = 32786;
  EXPECT_EQ(flyBy.Idle(over, 10).prompt, 0u);  // starts the hover
  const TipTracker::Step step = flyBy.Idle(over, 11);
  EXPECT_EQ(step.prompt, 32786u);  // without tips no wait: the status bar changes at once
  EXPECT_FALSE(step.showTip);

  // `tips` is still false from above, so now both kinds of help are off. Even long after the wait
  // the tracker gives no tip and no prompt and asks for no further idle time.
  s.flyBy = false;
  TipTracker neither(s);
  for (std::uint32_t t : {10u, 5000u, 9000u}) {
    const TipTracker::Step n = neither.Idle(over, t);
    EXPECT_FALSE(n.showTip || n.prompt || n.keepGoing);
  }
}

TEST_F(PcdFrameTest, CaptionNoteAndTitleStrip) {
  QWidget owner;
  owner.resize(500, 300);
  CCaptionWnd* note = nullptr;
  // The note receives the address of the pointer that holds it and clears it on destruction, which
  // the check after the delete relies on.
  note = new CCaptionWnd(&owner, 13, &note);
  owner.show();
  EXPECT_EQ(note->text().toStdString(), stringOf(13));
  EXPECT_EQ(note->y(), 20);
  EXPECT_EQ(CCaptionWnd::LiveCount(), 1);
  saveScreenshot(grabImage(&owner), "pcdforge_caption");
  delete note;
  EXPECT_EQ(note, nullptr);
  EXPECT_EQ(CCaptionWnd::LiveCount(), 0);

  CTitleWnd title;
  auto* child = new QWidget;
  title.resize(200, 120);
  title.SetChild(child, 14);  // wider than the strip: clipped
  title.show();
  // The child starts one pixel below the strip and fills the remaining height, whatever
  // StripHeight returns.
  EXPECT_EQ(child->geometry(), QRect(0, title.StripHeight() + 1, 200, 120 - title.StripHeight() - 1));
  saveScreenshot(grabImage(&title), "pcdforge_title_bar");

  CSplashWnd splash;
  splash.show();
  auto* picture = splash.findChild<CPictureCtrl*>(QStringLiteral("control_1071"));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->BitmapSize(), QSize(336, 398));
  saveScreenshot(grabImage(&splash), "pcdforge_splash");
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // sendEvent delivers the press before it returns, so the splash must already be hidden on the
  // next line.
  QApplication::sendEvent(&splash, &press);
  EXPECT_FALSE(splash.isVisible());

  // The arguments are a colour count and a depth in bits, such as 16 colours for 4 bits. A count
  // of -1 at 24 bits gets the same bitmap as 256 colours.
  EXPECT_EQ(CSplashWnd::BitmapFor(256, 8), 135);
  EXPECT_EQ(CSplashWnd::BitmapFor(-1, 24), 135);
  EXPECT_EQ(CSplashWnd::BitmapFor(2, 1), 141);
  EXPECT_EQ(CSplashWnd::BitmapFor(16, 4), 140);
}

TEST_F(PcdFrameTest, TipSettingsAreWrittenBackWithTheWaitInUse) {
  // The values must be in the profile before the frame is made, and resetting the frame is what
  // writes the settings back. The wait of 200 returns as 1500 and the style 5 as 0, while FlyBy,
  // not set here, is written as 1.
  ASSERT_TRUE(profile.WriteProfileInt("ToolTips", "Wait", 200));
  ASSERT_TRUE(profile.WriteProfileInt("ToolTips", "BoxStyle", 5));
  make(false);
  frame.reset();
  EXPECT_EQ(profile.GetProfileInt("ToolTips", "Wait", 0), 1500);
  EXPECT_EQ(profile.GetProfileInt("ToolTips", "BoxStyle", -1), 0);
  EXPECT_EQ(profile.GetProfileInt("ToolTips", "FlyBy", -1), 1);
}

}  // namespace
}  // namespace photocd::app
