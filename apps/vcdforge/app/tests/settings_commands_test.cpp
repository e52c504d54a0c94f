// The commands around the layout, run from the frame's menu over the real sheets and dialogs:
// File > Preferences stores the General page's choices (read back by the next sheet and by File
// New), View > Options resizes the thumbnails and stores the size the document reads at its next
// start, Validate Layout opens the validation dialog, View > Discforge reaches discforge through
// the document's links, the File menu lists the last layouts saved or opened and opens them again
// (also after a restart), and Help Topics asks the viewer for the program's section of the page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>

#include <chrono>
#include <fstream>
#include <memory>

#include "apps/vcdforge/app/app_strings.h"
#include "apps/vcdforge/app/main_frame.h"
#include "apps/vcdforge/app/reelfx_app.h"
#include "apps/vcdforge/app/registration.h"
#include "apps/vcdforge/create/validate_dlg.h"
#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/panes/layout_views.h"
#include "apps/vcdforge/prefs/pref_pages.h"
#include "platform/core/paths.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/control_names.h"
#include "ui/core/file_dialog.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/property_sheet.h"
#include "ui/core/strings.h"
#include "ui/core/testing/ui_testing.h"

namespace vcdforge::app {
namespace {

namespace pt = platform::testing;
namespace uit = ui::testing;

struct CountingLinks : DocumentLinks {
  int shown = 0;
  bool EmptyDiscLayout() override { return true; }
  void ShowDiscforge() override { ++shown; }
};

class SettingsCommandsTest : public pt::HomeFixture {
 protected:
  void SetUp() override {
    pt::HomeFixture::SetUp();
    ui::setStringTable(&ProgramStrings());
    ASSERT_TRUE(profile.WriteProfileInt("Settings", "bShowSplash", 0));
    ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnLaunch", 0));
    start();
  }
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    app.reset();
    ui::setStringTable(nullptr);
    pt::HomeFixture::TearDown();
  }
  void start() {
    app.reset();
    CReelfxApp::Services s;
    s.discforgeInstalled = [] { return true; };
    s.document.links = &links;
    s.runWizard = [this](int, const QString&, QWidget*) {
      ++wizards;
      return 2;
    };
    s.systemTemp = home().string();
    app = std::make_unique<CReelfxApp>(std::move(s), profile);
    ASSERT_EQ(app->InitInstance(ParseCommandLine(""), "/opt/halvane/vcdforge"), std::nullopt);
    QApplication::processEvents();
  }
  // The menu command as the user picks it: enabled, then triggered.
  void pick(unsigned id) {
    QAction* action = uit::findCommand(app->Frame(), id);
    ASSERT_NE(action, nullptr) << id;
    app->Frame()->bars().updateMenu(app->Frame()->bars().popup(0));
    ASSERT_TRUE(app->Frame()->CommandState(id).enabled()) << id;
    action->trigger();
    QApplication::processEvents();
  }
  // Answers the next sheet: `script` changes its controls, then OK.
  void answerSheet(std::function<void(ui::CPropertySheet&)> script) {
    ui::CDialog::setModalRunner([this, script](ui::CDialog& d) {
      auto* sheet = dynamic_cast<ui::CPropertySheet*>(&d);
      if (!sheet) return int(ui::IDCANCEL);
      sheet->show();
      QApplication::processEvents();
      sheetCaption = sheet->windowTitle();
      pages.clear();
      for (int i = 0; i < sheet->GetPageCount(); ++i) pages << sheet->GetPage(i)->caption();
      script(*sheet);
      sheet->OnOK();
      return sheet->result();
    });
  }
  template <typename W = QAbstractButton>
  static W* control(ui::CPropertySheet& sheet, int id) {
    W* w = ui::FindControl<W>(sheet, id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QStringList fileMenuEntries() {
    QMenu* file = app->Frame()->bars().popup(0);
    emit file->aboutToShow();
    QStringList texts;
    for (QAction* a : file->actions()) {
      const unsigned id = a->property("commandId").toUInt();
      if (id >= 57616 && id < 57620 && a->isEnabled()) texts << a->text();
    }
    return texts;
  }

  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  platform::Profile profile{kProfileKey};
  CountingLinks links;
  int wizards = 0;
  QString sheetCaption;
  QStringList pages;
  std::unique_ptr<CReelfxApp> app;
};

TEST_F(SettingsCommandsTest, PreferencesStoreTheGeneralChoicesThatStartUpAndFileNewRead) {
  answerSheet([](ui::CPropertySheet& sheet) {
    // As stored before: the start-up window and the wizard at start-up off, the wizard on File New.
    EXPECT_FALSE(control(sheet, CPrefGen::kShowSplash)->isChecked());
    EXPECT_FALSE(control(sheet, CPrefGen::kWizardAtStart)->isChecked());
    EXPECT_TRUE(control(sheet, CPrefGen::kWizardOnFileNew)->isChecked());
    control(sheet, CPrefGen::kShowSplash)->click();
    control(sheet, CPrefGen::kEmptyLayoutOnFileNew)->click();
  });
  pick(ID_PREFERENCES);
  EXPECT_EQ(sheetCaption, "Halvane Reelforge Preferences");
  EXPECT_EQ(pages, (QStringList{"General", "Disc creation"}));
  EXPECT_EQ(profile.GetProfileInt("Settings", "bShowSplash", -1), 1);
  EXPECT_EQ(profile.GetProfileInt("Wizard", "bLoadOnLaunch", -1), 0);
  EXPECT_EQ(profile.GetProfileInt("Wizard", "bLoadOnFileNew", -1), 0);

  // File New now makes an empty layout without the wizard.
  ui::CDialog::setModalRunner(nullptr);
  pick(ID_FILE_NEW);
  EXPECT_EQ(wizards, 0);

  // The next sheet shows what was stored, and the disc creation page stores its own section.
  answerSheet([](ui::CPropertySheet& sheet) {
    EXPECT_TRUE(control(sheet, CPrefGen::kShowSplash)->isChecked());
    EXPECT_TRUE(control(sheet, CPrefGen::kEmptyLayoutOnFileNew)->isChecked());
    control(sheet, CPrefGen::kWizardOnFileNew)->click();
    ASSERT_TRUE(sheet.SetActivePage(1));
  });
  pick(ID_PREFERENCES);
  EXPECT_EQ(profile.GetProfileInt("Wizard", "bLoadOnFileNew", -1), 1);
  EXPECT_EQ(profile.GetProfileInt("Temp Directories", "bUseWinTempDir", -1), 1);
  ui::CDialog::setModalRunner(nullptr);
  pick(ID_FILE_NEW);
  EXPECT_EQ(wizards, 1);
}

TEST_F(SettingsCommandsTest, OptionsResizeTheThumbnailsAndTheNextStartReadsTheSize) {
  EXPECT_EQ(app->Document()->m_nThumbSize, 87);  // medium, the default
  answerSheet([](ui::CPropertySheet& sheet) {
    EXPECT_TRUE(control(sheet, CViewOpt::kMedium)->isChecked());
    EXPECT_EQ(control<QLineEdit>(sheet, CViewOpt::kSizeEdit)->text(), "88");
    control(sheet, CViewOpt::kLarge)->click();
    EXPECT_EQ(control<QLineEdit>(sheet, CViewOpt::kSizeEdit)->text(), "116");
  });
  pick(ID_VIEW_OPTIONS);
  EXPECT_EQ(sheetCaption, "Options");
  EXPECT_EQ(pages, QStringList{"VCD Layout"});
  EXPECT_EQ(app->Document()->m_nThumbSize, 116);
  EXPECT_EQ(profile.GetProfileInt("View Options", "nImageSizeVal", -1), 2);
  EXPECT_EQ(profile.GetProfileInt("View Options", "nImageCustomSize", -1), 0);

  // Entering the size box chooses Custom.
  answerSheet([](ui::CPropertySheet& sheet) {
    QLineEdit* size = control<QLineEdit>(sheet, CViewOpt::kSizeEdit);
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(size, &in);
    EXPECT_TRUE(control(sheet, CViewOpt::kCustom)->isChecked());
    size->setText("100");
  });
  pick(ID_VIEW_OPTIONS);
  EXPECT_EQ(app->Document()->m_nThumbSize, 100);
  EXPECT_EQ(profile.GetProfileInt("View Options", "nImageSizeVal", -1), 3);
  EXPECT_EQ(profile.GetProfileInt("View Options", "nImageCustomSize", -1), 100);
  start();
  EXPECT_EQ(app->Document()->m_nThumbSize, 100);

  // A custom size that is no number is stored as 50.
  answerSheet([](ui::CPropertySheet& sheet) { control<QLineEdit>(sheet, CViewOpt::kSizeEdit)->setText("big"); });
  pick(ID_VIEW_OPTIONS);
  EXPECT_EQ(profile.GetProfileInt("View Options", "nImageCustomSize", -1), 50);
  EXPECT_EQ(app->Document()->m_nThumbSize, 50);
}

// A sheet whose settings cannot be written says so once it closes (both commands).
TEST_F(SettingsCommandsTest, SettingsThatCannotBeWrittenAreReported) {
  // The user hive becomes a folder: no write into it can succeed, whoever runs the test.
  const std::filesystem::path hive = platform::configurationRoot() / "user.reg";
  ASSERT_TRUE(std::filesystem::remove(hive));
  ASSERT_TRUE(std::filesystem::create_directory(hive));
  for (unsigned command : {unsigned(ID_PREFERENCES), unsigned(ID_VIEW_OPTIONS)}) {
    boxes.clear();
    answerSheet([](ui::CPropertySheet&) {});
    pick(command);
    ASSERT_EQ(boxes.shown().size(), 1u) << command;
    EXPECT_TRUE(boxes.shown()[0].text.startsWith("The settings could not be saved: "))
        << boxes.shown()[0].text.toStdString();
  }
}

TEST_F(SettingsCommandsTest, ValidateLayoutAndViewDiscforgeFromTheMenu) {
  QStringList lines;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto* v = dynamic_cast<CValidateDlg*>(&d);
    if (!v) return int(ui::IDCANCEL);
    v->show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!v->finished() && std::chrono::steady_clock::now() < deadline) QApplication::processEvents();
    for (int i = 0; i < v->list()->count(); ++i) lines << v->list()->item(i)->text();
    v->OnOK();
    return v->result();
  });
  pick(ID_VALIDATE_LAYOUT);
  // A new layout holds nothing to put on a disc.
  EXPECT_EQ(lines, QStringList{QString::fromStdString(LoadString(IDS_LAYOUT_EMPTY))});

  pick(ID_SHOW_DISCFORGE);
  EXPECT_EQ(links.shown, 1);
}

TEST_F(SettingsCommandsTest, RecentLayoutsAreListedAndReopenedAfterARestart) {
  EXPECT_TRUE(fileMenuEntries().isEmpty());
  EXPECT_FALSE(app->Frame()->CommandState(57616).enabled());
  const std::string first = (home() / "first.vcl").string(), second = (home() / "second.vcl").string();
  for (const std::string& path : {first, second}) {
    files.answer(QString::fromStdString(path));
    pick(ID_FILE_SAVE_AS);
  }
  EXPECT_EQ(fileMenuEntries(),
            (QStringList{QString::fromStdString("&1 " + second), QString::fromStdString("&2 " + first)}));

  start();
  EXPECT_TRUE(app->PathName().empty());
  EXPECT_EQ(fileMenuEntries().size(), 2);
  pick(57617);
  EXPECT_EQ(app->PathName(), first);
  EXPECT_EQ(fileMenuEntries().first(), QString::fromStdString("&1 " + first));

  // A layout that is gone is reported and leaves the list.
  std::filesystem::remove(second);
  pick(57617);
  EXPECT_EQ(boxes.shown().back().text.toStdString(), second + " could not be opened: no such file or directory.");
  EXPECT_EQ(fileMenuEntries(), QStringList{QString::fromStdString("&1 " + first)});
}

TEST_F(SettingsCommandsTest, HelpTopicsOpensTheProgramsSection) {
  std::ofstream(home() / "discforge.html") << "<html></html>";
  std::vector<QUrl> shown;
  const ui::testing::HelpRecorder recording(shown, QString::fromStdString(home().string()));
  pick(ui::kHelpTopicsCommand);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].toLocalFile(), QString::fromStdString((home() / "discforge.html").string()));
  EXPECT_EQ(shown[0].fragment(), "vcdforge");
}

// The tool bar's question mark (Context Help, Shift+F1) is offered; the next click opens the
// program's section.
TEST_F(SettingsCommandsTest, ContextHelpOpensTheProgramsSectionAtTheNextClick) {
  std::ofstream(home() / "discforge.html") << "<html></html>";
  std::vector<QUrl> shown;
  const ui::testing::HelpRecorder recording(shown, QString::fromStdString(home().string()));
  pick(ui::kContextHelpCommand);
  EXPECT_TRUE(ui::InContextHelpMode());
  QWidget* frame = app->Frame();
  const QPointF at(10, 10);
  QMouseEvent press(QEvent::MouseButtonPress, at, frame->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(frame, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, frame->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(frame, &release);
  QApplication::processEvents();
  EXPECT_FALSE(ui::InContextHelpMode());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].fragment(), "vcdforge");
}

}  // namespace
}  // namespace vcdforge::app
