// The disc check's dialogs offscreen: polling on the clock, Retry, Cancel's question, the texts;
// a PNG of each goes to build/screenshots.
#include "apps/discforge/recording_ui/media_dialogs.h"

#include <gtest/gtest.h>

#include "ui/core/clock.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {

namespace pui = platform::ui;

class ReadyDevice : public TargetDevice {
 public:
  ReadyDevice() : TargetDevice(false) {}
  void GetDriveCaps(DriveCaps&) override {}
  void GetMediaInfo(CMediaInfo&) override {}
  bool IsMediaPresent() override { return ready; }
  bool IsDriveReady() override {
    ++polls;
    return ready;
  }
  int ConfirmMedia(CMediaInfo&, std::uint32_t, int) override { return 0; }
  int GetErrorCount() override { return 0; }
  std::unique_ptr<CRecorderError> GetError(int) override { return nullptr; }
  void ClearErrors() override {}
  bool ReadToc(CDiscToc&) override { return false; }
  bool CheckWriterMemory(WriterMemoryInfo&) override { return true; }
  bool WriteTrack() override { return true; }
  bool FixateSession(int) override { return true; }
  bool LockTray(int) override { return true; }
  bool EjectMedia(int flag) override {
    ejects.push_back(flag);
    if (flag == 0) ready = loadMakesReady;
    return true;
  }
  bool ready = false, loadMakesReady = true;
  int polls = 0;
  std::vector<int> ejects;
};

// Runs the dialog shown, lets `body` drive it, and answers what it ended with.
int runWith(pui::CDialog& dlg, const std::function<void(pui::CDialog&)>& body) {
  int result = -1;
  pui::CDialog::setModalRunner([&](pui::CDialog& d) {
    d.show();
    body(d);
    return d.result();
  });
  result = dlg.DoModal();
  pui::CDialog::setModalRunner(nullptr);
  return result;
}

TEST(MediaDialogsTest, CheckMediaClosesAtATickOnceTheAwaitedStateComes) {
  pui::ManualClock clock;
  for (std::uint32_t mode : {1u, 0u}) {
    SCOPED_TRACE(mode);
    ReadyDevice device;
    device.ready = mode == 0;  // the opposite of what is awaited
    CCheckMediaDlg dlg(mode, device,
                       "There is no disc in the CD Recorder. Please insert a blank disc into the CD Recorder.");
    const int result = runWith(dlg, [&](pui::CDialog&) {
      EXPECT_EQ(dlg.timerId(), 6u);
      if (mode == 1) pui::testing::saveScreenshot(pui::testing::grabImage(&dlg), "check_media");
      clock.advance(999);
      dlg.Poll();
      EXPECT_EQ(device.polls, 0) << "no tick before the period";
      clock.advance(1);
      dlg.Poll();
      EXPECT_EQ(device.polls, 1);
      EXPECT_TRUE(dlg.isVisible());
      device.ready = mode == 1;
      clock.advance(1000);
      dlg.Poll();
    });
    EXPECT_EQ(result, pui::IDOK);
    EXPECT_EQ(dlg.timerId(), 0u);
  }
}

TEST(MediaDialogsTest, CheckMediaRetryLoadsTheTrayAndCancelAsks1198) {
  pui::ManualClock clock;
  pui::ScriptedMessageBoxes boxes;
  ReadyDevice device;
  CCheckMediaDlg dlg(1, device, "m");
  EXPECT_EQ(runWith(dlg, [&](pui::CDialog&) { dlg.retryButton()->click(); }), pui::IDOK);
  EXPECT_EQ(device.ejects, std::vector<int>{0});
  EXPECT_EQ(device.polls, 1);

  ReadyDevice stuck;
  stuck.loadMakesReady = false;
  CCheckMediaDlg cancel(1, stuck, "m");
  boxes.answer(pui::IDNO);
  boxes.answer(pui::IDYES);
  const int result = runWith(cancel, [&](pui::CDialog&) {
    cancel.retryButton()->click();
    EXPECT_TRUE(cancel.isVisible());
    cancel.cancelButton()->click();  // No: stays open
    EXPECT_TRUE(cancel.isVisible());
    cancel.cancelButton()->click();  // Yes
  });
  EXPECT_EQ(result, pui::IDCANCEL);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Are you sure you want to abort?");
  EXPECT_EQ(boxes.shown()[0].flags, unsigned(pui::MB_YESNO | pui::MB_ICONEXCLAMATION));
}

TEST(MediaDialogsTest, InsertSourceDiscPromptsByNameAndPollsItsTest) {
  pui::ManualClock clock;
  bool present = false;
  CInsertSourceDiscDlg named([&] { return present; }, "Holiday");
  EXPECT_EQ(named.message()->text(), "Please insert the disc \"Holiday\" into the CD-ROM drive.");
  const int result = runWith(named, [&](pui::CDialog&) {
    EXPECT_EQ(named.timerId(), 7u);
    pui::testing::saveScreenshot(pui::testing::grabImage(&named), "insert_source_disc");
    named.retryButton()->click();
    EXPECT_TRUE(named.isVisible());
    present = true;
    clock.advance(1000);
    named.Poll();
  });
  EXPECT_EQ(result, pui::IDOK);
  CInsertSourceDiscDlg unnamed([] { return false; }, "");
  EXPECT_EQ(unnamed.message()->text(), "Please insert the source disc into the CD-ROM drive.");
}

TEST(MediaDialogsTest, UnfixatedSessionCancelReadsIgnoreWithItsFlag) {
  CUnfixatedSessionDlg plain(false);
  EXPECT_EQ(plain.cancelButton()->text(), "&Cancel");
  CUnfixatedSessionDlg ignore(true);
  EXPECT_EQ(ignore.cancelButton()->text(), "&Ignore");
  EXPECT_EQ(runWith(ignore, [&](pui::CDialog&) {
              pui::testing::saveScreenshot(pui::testing::grabImage(&ignore), "unfixated_session");
              ignore.fixButton()->click();
            }),
            pui::IDOK);
  EXPECT_EQ(runWith(plain, [&](pui::CDialog&) { plain.cancelButton()->click(); }), pui::IDCANCEL);
}

}  // namespace
}  // namespace recording::ui
