// The dialog over a simulated drive behind the CD-ROM driver: the sessions it lists and marks,
// "&Change", the drive it stores, and a picture of it listing two sessions.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "apps/sessionpick/app/session_dlg.h"
#include "apps/sessionpick/tests/session_fixture.h"
#include "platform/core/registry.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace sessionpick::app {
namespace {

using sessionpick::testing::NotingCd;

// Adds two things to the simulated drive: the string table, and a recorder that lets tests check
// which message boxes the dialog asked for.
class Dialog : public sessionpick::testing::SessionsOnDrive {
 protected:
  void SetUp() override {
    SessionsOnDrive::SetUp();
    InstallSessionpickStrings();
  }
  ui::ScriptedMessageBoxes boxes;
};

TEST_F(Dialog, ListsTwoSessionsChangesToTheFirstAndStoresTheDrive) {
  addRDrive(twoSessions());
  ASSERT_TRUE(start());
  NotingCd cd;
  CSessionSelectorDlg dlg(cd, "sim:R2");
  ASSERT_TRUE(dlg.Start());
  EXPECT_TRUE(boxes.shown().empty());
  ASSERT_EQ(dlg.driveCombo()->count(), 1);
  EXPECT_EQ(dlg.driveCombo()->itemText(0), "Drive sim:R2 Halvane driver");
  ASSERT_EQ(dlg.sessionList()->count(), 2);
  // A row ends in a tab and the label as read from the disc, padded to 14 characters: ALPHA and
  // nine spaces. The padding is part of the expected text.
  EXPECT_TRUE(dlg.sessionList()->item(0)->text().endsWith("\tALPHA         "));
  EXPECT_TRUE(dlg.sessionList()->item(1)->text().endsWith("\tBRAVO         "));
  // Row 1 is current because listing marks the session the driver presents and, when no start
  // matches, the last one.
  EXPECT_EQ(dlg.sessionList()->currentRow(), 1);
  EXPECT_EQ(dlg.volumeId()->text(), "BRAVO         ");
  dlg.resize(420, 260);
  ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), "sessionpick_two_sessions");

  dlg.sessionList()->setCurrentRow(0);
  // Listing has already sent selections of its own (start 0, then the marked session), so they are
  // dropped to leave only what the button sends.
  cd.selected.clear();
  dlg.findChild<QPushButton*>("ctl_1005")->click();
  // Exactly one request shows that the change presents a session already listed. Listing again
  // would add a start 0 request.
  ASSERT_EQ(cd.selected.size(), 1u);
  EXPECT_EQ(cd.selected[0].start, 0u);
  EXPECT_EQ(dlg.volumeId()->text(), "ALPHA         ");
  EXPECT_EQ(dlg.sessionList()->currentRow(), 0);

  dlg.findChild<QPushButton*>("ctl_1")->click();
  platform::RegKey key;
  ASSERT_TRUE(platform::RegKey::open(platform::Hive::currentUser, kSettingsKey, key));
  std::string stored;
  ASSERT_TRUE(key.queryString(kDriveValue, stored));
  EXPECT_EQ(stored, "sim:R2");
}

TEST_F(Dialog, AnUnmanagedRequestGivesMessage7AndTheFirstManagedDrive) {
  addRDrive(twoSessions());
  ASSERT_TRUE(start());
  NotingCd cd;
  CSessionSelectorDlg dlg(cd, "/media/nowhere");
  ASSERT_TRUE(dlg.Start());
  // The path matches no managed drive, so 7 is reported and the choice falls back to index 0.
  // Comparing the whole list also proves that neither 12 nor 1 follows.
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{7});
  EXPECT_EQ(dlg.currentDrive(), "sim:R2");
  EXPECT_EQ(dlg.sessionList()->count(), 2);
}

// "&Help" opens the shipped help page at the session selector's own section.
TEST_F(Dialog, HelpOpensTheSessionSelectorsSectionOfTheShippedPage) {
  addRDrive(twoSessions());
  ASSERT_TRUE(start());
  // The window has no owner: the program's section, as sessionpick's start names it.
  const ui::testing::ProgramHelpSectionScope section(QStringLiteral("sessionpick"));
  NotingCd cd;
  CSessionSelectorDlg dlg(cd, "sim:R2");
  ASSERT_TRUE(dlg.Start());
  std::vector<QUrl> opened;
  // The recorder must be in place before the click, as the opened address is read from its vector.
  const ui::testing::HelpRecorder recording(opened);
  auto* help = dlg.findChild<QPushButton*>("ctl_57669");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->text(), "&Help");
  help->click();
  EXPECT_TRUE(boxes.shown().empty());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].fragment(), "sessionpick");
  // The fragment alone would not prove that the section exists, so the page is read and searched
  // for the heading with that id.
  QFile page(opened[0].toLocalFile());
  ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << opened[0].toLocalFile().toStdString();
  EXPECT_TRUE(page.readAll().contains("<h2 id=\"sessionpick\">Halvane Session Selector</h2>"));
}

}  // namespace
}  // namespace sessionpick::app
