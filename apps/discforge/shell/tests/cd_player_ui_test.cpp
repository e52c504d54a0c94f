// The application's CD player dialogs over a simulated drive: the free-space check and the
// "Copying CD Track" dialog's ticks, cancel question and end states; "Disc Insert" ejecting a
// wrong disc; "CD-ROM Reader Setup" choosing a drive by name. Timers are ticked by hand.
#include "apps/discforge/shell/cd_player_ui.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include <chrono>
#include <fstream>
#include <thread>

#include "apps/discforge/shell/percent_bar.h"
#include "model/cdrom/tests/kernel_fixture.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_timer.h"

namespace discforge::shell {
namespace {

using cdrom::testing::Bytes;
using platform::testing::readFile;

// Free space as the test says.
struct FixedVolumes : engine::VolumeFacts {
  std::string GetRoot(const std::string&) override { return "/media/copies"; }
  std::uint64_t GetFreeBytes(const std::string&) override { return free; }
  // One tebibyte by default, so the copy tests pass the free-space check unless a case lowers it.
  std::uint64_t free = std::uint64_t(1) << 40;
};

// Fixture that puts a CDPlayerUI over simulated drives and replaces what would need a user or a
// clock: message boxes answer from a script, timers fire when ticked, and each test supplies a
// modal runner that plays the dialog. Beeps, progress texts and percentages are collected for the
// checks afterwards.
class PlayerDialogs : public cdrom::testing::KernelDrive {
 protected:
  void SetUp() override {
    KernelDrive::SetUp();
    engine::AudioServices services;
    services.volumes = &volumes;
    // The services hold a bare pointer to the fixture's `volumes`, which is why TearDown installs
    // empty services again before the fixture is destroyed.
    engine::SetAudioServices(services);
  }
  void TearDown() override {
    // The runners capture locals of the test body by reference, so none may stay installed once
    // the body has returned.
    ui::CDialog::setModalRunner(nullptr);
    // The player goes before the base fixture takes down the drives and driver that its back-end
    // works over.
    player.reset();
    engine::SetAudioServices({});
    KernelDrive::TearDown();
  }
  std::filesystem::path audioDisc(const std::string& name) { return twoTrackAudioDisc(name, 1); }
  // Puts the same disc into each drive at targets 2, 3 and so on, which gives the names sim:R2,
  // sim:R3. `faults` applies to the first drive alone. The drives have to be added before start(),
  // and the player is created after it.
  void startPlayer(const std::filesystem::path& disc, const std::string& faults = {}, int drives = 1) {
    for (int i = 0; i < drives; ++i) addRDrive(disc, 2 + i, i == 0 ? faults : std::string());
    ASSERT_TRUE(start());
    player = std::make_unique<CDPlayerUI>();
    player->beep = [this] { ++beeps; };
    (void)player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string());
    ASSERT_NE(player->backend(), nullptr);
    bool ok = false;
    // Up to three tries, because a drive may answer its first command after a disc arrives by
    // reporting the change.
    for (int i = 0; i < 3 && !ok; ++i) ok = player->UpdateDiscStatus(false);
    ASSERT_TRUE(ok);
  }
  // Runs the copy dialog by ticking timer 1 until it ends; `first` acts on it before the ticks.
  void runCopyDialog(const std::function<void(CCopyTrackDlg&)>& first = {}) {
    ui::CDialog::setModalRunner([this, first](ui::CDialog& d) {
      auto& dlg = dynamic_cast<CCopyTrackDlg&>(d);
      EXPECT_EQ(timers.period(&dlg, 1), 1000u);
      if (first) first(dlg);
      // A real-time limit: a copy that hangs fails the expectation below instead of blocking the
      // test run.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (timers.isSet(&dlg, 1) && std::chrono::steady_clock::now() < until) {
        timers.tick(&dlg, 1);
        // Taken after each tick, including the one that ends the copy, so entries can be empty and
        // readers of `texts` must skip those.
        texts.push_back(dlg.progressText());
        percents.push_back(dlg.bar()->percent());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_FALSE(timers.isSet(&dlg, 1)) << "the copy did not end";
      // This value does not decide the outcome: a complete copy still makes CopyTrackToWave return
      // 1, because the dialog has already ended itself by then.
      return ui::IDCANCEL;
    });
  }
  scsi::SimulatedCdrom& drive(int i = 0) { return *drives_[std::size_t(i)]->drive; }

  FixedVolumes volumes;
  ui::ScriptedMessageBoxes boxes;
  ui::ManualWindowTimers timers;
  std::unique_ptr<CDPlayerUI> player;
  std::vector<QString> texts;
  std::vector<int> percents;
  int beeps = 0;
};

TEST_F(PlayerDialogs, FreeSpaceMustExceedTheTrackAndItsHeader) {
  startPlayer(audioDisc("a"));
  const std::string wav = (dir() / "t.wav").string();
  struct Case {
    std::uint32_t blocks;
    std::uint64_t free;
  };
  // The first two cases have exactly the bytes needed, 172 x 2352 + 44 = 404588 and 44 for an
  // empty track. Both are refused, so free space must be strictly greater than the need.
  for (const Case c : {Case{172, 172u * 2352 + 44}, Case{0, 44}, Case{0, 0}}) {
    boxes.clear();
    volumes.free = c.free;
    EXPECT_EQ(player->CopyTrackToWave(1, 0, c.blocks, wav, 1), 0) << c.blocks;
    ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{48}) << c.blocks;
    EXPECT_EQ(boxes.shown()[0].text.toStdString(),
              "There isn't enough free disk space on drive \"/media/copies\" to save the requested digital audio (" +
                  std::to_string(std::uint64_t(c.blocks) * 2352 + 44) +
                  " bytes required).  Please remove some files from this disk and try again.");
    EXPECT_EQ(boxes.shown()[0].flags, unsigned(ui::MB_ICONEXCLAMATION));
    EXPECT_FALSE(std::filesystem::exists(wav));
  }
  // Past 4 GB on both sides: still compared whole.
  volumes.free = (std::uint64_t(1) << 32) + 100;
  boxes.clear();
  // The need is 1826200 x 2352 + 44 = 4295222444 bytes against 4294967396 free. Cut to 32 bits the
  // need would be 255148, which would seem to fit, so this fails if the sum is computed too
  // narrowly.
  EXPECT_EQ(player->CopyTrackToWave(1, 0, 1826200, wav, 0), 0);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{48});
}

TEST_F(PlayerDialogs, CopyDialogRunsToTheEndAndNeverPassesTheTotal) {
  startPlayer(audioDisc("a"));
  platform::Profile profile;
  // 172 blocks at 27 per read take seven reads, the last one of 10 blocks. An uneven split is what
  // lets the block count overshoot.
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "AudioBlocksPerRead", 27).isOk());
  const std::string wav = (dir() / "t.wav").string();
  const std::string artist = "The Artist", title = "The Disc";
  player->trackList.SetArtist(&artist);
  player->trackList.SetDiscTitle(&title);
  bool shot = false;
  runCopyDialog([&](CCopyTrackDlg& dlg) {
    EXPECT_EQ(dlg.findChild<QLabel*>("1006")->text(), "The Artist");
    EXPECT_EQ(dlg.findChild<QLabel*>("1007")->text(), "The Disc");
    EXPECT_EQ(dlg.findChild<QLabel*>("1010")->text(), "Track 2");
    EXPECT_EQ(dlg.findChild<QLabel*>("1011")->text().toStdString(), wav);
    // Refused once: the copy goes on.
    texts.push_back(dlg.progressText());
    dlg.adjustSize();
    ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), "copying_cd_track");
    // The answer must be queued before OnCancel, which asks its question at once.
    boxes.answer(ui::IDNO);
    dlg.OnCancel();
    shot = true;
  });
  EXPECT_EQ(player->CopyTrackToWave(1, 0, 172, wav, 1), 1);
  EXPECT_TRUE(shot);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{89});
  // A finished copy beeps once; the cancelled and failed ones in the next test do not beep.
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(readFile(wav).size(), 44u + 172 * 2352);
  ASSERT_FALSE(texts.empty());
  // Shown from the start: (reads done + 1) x 27 blocks, at most the total.
  EXPECT_TRUE(texts.front().startsWith("Copied Block ")) << texts.front().toStdString();
  for (const QString& t : texts) {
    // Texts have the form "Copied Block N of 172.", five words with N third and the total, with
    // its full stop, last. Uncapped, N would reach 7 x 27 = 189 during the last read.
    if (t.isEmpty()) continue;
    const QStringList words = t.split(' ');
    ASSERT_EQ(words.size(), 5) << t.toStdString();
    EXPECT_LE(words[2].toInt(), 172) << t.toStdString();
    EXPECT_EQ(words[4], "172.");
  }
  for (int p : percents) EXPECT_LE(p, 100);
}

TEST_F(PlayerDialogs, CancelledOrFailedCopiesLeaveNoFile) {
  const auto disc = audioDisc("a");
  scsi::DiscFile f;
  ASSERT_TRUE(scsi::DiscFile::open(disc, f).isOk());
  // Block 100 of the second track: inside the 172 blocks copied from it below, and outside the
  // first track, so one disc serves both the cancel and the failure case.
  const std::uint32_t bad = f.description().tracks[1].start + 100;
  startPlayer(disc, "medium-error " + std::to_string(bad));
  const std::string wav = (dir() / "t.wav").string();

  // Yes to the question: the extraction is stopped (the first track reads without errors).
  runCopyDialog([&](CCopyTrackDlg& dlg) {
    boxes.answer(ui::IDYES);
    dlg.OnCancel();
  });
  EXPECT_EQ(player->CopyTrackToWave(0, 0, 75, wav, 1), 0);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{89});
  EXPECT_FALSE(std::filesystem::exists(wav));
  // The drive's door must be unlocked again after a copy that was stopped, or the user could not
  // take the disc out.
  EXPECT_FALSE(drive().removalPrevented());

  // Reading fails (state 2): message 56 through the dialog's ticks, then the file goes.
  boxes.clear();
  runCopyDialog();
  EXPECT_EQ(player->CopyTrackToWave(1, 0, 172, wav, 1), 0);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{56});
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_FALSE(drive().removalPrevented());
  EXPECT_EQ(beeps, 0);
}

TEST_F(PlayerDialogs, DiscInsertEjectsAWrongDiscAndClosesOnTheRightOne) {
  startPlayer(audioDisc("a"));
  const std::uint32_t here = player->trackList.GetDiscSignature();
  // XOR with a nonzero constant gives a signature that is sure to differ from the loaded disc's.
  const std::uint32_t wanted = here ^ 0x5A5A;
  QString longTitle = "The Disc";
  while (longTitle.size() < 300) longTitle += " and its long name";
  int ticks = 0;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CDiscInsertDlg&>(d);
    EXPECT_EQ(timers.period(&dlg, 2), 400u);
    EXPECT_EQ(dlg.findChild<QLabel*>("1026")->text(), "Please insert the following disc into Drive sim:R2");
    EXPECT_EQ(dlg.findChild<QLabel*>("1027")->text(), "Artist:  The Artist");
    // No fixed buffer cuts a long title.
    EXPECT_EQ(dlg.findChild<QLabel*>("1028")->text(), "Disc:   " + longTitle);
    ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), "disc_insert");
    // OK with the wrong disc: nothing happens, nothing is ejected.
    drives_[0]->forget();
    dlg.OnOK();
    EXPECT_TRUE(timers.isSet(&dlg, 2));
    const auto seen = drives_[0]->seen();
    // 0x1B is START STOP UNIT, the command that ejects. The drive's record was emptied just before
    // OnOK, so this counts what OK sent.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0x1B), 0);
    // The tick ejects it.
    timers.tick(&dlg, 2);
    ++ticks;
    const auto after = drives_[0]->seen();
    // The record was not emptied again, so a count of one belongs to the tick alone.
    EXPECT_EQ(std::count(after.begin(), after.end(), 0x1B), 1);
    EXPECT_TRUE(timers.isSet(&dlg, 2));
    return ui::IDCANCEL;
  });
  EXPECT_FALSE(player->CheckDisc(wanted, "The Artist", longTitle.toStdString(), "sim:R2"));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(beeps, 1);

  // The ejected disc is the one wanted now: once the user closes the tray, a tick ends the dialog
  // with OK.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CDiscInsertDlg&>(d);
    // With the tray still out, a tick must leave the dialog waiting.
    timers.tick(&dlg, 2);
    EXPECT_TRUE(timers.isSet(&dlg, 2));
    // The user pushes the tray in (START STOP UNIT, load).
    std::uint8_t sense[18] = {};
    scsi::Request load;
    load.cdb[0] = 0x1B;
    // Bits 0 and 1 are start and load/eject; together they pull the tray in and spin the disc up.
    load.cdb[4] = 3;
    load.sense = sense;
    EXPECT_TRUE(drive().execute(load).isGood());
    // Several ticks are allowed, since the first may see just the disc change; the loop stops as
    // soon as the dialog has ended and its timer is gone.
    for (int i = 0; i < 5 && timers.isSet(&dlg, 2); ++i) timers.tick(&dlg, 2);
    EXPECT_FALSE(timers.isSet(&dlg, 2));
    return ui::IDCANCEL;
  });
  // True although the runner returned IDCANCEL: the matching disc had already ended the dialog
  // with OK.
  EXPECT_TRUE(player->CheckDisc(here, "", "", "sim:R2"));
}

TEST_F(PlayerDialogs, ReaderSetupListsTheDrivesByNameAndStoresTheChoice) {
  startPlayer(audioDisc("a"), {}, 2);
  ASSERT_EQ(player->GetDriveCount(), 2);
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CCdromReaderSetupDlg&>(d);
    QComboBox* combo = dlg.findChild<QComboBox*>("1002");
    EXPECT_EQ(combo, dlg.combo());
    EXPECT_EQ(combo->count(), 2);
    // The drives' own names: no letter's colon after them.
    EXPECT_EQ(combo->itemText(0), "sim:R2");
    EXPECT_EQ(combo->itemText(1), "sim:R3");
    EXPECT_EQ(combo->currentIndex(), 0);
    ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), "cdrom_reader_setup");
    // Combo rows count from 0 and the player's drives from 1, so row 1 becomes drive 2, sim:R3.
    combo->setCurrentIndex(1);
    dlg.OnOK();
    return ui::IDOK;
  });
  EXPECT_TRUE(ChooseCdromReader(*player, nullptr));
  EXPECT_EQ(player->GetCurrentDrive(), 2);
  EXPECT_EQ(platform::Profile().GetProfileString("Settings", "CDROM_Drive", ""), player->GetDriveLetter(2));

  // Cancelled: nothing changes.
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    d.OnCancel();
    return ui::IDCANCEL;
  });
  EXPECT_FALSE(ChooseCdromReader(*player, nullptr));
  // Still the drive stored by the OK above, so cancelling does not fall back to the first one.
  EXPECT_EQ(player->GetCurrentDrive(), 2);
}

}  // namespace
}  // namespace discforge::shell
