// The disc-creation controller: which output it builds for which choices, how many passes, the
// space checks (in 64 bits), the temporary image for copies, and the background worker it settles.
#include "model/recording/disc_factory.h"

#include <gtest/gtest.h>

#include "model/database/vbt_prefs.h"
#include "model/device/null_device.h"
#include "model/device/testing/stub_recorder.h"
#include "model/engine/audio_services.h"
#include "model/engine/disc_copy.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/tests/audio_fakes.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/recording/disc_image_output.h"
#include "model/recording/program_log.h"
#include "model/recording/recorder_output.h"
#include "platform/core/testing/test_env.h"

namespace recording {
namespace {

namespace fs = std::filesystem;
using discforge::preferences::CDiscCreationPrefs;

// A recorder that is not the simulated one; nothing is written through it here.
class FakeRecorder : public device::testing::StubRecorder {
 public:
  FakeRecorder() { tocRead = true; }
  bool IsValid() override { return valid; }
  bool valid = true;
};

class FakeWorker : public BackgroundWorkerControl {
 public:
  bool IsRunning() const override { return running; }
  void Start() override { calls.push_back("start"), running = true; }
  void Stop() override { calls.push_back("stop"), running = false; }
  void Pause() override { calls.push_back("pause"), paused = true; }
  void Resume() override { calls.push_back("resume"), paused = false; }
  bool IsPaused() const override { return paused; }
  std::uint32_t GetState() const override { return state; }
  bool IsStale() override { return stale; }
  bool running = false, paused = false, stale = false;
  std::uint32_t state = 0;
  std::vector<std::string> calls;
};

class FakeServices : public DiscFactoryServices {
 public:
  int RunSetupSheet(CDiscCreationPrefs& record, engine::DiscDescriptor&, const std::string& t,
                    std::unique_ptr<device::TargetDevice>& device) override {
    title = t;
    if (chosenSpeed) record.WritingSpeed = chosenSpeed;
    device = std::move(next);
    return answer;
  }
  bool AskImageFileName(std::string& name) override {
    asked = true;
    if (imageName.empty()) return false;
    name = imageName;
    return true;
  }
  BackgroundWorkerControl* Worker() override { return &worker; }
  RecordingDialogs Dialogs() override { return dialogs; }
  engine::DiscCopyServices* DiscCopy() override { return discCopy; }
  RecordingDialogs dialogs;
  engine::DiscCopyServices* discCopy = nullptr;
  std::unique_ptr<device::TargetDevice> next;
  std::uint16_t chosenSpeed = 0;
  int answer = 1;
  std::string title, imageName;
  bool asked = false;
  FakeWorker worker;
};

// Free space and drive type per path, as the tests set them.
class FakeVolumes : public engine::VolumeFacts {
 public:
  platform::DriveType GetDriveType(const std::string&) override { return type; }
  std::string GetRoot(const std::string&) override { return root; }
  std::uint64_t GetFreeBytes(const std::string&) override { return freeBytes; }
  platform::DriveType type = platform::DriveType::fixed;
  std::string root = "/media/images/";
  std::uint64_t freeBytes = std::uint64_t{1} << 40;
};

// A track of a given length whose data the tests never read.
class SizedSource : public engine::TrackResource {
 public:
  explicit SizedSource(std::uint32_t blocks) : blocks_(blocks) {}
  std::uint32_t GetLengthInBlocks() const override { return blocks_; }

 private:
  std::uint32_t blocks_;
};

struct Built {
  std::string kind;  // "recorder", "recorder+image", "image"
  std::string image;
  std::uint16_t passes = 0;
  std::string title;  // the progress dialog's
};

class DiscFactoryTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    env_ = std::make_unique<engine::testing::ScopedEnvironment>();
    engine::AudioServices audio;
    audio.volumes = &volumes_;
    engine::SetAudioServices(audio);
    CProgramDiscCreationLog& log = GetDiscCreationLog();
    log.Load();
    log.SetFileName((home() / "creation.log").string());
    log.Enable(true);
    disc_.AddSession();
    auto t = std::make_unique<engine::TrackDescriptor>();
    t->SetTrackType(common::kTrackAudio);
    t->AddSource(std::make_unique<SizedSource>(4500));
    disc_.GetSession(0)->AddTrack(std::move(t));
    // The dialog is not run: the tests look at what was built.
    services_.dialogs.progress = [this](CDiscOutput& output, const std::string& title, std::uint16_t passes, bool) {
      built_.passes = passes;
      built_.title = title;
      if (output.IsImageOutput()) {
        built_.kind = "image";
      } else {
        built_.kind = output.GetImageFile() ? "recorder+image" : "recorder";
      }
      output.GetImageFileName(built_.image);
      if (!built_.image.empty()) imageExisted_ = fs::exists(built_.image);
      return 1;
    };
  }
  void TearDown() override {
    CProgramDiscCreationLog& log = GetDiscCreationLog();
    log.Enable(false);
    log.SetFileName("");
    engine::SetAudioServices({});
    env_.reset();
    HomeFixture::TearDown();
  }
  std::string logText() {
    const auto b = platform::testing::readFile(home() / "creation.log");
    return std::string(b.begin(), b.end());
  }

  std::unique_ptr<engine::testing::ScopedEnvironment> env_;
  FakeVolumes volumes_;
  engine::DiscDescriptor disc_;
  discforge::preferences::PreferenceServices prefServices_;
  CDiscCreationPrefs record_{prefServices_};
  FakeServices services_;
  Built built_;
  bool imageExisted_ = false;
};

TEST_F(DiscFactoryTest, OutputsAndPassesFollowTheChoices) {
  struct Case {
    const char* what;
    bool nullDevice;
    int simulate, after;
    std::uint16_t copies;
    std::int32_t outputKind;
    std::uint64_t tempFree;
    const char* kind;
    std::uint16_t passes;
    bool temporaryImage, log1356;
  };
  const std::uint64_t plenty = std::uint64_t{1} << 40;
  const Case cases[] = {
      {"simulation then write on a recorder", false, 1, 1, 3, 0, plenty, "recorder", 2, false, false},
      {"the simulated recorder makes the copies", true, 1, 1, 3, 0, plenty, "recorder", 3, false, false},
      {"one copy needs no image", false, 0, 0, 1, 3, plenty, "recorder", 1, false, false},
      {"copies through a temporary image", false, 0, 0, 3, 3, plenty, "recorder+image", 3, true, false},
      {"too little temporary space", false, 0, 0, 3, 3, 1000, "recorder", 3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(home() / "creation.log");
    record_.Simulate = c.simulate;
    record_.CreateDiscAfterSimulation = c.after;
    record_.NumberOfCopies = c.copies;
    record_.OutputType = c.outputKind;
    record_.ImageForMultipleCopies = 0;
    volumes_.freeBytes = c.tempFree;
    if (c.nullDevice)
      services_.next = std::make_unique<device::CNullDevice>();
    else
      services_.next = std::make_unique<FakeRecorder>();
    built_ = {};
    imageExisted_ = false;
    {
      DiscFactory factory(services_, "layout", &disc_, record_, true);
      EXPECT_EQ(factory.CreateDisc(true), 2);
      EXPECT_EQ(built_.kind, c.kind);
      EXPECT_EQ(built_.passes, c.passes);
      EXPECT_EQ(services_.title, "Disc creation setup - layout");
      EXPECT_EQ(record_.ImageForMultipleCopies, c.temporaryImage ? 1 : 0);
      if (c.temporaryImage) {
        // A numbered work file, there while the copies are made and released with the factory.
        EXPECT_EQ(fs::path(built_.image).parent_path(), env_->tempFolder);
        EXPECT_TRUE(imageExisted_);
      }
    }
    if (c.temporaryImage) {
      ASSERT_EQ(env_->temp.released.size(), 1u);
      EXPECT_EQ(env_->temp.released[0], std::make_pair(built_.image, false));
      env_->temp.released.clear();
    }
    EXPECT_EQ(logText().find("There was not enough space to create a temporary disc image.") != std::string::npos,
              c.log1356);
    EXPECT_EQ(record_.WriteProtect, 0);
  }
}

// An image on a volume with too little room: message 1355 with the size in the largest unit and
// the mount point, and nothing is built. Free space counts in 64 bits: a volume with 4 GB and a
// little free takes the image, however that figure would wrap in 32 bits.
TEST_F(DiscFactoryTest, TheImageMustFitOnItsVolume) {
  auto big = std::make_unique<engine::TrackDescriptor>();
  big->SetTrackType(common::kTrackAudio);
  big->AddSource(std::make_unique<SizedSource>(300'000));
  disc_.GetSession(0)->AddTrack(std::move(big));
  const std::uint64_t needed =
      std::uint64_t{disc_.GetTotalBlocks(false)} * 2352 + engine::CDiscImageFile::EstimateImageOverhead(1, 99);
  struct Case {
    std::uint64_t freeBytes;
    bool fits;
  };
  for (const Case c : {Case{needed - 1, false}, Case{needed, true}, Case{(std::uint64_t{1} << 32) + 1000, true}}) {
    SCOPED_TRACE(c.freeBytes);
    volumes_.freeBytes = c.freeBytes;
    env_->messages.shown.clear();
    built_ = {};
    record_.SetImageFileName((home() / "disc.cif").string());
    DiscFactory factory(services_, "layout", &disc_, record_, true);
    EXPECT_EQ(factory.CreateImage(true), c.fits ? 1 : 0);
    EXPECT_EQ(built_.kind, c.fits ? "image" : "");
    if (c.fits) {
      EXPECT_TRUE(env_->messages.shown.empty());
      continue;
    }
    ASSERT_EQ(env_->messages.ids(), (std::vector<int>{1355}));
    const std::string& text = env_->messages.shown[0].second;
    // The volume by its mount point, each time in balanced quotes; no drive (Linux has none).
    EXPECT_NE(text.find("the file system mounted at '/media/images'. Currently '/media/images' does not"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("drive"), std::string::npos) << text;
    EXPECT_NE(text.find(engine::FormatByteSize(needed)), std::string::npos) << text;
  }
}

// A disc image is named by its file's name, after the last "/" only: a backslash is an ordinary
// character of a Linux file name.
TEST_F(DiscFactoryTest, AnImageIsNamedByItsFileName) {
  record_.InputType = kFromDiscImage;
  record_.OutputType = 0;
  record_.NumberOfCopies = 1;
  record_.SetImageFileName((home() / "Back\\slash disc.cif").string());
  services_.next = std::make_unique<FakeRecorder>();
  DiscFactory factory(services_, "", &disc_, record_, true);
  EXPECT_EQ(factory.CreateDisc(true), 2);
  EXPECT_EQ(services_.title, "Disc creation setup - Back\\slash disc.cif");
  EXPECT_EQ(built_.title, "Creating disc from Image - Back\\slash disc.cif");
}

// "C&lose" on the sheet, or a recorder that is not usable: nothing is built, the worker keeps
// running, and the disc's closing choice is reset.
TEST_F(DiscFactoryTest, AClosedSheetOrAnUnusableRecorderBuildsNothing) {
  for (const bool usable : {false, true}) {
    SCOPED_TRACE(usable);
    services_.worker = {};
    services_.worker.running = true;
    auto recorder = std::make_unique<FakeRecorder>();
    recorder->valid = usable;  // a usable recorder's sheet is closed instead
    built_ = {};
    services_.next = std::move(recorder);
    services_.answer = usable ? 0 : 1;
    record_.WriteProtect = 1;
    DiscFactory factory(services_, "layout", &disc_, record_, true);
    EXPECT_EQ(factory.CreateDisc(true), 0);
    EXPECT_EQ(built_.kind, "");
    EXPECT_TRUE(services_.worker.calls.empty()) << ::testing::PrintToString(services_.worker.calls);
    EXPECT_EQ(record_.WriteProtect, 0);
  }
}

// An image name asked for and cancelled ends the request; a chosen one is kept in the record and
// the image output is built over it.
TEST_F(DiscFactoryTest, TheImageNameIsAskedForAndKept) {
  DiscFactory cancelled(services_, "layout", &disc_, record_, true);
  EXPECT_EQ(cancelled.CreateImage(false), 0);
  EXPECT_TRUE(services_.asked);
  EXPECT_EQ(built_.kind, "");
  services_.imageName = (home() / "chosen.cif").string();
  DiscFactory chosen(services_, "layout", &disc_, record_, true);
  EXPECT_EQ(chosen.CreateImage(false), 1);
  EXPECT_EQ(built_.kind, "image");
  EXPECT_EQ(built_.image, services_.imageName);
  EXPECT_EQ(record_.GetImageFileName(), services_.imageName);
  EXPECT_EQ(record_.OutputType, 1);
  EXPECT_EQ(chosen.GetOutput(), nullptr);
}

// The background generation after the sheet: started when it is not running; restarted when it is
// generating for another speed than the one now chosen, or when its layout or sources changed
// since it began, whatever the disc; otherwise only resumed. A video disc's generation always
// starts again, in the plain file order and single-track form.
TEST_F(DiscFactoryTest, TheBackgroundGenerationIsSettledForTheChosenSpeed) {
  auto fileSystem = std::make_unique<engine::testing::FakeFileSystem>();
  fileSystem->files = 3;
  disc_.GetSession(0)->SetFileSystem(std::move(fileSystem));
  ASSERT_TRUE(disc_.HasFileSystem());
  struct Case {
    const char* what;
    std::uint32_t discType;
    bool running;
    std::uint32_t state;
    std::uint16_t startedFor, chosen;
    std::vector<std::string> calls;
    bool stale = false;
  };
  const std::vector<std::string> restart = {"pause", "resume", "stop", "start"}, resume = {"pause", "resume"};
  const Case cases[] = {
      {"not running", 2, false, 0, 0, 4, {"start"}},
      {"generating for 2X, 4X chosen", 2, true, BackgroundWorkerControl::kGenerating, 2, 4, restart},
      {"generating for the chosen speed", 2, true, BackgroundWorkerControl::kGenerating, 4, 4, resume},
      {"finished for another speed", 2, true, 16, 2, 4, resume},
      {"a video disc", 5, true, BackgroundWorkerControl::kGenerating, 4, 4, {"stop", "start"}},
      {"its sources changed since it began",
       2,
       true,
       BackgroundWorkerControl::kGenerating,
       4,
       4,
       {"stop", "start"},
       true},
      {"finished, its sources changed since", 2, true, 16, 4, 4, {"stop", "start"}, true},
      {"a CD Plus disc's, its layout changed since", 4, true, 16, 4, 4, {"stop", "start"}, true},
      {"a CD Plus disc's, nothing changed", 4, true, 16, 4, 4, {"start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disc_.SetDiscType(c.discType);
    services_.worker = {};
    services_.worker.running = c.running;
    services_.worker.state = c.state;
    services_.worker.stale = c.stale;
    services_.next = std::make_unique<FakeRecorder>();
    services_.chosenSpeed = c.chosen;
    record_.PreferredSpeed = c.startedFor;
    record_.OutputType = 0;
    record_.NumberOfCopies = 1;
    DiscFactory factory(services_, "layout", &disc_, record_, true);
    EXPECT_EQ(factory.CreateDisc(true), 2) << ::testing::PrintToString(env_->messages.ids());
    EXPECT_EQ(services_.worker.calls, c.calls);
    if (c.discType == 5) {
      EXPECT_EQ(disc_.GetPrefs()->Goal, 0);
      EXPECT_EQ(disc_.GetPrefs()->SingleTrackFormat, 1);
    }
  }
}

}  // namespace
}  // namespace recording

namespace recording {
namespace {

// A CD-ROM drive holding, when asked to, an audio disc of two 4500-block tracks in one session.
class AudioDiscDrive : public cdrom::CdromAccess {
 public:
  bool OpenDrive(const std::string& device) override {
    opened = device;
    return true;
  }
  int CloseDrive() override { return 0; }
  bool ReadsDigitalAudio() const override { return true; }
  bool ReadsMode2() const override { return true; }
  bool ReportsMultisession() const override { return true; }
  bool LastDataBlockUnreadable() const override { return false; }
  bool GetDiscInfo(bool& p, bool& u) override {
    p = u = present;
    return true;
  }
  bool GetTocSummary(int& count, int& first, int& last) override {
    count = 2, first = 1, last = 2;
    return present;
  }
  bool GetTrackEntry(int n, std::uint32_t& start, std::uint32_t& length, std::uint8_t& control) override {
    start = n == 1 ? 150 : 4650, length = 4500, control = 0;
    return present && (n == 1 || n == 2);
  }
  void SetTrackEntry(int, std::uint32_t, std::uint32_t) override {}
  int GetTrackPregap(int, std::uint32_t& blocks) override { return blocks = 0, 0; }
  int GetTrackMode(int, std::uint8_t& mode, std::uint8_t& form) override { return mode = 3, form = 0, 0; }
  bool GetSessionRange(int& first, int& last) override {
    first = last = 1;
    return present;
  }
  bool GetSessionRecord(int n, cdrom::SessionRecord& out) override {
    out = {1, 1, 2, 9150, 150};
    return present && n == 1;
  }
  int GetScsiAddress(std::uint8_t&, std::uint8_t&, std::uint8_t&) override { return 1; }
  bool IsAvailable() override { return true; }
  int ReadSectors(std::uint32_t, std::uint32_t, void*) override { return 1; }
  int ReadRawSectors(std::uint32_t, std::uint32_t, void*) override { return 1; }
  bool present = true;
  std::string opened;
};

class DriveOnlyCopyServices : public engine::DiscCopyServices {
 public:
  cdrom::CdromAccess* CurrentDrive() override { return &drive; }
  bool IsSourceDiscPresent(std::uint32_t) override { return drive.present; }
  int ReadDataTrack(int, std::uint32_t, std::uint32_t, int, engine::ProgressWindow*,
                    std::vector<engine::FormChange>&) override {
    return 0;
  }
  bool AskForSourceDisc(std::uint32_t, const std::string&) override { return false; }
  AudioDiscDrive drive;
};

// "TestDiscToDiscCopy": the disc in the CD player's drive is recorded in place of the layout, and
// without a readable disc the layout is.
TEST_F(DiscFactoryTest, TheDiagnosticCopyRecordsTheDiscInThePlayersDrive) {
  engine::testing::FakePlayer player;
  DriveOnlyCopyServices copy;
  engine::AudioServices audio = engine::CurrentAudioServices();
  audio.player = &player;
  engine::SetAudioServices(audio);
  services_.discCopy = &copy;
  env_->profile.values["Advanced/TestDiscToDiscCopy"] = 1;
  env_->profile.values["Advanced/UseBlankDisc"] = 0;
  struct Case {
    const char* what;
    bool present;
    const char* title;
    std::int32_t inputType;
    std::uint16_t tracks;
  } const cases[] = {
      {"a disc in the drive", true, "Disc creation setup - Duplicate", 2, 2},
      {"no readable disc", false, "Disc creation setup - layout", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    copy.drive.present = c.present;
    copy.drive.opened.clear();
    record_.InputType = 0;
    record_.OutputType = 0;
    record_.NumberOfCopies = 1;
    services_.next = std::make_unique<FakeRecorder>();
    std::uint16_t written = 0;
    std::uint32_t blank = 99;
    services_.dialogs.progress = [&](CDiscOutput& output, const std::string&, std::uint16_t, bool) {
      auto* recorder = dynamic_cast<CRecorderOutput*>(&output);
      if (recorder && recorder->disc) {
        written = recorder->disc->GetTrackCount();
        blank = recorder->disc->GetTargetDisc()->blankDisc;
      }
      return 1;
    };
    DiscFactory factory(services_, "layout", &disc_, record_, true);
    EXPECT_EQ(factory.CreateDisc(true), 2);
    EXPECT_EQ(copy.drive.opened, "sim:cd");
    EXPECT_EQ(services_.title, c.title);
    EXPECT_EQ(record_.InputType, c.inputType);
    EXPECT_EQ(written, c.tracks);
    if (c.present) {
      EXPECT_EQ(blank, 0u);
    }
  }
}

}  // namespace
}  // namespace recording
