#pragma once
// The Add Tracks sheet over a simulated drive behind the CD-ROM driver: the application's CD
// player with its title database in the test's folder, a layout document using it, window timers
// ticked by hand and every dialog answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "apps/discforge/audioview/preview_wnd.h"
#include "apps/discforge/shell/add_tracks_dialogs.h"
#include "apps/discforge/shell/add_tracks_sheet.h"
#include "apps/discforge/shell/bitmap_push_button.h"
#include "apps/discforge/shell/cd_player_ui.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/shell_strings.h"
#include "formats/media/wave_out.h"
#include "model/cdrom/tests/kernel_fixture.h"
#include "model/engine/audio_services.h"
#include "model/engine/cd_resource.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/preferences/profile_store.h"
#include "platform/core/cd_audio_out.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_timer.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace discforge::shell::testing {

namespace fs = std::filesystem;
using cdrom::testing::Bytes;

struct BigVolumes : engine::VolumeFacts {
  std::uint64_t GetFreeBytes(const std::string&) override { return std::uint64_t(1) << 40; }
};

// A CD-quality WAV file of `blocks` blocks whose samples count up from `seed`.
inline Bytes cdWave(std::uint32_t blocks, std::uint8_t seed) { return platform::testing::cdWave(blocks, seed); }

class AddTracksTest : public cdrom::testing::KernelDrive {
 protected:
  void SetUp() override {
    KernelDrive::SetUp();
    ui::setStringTable(&discforgeStrings());
    setAddTracksBeep([this](unsigned type) { beeps.push_back(type); });
    media::InstallCdAudioOut();
    media::SetSinkFactory([this] { return std::make_unique<media::WavFileSink>(dir() / "out.wav"); });
  }
  void TearDown() override {
    audioview::ClosePreviewWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::CDialog::setModalRunner(nullptr);
    CAddingProgressDlg::setTextHook(nullptr);
    CAddingProgressDlg::setClipLoader(nullptr);
    setAddTracksBeep(nullptr);
    doc.reset();
    engine::SetAudioServices({});
    player.reset();
    media::SetSinkFactory(nullptr);
    platform::SetCdAudioOutFactory(nullptr);
    KernelDrive::TearDown();
  }

  // Three audio tracks of sox tones: 1 s, 172 blocks and 1 s.
  fs::path threeTrackDisc() {
    bin = platform::testing::readFile(soxTrack("t1.raw", 1.0, 440, 660));
    for (const auto& [name, seconds] : {std::pair{"t2.raw", 172.0 / 75}, {"t3.raw", 1.0}}) {
      const Bytes more = platform::testing::readFile(soxTrack(name, seconds, 300, 500));
      bin.insert(bin.end(), more.begin(), more.end());
    }
    platform::testing::writeFile(dir() / "audio.bin", bin);
    cue = dir() / "audio.cue";
    std::ofstream(cue) << "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n  TRACK 03 AUDIO\n    INDEX 01 00:03:22\n";
    const auto disc = dir() / "audio.disc";
    EXPECT_TRUE(scsi::loadCue(cue, disc).isOk());
    return disc;
  }
  fs::path dataDisc() {
    const auto disc = dir() / "data.disc";
    EXPECT_TRUE(scsi::loadIso(isoOf("data", 50000), disc).isOk());
    return disc;
  }

  // The drive holding `disc`, the player on it and a document over both. `ejected` leaves the
  // tray open, so the disc comes with a scripted load.
  void start(const fs::path& disc, bool ejected = true) {
    addRDrive(disc);
    drives_.back()->drive->setAudioOut(platform::MakeCdAudioOut("wav:" + (dir() / "played.wav").string()));
    drives_.back()->drive->setClock([this] { return now; }, [this](std::uint32_t ms) { now += ms; });
    ASSERT_TRUE(KernelDrive::start());
    player = std::make_unique<CDPlayerUI>();
    player->beep = [this] { beeps.push_back(0xFFFF); };
    (void)player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string());
    ASSERT_NE(player->backend(), nullptr);
    bool ok = false;
    for (int i = 0; i < 3 && !ok; ++i) ok = player->UpdateDiscStatus(false);
    ASSERT_TRUE(ok);
    engine::AudioServices services;
    services.player = &player->engineLink();
    services.volumes = &volumes;
    engine::SetAudioServices(services);
    DocumentServices ds;
    ds.profile = &profile;
    ds.cdPlayer = [this]() -> audio::CDPlayer* { return player.get(); };
    doc = std::make_unique<CCDWriterDoc>(std::move(ds));
    ASSERT_TRUE(doc->OnNewDocument());
    if (ejected) player->StopAndEject();
  }
  scsi::SimulatedCdrom& drive() { return *drives_.front()->drive; }
  // The user pushes the tray in (START STOP UNIT, load), with `disc` when given.
  void loadTray(const fs::path& disc = {}) {
    if (!disc.empty()) {
      scsi::DiscFile f;
      ASSERT_TRUE(scsi::DiscFile::open(disc, f).isOk());
      drive().changeDisc(std::move(f));
    }
    std::uint8_t sense[18] = {};
    scsi::Request load;
    load.cdb[0] = 0x1B;
    load.cdb[4] = 3;
    load.sense = sense;
    // A changed disc is reported first (UNIT ATTENTION); the load goes through after that.
    bool good = drive().execute(load).isGood();
    if (!good) good = drive().execute(load).isGood();
    ASSERT_TRUE(good);
  }
  // Names the disc and its tracks ("Song 1" ...) in the title database, as a user of the player
  // would have, so that nothing is asked.
  void nameDisc(const std::string& artist, const std::string& title) {
    cdtracks::CDTrackList& list = player->trackList;
    list.SetArtist(&artist);
    list.SetDiscTitle(&title);
    for (int i = 0; i < list.GetSize(); ++i) {
      const std::string name = "Song " + std::to_string(i + 1);
      list.SetTrackName(i, &name);
    }
    list.SaveTitles(true, false);
  }

  // Runs the sheet with `body`; other dialogs go to `dialogs` (IDCANCEL when it is empty).
  void runSheet(const std::function<void(CEasyDupSheet&)>& body) {
    ui::CDialog::setModalRunner([this, body](ui::CDialog& d) -> int {
      if (auto* sheet = dynamic_cast<CEasyDupSheet*>(&d)) {
        EXPECT_EQ(timers.period(sheet, kDiscPollTimer), kDiscPollMs);
        body(*sheet);
        sheet->OnCancel();
        return int(ui::IDCANCEL);
      }
      return dialogs ? dialogs(d) : int(ui::IDCANCEL);
    });
    doc->OpenAddTracksSheet(0);
  }
  // The tray goes in with `disc` (or the disc it had): the page lists it within two ticks (the
  // first poll may meet the drive's medium-change report).
  void insert(CEasyDupSheet& sheet, const fs::path& disc = {}) {
    loadTray(disc);
    int ticks = 0;
    while (!sheet.cdPage()->discPresent() && ticks < 3) {
      ++ticks;
      tick(sheet);
    }
    EXPECT_TRUE(sheet.cdPage()->discPresent());
    EXPECT_LE(ticks, 2);
  }
  // Ticks timer 4 once.
  void tick(CEasyDupSheet& sheet) { ASSERT_TRUE(timers.tick(&sheet, kDiscPollTimer)); }
  static std::vector<QString> rows(QListWidget& list) {
    std::vector<QString> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(list.item(i)->text());
    return out;
  }
  static int selectedCount(QListWidget& list) { return int(list.selectedItems().size()); }
  engine::SesnDescriptor& session() { return *doc->disc().GetFirstSession(); }
  engine::TrackDescriptor& track(int i) { return *session().GetTrack(i); }
  const engine::CDResource* cdSource(int i) { return dynamic_cast<const engine::CDResource*>(track(i).GetSourceAt(0)); }
  // Fills the first session with plain audio tracks until `free` places are left.
  void fillSession(int free) {
    while (session().GetTrackCount() + free < session().GetTrackLimit()) {
      auto t = std::make_unique<engine::TrackDescriptor>();
      t->SetTrackType(0);
      ASSERT_TRUE(session().AddTrack(std::move(t)));
    }
  }

  std::uint64_t now = 1000;
  BigVolumes volumes;
  Bytes bin;
  fs::path cue;
  discforge::preferences::RegistryProfileStore profile;
  std::unique_ptr<CDPlayerUI> player;
  std::unique_ptr<CCDWriterDoc> doc;
  ui::ManualWindowTimers timers;
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  std::function<int(ui::CDialog&)> dialogs;
  std::vector<unsigned> beeps;
};

}  // namespace discforge::shell::testing
