// The System Tests' CD-ROM drive test over simulated drives behind the CD-ROM driver, with audio
// discs made by sox and a cue sheet and a clock that answers fixed ticks; the measurement alone
// over a scripted reader; the driver check without a driver and beside a fake sysfs.
#include "apps/discforge/shell/cdrom_check.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>

#include <deque>
#include <functional>
#include <map>

#include "apps/discforge/shell/cd_player_ui.h"
#include "model/cdrom/tests/kernel_fixture.h"
#include "platform/core/profile.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_timer.h"

namespace discforge::shell {
namespace {

using cdrom::testing::Bytes;
using platform::testing::readFile;

// A reader whose chunks and failures the case gives.
struct ScriptedReader : cdrom::cdrom_cl {
  int chunkBytes = 23520, planned = 10, failAt = -1;
  int reads = 0, ejects = 0;
  void BeginAudioRead(std::uint32_t, std::uint32_t, int* total, int* r, int* buffer, int, int) override {
    *total = chunkBytes * planned;
    *r = planned;
    *buffer = chunkBytes;
  }
  int ReadAudioChunk(int* bytes, void*) override {
    if (reads++ == failAt) return 0x8002;
    *bytes = chunkBytes;
    return 0;
  }
  int GetStatus(std::uint16_t* disc, int* audio) override {
    *disc = 1;
    *audio = 1;
    return 0;
  }
  int LockDoor(int) override { return 0; }
  int EjectDisc() override {
    ++ejects;
    return 0;
  }
};

TEST(CdromExtraction, TheRateIsTheBytesReadOverWholeSecondsStoredWhole) {
  struct Case {
    int chunkBytes, planned, failAt;
    std::uint16_t blocks;
    std::uint32_t elapsedMs;
    int result, reads;
    std::uint32_t rate;
  } cases[] = {
      {23520, 10, -1, 9000, 500, 0, 10, 235200 >> 10},           // under a second counts as one
      {23520, 10, -1, 9000, 2001, 0, 10, 235200 / 3 >> 10},      // rounded up to whole seconds
      {23520, 10, -1, 9000, 0, 0, 10, 0},                        // no time measured: no rate
      {23520, 1000, -1, 9000, 1000, 0, 900, 900 * 23520 >> 10},  // no more than the blocks asked
      {1 << 20, 100, -1, 65535, 1000, 0, 100, 102400},           // above 16 bits
      {23520, 10, 3, 9000, 1000, -1, 4, 3 * 23520 >> 10},        // a failed read ends the loop
      {0, 10, -1, 9000, 1000, -1, 0, 0},                         // chunks of no bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunkBytes);
    SCOPED_TRACE(c.elapsedMs);
    ScriptedReader reader;
    reader.chunkBytes = c.chunkBytes;
    reader.planned = c.planned;
    reader.failAt = c.failAt;
    std::deque<std::uint32_t> ticks{7000, 7000 + c.elapsedMs};
    std::uint32_t rate = 77;
    const int result = ExtractionTest(
        reader, 150, 9000, c.blocks,
        [&] {
          const std::uint32_t t = ticks.front();
          if (ticks.size() > 1) ticks.pop_front();
          return t;
        },
        rate);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(reader.reads, c.reads);
    EXPECT_EQ(rate, c.rate);
  }
}

class CdromDriveTest : public cdrom::testing::KernelDrive {
 protected:
  void SetUp() override {
    KernelDrive::SetUp();
    recording::ui::setSystemTestLog([this](const std::string& line, bool) { log.push_back(line); });
    env.profile = [this](const std::string&, const std::string& entry, int def) {
      auto it = profile.find(entry);
      return it != profile.end() ? it->second : def;
    };
    env.tick = [this] { return clock += stepMs; };
    sg.sysfsRoot = dir() / "nosys";  // this machine's own drives stay out of the test
  }
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    recording::ui::setSystemTestLog({});
    player.reset();
    KernelDrive::TearDown();
  }
  std::filesystem::path audioDisc(const std::string& name) { return twoTrackAudioDisc(name, 2); }
  void startPlayer(const std::vector<std::filesystem::path>& discs, const std::vector<std::string>& faults = {}) {
    for (std::size_t i = 0; i < discs.size(); ++i) addRDrive(discs[i], int(2 + i), i < faults.size() ? faults[i] : "");
    ASSERT_TRUE(start());
    player = std::make_unique<CDPlayerUI>();
    player->beep = [] {};
    (void)player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string());
    ASSERT_NE(player->backend(), nullptr);
  }
  // The results dialog's lines; it answers `answer` with `choice` selected.
  void answerResults(int answer, int choice) {
    ui::CDialog::setModalRunner([this, answer, choice](ui::CDialog& d) {
      if (auto* r = dynamic_cast<CCdromReaderSetupDlg*>(&d)) {
        for (int i = 0; i < r->combo()->count(); ++i) results << r->combo()->itemText(i);
        preselected = r->selectedIndex;
        if (results.size() == 1) ui::testing::saveScreenshot(ui::testing::grabImage(r), "cdrom_test_results");
        r->combo()->setCurrentIndex(choice);
        if (answer == ui::IDOK) r->OnOK();
        return answer;
      }
      dialogs.push_back(d.templateId());
      return int(ui::IDOK);
    });
  }
  scsi::SimulatedCdrom& drive(int i) { return *drives_[std::size_t(i)]->drive; }
  std::filesystem::path isoDiscPath() const { return dir() / "cd.disc"; }

  recording::ui::SystemTestEnv env;
  std::map<std::string, int> profile;
  std::uint32_t clock = 0, stepMs = 1500;
  std::vector<std::string> log;
  std::unique_ptr<CDPlayerUI> player;
  QStringList results;
  int preselected = -1;
  std::vector<unsigned> dialogs;
  ui::ManualWindowTimers timers;
  scsi::SgOptions sg;
  // sysfs (the test's own) lists a CD-ROM drive, /dev/sr7, that nothing opened.
  void listSysfsDriveNobodyOpened() {
    const std::filesystem::path sys = dir() / "sys";
    const std::filesystem::path dev = sys / "devices/host1/1:0:3:0";
    std::filesystem::create_directories(dev);
    platform::testing::writeFile(dev / "type", {'5', '\n'});
    std::filesystem::create_directories(sys / "block/sr7");
    std::filesystem::create_directory_symlink(dev, sys / "block/sr7/device");
    sg.sysfsRoot = sys;
  }
};

TEST_F(CdromDriveTest, OneDriveIsMeasuredStoredAndChosen) {
  startPlayer({audioDisc("a")});
  (void)player->SelectDrive(1);
  int start = 0, length = 0;
  std::uint8_t control = 0;
  ASSERT_EQ(player->backend()->ReadDiscInfo(), 0);
  ASSERT_EQ(player->backend()->GetTrackEntry(2, &start, &length, &control), 0);
  answerResults(ui::IDOK, 0);
  CCdromTest test(env, player.get(), sg);
  EXPECT_EQ(test.Run(1), 1);
  // Neither track reaches 9000 blocks: the last one is read, over two seconds.
  const std::uint32_t rate = (std::uint32_t(length) * 2352 / 2) >> 10;
  const std::string line = "Drive sim:R2 supports digital audio extraction at " + std::to_string(rate) + "KB/sec.";
  EXPECT_EQ(log, (std::vector<std::string>{"System Test - CD-ROM Drive", "1 CD-ROM drive was detected:", line}));
  EXPECT_EQ(results, QStringList{QString::fromStdString(line)});
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(platform::Profile().GetProfileInt("AudioXferRate", "sim:R2", 0), int(rate));
  EXPECT_EQ(platform::Profile().GetProfileString("Settings", "CDROM_Drive", ""), "sim:R2");
}

TEST_F(CdromDriveTest, TheTestTrackIsTheFirstLongEnoughAudioTrackElseTheLastSeen) {
  startPlayer({audioDisc("a")});
  ASSERT_TRUE(player->SelectDrive(1));
  std::uint32_t firstStart = 0, firstLength = 0;
  {
    int s = 0, l = 0;
    std::uint8_t control = 0;
    ASSERT_EQ(player->backend()->ReadDiscInfo(), 0);
    ASSERT_EQ(player->backend()->GetTrackEntry(1, &s, &l, &control), 0);
    firstStart = std::uint32_t(s);
    firstLength = std::uint32_t(l);
  }
  ASSERT_EQ(firstLength, 150u);
  struct Case {
    int number, length;
    int track;
  } cases[] = {{0, 9000, 2}, {0, 100, 1}, {0, 160, 2}, {2, 100, 2}, {1, 9000, 2}, {1, 150, 1}, {5, 10, 2}};
  for (const Case& c : cases) {
    TestTrack t;
    ASSERT_TRUE(FindAudioTrack(*player->backend(), std::uint16_t(c.number), std::uint16_t(c.length), t));
    EXPECT_EQ(t.number, c.track) << c.number << " " << c.length;
    EXPECT_EQ(t.start, c.track == 1 ? firstStart : firstStart + firstLength) << c.number << " " << c.length;
  }
}

// Three drives: one that cannot read audio, one failing a read of its test track, one measured.
// OK selects the chosen drive in the player and stores it; Cancel leaves both alone; the lines
// are logged either way.
TEST_F(CdromDriveTest, EachDriveGetsItsLineAndTheChoiceIsKeptOnlyOnOK) {
  enumDev("HALVANE_SIM_FAMILY_A", 'A');
  const auto disc = audioDisc("a");
  {
    scsi::DiscFile f;
    ASSERT_TRUE(scsi::DiscFile::open(disc, f).isOk());
    scsi::Personality p = *scsi::findPersonality("cdrom-A");
    scsi::DeviceInfo info;
    info.name = "sim:A2";
    info.address.target = 2;
    info.peripheralType = p.peripheralType;
    drives_.push_back(
        std::make_unique<cdromkern::testing::Logged>(std::make_unique<scsi::SimulatedCdrom>(info, p, std::move(f))));
    cdroms_.push_back(drives_.back().get());
  }
  addRDrive(disc, 3, "medium-error 200");
  addRDrive(disc, 4);
  ASSERT_TRUE(start());
  player = std::make_unique<CDPlayerUI>();
  player->beep = [] {};
  (void)player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string());
  ASSERT_NE(player->backend(), nullptr);
  for (const int answer : {int(ui::IDCANCEL), int(ui::IDOK)}) {
    SCOPED_TRACE(answer);
    log.clear();
    results.clear();
    (void)platform::Profile().WriteProfileString("Settings", "CDROM_Drive", "kept");
    (void)player->SelectDrive(2);
    for (int i = 1; i < 3; ++i) {  // the measured drives' discs back in
      std::uint8_t sense[18] = {};
      scsi::Request load;
      load.cdb[0] = 0x1B;
      load.cdb[4] = 3;
      load.sense = sense;
      (void)drive(i).execute(load);
    }
    answerResults(answer, 2);
    CCdromTest test(env, player.get(), sg);
    EXPECT_EQ(test.Run(1), 1);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1], "3 CD-ROM drives were detected.");
    EXPECT_EQ(log[2], "Drive sim:A2 does not support digital audio extraction.");
    EXPECT_EQ(log[3], "Drive sim:R3 does not support digital audio extraction.");
    EXPECT_TRUE(log[4].starts_with("Drive sim:R4 supports digital audio extraction at ")) << log[4];
    EXPECT_EQ(results.size(), 3);
    EXPECT_EQ(preselected, 1);
    EXPECT_EQ(player->GetCurrentDrive(), answer == ui::IDOK ? 3 : 2);
    EXPECT_EQ(platform::Profile().GetProfileString("Settings", "CDROM_Drive", ""),
              answer == ui::IDOK ? "sim:R4" : "kept");
  }
}

// A driver back-end whose reads come back at once, a mebibyte each.
struct FastReader : cdrom::cWinNTcd {
  void BeginAudioRead(std::uint32_t start, std::uint32_t count, int* total, int* reads, int* buffer, int format,
                      int select) override {
    cWinNTcd::BeginAudioRead(start, count, total, reads, buffer, format, select);
    *reads = 100;
    *buffer = 1 << 20;
  }
  int ReadAudioChunk(int* bytes, void*) override {
    *bytes = 1 << 20;
    return 0;
  }
};

TEST_F(CdromDriveTest, ARateAbove16BitsIsStoredWhole) {
  addRDrive(audioDisc("a"), 2);
  ASSERT_TRUE(start());
  player = std::make_unique<CDPlayerUI>();
  player->SetBackendFactory([] { return std::make_unique<FastReader>(); });
  (void)player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string());
  ASSERT_NE(player->backend(), nullptr);
  profile["TestTrackLength"] = 65535;
  stepMs = 1000;
  answerResults(ui::IDOK, 0);
  CCdromTest test(env, player.get(), sg);
  EXPECT_EQ(test.Run(1), 1);
  EXPECT_EQ(platform::Profile().GetProfileInt("AudioXferRate", "sim:R2", 0), 102400);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], "Drive sim:R2 supports digital audio extraction at 102400KB/sec.");
}

// The driver serves the machine but finds no drive.
struct NoDrives : cdrom::cWinNTcd {
  bool IsAvailable() override { return true; }
  int OpenDrive(int) override { return 0; }
  int GetDriveCount() override { return 0; }
  int IsDriverUnit(int) override { return 1; }
};

TEST_F(CdromDriveTest, NoDriveAtAllIsReported) {
  player = std::make_unique<CDPlayerUI>();
  player->SetBackendFactory([] { return std::make_unique<NoDrives>(); });
  (void)player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string());
  ASSERT_NE(player->backend(), nullptr);
  answerResults(ui::IDOK, 0);
  CCdromTest test(env, player.get(), sg);
  EXPECT_EQ(test.Run(1), 1);
  EXPECT_EQ(dialogs, std::vector<unsigned>{8001});
  EXPECT_EQ(log, (std::vector<std::string>{"System Test - CD-ROM Drive", "No CD-ROM drives were detected.",
                                           "You will not be able to use Discforge to extract audio material from "
                                           "audio CDs."}));
}

// The insert-disc dialog: a disc without audio goes out at the next tick and the dialog waits on;
// an empty drive is left alone; Cancel leaves the drive untested.
TEST_F(CdromDriveTest, TheInsertDialogEjectsADataDiscAndCanBeCancelled) {
  startPlayer({isoDiscPath()});
  int ticks = 0;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    if (auto* insert = dynamic_cast<CInsertAudioCdDlg*>(&d)) {
      EXPECT_EQ(timers.period(insert, 2), 400u);
      EXPECT_EQ(insert->promptText(), "Please insert a CD containing 1 or more audio tracks into Drive sim:R2.");
      ui::testing::saveScreenshot(ui::testing::grabImage(insert), "cdrom_test_insert_disc");
      // The data disc went out before the dialog; the user puts it back.
      scsi::DiscFile again;
      EXPECT_TRUE(scsi::DiscFile::open(isoDiscPath(), again).isOk());
      drive(0).changeDisc(std::move(again));
      std::uint8_t sense[18] = {};
      scsi::Request load;
      load.cdb[0] = 0x1B;
      load.cdb[4] = 3;
      load.sense = sense;
      (void)drive(0).execute(load);  // the first answer reports the change
      EXPECT_TRUE(drive(0).execute(load).isGood());
      // Out at a tick (the first may only see the change); the empty drive is not ejected again.
      drives_[0]->forget();
      for (int i = 0; i < 4; ++i) {
        timers.tick(insert, 2);
        ++ticks;
        EXPECT_TRUE(timers.isSet(insert, 2));
      }
      const auto seen = drives_[0]->seen();
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 0x1B), 1);
      drives_[0]->forget();
      timers.tick(insert, 2);
      const auto after = drives_[0]->seen();
      EXPECT_EQ(std::count(after.begin(), after.end(), 0x1B), 0);
      insert->OnCancel();
      EXPECT_FALSE(timers.isSet(insert, 2));
      return int(ui::IDCANCEL);
    }
    if (auto* r = dynamic_cast<CCdromReaderSetupDlg*>(&d))
      for (int i = 0; i < r->combo()->count(); ++i) results << r->combo()->itemText(i);
    return int(ui::IDCANCEL);
  });
  CCdromTest test(env, player.get(), sg);
  EXPECT_EQ(test.Run(1), 1);
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(results, QStringList{"Digital audio extraction support not tested for drive sim:R2."});
  EXPECT_EQ(log.back(), "You will not be able to use Discforge to extract audio material from audio CDs.");
}

TEST_F(CdromDriveTest, WithoutTheDriverItsDialogIsShown) {
  // The driver's start fails: a CD-ROM drive on the bus that it cannot attach to.
  addRDrive(audioDisc("a"));
  cdroms_.clear();
  ASSERT_FALSE(start());
  player = std::make_unique<CDPlayerUI>();
  (void)player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string());
  answerResults(ui::IDOK, 0);
  CCdromTest test(env, player.get(), sg);
  EXPECT_EQ(test.Run(1), 1);
  EXPECT_EQ(dialogs, std::vector<unsigned>{8042});
  EXPECT_EQ(log, (std::vector<std::string>{
                     "System Test - CD-ROM Drive",
                     "The Halvane Enhanced CD-ROM driver is not loaded. This driver is required to take advantage of "
                     "advanced features of your CD-ROM drive.",
                     "You will not be able to use Discforge to extract audio material from audio CDs."}));
}

// A drive sysfs lists that the driver does not serve is named in its dialog.
TEST_F(CdromDriveTest, ADriveTheDriverDoesNotServeIsListed) {
  startPlayer({audioDisc("a")});
  listSysfsDriveNobodyOpened();
  QStringList listed;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    dialogs.push_back(d.templateId());
    if (auto* u = dynamic_cast<CUnsupportedCdromDlg*>(&d)) {
      for (int i = 0; i < u->list()->count(); ++i) listed << u->list()->item(i)->text();
      ui::testing::saveScreenshot(ui::testing::grabImage(u), "cdrom_test_unsupported");
    }
    return int(ui::IDCANCEL);
  });
  CCdromTest test(env, player.get(), sg);
  EXPECT_EQ(test.Run(1), 1);
  EXPECT_EQ(listed, QStringList{"Drive /dev/sr7"});
  ASSERT_GE(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], 8043u);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], "One or more unsupported CD-ROM drives were detected.");
}

// The driver, installed and loadable, found no drive to serve: no drive is reported, never a
// missing driver; drives it left out (excluded by its configuration, or listed by sysfs and not
// opened) are listed first.
TEST_F(CdromDriveTest, ADriverThatFoundNoDriveReportsNoDriveNotAMissingDriver) {
  const std::uint8_t on[] = {1};
  struct Case {
    const char* what;
    std::function<void()> bus;
    QStringList listed;
  } cases[] = {
      {"no drive at all", [] {}, {}},
      {"sysfs lists a drive that was not opened", [this] { listSysfsDriveNobodyOpened(); }, {"Drive /dev/sr7"}},
      {"the one drive excluded",
       [&] {
         addRDrive(audioDisc("x"), 2);
         ASSERT_TRUE(config("Exclude\\Host0").setBinary("Id2", on).isOk());
       },
       {"Drive sim:R2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sg.sysfsRoot = dir() / "nosys";
    c.bus();
    ASSERT_FALSE(start());
    player = std::make_unique<CDPlayerUI>();
    (void)player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string());
    dialogs.clear();
    log.clear();
    QStringList listed;
    ui::CDialog::setModalRunner([&](ui::CDialog& d) {
      dialogs.push_back(d.templateId());
      if (auto* u = dynamic_cast<CUnsupportedCdromDlg*>(&d))
        for (int i = 0; i < u->list()->count(); ++i) listed << u->list()->item(i)->text();
      return int(ui::IDOK);
    });
    CCdromTest test(env, player.get(), sg);
    EXPECT_EQ(test.Run(1), 1);
    EXPECT_EQ(listed, c.listed);
    std::vector<unsigned> shown;
    std::vector<std::string> logged = {"System Test - CD-ROM Drive"};
    if (!c.listed.empty()) {
      shown.push_back(8043);
      logged.push_back("One or more unsupported CD-ROM drives were detected.");
    }
    shown.push_back(8001);
    logged.push_back("No CD-ROM drives were detected.");
    logged.push_back("You will not be able to use Discforge to extract audio material from audio CDs.");
    EXPECT_EQ(dialogs, shown);
    EXPECT_EQ(log, logged);
    ui::CDialog::setModalRunner(nullptr);
    player.reset();
    stop();
    cdrom::ForgetDriveLists();
  }
}

}  // namespace
}  // namespace discforge::shell
