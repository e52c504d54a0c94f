// The wizard frame as discdup uses it, the page picture, and the disc property sheet; PNGs of the
// frame on the disc page and of both property pages go to build/screenshots.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "apps/discdup/app/disc_prop_sheet.h"
#include "apps/discdup/app/tests/app_fixture.h"
#include "ui/core/testing/ui_testing.h"

namespace discdup::app::testing {
namespace {

using namespace wizard;
namespace uitest = ui::testing;

class Frame : public AppFixture {};

TEST_F(Frame, FourButtonsBackAndNextTouchAndEnableByPosition) {
  registerDiscforge();
  run({}, [&](CDiscdup& s) {
    for (unsigned id : {kIdBack, kIdNext, kIdFinish, kIdCancel}) EXPECT_NE(s.button(id), nullptr) << id;
    for (unsigned id : {kIdYes, kIdNo, kIdOK, kIdHelp}) EXPECT_EQ(s.button(id), nullptr) << id;
    QPushButton* back = s.button(kIdBack);
    QPushButton* next = s.button(kIdNext);
    QPushButton* finish = s.button(kIdFinish);
    QPushButton* cancel = s.button(kIdCancel);
    EXPECT_EQ(back->text(), "< &Back");
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(finish->isVisibleTo(&s));
    EXPECT_EQ(back->geometry().right() + 1, next->geometry().left());
    EXPECT_EQ(next->geometry().right() + 1 + s.gap(), cancel->geometry().left());
    EXPECT_EQ(cancel->geometry().right() + 1 + s.marginX(), s.width());

    // The disc page with its disc, as the user sees it.
    s.GoToPage(kPageDisc);
    uitest::saveScreenshot(uitest::grabImage(&s), "discdup_wizard_disc_page");

    // The last page (mask 0xCA): Back, Next and Finish touch in turn ... Finish one gap on.
    s.GoToPage(kPageFinal);
    EXPECT_TRUE(finish->isVisibleTo(&s));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(back->isEnabled());
    EXPECT_EQ(back->geometry().right() + 1, next->geometry().left());
    EXPECT_EQ(next->geometry().right() + 1 + s.gap(), finish->geometry().left());
    EXPECT_EQ(finish->geometry().right() + 1 + s.gap(), cancel->geometry().left());
    s.OnBack();
    EXPECT_EQ(s.GetActiveIndex(), kPageSimulation);
    EXPECT_TRUE(next->isEnabled());
    uitest::saveScreenshot(uitest::grabImage(&s), "discdup_wizard_simulation_page");
  });
}

// The user goes through the wizard with the keyboard, after clicking a page's own controls: Enter
// always means "Next >", never "< Back".
TEST_F(Frame, EnterGoesForwardAfterThePageHoldingTheFocusIsLeft) {
  registerDiscforge();
  run({}, [&](CDiscdup& s) {
    s.show();
    QApplication::setActiveWindow(&s);
    QApplication::processEvents();
    QPushButton* back = s.button(kIdBack);
    QPushButton* next = s.button(kIdNext);
    const auto enter = [&] {
      QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : &s;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(to, &press);
      QApplication::sendEvent(to, &release);
      QApplication::processEvents();
    };
    // A click gives a control the focus, then presses it.
    const auto clickOn = [&](QAbstractButton* w) {
      w->setFocus(Qt::MouseFocusReason);
      w->click();
      QApplication::processEvents();
    };
    EXPECT_TRUE(next->isDefault());
    enter();
    ASSERT_EQ(s.GetActiveIndex(), kPageSource);
    EXPECT_TRUE(next->isDefault());
    auto* image = s.sourcePage().findChild<QRadioButton*>("control_1000");
    clickOn(image);
    ASSERT_EQ(QApplication::focusWidget(), image);
    EXPECT_TRUE(next->isDefault());
    enter();
    ASSERT_EQ(s.GetActiveIndex(), kPageImage);
    EXPECT_TRUE(next->isDefault());
    EXPECT_FALSE(back->isDefault());
    EXPECT_TRUE(s.imagePage().isAncestorOf(QApplication::focusWidget()));
    // Back with the mouse, then on with Enter from the source page's other control.
    clickOn(back);
    ASSERT_EQ(s.GetActiveIndex(), kPageSource);
    clickOn(s.sourcePage().findChild<QRadioButton*>("control_1011"));
    enter();
    EXPECT_EQ(s.GetActiveIndex(), kPageDisc);
    EXPECT_TRUE(next->isDefault());
    EXPECT_FALSE(back->isDefault());
  });
}

TEST_F(Frame, ThePictureIsCentredInASunkenEdge) {
  InstallDiscdupStrings();
  CImageButton b;
  b.resize(140, 220);
  ASSERT_TRUE(b.LoadBitmap(138));
  b.SetEdge(kEdgeSunkenOuter, kEdgeAllSides);
  const QImage pic = b.picture();
  ASSERT_FALSE(pic.isNull());
  const QImage out = b.render();
  const int x0 = (140 - pic.width()) / 2, y0 = (220 - pic.height()) / 2;
  const QRgb face = b.palette().color(QPalette::Button).rgb();
  const QRgb shadow = b.palette().color(QPalette::Dark).rgb();
  const QRgb light = b.palette().color(QPalette::Light).rgb();
  // The bands around the picture.
  for (QPoint p : {QPoint(0, 0), QPoint(x0 - 1, 110), QPoint(x0 + pic.width(), 110), QPoint(70, y0 - 1),
                   QPoint(70, y0 + pic.height()), QPoint(139, 219)})
    EXPECT_EQ(out.pixel(p), face) << p.x() << "," << p.y();
  // The picture inside its edge, unchanged.
  for (QPoint p : {QPoint(pic.width() / 2, pic.height() / 2), QPoint(1, 1), QPoint(pic.width() - 2, pic.height() - 2)})
    EXPECT_EQ(out.pixel(p + QPoint(x0, y0)) & 0xFFFFFF, pic.pixel(p) & 0xFFFFFF) << p.x() << "," << p.y();
  // Sunken: shadow above and to the left, light below and to the right.
  EXPECT_EQ(out.pixel(x0 + 20, y0), shadow);
  EXPECT_EQ(out.pixel(x0, y0 + 20), shadow);
  EXPECT_EQ(out.pixel(x0 + 20, y0 + pic.height() - 1), light);
  EXPECT_EQ(out.pixel(x0 + pic.width() - 1, y0 + 20), light);
  uitest::saveScreenshot(out, "discdup_image_button");
}

TEST_F(Frame, PropertySheetOfADiscWithAForm2Track) {
  useDrives({"sim:Reader"}, {{{1, 9000}, {2, 7000, 0x20}, {3, 12000}}, 1, 1});
  registerDiscforge();
  run({"sim:Reader"}, [&](CDiscdup& s) {
    ASSERT_EQ(s.GetActiveIndex(), kPageDisc);
    // A drive that does not report multisession layouts.
    fake->multisession = 0;
    int shown = 0;
    otherDialogs = [&](ui::CDialog& d) {
      auto& sheet = dynamic_cast<CDiscPropSheet&>(d);
      ++shown;
      EXPECT_EQ(sheet.windowTitle(), "Disc Properties");
      EXPECT_FALSE(sheet.applyButton() && sheet.applyButton()->isVisibleTo(&sheet));
      EXPECT_EQ(sheet.general().sessions, "[ Not Available ]");
      EXPECT_EQ(sheet.general().tracks, "3");
      EXPECT_EQ(sheet.general().name, "<Untitled> Source disc for duplication");
      uitest::saveScreenshot(uitest::grabImage(&sheet), "discdup_disc_properties_general");
      EXPECT_TRUE(sheet.SetActivePage(1));
      QTreeWidget* list = sheet.tracks().list();
      EXPECT_EQ(list->headerItem()->text(0), "Name");
      EXPECT_EQ(list->headerItem()->text(1), "Type");
      EXPECT_EQ(list->columnWidth(0), 140);
      EXPECT_EQ(list->topLevelItemCount(), 3);
      const char* types[] = {"Data (Mode 1)", "Data (Mode 2 Form 2)", "Audio"};
      for (int i = 0; i < 3 && i < list->topLevelItemCount(); ++i) {
        EXPECT_EQ(list->topLevelItem(i)->text(0), QStringLiteral("Track %1").arg(i + 1));
        EXPECT_EQ(list->topLevelItem(i)->text(1), types[i]);
      }
      uitest::saveScreenshot(uitest::grabImage(&sheet), "discdup_disc_properties_tracks");
      return int(ui::IDOK);
    };
    s.findChild<QPushButton*>("control_1013")->click();
    EXPECT_EQ(shown, 1);
  });
}

}  // namespace
}  // namespace discdup::app::testing
