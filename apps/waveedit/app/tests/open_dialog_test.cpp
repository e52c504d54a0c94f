// The Open and Save As dialog: the information lines of a sox file, a text file after it, Save
// As without Preview, Preview stopping a document's playback, and OK waiting for a preview.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/open_dialog.h"
#include "apps/waveedit/app/tests/doc_fixture.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"

namespace waveedit {
namespace {

using platform::testing::runTool;

// Drives COpenFileDlg offscreen against WAVE files synthesized by sox, so the expected information
// lines follow from known format parameters. The fixture sends playback to a file in real time,
// which keeps a sound busy long enough to be observed. The tests select a file directly or through
// the dialog's widgets, read back the labels and the Preview button, and check the state shared
// through Transport(), which a preview and a document's playback both use.
class OpenDialogTest : public testing::DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    // Without background processing, opening the document in the playback test starts no overview
    // builder.
    settings.m_backgroundProcessing = 0;
    // Played as a sound card would: a second of sound takes a second.
    playInto([this] { return files / "out.wav"; }, true);
  }
  // Writes a 16-bit stereo sine at 44100 Hz, which is 44100 * 2 * 2 = 176400 bytes of audio a
  // second. The length is passed as text because it goes straight onto the sox command line. A
  // failed run is reported, but the path is still returned.
  std::filesystem::path soxFile(const std::string& name, const char* seconds) {
    const auto p = files / name;
    EXPECT_EQ(runTool({"/usr/bin/sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", p.string(), "synth", seconds,
                       "sine", "440"}),
              0);
    return p;
  }
  const QString kFilter = QStringLiteral("WAVE Files (*.wav)|*.wav|All FIles (*.*)|*.*||");
};

TEST_F(OpenDialogTest, InformationLinesAndPreview) {
  REQUIRE_TOOL(sox, "sox");
  const auto wav = soxFile("half.wav", "0.5");
  COpenFileDlg dlg(true, nullptr, kFilter, "*.wav", settings);
  dlg.setDirectory(QString::fromStdString(files.path().string()));
  dlg.resize(900, 420);
  dlg.show();
  EXPECT_FALSE(dlg.PreviewButton()->isEnabled());
  dlg.OnSelChange(QString::fromStdString(wav.string()));
  EXPECT_EQ(dlg.InfoLine(1139)->text(), "Sampling Rate: 44,100 Hz");
  EXPECT_EQ(dlg.InfoLine(1140)->text(), "Sampling Size: 16 bits ");
  EXPECT_EQ(dlg.InfoLine(1141)->text(), "Channels: Stereo");
  // Half a second: 176400 / 2 = 88200 bytes, shown with a thousands separator.
  EXPECT_EQ(dlg.InfoLine(1142)->text(), "Audio Data: 88,200 bytes");
  EXPECT_EQ(dlg.InfoLine(1143)->text(), "Duration: .50 sec");
  EXPECT_TRUE(dlg.InfoLine(1144)->text().startsWith("Date & Time: "));
  // The label alone is 13 characters, so this demands at least 8 more for the date itself.
  EXPECT_GT(dlg.InfoLine(1144)->text().size(), 20);
  EXPECT_TRUE(dlg.PreviewButton()->isEnabled());
  ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), "waveedit_open_dialog");
  // A text file disables Preview and leaves the lines.
  const auto text = files / "notes.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // dialog looks at it.
  std::ofstream(text) << "not a sound\n";
  dlg.OnSelChange(QString::fromStdString(text.string()));
  EXPECT_FALSE(dlg.PreviewButton()->isEnabled());
  EXPECT_EQ(dlg.InfoLine(1139)->text(), "Sampling Rate: 44,100 Hz");
  // Preview plays; OK waits until it has wound down.
  dlg.OnSelChange(QString::fromStdString(wav.string()));
  dlg.OnPreview();
  EXPECT_FALSE(dlg.PreviewIdle());
  EXPECT_EQ(dlg.PreviewButton()->text(), "Stop");
  EXPECT_TRUE(Transport().busy);
  // Called while the half-second preview still plays. By the time it returns, the preview must be
  // idle, the device released and the button's label restored.
  dlg.done(QDialog::Accepted);
  EXPECT_TRUE(dlg.PreviewIdle());
  EXPECT_FALSE(Transport().busy);
  EXPECT_FALSE(Transport().device);
  EXPECT_EQ(dlg.PreviewButton()->text(), "Preview");

  COpenFileDlg save(false, nullptr, kFilter, "*.wav", settings);
  save.show();
  EXPECT_EQ(save.windowTitle(), "Save As");
  // Checked after show(), since a child of a hidden dialog never counts as visible.
  EXPECT_FALSE(save.PreviewButton()->isVisible());
}

// However the row is chosen (a click, its name typed into the name field, the name Save As
// proposes), the Information lines show its file.
TEST_F(OpenDialogTest, TheInformationFollowsTheRowHoweverItIsChosen) {
  REQUIRE_TOOL(sox, "sox");
  const auto wav = soxFile("tone.wav", "0.5");
  // A second file in the folder. A text file leaves the lines unchanged, so choosing it by mistake
  // would not produce the expected ones.
  std::ofstream(files / "other.txt") << "not a sound\n";
  struct Way {
    const char* what;
    bool open;
    std::function<void(COpenFileDlg&)> choose;
  };
  const Way ways[] = {
      {"click", true,
       [&](COpenFileDlg& d) {
         // The object name Qt's own file dialog gives its list; a native dialog would have no such
         // child.
         auto* list = d.findChild<QListView*>(QStringLiteral("listView"));
         ASSERT_NE(list, nullptr);
         QModelIndex row;
         // The file system model fills in its rows asynchronously, so the search repeats for up to
         // 20 seconds. On a timeout the assertion leaves just this lambda, and the caller carries
         // on to its own check.
         ASSERT_TRUE(QTest::qWaitFor(
             [&] {
               auto* model = list->model();
               for (int i = 0; i < model->rowCount(list->rootIndex()); ++i)
                 if (model->index(i, 0, list->rootIndex()).data().toString() == "tone.wav")
                   row = model->index(i, 0, list->rootIndex());
               return row.isValid();
             },
             20000));
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
       }},
      {"typed name", true,
       [](COpenFileDlg& d) {
         auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
         ASSERT_NE(name, nullptr);
         name->setFocus();
         QTest::keyClicks(name, QStringLiteral("tone.wav"));
       }},
      {"Save As's name", false, [&](COpenFileDlg& d) { d.selectFile(QString::fromStdString(wav.string())); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    // A fresh dialog for each way, so lines left by the previous one cannot satisfy the check.
    COpenFileDlg dlg(way.open, nullptr, kFilter, "*.wav", settings);
    dlg.setDirectory(QString::fromStdString(files.path().string()));
    dlg.resize(900, 420);
    dlg.show();
    way.choose(dlg);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.InfoLine(1142)->text() == "Audio Data: 88,200 bytes"; }, 20000))
        << dlg.InfoLine(1142)->text().toStdString();
    EXPECT_EQ(dlg.InfoLine(1143)->text().toStdString(), "Duration: .50 sec");
  }
}

TEST_F(OpenDialogTest, PreviewStopsADocumentsPlayback) {
  REQUIRE_TOOL(sox, "sox");
  // Three seconds, so the document is still playing when Preview is pressed.
  const auto wav = soxFile("long.wav", "3");
  CMainFrame frame(settings);
  auto doc = std::make_unique<CWAVEDoc>(settings, frame, prompts);
  ASSERT_TRUE(doc->OnOpenDocument(wav.string()));
  CWAVEMDIChildWnd* child = frame.AddDocument(std::move(doc));
  child->OnPlay();
  ASSERT_TRUE(Transport().busy);
  COpenFileDlg dlg(true, nullptr, kFilter, "*.wav", settings);
  dlg.OnSelChange(QString::fromStdString(wav.string()));
  // With a document playing, this press stops that sound and starts no preview, so the dialog
  // stays idle.
  dlg.OnPreview();
  EXPECT_TRUE(dlg.PreviewIdle());
  EXPECT_FALSE(Transport().busy);
  // Playback is no longer busy at this point, but the window needs events to finish winding down;
  // the device is checked after that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return child->TransportIdle(); }, 10000));
  EXPECT_FALSE(Transport().device);
}

}  // namespace
}  // namespace waveedit
