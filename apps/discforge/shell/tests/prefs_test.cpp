// The Preferences sheet and the Drive Transfer Rate dialog, offscreen.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "apps/discforge/audioview/music_cache_dlg.h"
#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/recording_ui/drive_rate_dlg.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/prefs_dialog.h"
#include "apps/discforge/shell/shell_strings.h"
#include "model/preferences/music_cache.h"
#include "model/preferences/tests/fakes.h"
#include "model/preferences/tests/wave_files.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

using namespace discforge::shell;
namespace fs = std::filesystem;
namespace uit = ui::testing;
using platform::Hive;
using platform::RegistryKey;
using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;

namespace {

// Runs `body` as the modal loop of the next dialog.
int runModal(ui::CDialog& dlg, const std::function<void(ui::CDialog&)>& body) {
  // The body runs inside DoModal in place of an event loop. The value returned here matters only
  // when the body leaves the dialog open: a sheet that accepted OnOK gives IDOK, so the tests read
  // IDCANCEL as "OnOK was refused".
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    body(d);
    return ui::IDCANCEL;
  });
  const int r = dlg.DoModal();
  // The runner is shared by every dialog and its lambda refers to this call's body, so it is taken
  // out before returning.
  ui::CDialog::setModalRunner(nullptr);
  return r;
}

// Finds a child by object name, which in these dialogs is the control's number written as text. A
// missing control is recorded as a failure without ending the test, and null comes back.
template <class W>
W* control(QWidget& w, const char* name) {
  W* c = w.findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// Types into a line edit as the user would.
void type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  // QLineEdit::setText emits textChanged but not textEdited, so handlers that react only to the
  // user's typing need the signal sent by hand.
  emit edit->textEdited(text);
}

void shoot(QWidget& w, const char* name) {
  // Pages differ in size, so the window is fitted to its contents before each picture.
  w.adjustSize();
  uit::saveScreenshot(uit::grabImage(&w), QString::fromLatin1(name));
}

// Preferences over a registry profile in a temporary home, with fake volumes and scripted message
// and file boxes. SetUp only writes the profile and the hooks; a test adds its own volumes,
// folders and cache files and then calls load(), which reads them. Services and environment hold
// plain pointers to fixture members, so those must outlive the dialogs.
class PrefsTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // No CCDWriterApp is made in these tests, so the strings of the dialogs are installed here.
    ui::setStringTable(&discforgeStrings());
    // The folders have to be real: the Audio page refuses a missing cache or database folder, and
    // a test about something else would then fail on that.
    fs::create_directories(cacheDir());
    fs::create_directories(dirs.path() / "db");
    fs::create_directories(dirs.path() / "temp");
    profile.writeString("Settings", "TempDir", (dirs.path() / "temp").string());
    profile.writeString("Music Cache", "Path", cacheDir().string());
    profile.writeInt("Music Cache", "bEnable", 1);
    profile.writeInt("Music Cache", "MaxMBsize", 100);
    // The profile keeps the path of the database file, while the page edits only its folder. The
    // file itself is not created.
    profile.writeString("CD Database", "Path", (dirs.path() / "db" / "caudiodb.cdb").string());
    // The hooks lead back into the fixture: beeps are counted and each cue-card switch is recorded
    // with its value, so a test can also prove that nothing was called.
    env.volumes = &volumes;
    env.beep = [this] { ++beeps; };
    env.cueCards = [this](bool show) { cueCards.push_back(show); };
  }
  void TearDown() override {
    // The preferences go first because their services hold a plain pointer to the cache.
    prefs.reset();
    cache.reset();
    HomeFixture::TearDown();
  }
  fs::path cacheDir() const { return dirs.path() / "cache"; }
  // The cache and the records over the profile as it is now.
  discforge::preferences::CGlobalPreferences& load() {
    // Each call builds a new cache and new preferences from the profile, ending those of the call
    // before. A dialog over the earlier ones must be gone by then, which is why tests that load
    // twice keep the first dialog in a scope of its own.
    cache = std::make_unique<discforge::preferences::CMusicCache>(true, profile, volumes);
    services.profile = &profile;
    services.volumes = &volumes;
    services.musicCache = cache.get();
    services.prompts = &prompts;
    prefs = std::make_unique<discforge::preferences::CGlobalPreferences>(services);
    return *prefs;
  }
  // The bytes of the whole hive file, so that comparing two readings shows a change to any key,
  // not just to the ones a test thought of.
  std::vector<std::uint8_t> userHive() const { return readFile(platform::hiveFile(Hive::currentUser)); }

  TempDir dirs;
  discforge::preferences::testing::FakeVolumes volumes;
  discforge::preferences::RegistryProfileStore profile;
  QtMusicCachePrompts prompts{[this] { ++beeps; }};
  discforge::preferences::PreferenceServices services;
  std::unique_ptr<discforge::preferences::CMusicCache> cache;
  std::unique_ptr<discforge::preferences::CGlobalPreferences> prefs;
  PrefsEnvironment env;
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  int beeps = 0;
  // The values passed to the cue-card hook in order of the calls; empty means the switch was never
  // applied.
  std::vector<bool> cueCards;
};

TEST_F(PrefsTest, PagesAndDriveRateDialogPictures) {
  // One drive with a caching choice, so that the drive list on the second page is not empty in its
  // picture.
  ASSERT_TRUE(
      RegistryKey(Hive::currentUser, TransferRateTestsKey()).subKey("/media/usb").setDword("Enable Caching", 1).isOk());
  CPrefsDlg dlg(&load(), &env);
  EXPECT_EQ(dlg.windowTitle(), "Halvane Discforge Preferences");
  runModal(dlg, [&](ui::CDialog&) {
    EXPECT_FALSE(dlg.applyButton()->isVisible());
    shoot(dlg, "prefs_general");
    ASSERT_TRUE(dlg.SetActivePage(1));
    shoot(dlg, "prefs_disc_creation");
    ASSERT_TRUE(dlg.SetActivePage(2));
    shoot(dlg, "prefs_audio");
  });
  recording::ui::CDriveRateDlg rate;
  rate.SetDrive("/media/usb/", 1200, 0, 1, platform::DriveType::removable);
  runModal(rate, [&](ui::CDialog& d) { shoot(d, "drive_transfer_rate"); });
  // Walking through the pages with a valid profile raises no message.
  EXPECT_TRUE(boxes.shown().empty());
}

// A temporary folder on a network volume is refused (no kind allowed by default): message 193,
// the page stays active with the old path, and nothing reaches the profile.
TEST_F(PrefsTest, TempFolderOnNetworkMountIsRefused) {
  const fs::path net = dirs.path() / "net";
  fs::create_directories(net);
  // The folder exists and only the fake volume calls it remote, so the refusal must come from the
  // kind of drive and not from a missing folder.
  volumes.kinds[net.string()] = platform::DriveType::remote;
  discforge::preferences::CGlobalPreferences& p = load();
  const std::string old = p.GetDiscCreationPrefs().GetTempPath();
  // Read after load(), so that anything written while building the cache is not taken for a change
  // by the sheet.
  const auto hive = userHive();
  CPrefsDlg dlg(&p, &env);
  const int r = runModal(dlg, [&](ui::CDialog&) {
    ASSERT_TRUE(dlg.SetActivePage(1));
    // A valid change on another page goes along with the bad path. The unchanged hive and the
    // empty cueCards below show that one refused page keeps the whole sheet from being applied.
    control<QCheckBox>(*dlg.generalPage(), "1085")->setChecked(false);
    type(control<QLineEdit>(*dlg.discPage(), "1079"), QString::fromStdString(net.string()));
    dlg.OnOK();
    EXPECT_EQ(dlg.GetActiveIndex(), 1);
    EXPECT_EQ(control<QLineEdit>(*dlg.discPage(), "1079")->text().toStdString(), old);
  });
  EXPECT_EQ(r, ui::IDCANCEL);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{193});
  EXPECT_EQ(p.GetDiscCreationPrefs().GetTempPath(), old);
  EXPECT_EQ(userHive(), hive);
  EXPECT_TRUE(cueCards.empty());
}

// Each "Browse..." of the pages that picks a folder asks for a folder picker with "&Help".
TEST_F(PrefsTest, FolderBrowsersOfferHelp) {
  const struct Row {
    int page;
    const char* button;
  } rows[] = {{1, "1080"}, {2, "1082"}, {2, "1104"}};
  CPrefsDlg dlg(&load(), &env);
  runModal(dlg, [&](ui::CDialog&) {
    control<QCheckBox>(*dlg.generalPage(), "1085")->setChecked(false);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.button);
      ASSERT_TRUE(dlg.SetActivePage(row.page));
      // The count is compared per row, so that back() below is surely the request of this button
      // and not one left from the row before.
      const std::size_t before = files.shown().size();
      QPushButton* browse = control<QPushButton>(*dlg.GetPage(row.page), row.button);
      // click() does nothing on a disabled button, which would look like a picker that was never
      // asked for.
      ASSERT_TRUE(browse && browse->isEnabled());
      browse->click();
      ASSERT_EQ(files.shown().size(), before + 1);
      EXPECT_TRUE(files.shown().back().folder);
      EXPECT_TRUE(files.shown().back().help);
    }
  });
}

TEST_F(PrefsTest, CacheSizeTakesDigitsOnly) {
  CPrefsDlg dlg(&load(), &env);
  runModal(dlg, [&](ui::CDialog&) {
    ASSERT_TRUE(dlg.SetActivePage(2));
    QLineEdit* size = control<QLineEdit>(*dlg.audioPage(), "1110");
    EXPECT_EQ(size->text(), "100");
    // 250 is accepted silently. 250x then beeps once and the field returns to 250, the last good
    // entry, not to the 100 from the profile.
    type(size, "250");
    type(size, "250x");
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(size->text(), "250");
  });
}

TEST_F(PrefsTest, CacheSizeRangeOnlyWithCacheEnabled) {
  struct Case {
    const char* size;
    bool enabled;
    bool refused;
  };
  // With the cache enabled 0 and 5000 are refused and 4095 passes, so the upper limit lies from
  // 4095 up to 4999. Disabled, the same 0 and 5000 are accepted.
  for (const Case& c : {Case{"0", true, true}, Case{"5000", true, true}, Case{"0", false, false},
                        Case{"5000", false, false}, Case{"4095", true, false}}) {
    SCOPED_TRACE(std::string(c.size) + (c.enabled ? " enabled" : " disabled"));
    boxes.clear();
    CPrefsDlg dlg(&load(), &env);
    const int r = runModal(dlg, [&](ui::CDialog&) {
      ASSERT_TRUE(dlg.SetActivePage(2));
      // Set in every round, since an accepted round stores its choice and the next load() reads
      // it.
      control<QCheckBox>(*dlg.audioPage(), "1050")->setChecked(c.enabled);
      type(control<QLineEdit>(*dlg.audioPage(), "1110"), QString::fromLatin1(c.size));
      EXPECT_EQ(dlg.SetActivePage(0), !c.refused);  // leaving the page checks it
      dlg.OnOK();
    });
    EXPECT_EQ(r, c.refused ? ui::IDCANCEL : ui::IDOK);
    // A refused size is reported twice: once on trying to leave the page, and again by OnOK, as
    // the bad value is still in the field.
    const std::vector<unsigned> want = c.refused ? std::vector<unsigned>{257, 257} : std::vector<unsigned>{};
    EXPECT_EQ(boxes.shownIds(), want);
  }
}

// Only drives whose "Enable Caching" is 0 or 1 are listed; Properties shows the measured rates,
// warns when caching is turned off for a removable drive, and stores the caching choice back.
TEST_F(PrefsTest, DriveListAndTransferRateProperties) {
  RegistryKey tests(Hive::currentUser, TransferRateTestsKey());
  // A negative caching leaves the value out altogether. The four drives below thus cover 0, 1, a
  // number out of range and no value; only the first two may be listed.
  auto add = [&](const char* drive, int caching) {
    RegistryKey k = tests.subKey(drive);
    ASSERT_TRUE(k.setDword("Rate", 1500).isOk());
    ASSERT_TRUE(k.setDword("Small Files Rate", 0).isOk());
    if (caching >= 0) {
      ASSERT_TRUE(k.setDword("Enable Caching", std::uint32_t(caching)).isOk());
    }
  };
  add("/data", 0);
  add("/media/usb", 1);
  add("/mnt/two", 2);
  add("/mnt/none", -1);
  // The kind comes from the volumes, not from the registry; it gives the "Removable" label and the
  // warning.
  volumes.kinds["/media/usb"] = platform::DriveType::removable;
  CPrefsDlg dlg(&load(), &env);
  runModal(dlg, [&](ui::CDialog&) {
    ASSERT_TRUE(dlg.SetActivePage(1));
    QComboBox* drives = control<QComboBox>(*dlg.discPage(), "1207");
    QStringList listed;
    for (int i = 0; i < drives->count(); ++i) listed << drives->itemText(i);
    EXPECT_EQ(listed, (QStringList{"/data", "/media/usb"}));
    EXPECT_TRUE(control<QPushButton>(*dlg.discPage(), "1208")->isEnabled());
    // Index 1 is /media/usb in the list just checked.
    drives->setCurrentIndex(1);
    QStringList texts;
    bool boxEnabled = false;
    // Properties opens a dialog inside the sheet's modal body, so it gets a runner of its own for
    // that time.
    ui::CDialog::setModalRunner([&](ui::CDialog& d) {
      EXPECT_EQ(d.templateId(), 8022u);
      // Read in the order drive, kind, rate, small files rate. The stored 1500 shows as a speed
      // and the stored 0 as "Not tested. ".
      for (const char* n : {"8049", "8092", "8048", "8047"}) texts << control<QLabel>(d, n)->text();
      QCheckBox* box = control<QCheckBox>(d, "8104");
      boxEnabled = box->isEnabled();
      EXPECT_TRUE(box->isChecked());
      // Cleared, OK warns why for a removable drive: "No" puts the box back, "Yes" keeps it clear.
      boxes.answer(ui::IDNO);
      // The box starts checked, so this click clears it. "No" checks it again during accept(), and
      // therefore the second click clears it once more rather than setting it.
      box->click();
      d.accept();
      EXPECT_TRUE(box->isChecked());
      boxes.answer(ui::IDYES);
      box->click();
      d.accept();
      return ui::IDOK;
    });
    dlg.discPage()->OnProperties();
    ui::CDialog::setModalRunner(nullptr);
    EXPECT_EQ(texts, (QStringList{"/media/usb", "Removable", "1500 KB/sec.", "Not tested. "}));
    EXPECT_TRUE(boxEnabled);
    // The warning belongs to each accept() with the box cleared, hence one for "No" and one for
    // "Yes".
    ASSERT_EQ(boxes.shownIds(), (std::vector<unsigned>{2016, 2016}));
    EXPECT_TRUE(boxes.shown()[0].text.contains("Drives with removable media may not be able to supply data"));
  });
  // The sheet itself was never confirmed, so the choice is stored by Properties alone. The default
  // of 9 tells a missing value from a stored 0.
  EXPECT_EQ(tests.subKey("/media/usb").getDword("Enable Caching", 9), 0u);
}

// Only the folder of the title database is checked: one without the file is fine, a missing one
// is refused with 227, the field comes back, and the profile is untouched.
TEST_F(PrefsTest, DatabaseFolderMustExist) {
  const fs::path other = dirs.path() / "other";
  fs::create_directories(other);
  {
    CPrefsDlg dlg(&load(), &env);
    const int r = runModal(dlg, [&](ui::CDialog&) {
      ASSERT_TRUE(dlg.SetActivePage(2));
      type(control<QLineEdit>(*dlg.audioPage(), "1081"), QString::fromStdString(other.string()));
      dlg.OnOK();
    });
    EXPECT_EQ(r, ui::IDOK);
    // Message 203 is only a notice: the sheet still closes with IDOK and the path is stored.
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{203});
    // The folder is exchanged and the file name added to it again.
    EXPECT_EQ(profile.getString("CD Database", "Path", ""), (other / "caudiodb.cdb").string());
  }
  boxes.clear();
  // Taken after the first part has stored its folder, so only the refused attempt is compared.
  const auto hive = userHive();
  CPrefsDlg dlg(&load(), &env);
  const std::string missing = (dirs.path() / "missing").string();
  const int r = runModal(dlg, [&](ui::CDialog&) {
    ASSERT_TRUE(dlg.SetActivePage(2));
    type(control<QLineEdit>(*dlg.audioPage(), "1081"), QString::fromStdString(missing));
    dlg.OnOK();
    EXPECT_EQ(dlg.GetActiveIndex(), 2);
    // The field returns to the stored folder, which since the first part is "other" and no longer
    // "db".
    EXPECT_EQ(control<QLineEdit>(*dlg.audioPage(), "1081")->text().toStdString(), other.string());
  });
  EXPECT_EQ(r, ui::IDCANCEL);
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{227});
  EXPECT_TRUE(boxes.shown()[0].text.contains(QString::fromStdString(missing)));
  // The mask leaves only the icon bits of the message box flags.
  EXPECT_EQ(boxes.shown()[0].flags & 0xF0, unsigned(ui::MB_ICONINFORMATION));
  EXPECT_EQ(userHive(), hive);
}

// Leaving the Audio page with a new cache folder only checks it; the cache moves (after the
// question) when the sheet is applied.
TEST_F(PrefsTest, ValidatingTheAudioPageMovesNothing) {
  // A cache entry is a pair of files, the WAV and its MCD with the same base name; together they
  // count as one.
  discforge::preferences::testing::writeCdWave(cacheDir() / "CDMC0001.WAV", 10);
  writeFile(cacheDir() / "CDMC0001.MCD", discforge::preferences::EncodeMusicCacheInfo({"A", "T", "N", 5, 1, 0, 1000}));
  const fs::path moved = dirs.path() / "moved";
  fs::create_directories(moved);
  discforge::preferences::CGlobalPreferences& p = load();
  ASSERT_EQ(cache->GetEntryCount(), 1u);
  CPrefsDlg dlg(&p, &env);
  // Queued ahead for the question about moving. The page changes must not use it up, which the
  // empty list of boxes below checks.
  boxes.answer(ui::IDYES);
  const int r = runModal(dlg, [&](ui::CDialog&) {
    ASSERT_TRUE(dlg.SetActivePage(2));
    type(control<QLineEdit>(*dlg.audioPage(), "1108"), QString::fromStdString(moved.string()));
    ASSERT_TRUE(dlg.SetActivePage(0));
    ASSERT_TRUE(dlg.SetActivePage(2));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(fs::exists(cacheDir() / "CDMC0001.WAV"));
    EXPECT_TRUE(fs::exists(cacheDir() / "CDMC0001.MCD"));
    EXPECT_EQ(cache->GetPath(), cacheDir().string());
    EXPECT_EQ(cache->GetEntryCount(), 1u);
    // Only here is the question asked and the move made; 161 therefore appears exactly once.
    dlg.OnOK();
  });
  EXPECT_EQ(r, ui::IDOK);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{161});
  EXPECT_FALSE(fs::exists(cacheDir() / "CDMC0001.WAV"));
  EXPECT_FALSE(fs::exists(cacheDir() / "CDMC0001.MCD"));
  EXPECT_EQ(cache->GetPath(), moved.string());
  EXPECT_EQ(profile.getString("Music Cache", "Path", ""), moved.string());
}

// "Edit Music Cache..." of the question opens the Music Cache Control dialog and asks again after
// it; the warning's opens it once the warning is closed.
TEST_F(PrefsTest, EditMusicCacheFromTheQuestionAndTheWarning) {
  discforge::preferences::testing::writeCdWave(cacheDir() / "CDMC0001.WAV", 10);
  writeFile(cacheDir() / "CDMC0001.MCD", discforge::preferences::EncodeMusicCacheInfo({"A", "T", "N", 5, 1, 0, 1000}));
  const fs::path moved = dirs.path() / "moved";
  fs::create_directories(moved);
  QStringList opened;
  // Left in place for most of the test, because the dialog is opened from within the calls below
  // and not through runModal.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    opened << d.windowTitle();
    return int(ui::IDCANCEL);
  });
  // The cache is looked up when the callback runs, so the prompts can be built before load() has
  // made it.
  QtMusicCachePrompts editing{[this] { ++beeps; },
                              [this] {
                                discforge::audioview::CMusicCacheDlg dlg(cache.get(), &profile);
                                dlg.DoModal();
                              }};
  discforge::preferences::CGlobalPreferences& p = load();
  // Has to follow load(), which puts the fixture's own prompts into the services.
  services.prompts = &editing;
  // The retitled button is the Cancel button of a Yes/No/Cancel box, so IDCANCEL stands for it.
  // The question then comes back and takes the second answer, IDYES, which gives the two 161s.
  boxes.answer(ui::IDCANCEL);  // "Edit Music Cache..."
  boxes.answer(ui::IDYES);
  EXPECT_EQ(p.GetAudioPreferences().SetMusicCachePath(moved.string(), false, false), 0);
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{161, 161}));
  EXPECT_EQ(opened, QStringList{"Music Cache Control"});
  const ui::MessageBoxRequest& question = boxes.shown().front();
  EXPECT_EQ(question.caption, "Music Cache Preferences");
  EXPECT_EQ(question.flags, unsigned(ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION));
  EXPECT_EQ(question.buttonTexts, (QStringList{"", "", "Edit Music Cache..."}));
  EXPECT_EQ(cache->GetPath(), moved.string());
  EXPECT_FALSE(fs::exists(cacheDir() / "CDMC0001.WAV"));

  // The warning: OK leaves it, "Edit Music Cache..." opens the dialog.
  boxes.clear();
  // Here the retitled button is the Cancel of an OK/Cancel box. The first warning opens nothing
  // and the second opens the dialog, which brings the list to two with the one from the question.
  boxes.answer(ui::IDOK);
  boxes.answer(ui::IDCANCEL);
  editing.ShowMusicCacheWarning(156, "locked");
  editing.ShowMusicCacheWarning(156, "locked");
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(opened, (QStringList{"Music Cache Control", "Music Cache Control"}));
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].flags, unsigned(ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION));
  EXPECT_EQ(boxes.shown()[0].buttonTexts, (QStringList{"", "Edit Music Cache..."}));
}

// The reader part and Contents work through services; without them they are disabled.
TEST_F(PrefsTest, ReaderAndContentsFollowTheirServices) {
  // Two drives with the first one current; ChooseDrive notes what it was offered and picks index
  // 1. The page counts drives from 0, while SelectDrive is given a number counted from 1, so the
  // choice of "sim:B" arrives there as 2.
  struct Readers : CdromReaderService {
    std::vector<std::string> Drives() const override { return {"/dev/sr0", "sim:B"}; }
    int CurrentDrive() const override { return 0; }
    int ChooseDrive(QWidget*, int current) override {
      offered = current;
      return 1;
    }
    void SelectDrive(int number) override { selected.push_back(number); }
    int offered = -1;
    std::vector<int> selected;
  } readers;
  {
    CPrefsDlg dlg(&load(), &env);
    runModal(dlg, [&](ui::CDialog&) {
      ASSERT_TRUE(dlg.SetActivePage(2));
      CAudioPrefs& page = *dlg.audioPage();
      EXPECT_FALSE(control<QPushButton>(page, "1201")->isEnabled());
      EXPECT_FALSE(control<QLabel>(page, "1203")->isEnabled());
      EXPECT_EQ(control<QLabel>(page, "1203")->text(), "No CD-ROM drive");  // no placeholder left
      EXPECT_FALSE(control<QPushButton>(page, "1204")->isEnabled());
    });
  }
  // Set before the sheet is built, which is given the environment in its constructor.
  env.readers = &readers;
  CPrefsDlg dlg(&load(), &env);
  const int r = runModal(dlg, [&](ui::CDialog&) {
    ASSERT_TRUE(dlg.SetActivePage(2));
    CAudioPrefs& page = *dlg.audioPage();
    EXPECT_EQ(control<QLabel>(page, "1203")->text(), "/dev/sr0");
    ASSERT_TRUE(control<QPushButton>(page, "1204")->isEnabled());
    control<QPushButton>(page, "1204")->click();
    EXPECT_EQ(readers.offered, 0);
    EXPECT_EQ(control<QLabel>(page, "1203")->text(), "sim:B");
    // Choosing changes only the label; the reader is switched when the sheet is confirmed.
    EXPECT_TRUE(readers.selected.empty());
    dlg.OnOK();
  });
  EXPECT_EQ(r, ui::IDOK);
  EXPECT_EQ(readers.selected, std::vector<int>{2});
}

// A missing cache folder is refused while leaving the page already, with the music-cache message.
TEST_F(PrefsTest, MissingCacheFolderRefusedOnLeavingThePage) {
  CPrefsDlg dlg(&load(), &env);
  runModal(dlg, [&](ui::CDialog&) {
    ASSERT_TRUE(dlg.SetActivePage(2));
    type(control<QLineEdit>(*dlg.audioPage(), "1108"), QString::fromStdString((dirs.path() / "nowhere").string()));
    EXPECT_FALSE(dlg.SetActivePage(0));
  });
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{152});
  // The prompts and the environment count into the same number, so this also rules out a second
  // beep from the other one.
  EXPECT_EQ(beeps, 1);
}

// The app: "Pre&ferences..." opens the sheet; the cue-card switch closes the cards of the empty
// Data Files, File Ordering, Audio Tracks and Jewel Case Insert views and brings them back.
class PrefsAppTest : public platform::testing::HomeFixture {
 protected:
  ui::ScriptedMessageBoxes boxes;
};

TEST_F(PrefsAppTest, CueCardSwitchFollowsTheGeneralPage) {
  auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
  // The app takes ownership of the profile; this plain pointer reads it afterwards and is good
  // only while the app lives.
  discforge::preferences::MemoryProfile* view = profile.get();
  profile->writeInt("Settings", "bShowSplash", 0);
  profile->writeInt("Settings", "bBypassMciTest", 1);
  CCDWriterApp app({"discforge"}, std::move(profile));
  boxes.answer(ui::IDNO);
  ASSERT_TRUE(app.InitInstance());
  ASSERT_NE(app.musicCache(), nullptr);
  ASSERT_EQ(discforge::preferences::GetMusicCache(), app.musicCache());
  CMainFrame& frame = *app.mainFrame();
  // Counts child widgets of the frame, hidden ones included, so a card must really be destroyed by
  // the time the command returns to leave the count.
  auto cards = [&] { return frame.findChildren<discforge::dataview::CCueCardWnd*>().size(); };
  ASSERT_EQ(cards(), 4u) << "the empty data, file-ordering, audio and jewel views show their cards";

  // Goes through the frame's command as a menu choice would, so the app's own wiring of the
  // cue-card hook is tested. The sheet must open on its first page each time.
  auto runPrefs = [&](bool showCards) {
    ui::CDialog::setModalRunner([&](ui::CDialog& d) {
      auto& sheet = dynamic_cast<CPrefsDlg&>(d);
      EXPECT_EQ(sheet.GetActiveIndex(), 0);
      control<QCheckBox>(d, "1085")->setChecked(showCards);
      sheet.OnOK();
      return ui::IDOK;
    });
    EXPECT_TRUE(frame.executeCommand(32800));
    ui::CDialog::setModalRunner(nullptr);
  };
  runPrefs(false);
  // The default is the opposite of the expected value, here and after the second run, so a value
  // that was never written fails the test.
  EXPECT_EQ(view->getInt("Settings", "bCueCards", 1), 0);
  EXPECT_EQ(cards(), 0u);
  runPrefs(true);
  EXPECT_EQ(view->getInt("Settings", "bCueCards", 0), 1);
  EXPECT_EQ(cards(), 4u);
  app.ExitInstance();
  // The global pointer must not outlast the app's cache, so leaving the app clears it.
  EXPECT_EQ(discforge::preferences::GetMusicCache(), nullptr);
}

}  // namespace
