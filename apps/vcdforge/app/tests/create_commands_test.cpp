// The frame's creation commands over the stand-in discforge: Create CD and Create Disc Image run
// the builder through the creation dialog (its timer ticked by hand), the image's name asked
// through the file dialog with ".cif" added when missing, Cancel there doing nothing, and both
// commands enabled even on an empty layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QListWidget>
#include <QPushButton>

#include <chrono>
#include <thread>

#include "apps/vcdforge/app/app_strings.h"
#include "apps/vcdforge/app/main_frame.h"
#include "apps/vcdforge/app/reelfx_app.h"
#include "apps/vcdforge/app/registration.h"
#include "apps/vcdforge/app/wizard_link.h"
#include "apps/vcdforge/build/tests/builder_fixture.h"
#include "apps/vcdforge/create/create_progress_dlg.h"
#include "apps/vcdforge/wizard/vcd_wizard.h"
#include "ui/core/clock.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/window_timer.h"

namespace vcdforge::app {
namespace {

namespace pt = platform::testing;

// Runs a whole CReelfxApp over the fake discforge of BuilderTest. Modal dialogs go to a runner
// installed in SetUp, which drives the wizard by script and the creation dialog by manual ticks,
// so a command returns only once its dialog has been played through.
class CreateCommandsTest : public testing::BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    ui::setStringTable(&ProgramStrings());
    // With both settings off and an empty command line, start-up brings up neither the splash nor
    // the wizard.
    ASSERT_TRUE(profile.WriteProfileInt("Settings", "bShowSplash", 0));
    ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnLaunch", 0));
    CReelfxApp::Services s;
    s.discforgeInstalled = [] { return true; };
    // `connect` stays null, so the document uses these fakes exactly as given.
    s.document.volumes = &volumes;
    s.document.encoder = &encoder;
    s.discforge = [this]() -> std::optional<DiscforgeObjects> { return DiscforgeObjects{d, v, p}; };
    s.makeTempDirs = [this] { return std::make_unique<CTempDirSet>(profile, temps, temp.string(), std::nullopt); };
    s.creating = [this](CVcdBuilder* b) { running = b; };
    // `app` is still empty when this is set up; the lambda reads it only when the wizard is run.
    s.runWizard = [this](int mode, const QString&, QWidget*) { return RunPaneWizard(*app, mode); };
    // `posted` becomes true only if the callback finds a builder that `creating` has announced and
    // not yet withdrawn.
    df.onCreate = [this] { posted = running && running->PostDiscCreation(); };
    app = std::make_unique<CReelfxApp>(std::move(s), profile);
    // No exit status means that the frame is up, which the tests rely on.
    ASSERT_EQ(app->InitInstance(ParseCommandLine(""), "/opt/halvane/vcdforge"), std::nullopt);
    QApplication::processEvents();
    ui::CDialog::setModalRunner([this](ui::CDialog& dialog) {
      if (auto* w = dynamic_cast<wizard::CVCDWizard*>(&dialog)) {
        w->show();
        QApplication::processEvents();
        if (wizardScript) wizardScript(*w);
        return int(w->result());
      }
      auto* dlg = dynamic_cast<CCreateProgressDlg*>(&dialog);
      // Other dialogs are cancelled and not counted in `dialogs`.
      if (!dlg) return int(ui::IDCANCEL);
      ++dialogs;
      dlg->show();
      // A real-time limit, so a creation that gets stuck ends in failed expectations instead of a
      // hanging test.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      for (int tick = 0; dlg->isVisible() && std::chrono::steady_clock::now() < end; ++tick) {
        QApplication::processEvents();
        // Handling events may have closed the dialog, so it is checked again before the timer is
        // ticked.
        if (!dlg->isVisible()) break;
        // The worker needs real time, which the manual clock does not give it; the short sleep
        // also keeps this loop from spinning.
        if (dlg->state() == CCreateProgressDlg::kWorkerRuns) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The clock moves on by one period before each tick, so the dialog sees time pass at its
        // timer's own pace.
        clock.advance(CCreateProgressDlg::kTimerPeriodMs);
        if (!timers.tick(dlg, CCreateProgressDlg::kTimerId)) break;
      }
      return dlg->result();
    });
  }
  void TearDown() override {
    // The runner holds `this`, so it must go before the fixture does. The application follows
    // before the base class is torn down, because its services point at the base's volumes and
    // encoder.
    ui::CDialog::setModalRunner(nullptr);
    app.reset();
    ui::setStringTable(nullptr);
    BuilderTest::TearDown();
  }
  // A track of 10 packs and a segment of 3 in the app's own layout.
  void layout(bool inStartList = true) {
    CReelfxDoc& doc = *app->Document();
    doc.m_drives.AddDrive(*SourceDrive::FromPath(clips.string(), volumes));
    doc.m_strAlbumId = "ALBUM";
    app->CdiApplication().Set(false, {});  // no player files in this installation
    std::vector<std::uint16_t> items;
    for (const auto& [name, packs, frames] : {std::tuple{"MOVIE.MPG", 10, 300u}, std::tuple{"STILL.MPG", 3, 1u}}) {
      auto r = std::make_unique<CMPEGRes>(kMediaMpegSystem);
      r->frameCount = frames;
      r->audioBitRate = 224000;
      r->videoBitRate = 1150000;
      r->sourcePath = (clips / name).string();
      pt::writeFile(r->sourcePath, testing::stream(packs));
      const int res = doc.m_resources.Add(std::move(r));
      auto item = std::make_unique<CPlayItem>();
      item->name = name;
      // The reference is the index from Add plus one, whereas the play list below takes AddItem's
      // index unchanged.
      item->resourceRef = std::uint16_t(res + 1);
      item->SetOutputFormat(kNtsc);
      item->itemFlags |= 1;
      items.push_back(std::uint16_t(doc.m_playItems.AddItem(std::move(item))));
    }
    // With `inStartList` false, the items exist in the layout but the first list is left for the
    // wizard to fill.
    if (inStartList) static_cast<CPSDPlayList*>(doc.m_lists.GetAt(0))->playItems = items;
    // The model was changed directly, so the views have to be told.
    app->Views()->UpdateAllViews(nullptr, 0);
  }

  autoclient::ICDWriterDoc d{std::make_unique<testing::FakeChannel>(df, "/doc")};
  autoclient::IAutoView v{std::make_unique<testing::FakeChannel>(df, "/view")};
  autoclient::IAutoFilePriorities p{std::make_unique<testing::FakeChannel>(df, "/priorities")};
  platform::Profile profile{kProfileKey};
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  ui::ManualWindowTimers timers;
  ui::ManualClock clock;
  // Declared after `profile`, which it keeps by reference, so it would be destroyed first even
  // without the reset in TearDown.
  std::unique_ptr<CReelfxApp> app;
  CVcdBuilder* running = nullptr;
  int dialogs = 0;
  std::function<void(wizard::CVCDWizard&)> wizardScript;
};

TEST_F(CreateCommandsTest, CommandsRunTheBuilderThroughTheCreationDialog) {
  struct Case {
    unsigned command;
    const char* answer;  // the file dialog's answer ("" Cancel); null: no dialog expected
    const char* call;    // discforge's creation call; null: none
  };
  // "disc" gains the extension, while "DISC.CIF" is left alone, so the check for an existing
  // extension ignores case.
  const Case cases[] = {
      {ID_CREATE_CD, nullptr, "CreateCD"},
      {ID_CREATE_IMAGE, "disc", "CreateImage disc.cif"},
      {ID_CREATE_IMAGE, "DISC.CIF", "CreateImage DISC.CIF"},
      {ID_CREATE_IMAGE, "", nullptr},
  };
  layout();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " " + (c.answer ? c.answer : "-"));
    df.calls.clear();
    posted = false;
    dialogs = 0;
    // The list of shown dialogs grows over all cases, so each one compares against the count
    // before its command.
    const std::size_t asked = files.shown().size();
    // An empty answer is queued as a null QString, which plays the part of Cancel.
    if (c.answer) files.answer(*c.answer ? QString::fromStdString((home() / c.answer).string()) : QString());
    EXPECT_TRUE(app->Frame()->CommandState(c.command).enabled());
    ASSERT_TRUE(app->Frame()->Command(c.command));
    ASSERT_EQ(files.shown().size(), asked + (c.answer ? 1 : 0));
    if (c.answer) {
      EXPECT_EQ(files.shown().back().caption, "Select Image File");
      EXPECT_TRUE(files.shown().back().save);
      EXPECT_TRUE(files.shown().back().filter.startsWith("CD Image Files (*.CIF);;"))
          << files.shown().back().filter.toStdString();
    }
    if (!c.call) {
      EXPECT_TRUE(df.calls.empty());
      EXPECT_EQ(dialogs, 0);
      continue;
    }
    EXPECT_EQ(dialogs, 1);
    // The 12 characters of "CreateImage " are cut off and put back around the full path, so
    // "disc.cif" is expected below home().
    const std::string call = std::string(c.call).starts_with("CreateImage ")
                                 ? "CreateImage " + (home() / std::string(c.call).substr(12)).string()
                                 : c.call;
    // The log of calls and message boxes is put together only when the expectation fails.
    EXPECT_TRUE(called(call)) << call << "\n"
                              << [&] {
                                   std::string log;
                                   for (const std::string& c2 : df.calls) log += c2 + "\n";
                                   for (const auto& b : boxes.shown()) log += "box: " + b.text.toStdString() + "\n";
                                   return log;
                                 }();
    EXPECT_TRUE(posted);  // discforge's callback reached the builder that ran
    // The application has to withdraw the builder after the creation, or a late callback would
    // reach a dead object.
    EXPECT_EQ(running, nullptr);
  }
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(CreateCommandsTest, AnEmptyLayoutSaysSoAndNothingIsCreated) {
  for (unsigned command : {unsigned(ID_CREATE_CD), unsigned(ID_CREATE_IMAGE)}) {
    SCOPED_TRACE(command);
    // A usable name is queued in both rounds, so a missing CreateImage call cannot be put down to
    // a cancelled file dialog.
    files.answer(QString::fromStdString((home() / "x.cif").string()));
    EXPECT_TRUE(app->Frame()->CommandState(command).enabled());
    ASSERT_TRUE(app->Frame()->Command(command));
    EXPECT_FALSE(called("CreateCD"));
    EXPECT_FALSE(called("CreateImage " + (home() / "x.cif").string()));
  }
  // The refusal comes before the creation dialog opens; the user gets a message box instead.
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(boxes.shown().empty());
}

// From the wizard to an image: the wizard puts the clip and the still into the start sequence and
// ends in "Create a Disc Image File now."; the frame then asks the image's name and discforge
// writes it.
TEST_F(CreateCommandsTest, TheWizardEndsInADiscImage) {
  // The clips are in the layout but not in the start list, so the sequence checked at the end can
  // only come from the wizard.
  layout(false);
  wizardScript = [](wizard::CVCDWizard& w) {
    w.OnNext();
    w.type->group()->button(0)->setChecked(true);
    w.OnNext();
    w.OnNext();
    w.OnNext();
    // Selects both clips and clicks the button that moves them into the sequence.
    QListWidget* left = w.editSeq->itemList();
    for (int i = 0; i < left->count(); ++i) left->item(i)->setSelected(true);
    w.editSeq->findChild<QPushButton*>("control_1072")->click();
    w.OnNext();
    w.OnNext();
    // Stops the script if the page count has changed, before a choice is made on a page that is
    // not showing. It leaves only this lambda, so the test body carries on.
    ASSERT_EQ(w.GetActiveIndex(), wizard::kPageTerm);
    w.term->group()->button(1)->setChecked(true);
    w.OnFinish();
  };
  const std::filesystem::path image = home() / "wizard.cif";
  files.answer(QString::fromStdString(image.string()));
  ASSERT_TRUE(app->Frame()->Command(ID_WIZARD));
  EXPECT_EQ(dialogs, 0);  // the creation waits for the wizard to close
  // The creation was posted as an event, so it runs here, after the wizard command has returned.
  QApplication::processEvents();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(static_cast<CPSDPlayList*>(app->Document()->m_lists.GetAt(0))->playItems,
            (std::vector<std::uint16_t>{0, 1}));
  EXPECT_TRUE(called("CreateImage " + image.string()));
  EXPECT_TRUE(posted);
  // Each unexpected message box is reported as a failure with its own text, which a bare count
  // would hide.
  for (const auto& b : boxes.shown()) ADD_FAILURE() << b.text.toStdString();
}

}  // namespace
}  // namespace vcdforge::app
