// Previews and copies of CD tracks on a simulated drive behind the CD-ROM driver: a track of a
// sox WAV and a CD track plays into the wave output and the drive's audio output (the BIN's own
// bytes); three CD tracks pre-recorded into WAV files whose data cd-read agrees with.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "apps/discforge/audioview/prerecord.h"
#include "apps/discforge/audioview/preview_wnd.h"
#include "apps/discforge/shell/cd_player_ui.h"
#include "apps/discforge/shell/shell_strings.h"
#include "formats/media/wave_out.h"
#include "model/cdrom/tests/kernel_fixture.h"
#include "model/engine/audio_resource.h"
#include "model/engine/audio_services.h"
#include "model/engine/cd_resource.h"
#include "model/engine/track_descriptor.h"
#include "platform/core/cd_audio_out.h"
#include "platform/core/profile.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/window_timer.h"

namespace discforge::audioview {
namespace {

namespace fs = std::filesystem;
using cdrom::testing::Bytes;
using platform::testing::findTool;
using platform::testing::readFile;

// Answers 1 << 40 bytes, 1 TiB, for whatever path it is asked about, so nothing that asks the
// audio services for free space depends on the disk of the machine running the tests.
struct BigVolumes : engine::VolumeFacts {
  std::uint64_t GetFreeBytes(const std::string&) override { return std::uint64_t(1) << 40; }
};

// Walks the RIFF chunks from offset 12, past "RIFF", the size and "WAVE", and returns the payload
// of the first "data" chunk. Without such a chunk, or with fewer than 20 bytes of input, the
// result is empty.
Bytes dataOf(const Bytes& wave) {
  for (std::size_t at = 12; at + 8 <= wave.size();) {
    // Chunk sizes are little-endian. The top byte is widened to unsigned before the shift, because
    // a byte of 0x80 or more shifted by 24 does not fit a signed int.
    const std::uint32_t size =
        wave[at + 4] | wave[at + 5] << 8 | wave[at + 6] << 16 | std::uint32_t(wave[at + 7]) << 24;
    // A size field that reaches beyond the file is cut at the file's end, so the returned range
    // stays inside the buffer.
    if (std::memcmp(&wave[at], "data", 4) == 0)
      return {wave.begin() + long(at + 8), wave.begin() + long(std::min<std::size_t>(wave.size(), at + 8 + size))};
    // Chunks start on even offsets: one of 25 bytes takes 8 + 25 + 1 = 34 bytes here.
    at += 8 + size + (size & 1);
  }
  return {};
}

// Puts the shell's CD player on top of the kernel fixture's simulated drive. Tests call
// startPlayer() first, since cdTrack() and trackStart() read the track list that it fills.
class DriveCopies : public cdrom::testing::KernelDrive {
 protected:
  void SetUp() override {
    KernelDrive::SetUp();
    ui::setStringTable(&shell::discforgeStrings());
    media::InstallCdAudioOut();
    media::SetSinkFactory([this] { return std::make_unique<media::WavFileSink>(dir() / "out.wav"); });
  }
  // Order matters: the preview goes while the tracks, services and player still exist, and the
  // services are emptied before the player they point into is destroyed. The sink factory holds
  // `this`, so it must not outlive the fixture.
  void TearDown() override {
    ClosePreviewWindow();
    // No event loop runs here, so widgets handed to deleteLater() would stay alive; this destroys
    // them now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::CDialog::setModalRunner(nullptr);
    tracks.clear();
    engine::SetAudioServices({});
    player.reset();
    media::SetSinkFactory(nullptr);
    platform::SetCdAudioOutFactory(nullptr);
    KernelDrive::TearDown();
  }
  // Three sox tracks in one BIN: 1 s, 172 blocks and 1 s.
  void startPlayer() {
    bin = readFile(soxTrack("t1.raw", 1.0, 440, 660));
    // A block is 1/75 second, or 588 stereo 16-bit samples, 2352 bytes. Asking for 172.0 / 75
    // seconds therefore gives whole blocks, and the next track starts on a block boundary.
    for (const auto& [name, seconds] : {std::pair{"t2.raw", 172.0 / 75}, {"t3.raw", 1.0}}) {
      const Bytes more = readFile(soxTrack(name, seconds, 300, 500));
      bin.insert(bin.end(), more.begin(), more.end());
    }
    platform::testing::writeFile(dir() / "audio.bin", bin);
    cue = dir() / "audio.cue";
    // INDEX times are minutes:seconds:blocks and must match the lengths above: track 2 starts at
    // block 75, track 3 at 75 + 172 = 247 = 3 * 75 + 22, hence 00:03:22.
    std::ofstream(cue) << "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n  TRACK 03 AUDIO\n    INDEX 01 00:03:22\n";
    const auto disc = dir() / "audio.disc";
    ASSERT_TRUE(scsi::loadCue(cue, disc).isOk());
    addRDrive(disc);
    drives_.back()->drive->setAudioOut(platform::MakeCdAudioOut("wav:" + (dir() / "played.wav").string()));
    // The drive reads `now` as its time, and its waits advance `now` instead of sleeping. Playback
    // moves on when a test adds to `now`.
    drives_.back()->drive->setClock([this] { return now; }, [this](std::uint32_t ms) { now += ms; });
    ASSERT_TRUE(start());
    player = std::make_unique<shell::CDPlayerUI>();
    player->beep = [] {};
    (void)player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string());
    ASSERT_NE(player->backend(), nullptr);
    bool ok = false;
    // Allows three polls for the disc to be recognised and stops at the first that succeeds.
    for (int i = 0; i < 3 && !ok; ++i) ok = player->UpdateDiscStatus(false);
    ASSERT_TRUE(ok);
    engine::AudioServices services;
    // The services keep plain pointers into `player` and `volumes`; both belong to the fixture.
    services.player = &player->engineLink();
    services.volumes = &volumes;
    engine::SetAudioServices(services);
  }
  // A layout track of CD track `number`, after `first` when given.
  engine::TrackDescriptor* cdTrack(int number, std::unique_ptr<engine::TrackResource> first = nullptr) {
    auto t = std::make_unique<engine::TrackDescriptor>();
    // `first` is added before the CD source, so it is source 0 and the CD track source 1.
    if (first) t->AddSource(std::move(first));
    auto cd = std::make_unique<engine::CDResource>();
    (void)cd->SetDiscSignature(player->trackList.GetDiscSignature());
    cd->SetTitle("Track " + std::to_string(number));
    cd->SetTrackNumber(std::uint8_t(number));
    cd->SetCdLength(player->trackList.GetTrackLength(player->trackList.FindTrack(unsigned(number))));
    t->AddSource(std::move(cd));
    // The fixture owns the descriptor. The returned pointer stays valid when the vector grows, as
    // only the unique_ptrs move, and until TearDown() clears it.
    tracks.push_back(std::move(t));
    return tracks.back().get();
  }
  std::uint32_t trackStart(int number) {
    return player->trackList.GetTrackStart(player->trackList.FindTrack(unsigned(number)));
  }
  Bytes cdRead(std::uint32_t lsn, std::uint32_t n) { return cdReadAudio(cue, lsn, n); }

  std::uint64_t now = 1000;
  BigVolumes volumes;
  Bytes bin;
  fs::path cue;
  std::unique_ptr<shell::CDPlayerUI> player;
  std::vector<std::unique_ptr<engine::TrackDescriptor>> tracks;
  ui::ManualWindowTimers timers;
  ui::ScriptedMessageBoxes boxes;
};

TEST_F(DriveCopies, ATrackOfAWaveAndACdTrackPlaysBothIntoTheirOutputs) {
  startPlayer();
  // The WAV: sox writes it.
  const std::string wave = (dir() / "tone.wav").string();
  ASSERT_EQ(platform::testing::runTool(
                {findTool("sox"), "-n", "-r", "44100", "-c", "2", "-b", "16", wave, "synth", "0.24", "sine", "880"}),
            0);
  auto file = engine::WAVResource::Create(wave);
  ASSERT_NE(file, nullptr);
  // Taken now because ownership of the source moves into the track on the next line.
  engine::TrackResource* waveSource = file.get();
  engine::TrackDescriptor* track = cdTrack(2, std::move(file));
  ASSERT_EQ(track->GetSourceCount(), 2);

  PreviewTrack(nullptr, track);
  CPreviewPanel* panel = CPreviewPanel::instance();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->current(), waveSource);
  // The WAV's end comes through the event loop in real time, not by `now`, so events are pumped
  // under a 30 second limit.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (panel->current() == waveSource && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(panel->current(), track->GetSourceAt(1)) << "the WAV's end did not arrive";
  EXPECT_EQ(dataOf(readFile(dir() / "out.wav")), dataOf(readFile(wave)));

  // The drive plays at its clock's pace; the timer sees it playing, then done.
  EXPECT_TRUE(timers.tick(panel, 5));
  EXPECT_EQ(panel->current(), track->GetSourceAt(1));
  EXPECT_EQ(panel->Kind(), 1);
  // 172 blocks last 172000 / 75 = 2293 ms; the extra second puts the clock past the track's end,
  // so the next tick finds the drive done and the preview closes.
  now += 172 * 1000 / 75 + 1000;
  EXPECT_TRUE(timers.tick(panel, 5));
  EXPECT_EQ(CPreviewPanel::instance(), nullptr);
  EXPECT_TRUE(boxes.shown().empty());

  const Bytes played = dataOf(readFile(dir() / "played.wav"));
  ASSERT_EQ(played.size(), 172u * 2352);
  // Track 2 begins 75 blocks, 176400 bytes, into the BIN. With the size checked first, this proves
  // that the whole track was played, without shift or loss.
  EXPECT_TRUE(std::equal(played.begin(), played.end(), bin.begin() + 75 * 2352));
}

TEST_F(DriveCopies, ThreeTracksPreRecordedEqualCdRead) {
  startPlayer();
  const std::vector<engine::TrackDescriptor*> layout{cdTrack(1), cdTrack(2), cdTrack(3)};
  ui::ScriptedFileDialogs files;
  std::vector<std::string> paths;
  for (int i = 1; i <= 3; ++i) {
    paths.push_back((dir() / ("copy" + std::to_string(i) + ".wav")).string());
    // The answers are queued in layout order, one file name for each track to be copied.
    files.answer(QString::fromStdString(paths.back()));
  }
  // "Copying CD Track" runs until its timer stops.
  ui::CDialog::setModalRunner([this](ui::CDialog& d) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (timers.isSet(&d, 1) && std::chrono::steady_clock::now() < until) {
      timers.tick(&d, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(timers.isSet(&d, 1)) << "the copy did not end";
    return ui::IDCANCEL;
  });
  ASSERT_TRUE(PreRecordToWaveFiles(layout, nullptr));
  EXPECT_TRUE(boxes.shown().empty());
  const std::uint32_t signature = player->trackList.GetDiscSignature();
  for (int i = 0; i < 3; ++i) {
    auto* cd = dynamic_cast<engine::CDResource*>(layout[std::size_t(i)]->GetSourceAt(0));
    ASSERT_TRUE(cd->IsPreRecorded()) << i;
    EXPECT_EQ(cd->GetPreRecordedFile(), paths[std::size_t(i)]);
    // The track list counts from 150 blocks (two seconds) before logical block 0, while cd-read
    // takes logical blocks: track 2 starts at 225 there and is read from 75.
    const Bytes expected = cdRead(trackStart(i + 1) - 150, cd->GetCdLength());
    ASSERT_EQ(expected.size(), std::size_t(cd->GetCdLength()) * 2352) << i;
    EXPECT_EQ(dataOf(readFile(paths[std::size_t(i)])), expected) << i;
    char key[32];
    // The copy is also remembered in the profile, under the disc signature and the 1-based track
    // number, so the same disc can be matched to its files.
    std::snprintf(key, sizeof key, "%ld_%d", long(signature), i + 1);
    EXPECT_EQ(platform::Profile().GetProfileString("Pre-Recorded CD Tracks", key, ""), paths[std::size_t(i)]);
  }
  // Whatever hold the copy put on the disc has to be released by its end.
  EXPECT_FALSE(drives_.back()->drive->removalPrevented());
}

}  // namespace
}  // namespace discforge::audioview
