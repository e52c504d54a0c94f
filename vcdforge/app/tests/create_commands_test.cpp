// The frame's creation commands over the stand-in discforge: Create CD and Create Disc Image run
// the builder through the creation dialog (its timer ticked by hand), the image's name asked
// through the file dialog with ".cif" added when missing, Cancel there doing nothing, and both
// commands enabled even on an empty layout.
#include <gtest/gtest.h>

#include <QApplication>

#include <thread>

#include "platform/ui/clock.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/strings.h"
#include "platform/ui/window_timer.h"
#include "vcdforge/app/app_strings.h"
#include "vcdforge/app/main_frame.h"
#include "vcdforge/app/reelfx_app.h"
#include "vcdforge/app/registration.h"
#include "vcdforge/build/tests/builder_fixture.h"
#include "vcdforge/create/create_progress_dlg.h"

namespace vcdforge::app {
namespace {

namespace ui = platform::ui;
namespace pt = platform::testing;

// Fixture whose services route the app's creation work to the fakes of the base fixture: the three
// automation objects all talk to `df`, so what the commands ask of discforge can be read from
// `df.calls`. A modal runner takes the place of the dialog's own event loop, which lets a command
// run to its end inside a single `Command` call.
class CreateCommandsTest : public testing::BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    ui::setStringTable(&ProgramStrings());
    // Both settings are stored before the app is built on this profile, so that `InitInstance`
    // starts from them.
    ASSERT_TRUE(profile.WriteProfileInt("Settings", "bShowSplash", 0));
    ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnLaunch", 0));
    CReelfxApp::Services s;
    s.discforgeInstalled = [] { return true; };
    s.document.volumes = &volumes;
    s.document.encoder = &encoder;
    s.discforge = [this]() -> std::optional<DiscforgeObjects> { return DiscforgeObjects{d, v, p}; };
    s.makeTempDirs = [this] { return std::make_unique<CTempDirSet>(profile, temps, temp.string(), std::nullopt); };
    // `running` follows the builder the app reports: the test needs it set while discforge
    // records, and null again once the command has returned.
    s.creating = [this](CVcdBuilder* b) { running = b; };
    // Plays discforge's callback in the middle of the creation call. With no builder running the
    // null check leaves `posted` false, which the test reports as a failure.
    df.onCreate = [this] { posted = running && running->PostDiscCreation(); };
    app = std::make_unique<CReelfxApp>(std::move(s), profile);
    ASSERT_EQ(app->InitInstance(ParseCommandLine(""), "/opt/halvane/vcdforge"), std::nullopt);
    QApplication::processEvents();
    // Dialogs other than the creation dialog are answered with Cancel at once and do not count in
    // `dialogs`.
    ui::CDialog::setModalRunner([this](ui::CDialog& dialog) {
      auto* dlg = dynamic_cast<CCreateProgressDlg*>(&dialog);
      if (!dlg) return int(ui::IDCANCEL);
      ++dialogs;
      dlg->show();
      // The bound keeps a dialog that never closes from hanging the test. While the worker runs
      // each pass sleeps 1 ms, so 20000 passes give it at least 20 seconds of real time; in the
      // other states the passes go by without waiting.
      for (int tick = 0; tick < 20000 && dlg->isVisible(); ++tick) {
        QApplication::processEvents();
        // Handling events may itself close the dialog; the clock and the timer are then left
        // alone.
        if (!dlg->isVisible()) break;
        if (dlg->state() == CCreateProgressDlg::kWorkerRuns) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock.advance(CCreateProgressDlg::kTimerPeriodMs);
        if (!timers.tick(dlg, CCreateProgressDlg::kTimerId)) break;
      }
      return dlg->result();
    });
  }
  void TearDown() override {
    // The runner's lambda holds `this`, so it goes before the fixture does. The app is destroyed
    // next, while the string table and the base fixture's fakes are still in place.
    ui::CDialog::setModalRunner(nullptr);
    app.reset();
    ui::setStringTable(nullptr);
    BuilderTest::TearDown();
  }
  // A track of 10 packs and a segment of 3 in the app's own layout.
  void layout() {
    // Fills the document the app made itself, not the base fixture's `doc`, since the commands
    // build from the former.
    CReelfxDoc& doc = *app->Document();
    doc.m_drives.AddDrive(*SourceDrive::FromPath(clips.string(), volumes));
    doc.m_strAlbumId = "ALBUM";
    app->CdiApplication().Set(false, {});  // no player files in this installation
    std::vector<std::uint16_t> items;
    // The frame counts decide the kind: 300 frames make a track, 1 frame a segment.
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
      // References count from 1: the resource at index 0 is stored as 1.
      item->resourceRef = std::uint16_t(res + 1);
      item->SetOutputFormat(kNtsc);
      item->itemFlags |= 1;
      items.push_back(std::uint16_t(doc.m_playItems.AddItem(std::move(item))));
    }
    // The list at 0 is already in the app's document and has to be a `CPSDPlayList`, as the cast
    // does not check it.
    static_cast<CPSDPlayList*>(doc.m_lists.GetAt(0))->playItems = items;
  }

  autoclient::ICDWriterDoc d{std::make_unique<testing::FakeChannel>(df, "/doc")};
  autoclient::IAutoView v{std::make_unique<testing::FakeChannel>(df, "/view")};
  autoclient::IAutoFilePriorities p{std::make_unique<testing::FakeChannel>(df, "/priorities")};
  platform::Profile profile{kProfileKey};
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  ui::ManualWindowTimers timers;
  ui::ManualClock clock;
  std::unique_ptr<CReelfxApp> app;
  // Not owned; valid only between the two calls of `creating`.
  CVcdBuilder* running = nullptr;
  int dialogs = 0;
};

TEST_F(CreateCommandsTest, CommandsRunTheBuilderThroughTheCreationDialog) {
  struct Case {
    unsigned command;
    const char* answer;  // the file dialog's answer ("" Cancel); null: no dialog expected
    const char* call;    // discforge's creation call; null: none
  };
  const Case cases[] = {
      {ID_CREATE_CD, nullptr, "CreateCD"},
      {ID_CREATE_IMAGE, "disc", "CreateImage disc.cif"},
      {ID_CREATE_IMAGE, "DISC.CIF", "CreateImage DISC.CIF"},
      {ID_CREATE_IMAGE, "", nullptr},
  };
  // One layout serves the four cases, so the later creations also show that a layout can be built
  // again after an earlier run.
  layout();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " " + (c.answer ? c.answer : "-"));
    // The log, the flag and the counter outlive a case and are reset here; the list of file
    // dialogs keeps growing, so only its growth since `asked` is checked.
    df.calls.clear();
    posted = false;
    dialogs = 0;
    const std::size_t asked = files.shown().size();
    // An empty answer becomes a null `QString`, which stands for Cancel.
    if (c.answer) files.answer(*c.answer ? QString::fromStdString((home() / c.answer).string()) : QString());
    EXPECT_TRUE(app->Frame()->CommandState(c.command).enabled());
    ASSERT_TRUE(app->Frame()->Command(c.command));
    ASSERT_EQ(files.shown().size(), asked + (c.answer ? 1 : 0));
    if (c.answer) {
      EXPECT_EQ(files.shown().back().caption, "Select Image File");
      EXPECT_TRUE(files.shown().back().save);
      EXPECT_TRUE(files.shown().back().filter.startsWith("CD Image Files (*.CIF);;")) << files.shown().back().filter.toStdString();
    }
    if (!c.call) {
      EXPECT_TRUE(df.calls.empty());
      EXPECT_EQ(dialogs, 0);
      continue;
    }
    EXPECT_EQ(dialogs, 1);
    // The log holds full paths: "CreateImage " is 12 characters long, so `substr(12)` leaves
    // "disc.cif", which is then put under the home directory.
    const std::string call = std::string(c.call).starts_with("CreateImage ")
                                 ? "CreateImage " + (home() / std::string(c.call).substr(12)).string()
                                 : c.call;
    // The lambda runs only when the check fails, and adds discforge's calls and the message boxes
    // to the report.
    EXPECT_TRUE(called(call)) << call << "\n" << [&] {
      std::string log;
      for (const std::string& c2 : df.calls) log += c2 + "\n";
      for (const auto& b : boxes.shown()) log += "box: " + b.text.toStdString() + "\n";
      return log;
    }();
    EXPECT_TRUE(posted);  // discforge's callback reached the builder that ran
    EXPECT_EQ(running, nullptr);
  }
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(CreateCommandsTest, AnEmptyLayoutSaysSoAndNothingIsCreated) {
  for (unsigned command : {unsigned(ID_CREATE_CD), unsigned(ID_CREATE_IMAGE)}) {
    SCOPED_TRACE(command);
    // Queued for both commands, though Create CD asks for no file; Create Disc Image thus has a
    // name to go on with if it asks, and a missing creation is not due to a Cancel.
    files.answer(QString::fromStdString((home() / "x.cif").string()));
    EXPECT_TRUE(app->Frame()->CommandState(command).enabled());
    ASSERT_TRUE(app->Frame()->Command(command));
    EXPECT_FALSE(called("CreateCD"));
    EXPECT_FALSE(called("CreateImage " + (home() / "x.cif").string()));
  }
  EXPECT_EQ(dialogs, 0);
  // Counted over both commands together: one box from either is enough here.
  EXPECT_FALSE(boxes.shown().empty());
}

}  // namespace
}  // namespace vcdforge::app
