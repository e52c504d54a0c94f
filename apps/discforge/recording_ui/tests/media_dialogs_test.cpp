// The disc check's dialogs offscreen: polling on the clock, Retry, Cancel's question, the texts;
// a PNG of each goes to build/screenshots.
#include "apps/discforge/recording_ui/media_dialogs.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "model/device/testing/stub_recorder.h"
#include "ui/core/clock.h"
#include "ui/core/command.h"
#include "ui/core/standard_commands.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {

// Puts the prompts of the disc check through their paces with a fake drive and a clock moved by
// hand. runWith shows a dialog and calls the test's body instead of an event loop, so time stands
// still until the body advances the clock and calls Poll. A prompt closes when its condition holds
// at a tick or after Retry, or when the user confirms Cancel or presses another closing button.
// The fake drive counts the questions it gets, which shows whether a tick or a button caused them.
class ReadyDevice : public device::testing::StubRecorder {
 public:
  ReadyDevice() { confirmAnswer = 0; }
  bool IsMediaPresent() override { return ready; }
  bool IsDriveReady() override {
    // Counted here and not in IsMediaPresent, so polls tells how often the dialog asked whether
    // the drive is ready.
    ++polls;
    return ready;
  }
  bool EjectMedia(int flag) override {
    ejects.push_back(flag);
    // Flag 0 loads the tray. The drive becomes ready or not according to loadMakesReady, so one
    // flag gives both a Retry that helps and one that doesn't.
    if (flag == 0) ready = loadMakesReady;
    return true;
  }
  bool ready = false, loadMakesReady = true;
  int polls = 0;
  std::vector<int> ejects;
};

// Runs the dialog shown, lets `body` drive it, and answers what it ended with.
int runWith(::ui::CDialog& dlg, const std::function<void(::ui::CDialog&)>& body) {
  int result = -1;
  ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) {
    d.show();
    body(d);
    // The dialog's own result is passed on, so the tests see the code it closed with and not one
    // chosen by the body.
    return d.result();
  });
  result = dlg.DoModal();
  ::ui::CDialog::setModalRunner(nullptr);
  return result;
}

TEST(MediaDialogsTest, CheckMediaClosesAtATickOnceTheAwaitedStateComes) {
  ::ui::ManualClock clock;
  // Mode 1 waits for the drive to become ready and mode 0 for it to stop being ready.
  for (std::uint32_t mode : {1u, 0u}) {
    SCOPED_TRACE(mode);
    ReadyDevice device;
    device.ready = mode == 0;  // the opposite of what is awaited
    CCheckMediaDlg dlg(mode, device,
                       "There is no disc in the CD Recorder. Please insert a blank disc into the CD Recorder.");
    const int result = runWith(dlg, [&](::ui::CDialog&) {
      EXPECT_EQ(dlg.timerId(), 6u);
      if (mode == 1) ::ui::testing::saveScreenshot(::ui::testing::grabImage(&dlg), "check_media");
      // 999 and then 1 add up to the period of 1000, which pins the first tick to exactly that
      // moment.
      clock.advance(999);
      dlg.Poll();
      EXPECT_EQ(device.polls, 0) << "no tick before the period";
      clock.advance(1);
      dlg.Poll();
      // The tick asked the drive, but the state is still the unwanted one, so the dialog stays
      // open.
      EXPECT_EQ(device.polls, 1);
      EXPECT_TRUE(dlg.isVisible());
      device.ready = mode == 1;
      clock.advance(1000);
      dlg.Poll();
    });
    EXPECT_EQ(result, ::ui::IDOK);
    // The timer is gone after closing, so no later tick can reach a finished dialog.
    EXPECT_EQ(dlg.timerId(), 0u);
  }
}

TEST(MediaDialogsTest, CheckMediaRetryLoadsTheTrayAndCancelAsks1198) {
  ::ui::ManualClock clock;
  ::ui::ScriptedMessageBoxes boxes;
  ReadyDevice device;
  CCheckMediaDlg dlg(1, device, "m");
  // The clock isn't moved here, so the single poll counted below comes from Retry itself: it loads
  // the tray and asks the drive straight away.
  EXPECT_EQ(runWith(dlg, [&](::ui::CDialog&) { dlg.retryButton()->click(); }), ::ui::IDOK);
  EXPECT_EQ(device.ejects, std::vector<int>{0});
  EXPECT_EQ(device.polls, 1);

  ReadyDevice stuck;
  stuck.loadMakesReady = false;
  CCheckMediaDlg cancel(1, stuck, "m");
  // Answers are used up in the order they are queued: No for the first Cancel, Yes for the second.
  boxes.answer(::ui::IDNO);
  boxes.answer(::ui::IDYES);
  const int result = runWith(cancel, [&](::ui::CDialog&) {
    cancel.retryButton()->click();
    EXPECT_TRUE(cancel.isVisible());
    cancel.cancelButton()->click();  // No: stays open
    EXPECT_TRUE(cancel.isVisible());
    cancel.cancelButton()->click();  // Yes
  });
  EXPECT_EQ(result, ::ui::IDCANCEL);
  // Two boxes for two presses of Cancel, so the Retry that failed before them stayed silent.
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Are you sure you want to abort?");
  EXPECT_EQ(boxes.shown()[0].flags, unsigned(::ui::MB_YESNO | ::ui::MB_ICONEXCLAMATION));
}

TEST(MediaDialogsTest, InsertSourceDiscPromptsByNameAndPollsItsTest) {
  ::ui::ManualClock clock;
  // Captured by reference, so changing it while the dialog is open changes what the dialog's test
  // finds.
  bool present = false;
  CInsertSourceDiscDlg named([&] { return present; }, "Holiday");
  EXPECT_EQ(named.message()->text(), "Please insert the disc \"Holiday\" into the CD-ROM drive.");
  const int result = runWith(named, [&](::ui::CDialog&) {
    EXPECT_EQ(named.timerId(), 7u);
    ::ui::testing::saveScreenshot(::ui::testing::grabImage(&named), "insert_source_disc");
    // Retry runs the test at once; it still answers false and the dialog remains open.
    named.retryButton()->click();
    EXPECT_TRUE(named.isVisible());
    present = true;
    clock.advance(1000);
    named.Poll();
  });
  EXPECT_EQ(result, ::ui::IDOK);
  // With an empty name the prompt falls back to a general wording without quotation marks.
  CInsertSourceDiscDlg unnamed([] { return false; }, "");
  EXPECT_EQ(unnamed.message()->text(), "Please insert the source disc into the CD-ROM drive.");
}

TEST(MediaDialogsTest, UnfixatedSessionCancelReadsIgnoreWithItsFlag) {
  CUnfixatedSessionDlg plain(false);
  EXPECT_EQ(plain.cancelButton()->text(), "&Cancel");
  CUnfixatedSessionDlg ignore(true);
  EXPECT_EQ(ignore.cancelButton()->text(), "&Ignore");
  EXPECT_EQ(runWith(ignore,
                    [&](::ui::CDialog&) {
                      ::ui::testing::saveScreenshot(::ui::testing::grabImage(&ignore), "unfixated_session");
                      ignore.fixButton()->click();
                    }),
            ::ui::IDOK);
  // Closes without a further question, unlike Cancel in the Check Media dialog.
  EXPECT_EQ(runWith(plain, [&](::ui::CDialog&) { plain.cancelButton()->click(); }), ::ui::IDCANCEL);
}

// The program's window, which sends its commands to the application: Help is bound there.
class ProgramWindow : public QWidget, public ::ui::CommandRoute {
 public:
  ProgramWindow() {
    app.onCommand(::ui::ID_HELP, [this] { ++helpShown; });
    app.onUpdate(::ui::ID_HELP, [](::ui::CCmdUI& cmd) { cmd.Enable(true); });
  }
  std::vector<::ui::CCmdTarget*> commandTargets() override { return {&app}; }
  ::ui::CCmdTarget app;
  int helpShown = 0;
};

// Finds the button by its text, ampersand included, and gives null if there is none, which the
// caller has to check.
QPushButton* helpButton(QWidget& dlg) {
  for (auto* b : dlg.findChildren<QPushButton*>())
    if (b->text() == "&Help") return b;
  return nullptr;
}

// Check Media, Insert source disc and Unfixated session belong to the program's window: their Help
// shows the program's help, as the program's own Help does.
TEST(MediaDialogsTest, HelpShowsTheProgramsHelp) {
  // Created before the dialogs and not passed to them: they have to find the program's window by
  // themselves.
  ProgramWindow program;
  ReadyDevice device;
  CCheckMediaDlg check(1, device, "There is no disc in the CD Recorder.");
  CInsertSourceDiscDlg insert([] { return false; }, "");
  CUnfixatedSessionDlg unfixated(false);
  int expected = 0;
  for (::ui::CDialog* dlg : std::initializer_list<::ui::CDialog*>{&check, &insert, &unfixated}) {
    QPushButton* help = helpButton(*dlg);
    ASSERT_NE(help, nullptr) << dlg->windowTitle().toStdString();
    EXPECT_TRUE(help->isEnabled()) << dlg->windowTitle().toStdString();
    help->click();
    // The counter runs on across the three dialogs, so it must read 1, 2 and 3; a click that is
    // lost or handled twice shows at the dialog concerned.
    EXPECT_EQ(program.helpShown, ++expected) << dlg->windowTitle().toStdString();
  }
}

}  // namespace
}  // namespace recording::ui
