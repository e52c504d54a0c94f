// The small windows offscreen: the tab window with and without tabs, the disabled tool button,
// profile sections in the application profile and in a file, the splash window's picture file
// (read as a picture, never run), and the simulator's panel; PNGs of the splash, the cue card
// and the panel.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>

#include "apps/vcdforge/panes/profile_section.h"
#include "apps/vcdforge/panes/simulator/player_panel.h"
#include "apps/vcdforge/panes/splash.h"
#include "apps/vcdforge/panes/tab_window.h"
#include "apps/vcdforge/panes/tests/pane_fixture.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_timer.h"

namespace vcdforge::panes {
namespace {

class SmallWindowsTest : public platform::testing::HomeFixture {
 protected:
  platform::Profile profile{"Software\\Halvane Corp\\Test Panes"};
};

TEST_F(SmallWindowsTest, TabWindowWithoutTabsShowsItsPaneAtFullWidth) {
  CTabWnd wnd;
  wnd.InitTabWnd(false, "Clips in Video CD Layout");
  auto* pane = new QWidget(&wnd);
  wnd.AddPane(pane);
  wnd.resize(300, 200);
  wnd.show();
  QApplication::processEvents();
  int th = wnd.TitleSize().height();
  EXPECT_EQ(pane->geometry(), QRect(0, th + 14, 300, 200 - th - 14));
  ui::testing::saveScreenshot(ui::testing::grabImage(&wnd), "vcdforge_tab_window_single");
}

TEST_F(SmallWindowsTest, TabWindowSwitchesPanes) {
  CTabWnd wnd;
  wnd.InitTabWnd(true, "Contents of Video CD Layout");
  auto* menus = new QWidget(&wnd);
  auto* sequences = new QWidget(&wnd);
  wnd.AddPane(menus, "Menus");
  wnd.AddPane(sequences, "Sequences");
  wnd.AddPane(new QWidget(&wnd));
  wnd.resize(300, 200);
  wnd.show();
  QApplication::processEvents();
  EXPECT_EQ(wnd.Tabs()->tabText(2), "NoNameTab");
  EXPECT_TRUE(menus->isVisible());
  EXPECT_FALSE(sequences->isVisible());
  EXPECT_EQ(menus->x(), 6);
  wnd.SelectTab(1);
  EXPECT_EQ(wnd.Current(), 1);
  EXPECT_FALSE(menus->isVisible());
  EXPECT_TRUE(sequences->isVisible());
  wnd.Tabs()->setCurrentIndex(0);  // the user clicks a tab
  EXPECT_TRUE(menus->isVisible());
  wnd.SelectTab(0);  // already current: nothing
  wnd.SelectTab(7);
  EXPECT_EQ(wnd.Current(), 0);
  ui::testing::saveScreenshot(ui::testing::grabImage(&wnd), "vcdforge_tab_window_tabs");
}

TEST_F(SmallWindowsTest, DisabledToolButtonShowsOnlyTheEmbossedImage) {
  QPixmap strip(32, 15);
  strip.fill(QApplication::palette().color(QPalette::Button));
  {
    QPainter p(&strip);
    p.fillRect(QRect(4, 3, 8, 8), Qt::red);
  }
  CToolButton button;
  button.SetImage(strip, 0);
  button.resize(30, 24);
  auto hasRed = [&] {
    QImage img = button.grab().toImage();
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y) == QColor(Qt::red)) return true;
    return false;
  };
  EXPECT_TRUE(hasRed());
  button.setEnabled(false);
  EXPECT_FALSE(hasRed());
}

TEST_F(SmallWindowsTest, ProfileSectionsInTheProfileAndInAFile) {
  CProfileSection own("Settings", profile);
  EXPECT_EQ(own.GetInt("bCueCards", 1), 1);
  ASSERT_TRUE(own.WriteInt("bCueCards", 0));
  EXPECT_EQ(profile.GetProfileInt("Settings", "bCueCards", 1), 0);
  EXPECT_TRUE(own.WriteString("Name", "value"));
  EXPECT_EQ(own.GetString("Name", ""), "value");

  platform::testing::TempDir dir;
  CProfileSection file("Settings", profile, dir / "private.ini");
  EXPECT_EQ(file.GetInt("bCueCards", 5), 5);
  ASSERT_TRUE(file.WriteInt("bCueCards", 3));
  EXPECT_EQ(file.GetInt("bCueCards", 5), 3);
  EXPECT_EQ(profile.GetProfileInt("Settings", "bCueCards", 1), 0);  // untouched
  EXPECT_EQ(CProfileSection::SectionName(99999), "ResId = 99999");
}

TEST_F(SmallWindowsTest, SplashTakesAPictureFileAndFallsBackToItsOwn) {
  platform::testing::TempDir dir;
  // A picture named by the setting is shown.
  QImage red(50, 40, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((dir / "splash.png").string())));
  ASSERT_TRUE(profile.WriteProfileString("Settings", "VCDSPLASH", (dir / "splash.png").string()).isOk());
  {
    CSplashWnd splash(&profile, 256, "2.0");
    EXPECT_EQ(splash.Picture().size(), QSize(50, 40));
    EXPECT_EQ(splash.VersionText(), "Version 2.0");
  }
  // A library, a missing file or anything else that is no picture: the program's own picture,
  // chosen by the display's colours, and no message.
  {
    std::ofstream(dir / "splash.so") << "\x7f"
                                        "ELF not a picture";
  }
  struct Case {
    std::string file;
    int colours, id;
  } cases[] = {
      {(dir / "splash.so").string(), 20, 146}, {(dir / "missing.bmp").string(), 16, 141}, {"", 2, 143}, {"", -1, 146}};
  for (const Case& c : cases) {
    ASSERT_TRUE(profile.WriteProfileString("Settings", "VCDSPLASH", c.file).isOk());
    CSplashWnd splash(&profile, c.colours, "");
    EXPECT_EQ(splash.PictureId(), c.id) << c.colours;
    EXPECT_EQ(splash.Picture().size(), QSize(400, 400));
    EXPECT_TRUE(splash.VersionText().isEmpty());
  }
  // A click closes it and offers the wizard unless "Wizard"/"bLoadOnLaunch" is 0.
  int wizard = 0;
  auto* splash = new CSplashWnd(&profile, 256, "2.0");
  splash->SetWizardCommand([&] { ++wizard; });
  splash->show();
  ui::testing::saveScreenshot(ui::testing::grabImage(splash), "vcdforge_splash");
  testing::Click(splash, {10, 10});
  EXPECT_EQ(wizard, 1);
  ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnLaunch", 0).isOk());
  splash = new CSplashWnd(&profile, 256, "2.0");
  splash->SetWizardCommand([&] { ++wizard; });
  testing::Click(splash, {10, 10});
  EXPECT_EQ(wizard, 1);
  QApplication::processEvents();
}

struct PanelRes : CVideoResource {
  std::uint32_t GetPosition() const override { return 125; }
};

TEST_F(SmallWindowsTest, SimulatorPanel) {
  ui::ManualWindowTimers timers;
  testing::Layout l;
  auto res = std::make_unique<PanelRes>();
  res->frameCount = 250;
  res->frameRate = 25000;
  res->sourcePath = "/media/clip.mpg";
  int r = l.doc.m_resources.Add(std::move(res));
  auto item = std::make_unique<CPlayItem>();
  item->name = "Opening";
  item->SetResource(r, nullptr);
  l.doc.m_playItems.AddItem(std::move(item));
  l.AddPlayList("START_SEQUENCE", {0, 0});
  // The source check looks for the file on its volume: a folder of the test stands in.
  bool closed = false;
  struct Panel : CLayoutPlayerDlg {
    using CLayoutPlayerDlg::CLayoutPlayerDlg;
    bool SourceAvailable(CVideoResource&) override { return true; }
  };
  Panel panel(l.doc, nullptr);
  panel.SetClosed([&] { closed = true; });
  panel.PlayLayout(0, false);
  panel.show();
  ASSERT_TRUE(timers.tick(&panel, 5));
  EXPECT_EQ(panel.Player().GetTimeText(), "00:05");
  EXPECT_TRUE(panel.Button(1055)->isEnabled());
  EXPECT_FALSE(panel.Button(1052)->isEnabled());
  ui::testing::saveScreenshot(ui::testing::grabImage(&panel), "vcdforge_simulator_panel");
  // A colour change draws the button images again.
  int loads = panel.StripLoads();
  QPalette pal = panel.palette();
  pal.setColor(QPalette::Button, QColor(200, 180, 160));
  panel.setPalette(pal);
  EXPECT_EQ(panel.StripLoads(), loads + 1);
  panel.Button(1049)->click();  // Stop
  EXPECT_TRUE(closed);
  EXPECT_FALSE(timers.isSet(&panel, 5));
}

TEST_F(SmallWindowsTest, MiniPreviewHostsTheOnePlayerAndGoesWithIt) {
  ui::ManualWindowTimers timers;
  testing::Layout l;
  auto res = std::make_unique<PanelRes>();
  res->frameCount = 250;
  res->frameRate = 25000;
  int r = l.doc.m_resources.Add(std::move(res));
  auto item = std::make_unique<CPlayItem>();
  item->SetResource(r, nullptr);
  l.doc.m_playItems.AddItem(std::move(item));
  l.AddPlayList("START_SEQUENCE", {0});
  struct Panel : CLayoutPlayerDlg {
    using CLayoutPlayerDlg::CLayoutPlayerDlg;
    bool SourceAvailable(CVideoResource&) override { return true; }
  };
  QWidget owner;
  // A player already running (as on the wizard's page) moves into the window.
  auto* panel = new Panel(l.doc, nullptr);
  EXPECT_EQ(CLayoutPlayerDlg::Current(), panel);
  QPointer<CMiniPreviewWnd> window = new CMiniPreviewWnd(l.doc, nullptr, &owner, panel);
  EXPECT_EQ(window->windowTitle(), "MPEG Playback");
  EXPECT_EQ(window->Player(), panel);
  EXPECT_EQ(panel->parentWidget(), window.data());
  EXPECT_TRUE(window->isWindow());
  window->show();
  panel->PlayLayout(0, false);
  ASSERT_TRUE(timers.tick(panel, 5));
  EXPECT_GE(window->width(), panel->sizeHint().width());
  // Stop ends the player: the window goes with it, and no player is left.
  panel->Button(1049)->click();
  EXPECT_FALSE(window->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(CLayoutPlayerDlg::Current(), nullptr);
  // Without a running player the window makes its own.
  QPointer<CMiniPreviewWnd> second = new CMiniPreviewWnd(l.doc, nullptr, &owner);
  ASSERT_NE(second->Player(), nullptr);
  EXPECT_EQ(CLayoutPlayerDlg::Current(), second->Player());
  delete second;
  EXPECT_EQ(CLayoutPlayerDlg::Current(), nullptr);
}

}  // namespace
}  // namespace vcdforge::panes
