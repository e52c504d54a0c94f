// The frame over the real source and layout views and a document talking to a recording fake
// discforge: the frame's commands reach the views and follow their enable states, the disc bar
// follows the layout, options and the document's calls reach the views. A PNG of the frame.
#include <QApplication>
#include <QPrinter>
#include <QStatusBar>

#include <memory>

#include <gtest/gtest.h>

#include "apps/pcdforge/app/app_strings.h"
#include "apps/pcdforge/app/frame_tables.h"
#include "apps/pcdforge/app/view_panes.h"
#include "apps/pcdforge/ui/status.h"
#include "apps/pcdforge/views/slide_show.h"
#include "apps/pcdforge/views/tests/views_fixture.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"
#include "ui/core/print_setup.h"
#include "ui/core/testing/command_paths.h"
#include "ui/core/testing/ui_testing.h"

namespace photocd::app {
namespace {

using photocd::testing::AnswerAsDiscforge;
using photocd::testing::DiscforgeLog;
using photocd::testing::FakeChannels;
using photocd::testing::PictureSource;
using photocd::testing::TestDrives;

class PcdFrameViews : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    InstallAppStrings();
    AnswerAsDiscforge(*log);
    doc = std::make_unique<CCdcatDoc>(docUi, FakeChannels(log));
    ASSERT_EQ(doc->Connect(), 0);
    panes = std::make_unique<ViewPanes>(*doc, drives, DateTimeFormats{"%Y-%m-%d", "%H:%M"});
    frame = std::make_unique<CMainFrame>(panes->Panes(), DocumentForFrame(*doc, *panes), &profile, &app,
                                         [] { return 100000u; });
    docUi.frame = frame.get();
    docUi.panes = panes.get();
    SetMainStatusBar(frame->statusBar());
    frame->resize(1000, 640);
    frame->OnCreateClient(1000);
    panes->Attach(*frame);
    doc->OnNewDocument();
    frame->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    SetMainStatusBar(nullptr);
    frame.reset();
    docUi.frame = nullptr;
    docUi.panes = nullptr;
    panes.reset();
    doc.reset();
    ui::setStringTable(nullptr);
    HomeFixture::TearDown();
  }

  ui::CCmdUI state(unsigned id) {
    ui::CCmdUI ui(id);
    frame->CommandRoute::update(ui);
    return ui;
  }
  static std::unique_ptr<PictureSource> pictures(int count) {
    auto s = std::make_unique<PictureSource>(CSourceDisc::photoCd, "PCD0001", "LABEL_PCD0001", 820000000u,
                                             "/nonexistent/PCD0001/");
    for (int i = 1; i <= count; ++i) {
      char name[32];  // room for any int
      std::snprintf(name, sizeof name, "IMG%04d.PCD", i);
      s->add({name, "title " + std::to_string(i), 100000u * i, 820000000 + i * 3600});
    }
    return s;
  }
  LayoutTotals layoutTotals() const {
    return {true, doc->Layout().TotalSize(), doc->Layout().ImageCount(), doc->Layout().DiscCount()};
  }

  ui::ManualWindowTimers timers;
  ui::ScriptedMessageBoxes boxes;
  std::shared_ptr<DiscforgeLog> log = std::make_shared<DiscforgeLog>();
  ViewDocUi docUi;
  std::unique_ptr<CCdcatDoc> doc;
  TestDrives drives;
  std::unique_ptr<ViewPanes> panes;
  platform::Profile profile{"Software\\Halvane Corp\\Halvane Photoforge"};
  ui::CCmdTarget app;
  std::unique_ptr<CMainFrame> frame;
};

TEST_F(PcdFrameViews, TheFramesCommandsReachTheViewsAndFollowTheirStates) {
  ASSERT_EQ(frame->sourcePane().view, panes->sourceView());
  ASSERT_EQ(frame->layoutPane().view, panes->layoutView());
  // Nothing loaded: the source's commands, the layout's and Rename All are grey; the drive
  // selection, the refresh and printing are offered.
  for (unsigned id :
       {unsigned(ID_ADD_ALL), unsigned(ID_ADD_SELECTED), unsigned(ID_VIEW_ALL), unsigned(ID_VIEW_SELECTED),
        unsigned(ID_DISC_PROPERTIES), unsigned(ID_FIND), unsigned(ID_REMOVE_ALL), unsigned(ID_SORT_NAME),
        unsigned(ID_REMOVE_SELECTED), unsigned(ID_RENAME_ALL), 57634u})
    EXPECT_FALSE(state(id).enabled()) << id;
  for (unsigned id : {unsigned(ID_SELECT_DRIVE), unsigned(ID_REFRESH_IMAGES), unsigned(ID_FILE_PRINT),
                      unsigned(ID_FILE_PRINT_PREVIEW), unsigned(ID_FILE_PRINT_SETUP)})
    EXPECT_TRUE(state(id).enabled()) << id;
  // Print Setup: the page setup dialog over the program's printer, which printing starts from.
  {
    int shown = 0;
    ui::setPrintSetupRunner([&](QPrinter& printer, QWidget*) {
      ++shown;
      printer.setPageOrientation(QPageLayout::Landscape);
      return true;
    });
    ASSERT_TRUE(frame->execute(ID_FILE_PRINT_SETUP));
    ui::setPrintSetupRunner(nullptr);
    EXPECT_EQ(shown, 1);
    QPrinter printer;
    ui::applyPrintSetup(printer);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  }

  panes->sourceView()->LoadSource(pictures(4));
  for (unsigned id : {ID_ADD_ALL, ID_ADD_SELECTED, ID_VIEW_ALL, ID_DISC_PROPERTIES})
    EXPECT_TRUE(state(id).enabled()) << id;
  panes->sourceView()->SetSelection(2, 2);
  EXPECT_TRUE(state(ID_VIEW_SELECTED).enabled());
  EXPECT_TRUE(state(57634).enabled());

  // Add All through the frame's route: every source image into the layout, the view shows them.
  EXPECT_EQ(ComputeDiscBar(layoutTotals(), kDefaultDiscCapacity).used, 0u);
  frame->OnIdle();
  EXPECT_EQ(frame->discBar()->State().rulerTotal, 0u);
  ASSERT_TRUE(frame->execute(ID_ADD_ALL));
  ASSERT_EQ(doc->Layout().ImageCount(), 4);
  EXPECT_TRUE(panes->layoutView()->Shown());
  EXPECT_EQ(panes->layoutView()->Count(), 4);
  EXPECT_EQ(panes->sourceView()->Marks(), (std::vector<std::uint8_t>{0, 1, 1, 1, 1}));
  for (unsigned id : {ID_REMOVE_ALL, ID_SORT_NAME, ID_SORT_DATE, ID_RENAME_ALL}) EXPECT_TRUE(state(id).enabled()) << id;

  // The disc bar follows the layout at the next idle pass.
  frame->OnIdle();
  const DiscBarState want = ComputeDiscBar(layoutTotals(), std::uint32_t(doc->DiscCapacity()));
  EXPECT_GT(want.used, 0u);
  EXPECT_EQ(frame->discBar()->State().used, want.used);
  EXPECT_EQ(frame->discBar()->State().line1, want.line1);
  EXPECT_NE(frame->discBar()->State().rulerTotal, 0u);

  // With the layout active, Copy and Remove Selected are the layout's and follow its selection.
  panes->host().ActivateView(panes->layoutView());
  panes->layoutView()->SetSelection(2, 3);
  EXPECT_TRUE(state(ID_REMOVE_SELECTED).enabled());
  EXPECT_TRUE(state(57634).enabled());
  ASSERT_TRUE(frame->execute(ID_REMOVE_SELECTED));
  EXPECT_EQ(doc->Layout().ImageCount(), 2);
  EXPECT_EQ(panes->sourceView()->Marks(), (std::vector<std::uint8_t>{0, 1, 0, 0, 1}));

  // Undo comes back to the views through the document: the two images return, selected.
  doc->OnEditUndo();
  EXPECT_EQ(doc->Layout().ImageCount(), 4);
  EXPECT_EQ(panes->layoutView()->Count(), 4);
  int first = 0, last = 0;
  panes->layoutView()->GetSelectedRange(first, last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(2, 3));

  frame->OnIdle();
  ui::testing::saveScreenshot(ui::testing::grabImage(frame.get()), "pcdforge_frame_views");

  // Remove All from the frame empties the layout, greys its commands and the bar's ruler.
  ASSERT_TRUE(frame->execute(ID_REMOVE_ALL));
  EXPECT_EQ(doc->Layout().ImageCount(), 0);
  EXPECT_FALSE(panes->layoutView()->Shown());
  EXPECT_FALSE(state(ID_REMOVE_ALL).enabled());
  EXPECT_FALSE(state(ID_RENAME_ALL).enabled());
  frame->OnIdle();
  EXPECT_EQ(frame->discBar()->State().rulerTotal, 0u);
  EXPECT_EQ(panes->sourceView()->Marks(), (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
}

// Every command of the frame leads to one state and one handler from its menu (opened by its Alt
// key), its tool-bar button and its key, in each state a user works in: nothing loaded, a source
// with a picture selected in the source view, and pictures in the layout with the layout active.
TEST_F(PcdFrameViews, EachCommandsMenuButtonAndKeyAgree) {
  frame->activateWindow();
  auto sourceWithSelection = [&] {
    panes->sourceView()->LoadSource(pictures(4));
    panes->host().ActivateView(panes->sourceView());
    panes->sourceView()->SetSelection(2, 2);
  };
  auto layoutActive = [&] {
    ASSERT_TRUE(frame->execute(ID_ADD_ALL));
    panes->host().ActivateView(panes->layoutView());
    panes->layoutView()->SetSelection(1, 1);
  };
  const struct {
    const char* state;
    std::function<void()> make;
  } states[] = {{"nothing loaded", [] {}},
                {"a source picture selected", sourceWithSelection},
                {"the layout active", layoutActive}};
  for (const auto& s : states) {
    SCOPED_TRACE(s.state);
    ASSERT_NO_FATAL_FAILURE(s.make());
    QApplication::processEvents();
    for (const QString& fault : ui::testing::CommandPathFaults(*frame, frame->bars(), *frame))
      ADD_FAILURE() << fault.toStdString();
  }
}

TEST_F(PcdFrameViews, OptionsAndTheDocumentReachTheViews) {
  panes->sourceView()->LoadSource(pictures(3));
  // The thumbnail size of the Options sheet lays the source's grid out again.
  FrameOptions next = frame->options();
  next.sourceThumbSize = (3u << 16) | 60u;
  frame->TakeOptions(next);
  EXPECT_EQ(frame->sourcePane().link->CellSize(), 63);
  EXPECT_EQ(panes->host().ThumbnailMode(), 3);
  EXPECT_EQ(panes->host().CustomSize(), 60);
  // The view kind and slides the views ask for are the frame's options.
  next.layoutStyle = 0;
  next.slideDelay = 7;
  frame->TakeOptions(next);
  EXPECT_EQ(panes->host().LayoutViewKind(), 0);
  EXPECT_EQ(panes->host().Slides().delaySeconds, 7);

  // A stock library is not for slide shows: View is grey while Add stays.
  auto stock = pictures(3);
  stock->kind = CSourceDisc::stockLibrary;
  panes->sourceView()->LoadSource(std::move(stock));
  panes->sourceView()->SetSelection(1, 1);
  EXPECT_TRUE(state(ID_ADD_ALL).enabled());
  EXPECT_FALSE(state(ID_VIEW_SELECTED).enabled());
  EXPECT_FALSE(state(ID_VIEW_ALL).enabled());

  // The document pauses the source view's polling while it talks to discforge.
  ASSERT_TRUE(timers.isSet(panes->sourceView(), CCDView::kPollTimer));
  docUi.PauseDiscPolling(true);
  EXPECT_FALSE(timers.isSet(panes->sourceView(), CCDView::kPollTimer));
  docUi.PauseDiscPolling(false);
  EXPECT_TRUE(timers.isSet(panes->sourceView(), CCDView::kPollTimer));

  // A status text of a view goes to the frame's status bar; an empty one is the idle prompt.
  panes->sourceView()->OnItemSelected(2);
  EXPECT_EQ(frame->statusBar()->currentMessage(), QStringLiteral("IMG0002.PCD : title 2"));
  panes->host().SetStatusText(QString());
  EXPECT_EQ(frame->statusBar()->currentMessage(), QStringLiteral("For Help, press F1"));
}

TEST_F(PcdFrameViews, RenameAllThroughTheFrameRenamesTheLayoutAndRedrawsIt) {
  panes->sourceView()->LoadSource(pictures(3));
  ASSERT_TRUE(frame->execute(ID_ADD_ALL));
  ASSERT_EQ(doc->Layout().ImageCount(), 3);
  bool ran = false;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& r = static_cast<CRenameAllDlg&>(d);
    // 8.3 names (the frame's option) with three images: five characters before the digits.
    EXPECT_EQ(r.Limit(), 5);
    r.Edit()->setText("TRIP");
    emit r.Edit()->textEdited("TRIP");
    r.OnOK();
    ran = true;
    return 0;
  });
  EXPECT_TRUE(state(ID_RENAME_ALL).enabled());
  ASSERT_TRUE(frame->execute(ID_RENAME_ALL));
  ui::CDialog::setModalRunner({});
  EXPECT_TRUE(ran);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(doc->Layout().Image(i).newName, "TRIP00" + std::to_string(i + 1) + ".PCD");

  // Cancel changes nothing.
  ui::CDialog::setModalRunner([](ui::CDialog&) { return int(ui::IDCANCEL); });
  ASSERT_TRUE(frame->execute(ID_RENAME_ALL));
  ui::CDialog::setModalRunner({});
  EXPECT_EQ(doc->Layout().Image(0).newName, "TRIP001.PCD");
}

TEST_F(PcdFrameViews, TheComboBoxIsTheViewsDiscSelector) {
  CDiscSelector* selector = panes->host().DiscSelector();
  ASSERT_TRUE(selector);
  selector->ResetContent();
  EXPECT_EQ(selector->AddString("First", 4), 0);
  EXPECT_EQ(selector->AddString("Second", 9), 1);
  EXPECT_EQ(panes->host().DiscSelectorCount(), 2);
  panes->host().SelectDiscSelectorImage(9);
  EXPECT_EQ(frame->combo()->currentIndex(), 1);
  selector->Show(true);
  QApplication::processEvents();
  EXPECT_TRUE(frame->combo()->isVisible());
  selector->Show(false);
  QApplication::processEvents();
  EXPECT_FALSE(frame->combo()->isVisible());
}

}  // namespace
}  // namespace photocd::app
