// Reading CDs through the player: audio tracks into WAV files (judged by soxi and cd-read) and
// into a disc image's track, data tracks in Mode 1 and in mixed Mode 2 (a vcdimager Video CD,
// judged by cd-read), and the failures: read errors, full disks, cancellation, drives without
// digital audio.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "model/audio/cd_player.h"
#include "model/audio/tests/message_log.h"
#include "model/cdrom/tests/kernel_fixture.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/engine_env.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/engine/track_descriptor.h"

namespace audio {
namespace {

using cdrom::testing::Bytes;
using platform::testing::findTool;
using platform::testing::readFile;
using platform::testing::runChecked;

using testing::MessageLog;
using testing::Shown;

// A progress window that records the progress values and may ask to stop at the first report.
struct Progress : engine::ProgressWindow {
  long Send(engine::ProgressMessage message, std::span<const std::uint32_t> values) override {
    if (message == engine::ProgressMessage::kEnableStop) stopEnabled.push_back(values[0]);
    if (message == engine::ProgressMessage::kProgress) {
      reports.emplace_back(values.begin(), values.end());
      return cancel ? 1 : 0;
    }
    return 0;
  }
  bool cancel = false;
  std::vector<std::uint32_t> stopEnabled;
  std::vector<std::vector<std::uint32_t>> reports;
};

class Reading : public cdrom::testing::KernelDrive {
 protected:
  void TearDown() override {
    player.reset();
    KernelDrive::TearDown();
  }
  void startPlayer(const std::filesystem::path& disc, const std::string& faults = {}) {
    addRDrive(disc, 2, faults);
    ASSERT_TRUE(start());
    player = std::make_unique<CDPlayer>();
    player->SetMessageBox(messages.fn());
    (void)player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string());
    ASSERT_NE(player->backend(), nullptr);
    // The first status query meets the new disc's unit attention.
    bool ok = false;
    for (int i = 0; i < 3 && !ok; ++i) ok = player->UpdateDiscStatus(false);
    ASSERT_TRUE(ok);
  }
  // Two sox tracks in one BIN: 1 s, then 2.3 s (172 blocks, not a multiple of 27).
  std::filesystem::path audioCue() {
    Bytes bin = readFile(soxTrack("one.raw", 1.0, 440, 660));
    const Bytes two = readFile(soxTrack("two.raw", 172.0 / 75, 300, 500));
    bin.insert(bin.end(), two.begin(), two.end());
    platform::testing::writeFile(dir() / "audio.bin", bin);
    std::ofstream(dir() / "audio.cue") << "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n";
    return dir() / "audio.cue";
  }
  std::filesystem::path discOf(const std::filesystem::path& cue) {
    const auto disc = dir() / (cue.stem().string() + ".disc");
    EXPECT_TRUE(scsi::loadCue(cue, disc).isOk());
    return disc;
  }
  // cd-read's blocks of a BIN/CUE.
  Bytes cdRead(const std::filesystem::path& cue, const std::string& mode, std::uint32_t lsn, std::uint32_t n) {
    const std::string tool = findTool("cd-read");
    EXPECT_FALSE(tool.empty()) << "outside tool 'cd-read' is not installed";
    const auto out = dir() / "cd-read.out";
    runChecked({tool, "--no-header", "--cue-file=" + cue.string(), "--mode=" + mode, "--start=" + std::to_string(lsn),
                "--number=" + std::to_string(n), "--output-file=" + out.string()});
    return readFile(out);
  }
  std::uint32_t trackStart(int track) {
    int start = 0, length = 0;
    std::uint8_t control = 0;
    player->backend()->GetTrackEntry(track, &start, &length, &control);
    return static_cast<std::uint32_t>(start);
  }
  scsi::SimulatedCdrom& drive() { return *drives_.back()->drive; }

  platform::Profile profile;
  MessageLog messages;
  std::unique_ptr<CDPlayer> player;
};

TEST_F(Reading, TrackTwoToWaveMatchesSoxiAndCdRead) {
  const auto cue = audioCue();
  startPlayer(discOf(cue));
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "AudioBlocksPerRead", 40).isOk());
  // Longer than the track: what is left of it must not outlast the extraction.
  const auto wav = dir() / "two.wav";
  std::ofstream(wav, std::ios::binary) << std::string(1 << 20, '\xEE');
  ASSERT_TRUE(player->BeginWaveExtraction(1, 0, 172, wav.string()));
  EXPECT_EQ(player->blocksPerRead, 27);
  EXPECT_EQ(player->manager()->GetSize(), 27u * 47040);
  EXPECT_TRUE(drive().removalPrevented());
  Progress progress;
  EXPECT_EQ(player->WaitForExtraction(&progress), 1);
  // 6 full reads and a last one of 10 blocks.
  EXPECT_EQ(player->readsDone.load(), 7u);
  EXPECT_FALSE(drive().removalPrevented());
  EXPECT_EQ(progress.stopEnabled, (std::vector<std::uint32_t>{1, 0}));
  ASSERT_FALSE(progress.reports.empty());
  EXPECT_EQ(progress.reports.back(), (std::vector<std::uint32_t>{0, 171, 171}));
  EXPECT_TRUE(messages.shown.empty());

  const std::string soxi = findTool("soxi");
  ASSERT_FALSE(soxi.empty()) << "outside tool 'soxi' is not installed";
  std::string out;
  ASSERT_EQ(platform::testing::runTool({soxi, "-r", wav.string()}, &out), 0);
  EXPECT_EQ(std::stoi(out), 44100);
  ASSERT_EQ(platform::testing::runTool({soxi, "-b", wav.string()}, &out), 0);
  EXPECT_EQ(std::stoi(out), 16);
  ASSERT_EQ(platform::testing::runTool({soxi, "-c", wav.string()}, &out), 0);
  EXPECT_EQ(std::stoi(out), 2);
  ASSERT_EQ(platform::testing::runTool({soxi, "-s", wav.string()}, &out), 0);
  EXPECT_EQ(std::stoul(out), 172u * 588);

  const Bytes file = readFile(wav);
  ASSERT_EQ(file.size(), 44u + 172 * 2352);
  const Bytes expected = cdRead(cue, "audio", trackStart(2) - 150, 172);
  ASSERT_EQ(expected.size(), 172u * 2352);
  EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), expected.begin()));
}

TEST_F(Reading, TrackIntoADiscImageReadsBackEqual) {
  const auto cue = audioCue();
  startPlayer(discOf(cue));
  engine::testing::RecordingMessages engineMessages;
  engine::Environment env;
  env.messages = &engineMessages;
  engine::SetEnvironment(env);

  engine::DiscDescriptor disc;
  auto session = std::make_unique<engine::SesnDescriptor>();
  auto track = std::make_unique<engine::TrackDescriptor>();
  track->SetTrackType(common::kTrackAudio);
  engine::TrackDescriptor* t = track.get();
  session->AddTrack(std::move(track));
  disc.AppendSession(std::move(session));
  const auto path = dir() / "copy.cif";
  {
    engine::CDiscImageFile img(path.string());
    ASSERT_TRUE(img.OpenForWrite());
    ASSERT_TRUE(img.WriteHeader(disc));
    ASSERT_TRUE(img.BeginTrack(*t));
    Progress progress;
    EXPECT_EQ(player->engineLink().CopyTrackToImage(1, 0, 172, img, 0, &progress), 1);
    ASSERT_TRUE(img.EndTrack());
    ASSERT_TRUE(img.Close(true));
  }
  // The blocks lie whole inside the track's form, as the offsets table records it.
  engine::CDiscImageFile img(path.string());
  ASSERT_TRUE(img.IsValid());
  engine::DiscDescriptor back;
  ASSERT_TRUE(img.ReadDisc(back));
  ASSERT_EQ(img.GetEntryCount(), 1);
  const engine::RiffChunk& form = img.GetEntry(0)->chunk;
  const Bytes file = readFile(path);
  const Bytes expected = cdRead(cue, "audio", trackStart(2) - 150, 172);
  ASSERT_EQ(expected.size(), 172u * 2352);
  const auto at = std::search(file.begin(), file.end(), expected.begin(), expected.end());
  ASSERT_NE(at, file.end());
  const std::size_t offset = static_cast<std::size_t>(at - file.begin());
  EXPECT_GT(offset, form.dataOffset);
  EXPECT_LE(offset + expected.size(), std::size_t(form.dataOffset) + form.cksize);
  engine::SetEnvironment({});
}

TEST_F(Reading, ModeOneTrackEqualsItsIso) {
  const auto iso = isoOf("data", 300000);
  const auto disc = dir() / "data.disc";
  ASSERT_TRUE(scsi::loadIso(iso, disc).isOk());
  startPlayer(disc);
  const Bytes image = readFile(iso);
  const auto out = dir() / "track.bin";
  platform::UniqueFd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  FdDataOutput output(fd.get());
  std::vector<engine::FormChange> changes;
  const std::uint32_t blocks = static_cast<std::uint32_t>(image.size() / 2048);
  EXPECT_EQ(player->ReadDataTrack(1, 0, blocks, output, 0, nullptr, &changes), 1);
  fd.reset();
  EXPECT_EQ(readFile(out), image);
  EXPECT_TRUE(changes.empty());
  // isoinfo finds the file in what was read.
  const std::string isoinfo = findTool("isoinfo");
  ASSERT_FALSE(isoinfo.empty()) << "outside tool 'isoinfo' is not installed";
  std::string file;
  ASSERT_EQ(platform::testing::runTool({isoinfo, "-i", out.string(), "-x", "/DATA.BIN;1"}, &file), 0);
  EXPECT_EQ(Bytes(file.begin(), file.end()), readFile(dir() / "data.d" / "DATA.BIN"));
  EXPECT_FALSE(drive().removalPrevented());

  // No sizes belong to a mode outside 1 to 4: refused, nothing read.
  EXPECT_EQ(player->ReadDataTrack(5, 0, 1, output, 0, nullptr, &changes), 2);
  EXPECT_EQ(player->ReadDataTrack(0, 0, 1, output, 0, nullptr, &changes), 2);
  EXPECT_EQ(player->manager(), nullptr);
}

// Collects what a data read delivers.
struct MemoryOutput : DataOutput {
  bool Write(const std::uint8_t* data, std::size_t n) override {
    bytes.insert(bytes.end(), data, data + n);
    return !failWrites;
  }
  Bytes bytes;
  bool failWrites = false;
};

TEST_F(Reading, MixedModeTwoReadOfAVideoCdRecordsEachFormChange) {
  const std::string ffmpeg = findTool("ffmpeg"), vcdimager = findTool("vcdimager");
  ASSERT_FALSE(ffmpeg.empty()) << "outside tool 'ffmpeg' is not installed";
  ASSERT_FALSE(vcdimager.empty()) << "outside tool 'vcdimager' is not installed";
  const auto mpg = dir() / "clip.mpg";
  runChecked({ffmpeg, "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x240:rate=30000/1001", "-f",
              "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "1", "-target", "ntsc-vcd", mpg.string()});
  runChecked({vcdimager, "-t", "vcd2", "--cue-file=" + (dir() / "videocd.cue").string(),
              "--bin-file=" + (dir() / "videocd.bin").string(), mpg.string()});
  // The simulated drive reads no pause blocks: the MPEG track starts where its pause did, so that
  // one read runs from the Form 1 sectors of the first track into the Form 2 sectors. The BIN is
  // the same, so cd-read reads it through vcdimager's own sheet.
  std::string sheet;
  {
    const Bytes text = readFile(dir() / "videocd.cue");
    sheet.assign(text.begin(), text.end());
  }
  const std::size_t pause = sheet.find("INDEX 00 ");
  ASSERT_NE(pause, std::string::npos) << sheet;
  const std::size_t one = sheet.find("INDEX 01 ", pause);
  ASSERT_NE(one, std::string::npos);
  sheet.replace(pause, sheet.find('\n', one) - pause, "INDEX 01 " + sheet.substr(pause + 9, 8));
  const auto cue = dir() / "joined.cue";
  std::ofstream(cue) << sheet;
  startPlayer(discOf(cue));
  ASSERT_GE(player->backend()->GetDiscInfo(0)->trackCount, 2);
  const std::uint32_t second = trackStart(2) - 150;

  // Every block's data against cd-read in the form its subheader names.
  const auto check = [&](std::uint32_t start, std::uint32_t count, const MemoryOutput& out,
                         const std::vector<engine::FormChange>& changes) {
    std::size_t at = 0, next = 0;
    std::uint32_t form = 2;
    for (std::uint32_t b = 0; b < count; ++b) {
      if (next < changes.size() && changes[next].offset == at) form = changes[next++].form;
      const std::size_t user = form == 3 ? 2332 : 2056;
      ASSERT_LE(at + user, out.bytes.size()) << b;
      // cd-read gives a Form 1 block's 2048 data bytes, and a Form 2 block from its subheader on.
      const Bytes data = cdRead(dir() / "videocd.cue", form == 3 ? "m2f2" : "m2f1", start + b, 1);
      ASSERT_EQ(data.size(), form == 3 ? 2324u : 2048u) << b;
      const std::size_t skip = form == 3 ? 0 : 8;
      EXPECT_TRUE(std::equal(data.begin(), data.end(), out.bytes.begin() + at + skip)) << "block " << start + b;
      // The subheader's form bit agrees with the record in force.
      EXPECT_EQ((out.bytes[at + 2] & 0x20) != 0, form == 3) << b;
      at += user;
    }
    EXPECT_EQ(at, out.bytes.size());
    EXPECT_EQ(next, changes.size());
  };

  // Across the end of the first track (Form 1) into the MPEG track (Form 2).
  {
    MemoryOutput out;
    std::vector<engine::FormChange> changes;
    const std::uint32_t start = second - 10, count = 30;
    ASSERT_EQ(player->ReadDataTrack(4, start, count, out, 0, nullptr, &changes), 1);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front().form, 3u);
    EXPECT_EQ(changes.front().offset, 10u * 2056);
    for (std::size_t i = 1; i < changes.size(); ++i) EXPECT_NE(changes[i].form, changes[i - 1].form);
    check(start, count, out, changes);
  }
  // Starting on a Form 2 sector: {3, 0} before anything is delivered.
  {
    MemoryOutput out;
    std::vector<engine::FormChange> changes;
    ASSERT_EQ(player->ReadDataTrack(4, second, 30, out, 0, nullptr, &changes), 1);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front().form, 3u);
    EXPECT_EQ(changes.front().offset, 0u);
    check(second, 30, out, changes);
  }
}

TEST_F(Reading, AMediumErrorIsShownOnTheUserInterfaceThread) {
  const auto cue = audioCue();
  const auto disc = discOf(cue);
  scsi::DiscFile f;
  ASSERT_TRUE(scsi::DiscFile::open(disc, f).isOk());
  const std::uint32_t bad = f.description().tracks[1].start + 100;
  startPlayer(disc, "medium-error " + std::to_string(bad));
  const auto wav = dir() / "bad.wav";
  EXPECT_EQ(player->ExtractToWaveFile(1, 0, 172, wav.string(), 0, nullptr), 2);
  EXPECT_EQ(messages.ids(), std::vector<unsigned>{56});
  EXPECT_TRUE(messages.shown[0].onUiThread);
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_FALSE(drive().removalPrevented());
  EXPECT_EQ(player->holdPolling.load(), 0);

  // The same block read as data.
  messages.shown.clear();
  MemoryOutput out;
  EXPECT_EQ(player->ReadDataTrack(2, bad - 10, 20, out, 0, nullptr, nullptr), 2);
  EXPECT_EQ(messages.ids(), std::vector<unsigned>{56});
  EXPECT_FALSE(drive().removalPrevented());
}

TEST_F(Reading, WriteFailuresNameTheFileOrTheImage) {
  startPlayer(discOf(audioCue()));
  // A full disk: the header already fails; nothing is left behind, /dev/full stays.
  EXPECT_EQ(player->ExtractToWaveFile(1, 0, 172, "/dev/full", 0, nullptr), 2);
  ASSERT_EQ(messages.ids(), std::vector<unsigned>{58});
  EXPECT_NE(messages.shown[0].text.find("/dev/full"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  EXPECT_FALSE(drive().removalPrevented());

  // An image that takes no blocks: 239 from the writing thread, shown on this one.
  messages.shown.clear();
  engine::testing::RecordingMessages engineMessages;
  engine::Environment env;
  env.messages = &engineMessages;
  engine::SetEnvironment(env);
  engine::CDiscImageFile closed((dir() / "never.cif").string());
  EXPECT_EQ(player->ExtractToSink(1, 0, 172, closed, 0, nullptr), 2);
  engine::SetEnvironment({});
  ASSERT_EQ(messages.ids(), std::vector<unsigned>{239});
  EXPECT_TRUE(messages.shown[0].onUiThread);
  EXPECT_EQ(player->GetExtractionStatus(), 0);
  EXPECT_EQ(player->manager(), nullptr);

  // A data output that refuses its bytes.
  messages.shown.clear();
  MemoryOutput refusing;
  refusing.failWrites = true;
  EXPECT_EQ(player->ReadDataTrack(2, 0, 50, refusing, 0, nullptr, nullptr), 2);
  EXPECT_EQ(messages.ids(), std::vector<unsigned>{239});
}

TEST_F(Reading, CancelFromTheProgressWindowDeletesTheFile) {
  startPlayer(discOf(audioCue()));
  // The first report already asks to stop, whether the reading has ended or not.
  std::uint64_t now = 0;
  player->clockMs = [&] { return now += 1000; };
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "AudioBlocksPerRead", 1).isOk());
  Progress progress;
  progress.cancel = true;
  const auto wav = dir() / "cancel.wav";
  EXPECT_EQ(player->ExtractToWaveFile(1, 0, 172, wav.string(), 0, &progress), 0);
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_FALSE(drive().removalPrevented());
  EXPECT_EQ(player->manager(), nullptr);
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace audio
