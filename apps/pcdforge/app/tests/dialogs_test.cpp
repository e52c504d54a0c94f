// The Options sheet's pages and the About box, offscreen.
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "apps/pcdforge/app/about_dlg.h"
#include "apps/pcdforge/app/options.h"
#include "apps/pcdforge/app/tests/frame_fixture.h"
#include "apps/pcdforge/ui/bitmaps.h"
#include "ui/core/control_names.h"
#include "ui/core/message_box.h"
#include "ui/core/window_timer.h"

namespace photocd::app {
namespace {

using testing::PcdFrameTest;
using ui::FindControl;
using ui::testing::grabImage;
using ui::testing::saveScreenshot;

// The picture is one flat colour, so its width and height are all the tests can depend on.
std::unique_ptr<CDib> sample(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(90, 140, 200));
  return std::make_unique<CDib>(img, 24, false);
}

// Three pages are added so that leaving page 0 for page 1 is a real page change: that is the
// moment when the typed size is checked and taken over. The scripted message boxes record the
// refusals, which the test counts afterwards.
TEST_F(PcdFrameTest, SourceImagesPageSizesAndRange) {
  ui::ScriptedMessageBoxes boxes;
  ui::CPropertySheet sheet(QStringLiteral("Options"));
  auto* page = new COptCDView(0, 0, 0, sample(64, 96));
  sheet.AddPage(page);
  sheet.AddPage(new CViewOpt(FrameOptions{}));
  sheet.AddPage(new COptionsMisc(FrameOptions{}));
  sheet.show();
  ASSERT_TRUE(sheet.SetActivePage(0));
  // Built with three zeros, the page starts at 124, and the edit box and the preview have to agree
  // on it.
  EXPECT_EQ(page->sizeEdit()->text(), "124");
  EXPECT_EQ(page->preview()->Size(), 124);
  FindControl<QRadioButton>(*page, 1111)->click();  // Kodak PhotoCD
  EXPECT_EQ(page->sizeEdit()->text(), "96");
  EXPECT_EQ(page->preview()->Size(), 96);
  saveScreenshot(grabImage(&sheet), "pcdforge_options_source_images");

  // Typing checks "Other"; 19 and 141 are refused when the page is left, 20 and 140 taken.
  page->sizeEdit()->setFocus();
  // The focus event is sent by hand because Qt delivers none from setFocus() while the window is
  // not the active one, as can happen offscreen. The page answers the event by checking button
  // 1112.
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(page->sizeEdit(), &in);
  EXPECT_TRUE(FindControl<QRadioButton>(*page, 1112)->isChecked());
  // The values just outside the range leave page 0 active, with one message box for each, hence
  // the count of two below.
  for (const char* text : {"19", "141"}) {
    page->sizeEdit()->setText(QString::fromLatin1(text));
    EXPECT_FALSE(sheet.SetActivePage(1)) << text;
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
  }
  EXPECT_EQ(boxes.shown().size(), 2u);
  // Each round has to come back to page 0, or the next value would be typed into a page that is
  // not being left. The last value accepted, 140, is the one found in page->size.
  for (const char* text : {"20", "140"}) {
    page->sizeEdit()->setText(QString::fromLatin1(text));
    EXPECT_TRUE(sheet.SetActivePage(1)) << text;
    ASSERT_TRUE(sheet.SetActivePage(0));
  }
  EXPECT_EQ(page->mode, 3);
  EXPECT_EQ(page->size, 140);
}

TEST_F(PcdFrameTest, DetailViewAndLayoutPagesEnableTheirControls) {
  ui::CPropertySheet sheet(QStringLiteral("Options"));
  FrameOptions o;
  auto* view = new CViewOpt(o);
  auto* misc = new COptionsMisc(o);
  sheet.AddPage(new COptCDView(0, 0, 0, nullptr));
  sheet.AddPage(view);
  sheet.AddPage(misc);
  sheet.show();
  ASSERT_TRUE(sheet.SetActivePage(1));
  EXPECT_TRUE(FindControl<QCheckBox>(*view, 1044)->isChecked());
  EXPECT_EQ(FindControl<QLineEdit>(*view, 1045)->text(), "2");
  EXPECT_TRUE(FindControl<QLineEdit>(*view, 1045)->isEnabled());
  saveScreenshot(grabImage(&sheet), "pcdforge_options_detail_view");
  // Unchecking 1044 greys the delay box and its label. The second click below turns them on again
  // before the range of the delay is tried.
  FindControl<QCheckBox>(*view, 1044)->click();
  EXPECT_FALSE(FindControl<QLineEdit>(*view, 1045)->isEnabled());
  EXPECT_FALSE(FindControl<QLabel>(*view, 1121)->isEnabled());
  FindControl<QCheckBox>(*view, 1044)->click();
  ui::ScriptedMessageBoxes boxes;
  // The upper limit is inclusive: 101 keeps the sheet on its page, while 100 lets it go and is
  // then in view->delay.
  FindControl<QLineEdit>(*view, 1045)->setText(QStringLiteral("101"));
  EXPECT_FALSE(sheet.SetActivePage(2));
  FindControl<QLineEdit>(*view, 1045)->setText(QStringLiteral("100"));
  ASSERT_TRUE(sheet.SetActivePage(2));
  EXPECT_EQ(view->delay, 100);

  EXPECT_TRUE(FindControl<QRadioButton>(*misc, 1118)->isChecked());
  EXPECT_TRUE(FindControl<QCheckBox>(*misc, 1075)->isEnabled());
  saveScreenshot(grabImage(&sheet), "pcdforge_options_pcd_layout");
  // The choice takes effect at once: the five check boxes go grey and style becomes 0 without a
  // page change or OK.
  FindControl<QRadioButton>(*misc, 1117)->click();
  for (int id : {1076, 1078, 1075, 1074, 1077}) EXPECT_FALSE(FindControl<QCheckBox>(*misc, id)->isEnabled()) << id;
  EXPECT_EQ(misc->style, 0);
}

TEST_F(PcdFrameTest, OptionsSheetTakenByTheFrame) {
  CMainFrame& f = make(true);
  // The runner takes the place of the modal loop. Command 32795 opens the sheet, this function
  // edits it as a user would, and its return value ends the dialog. Leaving page 1 for page 0 also
  // puts the typed delay through that page's check.
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    auto& sheet = static_cast<ui::CPropertySheet&>(d);
    EXPECT_TRUE(sheet.SetActivePage(1));
    FindControl<QLineEdit>(*sheet.GetPage(1), 1045)->setText(QStringLiteral("7"));
    EXPECT_TRUE(sheet.SetActivePage(0));
    FindControl<QRadioButton>(*sheet.GetPage(0), 1110)->click();
    sheet.OnOK();
    return 1;
  });
  f.execute(32795);
  // The runner is set for the whole class, so it is taken out before a later dialog could run this
  // function.
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(f.options().slideDelay, 7);
  // The choice is in the high 16 bits and the pixels in the low ones: (1 << 16) | 124 is 65660.
  // The source view receives the two parts separately, as "thumb 1,124".
  EXPECT_EQ(f.options().sourceThumbSize, (1u << 16) | 124u);
  EXPECT_EQ(source.calls, (std::vector<std::string>{"thumb 1,124"}));
  EXPECT_TRUE(layout.calls.empty());
}

TEST_F(PcdFrameTest, AboutBoxShowsAPictureEachSecond) {
  ui::ManualWindowTimers timers;
  std::vector<int> asked;
  CCdcatAboutDlg about({[] { return 2; },
                        [&asked](int n) {
                          asked.push_back(n);
                          return sample(64, 96);
                        }},
                       nullptr, 3);
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    EXPECT_EQ(timers.period(&d, 11), 1001u);
    // Forty ticks must give exactly forty requests, so one picture is asked for per tick and none
    // besides.
    for (int i = 0; i < 40; ++i) timers.tick(&d, 11);
    d.resize(300, 180);
    d.show();
    saveScreenshot(grabImage(&d), "pcdforge_about");
    return 1;
  });
  about.DoModal();
  ui::CDialog::setModalRunner(nullptr);
  ASSERT_EQ(asked.size(), 40u);
  // The bounds are loose because the order is random. Picking the same picture each time would
  // leave one of the two counts at 0.
  EXPECT_TRUE(std::count(asked.begin(), asked.end(), 1) > 5 && std::count(asked.begin(), asked.end(), 2) > 5);
  EXPECT_TRUE(about.picture()->Picture());
}

}  // namespace
}  // namespace photocd::app
