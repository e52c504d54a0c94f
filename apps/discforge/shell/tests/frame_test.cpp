/*
 * Drives the shell's main window, start-up, registry seeding and file drops through real program
 * and frame objects, with the dialogs and message boxes answered by script. One fixture starts a
 * whole program on a scratch home folder and an in-memory profile; the other builds just a frame
 * over a document and records what the frame asks of its services. Answers and runners have to be
 * in place before the step that opens a box or dialog. A test then reads message ids, profile
 * values, registry keys and widget state to see what the step did. The modal runner, the sound
 * sink factory and the print setup runner are process-wide, so a test that installs one takes it
 * out again.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "apps/discforge/shell/cd_player_ui.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_info_bar.h"
#include "apps/discforge/shell/disc_wizard.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/shell_strings.h"
#include "apps/discforge/shell/sys_utils.h"
#include "apps/discforge/shell/tab_views.h"
#include "formats/media/wave_out.h"
#include "model/audio/cd_player.h"
#include "model/cdrom/cdrom_driver.h"
#include "model/engine/audio_services.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/preferences/profile_store.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "plugins/isogen/property_container.h"
#include "plugins/joliet/joliet_property_container.h"
#include "ui/core/clock.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/print_setup.h"
#include "ui/core/testing/command_paths.h"
#include "ui/core/testing/ui_testing.h"

using namespace discforge::shell;
namespace uit = ui::testing;

namespace {

QStringList menuTitles(CMainFrame& f) {
  QStringList out;
  for (QAction* a : f.menuBar()->actions()) out << a->text();
  return out;
}

// Separators become 0, so an expected list can show where a menu is divided: {32823, 0, 32778} is
// two commands with a line between them.
std::vector<unsigned> menuIds(QMenu* m) {
  std::vector<unsigned> ids;
  for (QAction* a : m->actions()) ids.push_back(a->isSeparator() ? 0u : a->property("commandId").toUInt());
  return ids;
}

// Runs the whole program object against the fixture's home folder. A test calls start, works on
// the returned program and ends it with ExitInstance or by destroying it. A test that expects
// InitInstance to return false builds CCDWriterApp itself, since start counts that as a failure.
class AppTest : public platform::testing::HomeFixture {
 protected:
  // Builds and initialises a program, filling in just the settings the test left open: no splash
  // screen and no sound check. A test that wrote bBypassMciTest as 0 keeps its 0, because has() is
  // asked first.
  std::unique_ptr<CCDWriterApp> start(std::unique_ptr<discforge::preferences::MemoryProfile> profile = nullptr,
                                      QStringList args = {"discforge"}) {
    if (!profile) profile = std::make_unique<discforge::preferences::MemoryProfile>();
    if (!profile->has("Settings", "bShowSplash")) profile->writeInt("Settings", "bShowSplash", 0);
    if (!profile->has("Settings", "bBypassMciTest")) profile->writeInt("Settings", "bBypassMciTest", 1);
    // Taken before the move below, which leaves the local pointer null. The program owns the
    // profile from then on.
    profileView = profile.get();
    auto app = std::make_unique<CCDWriterApp>(args, std::move(profile));
    // Has to be queued before InitInstance, which opens the box while it runs. Answers a test
    // queued earlier stand in front of this one.
    boxes.answer(ui::IDNO);  // the first run's offer of the System Tests
    EXPECT_TRUE(app->InitInstance());
    return app;
  }
  // The body of the last test, kept as a fixture method so that its assertions, which return from
  // a void function, can be used inside the death test's statement.
  void severalDrivesOfferTheReaderChoice();
  // Stands in for real message boxes: answer() queues a reply, shownIds() gives the ids shown so
  // far, and clear() starts the record afresh between steps.
  ui::ScriptedMessageBoxes boxes;
  // Borrowed view of the profile of the latest start. It is valid only while that program lives,
  // and the next start points it at the new profile.
  discforge::preferences::MemoryProfile* profileView = nullptr;
  // The Disc Wizard the first run posts is closed on its welcome page.
  struct CloseWizards {
    // Installs the runner when the fixture is built, so it is there before a start can post the
    // wizard. Dialogs of other kinds are not touched, just reported as cancelled.
    CloseWizards() {
      ui::CDialog::setModalRunner([](ui::CDialog& d) {
        if (auto* w = dynamic_cast<CDiscWizShell*>(&d)) w->OnCancel();
        return int(ui::IDCANCEL);
      });
    }
    // The runner is global and would otherwise carry over into the next test.
    ~CloseWizards() { ui::CDialog::setModalRunner(nullptr); }
  } closeWizards;
};

}  // namespace

// Walks one fresh start from the first-run records through each tab's menus, bars and panes to the
// screenshot. The order matters: later checks rely on the tab and bar mode left by the commands
// before them.
TEST_F(AppTest, StartsOnAnEmptyRootWithFourTabsAndTheirBars) {
  auto app = start();
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{167});
  // The default of 1 differs from the expected 0, so this passes only if the start really wrote
  // the value.
  EXPECT_EQ(profileView->getInt("Settings", "bMustRunSysTest", 1), 0);
  EXPECT_FALSE(profileView->getString("UpgInfo", "install", "").empty());
  ASSERT_EQ(app->GetFileSystemCount(), 2);
  EXPECT_EQ(app->GetFileSystemTable()[0].name, "ISO9660");
  EXPECT_EQ(app->GetFileSystemTable()[1].dllName, "joliet");
  EXPECT_EQ(app->GetDefaultFileSystemName(), "ISO9660");
  EXPECT_TRUE(app->welcomeAtLaunch());
  EXPECT_EQ(app->clipboardFormats().size(), 4u);
  EXPECT_FALSE(app->listBitmap(false).isNull());

  CMainFrame& f = *app->mainFrame();
  ASSERT_EQ(f.tabViewBar()->count(), 4);
  const char* names[] = {"Data Files", "File Ordering", "Audio Tracks", "Jewel Case Insert"};
  const char* classes[] = {"CDataView", "COrderView", "CMasterView", "CJewelView"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.tabViewBar()->strip()->tabText(i), names[i]);
    EXPECT_EQ(f.tabViewBar()->view(i)->objectName(), classes[i]);
    EXPECT_EQ(f.tabViewBar()->view(i)->GetDocument(), app->document());
  }
  EXPECT_EQ(f.activeTab(), 0);
  EXPECT_EQ(f.statusBar()->currentMessage(), "Ready");
  // Print Setup opens the page setup over the program's printer.
  int printSetups = 0;
  // Returns true, as if the user accepted the setup, and counts the call. It captures a local by
  // reference, so it is removed right after the command.
  ui::setPrintSetupRunner([&](QPrinter&, QWidget*) { return ++printSetups > 0; });
  EXPECT_TRUE(f.executeCommand(57606));
  ui::setPrintSetupRunner(nullptr);
  EXPECT_EQ(printSetups, 1);

  const QStringList titles[] = {{"&File", "&Disc", "&Item", "&View", "&Help"},
                                {"&File", "&Disc", "&Item", "&View", "&Help"},
                                {"&File", "&Edit", "&View", "&Disc", "&Track", "&Help"},
                                {"&File", "&Edit", "&View", "&Page", "&Text", "&Arrange", "&Layout", "&Help"}};
  // Indexed by tab number: 32799 opens tab 0, 32818 tab 1, 32795 tab 2 and 32796 tab 3. The titles
  // above use the same index.
  const unsigned tabCommands[] = {32799, 32818, 32795, 32796};
  // The program starts on tab 0, so beginning with 2 makes each of the four commands a real change
  // of tab, and the walk ends on tab 0 again.
  for (int tab : {2, 3, 1, 0}) {
    ASSERT_TRUE(f.executeCommand(tabCommands[tab])) << tab;
    EXPECT_EQ(f.activeTab(), tab);
    EXPECT_EQ(menuTitles(f), titles[tab]);
    const CTabViewInfo& info = tabTable()[std::size_t(tab)];
    EXPECT_EQ(f.commandBars().toolBarIds(), info.toolBarButtons);
    EXPECT_EQ(f.commandBars().statusPanes(), info.statusPanes);
    for (unsigned id : info.toolBarButtons) {
      // A 0 in the tab's table is no command id, so there is no button to look for. The whole
      // list, zeros included, was compared above.
      if (!id) continue;
      EXPECT_NE(f.toolBar()->findChild<QWidget*>(QStringLiteral("button_%1").arg(id)), nullptr) << id;
    }
    for (unsigned id : info.statusPanes) {
      if (!id) continue;
      EXPECT_NE(f.commandBars().pane(id), nullptr) << id;
    }
    // The View menu's tab commands: the active one carries the radio mark.
    QMenu* view = f.findChild<QMenu*>("menu_View");
    ASSERT_NE(view, nullptr);
    // The menu is not really opened here, so its signal is sent by hand; whatever the frame does
    // as the menu opens has then run before the items are read.
    emit view->aboutToShow();
    if (tab <= 1) {
      // The data views' Split tells what it does in the status bar while the menu points at it.
      QAction* split = uit::findCommand(&f, 44001);
      ASSERT_NE(split, nullptr);
      EXPECT_TRUE(view->actions().contains(split));
      split->showStatusText(&f);  // what the menu does for its window while it points at the item
      EXPECT_EQ(f.statusBar()->currentMessage(), "Adjust the split bar between the directory and file list.");
      // The two view modes have prompts, though no menu item.
      EXPECT_EQ(ui::loadString(44002), "View file names only");
      EXPECT_EQ(ui::loadString(44003), "View all file information");
    }
    if (tab == 3) {
      // The jewel view's two switches without a menu item or button still have their prompts.
      EXPECT_EQ(ui::promptText(42016), "Keep Aspect when resizing");
      EXPECT_EQ(ui::promptText(42031), "Font size is automatically resized to fit bounding rectangle");
    }
    // Exactly one of the four commands may be marked. On tab 2, 32795 has to be checked and the
    // other three not, which also shows that the mark of the previous tab was taken off.
    for (int other = 0; other < 4; ++other) {
      QAction* a = uit::findCommand(&f, tabCommands[other]);
      EXPECT_TRUE(a->isEnabled());
      EXPECT_EQ(a->isChecked(), other == tab) << tab << " " << other;
      EXPECT_EQ(a->property("radio").toBool(), other == tab);
    }
  }
  // The jewel tab shows its selection and zoom panes; the others the " Optimizing..." pane, which
  // stays blank and disabled while no background worker runs.
  f.executeCommand(32799);
  QLabel* optimizing = f.commandBars().pane(44029);
  ASSERT_NE(optimizing, nullptr);
  EXPECT_FALSE(optimizing->isEnabled());
  EXPECT_EQ(optimizing->text(), "");
  // Disc Info Bar: space mode on Data Files, time mode on Audio Tracks, File Ordering leaves it.
  EXPECT_EQ(f.discInfoBar()->mode(), CDiscScaleRuler::kSpace);
  f.executeCommand(32795);
  EXPECT_EQ(f.discInfoBar()->mode(), CDiscScaleRuler::kTime);
  // Reached from Audio Tracks on purpose: the bar is in time mode, so finding it unchanged shows
  // that File Ordering sets no mode of its own.
  f.executeCommand(32818);
  EXPECT_EQ(f.discInfoBar()->mode(), CDiscScaleRuler::kTime);
  // The Disc Info Bar command hides and shows the bar, checked while it shows.
  f.executeCommand(32783);
  EXPECT_TRUE(f.discInfoBar()->isHidden());
  EXPECT_FALSE(f.commandBars().updateCommand(32783).checked());
  // The second toggle puts the bar back, so the screenshot below includes it.
  f.executeCommand(32783);
  EXPECT_FALSE(f.discInfoBar()->isHidden());
  // An empty layout has nothing to record.
  EXPECT_FALSE(f.commandBars().updateCommand(32771).enabled());
  EXPECT_TRUE(f.commandBars().updateCommand(57665).enabled());
  // 57665 follows the program's exit lock at its next update. The lock is lifted again before the
  // test goes on to end the program.
  app->setExitDisabled(true);
  EXPECT_FALSE(f.commandBars().updateCommand(57665).enabled());
  app->setExitDisabled(false);

  f.executeCommand(32799);
  f.resize(900, 600);
  // Lets the resize and its layout work reach the widgets before the picture is taken.
  QApplication::processEvents();
  QImage shot = uit::grabImage(&f);
  auto file = uit::saveScreenshot(shot, "main_window");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(shot.size(), QSize(900, 600));
  EXPECT_EQ(app->ExitInstance(), 0);
}

// The Jewel Case Insert tab hosts the jewel view: its panes, its page commands through the frame,
// and the insert of the frame's document.
// The start-up's sound check: an output that is not there is told before anything else, a busy
// one is not, and the setting bypasses the check.
// The MS-DOS name rules the rename box and the disc wizard show list the characters a name may
// not hold (a Linux user knows no "MS-DOS file name"); each text keeps its id.
// On each tab (whose menus, tool bar and keys are its own), every command leads to one state and
// one handler from its menu (opened by its Alt key), its tool-bar button and its key.
TEST_F(AppTest, EachTabsCommandsAgreeFromMenuButtonAndKey) {
  auto app = start();
  CMainFrame& f = *app->mainFrame();
  f.show();
  QApplication::processEvents();
  const unsigned tabCommands[] = {32799, 32818, 32795, 32796};
  for (int tab = 0; tab < 4; ++tab) {
    ASSERT_TRUE(f.executeCommand(tabCommands[tab])) << tab;
    QApplication::processEvents();
    // The helper returns its findings as texts, and each is added as a separate failure, so one
    // run reports the faults of all four tabs instead of stopping at the first.
    for (const QString& fault : ui::testing::CommandPathFaults(f, f.commandBars(), f))
      ADD_FAILURE() << "tab " << tab << ": " << fault.toStdString();
  }
}

TEST_F(AppTest, MsDosNameRulesListTheCharactersTheyRefuse) {
  // Refused by ISO 9660's MS-DOS convention besides control characters and the blank.
  const char* refused[] = {"\"", "*", ",", "/", ":", ";", "<", "=", ">", "?", "[", "\\", "]"};
  ui::setStringTable(&discforgeStrings());  // as a start installs it; this test starts no program
  // Three separate texts state the same rule, so each is held to the same list. SCOPED_TRACE puts
  // the id into the failure message.
  for (unsigned id : {6025u, 6029u, 7032u}) {
    SCOPED_TRACE(id);
    const QString text = ui::loadString(id);
    for (const char* c : refused)
      EXPECT_TRUE(text.contains(QString::fromLatin1(c))) << c << " in " << text.toStdString();
    EXPECT_TRUE(text.contains("blanks")) << text.toStdString();
    // Guards the wording: the text has to name the characters, not fall back on saying that a name
    // is not valid for MS-DOS.
    EXPECT_FALSE(text.contains("valid for an MS-DOS") || text.contains("valid in MS-DOS")) << text.toStdString();
  }
}

// Starts the program once per case with a scripted sound sink and compares the message boxes with
// the case's list. The sink's Open answer and the bypass setting are the two inputs.
TEST_F(AppTest, TellsWhenThereIsNoSoundOutput) {
  // A sink whose Open gives the case's code, 0 meaning success. Write and Close do nothing, as the
  // start-up check is judged by Open alone.
  struct AnsweringSink : media::WaveSink {
    explicit AnsweringSink(int rc) : rc(rc) {}
    int Open(const media::PcmFormat&) override { return rc; }
    platform::Result Write(std::span<const std::uint8_t>) override { return platform::Result::ok(); }
    void Close() override {}
    int rc;
  };
  struct Case {
    int openAnswer;
    int bypass;
    // Message ids in the order they appear. 167 is the System Tests offer, which comes with each
    // first run; 201 in front of it is the sound message.
    std::vector<unsigned> shown;
  };
  // The unsuitable output is told only without the bypass. The busy output and the working one
  // leave just 167, and so does an unsuitable output with the bypass set to 1.
  for (const Case& c :
       {Case{media::kMciErrOutputsUnsuitable, 0, {201, 167}}, Case{media::kMciErrOutputsInUse, 0, {167}},
        Case{0, 0, {167}}, Case{media::kMciErrOutputsUnsuitable, 1, {167}}}) {
    SCOPED_TRACE(::testing::Message() << c.openAnswer << " bypass " << c.bypass);
    int opened = 0;
    // Counts how many sinks are made, so the test can tell a check that passed quietly from one
    // that was not run. It refers to this round's locals and is removed once the start is over.
    media::SetSinkFactory([&] {
      ++opened;
      return std::make_unique<AnsweringSink>(c.openAnswer);
    });
    boxes.clear();
    // Queued ahead of the No that start adds, so that 201 takes OK and 167 takes No. Cases with a
    // single box need no extra answer.
    if (c.shown.size() > 1) boxes.answer(ui::IDOK);
    auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
    // Written for both values, since start would fill in 1 if the entry were absent and the check
    // would then not run.
    profile->writeInt("Settings", "bBypassMciTest", c.bypass);
    auto app = start(std::move(profile));
    media::SetSinkFactory(nullptr);
    EXPECT_EQ(boxes.shownIds(), c.shown);
    EXPECT_EQ(opened, c.bypass ? 0 : 1);
    if (c.shown.size() > 1) {
      EXPECT_EQ(boxes.shown()[0].flags, unsigned(ui::MB_ICONSTOP));
    }
    app->ExitInstance();
  }
}

TEST_F(AppTest, JewelTabShowsTheInsertAtThreeQuarters) {
  auto app = start();
  CMainFrame& f = *app->mainFrame();
  ASSERT_TRUE(f.executeCommand(32796));
  auto* jewel = dynamic_cast<CJewelView*>(f.GetActiveView());
  ASSERT_NE(jewel, nullptr);
  EXPECT_EQ(jewel->GetJewelDoc(), &app->document()->insert());
  // The pane texts are filled by the idle update, so it has to run before they are read.
  f.idleUpdate();
  ASSERT_NE(f.commandBars().pane(57874), nullptr);
  EXPECT_EQ(f.commandBars().pane(57874)->text(), "Zoom: 75%");
  EXPECT_EQ(f.commandBars().pane(4011)->text(), "");
  // The command reaches the view through the frame and changes the document's insert, whose
  // current page becomes 2. The menu item's check mark follows at the next idle update.
  ASSERT_TRUE(f.executeCommand(42040));
  EXPECT_EQ(app->document()->insert().m_nCurrentPage, 2);
  QAction* disc = uit::findCommand(&f, 42040);
  ASSERT_NE(disc, nullptr);
  f.commandBars().idleUpdate();
  EXPECT_TRUE(disc->isChecked());
  uit::saveScreenshot(uit::grabImage(&f), QStringLiteral("jewel_tab"));
  // Choosing a page may leave the document marked as changed; clearing the mark lets the program
  // end with nothing to save.
  app->document()->SetModifiedFlag(false);
  app->ExitInstance();
}

// Coming to the jewel tab from the tab strip refreshes the disc information; a layout changed
// meanwhile asks whether to reposition the track objects.
TEST_F(AppTest, JewelTabFromTheStripRefreshesAndAsksAfterALayoutChange) {
  auto app = start();
  CMainFrame& f = *app->mainFrame();
  f.show();
  QApplication::setActiveWindow(&f);
  // Qt reports keyboard focus only inside the active window, and activation arrives as an event.
  // The loop pumps events until the window is active or ten seconds have passed, and the assertion
  // after it turns a timeout into a failure.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !f.isActiveWindow() && std::chrono::steady_clock::now() < end;)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(f.isActiveWindow());
  app->document()->disc().SetArtistName("Artist");
  CTABList* strip = f.tabViewBar()->strip();
  // The strip needs the focus before the index changes, because this test is about arriving from
  // the strip. Afterwards the focus is expected on the jewel view itself.
  strip->setFocus();
  strip->setCurrentIndex(3);
  auto* jewel = dynamic_cast<CJewelView*>(f.GetActiveView());
  ASSERT_NE(jewel, nullptr);
  ASSERT_TRUE(jewel->hasFocus());
  // The artist name was set before the first visit, so a filled front list shows that the visit
  // took the disc information over.
  EXPECT_FALSE(app->document()->insert().m_frontList.empty());

  boxes.clear();
  strip->setFocus();
  strip->setCurrentIndex(2);
  // Sent while Audio Tracks is in front, so the jewel view takes note of the layout change without
  // being the active tab. Its question waits until the tab is opened.
  app->document()->UpdateAllViews(nullptr, 1);
  // The box opens inside setCurrentIndex, so the answer has to be waiting before the switch.
  boxes.answer(ui::IDNO);
  strip->setFocus();
  strip->setCurrentIndex(3);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{4000});
  // The flag is dropped even though the answer was No: the question has been dealt with either
  // way.
  EXPECT_FALSE(jewel->m_bLayoutChanged);
  app->document()->SetModifiedFlag(false);
  app->ExitInstance();
}

// Follows the registry through an installation's life: seeding on the first start, a table lost
// later, a machine key made by another program, a profile kept in the registry, and unregistering.
// Each step starts from the keys the step before left behind.
TEST_F(AppTest, SeedsTheRegistryOnAnEmptyRootAndReportsAMissingTable) {
  using platform::Hive;
  using platform::RegistryKey;
  const std::string product = "SOFTWARE\\Halvane Corp\\Halvane Discforge";
  auto app = start(std::make_unique<discforge::preferences::MemoryProfile>());
  RegistryKey fileSystems(Hive::localMachine, product + "\\Installable File Systems");
  EXPECT_EQ(fileSystems.subKeyNames(), (std::vector<std::string>{"ISO9660", "Joliet"}));
  EXPECT_EQ(fileSystems.subKey("Joliet").getString("DllName"), "joliet");
  EXPECT_TRUE(std::filesystem::exists(home() / "machine.reg"));
  RegistryKey devices(Hive::localMachine, product + "\\devices");
  EXPECT_EQ(devices.getString("drive1"), "sim:Recorder");
  EXPECT_EQ(devices.getString("drive2"), "sim:CD-ROM");
  EXPECT_EQ(devices.subKey("CD-ROM").getString("kind"), "cdrom");
  app->ExitInstance();

  // An installation without the table: message 1359 and no file systems.
  (void)fileSystems.deleteTree();
  ASSERT_TRUE(RegistryKey(Hive::localMachine, product).exists());
  boxes.clear();
  auto ranBefore = std::make_unique<discforge::preferences::MemoryProfile>();
  // The install entry marks a profile that has run before. With it a missing table is reported;
  // without it, as in the next step, the table is seeded, even though the product key already
  // exists.
  ranBefore->writeString("UpgInfo", "install", "12/14/26");
  app = start(std::move(ranBefore));
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{1359, 167}));
  EXPECT_EQ(app->GetFileSystemCount(), 0);
  app->ExitInstance();

  // Another program's registration made the machine key before discforge's first start: the
  // table is seeded all the same.
  (void)RegistryKey(Hive::localMachine, product).deleteTree();
  ASSERT_TRUE(
      RegistryKey(Hive::localMachine, product + "\\Disc Wizard Extensions\\VideoCD").setString("x", "y").isOk());
  boxes.clear();
  app = start(std::make_unique<discforge::preferences::MemoryProfile>());
  // The emptiness test comes first because front() may not be called on an empty vector.
  EXPECT_TRUE(boxes.shownIds().empty() || boxes.shownIds().front() != 1359u);
  EXPECT_EQ(fileSystems.subKeyNames(), (std::vector<std::string>{"ISO9660", "Joliet"}));
  EXPECT_EQ(app->GetFileSystemCount(), 2);
  app->ExitInstance();

  // The program's own profile lives in the current user's product key.
  {
    // This program gets no in-memory profile, so the two settings that start normally fills in are
    // written to the registry before it is built.
    ASSERT_TRUE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge\\Settings")
                    .setDword("bShowSplash", 0)
                    .isOk());
    ASSERT_TRUE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge\\Settings")
                    .setDword("bBypassMciTest", 1)
                    .isOk());
    CCDWriterApp withRegistry({"discforge"});
    boxes.answer(ui::IDNO);
    ASSERT_TRUE(withRegistry.InitInstance());
    withRegistry.ExitInstance();
  }
  RegistryKey settings(Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge\\Settings");
  // Read back after the program is gone, so the value must have reached the registry key; the
  // default of 1 would show a missing entry.
  EXPECT_EQ(settings.getInt("bMustRunSysTest", 1), 0);
  EXPECT_EQ(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge\\UpgInfo").hasValue("install"),
            true);

  // "/UNREGSERVER" takes the product keys away, and the company key once it is empty.
  ASSERT_TRUE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Other Program").setString("x", "y").isOk());
  {
    // The switch does its work inside InitInstance, which returns false so that the program does
    // not go on to run. ExitInstance still gives 0, as this is no error.
    CCDWriterApp unreg({"discforge", "/UNREGSERVER"});
    EXPECT_FALSE(unreg.InitInstance());
    EXPECT_EQ(unreg.ExitInstance(), 0);
  }
  EXPECT_FALSE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge").exists());
  EXPECT_FALSE(RegistryKey(Hive::localMachine, product).exists());
  // The other program's key, written above, keeps the company key of the current user. Under the
  // local machine nothing else is left, so there the company key goes too.
  EXPECT_TRUE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp").exists());
  EXPECT_FALSE(RegistryKey(Hive::localMachine, "Software\\Halvane Corp").exists());
}

// On Linux a path begins with "/": a folder named like a switch is only a folder.
TEST_F(AppTest, SwitchesAreWholeArgumentsNotPartsOfAPath) {
  namespace fs = std::filesystem;
  // Reads a whole file as bytes. A file that cannot be opened gives an empty string, which is why
  // the test checks below that the machine file has content before comparing.
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Three ways a path can resemble a switch: the word after a slash with more text behind it, the
  // word as a complete folder name, and a folder that begins with the dash form.
  for (const char* folder : {"some/UNREGSERVER b", "some/REGSERVER", "-unregserver"}) {
    SCOPED_TRACE(folder);
    auto app = start();
    const fs::path layout = home() / folder / "x.cl2";
    fs::create_directories(layout.parent_path());
    ASSERT_TRUE(app->document()->OnSaveDocument(QString::fromStdString(layout.string())));
    app->ExitInstance();
    // The first program is gone before the files are read, so the copies hold the final state. The
    // second run must leave both byte for byte the same, having neither registered nor
    // unregistered anything.
    app.reset();
    const std::string machine = slurp(home() / "machine.reg"), user = slurp(home() / "user.reg");
    ASSERT_FALSE(machine.empty());

    app = start(nullptr, {"discforge", QString::fromStdString(layout.string())});
    EXPECT_EQ(app->document()->GetPathName().toStdString(), layout.string());
    app->ExitInstance();
    EXPECT_EQ(slurp(home() / "machine.reg"), machine);
    EXPECT_EQ(slurp(home() / "user.reg"), user);
  }
  // A whole argument is a switch in either form and any case.
  CCDWriterApp unreg({"discforge", "x.cl2", "-UnRegServer"});
  EXPECT_FALSE(unreg.InitInstance());
  unreg.ExitInstance();
  EXPECT_FALSE(
      platform::RegistryKey(platform::Hive::localMachine, "SOFTWARE\\Halvane Corp\\Halvane Discforge").exists());
}

TEST_F(AppTest, DiscAtOnceItemOnlyWithTheSetting) {
  for (int setting : {0, 1}) {
    auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
    profile->writeInt("Settings", "bUseDiscAtOnce", setting);
    auto app = start(std::move(profile));
    CMainFrame& f = *app->mainFrame();
    f.executeCommand(32795);
    // Popups are counted from 0 in the active tab's menu bar. Audio Tracks has File, Edit, View,
    // Disc, so 3 is Disc; on Data Files 3 would be View, which is why the tab is switched first.
    QMenu* disc = f.commandBars().popup(3);
    ASSERT_NE(disc, nullptr);
    std::vector<unsigned> ids = menuIds(disc);
    // The setting adds two entries, the command 32823 and a separator behind it. Without it
    // neither is there, so no stray line is left in the menu.
    std::vector<unsigned> expected = setting ? std::vector<unsigned>{32777, 32773, 32823, 0, 32778, 32809}
                                             : std::vector<unsigned>{32777, 32773, 32778, 32809};
    EXPECT_EQ(ids, expected) << setting;
    app->ExitInstance();
  }
}

TEST_F(AppTest, StoredTabAndPlacement) {
  // Stored value and the tab it must open. 0 to 3 are real tabs; 4 and -1 lie outside the range
  // and fall back to tab 0.
  struct Case {
    int defView;
    int tab;
  } cases[] = {{2, 2}, {3, 3}, {0, 0}, {4, 0}, {-1, 0}};
  for (const auto& c : cases) {
    auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
    profile->writeInt("Settings", "DefView", c.defView);
    // Ten numbers, the last four being left, top, right and bottom. 10,20,610,420 gives a width of
    // 610 - 10 = 600 and a height of 420 - 20 = 400, the size checked below.
    profile->writeString("Settings", "WindowPos", "0,1,-1,-1,-1,-1,10,20,610,420");
    auto app = start(std::move(profile));
    EXPECT_EQ(app->mainFrame()->activeTab(), c.tab) << c.defView;
    EXPECT_EQ(app->mainFrame()->normalGeometry().size(), QSize(600, 400));
    app->mainFrame()->executeCommand(32796);
    // Closing the frame stores the active tab and the placement. The switch to the jewel tab just
    // before makes the stored tab 3, whatever the case started with.
    app->mainFrame()->close();
    EXPECT_EQ(profileView->getInt("Settings", "DefView", -1), 3);
    QStringList pos = QString::fromStdString(profileView->getString("Settings", "WindowPos", "")).split(',');
    EXPECT_EQ(pos.size(), 10);
    app->ExitInstance();
  }
  // Nine numbers are not a placement.
  auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
  // The bottom edge is missing, so the whole entry is ignored and the window takes its standard
  // size of 760 by 560.
  profile->writeString("Settings", "WindowPos", "0,1,-1,-1,-1,-1,10,20,610");
  auto app = start(std::move(profile));
  EXPECT_EQ(app->mainFrame()->normalGeometry().size(), QSize(760, 560));
  app->ExitInstance();
}

TEST_F(AppTest, UnusableTempFolderFallsBackToTmpdirNotAWindowsFolder) {
  platform::testing::TempDir tmp;
  const char* old = std::getenv("TMPDIR");
  // Copied at once, since the text behind getenv's pointer may change when the variable is set.
  // After this the old pointer serves just as a sign that there was a value.
  std::string saved = old ? old : "";
  // Points the system's temporary folder at a scratch folder, so that falling back to it can be
  // told apart from /tmp.
  setenv("TMPDIR", tmp.path().c_str(), 1);
  auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
  // A path inside the scratch folder that is not created, so the configured folder cannot be used.
  std::string missing = (tmp.path() / "gone").string();
  profile->writeString("Settings", "TempDir", missing);
  auto app = start(std::move(profile));
  ASSERT_FALSE(boxes.shown().empty());
  EXPECT_EQ(boxes.shown()[0].stringId, 97u);
  EXPECT_TRUE(boxes.shown()[0].text.contains(QString::fromStdString(missing)));
  EXPECT_EQ(app->tempDirectory(), tmp.path().string());
  app->ExitInstance();

  // None configured: the system's folder, and the choice is remembered.
  boxes.clear();
  app = start();
  EXPECT_EQ(app->tempDirectory(), tmp.path().string());
  EXPECT_EQ(profileView->getInt("Settings", "bUseWindowsTempDir", 0), 1);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{167});
  app->ExitInstance();
  // With neither a setting nor the variable, the last resort is /tmp.
  unsetenv("TMPDIR");
  app = start();
  EXPECT_EQ(app->tempDirectory(), "/tmp");
  app->ExitInstance();
  // Puts the caller's value back for later tests. If there was none, the variable stays unset, as
  // it was at the beginning.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST_F(AppTest, IdleRevalidatesTheLayoutEvery300000Ms) {
  // Made before the program starts, so the waiting time is measured on a clock that moves only
  // when the test advances it.
  ui::ManualClock clock;
  auto app = start();
  app->OnIdle(0);
  EXPECT_EQ(app->document()->revalidations(), 0);
  clock.advance(300000);
  app->OnIdle(1);
  EXPECT_EQ(app->document()->revalidations(), 0);
  // The interval has to be exceeded, not just reached: at 300000 ms nothing happens, at 300001 ms
  // the layout is checked once.
  clock.advance(1);
  EXPECT_FALSE(app->OnIdle(1));
  EXPECT_EQ(app->document()->revalidations(), 1);
  // Counted from the last check, another 300000 ms is again not enough, so the count stays at 1.
  clock.advance(300000);
  app->OnIdle(0);
  EXPECT_EQ(app->document()->revalidations(), 1);
  app->ExitInstance();
}

TEST_F(AppTest, UpgradeReminderCountsForcedSplashesDown) {
  // A splash is forced when the install date can be read, the due date has passed and the counter
  // is above 0. Each of the last three cases breaks one of these conditions.
  struct Case {
    const char* install;
    const char* due;
    int splashes;
    bool forced;
  } cases[] = {
      {"2000_01_01", "2001_01_01", 3, true},
      {"2000_01_01", "2001_01_01", 0, false},
      {"2000_01_01", "2999_01_01", 3, false},  // not due yet
      {"2000_01", "2001_01_01", 3, false},     // unreadable install date
  };
  for (const auto& c : cases) {
    auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
    profile->writeString("UpgInfo", "install", c.install);
    profile->writeString("UpgInfo", "UpgDate", c.due);
    profile->writeInt("UpgInfo", "nSplashes", c.splashes);
    auto app = start(std::move(profile));
    // True in the first case although start switched the ordinary splash off, so the reminder does
    // not depend on that setting.
    EXPECT_EQ(app->forceSplash(), c.forced) << c.install << " " << c.due;
    // A forced splash uses up one of the count, so 3 becomes 2 in the profile. Without one the
    // stored number stays as it was.
    EXPECT_EQ(profileView->getInt("UpgInfo", "nSplashes", -1), c.forced ? c.splashes - 1 : c.splashes);
    EXPECT_EQ(app->splashDuration(), c.forced ? 30000u : 3000u);
    app->ExitInstance();
  }
}

TEST_F(AppTest, DiscImageThatIsNotOneLeavesAnEmptyLayout) {
  auto app = start();
  platform::testing::TempDir dir;
  auto file = dir.path() / "DISC.CIF";
  // Three bytes under an image's extension: the name leads to the image reader, and the content is
  // what gets refused.
  platform::testing::writeFile(file, {'n', 'o', 't'});
  boxes.clear();
  // The program's one document is returned even though the file was refused. The user is told with
  // 7029 and is left with an empty layout.
  EXPECT_EQ(app->OpenDocumentFile(QString::fromStdString(file.string())), app->document());
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{7029});
  EXPECT_FALSE(app->document()->HasContents());
  app->ExitInstance();
}

namespace {

// A frame over a document of its own, without the program object. What the frame would ask of the
// program, opening a layout or showing the drop menu, ends up in opened and menus, where a test
// can read it.
class DropTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    FrameServices s;
    s.profile = &profile;
    // Notes the path without loading it, so a test sees whether a drop was taken as a layout to
    // open.
    s.openDocument = [this](const QString& p) { opened << p; };
    // Stands in for the popup menu of a right-button drop: it records the menu's id and gives the
    // answer the test has put into confirm.
    s.confirmDropMenu = [this](unsigned menuId, const QPoint&) {
      menus.push_back(menuId);
      return confirm;
    };
    frame = std::make_unique<CMainFrame>(doc, std::move(s));
    ASSERT_TRUE(frame->create());
    platform::testing::writeSilentWave(dir.path() / "SONG.WAV");
    platform::testing::writeSilentWave(dir.path() / "two.wav");
    // Just the first four bytes of a wave file, so the extension fits but there is no sound in it.
    platform::testing::writeFile(dir.path() / "fake.wav", {'R', 'I', 'F', 'F'});
    platform::testing::writeFile(dir.path() / "LAYOUT.CL2", {0});
    platform::testing::writeFile(dir.path() / "notes.txt", {0});
  }
  void TearDown() override {
    // The frame works on the document, profile and files of this fixture, so it goes first, while
    // they and the home folder still exist.
    frame.reset();
    HomeFixture::TearDown();
  }
  QString path(const char* name) const { return QString::fromStdString((dir.path() / name).string()); }

  platform::testing::TempDir dir;
  discforge::preferences::MemoryProfile profile;
  CCDWriterDoc doc;
  std::unique_ptr<CMainFrame> frame;
  ui::ScriptedMessageBoxes boxes;
  QStringList opened;
  std::vector<unsigned> menus;
  // What the drop menu answers: true lets the drop go on, false cancels it.
  bool confirm = true;
};

}  // namespace

// WAV files dropped on any tab go to the document as tracks; a fake one is refused with 60.
TEST_F(DropTest, WaveDroppedOnAnotherTabGoesThroughTheDocument) {
  frame->executeCommand(32796);  // Jewel Case Insert
  frame->OnDropFiles({path("SONG.WAV")});
  EXPECT_TRUE(boxes.shownIds().empty());
  frame->executeCommand(32818);  // File Ordering
  frame->OnDropFiles({path("two.wav")});
  frame->executeCommand(32795);  // Audio Tracks: the list takes it
  // The good file is kept although the one beside it is refused: a fake wave costs one message,
  // not the whole drop.
  frame->OnDropFiles({path("SONG.WAV"), path("fake.wav")});
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{60}));
  // Tracks come in the order they were dropped, whichever tab took them. SONG.WAV appears twice,
  // so dropping a file again gives a second track.
  EXPECT_EQ(doc.trackFiles(), (std::vector<std::string>{path("SONG.WAV").toStdString(), path("two.wav").toStdString(),
                                                        path("SONG.WAV").toStdString()}));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(DropTest, LayoutFilesOnlyAloneAndUnknownExtensionsStop) {
  frame->executeCommand(32795);
  // A layout replaces the document, so it cannot be mixed with other files. The whole drop is
  // refused with 104, and the wave beside it is not added either.
  frame->OnDropFiles({path("LAYOUT.CL2"), path("SONG.WAV")});
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{104});
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(doc.trackFiles().empty());

  boxes.clear();
  frame->OnDropFiles({path("LAYOUT.CL2")});
  EXPECT_EQ(opened, QStringList{path("LAYOUT.CL2")});

  // The text file comes first, so the walk stops with 103 before it gets to the wave. Files are
  // handled in the order given.
  frame->OnDropFiles({path("notes.txt"), path("SONG.WAV")});
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{103});
  EXPECT_TRUE(doc.trackFiles().empty());  // the walk stopped at the text file

  boxes.clear();
  frame->OnDropFiles({dir.path().c_str(), path("SONG.WAV")});  // no extension: passed over
  EXPECT_TRUE(boxes.shownIds().empty());
  EXPECT_EQ(doc.trackFiles().size(), 1u);  // the WAV reached the document
}

TEST_F(DropTest, RightButtonDropAsksOnceAndCanBeCancelled) {
  frame->executeCommand(32795);
  confirm = false;
  frame->OnDropFiles({path("SONG.WAV"), path("two.wav")}, true);
  // Two files but one menu: the question is put once for the whole drop, and cancelling it
  // discards both without a message.
  EXPECT_EQ(menus, std::vector<unsigned>{160});
  EXPECT_TRUE(doc.trackFiles().empty());
  EXPECT_TRUE(boxes.shown().empty());
  confirm = true;
  frame->OnDropFiles({path("SONG.WAV"), path("two.wav")}, true);
  // The count includes the cancelled drop, so the second drop also asked just once.
  EXPECT_EQ(menus.size(), 2u);
  EXPECT_EQ(doc.trackFiles().size(), 2u);  // each reached the document
}

TEST_F(DropTest, DataFilesTabAddsThroughTheDataViewAndRootsGiveTheirEntries) {
  frame->executeCommand(32799);
  // On this tab a layout file is data like any other: it joins the list and is not opened, and the
  // text file is no longer an unknown kind.
  frame->OnDropFiles({path("notes.txt"), path("LAYOUT.CL2")});
  const auto bytes = [this](const char* name) { return (dir.path() / name).string(); };
  EXPECT_EQ(frame->dataView()->droppedPaths(), (std::vector<std::string>{bytes("notes.txt"), bytes("LAYOUT.CL2")}));
  EXPECT_TRUE(opened.isEmpty());
  // The root itself cannot be an entry on the disc, so its contents are added in its place.
  frame->OnDropFiles({"/"});
  const std::vector<std::string> added = frame->dataView()->droppedPaths();
  const auto has = [&added](const char* p) { return std::find(added.begin(), added.end(), p) != added.end(); };
  EXPECT_GT(added.size(), 2u);
  EXPECT_FALSE(has("/"));
  // Either folder will do, as the entries depend on the machine the test runs on.
  EXPECT_TRUE(has("/tmp") || has("/usr"));
  // A layout whose tracks fill the disc takes no data.
  for (int i = 0; i < 99; ++i) {
    auto track = std::make_unique<engine::TrackDescriptor>();
    track->SetTrackType(common::kTrackAudio);
    ASSERT_TRUE(doc.disc().GetFirstSession()->AddTrack(std::move(track)));
  }
  frame->OnDropFiles({path("notes.txt")});
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{205});
  // The list is the same as before the refused drop, so nothing was added ahead of message 205.
  EXPECT_EQ(frame->dataView()->droppedPaths(), added);
}

TEST_F(AppTest, GeneratorsOpenTheirPropertySheetsOnceStarted) {
  auto app = start();
  QStringList captions;
  // Replaces the fixture's runner for a while: it keeps each sheet's title and cancels it, so no
  // sheet waits for a user. It is removed below because it refers to a local list.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    captions << d.windowTitle();
    d.OnCancel();
    return 0;
  });
  fsgen::isogen::IsoPropertyContainer iso;
  iso.LoadPropertySheet();
  fsgen::joliet::JolietPropertyContainer joliet;
  joliet.LoadPropertySheet();
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(captions, (QStringList{"ISO 9660 Properties", "Joliet"}));
  app->ExitInstance();
}

TEST_F(AppTest, StartsWithTheCdPlayerOnTheSeededDriveAndItsTitleDatabase) {
  auto app = start();
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{167});  // no message 57
  audio::CDPlayer* player = app->cdPlayer();
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->backend(), nullptr);
  EXPECT_NE(dynamic_cast<cdrom::cWinNTcd*>(player->backend()), nullptr);
  // The seeded registry holds a recorder and a CD-ROM drive, yet the player counts one drive.
  EXPECT_EQ(player->GetDriveCount(), 1);
  EXPECT_FALSE(player->QueryCurrentDrive().empty());
  EXPECT_TRUE(std::filesystem::exists(platform::dataRoot() / "caudiodb.cdb"));
  for (const char* f : {"CDAUDIOD.DBF", "CDAUDIOT.DBF", "CDAUDIOP.DBF"})
    EXPECT_TRUE(std::filesystem::exists(platform::dataRoot() / f)) << f;
  // The engine reaches the player through this shared pointer. The start sets it, and destroying
  // the program below has to clear it, or it would point at a player that is gone.
  EXPECT_EQ(engine::CurrentAudioServices().player, &player->engineLink());
  app.reset();
  EXPECT_EQ(engine::CurrentAudioServices().player, nullptr);
}

// With a second CD-ROM drive and none chosen, the first run and File New offer "CD-ROM Reader
// Setup" before the disc wizard; once a drive is chosen they do not.
void AppTest::severalDrivesOfferTheReaderChoice() {
  // Seeds the standard devices ahead of the start, so that the second drive can be added beside
  // them before the program lists its drives.
  ASSERT_TRUE(scsi::seedDevices().isOk());
  platform::RegistryKey devices(platform::Hive::localMachine, scsi::kDevicesKey);
  // Finds the first unused number: with drive1 and drive2 seeded it stops at 3, and the new drive
  // becomes drive3.
  int free = 1;
  while (!devices.getString("drive" + std::to_string(free), "").empty()) ++free;
  ASSERT_TRUE(devices.setString("drive" + std::to_string(free), "sim:CD-ROM2").isOk());
  // The device's details live in a subkey named like the part after "sim:", as with the seeded
  // CD-ROM.
  platform::RegistryKey second = devices.subKey("CD-ROM2");
  ASSERT_TRUE(second.setString("kind", "cdrom").isOk());
  ASSERT_TRUE(second.setString("personality", "cdrom-R").isOk());
  ASSERT_TRUE(second.setString("discFile", (platform::dataRoot() / "discs" / "second.disc").string()).isOk());

  std::vector<std::string> shown;
  // Notes the kind of each dialog in order and cancels it. Cancelling the reader setup leaves no
  // drive chosen, so the wizard still follows and File New has to ask again.
  ui::CDialog::setModalRunner([&shown](ui::CDialog& d) {
    if (auto* w = dynamic_cast<CDiscWizShell*>(&d)) {
      shown.push_back("wizard");
      w->OnCancel();
    } else {
      shown.push_back(dynamic_cast<CCdromReaderSetupDlg*>(&d) ? "reader" : "other");
    }
    return int(ui::IDCANCEL);
  });
  auto app = start();
  ASSERT_NE(app->cdPlayer(), nullptr);
  ASSERT_EQ(app->cdPlayer()->GetDriveCount(), 2);
  // The dialogs are posted, not opened inside the start, so events are pumped until two have come
  // or the time is up. The later waits add to this same point in time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shown.size() < 2 && std::chrono::steady_clock::now() < until) QApplication::processEvents();
  EXPECT_EQ(shown, (std::vector<std::string>{"reader", "wizard"}));

  shown.clear();
  app->mainFrame()->executeCommand(57600);  // File New
  while (shown.size() < 2 && std::chrono::steady_clock::now() < until + std::chrono::seconds(10))
    QApplication::processEvents();
  EXPECT_EQ(shown, (std::vector<std::string>{"reader", "wizard"}));

  // Written straight into the running program's profile, as if the user had chosen the second
  // drive.
  profileView->writeString("Settings", "CDROM_Drive", "sim:CD-ROM2");
  shown.clear();
  app->mainFrame()->executeCommand(57600);
  // Waiting for one dialog is enough: the reader setup would come before the wizard, so it would
  // be the first one noted.
  while (shown.empty() && std::chrono::steady_clock::now() < until + std::chrono::seconds(20))
    QApplication::processEvents();
  EXPECT_EQ(shown, std::vector<std::string>{"wizard"});
  app->document()->SetModifiedFlag(false);
  app->ExitInstance();
  // The runner refers to the local list and must not outlive this function.
  ui::CDialog::setModalRunner(nullptr);
}

// The simulated kernel lists its drives once a process, so the scenario runs in a process of its own
// (the test program started again for this test alone), whatever ran before it.
TEST_F(AppTest, SeveralCdromDrivesOfferTheReaderChoiceBeforeTheWizard) {
  // In this style the child starts the test program anew instead of continuing from a fork, which
  // gives it a process where no earlier test has listed the drives.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failures noted in the child are not seen by the parent, so they are turned into its exit code:
  // 0 when there were none, otherwise 1. The child leaves through _Exit, which skips the
  // destructors of static objects.
  EXPECT_EXIT(
      {
        severalDrivesOfferTheReaderChoice();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
