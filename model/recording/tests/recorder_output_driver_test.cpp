// The recorder output writing onto the simulated recorder through CDriverDevice and the real
// burnerdrv; the disc exported to BIN/CUE and judged by cd-info, bchunk, isoinfo, xorriso and sox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "model/engine/audio_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/recording/driver_device.h"
#include "model/recording/program_log.h"
#include "model/recording/recorder_output.h"
#include "model/recording/tests/driver_fixture.h"
#include "model/recording/tests/headless_progress.h"
#include "model/recording/tests/recorded_prompts.h"
#include "platform/core/profile.h"
#include "platform/scsi/recorder_drive.h"
#include "plugins/burnerdrv/tests/recording_fixture.h"

namespace recording {
namespace {

using burnerdrv::testing::fs::path;
using testing::HeadlessProgress;

// An image file as one piece of a data track; the file is made when the track is prepared, so a
// later session's image can be placed where the recorder will write it.
class ImageSource : public engine::TrackResource {
 public:
  explicit ImageSource(std::function<path()> make) : make_(std::move(make)) {}
  std::uint16_t WriteToRecorder(engine::PieceSink& sink, engine::ProgressWindow*, device::CErrorList*) override {
    const path file = make_();
    engine::SourceDescriptor piece;
    piece.SetFileName(file.string());
    piece.end = std::uint32_t(std::filesystem::file_size(file));
    piece.padTo = (piece.end + 2047) / 2048 * 2048;
    return sink.AddSource(piece) ? 1 : 0;
  }
  std::uint32_t GetLengthInBlocks() const override { return 300; }

 private:
  std::function<path()> make_;
};

// A simulation, then the real write: the disc taken out before the write goes back in when asked for.
struct SimulationThenWrite {
  SimulationThenWrite() : record(services) {
    dialogs.answer = [](device::TargetDevice& device) { return device.EjectMedia(0); };
    record.Simulate = 1;
    record.CreateDiscAfterSimulation = 1;
  }
  testing::RecordedPrompts dialogs;
  discforge::preferences::PreferenceServices services;
  discforge::preferences::CDiscCreationPrefs record;
};

class RecorderOutputDriverTest : public testing::DriverDeviceFixture {
 protected:
  void SetUp() override {
    DriverDeviceFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    disc_.AddSession();
  }
  // An output onto the simulated recorder whose progress dialog is the headless stand-in.
  std::unique_ptr<CRecorderOutput> recorderOutput(std::uint16_t copies, const std::string& image = {}) {
    auto out = image.empty() ? std::make_unique<CRecorderOutput>(&disc_, "layout", device_.get(), copies)
                             : std::make_unique<CRecorderOutput>(&disc_, "layout", device_.get(), copies, image);
    out->dialogs.progress = [this](CDiscOutput& output, const std::string&, std::uint16_t passes, bool) {
      return window_.Run(static_cast<CRecorderOutput&>(output), passes);
    };
    return out;
  }
  void addTrack(std::uint32_t type, std::unique_ptr<engine::TrackResource> source, int session = 0) {
    auto t = std::make_unique<engine::TrackDescriptor>();
    t->SetTrackType(type);
    t->AddSource(std::move(source));
    ASSERT_EQ(disc_.GetSession(session)->AddTrack(std::move(t)), 1);
  }
  void addWave(const path& file) {
    auto source = std::make_unique<engine::WAVResource>();
    source->SetSourceFile(file.string());
    addTrack(common::kTrackAudio, std::move(source));
  }
  // The fixture's image of `name`, with a filler file that takes it past the shortest track.
  path bigIso(const std::string& name, const std::vector<std::string>& extra = {}) {
    std::filesystem::create_directories(home() / (name + ".d"));
    platform::testing::writeFile(home() / (name + ".d") / "FILL.BIN", std::vector<std::uint8_t>(700000, 0xA5));
    return iso(name, extra);
  }
  std::string errors() {
    std::string out;
    for (std::size_t i = 0; i < output_->GetErrorList()->GetCount(); ++i)
      out += output_->GetErrorList()->GetText(i) + "\n";
    return out;
  }
  std::size_t writtenSessions() {
    scsi::DiscFile disc;
    EXPECT_TRUE(scsi::DiscFile::open(discFile(), disc).isOk());
    return disc.description().sessions.size();
  }

  engine::DiscDescriptor disc_;
  std::unique_ptr<CRecorderOutput> output_;
  HeadlessProgress window_;
};

TEST_F(RecorderOutputDriverTest, ADataSessionTwoAudioTracksAndASecondSession) {
  const path w1 = wave("one.wav", "440", "6"), w2 = wave("two.wav", "660", "5");
  const path first = bigIso("one");
  addTrack(common::kTrackMode1, std::make_unique<ImageSource>([first] { return first; }));
  addWave(w1);
  addWave(w2);
  ASSERT_EQ(disc_.AddSession(), 1);
  std::int32_t next = 0;
  addTrack(common::kTrackMode1, std::make_unique<ImageSource>([&] {
             next = output_->expectedNextAddress;
             return bigIso("two", {"-C", "0," + std::to_string(next)});
           }),
           1);
  disc_.GetSession(1)->SetCloseMode(2);
  output_ = recorderOutput(1);
  EXPECT_EQ(output_->Run(), 2) << output_->result << "\n"
                               << errors() << ::testing::PrintToString(window_.states)
                               << ::testing::PrintToString(env_->messages.ids());
  ASSERT_GT(next, 0);
  EXPECT_EQ(output_->GetResult()->GetTrackCount(), 4);
  EXPECT_EQ(output_->GetResult()->GetSessionCount(), 2);
  judgeDisc(discFile(), "one", {w1, w2}, next);
}

// A simulation and then the real write: the simulation leaves the disc blank and the disc in.
TEST_F(RecorderOutputDriverTest, SimulationThenWrite) {
  const path w1 = wave("one.wav", "440", "6"), w2 = wave("two.wav", "660", "5");
  const path first = bigIso("one");
  addTrack(common::kTrackMode1, std::make_unique<ImageSource>([first] { return first; }));
  addWave(w1);
  addWave(w2);
  SimulationThenWrite run;
  output_ = recorderOutput(2);
  output_->record = &run.record;
  output_->dialogs.mediaCheck = &run.dialogs;
  std::vector<int> ignoreMismatch;
  std::vector<std::size_t> sessionsAtStart;
  window_.onState = [&](int state) {
    if (state != 0) return;
    ignoreMismatch.push_back(platform::Profile().GetProfileInt("Advanced", "IgnoreDiscMismatch", -1));
    sessionsAtStart.push_back(writtenSessions());
  };
  EXPECT_EQ(output_->Run(), 2) << output_->result << "\n"
                               << errors() << ::testing::PrintToString(window_.states)
                               << ::testing::PrintToString(env_->messages.ids());
  EXPECT_EQ(ignoreMismatch, (std::vector<int>{1, 0}));
  EXPECT_EQ(sessionsAtStart, (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(output_->SimulatesBeforeWriting(), 1);
  EXPECT_EQ(window_.completions, 2);
  judgeDisc(discFile(), "one", {w1, w2});
}

// The disc checks inside a recording: a written disc where a blank one is needed, then a blank
// disc too small for the layout. Each prompt is answered with Cancel.
TEST_F(RecorderOutputDriverTest, TheDiscInTheRecorderIsChecked) {
  testing::RecordedPrompts dialogs;
  // An ISO disc written first.
  const path first = bigIso("one");
  addTrack(common::kTrackMode1, std::make_unique<ImageSource>([first] { return first; }));
  output_ = recorderOutput(1);
  output_->dialogs.mediaCheck = &dialogs;
  ASSERT_EQ(output_->Run(), 2) << errors();
  device_->EjectMedia(0);
  disc_.GetSession(0)->RemoveAllTracks();
  addWave(wave("one.wav", "440", "6"));

  // The disc now holds a session.
  const auto written = recorderOutput(1);
  written->dialogs.mediaCheck = &dialogs;
  EXPECT_EQ(written->Run(), 0);
  EXPECT_EQ(written->result, kOutputUserAborted);
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  EXPECT_NE(dialogs.prompts[0].find("is not blank"), std::string::npos) << dialogs.prompts[0];
}

TEST_F(RecorderOutputDriverTest, ABlankDiscTooSmallForTheLayout) {
  testing::RecordedPrompts dialogs;
  struct Huge : ImageSource {
    using ImageSource::ImageSource;
    std::uint32_t GetLengthInBlocks() const override { return 400000; }
  };
  const path first = bigIso("one");
  addTrack(common::kTrackMode1, std::make_unique<Huge>([first] { return first; }));
  output_ = recorderOutput(1);
  output_->dialogs.mediaCheck = &dialogs;
  EXPECT_EQ(output_->Run(), 0);
  EXPECT_EQ(output_->result, kOutputUserAborted);
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  EXPECT_NE(dialogs.prompts[0].find("will not fit"), std::string::npos) << dialogs.prompts[0];
}

// A Mode 2 track as a file-system track delivers it: a Form 1 file and a Form 2 file whose blocks
// get their subheaders from the writer, and padding blocks of Form 2 with no end-of-record mark.
class Mode2Files : public engine::TrackResource {
 public:
  Mode2Files(path form1, path form2) : form1_(std::move(form1)), form2_(std::move(form2)) {}
  std::uint16_t WriteToRecorder(engine::PieceSink& sink, engine::ProgressWindow*, device::CErrorList*) override {
    for (const auto& [file, mode] : {std::pair{form1_, engine::kMode2Form1}, std::pair{form2_, engine::kMode2Form2}}) {
      const std::uint32_t data = mode == engine::kMode2Form1 ? 2048 : 2324, block = data + 8;
      const auto size = std::uint32_t(std::filesystem::file_size(file));
      engine::SourceDescriptor piece(file.string());
      piece.end = size + 8 * ((size + data - 1) / data);  // the disc's bytes, subheaders counted
      piece.padTo = (piece.end + block - 1) / block * block;
      piece.SetForm(mode, false);
      if (!sink.AddSource(piece)) return 0;
    }
    engine::SourceDescriptor padding;
    padding.padTo = 3 * 2332;
    padding.SetForm(engine::kMode2Form2, true);
    return sink.AddSource(padding) ? 1 : 0;
  }
  std::uint32_t GetLengthInBlocks() const override { return kBlocks; }
  static constexpr std::uint32_t kForm1Bytes = 200 * 2048 - 1000, kForm2Bytes = 110 * 2324 - 7, kBlocks = 200 + 110 + 3;

 private:
  path form1_, form2_;
};

// The disc file and the files beside it, by name.
std::map<std::string, std::vector<std::uint8_t>> discFiles(const path& disc) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& e : std::filesystem::directory_iterator(disc.parent_path()))
    if (e.path().filename().string().rfind(disc.filename().string(), 0) == 0)
      out[e.path().filename().string()] = platform::testing::readFile(e.path());
  return out;
}

// A Mode 2 layout recorded directly and, onto another blank disc, through a temporary image
// (filled during a simulation, read for the real write): the two discs hold the same bytes. The
// direct recording runs in a second process of this test, which has a recorder of its own.
TEST_F(RecorderOutputDriverTest, Mode2FilesThroughATemporaryImageRecordTheSameDisc) {
  std::vector<std::uint8_t> one(Mode2Files::kForm1Bytes), two(Mode2Files::kForm2Bytes);
  for (std::size_t i = 0; i < one.size(); ++i) one[i] = std::uint8_t(i * 7 + (i >> 9));
  for (std::size_t i = 0; i < two.size(); ++i) two[i] = std::uint8_t(i * 13 + (i >> 10) + 1);
  platform::testing::writeFile(home() / "form1.bin", one);
  platform::testing::writeFile(home() / "form2.bin", two);
  addTrack(common::kTrackMode2Xa, std::make_unique<Mode2Files>(home() / "form1.bin", home() / "form2.bin"));
  constexpr const char* kDirectOut = "DISCFORGE_TEST_MODE2_DIRECT";
  if (const char* out = std::getenv(kDirectOut)) {
    output_ = recorderOutput(1);
    ASSERT_EQ(output_->Run(), 2) << output_->result << "\n"
                                 << errors() << ::testing::PrintToString(env_->messages.ids());
    for (const auto& [name, bytes] : discFiles(discFile())) platform::testing::writeFile(path(out) / name, bytes);
    return;
  }
  const path direct = home() / "direct";
  std::filesystem::create_directories(direct);
  ::setenv(kDirectOut, direct.c_str(), 1);
  std::string log;
  const int status = platform::testing::runTool(
      {std::filesystem::read_symlink("/proc/self/exe").string(),
       "--gtest_filter=RecorderOutputDriverTest.Mode2FilesThroughATemporaryImageRecordTheSameDisc"},
      &log);
  ::unsetenv(kDirectOut);
  ASSERT_EQ(status, 0) << log;

  SimulationThenWrite run;
  run.record.ImageForMultipleCopies = 1;
  output_ = recorderOutput(2, (home() / "copies.cif").string());
  output_->record = &run.record;
  output_->dialogs.mediaCheck = &run.dialogs;
  std::vector<const engine::DiscDescriptor*> discs;
  window_.onState = [&](int state) {
    if (state == 0) discs.push_back(output_->GetDisc());
  };
  ASSERT_EQ(output_->Run(), 2) << output_->result << "\n" << errors() << ::testing::PrintToString(env_->messages.ids());
  ASSERT_EQ(discs.size(), 2u);
  EXPECT_NE(discs[1], &disc_) << "the real write read the image";
  const auto throughImage = discFiles(discFile()), written = discFiles(direct / discFile().filename());
  ASSERT_FALSE(written.empty());
  ASSERT_EQ(throughImage.size(), written.size());
  for (const auto& [name, bytes] : written) EXPECT_TRUE(throughImage.at(name) == bytes) << name;
}

// A write error scripted on the recorder: result 3, and the recorder's sense record in the error
// list and in the disc-creation log.
class RecorderOutputWriteErrorTest : public RecorderOutputDriverTest {
 protected:
  void SetUp() override {
    faults_ = "write-error 170";
    RecorderOutputDriverTest::SetUp();
  }
};

TEST_F(RecorderOutputWriteErrorTest, ADeviceErrorEndsTheRunCleanly) {
  CProgramDiscCreationLog& log = GetDiscCreationLog();
  log.Load();
  log.SetFileName((home() / "creation.log").string());
  log.Enable(true);
  const path w1 = wave("one.wav", "440", "6"), w2 = wave("two.wav", "660", "5");
  addWave(w1);
  addWave(w2);
  output_ = recorderOutput(1);
  EXPECT_EQ(output_->Run(), 0);
  log.Enable(false);
  log.SetFileName("");
  EXPECT_EQ(output_->result, kOutputDeviceErrors);
  EXPECT_EQ(window_.completions, 1);
  ASSERT_GE(output_->GetErrorList()->GetCount(), 1u);
  EXPECT_EQ(output_->GetErrorList()->GetKind(0), 1);
  const std::string text = output_->GetErrorList()->GetText(0);
  const auto bytes = platform::testing::readFile(home() / "creation.log");
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(text), std::string::npos) << text;
  // The failing track was the last one tried.
  EXPECT_EQ(window_.trackDone, 1);
}

// A run stopped part-way never closes the disc it did not finish: the recorder's disc stays open
// (its table of contents: not finalized, no session closed); the output says it left the disc open
// and the verdict on the copy tells how many of the tracks were written whole (the first), never a
// closed disc that reads as complete. Stopped by a write error in the second track, the second
// track's source gone while it is written, its source gone before its write, and the user's Stop.
struct StoppedRun {
  const char* what;
  const char* faults;
  bool dataDisc;
  enum class Second { kWave, kGoneWhileWritten, kGoneBeforeWritten, kStopped } second;
  std::uint32_t result;
};

void PrintTo(const StoppedRun& c, std::ostream* os) { *os << c.what; }

class RecorderOutputStoppedTest : public RecorderOutputDriverTest, public ::testing::WithParamInterface<StoppedRun> {
 protected:
  void SetUp() override {
    faults_ = GetParam().faults;
    RecorderOutputDriverTest::SetUp();
  }
};

// A data track whose file is taken away: before the recorder reads it (while the track is
// written), or before its pieces can be listed.
class GoneSource : public engine::TrackResource {
 public:
  GoneSource(path file, bool listed) : file_(std::move(file)), listed_(listed) {}
  std::uint16_t WriteToRecorder(engine::PieceSink& sink, engine::ProgressWindow*, device::CErrorList*) override {
    if (!listed_) return 0;
    platform::testing::writeFile(file_, std::vector<std::uint8_t>(600 * 2048, 0x5A));
    engine::SourceDescriptor piece;
    piece.SetFileName(file_.string());
    piece.end = piece.padTo = 600 * 2048;
    const bool added = sink.AddSource(piece);
    std::filesystem::remove(file_);
    return added ? 1 : 0;
  }
  std::uint32_t GetLengthInBlocks() const override { return 600; }

 private:
  path file_;
  bool listed_;
};

// A data track read from files that tells the progress window of its work, as the engine's file
// sources do, and stops when the window answers that the user stopped.
class ReportingSource : public engine::TrackResource {
 public:
  std::uint16_t WriteToRecorder(engine::PieceSink&, engine::ProgressWindow* window, device::CErrorList*) override {
    const std::uint32_t v[3] = {0, 1, 0};
    if (window && window->Send(engine::ProgressMessage::kProgress, v) != 0) stopped_ = true;
    return 0;
  }
  std::uint32_t GetWriteError() const override { return stopped_ ? 3 : 2; }
  std::uint32_t GetLengthInBlocks() const override { return 600; }

 private:
  bool stopped_ = false;
};

TEST_P(RecorderOutputStoppedTest, TheDiscIsLeftOpenWithTheTracksWrittenWhole) {
  const StoppedRun& c = GetParam();
  const path w1 = wave("one.wav", "440", "6"), w2 = wave("two.wav", "660", "5");
  const path first = bigIso("one");
  if (c.dataDisc)
    addTrack(common::kTrackMode1, std::make_unique<ImageSource>([first] { return first; }));
  else
    addWave(w1);
  switch (c.second) {
    case StoppedRun::Second::kWave: addWave(w2); break;
    case StoppedRun::Second::kGoneWhileWritten:
      addTrack(common::kTrackMode1, std::make_unique<GoneSource>(home() / "gone.bin", true));
      break;
    case StoppedRun::Second::kGoneBeforeWritten:
      addTrack(common::kTrackMode1, std::make_unique<GoneSource>(home() / "gone.bin", false));
      break;
    case StoppedRun::Second::kStopped: {
      addTrack(common::kTrackMode1, std::make_unique<ReportingSource>());
      // Stop pressed as the second track is taken up.
      int checks = 0;
      window_.onState = [this, checks](int state) mutable {
        if (state == int(WriterState::kTrackCheck) && ++checks == 2) EXPECT_TRUE(window_.Stop());
      };
      break;
    }
  }
  addWave(w1);
  disc_.GetSession(0)->SetCloseMode(2);
  output_ = recorderOutput(1);
  EXPECT_EQ(output_->Run(), 0);
  EXPECT_EQ(output_->result, c.result) << errors();
  EXPECT_EQ(output_->discLeftOpen, 1u);
  // The end's text is told what the disc holds: the first of the three tracks.
  EXPECT_TRUE(window_.lastEnd.discLeftOpen);
  EXPECT_EQ(window_.lastEnd.tracksOnDisc, 1);
  EXPECT_EQ(window_.lastEnd.tracksInCopy, 3);

  scsi::DiscFile recorded;
  ASSERT_TRUE(scsi::DiscFile::open(discFile(), recorded).isOk());
  const std::string toc = scsi::formatToc(recorded.description());
  std::fprintf(stderr, "%s", toc.c_str());
  EXPECT_FALSE(recorded.description().finalized) << toc;
  EXPECT_EQ(recorded.description().sessions.size(), 0u) << toc;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, RecorderOutputStoppedTest,
    ::testing::Values(
        StoppedRun{"write error", "write-error 800", false, StoppedRun::Second::kWave, kOutputDeviceErrors},
        StoppedRun{"source gone while written", "", true, StoppedRun::Second::kGoneWhileWritten, kOutputDeviceErrors},
        StoppedRun{"source gone before written", "", true, StoppedRun::Second::kGoneBeforeWritten, kOutputAborted},
        StoppedRun{"stopped", "", true, StoppedRun::Second::kStopped, kOutputUserAborted}),
    [](const ::testing::TestParamInfo<StoppedRun>& i) {
      std::string n = i.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// A Mode 2 (CD-ROM XA) session whose close failed: the disc in the recorder is named by its open
// track as a CD-ROM XA disc (not a CD-ROM) with an unfixated session; "Fix it" closes the session
// as a CD-ROM XA one (disc type 0x20 in the session's A0), and the disc then agrees with the Mode 2
// layout that wrote it, so the next session can be added.
class RecorderOutputCloseFailureTest : public RecorderOutputDriverTest {
 protected:
  void SetUp() override {
    // The drive's first close and the driver's retry both fail.
    faults_ = "close-failure 2";
    RecorderOutputDriverTest::SetUp();
  }
};

struct FixIt : testing::RecordedPrompts {
  int RunUnfixatedSession(bool) override { return 1; }
};

TEST_F(RecorderOutputCloseFailureTest, AnUnfixatedMode2SessionIsFixedAsCdRomXa) {
  std::vector<std::uint8_t> one(Mode2Files::kForm1Bytes, 0x31), two(Mode2Files::kForm2Bytes, 0x32);
  platform::testing::writeFile(home() / "form1.bin", one);
  platform::testing::writeFile(home() / "form2.bin", two);
  addTrack(common::kTrackMode2Xa, std::make_unique<Mode2Files>(home() / "form1.bin", home() / "form2.bin"));
  disc_.GetSession(0)->SetCloseMode(1);
  output_ = recorderOutput(1);
  EXPECT_EQ(output_->Run(), 0);
  EXPECT_EQ(output_->result, kOutputDeviceErrors) << errors();
  ASSERT_EQ(writtenSessions(), 0u);

  device_->EjectMedia(0);  // the tray the recording opened, closed again
  common::CMediaInfo info;
  device_->GetMediaInfo(info);
  EXPECT_TRUE(info.flags & 0x0010) << "no unfixated session seen";
  EXPECT_EQ(info.discKind, 2) << "the open Mode 2 track's disc is CD-ROM XA";

  FixIt dialogs;
  CMediaCheck check(device_.get(), &dialogs);
  EXPECT_EQ(check.OfferFixation(&info, 0), 1) << ::testing::PrintToString(env_->messages.ids());
  scsi::DiscFile recorded;
  ASSERT_TRUE(scsi::DiscFile::open(discFile(), recorded).isOk());
  const std::string toc = scsi::formatToc(recorded.description());
  ASSERT_EQ(recorded.description().sessions.size(), 1u) << toc;
  EXPECT_EQ(recorded.description().sessions[0].discType, 0x20) << toc;
  std::uint32_t mode = 0;
  EXPECT_EQ(check.GetDiscMode(&mode), 0);
  EXPECT_EQ(mode, 2u);
}

}  // namespace
}  // namespace recording
