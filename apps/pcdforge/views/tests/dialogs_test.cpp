// The views' dialogs: drive choice with and without network drives, the Find text's limit, Show PCD
// Files' list and its result, the slide show on a fake clock, Rename All's limits, the property
// boxes' labels. A PNG of each dialog goes to build/screenshots.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

#include <filesystem>

#include "apps/pcdforge/views/show_pcd_files.h"
#include "apps/pcdforge/views/slide_show.h"
#include "apps/pcdforge/views/source_dialogs.h"
#include "apps/pcdforge/views/tests/views_fixture.h"
#include "platform/core/profile.h"
#include "ui/core/control_names.h"
#include "ui/core/file_dialog.h"
#include "ui/core/help.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_check.h"

namespace photocd {
namespace {

namespace fs = std::filesystem;
using platform::testing::writeFile;
using ui::CDialog;
using ui::FindControl;
using ui::IDCANCEL;
using ui::IDNO;
using ui::IDOK;
using ui::IDYES;
using ui::testing::grabImage;
using ui::testing::saveScreenshot;

// The fixture supplies the simulated drives, the recorded message boxes, the clock and the timers.
// In each test a modal runner takes the place of the dialog's event loop, and a result the dialog
// sets itself wins over the value the runner returns.
class PcdViewDialogs : public testing::ViewFixture {};

// Collects the entries in list order, so a comparison also checks the sequence.
QStringList comboTexts(QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

// Drive 6 has neither a root nor an entry in names, so it appears by its device path. The network
// drive 7 must stay out of the list until the box is clicked.
TEST_F(PcdViewDialogs, ANetworkDriveIsListedOnlyWithItsOption) {
  drives.drives[3] = {true, false, true, "/d/", "", 0};
  drives.drives[6] = {true, false, false, "", "", 0};
  drives.drives[7] = {false, true, true, "/net/", "", 0};
  drives.names = {{3, "sim:CD-ROM"}, {7, "//server/photos"}};
  // The stored path names drive 6, the second entry, which is why the dialog is expected to open
  // with index 1 selected.
  ASSERT_TRUE(platform::Profile(kPcdforgeProductKey).WriteProfileString("Paths", "ImagePath", "/dev/sr6").isOk());
  CSelectDriveDlg dlg(drives);
  QStringList without, with;
  int selected = -1;
  CDialog::setModalRunner([&](CDialog& d) {
    auto& s = static_cast<CSelectDriveDlg&>(d);
    without = comboTexts(s.Drives());
    selected = s.Drives()->currentIndex();
    s.NetworkBox()->click();
    with = comboTexts(s.Drives());
    saveScreenshot(grabImage(&s), "pcdforge_select_drive");
    return IDCANCEL;
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // By their names, not by letters.
  EXPECT_EQ(without, (QStringList{"sim:CD-ROM", "/dev/sr6"}));
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(with, (QStringList{"sim:CD-ROM", "/dev/sr6", "//server/photos"}));
  // The network option is stored by the click itself: the dialog was cancelled and the setting is
  // still 1.
  EXPECT_EQ(platform::Profile(kPcdforgeProductKey).GetProfileInt("Paths", "SearchNetwork", 0), 1);
}

// Runs the same choice twice, answering the warning first with No and then with Yes. Only Yes may
// end the dialog with OK.
TEST_F(PcdViewDialogs, ADriveWithoutADiscAsksAndOnlyYesGoesOn) {
  drives.drives[3] = {true, false, true, "/d/", "", 0};
  drives.drives[6] = {true, false, false, "", "", 0};
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    // The recorded boxes are cleared for each pass, since exactly one warning is expected below.
    boxes.clear();
    boxes.answer(answer);
    CSelectDriveDlg dlg(drives);
    bool stillOpen = false;
    CDialog::setModalRunner([&](CDialog& d) {
      auto& s = static_cast<CSelectDriveDlg&>(d);
      s.Drives()->setCurrentIndex(1);
      s.OnOK();
      stillOpen = true;
      // After Yes the dialog has already ended with OK, so this return value counts only in the No
      // pass, where the dialog is still open.
      return IDCANCEL;
    });
    const int r = dlg.DoModal();
    ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{163});
    EXPECT_TRUE(
        boxes.shown()[0].text.startsWith("Photoforge is unable to read the CD-ROM in drive /dev/sr6. Make sure"));
    EXPECT_EQ(r, answer == IDYES ? IDOK : IDCANCEL);
    if (answer == IDYES) {
      EXPECT_EQ(dlg.result, "/dev/sr6");
    }
    (void)stillOpen;
  }
  // Read after both passes, so it shows the state left by Yes, which runs last.
  EXPECT_EQ(platform::Profile(kPcdforgeProductKey).GetProfileString("Paths", "ImagePath", ""), "/dev/sr6");
}

// Covers both guards of the ten-character limit: the edit box cuts what is typed, and OK refuses a
// longer text that got in some other way.
TEST_F(PcdViewDialogs, FindTextsOfElevenCharactersAreRefused) {
  CFindDlg dlg(true);
  dlg.findText = "sun";
  int result = 0;
  CDialog::setModalRunner([&](CDialog& d) {
    auto* edit = FindControl<QLineEdit>(d, 1051);
    EXPECT_TRUE(FindControl<QRadioButton>(d, 1049)->isChecked());
    saveScreenshot(grabImage(&d), "pcdforge_find");
    edit->setText("abcdefghijk");
    EXPECT_EQ(edit->text().size(), 10);  // typing stops at ten
    edit->setMaxLength(32767);           // pasted past the limit: OK refuses it
    edit->setText("abcdefghijk");
    d.OnOK();
    // One message and no result yet: the dialog stays open, so the shorter text below can be
    // confirmed in the same run.
    EXPECT_EQ(boxes.shown().size(), 1u);
    edit->setText("abcdefghij");
    // Button 1049 was checked for a search upwards; choosing 1050 must come back as direction 1.
    FindControl<QRadioButton>(d, 1050)->setChecked(true);
    d.OnOK();
    return 0;
  });
  result = dlg.DoModal();
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.findText, "abcdefghij");
  EXPECT_EQ(dlg.direction, 1);
}

// Checks the order of the list (parent, folders, files), the filter on the extension in either
// case, moving between folders, and what OK hands to the callback.
TEST_F(PcdViewDialogs, ShowPcdFilesListsTheParentFoldersAndPcdFilesOnly) {
  const fs::path dir = home() / "pics";
  for (const char* f : {"b.pcd", "A.PCD", "notes.txt", "c.jpg", "zz/x.pcd"}) {
    // Creating the parent first lets "zz/x.pcd" produce the folder zz with one image in it, which
    // is used for the walk below.
    fs::create_directories((dir / f).parent_path());
    writeFile(dir / f, {1, 2, 3});
  }
  fs::create_directories(dir / "Folder");
  std::string gotFolder;
  std::vector<std::string> gotNames;
  CShowPcdFilesDlg dlg(dir.string(), [&](const std::string& folder, const std::vector<std::string>& names) {
    gotFolder = folder, gotNames = names;
  });
  CDialog::setModalRunner([&](CDialog& d) {
    auto& s = static_cast<CShowPcdFilesDlg&>(d);
    std::vector<std::string> names;
    for (const auto& i : s.Items()) names.push_back(i.parent ? ".." : i.folder ? i.name + "/" : i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"..", "Folder/", "zz/", "A.PCD", "b.pcd"}));
    EXPECT_EQ(s.Items()[3].size, 3u);
    saveScreenshot(grabImage(&s), "pcdforge_show_pcd_files");
    // Into a folder and back.
    s.List()->setCurrentRow(2);
    s.OnDoubleClick();
    // Row 2 was "zz/", so the list now holds the parent entry and x.pcd; row 0 then leads back to
    // the five entries.
    EXPECT_EQ(s.Items().size(), 2u);
    s.List()->setCurrentRow(0);
    s.OnDoubleClick();
    EXPECT_EQ(s.Items().size(), 5u);
    // An unreadable folder typed in: the last good one comes back.
    s.FolderEdit()->setText(QString::fromStdString((dir / "missing").string()));
    EXPECT_FALSE(s.Refresh());
    EXPECT_EQ(s.FolderEdit()->text().toStdString(), dir.string());
    // Selects the parent entry, A.PCD and zz, with zz last. The result must follow the list order
    // instead, leave out the parent and name the folder without its slash.
    s.List()->item(0)->setSelected(true);
    s.List()->item(3)->setSelected(true);
    s.List()->item(2)->setSelected(true);
    s.OnOK();
    return 0;
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(gotFolder, dir.string());
  EXPECT_EQ(gotNames, (std::vector<std::string>{"zz", "A.PCD"}));
  // OK also stores the folder as the image path.
  EXPECT_EQ(platform::Profile(kPcdforgeProductKey).GetProfileString("Paths", "ImagePath", ""), dir.string());
}

// Help opens pcdforge's section of the help page the programs ship.
TEST_F(PcdViewDialogs, ShowPcdFilesHelpOpensTheProgramsSection) {
  // The dialog without its owner: the program's section, as pcdforge's main window names it.
  const ui::testing::ProgramHelpSectionScope section(QStringLiteral("pcdforge"));
  CShowPcdFilesDlg dlg(home().string(), [](const std::string&, const std::vector<std::string>&) {});
  std::vector<QUrl> opened;
  // While the recorder lives, pages asked for are collected in opened, which is inspected once the
  // dialog has closed.
  const ui::testing::HelpRecorder recording(opened);
  CDialog::setModalRunner([&](CDialog& d) {
    auto* help = FindControl<QPushButton>(d, 57669);
    // ASSERT_NE returns without a value and cannot be used in a lambda that returns one, so the
    // pointer is checked again before the click.
    EXPECT_NE(help, nullptr);
    if (help) help->click();
    return IDCANCEL;
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].fragment(), "pcdforge");
  EXPECT_EQ(opened[0].fileName(), "discforge.html");
}

// "Browse..." asks for a folder picker that offers Help, as pcdforge's other windows do.
TEST_F(PcdViewDialogs, ShowPcdFilesBrowseAsksForAFolderPickerWithHelp) {
  CShowPcdFilesDlg dlg(home().string(), [](const std::string&, const std::vector<std::string>&) {});
  // Must exist before the runner presses Browse, as it records the request that is examined
  // afterwards.
  ui::ScriptedFileDialogs files;
  CDialog::setModalRunner([&](CDialog& d) {
    static_cast<CShowPcdFilesDlg&>(d).OnBrowse();
    return IDCANCEL;
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(files.shown().size(), 1u);
  EXPECT_TRUE(files.shown()[0].folder);
  EXPECT_TRUE(files.shown()[0].help);
}

// The tests give each slide its own width, so Current()->Width() tells which one is on show.
std::unique_ptr<CDib> slide(int w, int h) { return std::make_unique<CDib>(w, h, 24, nullptr, false); }

// Time passes only through clock.advance, and the dialog notices it only on a tick, so the test
// can stop just before and exactly at the two-second limit.
TEST_F(PcdViewDialogs, TheAutomaticSlideShowMovesOnAfterTwoSecondsOfTheClock) {
  CSlideShowDlg dlg(true, 2);
  dlg.SetTitle("Brief: one");
  dlg.SetNameText("IMG0001.PCD");
  dlg.SetPending(slide(192, 128));
  // The count includes the slide already pending; once the second one is shown, nothing remains.
  dlg.SetRemaining(2);
  int result = -1;
  CDialog::setModalRunner([&](CDialog& d) {
    auto& s = static_cast<CSlideShowDlg&>(d);
    EXPECT_TRUE(s.Automatic());
    EXPECT_EQ(timers.period(&s, CSlideShowDlg::kTimer), 445u);
    EXPECT_EQ(s.Current()->Width(), 192);
    EXPECT_EQ(s.PictureSize(), QSize(210, 210));  // the larger side both ways, and the button's size
    saveScreenshot(grabImage(&s), "pcdforge_slide_show");
    // The second slide is ready early, so only the clock holds it back.
    s.SetPending(slide(30, 50));
    clock.advance(1990);
    timers.tick(&s, CSlideShowDlg::kTimer);
    EXPECT_EQ(s.Current()->Width(), 192);  // not yet
    // 1990 and 10 make exactly 2000 milliseconds, which must already be enough.
    clock.advance(10);
    timers.tick(&s, CSlideShowDlg::kTimer);
    EXPECT_EQ(s.Current()->Width(), 30);
    EXPECT_EQ(s.Remaining(), 0);
    clock.advance(2000);
    timers.tick(&s, CSlideShowDlg::kTimer);  // the last one shown long enough: closes
    return -1;
  });
  // The runner returned -1, so IDOK can come only from the dialog closing itself after the last
  // slide.
  result = dlg.DoModal();
  EXPECT_EQ(result, IDOK);
}

// Covers a Next pressed too early and the special case of a single picture.
TEST_F(PcdViewDialogs, ManualSlideShowNextAndOnePictureCancel) {
  {
    CSlideShowDlg dlg(false, 2);
    dlg.SetPending(slide(20, 20));
    dlg.SetRemaining(3);
    CDialog::setModalRunner([&](CDialog& d) {
      auto& s = static_cast<CSlideShowDlg&>(d);
      EXPECT_EQ(s.Button()->text(), "Next");
      // The request must be remembered: the first tick finds no picture, and the tick after
      // SetPending shows the new one without a second press.
      s.OnOK();  // asked before the view has the picture
      timers.tick(&s, CSlideShowDlg::kTimer);
      s.SetPending(slide(25, 20));
      timers.tick(&s, CSlideShowDlg::kTimer);
      EXPECT_EQ(s.Current()->Width(), 25);
      return IDCANCEL;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  CSlideShowDlg one(true, 2);
  one.SetPending(slide(20, 20));
  one.SetRemaining(1);
  CDialog::setModalRunner([&](CDialog& d) {
    auto& s = static_cast<CSlideShowDlg&>(d);
    // With one picture there is nothing to move on to, so the automatic mode asked for is dropped
    // and the button reads Cancel. Pressing it still ends the dialog with OK.
    EXPECT_FALSE(s.Automatic());
    EXPECT_EQ(s.Button()->text(), "Cancel");
    s.Button()->click();
    return -1;
  });
  EXPECT_EQ(one.DoModal(), IDOK);
}

// The number takes at least three digits, and more when the count needs them. Short names have 8
// characters for base and number: 12 images leave 5, 1000 leave 4, 65535 leave 3. Long names have
// 30 including ".PCD": 12 images leave 23, 1000 leave 22. Short names are also put into capitals.
TEST_F(PcdViewDialogs, RenameAllCutsToTheLimitTheNumbersLeave) {
  struct Case {
    bool longNames;
    int images;
    int limit;
    QString typed, kept;
  } cases[] = {
      {false, 12, 5, "holiday", "HOLID"},
      {false, 999, 5, "abcde", "ABCDE"},
      {false, 1000, 4, "abcde", "ABCD"},  // "%03d" gives 1000: four digits
      {false, 65535, 3, "abcd", "ABC"},
      {true, 1000, 22, "Holiday", "Holiday"},
      {true, 12, 23, "TheLongestHolidayEverInSun", "TheLongestHolidayEverIn"},  // 23 + "001.PCD" is 30
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.images);
    boxes.clear();
    CRenameAllDlg dlg(c.longNames, c.images);
    EXPECT_EQ(dlg.Limit(), c.limit);
    CDialog::setModalRunner([&](CDialog& d) {
      auto& s = static_cast<CRenameAllDlg&>(d);
      s.Edit()->setText(c.typed);
      // QLineEdit sends textEdited only for the user's own typing, not for setText, so the signal
      // is sent by hand to reach the dialog's check.
      emit s.Edit()->textEdited(c.typed);
      EXPECT_EQ(s.Edit()->text(), c.kept);
      if (c.images == 12) saveScreenshot(grabImage(&s), "pcdforge_rename_all");
      s.OnOK();
      return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.baseName, c.kept);
    EXPECT_EQ(dlg.example, "Example: " + c.kept + "001.PCD");
    // The message belongs to texts that lose characters. A text of exactly the limit, such as
    // "abcde" with 999 images, passes without one.
    const bool cut = c.typed.size() > c.limit;
    if (cut) {
      ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{61716});
      EXPECT_EQ(boxes.shown()[0].text, QString("Please enter no more than %1 characters.").arg(c.limit));
      EXPECT_EQ(boxes.shown()[0].flags, ui::MB_ICONEXCLAMATION);
    } else {
      EXPECT_TRUE(boxes.shown().empty());
    }
    // Every number the layout needs still makes a name of the convention.
    char last[16];
    // Forms the longest number the layout will use, to prove the limit from the finished name and
    // not just from the expected value. Short names are measured without their extension, long
    // ones with it.
    std::snprintf(last, sizeof last, "%03d", c.images);
    if (!c.longNames)
      EXPECT_LE(dlg.baseName.size() + std::strlen(last), 8u);
    else
      EXPECT_LE(dlg.baseName.size() + std::strlen(last) + 4, 30u);
  }
  // An empty base name is accepted by OK, and then there is no example either.
  CRenameAllDlg empty(false, 3);
  CDialog::setModalRunner([&](CDialog& d) {
    emit static_cast<CRenameAllDlg&>(d).Edit()->textEdited("");
    d.OnOK();
    return 0;
  });
  EXPECT_EQ(empty.DoModal(), IDOK);
  EXPECT_TRUE(empty.baseName.isEmpty());
  EXPECT_TRUE(empty.example.isEmpty());
}

// Goes through three boxes in turn: the disc's, the source image's and the layout image's, the
// last with a callback that may refuse a new name.
TEST_F(PcdViewDialogs, PropertyBoxesTheirLabelsAndARefusedName) {
  CSourceDiskPropsDlg disk;
  // These two flags choose the labels: a folder source gives "Source Disk:", and a missing volume
  // label turns the label field into "Serial Number:".
  disk.folderSource = true, disk.noVolumeLabel = true;
  disk.formatText = "/home/u/pics", disk.labelText = "A12345678901", disk.imageCount = 3;
  CDialog::setModalRunner([&](CDialog& d) {
    EXPECT_EQ(FindControl<QLabel>(d, 1002)->text(), "Source Disk:");
    EXPECT_EQ(FindControl<QLabel>(d, 1003)->text(), "Serial Number:");
    EXPECT_EQ(FindControl<QLineEdit>(d, 1009)->text(), "3");
    saveScreenshot(grabImage(&d), "pcdforge_source_disk_properties");
    return IDOK;
  });
  disk.DoModal();

  CSourceImagePropsDlg image;
  image.fileName = "IMG0001.PCD", image.size = "4096", image.created = "1996-03-01   10:00", image.brief = "sunset";
  CDialog::setModalRunner([&](CDialog& d) {
    saveScreenshot(grabImage(&d), "pcdforge_source_image_properties");
    // A right click anywhere in the box must close it with OK. sendEvent delivers at once, so the
    // event can live on the stack.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&d, &click);
    return -1;
  });
  EXPECT_EQ(image.DoModal(), IDOK);

  int renames = 0;
  // Gets the position set below as its index and the text by reference. Returning false refuses
  // the name, which here is any but GOOD.PCD.
  CImagePropsDlg props([&](std::string& text, int index) {
    ++renames;
    EXPECT_EQ(index, 4);
    return text == "GOOD.PCD";
  });
  props.position = 4, props.folderSource = true;
  props.originalName = "IMG0005.PCD", props.newName = "", props.sourceType = "/home/u/pics [A1]";
  CDialog::setModalRunner([&](CDialog& d) {
    EXPECT_EQ(FindControl<QLabel>(d, 1036)->text(), "Source Disk:");
    EXPECT_EQ(ui::WindowFaults(d), QStringList());  // each field the user types in has its Alt key
    saveScreenshot(grabImage(&d), "pcdforge_image_properties");
    auto* name = FindControl<QLineEdit>(d, 1021);
    name->setText("TAKEN.PCD");
    d.OnOK();  // refused: stays open, the name box reset
    // The callback left the text unchanged, so the refused name is still in the box.
    EXPECT_EQ(name->text(), "TAKEN.PCD");
    name->setText("GOOD.PCD");
    d.OnOK();
    return 0;
  });
  EXPECT_EQ(props.DoModal(), IDOK);
  // One call for each OK: the refused name and the accepted one.
  EXPECT_EQ(renames, 2);
}

}  // namespace
}  // namespace photocd
