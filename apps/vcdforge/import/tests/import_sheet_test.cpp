// The import sheet offscreen, on files ffmpeg and ImageMagick make: what each page shows and
// hands back, the refused file, the clipboard left alone, and pictures of the three pages.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "apps/vcdforge/import/import_sheet.h"
#include "apps/vcdforge/model/strings.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace vcdforge {
namespace {

namespace pt = platform::testing;

// Times are in hundredths of a second: 4550 is 45 s and 50 hundredths, and 366000 is 3660 s, so
// one hour and one minute. The last field is padded with a space and the others with a zero, hence
// "00: 5" for 5.
TEST(FormatPlayTime, DropsHoursAndMinutesWhileZero) {
  struct Case {
    std::uint32_t t;
    const char* text;
  } cases[] = {{6000, "01:00: 0"}, {4550, "45:50"}, {360012, "01:00:00:12"}, {366000, "01:01:00: 0"}, {5, "00: 5"}};
  for (const Case& c : cases) EXPECT_EQ(FormatPlayTime(c.t), c.text) << c.t;
}

class ImportSheetTest : public pt::HomeFixture {
 protected:
  // The modal runner is set by a static call and the ones installed here refer to locals of the
  // test or of run(), so it is cleared before another test can open a dialog.
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    pt::HomeFixture::TearDown();
  }
  std::string at(const std::string& name) const { return (dir / name).string(); }
  void tool(const char* name, std::vector<std::string> args) {
    const std::string path = pt::findTool(name);
    ASSERT_FALSE(path.empty()) << "outside tool '" << name << "' is not installed";
    // The program's own path goes in front, so callers list only the arguments.
    args.insert(args.begin(), path);
    std::string out;
    ASSERT_EQ(pt::runTool(args, &out), 0) << out;
  }
  // Runs the sheet for `path`; `inside` gets the loaded sheet and answers how it is closed.
  ImportResult run(const std::string& path, std::function<int(CImportPISheet&)> inside) {
    ui::ScriptedMessageBoxes boxes;  // no real box can wait for an answer here
    // Stands in for the modal loop: the sheet is driven from inside this call, and the number
    // returned is the answer the dialog ends with. The cast holds because the import sheet is the
    // dialog these tests open.
    ui::CDialog::setModalRunner([&](ui::CDialog& d) {
      auto& sheet = static_cast<CImportPISheet&>(d);
      // The source loads on a worker thread and its end is noticed through the event loop, so the
      // wait pumps events in slices of up to 20 ms. After 60 s it gives up and the expectation
      // below fails instead of the test hanging.
      QElapsedTimer t;
      t.start();
      while (sheet.general().IsLoading() && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
      EXPECT_FALSE(sheet.general().IsLoading());
      ui::testing::grabImage(&sheet);  // the first paint opens the preview
      return inside(sheet);
    });
    ImportRequest request;
    request.caption = IDS_ADD_PLAY_ITEM;
    request.name = "PLAY_ITEM1";
    request.path = path;
    // The type is detected from the same path the sheet gets, so the file a test makes decides
    // which kind of source is loaded.
    request.typeCode = DetectMediaType(path);
    QtImportSheet sheet;
    ImportResult result = sheet.Run(request);
    // The texts are copied out because the scripted boxes end with this call. They are appended,
    // so a test that runs the sheet more than once clears the list between runs.
    for (const auto& box : boxes.shown()) messages.push_back(box.text.toStdString());
    return result;
  }
  // Finds a control by its object name, "control_" and the number, as in control_1014. The type
  // asked for may be a base class of the real one; a wrong number or type gives null.
  template <typename W>
  static W* control(QWidget& w, int id) {
    return w.findChild<W*>(QStringLiteral("control_%1").arg(id));
  }
  pt::TempDir dir;
  std::vector<std::string> messages;
};

// A still has a single frame, so the slider's range shrinks to 1..1 and the play time field and
// its unit are shown. The time typed there must come back as the resource's duration once OK is
// pressed.
TEST_F(ImportSheetTest, StillGetsOneFrameAndItsPlayTime) {
  tool("convert", {"-size", "320x240", "gradient:navy-orange", "-swirl", "120", at("still.jpg")});
  ImportResult r = run(at("still.jpg"), [&](CImportPISheet& sheet) {
    CImportPI& g = sheet.general();
    auto* slider = control<QScrollBar>(g, 1014);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 1);
    // isHidden looks at the control's own flag, so the answer does not depend on whether its page
    // or the sheet is on screen.
    EXPECT_FALSE(control<QWidget>(g, 1123)->isHidden());
    EXPECT_FALSE(control<QWidget>(g, 7002)->isHidden());
    EXPECT_TRUE(sheet.okButton()->isEnabled());
    EXPECT_EQ(g.preview()->state(), CImportPreview::kOpened);
    // Typed before OK, because closing the sheet is what carries the field into the resource: "10"
    // is expected back as duration 10.
    control<QLineEdit>(g, 1123)->setText("10");
    ui::testing::saveScreenshot(ui::testing::grabImage(&sheet), "vcdforge_import_general");
    sheet.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(r.ok) << (messages.empty() ? "" : messages[0]);
  ASSERT_TRUE(r.resource);
  EXPECT_EQ(r.resource->duration, 10u);
  EXPECT_EQ(r.resource->GetTypeCode(), kMediaJpeg);
  EXPECT_EQ(r.name, "PLAY_ITEM1");
  ASSERT_TRUE(r.picture);
  // The picture has the source's width of 320, not the width of the preview it was drawn in.
  EXPECT_EQ(r.picture->Width(), 320);
  // Checked after the sheet has gone: it must leave no resource open, even though the resource
  // itself is handed to the caller.
  EXPECT_EQ(OpenResource(), nullptr);
}

TEST_F(ImportSheetTest, PalMpegPreselectsPalAndSteps) {
  tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=44100", "-t", "3", "-target", "pal-vcd", at("pal.mpg")});
  // Set before the sheet runs and compared after it has closed, so a copy made at any step in
  // between would show.
  QApplication::clipboard()->setText(QStringLiteral("the user's words"));
  ImportResult r = run(at("pal.mpg"), [&](CImportPISheet& sheet) {
    CImportPI& g = sheet.general();
    CVideoResource* res = g.resource;
    EXPECT_EQ(g.containsAudio, 1);
    auto* edit = control<QLineEdit>(g, 1001);
    EXPECT_EQ(edit->text(), "  1");
    edit->setText("2");  // one further: a step
    // The position read back depends on the way taken: going from frame 1 to the next one expects
    // 1, while the jump to 50 below expects 50 and moves the slider along.
    EXPECT_EQ(res->GetPosition(), 1u);
    edit->setText("50");
    EXPECT_EQ(res->GetPosition(), 50u);
    EXPECT_EQ(control<QScrollBar>(g, 1014)->value(), 50);

    EXPECT_TRUE(sheet.SetActivePage(1));
    CImportVideo& v = sheet.video();
    EXPECT_EQ(v.outputFormat, 1);
    EXPECT_TRUE(v.formatButton(1)->isChecked());
    // An MPEG source keeps its format, so the page marks PAL but lets none of the five choices be
    // changed.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(v.formatButton(i)->isEnabled()) << i;
    EXPECT_EQ(control<QLabel>(v, 1130)->text(), "PAL");
    // 3 seconds at 25 frames a second make 75 frames; the number is padded to three places, like
    // the "  1" in the frame field.
    EXPECT_EQ(control<QLabel>(v, 1020)->text(), " 75 frames");
    EXPECT_EQ(control<QLabel>(v, 1024)->text(), "03: 0");
    EXPECT_EQ(control<QLabel>(v, 1026)->text(), "25.00");
    ui::testing::saveScreenshot(ui::testing::grabImage(&sheet), "vcdforge_import_video");

    EXPECT_TRUE(sheet.SetActivePage(2));
    CImportAudio& a = sheet.audio();
    EXPECT_EQ(a.audioSource, 0);
    EXPECT_EQ(control<QLabel>(a, 1124)->text(), "Stereo");
    sheet.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.outputFormat, 1);
  EXPECT_TRUE(r.containsAudio);
  EXPECT_FALSE(r.otherAudioFile);
  ASSERT_TRUE(r.picture);  // frame 50 as the item's picture
  EXPECT_EQ(r.picture->Width(), 352);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("the user's words"));
}

// Without sound in the source the first audio choice is disabled and the second preselected.
// Cancelling must then hand back neither a success nor the resource that was already loaded.
TEST_F(ImportSheetTest, SoundlessAviOpensTheOtherFileChoice) {
  tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "1", "-c:v", "mjpeg",
                  at("silent.avi")});
  ImportResult r = run(at("silent.avi"), [&](CImportPISheet& sheet) {
    EXPECT_TRUE(sheet.SetActivePage(2));
    CImportAudio& a = sheet.audio();
    EXPECT_EQ(a.audioSource, 1);
    EXPECT_TRUE(a.sourceButton(1)->isChecked());
    EXPECT_FALSE(a.sourceButton(0)->isEnabled());
    ui::testing::saveScreenshot(ui::testing::grabImage(&sheet), "vcdforge_import_audio");
    EXPECT_TRUE(sheet.SetActivePage(1));
    // The 25 frames a second of this source do not lead to PAL: the choice starts at 0, NTSC, and
    // stays open to the user.
    EXPECT_EQ(sheet.video().outputFormat, 0);
    EXPECT_TRUE(sheet.video().formatButton(4)->isEnabled());  // AVI sources are encoded
    sheet.OnCancel();
    return ui::IDCANCEL;
  });
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.resource);
}

// Two ways to be refused: a readable MPEG whose video is held at 1200 kbit/s, above the 1150 of a
// Video CD, and an AVI that is only a header. Each must give exactly one message and end the sheet
// by itself.
TEST_F(ImportSheetTest, UnusableFileShowsWhyAndCancels) {
  tool("ffmpeg", {"-v",
                  "error",
                  "-y",
                  "-f",
                  "lavfi",
                  "-i",
                  "testsrc=size=352x288:rate=25",
                  "-f",
                  "lavfi",
                  "-i",
                  "sine=frequency=440:sample_rate=44100",
                  "-t",
                  "1",
                  "-c:v",
                  "mpeg1video",
                  "-b:v",
                  "1200k",
                  "-minrate",
                  "1200k",
                  "-maxrate",
                  "1200k",
                  "-bufsize",
                  "327680",
                  "-c:a",
                  "mp2",
                  "-b:a",
                  "224k",
                  "-ar",
                  "44100",
                  "-f",
                  "vcd",
                  at("fast.mpg")});
  // The bytes begin as an AVI with the little-endian size 0x108, or 264, and a LIST tag. Resizing
  // to 300 fills the rest with zeros, so the list announced has no content.
  pt::writeFile(at("torn.avi"), {'R', 'I', 'F', 'F', 8, 1, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'});
  auto bytes = pt::readFile(at("torn.avi"));
  bytes.resize(300, 0);
  pt::writeFile(at("torn.avi"), bytes);
  struct Case {
    const char* file;
    std::string text;
  } cases[] = {{"fast.mpg", "fast.mpg: " + LoadString(IDS_NOT_CONVERTIBLE)},
               {"torn.avi", "torn.avi: Unable to open " + at("torn.avi")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    messages.clear();
    ImportResult r = run(at(c.file), [&](CImportPISheet& sheet) {
      for (int i = 0; i < 20; ++i) QApplication::processEvents();  // the posted cancel
      EXPECT_FALSE(sheet.okButton()->isEnabled());
      EXPECT_EQ(sheet.general().preview()->state(), CImportPreview::kOpenFailed);
      return ui::IDOK;  // the sheet has ended already: this answer is not taken
    });
    EXPECT_FALSE(r.ok);
    // Comparing the whole list also catches a second message for the same failure.
    EXPECT_EQ(messages, std::vector<std::string>{c.text});
  }
}

// Goes through the document instead of run(), so the request is built by AddMediaFile and the
// result ends up as a play item, its thumbnail and one resource in the document.
TEST_F(ImportSheetTest, DocumentAddsTheFileAsAPlayItem) {
  tool("convert", {"-size", "200x150", "gradient:red-green", "-type", "TrueColor", "BMP3:" + at("picture.bmp")});
  ui::ScriptedMessageBoxes boxes;
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    auto& sheet = static_cast<CImportPISheet&>(d);
    while (sheet.general().IsLoading()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The first paint opens the preview, so the sheet is drawn once before OK, as in run().
    ui::testing::grabImage(&sheet);
    sheet.OnOK();
    return ui::IDOK;
  });
  QtImportSheet importer;
  CReelfxDoc::Services services;
  services.importSheet = &importer;
  CReelfxDoc doc(services);
  std::unique_ptr<SourceDrive> drive;
  const int index = doc.AddMediaFile(at("picture.bmp"), drive);
  ASSERT_GE(index, 0);
  const CPlayItem* item = doc.m_playItems.GetAt(index);
  ASSERT_TRUE(item);
  ASSERT_TRUE(item->thumbnail);
  EXPECT_EQ(doc.m_resources.GetSize(), 1);
  EXPECT_EQ(doc.m_resources.GetAt(0)->GetTypeCode(), kMediaBmp);
}

}  // namespace
}  // namespace vcdforge
