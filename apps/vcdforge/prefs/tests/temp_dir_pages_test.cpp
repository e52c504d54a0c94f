// The "Disc creation" page and the "Add Temporary Files Directory" dialog, offscreen: the list
// from the preferences, the system folder's check box, adding, removing and storing, the refusal
// of a folder that cannot be used, and pictures of both.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <deque>
#include <filesystem>
#include <functional>

#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "apps/vcdforge/prefs/temp_dir_pages.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace vcdforge {
namespace {

namespace fs = std::filesystem;

// Looks a control up by the number in its object name, so id 1140 becomes "control_1140". The
// result is null when no child of type W bears that name, and the callers dereference it at once,
// so id and widget type must both match the dialog.
template <typename W>
W* control(QWidget& w, int id) {
  return w.findChild<W*>(QStringLiteral("control_%1").arg(id));
}

class TempDirPagesTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // 700 shifted left by 20 is 734003200 bytes, the 700 free megabytes that turn up in the rows
    // and the stored entries below.
    volumes.Mount("/", "ROOT", 1).freeBytes = 700ull << 20;
    a = home() / "first dir";
    b = home() / "second dir";
    extra = home() / "extra dir";
    for (const fs::path& p : {a, b, extra}) fs::create_directories(p);
  }
  void TearDown() override {
    // The runner is set on the class, not on one dialog, and its lambda refers to locals of the
    // test. Clearing it here keeps the next test from calling into objects that are gone.
    ui::CDialog::setModalRunner(nullptr);
    HomeFixture::TearDown();
  }
  // Fills the section that Load reads: the flag, the count, then TempDir0, TempDir1 and so on. A
  // failed ASSERT leaves this helper but not the test that called it.
  void store(bool useSystem, const std::vector<std::string>& values) {
    const std::string s = "Temp Directories";
    ASSERT_TRUE(profile.WriteProfileInt(s, "bUseWinTempDir", useSystem ? 1 : 0).isOk());
    ASSERT_TRUE(profile.WriteProfileInt(s, "bNumberOfDirs", int(values.size())).isOk());
    for (std::size_t i = 0; i < values.size(); ++i)
      ASSERT_TRUE(profile.WriteProfileString(s, "TempDir" + std::to_string(i), values[i]).isOk());
  }
  // Runs the page in a sheet; `inside` acts on it, the temporary-directory dialogs answer from
  // `dialogs`.
  void run(CPrefDiscCr& page, const std::function<void(ui::CPropertySheet&)>& inside) {
    // The sheet and the dialogs opened from it both arrive here. A CTempDirDlg comes in nested,
    // while `inside` is still running for the sheet, so the type decides who answers.
    ui::CDialog::setModalRunner([&](ui::CDialog& d) -> int {
      if (auto* dlg = dynamic_cast<CTempDirDlg*>(&d)) {
        if (dialogs.empty()) return ui::IDCANCEL;
        // The step is copied out before pop_front destroys the stored one. With the queue empty
        // the dialog counts as cancelled.
        auto step = dialogs.front();
        dialogs.pop_front();
        return step(*dlg);
      }
      inside(static_cast<ui::CPropertySheet&>(d));
      return ui::IDOK;
    });
    ui::CPropertySheet sheet(QStringLiteral("Halvane Reelforge Preferences"));
    sheet.AddPage(&page);
    sheet.DoModal();
    // Qt deletes the children of a widget along with it. The page is the caller's own object and
    // is still needed for Store, so it is detached before the sheet goes out of scope.
    page.setParent(nullptr);
  }
  // Joins the three columns of a row, path, free megabytes and limit, into one string such as
  // "/x|100|0", so that a whole list can be compared at once.
  std::vector<QString> rows(QWidget& page) {
    std::vector<QString> out;
    auto* list = control<QTreeWidget>(page, 1140);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      auto* it = list->topLevelItem(i);
      out.push_back(it->text(0) + "|" + it->text(1) + "|" + it->text(2));
    }
    return out;
  }

  // The page keeps a reference to these facts. As a fixture member they outlive the pages, which
  // are locals of the test bodies.
  testing::FakeVolumes volumes;
  platform::Profile profile{"Software\\Halvane Corp\\Reelforge"};
  fs::path a, b, extra;
  std::deque<std::function<int(CTempDirDlg&)>> dialogs;
};

TEST_F(TempDirPagesTest, DirectoriesAreListedAddedRemovedAndStored) {
  store(false, {a.string() + ",100,0", b.string() + ",200,30"});
  ui::ScriptedMessageBoxes boxes;
  CPrefDiscCr page("/tmp", nullptr, volumes);
  page.Load(profile);
  ui::ScriptedFileDialogs files;
  // Queued before the sheet runs, because the click on control 1088 opens the dialog and takes
  // this step from the queue.
  dialogs.push_back([&](CTempDirDlg& d) {
    // "Browse..." asks for a folder picker that offers Help; cancelled, the path stays.
    control<QPushButton>(d, 1107)->click();
    EXPECT_EQ(files.shown().size(), 1u);
    for (const ui::FileDialogRequest& r : files.shown()) EXPECT_TRUE(r.folder && r.help);
    control<QLineEdit>(d, 1103)->setText(QString::fromStdString(extra.string() + "/"));
    control<QCheckBox>(d, 1143)->setChecked(true);
    EXPECT_TRUE(control<QLineEdit>(d, 1145)->isEnabled());
    control<QLineEdit>(d, 1145)->setText("50");
    d.OnOK();
    // Hands back what OnOK decided, so a refused path would reach the page as a dialog that was
    // not accepted.
    return d.result();
  });
  run(page, [&](ui::CPropertySheet& sheet) {
    // Stored entries show the free space they were saved with, 100 and 200, not the 700 of the
    // fake volume.
    EXPECT_EQ(rows(page), (std::vector<QString>{QString::fromStdString(a.string()) + "|100|0",
                                                QString::fromStdString(b.string()) + "|200|30"}));
    EXPECT_FALSE(control<QCheckBox>(page, 1051)->isChecked());
    EXPECT_TRUE(control<QPushButton>(page, 1088)->isEnabled());
    control<QPushButton>(page, 1088)->click();
    // The new row has lost the slash typed after the path. Its 700 is measured on the volume and
    // its 50 is the limit from the dialog.
    EXPECT_EQ(rows(page).back(), QString::fromStdString(extra.string()) + "|700|50");
    ui::testing::saveScreenshot(ui::testing::grabImage(&sheet), "vcdforge_prefs_disc_creation");
    auto* list = control<QTreeWidget>(page, 1140);
    list->setCurrentItem(list->topLevelItem(0));
    control<QPushButton>(page, 1089)->click();
    sheet.OnOK();
  });
  EXPECT_TRUE(boxes.shown().empty());
  ASSERT_TRUE(page.Store(profile));
  // The default 9 differs from the values expected here and in the next line, so a missing key
  // fails the test instead of passing by chance.
  EXPECT_EQ(profile.GetProfileInt("Temp Directories", "bUseWinTempDir", 9), 0);
  EXPECT_EQ(profile.GetProfileInt("Temp Directories", "bNumberOfDirs", 9), 2);
  // Removing the first row moves the others up: the second directory is now entry 0 and the added
  // one entry 1.
  EXPECT_EQ(profile.GetProfileString("Temp Directories", "TempDir0"), b.string() + ",200,30");
  EXPECT_EQ(profile.GetProfileString("Temp Directories", "TempDir1"), extra.string() + ",700,50");
}

TEST_F(TempDirPagesTest, TheSystemFolderStandsAloneAndIsStoredAsAnEntry) {
  store(true, {"/tmp,3,25"});
  CPrefDiscCr page(a.string(), nullptr, volumes);
  page.Load(profile);
  run(page, [&](ui::CPropertySheet& sheet) {
    EXPECT_TRUE(control<QCheckBox>(page, 1051)->isChecked());
    EXPECT_EQ(control<QCheckBox>(page, 1051)->text(), "Use the system &TEMP directory");
    // Of the stored "/tmp,3,25" the limit 25 alone survives. The path is the system folder given
    // to the constructor, and the free space is measured anew as 700.
    EXPECT_EQ(rows(page), (std::vector<QString>{QString::fromStdString(a.string()) + "|700|25"}));
    EXPECT_FALSE(control<QPushButton>(page, 1088)->isEnabled());
    EXPECT_FALSE(control<QPushButton>(page, 1089)->isEnabled());
    // Unchecked, the system folder's row stays as an ordinary directory.
    control<QCheckBox>(page, 1051)->click();
    EXPECT_TRUE(control<QPushButton>(page, 1088)->isEnabled());
    EXPECT_EQ(rows(page).size(), 1u);
    sheet.OnOK();
  });
  ASSERT_TRUE(page.Store(profile));
  EXPECT_EQ(profile.GetProfileInt("Temp Directories", "bUseWinTempDir", 9), 0);
  EXPECT_EQ(profile.GetProfileInt("Temp Directories", "bNumberOfDirs", 9), 1);
  EXPECT_EQ(profile.GetProfileString("Temp Directories", "TempDir0"), a.string() + ",700,25");

  // A page that was never shown stores nothing.
  CPrefDiscCr unseen(a.string(), nullptr, volumes);
  // Written after the page was built, so a Store that touched the section would replace this
  // entry. Storing an unseen page still reports success.
  store(false, {"/x,1,1"});
  ASSERT_TRUE(unseen.Store(profile));
  EXPECT_EQ(profile.GetProfileString("Temp Directories", "TempDir0"), "/x,1,1");
}

TEST_F(TempDirPagesTest, TheDialogRefusesAFolderItCannotUseAndAsksForMoreSpace) {
  ui::ScriptedMessageBoxes boxes;
  UiTempDirServices services(volumes);
  dialogs.push_back([&](CTempDirDlg& d) {
    EXPECT_NE(d.findChild<QLabel*>(), nullptr);
    control<QLineEdit>(d, 1103)->setText(QString::fromStdString((home() / "missing").string()));
    d.OnOK();  // refused: the dialog stays
    EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{IDS_BAD_TEMP_DIRECTORY}));
    EXPECT_NE(boxes.shown()[0].text.indexOf("can not use the directory named \""), -1);
    EXPECT_FALSE(control<QLineEdit>(d, 1145)->isEnabled());
    control<QLineEdit>(d, 1103)->setText(QString::fromStdString(extra.string() + "/"));
    ui::testing::saveScreenshot(ui::testing::grabImage(&d), "vcdforge_temp_dir_more_space");
    d.OnOK();
    return d.result();
  });
  // Expects a single dialog of this one type: one step is queued, and the cast to a reference
  // throws for another class.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) -> int {
    auto step = dialogs.front();
    dialogs.pop_front();
    return step(dynamic_cast<CTempDirDlg&>(d));
  });
  TempDirServices::DirChoice choice;
  ASSERT_TRUE(services.AskForDirectory(choice));
  EXPECT_EQ(choice.path, extra.string());  // the trailing separator is dropped
  EXPECT_FALSE(choice.limited);

  // Drops the refusal recorded above, so that the ids compared below are those of the two
  // questions. The answers are used in order: Cancel for the first, Yes for the second.
  boxes.clear();
  boxes.answer(ui::IDCANCEL);
  boxes.answer(ui::IDYES);
  EXPECT_EQ(services.AskSameDrive("/data/df-temp"), TempDirServices::kCancel);
  EXPECT_TRUE(services.ConfirmStop());
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{IDS_SAME_TEMP_DRIVE, IDS_STOP_CREATION}));
  // With 0 as its last position rfind can match at the very start alone, which makes this a test
  // for the beginning of the text.
  EXPECT_EQ(boxes.shown()[0].text.toStdString().rfind(
                "Halvane Discforge stores its temporary files in the folder \"/data/df-temp\", on the same disk", 0),
            0u);
}

}  // namespace
}  // namespace vcdforge
