/*
 * Tests the wave editor application from start to exit: command-line switches, the hand-over from
 * a second start to the running one, drag and drop, dialogs, the recent-file list, and what ends
 * up in the registry and on disk. The fixture points the settings, the XDG directories and the
 * working directory at temporary places and answers modal dialogs by script. A test then usually
 * starts a CWAVEApp with InitInstance, triggers commands by number through the frame's command
 * bars, and checks documents, files or registry values. Where a test looks at what a finished run
 * left behind, ExitInstance has to come first.
 */
#include "apps/waveedit/app/wave_app.h"

#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/wave_dialogs.h"
#include "apps/waveedit/model/temp_file_list.h"
#include "apps/waveedit/model/wave_registration.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "model/common/desktop_registration.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/command_bars.h"
#include "ui/core/file_dialog.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace waveedit {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegistryKey;
using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;
using ui::CDialog;

// Each test gets its own home, a separate working directory and a hook in place of modal dialogs,
// so no dialog waits for a user. Tests set runner to act on a dialog and read shown to see which
// ones came up.
class AppTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    // The base set-up goes first because the lines below build their paths from home().
    HomeFixture::SetUp();
    ::setenv("XDG_DATA_HOME", (home() / "xdg-data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home() / "xdg-config").c_str(), 1);
    // Appending an empty path component leaves a trailing separator, so tests can form a file's
    // path by plain concatenation, as in wd + "T.WRK".
    wd = (work.path() / "").string();
    ASSERT_TRUE(
        RegistryKey(Hive::currentUser, std::string(kProductKey) + "\\Directories").setString("WorkingDirectory", wd));
    // The template id is recorded before the dialog is answered, so shown lists a dialog even when
    // no runner is set. Without a runner the answer is Cancel, which keeps a start-up dialog from
    // stopping a test that does not care about it.
    CDialog::setModalRunner([this](CDialog& d) {
      shown.push_back(d.templateId());
      return runner ? runner(d) : ui::IDCANCEL;
    });
  }
  void TearDown() override {
    // The installed lambda captures this fixture, so it must be gone before the fixture is
    // destroyed.
    CDialog::setModalRunner(nullptr);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    HomeFixture::TearDown();
  }
  std::string configHome() { return common::registrationConfigHome(); }
  // Every file below the configuration root, with its bytes.
  std::map<std::string, std::vector<std::uint8_t>> snapshot() {
    // The walk starts at home() and so takes in xdg-data as well as xdg-config. Keys are full
    // paths, so comparing two snapshots catches added, removed and changed files; an empty
    // directory does not show up.
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(home()))
      if (e.is_regular_file()) out[e.path().string()] = readFile(e.path());
    return out;
  }

  // The working directory stored in the registry; wd is the same path as a string with its
  // trailing separator.
  TempDir work;
  std::string wd;
  std::vector<unsigned> shown;
  // Plays the user for a modal dialog: it may click its widgets and returns the result code the
  // caller will see. Empty means Cancel.
  std::function<int(CDialog&)> runner;
};

// The save question as the user meets it: "Save changes to <path> ?" with OK and Cancel, and
// Enter answers Cancel, so nothing is saved by a key pressed in passing.
TEST_F(AppTest, TheSaveQuestionAnswersCancelToEnter) {
  AppDocPrompts prompts;
  QString text;
  // ConfirmSave blocks until the box is answered, so the key press has to be queued beforehand;
  // the timer fires inside the box's own event loop.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        // The text is copied before the key press, since the box closes on it.
        text = box->text();
        QTest::keyClick(box, Qt::Key_Return);
      }
  });
  EXPECT_FALSE(prompts.ConfirmSave("/home/user/take 1.wav"));
  EXPECT_EQ(text, "Save changes to /home/user/take 1.wav ?");
}

TEST_F(AppTest, RegserverWritesNothing) {
  {
    // The earlier run matters: with files already in place, the snapshots below can show a rewrite
    // or a removal, not just a new file.
    CWAVEApp first;  // a normal run leaves settings, the entry and a lock behind
    ASSERT_TRUE(first.InitInstance({}));
    first.ExitInstance();
  }
  ASSERT_TRUE(fs::exists(home() / "xdg-data/applications" / kDesktopFile));
  const auto before = snapshot();
  // The switch is tried alone and after a file name, so its position must not matter, and the path
  // beside it must not start a normal run.
  for (const QStringList& args : {QStringList{"/REGSERVER"}, QStringList{"a.wav", "/REGSERVER"}}) {
    CWAVEApp app;
    EXPECT_FALSE(app.InitInstance(args));
    app.ExitInstance();
    EXPECT_EQ(snapshot(), before);
  }
  // A switch is a whole argument: a path that contains one is a path.
  EXPECT_FALSE(CWAVEApp::HasSwitch({"/music/REGSERVER/x.wav"}, "/REGSERVER"));
  EXPECT_FALSE(CWAVEApp::HasSwitch({"x/UNREGSERVER"}, "/UNREGSERVER"));
}

TEST_F(AppTest, UnregserverRemovesTheEditorsTracesOnly) {
  {
    CWAVEApp first;
    ASSERT_TRUE(first.InitInstance({}));
    first.ExitInstance();
  }
  // Two MIME types with different owners: audio/x-wav belongs to another program and must keep its
  // default, while audio/wav belongs to this editor and must end up with none.
  ASSERT_TRUE(common::setMimeDefault(configHome(), {"audio/x-wav"}, "other.desktop"));
  ASSERT_TRUE(common::setMimeDefault(configHome(), {"audio/wav"}, kDesktopFile));
  // A neighbouring key under the same parent, to show that only the editor's own branch is deleted
  // and not the parent above it.
  ASSERT_TRUE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge").setDword("x", 1));
  CWAVEApp app;
  EXPECT_FALSE(app.InitInstance({"/UNREGSERVER"}));
  app.ExitInstance();
  EXPECT_FALSE(RegistryKey(Hive::currentUser, std::string(kProductKey)).exists());
  EXPECT_TRUE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge").exists());
  EXPECT_FALSE(fs::exists(home() / "xdg-data/applications" / kDesktopFile));
  EXPECT_EQ(common::mimeDefault(configHome(), "audio/x-wav"), "other.desktop");
  EXPECT_EQ(common::mimeDefault(configHome(), "audio/wav"), "");
}

TEST_F(AppTest, StartCleansListedLeftoversAndOpensTheArgument) {
  TempDir elsewhere;
  // Two leftovers with the same name, both listed, but only one in the working directory. The
  // clean-up has to go by the full path: the first is deleted, and the one elsewhere stays
  // although it is listed.
  writeFile(work / "T.WRK", {1});
  writeFile(elsewhere / "T.WRK", {2});
  RegisterTempFile(wd + "T.WRK");
  RegisterTempFile((elsewhere / "T.WRK").string());
  testing::writeWave(elsewhere / "song.wav", 2, 2, 44100, 1000);
  CWAVEApp app;
  ASSERT_TRUE(app.InitInstance({QString::fromStdString((elsewhere / "song.wav").string())}));
  EXPECT_FALSE(fs::exists(work / "T.WRK"));
  EXPECT_TRUE(fs::exists(elsewhere / "T.WRK"));
  ASSERT_EQ(app.documents().size(), 1u);
  EXPECT_TRUE(fs::exists(work / "song.WRK"));  // the new document's copy survives the clean-up
  EXPECT_EQ(app.mainWindow()->windowTitle(), "Tonewright 1.0 - song.wav");
  EXPECT_TRUE(fs::exists(home() / "xdg-data/applications" / kDesktopFile));

  // app is still running here. U.UND is listed and lies in the working directory, just like the
  // file deleted above, so its survival comes from the running instance and not from its place or
  // name.
  CWAVEApp none;  // a second start without a path opens nothing and cleans nothing
  writeFile(work / "U.UND", {3});
  RegisterTempFile(wd + "U.UND");
  EXPECT_FALSE(none.InitInstance({}));
  EXPECT_TRUE(fs::exists(work / "U.UND"));
}

TEST_F(AppTest, ASecondStartHandsItsPathsToTheRunningEditor) {
  TempDir files;
  testing::writeWave(files / "a.wav", 1, 1, 8000, 100);
  testing::writeWave(files / "b.wav", 1, 1, 8000, 100);
  CWAVEApp running;
  ASSERT_TRUE(running.InitInstance({}));
  ASSERT_TRUE(running.holdsInstanceLock());
  // A false result from InitInstance is the expected outcome here: the second start passes on its
  // paths and does not become an editor itself.
  CWAVEApp second;
  EXPECT_FALSE(second.InitInstance(
      {QString::fromStdString((files / "a.wav").string()), QString::fromStdString((files / "b.wav").string())}));
  // The paths arrive through the event loop, so events are pumped until both documents exist or
  // five seconds pass. A timeout is not reported here but shows as a mismatch in the comparison
  // below.
  QElapsedTimer t;
  t.start();
  while (running.documents().size() < 2 && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  std::vector<std::string> paths;
  for (CWAVEDoc* doc : running.documents()) paths.push_back(doc->GetPathName());
  // Sorted because the test does not fix the order in which the two documents open.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{(files / "a.wav").string(), (files / "b.wav").string()}));
}

// New makes the next free "Untitled Wave N.wav" of the working directory, an empty sound of the
// default format in a window of its own.
TEST_F(AppTest, NewMakesTheNextUntitledWave) {
  // Number 1 is taken by a file that is not even a sound; its existence alone counts. The two
  // calls to OnFileNew therefore get 2 and 3.
  writeFile(work / "Untitled Wave 1.wav", {1});
  CWAVEApp app;
  ASSERT_TRUE(app.InitInstance({}));
  ASSERT_TRUE(app.OnFileNew());
  ASSERT_TRUE(app.OnFileNew());
  std::vector<std::string> titles;
  for (CWAVEDoc* doc : app.documents()) {
    titles.push_back(doc->GetTitle());
    EXPECT_TRUE(doc->IsNewDocument());
    // The path stays empty although the file already exists on disk; the name is only in the
    // title.
    EXPECT_EQ(doc->GetPathName(), "");
    EXPECT_EQ(doc->GetSequence()->GetFrameCount(), 0u);
  }
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Untitled Wave 2.wav", "Untitled Wave 3.wav"}));
  EXPECT_TRUE(fs::exists(work / "Untitled Wave 3.wav"));
}

// Files dragged from a file manager onto the editor open as documents, whatever part of the frame
// they land on; one that is no sound is said, and the others open all the same. A drop that carries
// no file is refused.
TEST_F(AppTest, FilesDroppedOnTheFrameOpen) {
  TempDir files;
  testing::writeWave(files / "a.wav", 1, 1, 8000, 100);
  testing::writeWave(files / "b.wav", 2, 2, 22050, 100);
  writeFile(files / "notes.wav", {'h', 'i'});
  ui::ScriptedMessageBoxes boxes;
  CWAVEApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = qobject_cast<CMainFrame*>(app.mainWindow());
  ASSERT_TRUE(frame);
  // The events go to the MDI area's viewport, a child deep inside the frame, so the test fails if
  // only the frame's own surface takes drops.
  QWidget* target = frame->mdiArea()->viewport();
  const QPoint at = target->rect().center();
  // Follows Qt's order for a drag: the enter event comes first, and a drop is sent only if that
  // was accepted. The result is false when either step refuses.
  const auto drop = [&](QMimeData& data) {
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
  };

  // Plain text that reads like a file name but carries no URL, so it must not count as a file.
  QMimeData text;
  text.setText(QStringLiteral("a.wav"));
  EXPECT_FALSE(drop(text));

  QMimeData data;
  // The file that is no sound sits in the middle, so b.wav opens only if the failure before it
  // does not end the loop.
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString((files / "a.wav").string())),
                QUrl::fromLocalFile(QString::fromStdString((files / "notes.wav").string())),
                QUrl::fromLocalFile(QString::fromStdString((files / "b.wav").string()))});
  ASSERT_TRUE(drop(data));
  QElapsedTimer t;
  t.start();
  // Waits for both results, the two documents and the message, since either may come last.
  while ((app.documents().size() < 2 || boxes.shown().empty()) && t.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  std::vector<std::string> paths;
  for (CWAVEDoc* doc : app.documents()) paths.push_back(doc->GetPathName());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{(files / "a.wav").string(), (files / "b.wav").string()}));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_TRUE(boxes.shown()[0].text.startsWith(QString::fromStdString((files / "notes.wav").string()) +
                                               " could not be opened: "))
      << boxes.shown()[0].text.toStdString();
}

// Each row is one way to answer the start-up question, with the registry value and the default
// editor expected afterwards. In the second row an empty string is written, which is different
// from the third, where nothing is written at all.
TEST_F(AppTest, DialogDueOkAndCancel) {
  struct Row {
    const char* name;
    bool clickNo, check, cancel;
    const char* value;  // "Default Dialog" afterwards; nullptr: not written
    bool isDefault;
  } rows[] = {
      {"Yes, OK", false, false, false, "SHOW", true},
      {"No, don't show, OK", true, true, false, "", false},
      {"Cancel", false, false, true, nullptr, false},
  };
  for (const Row& r : rows) {
    (void)RegistryKey(Hive::currentUser, std::string(kProductKey) + "\\Settings").deleteValue("Default Dialog");
    // Together with the deleted registry value this makes the question due again, so no row
    // depends on the one before it.
    fs::remove(fs::path(configHome()) / "mimeapps.list");
    shown.clear();
    // The two checks on the untouched dialog run first, as the clicks below change that state. The
    // row's button handler is called directly, and the returned code is what the application sees
    // as the dialog's result.
    runner = [&](CDialog& d) {
      auto& dlg = dynamic_cast<CRegisterDefaultDlg&>(d);
      EXPECT_TRUE(dlg.yesButton()->isChecked());
      EXPECT_FALSE(dlg.dontShowBox()->isChecked());
      if (r.clickNo) dlg.noButton()->click();
      if (r.check) dlg.dontShowBox()->click();
      if (r.cancel)
        dlg.OnCancel();
      else
        dlg.OnOK();
      return r.cancel ? ui::IDCANCEL : ui::IDOK;
    };
    {
      CWAVEApp app;
      ASSERT_TRUE(app.InitInstance({}));
      app.ExitInstance();
    }
    // Compares the whole list, so a second dialog or a repeated question fails too.
    EXPECT_EQ(shown, std::vector<unsigned>{192}) << r.name;
    RegistryKey settings(Hive::currentUser, std::string(kProductKey) + "\\Settings");
    EXPECT_EQ(settings.hasValue("Default Dialog"), r.value != nullptr) << r.name;
    if (r.value) {
      // The fallback "x" keeps a missing value from passing as the empty string expected in the
      // second row.
      EXPECT_EQ(settings.getString("Default Dialog", "x"), r.value) << r.name;
    }
    EXPECT_EQ(IsDefaultWavEditor(configHome()), r.isDefault) << r.name;
  }
  // Not due: the editor is the default, or the user asked not to be asked.
  shown.clear();
  runner = nullptr;
  {
    // The Cancel row left no "Default Dialog" value, so being the default editor is what keeps the
    // question away here.
    ASSERT_TRUE(MakeDefaultWavEditor(configHome()));
    CWAVEApp app;
    ASSERT_TRUE(app.InitInstance({}));
  }
  EXPECT_TRUE(shown.empty());
}

// Open asks the file dialog service (the editor's own dialog unless tests script it) and opens
// the chosen file; a cancelled dialog opens nothing.
TEST_F(AppTest, OpenAsksAndOpensTheChosenFile) {
  ui::ScriptedFileDialogs dialogs;
  TempDir elsewhere;
  testing::writeWave(elsewhere / "picked.wav", 1, 2, 8000, 500);
  CWAVEApp app;
  ASSERT_TRUE(app.InitInstance({}));
  EXPECT_EQ(ui::fileDialogs(), &dialogs);
  auto* frame = static_cast<CMainFrame*>(app.mainWindow());
  ASSERT_TRUE(frame->commandBars().updateCommand(57601).enabled());
  // No answer has been queued yet, so the scripted dialog behaves as cancelled.
  frame->commandBars().findAction(57601)->trigger();
  EXPECT_TRUE(app.documents().empty());
  EXPECT_EQ(dialogs.shown().size(), 1u);
  // The answer is queued before the trigger because the dialog is asked and answered within it.
  dialogs.answer(QString::fromStdString((elsewhere / "picked.wav").string()));
  // Refreshing first brings the enabled state up to date; an action still marked disabled would
  // ignore its trigger.
  frame->RefreshCommands();
  frame->commandBars().findAction(57601)->trigger();
  ASSERT_EQ(app.documents().size(), 1u);
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_FALSE(dialogs.shown().back().save);
  EXPECT_TRUE(dialogs.shown().back().filter.startsWith("WAVE Files (*.wav)"));
  // Save As offers WAVE files and all files; cancelled, nothing is written.
  frame->RefreshCommands();
  ASSERT_TRUE(frame->commandBars().updateCommand(57604).enabled());
  frame->commandBars().findAction(57604)->trigger();
  ASSERT_EQ(dialogs.shown().size(), 3u);
  EXPECT_TRUE(dialogs.shown().back().save);
  EXPECT_EQ(dialogs.shown().back().filter, "WAVE Files (*.wav);;All Files (*)");
}

// The File menu lists the last files opened or saved as, newest first, and opens them again after
// a restart; a file that is gone leaves the list. Help Topics asks for the editor's section.
TEST_F(AppTest, RecentFilesAndHelpTopicsFromTheMenu) {
  ui::ScriptedFileDialogs dialogs;
  ui::ScriptedMessageBoxes boxes;
  TempDir elsewhere;
  const fs::path a = elsewhere / "a.wav", b = elsewhere / "b.wav", c = elsewhere / "c.wav";
  testing::writeWave(a, 1, 2, 8000, 500);
  testing::writeWave(b, 2, 2, 8000, 500);
  // Emits aboutToShow as opening the menu would, so the list is current, then collects the texts
  // of commands 57616 to 57619. Disabled entries are skipped, which leaves out a placeholder in an
  // empty list.
  const auto entries = [](CMainFrame* frame) {
    QMenu* file = frame->commandBars().popup(0);
    emit file->aboutToShow();
    QStringList texts;
    for (QAction* act : file->actions()) {
      const unsigned id = act->property("commandId").toUInt();
      if (id >= 57616 && id < 57620 && act->isEnabled()) texts << act->text();
    }
    return texts;
  };
  // The menu text for position n: for n = 1 it is "&1 " followed by the path, the digit being the
  // shortcut key.
  const auto entry = [](int n, const fs::path& p) {
    return QStringLiteral("&%1 %2").arg(n).arg(QString::fromStdString(p.string()));
  };
  {
    CWAVEApp app;
    ASSERT_TRUE(app.InitInstance({}));
    auto* frame = static_cast<CMainFrame*>(app.mainWindow());
    EXPECT_TRUE(entries(frame).isEmpty());
    EXPECT_FALSE(frame->commandBars().updateCommand(57616).enabled());
    for (const fs::path& p : {a, b}) {
      dialogs.answer(QString::fromStdString(p.string()));
      frame->RefreshCommands();
      frame->commandBars().findAction(57601)->trigger();
    }
    // Save As turns the open b.wav into c.wav. The new path goes to the top and b keeps its own
    // entry, which gives c, b, a.
    dialogs.answer(QString::fromStdString(c.string()));
    frame->RefreshCommands();
    ASSERT_TRUE(frame->commandBars().updateCommand(57604).enabled());
    frame->commandBars().findAction(57604)->trigger();
    ASSERT_TRUE(fs::exists(c));
    EXPECT_EQ(entries(frame), (QStringList{entry(1, c), entry(2, b), entry(3, a)}));

    const fs::path page = elsewhere / "discforge.html";
    writeFile(page, {'<', '/', '>'});
    std::vector<QUrl> help;
    const ui::testing::HelpRecorder recording(help, QString::fromStdString(elsewhere.path().string()));
    // Help > Help Topics, and the standard bar's Help button.
    for (unsigned id : {57667u, 57668u}) {
      ASSERT_TRUE(frame->commandBars().updateCommand(id).enabled()) << id;
      frame->commandBars().findAction(id)->trigger();
    }
    ASSERT_EQ(help.size(), 2u);
    for (const QUrl& url : help) {
      EXPECT_EQ(url.toLocalFile().toStdString(), page.string());
      EXPECT_EQ(url.fragment(), "waveedit");
    }
    app.ExitInstance();
  }
  CWAVEApp again;
  ASSERT_TRUE(again.InitInstance({}));
  auto* frame = static_cast<CMainFrame*>(again.mainWindow());
  EXPECT_EQ(entries(frame), (QStringList{entry(1, c), entry(2, b), entry(3, a)}));
  // 57617 is the second entry, b in the list c, b, a. Opening it moves it to the top, so the list
  // becomes b, c, a.
  frame->commandBars().findAction(57617)->trigger();
  ASSERT_EQ(again.documents().size(), 1u);
  EXPECT_EQ(again.documents()[0]->GetPathName(), b.string());
  fs::remove(a);
  frame->RefreshCommands();
  // 57618 is now the third entry, the deleted a. No document is added and the entry is dropped,
  // leaving b, c.
  frame->commandBars().findAction(57618)->trigger();
  EXPECT_EQ(again.documents().size(), 1u);
  EXPECT_EQ(entries(frame), (QStringList{entry(1, b), entry(2, c)}));
}

// Preferences from the menu changes the record; the registry sees it only at exit.
TEST_F(AppTest, PreferencesReachTheRegistryAtExit) {
  CWAVEApp app;
  ASSERT_TRUE(app.InitInstance({}));
  // One Up key in the field steps the block size from 131072 to the next value, 262144. The runner
  // accepts the dialog itself, since no event loop is running it.
  runner = [](CDialog& d) {
    QTest::keyClick(d.findChild<QLineEdit*>("1160"), Qt::Key_Up);
    d.accept();
    return ui::IDOK;
  };
  auto* frame = static_cast<CMainFrame*>(app.mainWindow());
  frame->commandBars().findAction(32782)->trigger();
  EXPECT_EQ(app.settings().GetBlockSize(), 262144u);
  const RegistryKey perf(Hive::currentUser, std::string(kProductKey) + "\\Performance");
  // Passes if the value is absent or still 131072; either way the new size has not been written.
  EXPECT_EQ(perf.getDword("BlockSize", 131072), 131072u);
  app.ExitInstance();
  // With a fallback of 0 this passes only if the exit really wrote the value.
  EXPECT_EQ(perf.getDword("BlockSize", 0), 262144u);
}

TEST_F(AppTest, PicturesOfTheDialogs) {
  // The dialogs are shown without being run modally, so the fixture's hook is not involved and
  // they stay open while they are grabbed.
  CRegisterDefaultDlg reg(QString::fromStdString(configHome()));
  reg.show();
  auto p1 = ui::testing::saveScreenshot(ui::testing::grabImage(&reg), "waveedit_register_default_192");
  CAboutDlg about;
  about.show();
  auto p2 = ui::testing::saveScreenshot(ui::testing::grabImage(&about), "waveedit_about_100");
  EXPECT_GT(fs::file_size(p1), 0u);
  EXPECT_GT(fs::file_size(p2), 0u);
  EXPECT_EQ(reg.windowTitle(), "Registering Tonewright");
  EXPECT_EQ(reg.findChild<QRadioButton*>("1206")->text(), "Yes");
  EXPECT_EQ(reg.findChild<QRadioButton*>("1207")->text(), "No");
  EXPECT_EQ(reg.findChild<QCheckBox*>("1205")->text(), "Do not display on startup");
}

}  // namespace
}  // namespace waveedit
