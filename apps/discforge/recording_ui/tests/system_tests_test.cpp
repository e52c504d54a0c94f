// The System Tests offscreen: the sheet's loop over fake tests, and the disk test on trees the test
// makes, with a clock that answers fixed ticks, judged by what it stores in the registry.
#include "apps/discforge/recording_ui/system_tests.h"

#include "apps/discforge/recording_ui/recorder_check.h"
#include "model/device/null_device.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "platform/core/testing/test_env.h"
#include "platform/core/volume.h"
#include "ui/core/file_dialog.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {
namespace fs = std::filesystem;

struct FakeTest : CSystemTest {
  FakeTest(std::vector<int>& log, int id, int result, const char* caption)
      : log(log), id(id), result(result), caption(caption) {}
  int Run(int) override {
    log.push_back(id);
    return result;
  }
  void AddPage(::ui::CPropertySheet& sheet) override {
    if (!page_) page_ = std::make_unique<CTestBlurb>(8032, caption, 8019, QStringList{"x"});
    sheet.AddPage(page_.get());
  }
  std::vector<int>& log;
  int id, result;
  QString caption;
};

// Each modal run of the sheet takes the next action: a tab to press Do Test on, or -1 for Close.
struct SheetScript {
  std::deque<int> actions;
  QStringList tabs;
  std::vector<int> startPages;
  QString applyText, cancelText;
  bool okVisible = true;
  int operator()(::ui::CDialog& d) {
    auto* sheet = dynamic_cast<CTestSelectSheet*>(&d);
    if (!sheet) return int(::ui::IDCANCEL);
    auto* tabWidget = sheet->findChild<QTabWidget*>();
    tabs.clear();
    for (int i = 0; i < tabWidget->count(); ++i) tabs << tabWidget->tabText(i);
    startPages.push_back(sheet->GetActiveIndex());
    applyText = sheet->applyButton()->text();
    auto* box = sheet->findChild<QDialogButtonBox*>();
    cancelText = box->button(QDialogButtonBox::Cancel)->text();
    okVisible = !box->button(QDialogButtonBox::Ok)->isHidden();
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    if (startPages.size() == 1) ::ui::testing::saveScreenshot(::ui::testing::grabImage(sheet), "system_tests_sheet");
    const int action = actions.empty() ? -1 : actions.front();
    if (!actions.empty()) actions.pop_front();
    if (action < 0) {
      sheet->OnCancel();
      return ::ui::IDCANCEL;
    }
    sheet->SetActivePage(action);
    sheet->doTest();
    return ::ui::IDOK;
  }
};

TEST(SystemTestSheet, DoTestRunsTheChosenTestsUntilClose) {
  std::vector<int> ran;
  CSystemTestSet set({std::make_unique<FakeTest>(ran, 0, 1, "Transfer rate"),
                      std::make_unique<FakeTest>(ran, 1, 1, "CD-ROM"),
                      std::make_unique<FakeTest>(ran, 2, 1, "Recorder")});
  SheetScript script;
  script.actions = {0, 3, 0, -1};  // All, then Recorder alone, then All again, then Close
  ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) { return script(d); });
  set.RunSystemTests(nullptr);
  ::ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(script.tabs, (QStringList{"All", "Transfer rate", "CD-ROM", "Recorder"}));
  EXPECT_EQ(script.applyText, "Do &Test");
  EXPECT_EQ(script.cancelText, "&Close");
  EXPECT_FALSE(script.okVisible);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 2, 0, 1, 2}));
  // A single test's page is where the next pass opens; All keeps it.
  EXPECT_EQ(script.startPages, (std::vector<int>{0, 0, 3, 3}));
}

TEST(SystemTestSheet, ATestThatStopsEndsARunOfAll) {
  std::vector<int> ran;
  CSystemTestSet set({std::make_unique<FakeTest>(ran, 0, 0, "Transfer rate"),
                      std::make_unique<FakeTest>(ran, 1, 1, "CD-ROM"),
                      std::make_unique<FakeTest>(ran, 2, 1, "Recorder")});
  EXPECT_EQ(set.RunAllTests(1), 0);
  EXPECT_EQ(ran, std::vector<int>{0});
}

// The disk test's own chooser: "&Done" at once still lets the next test of a run of all follow.
class DiskRateTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    root = tree.path().string();
    setInt("MinSmallFileSizeInKB", 4);
    setInt("MaxSmallFileSizeInKB", 64);
    setInt("SmallFileTotalInMB", 1);
    setInt("TestFileSizeInMB", 8);
    setInt("ReadBuffer", 65536);
    setInt("CreateTestFile", 0);
    env.tick = [this] {
      const std::uint32_t t = ticks.empty() ? 5000 : ticks.front();
      if (!ticks.empty()) ticks.pop_front();
      return t;
    };
    ::ui::CDialog::setModalRunner([this](::ui::CDialog& d) {
      if (auto* rate = dynamic_cast<CDriveRateDlg*>(&d)) {
        rateDialogs++;
        rateDialogChecked = rate->box()->isChecked();
        if (rateDialogs == 1) ::ui::testing::saveScreenshot(::ui::testing::grabImage(rate), "drive_transfer_rate");
        rate->OnOK();
        return int(::ui::IDOK);
      }
      return int(::ui::IDCANCEL);
    });
  }
  void TearDown() override {
    ::ui::CDialog::setModalRunner(nullptr);
    HomeFixture::TearDown();
  }
  void setInt(const char* name, int v) { ASSERT_TRUE(platform::Profile().WriteProfileInt("Advanced", name, v).isOk()); }
  static void writeFile(const fs::path& p, std::size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    std::string block(size, 'x');
    out.write(block.data(), std::streamsize(block.size()));
  }
  // 48 files of 24 KB spread over folders (the search keeps 43 of them, 1032 KB, the first past
  // 1 MB), and one 8 MB file after them.
  void smallAndLarge() {
    for (int i = 0; i < 48; ++i) writeFile(tree / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i)), 24 * 1024);
    writeFile(tree / "zz" / "big.bin", 8 << 20);
  }
  platform::RegistryKey driveKey() const {
    return platform::RegistryKey(platform::Hive::currentUser,
                                 std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
        .subKey(platform::volumeRoot(root).string());
  }
  void run() {
    ::ui::ScriptedFileDialogs dialogs;
    dialogs.answer(QString::fromStdString(root));
    CDiskRateTest test(env);
    EXPECT_EQ(test.Run(1), 1);
    ASSERT_EQ(dialogs.shown().size(), 2u);  // &Test once, then &Done
    EXPECT_TRUE(dialogs.shown()[0].folder);
    EXPECT_EQ(dialogs.shown()[0].caption, "Select drive for transfer rate test");
    // Shown again after each folder: its buttons say so.
    EXPECT_EQ(dialogs.shown()[1].acceptLabel, "&Test");
    EXPECT_EQ(dialogs.shown()[1].rejectLabel, "&Done");
  }

  platform::testing::TempDir tree;
  std::string root;
  SystemTestEnv env;
  std::deque<std::uint32_t> ticks;
  ::ui::ScriptedMessageBoxes boxes;
  int rateDialogs = 0;
  bool rateDialogChecked = true;
};

TEST_F(DiskRateTest, StoresBothRatesUnderTheMountPoint) {
  smallAndLarge();
  ticks = {1000, 1500, 2000, 2900};  // small files in 0.5 s, the large file in 0.9 s: one second each
  run();
  EXPECT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
  const platform::RegistryKey key = driveKey();
  EXPECT_EQ(key.getDword("Small Files Rate", 0), 1032u);
  EXPECT_EQ(key.getDword("MinSmallFileSizeInKB", 0), 4u);
  EXPECT_EQ(key.getDword("MaxSmallFileSizeInKB", 0), 64u);
  EXPECT_EQ(key.getDword("Rate", 0), 8192u);
  EXPECT_EQ(key.getDword("LargeTestFileSizeInMB", 0), 8u);
  EXPECT_EQ(rateDialogs, 1);
  platform::VolumeInfo info;
  ASSERT_TRUE(platform::volumeInfo(root, info).isOk());
  if (!info.removable && !info.remote) {
    EXPECT_EQ(key.getDword("Enable Caching", 9), 2u);
    EXPECT_FALSE(rateDialogChecked);
  }
}

TEST_F(DiskRateTest, RatesAbove16BitsAreStoredWhole) {
  setInt("TestFileSizeInMB", 100);
  for (int i = 0; i < 48; ++i) writeFile(tree / ("f" + std::to_string(i)), 24 * 1024);
  // A sparse 100 MB file: only the stored rate matters here, not the disk.
  fs::create_directories(tree / "zz");
  { std::ofstream(tree / "zz" / "big.bin"); }
  fs::resize_file(tree / "zz" / "big.bin", 100u << 20);
  ticks = {1000, 1000, 2000, 2900};
  run();
  EXPECT_EQ(driveKey().getDword("Rate", 0), 102400u);
  // The small-files clock read 0 ms: no rate, no small-file values.
  EXPECT_FALSE(driveKey().hasValue("Small Files Rate"));
}

TEST_F(DiskRateTest, OddEntriesAreSkippedAndTooFewSmallFilesAreReported) {
  writeFile(tree / "a" / "one", 24 * 1024);
  writeFile(tree / "zz" / "big.bin", 8 << 20);
  ASSERT_EQ(::mkfifo((tree / "a" / "fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(root, tree / "a" / "loop");
  fs::create_symlink(tree / "zz" / "big.bin", tree / "a" / "link-to-big");
  writeFile(tree / "a" / "secret", 24 * 1024);
  fs::permissions(tree / "a" / "secret", fs::perms::none);
  ticks = {1000, 1400};
  run();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].stringId, 8092u);
  EXPECT_TRUE(boxes.shown()[0].text.contains("1 MB")) << boxes.shown()[0].text.toStdString();
  EXPECT_TRUE(boxes.shown()[0].text.contains("4-64 KB")) << boxes.shown()[0].text.toStdString();
  // The folder chosen, not its volume's mount point; the advice a sentence of its own.
  EXPECT_TRUE(boxes.shown()[0].text.contains(" on " + QString::fromStdString(root) + " to measure"))
      << boxes.shown()[0].text.toStdString();
  EXPECT_TRUE(boxes.shown()[0].text.contains("transfer rate. ")) << boxes.shown()[0].text.toStdString();
  const platform::RegistryKey key = driveKey();
  for (const char* v : {"Small Files Rate", "MinSmallFileSizeInKB", "MaxSmallFileSizeInKB"})
    EXPECT_FALSE(key.hasValue(v)) << v;
  EXPECT_EQ(key.getDword("Rate", 0), 8192u);
  EXPECT_EQ(rateDialogs, 1);
}

TEST_F(DiskRateTest, WithoutALargeFileItIsReportedOrCreatedInTheTemporaryFolder) {
  for (int i = 0; i < 48; ++i) writeFile(tree / ("f" + std::to_string(i)), 24 * 1024);
  ticks = {1000, 1500};
  run();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].stringId, 8098u);
  EXPECT_TRUE(boxes.shown()[0].text.contains(" on " + QString::fromStdString(root) + " of at least"))
      << boxes.shown()[0].text.toStdString();
  EXPECT_TRUE(boxes.shown()[0].text.contains("transfer rate. ")) << boxes.shown()[0].text.toStdString();
  EXPECT_FALSE(driveKey().hasValue("Rate"));
  EXPECT_EQ(driveKey().getDword("Small Files Rate", 0), 1032u);

  // The temporary folder's volume: the test makes its file there and leaves nothing behind.
  boxes.clear();
  setInt("CreateTestFile", 1);
  platform::testing::TempDir temp;
  env.tempDir = temp.path().string();
  ticks = {1000, 1500, 2000, 2100};
  run();
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(driveKey().getDword("Rate", 0), 8192u);
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST(CreateTestFile, FillsTheFileOrGivesTheNameBack) {
  platform::testing::TempDir temp;
  std::string path;
  EXPECT_EQ(CreateTestFile(path, temp.path().string(), 1u << 20), 1u << 20);
  EXPECT_EQ(fs::file_size(path), 1u << 20);
  fs::remove(path);
  // More than the volume holds: 0, no name, nothing left behind.
  platform::VolumeInfo info;
  ASSERT_TRUE(platform::volumeInfo(temp.path(), info).isOk());
  if (info.freeBytes < 0xFFFFF000u) {
    EXPECT_EQ(CreateTestFile(path, temp.path().string(), 0xFFFFF000u), 0u);
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(fs::is_empty(temp.path()));
  }
}

// Turning caching off for a drive that may not keep up warns why, for that kind of drive; No keeps
// the dialog open with caching on again, Yes closes it with caching off; Help stands beside them.
// The texts by the drive's kind, and the box: offered with the stored flag's lowest bit for the
// kinds that may be slow, greyed and clear for the others, whose choice is stored as 2.
TEST(DriveRateDialog, TextsAndCachingBoxByDriveType) {
  using platform::DriveType;
  struct Case {
    DriveType type;
    const char* typeText;
    bool cachingAllowed;
  };
  const Case cases[] = {{DriveType::removable, "Removable", true}, {DriveType::fixed, "Fixed", false},
                        {DriveType::remote, "Network", true},      {DriveType::cdrom, "CD-ROM", true},
                        {DriveType::ramdisk, "RAM disk", false},   {DriveType::unknown, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeText);
    CDriveRateDlg dlg;
    dlg.SetDrive("/mnt/disc/", 0, 42, 3, c.type);
    EXPECT_EQ(dlg.driveText, "/mnt/disc");
    EXPECT_EQ(dlg.typeText, c.typeText);
    EXPECT_EQ(dlg.largeText, "Not tested.");
    EXPECT_EQ(dlg.smallText, "42 KB/sec.");
    ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) {
      EXPECT_EQ(d.findChild<QLabel*>("8049")->text(), "/mnt/disc");
      EXPECT_EQ(d.findChild<QLabel*>("8047")->text(), "42 KB/sec.");
      EXPECT_EQ(dlg.box()->isEnabled(), c.cachingAllowed);
      EXPECT_EQ(dlg.box()->isChecked(), c.cachingAllowed);
      d.accept();
      return int(::ui::IDCANCEL);
    });
    const int r = dlg.DoModal();
    ::ui::CDialog::setModalRunner(nullptr);
    EXPECT_EQ(r, int(::ui::IDOK));
    EXPECT_EQ(dlg.caching, c.cachingAllowed ? 1 : 2);
  }
  // A root drive keeps its "/"; a stored 2 offers the box clear.
  CDriveRateDlg both;
  both.SetDrive("/", 700, 0, 2, DriveType::remote);
  EXPECT_EQ(both.driveText, "/");
  EXPECT_EQ(both.largeText, "700 KB/sec.");
  EXPECT_EQ(both.smallText, "Not tested. ");
  EXPECT_EQ(both.caching, 0);
}

TEST(DriveRateDialog, TurningCachingOffWarnsWhyForTheDrivesKind) {
  struct Case {
    platform::DriveType type;
    unsigned id;
    std::vector<std::string> says, saysNot;
  } cases[] = {
      {platform::DriveType::removable,
       2016,
       {"to a hard disk prior", "Drives with removable media may not be able to supply data fast enough",
        "you will not have an opportunity to switch source discs."},
       {"Network drives"}},
      {platform::DriveType::cdrom, 2016, {"Drives with removable media"}, {"Network drives"}},
      {platform::DriveType::remote,
       2081,
       {"to the hard disk prior", "Network drives may not be able to supply data fast enough",
        "result in an unusable disc."},
       {"removable media", "several source discs"}},
  };
  platform::testing::TempDir dir;
  for (const Case& c : cases) {
    for (const int answer : {int(::ui::IDNO), int(::ui::IDYES)}) {
      ::ui::ScriptedMessageBoxes boxes;
      boxes.answer(answer);
      CDriveRateDlg dialog(nullptr);
      dialog.SetDrive(dir.path().string(), 4000, 900, 1);
      dialog.driveType = c.type;
      dialog.caching = 1;
      dialog.box()->setChecked(true);
      dialog.UpdateData(true);
      ::ui::CDialog::setModalRunner([&](::ui::CDialog&) {
        dialog.box()->click();
        dialog.OnOK();
        return int(::ui::IDCANCEL);
      });
      const int result = dialog.DoModal();
      ::ui::CDialog::setModalRunner(nullptr);
      ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{c.id}) << int(c.type);
      const QString text = boxes.shown()[0].text;
      EXPECT_EQ(boxes.shown()[0].flags, unsigned(::ui::MB_YESNO | ::ui::MB_ICONSTOP | ::ui::MB_HELP));
      for (const std::string& s : c.says)
        EXPECT_TRUE(text.contains(QString::fromStdString(s))) << s << " in " << text.toStdString();
      for (const std::string& s : c.saysNot) EXPECT_FALSE(text.contains(QString::fromStdString(s))) << s;
      if (answer == ::ui::IDYES) {
        EXPECT_EQ(result, int(::ui::IDOK));
        EXPECT_EQ(dialog.caching, 0);
      } else {
        EXPECT_NE(result, int(::ui::IDOK));
        EXPECT_TRUE(dialog.box()->isChecked());
        EXPECT_EQ(dialog.caching, 1);
      }
    }
  }
}

// The recorder test needs the temporary folder's large-file rate and both transport libraries.
class RecorderTestPreparation : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    env.tempDir = temp.path().string();
    setSystemTestLog([this](const std::string& line, bool) { log.push_back(line); });
    env.profile = [](const std::string&, const std::string& entry, int def) {
      return entry == "TestFileSizeInMB" ? 1 : def;
    };
    // The library dialog is recorded; the write loop's window closes unrun.
    ::ui::CDialog::setModalRunner([this](::ui::CDialog& d) {
      if (auto* text = d.findChild<QLabel*>("8037")) dialogs << d.windowTitle() + ": " + text->text();
      return int(::ui::IDOK);
    });
  }
  void TearDown() override {
    ::ui::CDialog::setModalRunner(nullptr);
    setSystemTestLog({});
    HomeFixture::TearDown();
  }
  platform::testing::TempDir temp;
  SystemTestEnv env;
  ::ui::ScriptedMessageBoxes boxes;
  std::vector<std::string> log;
  QStringList dialogs;
};

TEST_F(RecorderTestPreparation, NeedsTheTemporaryFoldersRateAndTheTransportLibraries) {
  CRecorderTest test(env, [] { return std::unique_ptr<device::TargetDevice>(); });
  EXPECT_EQ(test.Run(1), 0);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{8084});
  // The folder to test is named, whatever volume holds it.
  EXPECT_TRUE(boxes.shown()[0].text.contains("\"" + QString::fromStdString(temp.path().string()) + "\""));

  ASSERT_TRUE(platform::RegistryKey(platform::Hive::currentUser,
                                    std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
                  .subKey(platform::volumeRoot(temp.path()).string())
                  .setDword("Rate", 102400)
                  .isOk());
  boxes.clear();
  EXPECT_EQ(test.Run(1), 1);
  EXPECT_EQ(test.tempRate(), 102400u);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_TRUE(dialogs.isEmpty());
  EXPECT_EQ(log, (std::vector<std::string>{"CD recorder interface libraries located.", "System Test - CD Recorder"}));

  // No library folder with the transport libraries: the first missing one is named, once.
  log.clear();
  const platform::testing::TempDir empty;
  const char* kept = std::getenv("DISCFORGE_LIBDIR");
  const std::string keptValue = kept ? kept : "";
  setenv("DISCFORGE_LIBDIR", empty.path().c_str(), 1);
  const int result = test.Run(1);
  if (kept)
    setenv("DISCFORGE_LIBDIR", keptValue.c_str(), 1);
  else
    unsetenv("DISCFORGE_LIBDIR");
  EXPECT_EQ(result, 0);
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_TRUE(dialogs[0].startsWith("Test CD Recorder: The file named 'aspilink' could not be loaded."));
  EXPECT_EQ(log, (std::vector<std::string>{"aspilink could not be loaded. Without this file, Discforge can not access "
                                           "your CD recorder."}));
}

// A recorder that may or may not simulate a recording.
struct CapsRecorder : device::CNullDevice {
  explicit CapsRecorder(std::uint16_t flags) : flags(flags) {}
  void GetDriveCaps(common::DriveCaps& out) override {
    device::CNullDevice::GetDriveCaps(out);
    out.flags = flags;
  }
  std::uint16_t flags;
};

TEST_F(RecorderTestPreparation, ARecorderThatCannotSimulateIsReported) {
  ASSERT_TRUE(platform::RegistryKey(platform::Hive::currentUser,
                                    std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
                  .subKey(platform::volumeRoot(temp.path()).string())
                  .setDword("Rate", 4096)
                  .isOk());
  struct Case {
    std::uint16_t flags;
    std::vector<unsigned> boxes;
  } cases[] = {{0x0000, {8036}}, {0x0001, {8036}}, {0x0002, {}}, {0xFFFF, {}}};
  for (const Case& c : cases) {
    boxes.clear();
    log.clear();
    CRecorderTest test(env, [&] { return std::make_unique<CapsRecorder>(c.flags); });
    EXPECT_EQ(test.Run(1), 1) << c.flags;
    EXPECT_EQ(boxes.shownIds(), c.boxes) << c.flags;
    ASSERT_EQ(log.size(), 3u) << c.flags;
    EXPECT_TRUE(QString::fromStdString(log[2]).startsWith("Located a supported CD recorder - ")) << log[2];
  }
}

// Without a test file of its own, the recorder test asks for one and says in the file dialog what
// size it must have, before the user chooses.
TEST_F(RecorderTestPreparation, TheTestFileDialogSaysWhatSizeToChoose) {
  ASSERT_TRUE(platform::RegistryKey(platform::Hive::currentUser,
                                    std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
                  .subKey(platform::volumeRoot(temp.path()).string())
                  .setDword("Rate", 4096)
                  .isOk());
  env.profile = [](const std::string&, const std::string& entry, int def) {
    if (entry == "TestFileSizeInMB") return 3;
    return entry == "CreateTestFile" ? 0 : def;
  };
  ::ui::ScriptedFileDialogs files;
  CRecorderTest test(env, [] { return std::make_unique<CapsRecorder>(0x0002); });
  EXPECT_EQ(test.Run(1), 0);  // the dialog cancelled
  ASSERT_EQ(files.shown().size(), 1u);
  EXPECT_EQ(files.shown()[0].caption, "Select test file");
  EXPECT_EQ(files.shown()[0].prompt.toStdString(),
            "Select a file of size greater than or equal to 3MB. This will be used as the test file for determining "
            "the safest recording speed for your recorder.");
  // The dialog shows the selected file's size and takes one of 3 MB or more.
  ASSERT_TRUE(files.shown()[0].sizeReadout.has_value());
  const ::ui::FileDialogRequest::SizeReadout& readout = *files.shown()[0].sizeReadout;
  EXPECT_EQ(readout.minimum, 3u * 1024 * 1024);
  EXPECT_EQ(readout.maximum, 0u);
  EXPECT_EQ(readout.bytes, "%1 Bytes");
  EXPECT_EQ(readout.kilobytes, "%1 KB");
  EXPECT_EQ(readout.megabytes, "%1 MB");
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(RecorderTestSpeeds, WhichSpeedsAreTriedAndWhatTheyNeed) {
  struct Case {
    std::uint16_t mask;
    std::uint32_t tempRate, numerator, denominator;
    std::array<unsigned, 4> results;  // 6X, 4X, 2X, 1X
  } cases[] = {
      {0x0003, 500, 3, 2, {8037, 8037, 8004, 8004}},  // 2X needs 450, 1X 225
      {0x000F, 900, 3, 2, {8038, 8038, 8004, 8004}},  // 4X needs exactly 900: not fast enough
      {0x000F, 1351, 3, 2, {8004, 8004, 8004, 8004}},
      {0x000F, 901, 3, 0, {8038, 8004, 8004, 8004}},  // a zero denominator takes the default 2
      {0x0000, 100000, 3, 2, {8037, 8037, 8037, 8037}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InitialSpeedResults(c.mask, c.tempRate, c.numerator, c.denominator), c.results)
        << c.mask << " " << c.tempRate;
  EXPECT_EQ(RequiredRate(8, 3, 2), 1350);
  EXPECT_EQ(RequiredRate(1, 3, 0), 225);
  EXPECT_EQ(SpeedValueName(false, 8), "ReadBuf_6X");
  EXPECT_EQ(SpeedValueName(true, 2), "WriteBuf_2X");
}

TEST(RecorderTestSpeeds, ResultsNameTheFastestSuccessfulSpeed) {
  CRecorderTestResultsDlg none({8037, 8038, 8039, 8004}, nullptr);
  EXPECT_EQ(none.defaultSpeedText(), "None");
  CRecorderTestResultsDlg some({8037, 8039, 8040, 8040}, nullptr);
  EXPECT_EQ(some.defaultSpeedText(), "X2 (300 KB/sec)");
  EXPECT_EQ(some.findChild<QLabel*>("8067")->text(), "Failed");
  EXPECT_EQ(some.findChild<QLabel*>("8068")->text(), "Successful");
  ::ui::testing::saveScreenshot(::ui::testing::grabImage(&some), "recorder_test_results");
}

}  // namespace
}  // namespace recording::ui
