// The recorder output over the null device, driven by a headless stand-in of the progress dialog:
// the order of its steps, the track lengths it accepts, how a track ends, and skipped tracks.
#include "model/recording/recorder_output.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "model/database/database.h"
#include "model/device/null_device.h"
#include "model/engine/audio_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/engine/tests/fake_generator.h"
#include "model/engine/vbt.h"
#include "model/recording/disc_image_output.h"
#include "model/recording/program_log.h"
#include "model/recording/tests/headless_progress.h"
#include "model/recording/tests/recorded_prompts.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace recording {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessProgress;

// A 44.1 kHz stereo 16-bit WAV of `dataBytes` bytes of samples.
void writeWave(const fs::path& p, std::uint32_t dataBytes) {
  std::vector<std::uint8_t> b(44 + dataBytes);
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); };
  std::memcpy(&b[0], "RIFF", 4);
  put32(4, 36 + dataBytes);
  std::memcpy(&b[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, 44100);
  put32(28, 176400);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(&b[36], "data", 4);
  put32(40, dataBytes);
  for (std::uint32_t i = 0; i < dataBytes; ++i) b[44 + i] = std::uint8_t(i * 7);
  platform::testing::writeFile(p, b);
}

// One file as one piece of a track, padded to whole blocks of `padBlock` bytes (0: not padded).
class FileSource : public engine::TrackResource {
 public:
  FileSource(fs::path file, std::uint32_t padBlock) : file_(std::move(file)), padBlock_(padBlock) {}
  std::uint16_t WriteToRecorder(engine::PieceSink& sink, engine::ProgressWindow*, device::CErrorList*) override {
    engine::SourceDescriptor piece;
    piece.SetFileName(file_.string());
    piece.end = std::uint32_t(fs::file_size(file_));
    piece.padTo = padBlock_ ? (piece.end + padBlock_ - 1) / padBlock_ * padBlock_ : piece.end;
    return sink.AddSource(piece) ? 1 : 0;
  }
  std::uint32_t GetLengthInBlocks() const override { return std::uint32_t((fs::file_size(file_) + 2047) / 2048); }

 private:
  fs::path file_;
  std::uint32_t padBlock_;
};

// The null device, noting the length of each track it is asked to write; a track may end without
// the completion callback, and WriteTrack may fail.
class NotingDevice : public device::CNullDevice {
 public:
  NotingDevice() {
    SetSleeper([](std::chrono::milliseconds) {});
  }
  void GetDriveCaps(common::DriveCaps& out) override {
    device::CNullDevice::GetDriveCaps(out);
    out.moreFlags = moreFlags;
  }
  bool IsDriveReady() override { return ++readyAsked >= 3; }
  int ConfirmMedia(common::CMediaInfo& out, std::uint32_t signature, int wait) override {
    return noDisc ? 1 : device::CNullDevice::ConfirmMedia(out, signature, wait);
  }
  // The calls after a track belong on the user-interface thread, never the writer's.
  int GetErrorCount() override {
    if (std::this_thread::get_id() != ui) ++offThread;
    return device::CNullDevice::GetErrorCount();
  }
  bool LockTray(int lock) override {
    if (std::this_thread::get_id() != ui) ++offThread;
    return device::CNullDevice::LockTray(lock);
  }
  bool FixateSession(int flag) override {
    fixations.push_back(flag);
    return device::CNullDevice::FixateSession(flag);
  }
  bool EjectMedia(int flag) override {
    handling.push_back(flag ? "eject" : "load");
    return true;
  }
  bool RemountMedia() override {
    handling.push_back("remount");
    return true;
  }
  // Fails the hand-over of a track's write (the record then carries its completion callback).
  void SetSource(const common::TrackWriterSource& in) override {
    if (failSetSource && in.completionCallback) throw std::bad_alloc();
    device::CNullDevice::SetSource(in);
  }
  bool WriteTrack() override {
    handling.push_back(source_.simulation ? "simulate" : "write");
    lengths.push_back(source_.trackLength);
    priorities.push_back(::getpriority(PRIO_PROCESS, 0));
    const bool r = callBack ? device::CNullDevice::WriteTrack() : true;
    return r && answer;
  }
  std::vector<std::uint32_t> lengths;
  std::vector<int> priorities;
  std::vector<int> fixations;
  std::vector<std::string> handling;
  std::uint16_t moreFlags = 0;
  int readyAsked = 0;
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> offThread{0};
  bool callBack = true;
  bool answer = true;
  bool failSetSource = false;
  bool noDisc = false;  // the recorder holds no disc it can read
};

class RecorderOutputTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    env_ = std::make_unique<engine::testing::ScopedEnvironment>();
    CProgramDiscCreationLog& log = GetDiscCreationLog();
    log.Load();
    log.SetFileName((home() / "creation.log").string());
    log.Enable(true);
    disc_.AddSession();
  }
  void TearDown() override {
    CProgramDiscCreationLog& log = GetDiscCreationLog();
    log.Enable(false);
    log.SetFileName("");
    env_.reset();
    HomeFixture::TearDown();
  }
  void profile(const std::string& name, int value) { env_->profile.values["Advanced/" + name] = value; }

  engine::TrackDescriptor& addTrack(std::uint32_t type, std::unique_ptr<engine::TrackResource> source,
                                    const std::string& name, int session = 0) {
    auto t = std::make_unique<engine::TrackDescriptor>();
    t->SetTrackType(type);
    t->SetName(name);
    t->AddSource(std::move(source));
    engine::TrackDescriptor& ref = *t;
    EXPECT_EQ(disc_.GetSession(session)->AddTrack(std::move(t)), 1);
    return ref;
  }
  engine::TrackDescriptor& addWave(const std::string& name, std::uint32_t dataBytes, bool make = true) {
    const fs::path p = home() / (name + ".wav");
    if (make) writeWave(p, dataBytes);
    auto source = std::make_unique<engine::WAVResource>();
    source->SetSourceFile(p.string());
    return addTrack(common::kTrackAudio, std::move(source), name);
  }
  engine::TrackDescriptor& addFile(std::uint32_t type, const std::string& name, std::uint32_t bytes,
                                   std::uint32_t padBlock) {
    const fs::path p = home() / (name + ".dat");
    platform::testing::writeFile(p, std::vector<std::uint8_t>(bytes, 0x5A));
    return addTrack(type, std::make_unique<FileSource>(p, padBlock), name);
  }
  int run(CRecorderOutput& out, std::uint16_t passes = 1) { return window_.Run(out, passes); }
  std::string logText() {
    const auto b = platform::testing::readFile(home() / "creation.log");
    return std::string(b.begin(), b.end());
  }

  std::unique_ptr<engine::testing::ScopedEnvironment> env_;
  engine::DiscDescriptor disc_;
  NotingDevice device_;
  HeadlessProgress window_;
};

class RecorderOutputModes : public RecorderOutputTest, public ::testing::WithParamInterface<int> {};

TEST_P(RecorderOutputModes, TwoAudioTracksWalkTheWriterStatesInOrder) {
  profile("UseThread", GetParam());
  addWave("one", 300 * 2352);
  addWave("two", 400 * 2352);
  const int before = ::getpriority(PRIO_PROCESS, 0);
  CRecorderOutput out(&disc_, "layout", &device_, 1);
  EXPECT_EQ(run(out), 1) << out.result;
  EXPECT_EQ(out.result, kOutputOk);
  EXPECT_EQ(window_.states, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(device_.lengths, (std::vector<std::uint32_t>{300 * 2352, 400 * 2352}));
  EXPECT_EQ(window_.trackDone, 2);
  EXPECT_EQ(device_.offThread, 0);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
  // Thread mode polls the progress on the writing timer instead of the dialog's callback.
  EXPECT_EQ(window_.started[kWritingTimerId], GetParam() ? 2 : 0);
  const std::string log = logText();
  const std::size_t start = log.find("Start disc creation -  device:"), one = log.find("Writing track one - length "),
                    two = log.find("Writing track two - length "), fix = log.find("Fixating session"),
                    end = log.find("End disc creation");
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_TRUE(start < one && one < two && two < fix && fix < end) << log;
  EXPECT_NE(log.find("length 705600 - 1 source file(s)"), std::string::npos) << log;
}

TEST_P(RecorderOutputModes, ATrackEndsOnceWhateverTheWriterDoes) {
  profile("UseThread", GetParam());
  struct Case {
    bool callBack, answer;
    std::uint32_t result;
  };
  for (const Case c : {Case{true, true, kOutputOk}, Case{false, true, kOutputOk},
                       Case{true, false, kOutputDeviceErrors}, Case{false, false, kOutputDeviceErrors}}) {
    SCOPED_TRACE(std::to_string(c.callBack) + std::to_string(c.answer));
    disc_.GetSession(0)->RemoveAllTracks();
    addWave("one", 300 * 2352);
    NotingDevice device;
    device.callBack = c.callBack;
    device.answer = c.answer;
    HeadlessProgress window;
    const int before = ::getpriority(PRIO_PROCESS, 0);
    CRecorderOutput out(&disc_, "layout", &device, 1);
    window.Run(out, 1);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(window.trackDone, 1);
    EXPECT_EQ(window.completions, 1);
    EXPECT_EQ(device.lengths.size(), 1u);
    EXPECT_EQ(device.offThread, 0);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
  }
}

// A failure while the write is handed to the recorder ends the track as a failed write would:
// "Output device is invalid or unusable", the track done once, the run over, nothing escaping.
TEST_P(RecorderOutputModes, AFailureStartingTheWriteEndsTheTrackWithResultOne) {
  profile("UseThread", GetParam());
  addWave("one", 300 * 2352);
  addWave("two", 300 * 2352);
  NotingDevice device;
  device.failSetSource = true;
  HeadlessProgress window;
  CRecorderOutput out(&disc_, "layout", &device, 1);
  EXPECT_NO_THROW(window.Run(out, 1));
  EXPECT_EQ(out.result, kOutputDeviceInvalid);
  EXPECT_EQ(window.trackDone, 1);
  EXPECT_TRUE(device.lengths.empty());
  EXPECT_EQ(window.started[kWritingTimerId], 0);
}

INSTANTIATE_TEST_SUITE_P(Direct, RecorderOutputModes, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(Thread, RecorderOutputModes, ::testing::Values(1));

// The lengths a recorder takes: at least 300 blocks; audio rounded up to whole blocks.
TEST_F(RecorderOutputTest, TrackLengths) {
  struct Case {
    const char* name;
    std::function<void()> layout;
    std::uint32_t result;
    std::vector<std::uint32_t> written;
    bool tooShort;
  };
  const std::vector<Case> cases = {
      {"a 200-block data track stops the run",
       [&] { addFile(common::kTrackMode1, "short", 200 * 2048, 2048); },
       kOutputAborted,
       {},
       true},
      {"a 3-second audio track is skipped, the next written",
       [&] {
         addWave("three", 3 * 176400);
         addWave("four", 300 * 2352);
       },
       kOutputOk,
       {300 * 2352},
       true},
      {"300 blocks of audio are enough", [&] { addWave("exact", 300 * 2352); }, kOutputOk, {300 * 2352}, false},
      {"a partial audio block is rounded up",
       [&] { addFile(common::kTrackAudio, "odd", 300 * 2352 + 100, 0); },
       kOutputOk,
       {301 * 2352},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disc_.GetSession(0)->RemoveAllTracks();
    c.layout();
    NotingDevice device;
    HeadlessProgress window;
    CRecorderOutput out(&disc_, "layout", &device, 1);
    window.Run(out, 1);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(device.lengths, c.written);
    EXPECT_EQ(std::count(window.states.begin(), window.states.end(), 14), c.tooShort ? 1 : 0);
  }
}

// An output made without its progress dialog or its track question tells the user which service
// the program left out, and stops; nothing is answered in the user's place.
TEST_F(RecorderOutputTest, DialogsNobodyGaveAreReportedNotAnswered) {
  for (const char* name : {"gone", "here"}) {
    writeWave(home() / (std::string(name) + ".wav"), 300 * 2352);
    auto source = std::make_unique<engine::WAVResource>();
    source->SetSourceFile((home() / (std::string(name) + ".wav")).string());
    addTrack(common::kTrackAudio, std::move(source), name);
  }
  fs::remove(home() / "gone.wav");
  const auto reported = [this] {
    std::vector<std::string> texts;
    for (const auto& [id, text] : env_->messages.shown)
      if (id == engine::kMissingServiceMessage) texts.push_back(text);
    return texts;
  };

  CRecorderOutput unrun(&disc_, "layout", &device_, 1);
  EXPECT_EQ(unrun.Run(), 0);
  EXPECT_EQ(reported(), (std::vector<std::string>{"No service configured for the recording progress dialog."}));
  EXPECT_TRUE(device_.lengths.empty());

  env_->messages.shown.clear();
  CRecorderOutput out(&disc_, "layout", &device_, 1);
  run(out);
  EXPECT_EQ(out.result, kOutputAborted) << "not the user's abort: nobody was asked";
  const std::vector<std::string> texts = reported();
  ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(env_->messages.shown);
  EXPECT_EQ(texts[0].rfind("No service configured for the track preparation question (\"The current track can not "
                           "be written",
                           0),
            0u)
      << texts[0];
  EXPECT_TRUE(device_.lengths.empty());
}

// A WAV that has gone missing, used again by three later tracks: skipping it offers to leave out
// the three too, and the rest is written.
TEST_F(RecorderOutputTest, AMissingWaveSkipsTheTracksThatShareIt) {
  struct Prompt : TrackPreparationPrompt {
    int AskSkipTrack(const std::string& message) override {
      asked.push_back(message);
      return 1;
    }
    std::vector<std::string> asked;
  } prompt;
  writeWave(home() / "gone.wav", 300 * 2352);
  writeWave(home() / "here.wav", 300 * 2352);
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    const bool gone = std::string("abde").find(name) != std::string::npos;
    auto source = std::make_unique<engine::WAVResource>();
    source->SetSourceFile((home() / (gone ? "gone.wav" : "here.wav")).string());
    addTrack(common::kTrackAudio, std::move(source), name);
  }
  fs::remove(home() / "gone.wav");
  CRecorderOutput out(&disc_, "layout", &device_, 1);
  out.dialogs.trackPreparation = &prompt;
  run(out);
  EXPECT_EQ(out.result, kOutputOk) << ::testing::PrintToString(env_->messages.ids());
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].rfind("The current track can not be written", 0), 0u) << prompt.asked[0];
  EXPECT_EQ(window_.confirmed, (std::vector<std::string>{"b", "d", "e"}));
  EXPECT_EQ(device_.lengths, (std::vector<std::uint32_t>{300 * 2352}));
  EXPECT_EQ(out.AllDataWritten(), 0);
  EXPECT_EQ(out.HasSkippedTracks(), 1);
}

// A missing WAV with nothing left to write stops the run, and the user reads why: the only track
// gone, or every track after it needing the same missing file.
struct NothingLeftCase {
  const char* tracks;  // a track of gone.wav for each letter
  int id;
  const char* said;
};
class RecorderOutputNothingLeft : public RecorderOutputTest, public ::testing::WithParamInterface<NothingLeftCase> {};

TEST_P(RecorderOutputNothingLeft, AMissingWaveWithNothingLeftToWriteSaysWhyItStops) {
  struct Prompt : TrackPreparationPrompt {
    int AskSkipTrack(const std::string&) override { return 1; }
  } prompt;
  writeWave(home() / "gone.wav", 300 * 2352);
  for (const char* name = GetParam().tracks; *name; ++name) {
    auto source = std::make_unique<engine::WAVResource>();
    source->SetSourceFile((home() / "gone.wav").string());
    addTrack(common::kTrackAudio, std::move(source), std::string(1, *name));
  }
  fs::remove(home() / "gone.wav");
  CRecorderOutput out(&disc_, "layout", &device_, 1);
  out.dialogs.trackPreparation = &prompt;
  run(out);
  EXPECT_NE(out.result, kOutputOk);
  EXPECT_EQ(env_->messages.shown, (std::vector<std::pair<int, std::string>>{{GetParam().id, GetParam().said}}));
  EXPECT_TRUE(device_.lengths.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderOutputNothingLeft,
    ::testing::Values(NothingLeftCase{"a", 1188,
                                      "The current track could not be prepared.  Since there are no more tracks to "
                                      "be written, disc creation will stop."},
                      NothingLeftCase{"abc", 1175,
                                      "Disc creation will be stopped because all remaining tracks require source "
                                      "material which is not available."}));

// Fixation with and without the polling timer.
TEST_F(RecorderOutputTest, FixationWaitsOnTheRecorderWhenATimerIsSet) {
  addWave("one", 300 * 2352);
  for (const int interval : {0, 20}) {
    SCOPED_TRACE(interval);
    profile("fixateTimer", interval);
    NotingDevice device;
    HeadlessProgress window;
    CRecorderOutput out(&disc_, "layout", &device, 1);
    EXPECT_EQ(window.Run(out, 1), 1);
    EXPECT_EQ(device.fixations, std::vector<int>{interval ? 1 : 0});
    EXPECT_EQ(window.started[kWritingTimerId], interval ? 1 : 0);
    // Polled until the recorder said it was ready.
    EXPECT_EQ(device.readyAsked, interval ? 3 : 0);
  }
}

// The write plan of the generation the first copy waits for runs on the worker, as the generator
// plans after it has synchronised with the run: the plan's messages go to the user-interface
// thread, where the run checks the recorder's disc before the generation ends and before any track
// is written. A blank disc is taken as the target; with none the user is asked for one and,
// cancelling, stops the plan: the generation ends stopped and nothing is written.
TEST_F(RecorderOutputTest, TheWritePlanChecksTheRecordersDiscBeforeTheFirstTrack) {
  int dbResult = 0;
  layoutdb::Database db((home() / "LAYOUT.TMP").string(), dbResult, 1);
  ASSERT_EQ(dbResult, 1);
  layoutdb::FileParams file;
  file.name = "\\A.TXT";
  file.size = 100;
  file.onFileSystem = 1;
  ASSERT_EQ(db.GetRootNode()->AddItem(&file, 1), 1);
  addWave("one", 300 * 2352);
  disc_.GetFirstSession()->SetFileSystem(std::make_unique<engine::testing::FakeFileSystem>());

  struct Owner : engine::VbtOwner {
    std::uint16_t GetWritingSpeed() override { return 4; }
    void SetPreparedSpeed(std::uint16_t) override {}
    std::string NewTempFileName() override { return {}; }
  } owner;
  // The program's question channel: the worker's questions are answered on the window's thread.
  struct Channel : engine::VbtQuestions {
    engine::CVbt* vbt = nullptr;
    HeadlessProgress* window = nullptr;
    int Ask(const engine::VbtQuestion&) override { return 0; }
    void QuestionWaiting() override {
      window->RunOnUiThread([v = vbt] { v->AnswerPendingQuestion(); });
    }
  } channel;

  struct Case {
    const char* name;
    bool noDisc;
    int planAnswer;
    std::size_t prompts;
    std::size_t written;
  };
  for (const Case& c : {Case{"a blank disc", false, 0, 0, 1}, Case{"no disc", true, 1, 1, 0}}) {
    SCOPED_TRACE(c.name);
    NotingDevice device;
    device.noDisc = c.noDisc;
    testing::RecordedPrompts prompts;
    HeadlessProgress window;
    CRecorderOutput out(&disc_, "layout", &device, 1);
    engine::CVbt vbt(&owner);
    channel.vbt = &vbt;
    channel.window = &window;
    vbt.SetQuestions(&channel);
    vbt.SetDisc(&disc_);
    engine::testing::FakeGenerator generator(&db, nullptr, "ISO9660");
    vbt.SetGenerator(&generator);
    std::atomic<bool> planning{false};
    std::atomic<int> planAnswer{-1};
    generator.script = [&](engine::CVbt& w, const std::string&) {
      if (w.SyncWithController()) return fsgen::kIsoStopped;
      planning = true;
      planAnswer = disc_.PlanWrite(0, 1000, 1);
      planning = false;
      return static_cast<fsgen::ISORETURN>(planAnswer.load());
    };
    std::uint32_t targetAtFirstTrack = 0;
    window.onState = [&](int) {
      if (targetAtFirstTrack == 0) targetAtFirstTrack = out.targetDisc.blocks;
    };
    bool askedWhilePlanning = false;
    std::size_t writtenWhenAsked = 99;
    prompts.answer = [&](device::TargetDevice&) {
      askedWhilePlanning = planning.load();
      writtenWhenAsked = device.lengths.size();
      return false;
    };
    out.dialogs.mediaCheck = &prompts;
    ASSERT_EQ(vbt.StartThread(), 1);
    recording::VbtGenerationControl control(vbt);
    window.Run(out, 1, &control);
    vbt.StopThread();
    vbt.SetDisc(nullptr);
    disc_.GetTrackBuffer().Release();
    EXPECT_EQ(planAnswer.load(), c.planAnswer);
    EXPECT_EQ(prompts.prompts.size(), c.prompts);
    if (c.prompts) {
      EXPECT_TRUE(askedWhilePlanning) << "asked at the plan, not at the first track";
      EXPECT_EQ(writtenWhenAsked, 0u);
    } else {
      EXPECT_EQ(targetAtFirstTrack, 333375u) << "the null recorder's blank disc, as found at the plan";
    }
    EXPECT_EQ(device.lengths.size(), c.written);
    EXPECT_EQ(disc_.setupWindow, nullptr) << "the run is no setup window once it ended";
  }
}

// The disc between and after passes: a simulation followed by the real write keeps the disc in,
// then remounts it (capability 0x0020) or takes it out and in again; "ejectMedia" 0 leaves it in.
TEST_F(RecorderOutputTest, TheDiscBetweenAndAfterPasses) {
  addWave("one", 300 * 2352);
  struct Case {
    std::uint16_t moreFlags;
    int ejectMedia;
    std::vector<std::string> handling;
  };
  for (const Case& c :
       {Case{0x0020, 1, {"simulate", "remount", "write", "eject"}}, Case{0, 1, {"simulate", "eject", "write", "eject"}},
        Case{0x0020, 0, {"simulate", "remount", "write"}}}) {
    SCOPED_TRACE(c.moreFlags + c.ejectMedia);
    profile("ejectMedia", c.ejectMedia);
    NotingDevice device;
    device.moreFlags = c.moreFlags;
    discforge::preferences::PreferenceServices services;
    discforge::preferences::CDiscCreationPrefs record(services);
    record.Simulate = 1;
    record.CreateDiscAfterSimulation = 1;
    HeadlessProgress window;
    CRecorderOutput out(&disc_, "layout", &device, 2);
    out.record = &record;
    out.simulateBeforeWriting = 1;  // as Run sets it for a recorder that is not the null device
    std::vector<int> ignoreMismatch;
    window.onState = [&](int state) {
      if (state == 0) ignoreMismatch.push_back(platform::Profile().GetProfileInt("Advanced", "IgnoreDiscMismatch", -1));
    };
    EXPECT_EQ(window.Run(out, 2), 1);
    EXPECT_EQ(device.handling, c.handling);
    EXPECT_EQ(ignoreMismatch, (std::vector<int>{1, 0}));
    // The simulation is not fixated.
    EXPECT_EQ(device.fixations.size(), 1u);
  }
}

// "Dumpf" writes each piece of the source list to the log.
TEST_F(RecorderOutputTest, DumpfListsTheSourcePieces) {
  profile("Dumpf", 1);
  addFile(common::kTrackMode1, "data", 300 * 2048 + 10, 2048);
  CRecorderOutput out(&disc_, "layout", &device_, 1);
  EXPECT_EQ(run(out), 1);
  EXPECT_NE(logText().find((home() / "data.dat").string() +
                           ",StartOffset = 0, EndOffset = 614410, PadToSize = 616448\n"
                           "Flags = 0x0, Source block size = 0\n"
                           "Subheader:File = 0x00, Channel = 0x00, Submode = 0x00, Coding = 0x00\n"),
            std::string::npos)
      << logText();
}

// Force-fixate mode 1 writes the tracks and never fixates.
TEST_F(RecorderOutputTest, ForceFixateModeOneNeverFixates) {
  profile("forceFixateMode", 1);
  addWave("one", 300 * 2352);
  CRecorderOutput out(&disc_, "layout", &device_, 1);
  EXPECT_EQ(run(out), 1);
  EXPECT_EQ(device_.lengths.size(), 1u);
  EXPECT_EQ(std::count(window_.states.begin(), window_.states.end(), 10), 0);
  EXPECT_EQ(logText().find("Fixating session"), std::string::npos);
}

// ---- disc images ----

// The bytes of each audio track form ("adio") of an image, as an independent RIFF lister sees the
// file: the form names in order, and the data of each "adio".
struct ListedImage {
  std::vector<std::string> forms;
  std::vector<std::vector<std::uint8_t>> audio;
};
ListedImage listImage(const fs::path& image) {
  ListedImage out;
  const std::string python = platform::testing::findTool("/usr/bin/python3");
  EXPECT_FALSE(python.empty());
  std::string text;
  EXPECT_EQ(
      platform::testing::runTool(
          {python, std::string(DISCFORGE_SOURCE_DIR) + "/model/engine/tests/riff_lister.py", image.string()}, &text),
      0)
      << text;
  const auto bytes = platform::testing::readFile(image);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string word, type;
    std::uint64_t at = 0, size = 0;
    if (!(in >> word >> type >> at >> size) || word != "form") continue;
    out.forms.push_back(type);
    if (type == "adio" && at + size <= bytes.size())
      out.audio.emplace_back(bytes.begin() + std::ptrdiff_t(at + 4), bytes.begin() + std::ptrdiff_t(at + size));
  }
  return out;
}

std::vector<std::uint8_t> waveData(const fs::path& wav) {
  const auto b = platform::testing::readFile(wav);
  return {b.begin() + 44, b.end()};
}

class ImageOutputTest : public RecorderOutputTest {
 protected:
  int runImage(CDiscImageOutput& out) { return window_.Run(out, 1); }
};

// Two WAV tracks into a .cif: the forms in order, each track's samples as they were, and the image
// read back by the engine's reader; the dialog shows the image's mode and name.
TEST_F(ImageOutputTest, TwoAudioTracksIntoAnImage) {
  REQUIRE_TOOL(python, "/usr/bin/python3");
  addWave("one", 300 * 2352);
  addWave("two", 310 * 2352 + 1000);
  const fs::path image = home() / "disc.cif";
  CDiscImageOutput out(&disc_, "layout", image.string());
  EXPECT_EQ(runImage(out), 1) << out.result << ::testing::PrintToString(env_->messages.ids());
  EXPECT_EQ(window_.modeLabels.second, "Disc image");
  EXPECT_EQ(window_.imageName, image.string());
  EXPECT_EQ(window_.states, (std::vector<int>{0, 1, 2, 3, 5, 7, 9, 3, 5, 7, 9, 12}));
  const ListedImage listed = listImage(image);
  EXPECT_EQ(listed.forms, (std::vector<std::string>{"imag", "disc", "adio", "adio", "ofs_"}));
  ASSERT_EQ(listed.audio.size(), 2u);
  EXPECT_TRUE(listed.audio[0] == waveData(home() / "one.wav"));
  EXPECT_TRUE(listed.audio[1] == waveData(home() / "two.wav"));
  engine::CDiscImageFile reader(image.string());
  engine::DiscDescriptor back;
  ASSERT_TRUE(reader.IsValid());
  ASSERT_TRUE(reader.ReadDisc(back));
  EXPECT_EQ(back.GetTrackCount(), 2);
}

// A run stopped halfway, or failing, leaves no new file behind and an older file of that name
// byte for byte as it was.
TEST_F(ImageOutputTest, AStoppedRunLeavesNoFileAndKeepsTheOneItWouldReplace) {
  addWave("one", 300 * 2352);
  addWave("two", 300 * 2352);
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    const fs::path image = home() / (existing ? "old.cif" : "new.cif");
    const std::vector<std::uint8_t> before(5000, 0x42);
    if (existing) platform::testing::writeFile(image, before);
    CDiscImageOutput out(&disc_, "layout", image.string());
    window_.onState = [&](int state) {
      if (state == 7) out.result = kOutputUserAborted;  // Stop after the first track
    };
    EXPECT_EQ(runImage(out), 0);
    window_.onState = nullptr;
    EXPECT_EQ(out.result, kOutputUserAborted);
    if (existing)
      EXPECT_EQ(platform::testing::readFile(image), before);
    else
      EXPECT_FALSE(fs::exists(image));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(home()))
      if (e.path().filename().string().find("cif") != std::string::npos && e.path().filename() != "old.cif")
        left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
  }
}

// Three copies through an image: the first copy writes the layout and fills the image, the other
// two read the disc back from the image and write the same bytes.
TEST_F(ImageOutputTest, CopiesAfterTheFirstAreWrittenFromTheImage) {
  REQUIRE_TOOL(python, "/usr/bin/python3");
  addWave("one", 300 * 2352);
  addWave("two", 320 * 2352);
  const fs::path image = home() / "copies.cif";
  discforge::preferences::PreferenceServices services;
  discforge::preferences::CDiscCreationPrefs record(services);
  record.ImageForMultipleCopies = 1;
  record.NumberOfCopies = 3;
  CRecorderOutput out(&disc_, "layout", &device_, 3, image.string());
  out.record = &record;
  std::vector<const engine::DiscDescriptor*> discs;
  window_.onState = [&](int state) {
    if (state == 0) discs.push_back(out.GetDisc());
  };
  EXPECT_EQ(run(out, 3), 1) << out.result << ::testing::PrintToString(env_->messages.ids());
  EXPECT_EQ(window_.completions, 3);
  EXPECT_EQ(device_.lengths,
            (std::vector<std::uint32_t>{300 * 2352, 320 * 2352, 300 * 2352, 320 * 2352, 300 * 2352, 320 * 2352}));
  ASSERT_EQ(discs.size(), 3u);
  EXPECT_EQ(discs[0], &disc_);
  EXPECT_NE(discs[1], &disc_);
  EXPECT_EQ(discs[2], discs[1]);
  EXPECT_EQ(window_.statusTexts,
            (std::vector<std::string>{"Preparing to use the disc image to create subsequent copies..."}));
  const ListedImage listed = listImage(image);
  EXPECT_EQ(listed.forms, (std::vector<std::string>{"imag", "disc", "adio", "adio", "ofs_"}));
  ASSERT_EQ(listed.audio.size(), 2u);
  EXPECT_TRUE(listed.audio[1] == waveData(home() / "two.wav"));
}

// The image for the copies cannot be written: result 6 after the first copy, no further copy, and
// the record no longer asks for an image.
TEST_F(ImageOutputTest, AnImageThatCannotBeWrittenEndsTheRunAfterTheFirstCopy) {
  addWave("one", 300 * 2352);
  discforge::preferences::PreferenceServices services;
  discforge::preferences::CDiscCreationPrefs record(services);
  record.ImageForMultipleCopies = 1;
  CRecorderOutput out(&disc_, "layout", &device_, 3, (home() / "missing" / "x.cif").string());
  out.record = &record;
  EXPECT_EQ(run(out, 3), 0);
  EXPECT_EQ(out.result, kOutputImageFailed);
  EXPECT_EQ(window_.completions, 1);
  EXPECT_EQ(device_.lengths.size(), 1u);
  EXPECT_EQ(record.ImageForMultipleCopies, 0);
  EXPECT_EQ(env_->messages.ids(), (std::vector<int>{1404}));
}

}  // namespace
}  // namespace recording
