// The wizard plugged into the program: 32780 on the frame runs it over the frame's own panes,
// Finish's command reaches the frame after the wizard has closed, the menu view's "wizard" runs the
// menu page mode, and the start-up choice goes through the profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include <memory>

#include "apps/vcdforge/app/app_strings.h"
#include "apps/vcdforge/app/main_frame.h"
#include "apps/vcdforge/app/reelfx_app.h"
#include "apps/vcdforge/app/registration.h"
#include "apps/vcdforge/app/wizard_link.h"
#include "apps/vcdforge/panes/layout_views.h"
#include "apps/vcdforge/panes/simulator/player_panel.h"
#include "apps/vcdforge/panes/tests/pane_fixture.h"
#include "apps/vcdforge/wizard/vcd_wizard.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/testing/ui_testing.h"

namespace vcdforge::app {
namespace {

namespace pt = platform::testing;
using wizard::CVCDWizard;

// Runs the whole program against a scratch profile, with message boxes and file dialogs scripted.
// The wizard service is wrapped so that `modes` shows how it was asked for, and two command
// handlers fill `reached` in place of starting a creation.
class WizardLinkTest : public pt::HomeFixture {
 protected:
  void SetUp() override {
    pt::HomeFixture::SetUp();
    ui::setStringTable(&ProgramStrings());
    // Both profile values must be in place before InitInstance, or a start-up wizard would open
    // before a test has set a modal runner.
    ASSERT_TRUE(profile.WriteProfileInt("Settings", "bShowSplash", 0));
    ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnLaunch", 0));
    CReelfxApp::Services s;
    s.discforgeInstalled = [] { return true; };
    // The lambda looks `app` up when the wizard runs; at this point `app` has not been made yet.
    s.runWizard = [this](int mode, const QString&, QWidget*) {
      modes.push_back(mode);
      return RunPaneWizard(*app, mode);
    };
    app = std::make_unique<CReelfxApp>(std::move(s), profile);
    ASSERT_EQ(app->InitInstance(ParseCommandLine(""), "/opt/halvane/vcdforge"), std::nullopt);
    QApplication::processEvents();
    for (const char* name : {"Clip 1", "Clip 2"}) {
      auto item = std::make_unique<CPlayItem>();
      item->name = name;
      // GetSize() is read before the item goes in, so the first clip gets SolidPicture(1) and the
      // second SolidPicture(2).
      item->SetResource(-1, panes::testing::SolidPicture(app->Document()->m_playItems.GetSize() + 1));
      app->Document()->m_playItems.AddItem(std::move(item));
    }
    // The items went straight into the document, so the views have to be told before the wizard
    // lists them.
    app->Views()->UpdateAllViews(nullptr, 0);
    for (unsigned id : {32776u, 32791u}) app->onCommand(id, [this, id] { reached.push_back(id); });
  }
  // The program goes while its string table is still set, and the runner goes first because it may
  // hold references to a finished test's locals.
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    app.reset();
    ui::setStringTable(nullptr);
    pt::HomeFixture::TearDown();
  }
  // Runs `id` on the frame; `script` drives the wizard it opens.
  void runOnFrame(unsigned id, std::function<void(CVCDWizard&)> script) {
    // The runner stands in for the dialog's modal loop: it returns as soon as the script ends, so
    // Command below is synchronous. A dialog other than the wizard is cancelled.
    ui::CDialog::setModalRunner([this, script](ui::CDialog& d) {
      auto* w = dynamic_cast<CVCDWizard*>(&d);
      if (!w) return int(ui::IDCANCEL);
      w->show();
      QApplication::processEvents();
      script(*w);
      // Counted before the runner returns, so a command run directly from Finish would already
      // show here.
      reachedWhileOpen = reached.size();
      return int(w->result());
    });
    ASSERT_TRUE(app->Frame()->Command(id));
    ui::CDialog::setModalRunner(nullptr);
  }
  // The simple route into the final page with both clips in the start sequence.
  static void toFinalPage(CVCDWizard& w) {
    // Four steps forward, with the first type chosen on the way, lead from the welcome page to the
    // sequence editor; two more lead to the last page.
    w.OnNext();
    w.type->group()->button(0)->setChecked(true);
    w.OnNext();
    w.OnNext();
    w.OnNext();
    QListWidget* left = w.editSeq->itemList();
    // The button acts on the selected rows, so the selection has to come first.
    for (int i = 0; i < left->count(); ++i) left->item(i)->setSelected(true);
    w.editSeq->findChild<QPushButton*>("control_1072")->click();
    w.OnNext();
    w.OnNext();
  }

  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  platform::Profile profile{kProfileKey};
  std::unique_ptr<CReelfxApp> app;
  std::vector<int> modes;
  std::vector<unsigned> reached;
  std::size_t reachedWhileOpen = 0;
};

TEST_F(WizardLinkTest, FinishPostsTheChosenCreationToTheFrame) {
  // The last page's button 0 must give 32776 and button 1 must give 32791. The second round works
  // on the layout the first one left.
  for (const auto& [choice, command] : {std::pair{0, 32776u}, std::pair{1, 32791u}}) {
    SCOPED_TRACE(choice);
    reached.clear();
    runOnFrame(32780, [&, choice = choice](CVCDWizard& w) {
      toFinalPage(w);
      // A failed ASSERT leaves just this lambda, so the wizard then stays unfinished and the
      // checks below fail too.
      ASSERT_EQ(w.GetActiveIndex(), wizard::kPageTerm);
      w.term->group()->button(choice)->setChecked(true);
      w.OnFinish();
    });
    EXPECT_EQ(reachedWhileOpen, 0u);  // posted, not run inside the wizard
    // The command sits in the event queue until this call delivers it.
    QApplication::processEvents();
    EXPECT_EQ(reached, std::vector<unsigned>{command});
  }
  EXPECT_EQ(modes, (std::vector<int>{0, 0}));
  // The wizard worked on the frame's layout, through its sequence view.
  auto* start = dynamic_cast<CPSDPlayList*>(app->Document()->m_lists.GetAt(0));
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(start->playItems.empty());
  EXPECT_TRUE(app->IsModified());
}

TEST_F(WizardLinkTest, TheMenuViewsWizardRunsTheMenuPageMode) {
  int startPage = -1;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    // The page is noted and the wizard cancelled at once: only where it opens matters here.
    if (auto* w = dynamic_cast<CVCDWizard*>(&d)) startPage = w->GetActiveIndex();
    return int(ui::IDCANCEL);
  });
  app->Frame()->menuView()->NewPage(0);  // the menu view's "New Page"
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(modes, std::vector<int>{4});
  EXPECT_NE(startPage, 0);
  // Gives a wrongly posted command the chance to arrive before `reached` is checked.
  QApplication::processEvents();
  EXPECT_TRUE(reached.empty());
}

TEST_F(WizardLinkTest, LaunchedAtStartUpTheWelcomePageWritesTheStartUpChoice) {
  // The choice is read during start-up, so the fixture's program is dropped and a second one
  // started with the value at 1.
  ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnLaunch", 1));
  app.reset();
  CReelfxApp::Services s;
  s.discforgeInstalled = [] { return true; };
  s.runWizard = [this](int mode, const QString&, QWidget*) { return RunPaneWizard(*app, mode); };
  app = std::make_unique<CReelfxApp>(std::move(s), profile);
  bool offered = false;
  // Set before InitInstance, because the wizard opens from the start-up itself or from the events
  // after it.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto* w = dynamic_cast<CVCDWizard*>(&d);
    if (!w) return int(ui::IDCANCEL);
    w->show();
    QApplication::processEvents();
    offered = w->first && w->first->check()->isVisible();
    // Ticking the box turns the start-up wizard off, and the choice must be kept even though the
    // wizard is then cancelled.
    if (offered) w->first->check()->setChecked(true);
    w->OnCancel();
    return int(ui::IDCANCEL);
  });
  ASSERT_EQ(app->InitInstance(ParseCommandLine("/WINDOW:10,20"), "/opt/halvane/vcdforge"), std::nullopt);
  QApplication::processEvents();
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_TRUE(offered);
  // RunPaneWizard takes the launched flag, so a later run from the frame does not count as a
  // start-up one.
  EXPECT_FALSE(app->WizardLaunched());
  // The default of 1 makes a missing value fail the test; only a written 0 passes.
  EXPECT_EQ(profile.GetProfileInt("Wizard", "bLoadOnLaunch", 1), 0);
}

// The text page's "Playback..." plays the layout in a player window over the wizard, its bottom-left
// corner at the button's; the window goes when the player stops by itself (the button comes back)
// and when the page is left.
TEST_F(WizardLinkTest, PlaybackPlaysTheLayoutInAPlayerOverTheWizard) {
  CReelfxDoc& doc = *app->Document();
  const std::filesystem::path source = home() / "still.bmp";
  pt::writeFile(source, std::vector<std::uint8_t>(64, 1));
  auto still = std::make_unique<CVideoResource>();
  still->sourcePath = source.string();
  still->frameCount = 1;  // shown until stopped
  still->sourceVolume =
      std::uint8_t(doc.m_drives.AddDrive(*SourceDrive::FromPath(source.string(), SystemVolumeFacts())));
  // The document takes ownership below; this plain pointer is kept to recognise the resource in
  // the player.
  CVideoResource* resource = still.get();
  auto item = std::make_unique<CPlayItem>();
  item->name = "Still";
  item->SetResource(doc.m_resources.Add(std::move(still)), panes::testing::SolidPicture(3));
  doc.m_playItems.AddItem(std::move(item));
  app->Views()->UpdateAllViews(nullptr, 0);

  // Finds the player by object name among visible top-level windows, so a closed one awaiting
  // deletion is not returned. The cast relies on that name belonging to this window type.
  const auto player = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "mini_preview" && w->isVisible()) return static_cast<panes::CMiniPreviewWnd*>(w);
    return static_cast<panes::CMiniPreviewWnd*>(nullptr);
  };
  runOnFrame(32780, [&](CVCDWizard& w) {
    w.OnNext();
    w.type->group()->button(0)->setChecked(true);
    w.OnNext();
    w.OnNext();
    w.OnNext();
    ASSERT_EQ(w.GetActiveIndex(), wizard::kPageEditSeq);
    QListWidget* left = w.editSeq->itemList();
    // The fixture's two clips come first, so the still is row 2.
    ASSERT_EQ(left->count(), 3);
    left->item(2)->setSelected(true);  // the still alone in the start sequence
    w.editSeq->findChild<QPushButton*>("control_1072")->click();
    w.OnNext();
    ASSERT_EQ(w.templ->kind, 3);
    QPushButton* play = w.templ->actionButton();
    ASSERT_EQ(play->text(), "Playback...");
    // Worked out before the click, since the button is hidden during playback. The anchor is 2
    // pixels left of and 1 below the button's lower left corner.
    const QPoint anchor(play->mapToGlobal(QPoint(0, 0)).x() - 2, play->mapToGlobal(QPoint(0, play->height())).y() + 1);

    play->click();
    // A QPointer turns null when the window is deleted, which is what the checks below look for.
    QPointer<panes::CMiniPreviewWnd> shown = player();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->window()->parentWidget() ? shown->window()->parentWidget()->window() : nullptr, w.window());
    // QRect's bottom is one less than top plus height: with the anchor at 500 and a height of 200
    // the top is 300 and the bottom 499, hence the added 1.
    EXPECT_EQ(shown->frameGeometry().bottomLeft() + QPoint(0, 1), anchor);
    EXPECT_EQ(shown->Player()->Player().CurrentResource(), resource);
    EXPECT_FALSE(play->isVisible());
    ui::testing::saveScreenshot(ui::testing::grabImage(shown), "vcd_wizard_playback");

    shown->Player()->Player().StopPlayer();  // the player stops by itself
    QApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_TRUE(play->isVisible());

    play->click();
    shown = player();
    ASSERT_TRUE(shown);
    w.OnNext();  // leaving the page stops it
    QApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(w.GetActiveIndex(), wizard::kPageTerm);
    // The answer is queued before OnCancel, whose question is then answered without a user.
    boxes.answer(ui::IDYES);
    w.OnCancel();
  });
  QApplication::processEvents();
  EXPECT_EQ(player(), nullptr);
}

}  // namespace
}  // namespace vcdforge::app
