// The About box, the start-up window and the start-up check, offscreen.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "apps/discforge/shell/about_dlg.h"
#include "apps/discforge/shell/auto_insert.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/picture_wnd.h"
#include "apps/discforge/shell/shell_strings.h"
#include "apps/discforge/shell/splash_wnd.h"
#include "model/preferences/profile_store.h"
#include "platform/core/dynlib.h"
#include "platform/core/registry.h"
#include "platform/core/registry_observer.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/clock.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/testing/ui_testing.h"

using namespace discforge::shell;
namespace uit = ui::testing;
using platform::Hive;
using platform::RegistryKey;

namespace {

// Runs `body` as the modal loop of `dlg`.
void runModal(ui::CDialog& dlg, const std::function<void()>& body) {
  // The runner replaces the event loop inside DoModal, so body works on a dialog that has gone
  // through its real modal start, with its timer running. It holds references to this call's
  // arguments and must be removed once DoModal returns. An ASSERT that fails in body leaves body
  // alone; the dialog still closes with IDCANCEL.
  ui::CDialog::setModalRunner([&](ui::CDialog&) {
    body();
    return ui::IDCANCEL;
  });
  dlg.DoModal();
  ui::CDialog::setModalRunner(nullptr);
}

// Calls the timer handler directly, so n ticks take no real time and the animation state after
// them is exact.
void ticks(CAboutDlg& dlg, int n) {
  for (int i = 0; i < n; ++i) dlg.OnTimer();
}

// Tests the dialog without an application object, which is why the string table has to be set by
// hand before a CAboutDlg is built.
class AboutTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::setStringTable(&discforgeStrings()); }
};

}  // namespace

TEST_F(AboutTest, ShowsTheBuildVersionAndOkStopsTheTimer) {
  CAboutDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "About Halvane Discforge");
  runModal(dlg, [&] {
    // The label is looked up by its object name, which is the control's number written as text.
    auto* version = dlg.findChild<QLabel*>("1220");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Version " DISCFORGE_VERSION));
    EXPECT_TRUE(dlg.timerActive());
    EXPECT_FALSE(dlg.fullImage()->isVisible());
    EXPECT_FALSE(dlg.fullImage()->isEnabled());
    ticks(dlg, 1);
    uit::saveScreenshot(uit::grabImage(&dlg), "about_small");
    dlg.OnOK();
    EXPECT_FALSE(dlg.timerActive());
  });
}

TEST_F(AboutTest, CreditLinesChooseTheirFont) {
  // A leading "\b" makes a heading and is cut from the text. "\x" stays in the text and takes the
  // heading state of the previous line, so the same line appears twice with different results. A
  // plain or empty line is not a heading, whatever came before it.
  struct Case {
    const char* line;
    bool previous;
    const char* text;
    bool heading;
  } cases[] = {
      {"\\bHeading", false, "Heading", true}, {"Plain", true, "Plain", false}, {"\\xSame", true, "\\xSame", true},
      {"\\xSame", false, "\\xSame", false},   {"", true, "", false},           {"\\b", false, "", true},
  };
  for (const Case& c : cases) {
    const auto style = CAboutDlg::creditStyle(QString::fromLatin1(c.line), c.previous);
    EXPECT_EQ(style.text, QString::fromLatin1(c.text)) << c.line;
    EXPECT_EQ(style.heading, c.heading) << c.line << " after " << c.previous;
  }
  CAboutDlg dlg;
  // The program's credits: CR LF lines, a heading first.
  ASSERT_FALSE(dlg.credits().isEmpty());
  EXPECT_TRUE(dlg.credits().front().startsWith("\\b"));
  for (const QString& line : dlg.credits())
    EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n')) << line.toStdString();
  dlg.credits().clear();
  // The explicit length of 20 carries the text past its embedded NUL: 15 bytes of lines, the NUL
  // and 4 bytes of "junk". Reading must end at the NUL. The blank line in the middle is kept as an
  // empty string, while the final CR LF adds no line of its own.
  dlg.LoadCredits(QByteArray("\\bA\r\nB\r\n\r\n\\cC\r\n\0junk", 20));
  EXPECT_EQ(dlg.credits(), (QStringList{"\\bA", "B", "", "\\cC"}));
  // Both fonts are the platform's sans-serif at 12 points; the heading bold and underlined.
  for (const QFont* f : {&dlg.normalFont(), &dlg.headingFont()}) {
    EXPECT_EQ(f->pointSize(), 12);
    EXPECT_EQ(f->styleHint(), QFont::SansSerif);
  }
  EXPECT_FALSE(dlg.normalFont().bold() || dlg.normalFont().underline());
  EXPECT_TRUE(dlg.headingFont().bold() && dlg.headingFont().underline());
}

TEST_F(AboutTest, FigureStandsStillForSeventyTicksThenDriftsAsSeeded) {
  CAboutDlg dlg;
  runModal(dlg, [&] {
    // The seed is set before the standstill, yet the first number, 41, turns up in the
    // acceleration of tick 71. The 70 still ticks therefore must not draw random numbers, or all
    // the values expected below would shift.
    dlg.random().seed(1);  // 41 18467 6334 26500 19169 15724 11478 29358 26962
    dlg.OnTimer();
    const QImage first = dlg.frame();
    for (int i = 1; i < 70; ++i) {
      dlg.OnTimer();
      ASSERT_EQ(dlg.frame(), first) << "tick " << i + 1;
    }
    // The delay has just run out, but nothing has moved yet; the next tick is the first to change
    // an acceleration.
    EXPECT_EQ(dlg.startDelay(), 0);
    EXPECT_EQ(dlg.angles(), (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(dlg.accelerations(), (std::array<double, 3>{0, 0, 0}));
    // rand() % 100 - 50, times 0.00001, per axis in turn.
    struct Step {
      // Each tick adds the old speed to the angle, then the old acceleration to the speed, then a
      // random amount to the acceleration. For the first axis 41 gives 41 - 50 = -9, and 26500
      // gives 0 - 50 = -50, so the acceleration goes from -9e-5 to -59e-5. The speed follows one
      // tick later (-9e-5, then -9e-5 - 59e-5 = -68e-5) and the angle two ticks later.
      std::array<double, 3> angle, speed, acceleration;
    } steps[] = {
        {{0, 0, 0}, {0, 0, 0}, {-9e-5, 17e-5, -16e-5}},
        {{0, 0, 0}, {-9e-5, 17e-5, -16e-5}, {-59e-5, 36e-5, -42e-5}},
        {{-9e-5, 17e-5, -16e-5}, {-68e-5, 53e-5, -58e-5}, {-31e-5, 44e-5, -30e-5}},
    };
    for (const Step& s : steps) {
      dlg.OnTimer();
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(dlg.angles()[a], s.angle[a], 1e-12) << a;
        EXPECT_NEAR(dlg.speeds()[a], s.speed[a], 1e-12) << a;
        EXPECT_NEAR(dlg.accelerations()[a], s.acceleration[a], 1e-12) << a;
      }
    }
  });
}

TEST_F(AboutTest, SpeedsBeyondTheLimitAreClampedAndTheirAccelerationTurned) {
  CAboutDlg dlg;
  runModal(dlg, [&] {
    // Uses up the start delay, during which a tick would leave speeds and angles unchanged.
    ticks(dlg, 70);
    dlg.random().seed(1);  // -9e-5, 17e-5, -16e-5 for the three axes
    // The first two axes sit just inside the limit of 0.15 and are pushed over it from either
    // side: 0.1499 + 0.01 = 0.1599 is cut to 0.15. The third reaches 0.11 and shows the ordinary
    // path.
    dlg.speeds() = {0.1499, -0.1499, 0.1};
    dlg.accelerations() = {0.01, -0.01, 0.01};
    dlg.OnTimer();
    EXPECT_DOUBLE_EQ(dlg.speeds()[0], 0.15);
    // The random amount is added before the turn: 0.01 - 0.00009 = 0.00991, times -0.5, gives
    // -0.004955. The sign change pulls the speed back from the limit on later ticks.
    EXPECT_NEAR(dlg.accelerations()[0], (0.01 - 9e-5) * -0.5, 1e-15);
    EXPECT_DOUBLE_EQ(dlg.speeds()[1], -0.15);
    EXPECT_NEAR(dlg.accelerations()[1], (-0.01 + 17e-5) * -0.5, 1e-15);
    EXPECT_NEAR(dlg.speeds()[2], 0.11, 1e-15);  // within the limit: left alone
    EXPECT_NEAR(dlg.accelerations()[2], 0.01 - 16e-5, 1e-15);
    // The angle has grown by the speed from before this tick, not by the clamped 0.15.
    EXPECT_NEAR(dlg.angles()[0], 0.1499, 1e-15);
  });
}

TEST_F(AboutTest, RotationAndProjectionOfAModelPoint) {
  CAboutDlg dlg;
  // The expected numbers below are worked out from this point, so the test stops here if the model
  // differs.
  ASSERT_EQ(CAboutDlg::model()[0], (CAboutDlg::Point3{50, 0, 0}));
  // Point 0 less the centre (950, 900, 150) is (-900, -900, -150); each step truncates toward 0.
  struct Case {
    std::array<double, 3> angles;
    CAboutDlg::Point3 rotated;
  } cases[] = {
      {{0, 0, 0}, {-900, -900, -150}},
      {{0, 0.5, 0}, {-717, -900, -563}},   // x-z plane
      {{0.5, 0, 0}, {-900, -717, -563}},   // y-z plane
      {{0, 0, 0.5}, {-358, -1221, -150}},  // x-y plane
  };
  for (const Case& c : cases) {
    // RotatePoints starts from the model and not from its last result, so the cases don't build on
    // each other. For the second case x is -900 cos 0.5 + 150 sin 0.5 = -717.9, cut to -717, and z
    // is -900 sin 0.5 - 150 cos 0.5 = -563.1, cut to -563.
    dlg.angles() = c.angles;
    dlg.RotatePoints();
    EXPECT_EQ(dlg.points()[0], c.rotated) << c.angles[0] << " " << c.angles[1] << " " << c.angles[2];
  }
  // In the small picture (49 x 56): centre (24, 28), scale 24 * 32768 / 8191 = 96, z' = 5437,
  // distance sqrt(717^2 + 900^2 + 5437^2) = 5557.4.
  dlg.angles() = {0, 0.5, 0};
  // The projection overwrites the rotated points in place, so a fresh rotation has to come before
  // each projection.
  dlg.RotatePoints();
  dlg.ProjectPoints(49, 56);
  // The offsets are -717 * 96 / 5437 = -12.66 and -900 * 96 / 5437 = -15.89, both cut toward zero
  // before the centre is added. The third coordinate no longer holds z but the distance to the
  // point.
  EXPECT_EQ(dlg.points()[0], (CAboutDlg::Point3{24 - 12, 28 - 15, 5557}));
}

TEST_F(AboutTest, ClickEnlargesThePictureAndScrollsTheCredits) {
  CAboutDlg dlg;
  runModal(dlg, [&] {
    QWidget* picture = dlg.picture();
    const QSize small = picture->size();
    EXPECT_EQ(small, QSize(49, 56));
    ticks(dlg, 80);
    static_cast<QPushButton*>(picture)->click();
    EXPECT_TRUE(dlg.enlarged());
    EXPECT_EQ(picture->size(), dlg.fullImage()->size());
    EXPECT_EQ(dlg.scrollOffset(), -100);
    // The offset grows by one per tick, so 99 ticks bring it from -100 to -1, one short of the
    // first line's entry.
    ticks(dlg, 99);
    EXPECT_EQ(dlg.linesDrawn(), 0);
    uit::saveScreenshot(uit::grabImage(&dlg), "about_enlarged");
    dlg.OnTimer();
    EXPECT_EQ(dlg.linesDrawn(), 1) << "the first line enters at the bottom 100 ticks after the click";
    ticks(dlg, 60);
    EXPECT_GT(dlg.linesDrawn(), 1);
    uit::saveScreenshot(uit::grabImage(&dlg), "about_credits");

    // The offset restarts once the last line is more than 40 pixels above the top: after
    // (lines - 1) x line height + H + 41 ticks counted from the click's -100.
    const int lineHeight = QFontMetrics(dlg.normalFont(), &dlg.frame()).height();
    const int H = picture->height();
    // The last line's top is at H + (lines - 1) * lineHeight - offset. With 2 lines of 20 pixels
    // and H = 300, offset 360 puts it at -40, which is still allowed, and 361 puts it at -41,
    // which restarts the text.
    const int restartAt = int(dlg.credits().size() - 1) * lineHeight + H + 41;
    // The current offset is subtracted because ticks have already been spent since the click; this
    // stops one tick before the restart.
    ticks(dlg, restartAt - 1 - dlg.scrollOffset());
    EXPECT_EQ(dlg.scrollOffset(), restartAt - 1);
    dlg.OnTimer();
    // The restart goes to 0 and not to -100, so the wait of 100 ticks belongs to a click alone.
    EXPECT_EQ(dlg.scrollOffset(), 0);

    // A text shorter than the picture still waits until its last line is 40 pixels above the top.
    dlg.credits() = QStringList{"\\bShort", "credits"};
    // Two clicks shrink and enlarge the picture again, which puts the offset back to -100 for the
    // new text.
    static_cast<QPushButton*>(picture)->click();
    EXPECT_EQ(picture->size(), small);
    static_cast<QPushButton*>(picture)->click();
    const int shortRestart = lineHeight + H + 41;
    // Two lines leave one line height in the sum, and the extra 100 ticks cover the way from -100
    // to 0.
    ticks(dlg, shortRestart + 100 - 1);
    EXPECT_EQ(dlg.scrollOffset(), shortRestart - 1);
    dlg.OnTimer();
    EXPECT_EQ(dlg.scrollOffset(), 0);

    static_cast<QPushButton*>(picture)->click();
    EXPECT_FALSE(dlg.enlarged());
    EXPECT_EQ(picture->size(), small);
    dlg.OnTimer();
    EXPECT_EQ(dlg.frame().size(), small);
  });
}

namespace {

// Runs the start-up with a hand-driven clock and scripted message boxes, so splash times are exact
// and no box waits for a user. Tests reach the splash through start and the application's idle
// calls, or build a CSplashWnd directly to look at its picture. Names of libraries being loaded
// are collected in loaded.
class SplashTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ui::setStringTable(&discforgeStrings());
    // The observer writes to this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    platform::DynamicLibrary::setLoadObserver([this](const std::string& name) { loaded.push_back(name); });
  }
  void TearDown() override {
    platform::DynamicLibrary::setLoadObserver(nullptr);
    // The picture folder is set outside the fixture and would otherwise carry over into the next
    // test.
    SetSplashPictureFolder(QString());
    HomeFixture::TearDown();
  }
  std::unique_ptr<CCDWriterApp> start(std::unique_ptr<discforge::preferences::MemoryProfile> profile = nullptr) {
    if (!profile) profile = std::make_unique<discforge::preferences::MemoryProfile>();
    profile->writeInt("Settings", "bBypassMciTest", 1);
    profileView = profile.get();
    auto app = std::make_unique<CCDWriterApp>(QStringList{"discforge"}, std::move(profile));
    // Queued before InitInstance because, without a splash, the offer appears during that call.
    // With a splash it waits until the splash has ended.
    boxes.answer(ui::IDNO);  // the first run's offer of the System Tests
    EXPECT_TRUE(app->InitInstance());
    return app;
  }
  // A profile on which the upgrade reminder is due, with this splash time.
  static std::unique_ptr<discforge::preferences::MemoryProfile> reminderDue(int seconds) {
    auto p = std::make_unique<discforge::preferences::MemoryProfile>();
    p->writeString("UpgInfo", "install", "2000_01_01");
    p->writeString("UpgInfo", "UpgDate", "2001_01_01");
    p->writeInt("UpgInfo", "nSplashes", 2);
    // The entry is in seconds while the clock advances in milliseconds: 5 here means that the
    // splash is still up at 5000 ms.
    p->writeInt("UpgInfo", "nSplashTime", seconds);
    return p;
  }
  ui::ManualClock clock;
  ui::ScriptedMessageBoxes boxes;
  discforge::preferences::MemoryProfile* profileView = nullptr;
  std::vector<std::string> loaded;
};

}  // namespace

TEST_F(SplashTest, ShownUnlessTheProfileSaysNo) {
  // A missing entry counts as 1. While the splash shows, the main frame is disabled and the
  // first-run box 167 is held back; without a splash both steps are complete when start returns.
  struct Case {
    int value;  // -1: missing
    bool shown;
  } cases[] = {{-1, true}, {1, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The scripted boxes belong to the fixture and are shared by the cases, so box 167 from an
    // earlier case must be dropped.
    boxes.clear();
    auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
    if (c.value >= 0) profile->writeInt("Settings", "bShowSplash", c.value);
    auto app = start(std::move(profile));
    EXPECT_EQ(app->splash() != nullptr, c.shown);
    EXPECT_EQ(app->mainFrame()->isEnabled(), !c.shown);
    EXPECT_EQ(app->firstRunDone(), !c.shown);
    EXPECT_EQ(boxes.shownIds(), c.shown ? std::vector<unsigned>{} : std::vector<unsigned>{167});
    app->ExitInstance();
  }
}

TEST_F(SplashTest, ClosesAfter3000MsAndRunsTheFirstRunActionsOnce) {
  auto app = start();
  CSplashWnd* splash = app->splash();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(splash->findChild<QLabel*>("1220")->text(), QStringLiteral("Version " DISCFORGE_VERSION));
  uit::saveScreenshot(uit::grabImage(splash), "splash");
  // The limit is exclusive: at exactly 3000 ms the splash stays, and the first idle call at 3001
  // ms ends it. Advancing the clock does not close it by itself; OnIdle makes the check.
  clock.advance(3000);
  EXPECT_TRUE(app->OnIdle(5)) << "more idle time is wanted while the splash shows";
  EXPECT_NE(app->splash(), nullptr);
  EXPECT_FALSE(app->mainFrame()->isEnabled());
  clock.advance(1);
  app->OnIdle(5);
  EXPECT_EQ(app->splash(), nullptr);
  EXPECT_FALSE(splash->isVisible());
  EXPECT_TRUE(app->mainFrame()->isEnabled());
  EXPECT_TRUE(app->firstRunDone());
  EXPECT_TRUE(app->welcomeAtLaunch());
  // Later idle calls must not repeat the first-run actions, so box 167 is still listed once.
  clock.advance(10000);
  app->OnIdle(0);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{167});
  app->ExitInstance();
}

TEST_F(SplashTest, AClickEndsItEarly) {
  auto app = start();
  CSplashWnd* splash = app->splash();
  ASSERT_NE(splash, nullptr);
  clock.advance(500);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // The click takes effect within the event itself; no idle call is needed before the splash is
  // gone and the first-run actions have run.
  QApplication::sendEvent(splash->picture(), &press);  // the picture passes it to the window
  EXPECT_EQ(app->splash(), nullptr);
  EXPECT_TRUE(app->mainFrame()->isEnabled());
  EXPECT_TRUE(app->firstRunDone());
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{167});
  // Passing the normal closing time afterwards must not end the splash a second time and offer the
  // System Tests again.
  clock.advance(3000);
  app->OnIdle(0);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{167});
  app->ExitInstance();
}

TEST_F(SplashTest, UpgradeSplashWaitsItsOwnTimeEvenWhenSwitchedOff) {
  auto profile = reminderDue(5);
  // A due upgrade reminder overrides this switch, and its own time of 5 seconds replaces the usual
  // 3000 ms.
  profile->writeInt("Settings", "bShowSplash", 0);
  auto app = start(std::move(profile));
  ASSERT_NE(app->splash(), nullptr);
  clock.advance(5000);
  app->OnIdle(0);
  EXPECT_NE(app->splash(), nullptr);
  EXPECT_FALSE(app->firstRunDone());
  clock.advance(1);
  app->OnIdle(0);
  EXPECT_EQ(app->splash(), nullptr);
  EXPECT_TRUE(app->firstRunDone());
  app->ExitInstance();
}

TEST_F(SplashTest, PictureFollowsTheScreenDepth) {
  // Depth 1 gets the monochrome picture, 2 to 4 the 16-colour one and 8 or more the 256-colour
  // one.
  const std::pair<int, unsigned> cases[] = {{1, 141}, {2, 140},  {3, 140},  {4, 140},
                                            {8, 135}, {16, 135}, {24, 135}, {32, 135}};
  for (auto [depth, bitmap] : cases) EXPECT_EQ(SplashBitmapForDepth(depth), bitmap) << depth;
  // The three pictures: 400 x 400 palette pictures of 8, 4 and 1 bits (the PNG header's bit depth
  // and colour type 3).
  const std::pair<unsigned, int> bits[] = {{135, 8}, {140, 4}, {141, 1}};
  for (auto [id, depth] : bits) {
    QFile file(bitmapResource(id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << id;
    const QByteArray png = file.readAll();
    // A PNG starts with 8 signature bytes, then the header chunk's length and type (8 bytes) and
    // the width and height (8 bytes), so the bit depth is at byte 24 and the colour type at 25.
    // The size check keeps both reads in range.
    ASSERT_GT(png.size(), 26) << id;
    EXPECT_EQ(int(png[24]), depth) << id;
    EXPECT_EQ(int(png[25]), 3) << id;
    EXPECT_EQ(QImage::fromData(png).size(), QSize(400, 400)) << id;
  }
  discforge::preferences::MemoryProfile profile;
  CSplashWnd splash(profile);
  ASSERT_TRUE(splash.Create(nullptr));
  // The test platform decides the screen depth, so the expected picture is derived from it rather
  // than fixed.
  const int depth = QGuiApplication::primaryScreen()->depth();
  EXPECT_EQ(splash.pictureSource(), bitmapResource(SplashBitmapForDepth(depth)));
  EXPECT_EQ(splash.picture()->picture(), QImage(bitmapResource(SplashBitmapForDepth(depth))));
}

// "SPLASHDLL" and "OEMSPLASH" name picture files of the splash folder by bare name; nothing is
// loaded as a library, whatever they name.
TEST_F(SplashTest, NamedPicturesAreFilesOfTheSplashFolderOnly) {
  platform::testing::TempDir dir;
  const QString folder = QString::fromStdString((dir.path() / "splash").string());
  QDir().mkpath(folder);
  SetSplashPictureFolder(folder);
  QImage oem(400, 400, QImage::Format_RGB32);
  oem.fill(Qt::darkGreen);
  ASSERT_TRUE(oem.save(folder + "/oem.png"));
  QImage upgrade(400, 400, QImage::Format_RGB32);
  upgrade.fill(Qt::darkBlue);
  ASSERT_TRUE(upgrade.save(folder + "/upgrade.png"));
  ASSERT_TRUE(oem.save(QString::fromStdString(dir.path().string()) + "/outside.png"));
  platform::testing::writeFile(dir.path() / "splash" / "libsplash.so", {'E', 'L', 'F'});
  // Kept in a named string because the table below holds a pointer into it.
  const std::string outside = (dir.path() / "outside.png").string();

  // An upgrade splash tries SPLASHDLL first, then OEMSPLASH, then the program's own picture; an
  // ordinary splash skips SPLASHDLL. A name that can't be used falls through to the next choice,
  // as missing.png does to oem.png in the first case.
  struct Case {
    bool upgradeFlag;
    const char* splashDll;
    const char* oemSplash;
    QString want;  // "" for the program's own picture
  } cases[] = {
      {true, "missing.png", "oem.png", folder + "/oem.png"},
      {true, "upgrade.png", "oem.png", folder + "/upgrade.png"},
      {false, "upgrade.png", "oem.png", folder + "/oem.png"},  // not an upgrade splash
      {true, "", "", ""},
      {true, "libsplash.so", "", ""},     // not a picture
      {false, "", "../outside.png", ""},  // not a bare name
      {false, "", outside.c_str(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.splashDll) + " | " + c.oemSplash);
    discforge::preferences::MemoryProfile profile;
    profile.writeString("UpgInfo", "SPLASHDLL", c.splashDll);
    profile.writeString("Settings", "OEMSPLASH", c.oemSplash);
    CSplashWnd splash(profile);
    // The flag has to be set before Create, which is where the picture is chosen.
    splash.SetUpgradeSplash(c.upgradeFlag);
    ASSERT_TRUE(splash.Create(nullptr));
    const QString want =
        c.want.isEmpty() ? bitmapResource(SplashBitmapForDepth(QGuiApplication::primaryScreen()->depth())) : c.want;
    EXPECT_EQ(splash.pictureSource(), want);
    // Both sides are brought to one pixel format, since palette and true-colour pictures would
    // otherwise differ by format alone.
    EXPECT_EQ(splash.picture()->picture().convertToFormat(QImage::Format_RGB32),
              QImage(want).convertToFormat(QImage::Format_RGB32));
  }
  // The message is evaluated just when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(loaded.empty()) << loaded.front();
}

namespace {
// The observer is a free function without captured state, so its count lives at namespace scope
// and is reset before each use.
int registryAccesses = 0;
void countAccess(Hive) { ++registryAccesses; }
}  // namespace

// The check is off: it reads no key and asks nothing, whatever the hives hold.
TEST_F(SplashTest, AutoInsertCheckReadsNothingAndAsksNothing) {
  // The empty pass comes first because the entries written in the second stay in the registry for
  // the rest of the test.
  for (bool populated : {false, true}) {
    SCOPED_TRACE(populated);
    if (populated) {
      const std::string product = "SOFTWARE\\Halvane Corp\\Halvane Discforge";
      ASSERT_TRUE(
          RegistryKey(Hive::localMachine, product + "\\devices").setString("Recorder 1", "0,ACME,CD WRITER,1").isOk());
      RegistryKey instance(Hive::localMachine, "Enum\\SCSI\\ACME____CD_WRITER_______1.00\\0");
      ASSERT_TRUE(instance.setBinary("AutoInsertNotification", std::vector<std::uint8_t>{1}).isOk());
      RegistryKey cdrom(Hive::localMachine, "Enum\\SCSI\\ACME____CDROM___________1.00\\0");
      ASSERT_TRUE(cdrom.setString("Class", "CDROM").isOk());
      ASSERT_TRUE(cdrom.setString("CurrentDriveLetterAssignment", "D").isOk());
      ASSERT_TRUE(cdrom.setBinary("AutoInsertNotification", std::vector<std::uint8_t>{1}).isOk());
    }
    // The counter is reset and the observer installed after the entries are written, so the
    // setup's own registry accesses don't count.
    registryAccesses = 0;
    platform::setRegistryAccessObserver(&countAccess);
    EXPECT_EQ(CAutoInsertNotify().IsCheckEnabled(), 0);
    CheckAutoInsertNotification();
    platform::setRegistryAccessObserver(nullptr);
    EXPECT_EQ(registryAccesses, 0);
    EXPECT_TRUE(boxes.shown().empty());
  }
  // The observer does see registry reads.
  platform::setRegistryAccessObserver(&countAccess);
  (void)RegistryKey(Hive::localMachine, "Enum\\SCSI").exists();
  platform::setRegistryAccessObserver(nullptr);
  // Without this, an observer that was not called at all would also give the zero counts above.
  EXPECT_GT(registryAccesses, 0);
}

TEST_F(SplashTest, AboutCommandRunsTheAboutBox) {
  auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
  // With the splash off, the first run is finished and the main frame enabled by the time the
  // command is sent.
  profile->writeInt("Settings", "bShowSplash", 0);
  auto app = start(std::move(profile));
  QString shown;
  bool timer = false;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    shown = d.objectName();
    // The timer is read before OnOK, which stops it.
    timer = static_cast<CAboutDlg&>(d).timerActive();
    d.OnOK();
    return ui::IDOK;
  });
  EXPECT_TRUE(app->mainFrame()->executeCommand(57664));
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(shown, "CAboutDlg");
  EXPECT_TRUE(timer);
  // Box 167 comes from the first run inside start; the About command adds none.
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{167}) << "no message box for About";
  app->ExitInstance();
}
