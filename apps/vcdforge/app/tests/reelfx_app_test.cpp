/*
 * Starts the program object inside the test process and drives it through start-up, the wizard
 * offers, the file commands and registration. The fixture replaces the outside world: the clock is
 * a plain number, the wizard and the error line append to lists, and message boxes and file
 * dialogs take scripted answers. Settings go into the profile before start() is called, since
 * start-up reads them, and an answer is queued before the command that asks for it. Wizard offers
 * are posted, so a test runs the event loop before it counts them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <memory>

#include "apps/vcdforge/app/about_dlg.h"
#include "apps/vcdforge/app/app_strings.h"
#include "apps/vcdforge/app/main_frame.h"
#include "apps/vcdforge/app/reelfx_app.h"
#include "apps/vcdforge/app/registration.h"
#include "apps/vcdforge/panes/layout_views.h"
#include "apps/vcdforge/panes/splash.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace vcdforge::app {
namespace {

namespace pt = platform::testing;

struct WizardRun {
  int mode;
  QString caption;
};

class ReelfxAppTest : public pt::HomeFixture {
 protected:
  void SetUp() override {
    pt::HomeFixture::SetUp();
    ui::setStringTable(&ProgramStrings());
  }
  void TearDown() override {
    // The app goes first, while the string table and the fixture's home are still there for
    // whatever its destructor does.
    app.reset();
    ui::setStringTable(nullptr);
    pt::HomeFixture::TearDown();
  }
  // The functions hold a pointer to the fixture, so the app that receives them must not outlive
  // it. A test changes single entries before passing the set to start().
  CReelfxApp::Services services() {
    CReelfxApp::Services s;
    s.discforgeInstalled = [] { return true; };
    s.runWizard = [this](int mode, const QString& caption, QWidget*) {
      wizards.push_back({mode, caption});
      return 1;
    };
    s.clock = [this] { return clock; };
    s.errorLine = [this](const std::string& line) { errors.push_back(line); };
    return s;
  }
  // Returns what InitInstance() does: empty when the program goes on to its event loop, otherwise
  // the number it ends with. The app is kept either way, so a test can check that no frame was
  // made.
  std::optional<int> start(const std::string& commandLine, CReelfxApp::Services s) {
    app = std::make_unique<CReelfxApp>(std::move(s), profile);
    return app->InitInstance(ParseCommandLine(commandLine), "/opt/halvane/vcdforge");
  }
  std::optional<int> start(const std::string& commandLine) { return start(commandLine, services()); }
  // Idle passes at the fake time `at`, as the event loop would run them.
  bool idleAt(std::uint32_t at) {
    // The time is set first because OnIdle() asks the clock service for it. The event pass
    // afterwards runs a wizard that the idle pass may have posted. The value returned is
    // OnIdle()'s own, true while the splash still waits.
    clock = at;
    const bool more = app->OnIdle(0);
    QApplication::processEvents();
    return more;
  }

  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  platform::Profile profile{kProfileKey};
  std::uint32_t clock = 50000;
  std::vector<WizardRun> wizards;
  std::vector<std::string> errors;
  std::unique_ptr<CReelfxApp> app;
};

TEST_F(ReelfxAppTest, SplashAndWizardOfferAtStartUp) {
  struct Case {
    const char* line;
    int showSplash, loadOnLaunch;
    bool splash;
    bool wizardAtStart;  // posted by start-up itself
    bool wizardAtIdle;   // offered by the idle pass that ends the splash
  };
  // Either spelling of a complete position, such as 10,20, skips the splash and offers the wizard
  // even with the launch setting 0. With the second number missing the splash is still skipped,
  // but the launch setting decides again: 0 gives no offer, 1 gives one.
  const Case cases[] = {
      {"", 1, 1, true, false, true},
      {"", 1, 0, true, false, false},
      {"", 0, 1, false, true, false},
      {"", 0, 0, false, false, false},
      {"/WINDOW:10,20", 1, 0, false, true, false},
      {"-window:10,20", 1, 1, false, true, false},
      {"/WINDOW:10", 1, 0, false, false, false},
      {"/WINDOW:10", 1, 1, false, true, false},
  };
  InstallVersionTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.line + "\" splash " + std::to_string(c.showSplash) + " launch " +
                 std::to_string(c.loadOnLaunch));
    ASSERT_TRUE(profile.WriteProfileInt("Settings", "bShowSplash", c.showSplash));
    ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnLaunch", c.loadOnLaunch));
    wizards.clear();
    // The previous case may have left the clock at 59000, and a splash begun then would not be due
    // to end at 53000.
    clock = 50000;
    ASSERT_EQ(start(c.line), std::nullopt);
    ASSERT_NE(app->Frame(), nullptr);
    EXPECT_EQ(app->Splash() != nullptr, c.splash);
    EXPECT_EQ(app->Frame()->isEnabled(), !c.splash);
    EXPECT_TRUE(wizards.empty());  // posted, not run inside start-up
    QApplication::processEvents();
    EXPECT_EQ(wizards.size(), c.wizardAtStart ? 1u : 0u);
    EXPECT_EQ(app->WizardLaunched(), c.wizardAtStart);
    if (c.splash) {
      // The splash names the build's version once.
      const auto* version = app->Splash()->findChild<QLabel*>("control_1092");
      ASSERT_NE(version, nullptr);
      EXPECT_EQ(version->text(), QStringLiteral("Version ") + QStringLiteral(VCDFORGE_VERSION));
      // At 52999 the splash is one short of its 3000, so the pass asks to be called again and
      // changes nothing. At 53000 it takes the splash down, enables the frame and, if the launch
      // setting is 1, offers the wizard.
      EXPECT_TRUE(idleAt(50000 + 2999));
      EXPECT_NE(app->Splash(), nullptr);
      EXPECT_TRUE(wizards.empty());
      EXPECT_FALSE(idleAt(50000 + 3000));
      EXPECT_EQ(app->Splash(), nullptr);
      EXPECT_TRUE(app->Frame()->isEnabled());
      EXPECT_EQ(wizards.size(), c.wizardAtIdle ? 1u : 0u);
      EXPECT_EQ(app->WizardLaunched(), c.wizardAtIdle);
      EXPECT_FALSE(idleAt(50000 + 9000));  // once only
      EXPECT_EQ(wizards.size(), c.wizardAtIdle ? 1u : 0u);
    }
    for (const WizardRun& w : wizards) {
      EXPECT_EQ(w.mode, 0);
      EXPECT_EQ(w.caption, "Reelforge Wizard");
    }
    EXPECT_EQ(app->Document()->m_lists.GetSize(), 1);  // a new layout: its start sequence
    app.reset();
  }
}

TEST_F(ReelfxAppTest, AClickOnTheSplashOffersTheWizardOnce) {
  // No settings are written here, so this runs on the defaults, under which the splash comes up
  // and the wizard is offered.
  ASSERT_EQ(start(""), std::nullopt);
  ASSERT_NE(app->Splash(), nullptr);
  QWidget* splash = app->Splash();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), splash->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(splash, &press);
  QApplication::processEvents();
  EXPECT_TRUE(app->Frame()->isEnabled());
  EXPECT_EQ(wizards.size(), 1u);
  // The idle pass that would have ended it offers nothing more.
  EXPECT_FALSE(idleAt(clock + 3000));
  QApplication::processEvents();
  EXPECT_EQ(wizards.size(), 1u);
  EXPECT_TRUE(app->WizardLaunched());
}

TEST_F(ReelfxAppTest, ALayoutNamedOnTheCommandLineOpensWhole) {
  // Folder and file name each hold a blank. The path is cut at the first one below, so with no
  // blank in the home folder's own path the pieces end in "my" and begin with "clips/summer
  // trip.vcl"; the second blank stays inside its piece.
  const std::filesystem::path file = home() / "my clips" / "summer trip.vcl";
  std::filesystem::create_directories(file.parent_path());
  {
    ASSERT_EQ(start(""), std::nullopt);
    app->Document()->m_strAlbumId = "SUMMER";
    ASSERT_TRUE(app->Document()->OnSaveDocument(file));
    app.reset();
  }
  // Only the splash is switched off. The wizard's launch setting keeps its default, which is on,
  // so the empty wizard list checked below is due to the named layout.
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "bShowSplash", 0));
  wizards.clear();
  // As the system hands over an unquoted name with blanks: in pieces, joined again.
  ASSERT_EQ(start(JoinArguments(
                {file.string().substr(0, file.string().find(' ')), file.string().substr(file.string().find(' ') + 1)})),
            std::nullopt);
  QApplication::processEvents();
  EXPECT_EQ(app->PathName(), file);
  EXPECT_EQ(app->Document()->m_strAlbumId, "SUMMER");
  EXPECT_EQ(app->Frame()->windowTitle(), "summer trip.vcl - Halvane Reelforge");
  EXPECT_TRUE(wizards.empty());  // a layout to open: no wizard

  // A layout cut short: a message naming it and why, and a new layout.
  const std::filesystem::path bad = home() / "bad.vcl";
  std::vector<std::uint8_t> bytes = pt::readFile(file);
  // Half the bytes still begin like a valid layout, so the reader meets the end of the file
  // partway through.
  bytes.resize(bytes.size() / 2);
  pt::writeFile(bad, bytes);
  app.reset();
  ASSERT_EQ(start(bad.string()), std::nullopt);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text.toStdString(),
            bad.string() +
                " could not be opened: the file ends before the Video CD layout does; it may have been cut short.");
  EXPECT_TRUE(app->PathName().empty());
  EXPECT_EQ(app->Document()->m_lists.GetSize(), 1);
}

TEST_F(ReelfxAppTest, StartUpEndsWithoutDiscforgeOrItsLinks) {
  auto s = services();
  s.discforgeInstalled = [] { return false; };
  EXPECT_EQ(start("", s), 1);
  EXPECT_EQ(app->Frame(), nullptr);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{134});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], AppString(134));
  EXPECT_EQ(boxes.shown()[0].text.toStdString(), AppString(134));

  boxes.clear();
  s = services();
  int connects = 0;
  s.connect = [&](DocumentUi&, CReelfxDoc::Services&) {
    ++connects;
    // A number other than the 1 above shows that the links' own answer becomes the result of
    // start-up.
    return 7;
  };
  EXPECT_EQ(start("", s), 7);
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(app->Frame(), nullptr);
  EXPECT_TRUE(boxes.shown().empty());  // the links told the user themselves
}

TEST_F(ReelfxAppTest, WizardCaptionsByMode) {
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "bShowSplash", 0));
  ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnLaunch", 0));
  ASSERT_EQ(start(""), std::nullopt);
  struct Case {
    int mode;
    const char* caption;
  };
  for (const Case& c : {Case{0, "Reelforge Wizard"}, Case{1, "Reelforge Wizard"}, Case{4, "Menu Page Wizard"}}) {
    wizards.clear();
    EXPECT_EQ(app->RunWizard(c.mode), 1);
    ASSERT_EQ(wizards.size(), 1u);
    EXPECT_EQ(wizards[0].mode, c.mode);
    EXPECT_EQ(wizards[0].caption, c.caption);
  }
  // Without a wizard the answer is Cancel's.
  auto s = services();
  s.runWizard = nullptr;
  ASSERT_EQ(start("", s), std::nullopt);
  EXPECT_EQ(app->RunWizard(0), 2);
}

// One app goes through the whole sequence and each step builds on the last: Save As creates
// first.vcl, whose name the save question shows, which Open reads back and which the final Yes
// overwrites.
TEST_F(ReelfxAppTest, FileCommandsAndTheSaveQuestion) {
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "bShowSplash", 0));
  ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnLaunch", 0));
  ASSERT_EQ(start(""), std::nullopt);
  CMainFrame* frame = app->Frame();
  EXPECT_EQ(frame->windowTitle(), "Untitled - Halvane Reelforge");

  // Save As: the name gets its extension; the title follows.
  app->Document()->m_strAlbumId = "FIRST";
  // The album id is written straight into the document, so the test marks the layout as changed
  // itself.
  app->SetModified(true);
  files.answer(QString::fromStdString((home() / "first").string()));
  ASSERT_TRUE(frame->Command(ID_FILE_SAVE_AS));
  ASSERT_TRUE(std::filesystem::exists(home() / "first.vcl"));
  EXPECT_FALSE(app->IsModified());
  EXPECT_EQ(frame->windowTitle(), "first.vcl - Halvane Reelforge");
  EXPECT_EQ(files.shown().back().filter, "VCD Layout Files (*.vcl);;All Files (*)");

  // File > New asks about a changed layout; Cancel keeps it, No drops it and offers the wizard.
  app->Document()->m_strAlbumId = "CHANGED";
  app->SetModified(true);
  boxes.answer(ui::IDCANCEL);
  frame->Command(ID_FILE_NEW);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{0xF103});
  EXPECT_EQ(boxes.shown().back().text, "Save changes to first.vcl?");
  EXPECT_EQ(app->Document()->m_strAlbumId, "CHANGED");
  boxes.answer(ui::IDNO);
  frame->Command(ID_FILE_NEW);
  EXPECT_EQ(app->Document()->m_strAlbumId, "");
  EXPECT_TRUE(app->PathName().empty());
  QApplication::processEvents();
  // One offer after two File > New commands: the cancelled one made none, and neither did start-up
  // with "bLoadOnLaunch" 0.
  EXPECT_EQ(wizards.size(), 1u);
  EXPECT_FALSE(app->WizardLaunched());  // File > New's offer is no launch offer

  // With "bLoadOnFileNew" 0 a new layout comes without the offer.
  ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnFileNew", 0));
  frame->Command(ID_FILE_NEW);
  QApplication::processEvents();
  EXPECT_EQ(wizards.size(), 1u);

  // Open: the saved one comes back.
  files.answer(QString::fromStdString((home() / "first.vcl").string()));
  frame->Command(ID_FILE_OPEN);
  EXPECT_EQ(app->Document()->m_strAlbumId, "FIRST");

  // Exit with changes: Cancel keeps the frame open, Yes saves and closes.
  boxes.clear();
  app->Document()->m_strAlbumId = "LAST";
  app->SetModified(true);
  boxes.answer(ui::IDCANCEL);
  frame->Command(ID_APP_EXIT);
  EXPECT_TRUE(frame->isVisible());
  // No file name is queued for this Yes: the layout was opened from first.vcl, so the save goes
  // back there without asking.
  boxes.answer(ui::IDYES);
  frame->Command(ID_APP_EXIT);
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{0xF103, 0xF103}));
  // A second document reads the file from disk, so the check does not rest on what the app still
  // holds in memory.
  CReelfxDoc::Services none;
  CReelfxDoc reread(none);
  ASSERT_TRUE(reread.OnOpenDocument(home() / "first.vcl"));
  EXPECT_EQ(reread.m_strAlbumId, "LAST");
}

TEST_F(ReelfxAppTest, ASaveThatFailsKeepsTheFrameOpen) {
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "bShowSplash", 0));
  ASSERT_EQ(start(""), std::nullopt);
  app->SetModified(true);
  boxes.answer(ui::IDYES);
  // The layout has never been saved, so Yes has to ask for a name first. The folder in the answer
  // does not exist, which makes the write fail; a second box follows the question, and the exit is
  // called off with the changes still marked.
  files.answer(QString::fromStdString((home() / "no such folder" / "x.vcl").string()));
  app->Frame()->Command(ID_APP_EXIT);
  EXPECT_TRUE(app->Frame()->isVisible());
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{0xF103, 0xF102}));
  EXPECT_TRUE(app->IsModified());
}

// The command line names a layout as well, yet registration comes first: start-up answers 0 and
// opens no window. Both folders point into the test's home, so the desktop entry is written there.
TEST_F(ReelfxAppTest, RegistrationEndsStartUpWithoutAWindow) {
  auto s = services();
  s.dataHome = (home() / "data").string();
  s.configHome = (home() / "config").string();
  EXPECT_EQ(start("/REGSERVER " + (home() / "x.vcl").string(), s), 0);
  EXPECT_EQ(app->Frame(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(home() / "data" / "applications" / kDesktopFile));
}

}  // namespace
}  // namespace vcdforge::app
