// A disc created end to end offscreen: the controller runs the setup sheet over the simulated
// recorder (through CDriverDevice and the real burnerdrv), "&Create" starts the recording
// progress dialog, and the disc is exported to BIN/CUE and judged by cd-info, bchunk, isoinfo,
// xorriso and its WAV samples. An image made by the image output is recorded the same way.
#include <gtest/gtest.h>

#include <QTimer>

#include "apps/discforge/recording_ui/progress_dlg.h"
#include "apps/discforge/recording_ui/progress_runner.h"
#include "apps/discforge/recording_ui/setup_sheet.h"
#include "model/engine/audio_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/recording/disc_factory.h"
#include "model/recording/driver_device.h"
#include "model/recording/recorder_output.h"
#include "plugins/burnerdrv/tests/recording_fixture.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {
using burnerdrv::testing::fs::path;

// An image file as the one piece of a data track.
class ImageSource : public engine::TrackResource {
 public:
  explicit ImageSource(path file) : file_(std::move(file)) {}
  std::uint16_t WriteToRecorder(engine::PieceSink& sink, engine::ProgressWindow*, device::CErrorList*) override {
    engine::SourceDescriptor piece;
    piece.SetFileName(file_.string());
    piece.end = std::uint32_t(std::filesystem::file_size(file_));
    piece.padTo = (piece.end + 2047) / 2048 * 2048;
    return sink.AddSource(piece) ? 1 : 0;
  }
  std::uint16_t WriteToImage(engine::CDiscImageFile* image, engine::ProgressWindow* window,
                             device::CErrorList*) override {
    const std::uint32_t size = std::uint32_t(std::filesystem::file_size(file_));
    return image->CopyFileWithSubheaders(file_.string(), (size + 2047) / 2048 * 2048 - size, window, false) ? 1 : 0;
  }
  std::uint32_t GetLengthInBlocks() const override {
    return std::uint32_t((std::filesystem::file_size(file_) + 2047) / 2048);
  }

 private:
  path file_;
};

// The simulated recorder as the only recorder on offer.
class SimulatedRecorder : public RecorderSource {
 public:
  explicit SimulatedRecorder(const scsi::Address& a) : a_(a) {}
  void Scan() override {}
  std::size_t Count() const override { return 1; }
  std::string Label(std::size_t) const override { return "Simulated recorder - han:100 id:0 lun:0"; }
  int Kind(std::size_t) const override { return 0; }
  std::unique_ptr<device::TargetDevice> Create(std::size_t) override {
    return std::make_unique<CDriverDevice>("burnerdrv", "devices\\Recorder", 'K', std::uint8_t(a_.adapter),
                                           std::uint8_t(a_.target), std::uint8_t(a_.lun));
  }
  std::string DefaultLabel() override { return {}; }
  bool HasConfiguredRecorder() const override { return true; }

 private:
  scsi::Address a_;
};

class SheetServices : public DiscFactoryServices {
 public:
  int RunSetupSheet(CDiscCreationPrefs& record, engine::DiscDescriptor& disc, const std::string& title,
                    std::unique_ptr<device::TargetDevice>& device) override {
    CSetupSheet sheet(record, disc, QString::fromStdString(title));
    const int answer = sheet.DoModal();
    device = sheet.TakeDevice();
    return answer == ::ui::IDOK ? 1 : 0;
  }
  bool AskImageFileName(std::string&) override { return false; }
  // The program's progress dialog, with no window to centre on.
  RecordingDialogs Dialogs() override { return {MakeProgressDialogRunner(nullptr), nullptr, nullptr}; }
};

// No session bus: nothing to inhibit.
class NoScreenSaver : public ScreenSaver {
 public:
  bool Inhibit() override { return false; }
  void Restore() override {}
};

class CreateDiscOracleTest : public burnerdrv::testing::SharedRecorderSources {
 protected:
  void SetUp() override {
    SharedRecorderSources::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    SetScreenSaver(&saver_);
    env_ = std::make_unique<engine::testing::ScopedEnvironment>();
    CSetupSheet::SetRecorderSourceFactory([a = address()] { return std::make_unique<SimulatedRecorder>(a); });
    ::ui::CDialog::setModalRunner([this](::ui::CDialog& d) -> int {
      if (auto* sheet = dynamic_cast<CSetupSheet*>(&d)) {
        d.show();
        sheetSpeeds = sheet->discPage()->speeds()->count();
        sheetSpeed = sheet->discPage()->speeds()->currentText();
        ::ui::testing::saveScreenshot(::ui::testing::grabImage(&d), "create_disc_sheet");
        if (closeSheet) return ::ui::IDCANCEL;
        sheet->createButton()->click();
        return d.result();
      }
      if (auto* dlg = dynamic_cast<CDiscProgressDlg*>(&d)) {
        // The dialog runs the chain in its own loop; OK once it waits for it.
        QTimer done;
        QObject::connect(&done, &QTimer::timeout, dlg, [dlg] {
          if (!dlg->busy() && dlg->okButton()->isEnabled() && dlg->okButton()->isVisible()) dlg->okButton()->click();
        });
        done.start(20);
        dlg->exec();
        return dlg->succeeded() ? ::ui::IDOK : ::ui::IDCANCEL;
      }
      return ::ui::IDCANCEL;
    });
  }
  void TearDown() override {
    ::ui::CDialog::setModalRunner(nullptr);
    CSetupSheet::SetRecorderSourceFactory(nullptr);
    SetScreenSaver(nullptr);
    env_.reset();
    SharedRecorderSources::TearDown();
  }
  void addTrack(engine::DiscDescriptor& disc, std::uint32_t type, std::unique_ptr<engine::TrackResource> source) {
    auto t = std::make_unique<engine::TrackDescriptor>();
    t->SetTrackType(type);
    t->AddSource(std::move(source));
    ASSERT_EQ(disc.GetSession(0)->AddTrack(std::move(t)), 1);
  }
  // A data track (the genisoimage image of "one", past the shortest track) and two sox WAVs.
  void layout(engine::DiscDescriptor& disc) {
    std::filesystem::create_directories(home() / "one.d");
    platform::testing::writeFile(home() / "one.d" / "FILL.BIN", std::vector<std::uint8_t>(700000, 0xA5));
    disc.AddSession();
    addTrack(disc, common::kTrackMode1, std::make_unique<ImageSource>(iso("one")));
    waves = {wave("one.wav", "440", "6"), wave("two.wav", "660", "5")};
    for (const path& w : waves) {
      auto source = std::make_unique<engine::WAVResource>();
      source->SetSourceFile(w.string());
      addTrack(disc, common::kTrackAudio, std::move(source));
    }
  }

  std::unique_ptr<engine::testing::ScopedEnvironment> env_;
  NoScreenSaver saver_;
  ::ui::ScriptedMessageBoxes boxes;
  discforge::preferences::PreferenceServices prefServices;
  CDiscCreationPrefs record{prefServices};
  SheetServices services;
  std::vector<path> waves;
  int sheetSpeeds = -1;
  QString sheetSpeed;
  bool closeSheet = false;
};

TEST_F(CreateDiscOracleTest, TheSheetThenTheRecorder) {
  engine::DiscDescriptor disc;
  layout(disc);
  // "C&lose" writes nothing.
  closeSheet = true;
  {
    DiscFactory factory(services, "layout", &disc, record, true);
    EXPECT_EQ(factory.CreateDisc(true), 0);
  }
  {
    scsi::DiscFile blank;
    ASSERT_TRUE(scsi::DiscFile::open(discFile(), blank).isOk());
    EXPECT_TRUE(blank.description().sessions.empty());
  }
  // The speeds come from the recorder's capabilities, its current speed chosen.
  closeSheet = false;
  DiscFactory factory(services, "layout", &disc, record, true);
  EXPECT_EQ(factory.CreateDisc(true), 2) << ::testing::PrintToString(boxes.shownIds())
                                         << ::testing::PrintToString(env_->messages.ids());
  EXPECT_GT(sheetSpeeds, 0);
  EXPECT_FALSE(sheetSpeed.isEmpty());
  ASSERT_NE(factory.GetResult(), nullptr);
  EXPECT_EQ(factory.GetResult()->GetTrackCount(), 3);
  judgeDisc(discFile(), "one", waves);
}

// The layout into an image, then the image recorded: the same disc.
TEST_F(CreateDiscOracleTest, AnImageRecordedGivesTheSameDisc) {
  engine::DiscDescriptor disc;
  layout(disc);
  const path image = home() / "disc.cif";
  record.SetImageFileName(image.string());
  {
    DiscFactory factory(services, "layout", &disc, record, true);
    ASSERT_EQ(factory.CreateImage(true), 1) << ::testing::PrintToString(env_->messages.ids());
  }
  engine::CDiscImageFile file(image.string());
  ASSERT_TRUE(file.IsValid());
  engine::DiscDescriptor fromImage;
  ASSERT_TRUE(file.ReadDisc(fromImage));
  fromImage.GetTargetDisc()->blankDisc = 1;
  record.InputType = 1;
  record.OutputType = 0;
  DiscFactory factory(services, "", &fromImage, record, true);
  EXPECT_EQ(factory.CreateDisc(true), 2) << ::testing::PrintToString(boxes.shownIds())
                                         << ::testing::PrintToString(env_->messages.ids());
  judgeDisc(discFile(), "one", waves);
}

}  // namespace
}  // namespace recording::ui
