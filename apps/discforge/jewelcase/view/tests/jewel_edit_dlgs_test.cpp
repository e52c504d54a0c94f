// Insert Text, Properties and the Text Edit dialog behind them.
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "apps/discforge/jewelcase/view/jewel_edit_dlgs.h"
#include "apps/discforge/jewelcase/view/tests/view_fixture.h"

namespace discforge::jewel::testing {
namespace {

// Tests answer dialogs from code: a runner stands in for the modal loop, fills in the controls and
// returns the result the user would have produced.
class JewelEditDialogsTest : public ViewFixture {
 protected:
  void TearDown() override {
    // The runner is shared by all dialogs and may hold references to a finished test's locals, so
    // it is removed after each test.
    ui::CDialog::setModalRunner(nullptr);
    ViewFixture::TearDown();
  }
  template <class D>
  void answer(std::function<int(D&)> f) {
    // A dialog of another class fails the test and is cancelled, so the answer function never sees
    // a wrong type.
    ui::CDialog::setModalRunner([f](ui::CDialog& d) {
      auto* dlg = dynamic_cast<D*>(&d);
      EXPECT_NE(dlg, nullptr);
      return dlg ? f(*dlg) : ui::IDCANCEL;
    });
  }
};

TEST_F(JewelEditDialogsTest, InsertTextAddsOnlyAnOkayedNonBlankText) {
  // The new text is placed at the pointer, so the pointer must be over the canvas first. The
  // checks at the end allow 4 units for rounding to pixels.
  QTest::mouseMove(view->canvas(), at({500, 400}));
  struct Case {
    const char* text;
    bool ok;
    bool added;
  };
  // The three cases share one document: a cancelled text and an accepted blank one must leave the
  // page empty, and only the last adds an object.
  for (const Case& c : {Case{"Liner notes", false, false}, Case{"   ", true, false}, Case{"Liner notes", true, true}}) {
    int refused = 0;
    answer<CJewelTextEditDialog>([&](CJewelTextEditDialog& d) {
      EXPECT_EQ(d.findChild<QWidget*>("4036")->property("text").toString().left(30), "Enter the text string you want");
      d.textEdit()->setText(QString::fromLatin1(c.text));
      if (!c.ok) return ui::IDCANCEL;
      d.OnOK();
      // A result still 0 after OnOK means that the dialog refused to close. The answer then
      // cancels, as a user would have to.
      if (d.result() == 0) {
        ++refused;
        return ui::IDCANCEL;
      }
      return ui::IDOK;
    });
    ASSERT_TRUE(view->OnCmdMsg(42024, nullptr));
    EXPECT_EQ(doc.m_frontList.size(), c.added ? 1u : 0u) << c.text;
    if (std::string_view(c.text).find_first_not_of(' ') == std::string_view::npos) {
      EXPECT_EQ(refused, 1);
    }
  }
  // Only the blank text may bring up a message, so one box is expected over all three cases.
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Please enter a non-null string.");
  auto* added = dynamic_cast<CJewelTextObject*>(doc.m_frontList.front().get());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->m_text, "Liner notes");
  EXPECT_NEAR(added->m_rect.left, 500, 4);
  EXPECT_NEAR(added->m_rect.top, 400, 4);
  EXPECT_GT(added->m_rect.width(), 0);
}

TEST_F(JewelEditDialogsTest, DoubleClickEditsTheTextAndTheRotationRadiosSetTheEscapement) {
  CJewelTextObject* t = addText("old", {500, 500, 1000, 700});
  int seen = -1;
  answer<CJewelTextEditDialog>([&](CJewelTextEditDialog& d) {
    EXPECT_EQ(d.textEdit()->text(), "old");
    EXPECT_TRUE(d.rotation(0)->isChecked());
    // Rotation 0 is checked at the start, so in this order every click is a real change.
    // Escapement counts tenths of a degree; ending on button 2 leaves 1800, which is checked after
    // OK.
    for (int i : {3, 1, 2}) {
      d.rotation(i)->click();
      EXPECT_EQ(d.m_attr.m_lf.lfEscapement, 900 * i);
      for (int j = 0; j < 4; ++j) EXPECT_EQ(d.rotation(j)->isChecked(), j == i);
    }
    d.transparentBox()->setChecked(false);
    d.textEdit()->setText("new");
    // Sampled while the dialog is open: the object must be marked as being edited then, and no
    // longer once the dialog has closed.
    seen = t->m_bEditing;
    d.OnOK();
    return ui::IDOK;
  });
  // The press before the double click selects the object, as the system sends it.
  QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, at({750, 600}));
  QTest::mouseDClick(view->canvas(), Qt::LeftButton, {}, at({750, 600}));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(t->m_bEditing, 0);
  EXPECT_EQ(t->m_text, "new");
  EXPECT_EQ(t->m_attr.m_lf.lfEscapement, 1800);
  EXPECT_EQ(t->m_attr.m_bTransparent, 0);
  EXPECT_TRUE(layout.IsModified());
}

TEST_F(JewelEditDialogsTest, PropertiesRefuseValuesAbove1000AndRefitTheFontWithAutomaticSizeOff) {
  CJewelTextObject* t = addText("Sized", {500, 500, 1000, 700});
  t->m_attr.m_lf.lfHeight = 40;
  // With automatic sizing off the font must still be refitted, so the height set to 40 above has
  // to change.
  view->m_bAutoFontSize = 0;
  view->Select(t);
  int refusedOpen = 0;
  // The fields show hundredths of the logical values, so 500 appears as 5. A width of 1001 is
  // refused and the dialog stays open for the second try.
  answer<CObjectPropertiesDialog>([&](CObjectPropertiesDialog& d) {
    EXPECT_EQ(d.edit(CObjectPropertiesDialog::kLeft)->text(), "5");
    EXPECT_EQ(d.edit(CObjectPropertiesDialog::kHeight)->text(), "2");
    d.edit(CObjectPropertiesDialog::kWidth)->setText("1001");
    d.OnOK();
    if (d.result() == 0) ++refusedOpen;
    d.edit(CObjectPropertiesDialog::kWidth)->setText("12.5");
    d.edit(CObjectPropertiesDialog::kTop)->setText("3.257");
    d.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(view->OnCmdMsg(42047, nullptr));
  EXPECT_EQ(refusedOpen, 1);
  ASSERT_FALSE(boxes.shown().empty());
  EXPECT_EQ(boxes.shown()[0].text, "Please enter a number between 0 and 1000.");
  // 12.5 becomes a width of 1250, so right is 1750. 3.257 becomes 325, the fraction being dropped,
  // and the untouched height of 200 puts the bottom at 525.
  EXPECT_EQ(t->m_rect, (Rect{500, 325, 1750, 525}));
  EXPECT_NE(t->m_attr.m_lf.lfHeight, 40);
}

// Each field's arrows run from 0 to 1000 and start at the whole part of its value; a step up writes
// the next whole number into the field, which OK applies.
TEST_F(JewelEditDialogsTest, PropertiesArrowsStepTheirFieldByWholeUnits) {
  CJewelTextObject* t = addText("Stepped", {570, 500, 1000, 700});
  view->Select(t);
  answer<CObjectPropertiesDialog>([&](CObjectPropertiesDialog& d) {
    // The arrows hold only whole numbers: the left of 570 reads 5.7 in its field but 5 in its
    // arrows, and the width of 430 gives 4.
    const struct {
      CObjectPropertiesDialog::Field field;
      const char* id;
      int at;
    } fields[] = {{CObjectPropertiesDialog::kLeft, "4122", 5},
                  {CObjectPropertiesDialog::kTop, "4121", 5},
                  {CObjectPropertiesDialog::kWidth, "4123", 4},
                  {CObjectPropertiesDialog::kHeight, "4124", 2}};
    for (const auto& f : fields) {
      QSpinBox* s = d.upDown(f.field);
      EXPECT_EQ(s->objectName(), f.id);
      EXPECT_EQ(s->minimum(), 0);
      EXPECT_EQ(s->maximum(), 1000);
      EXPECT_EQ(s->value(), f.at) << f.id;
    }
    EXPECT_EQ(d.edit(CObjectPropertiesDialog::kLeft)->text(), "5.7");
    // One step from 5 writes 6 over the 5.7, so OK moves the left edge to 600. The width field was
    // not stepped and keeps its fraction, hence 430.
    d.upDown(CObjectPropertiesDialog::kLeft)->stepUp();
    EXPECT_EQ(d.edit(CObjectPropertiesDialog::kLeft)->text(), "6");
    d.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(view->OnCmdMsg(42047, nullptr));
  EXPECT_EQ(t->m_rect.left, 600);
  EXPECT_EQ(t->m_rect.width(), 430);
}

}  // namespace
}  // namespace discforge::jewel::testing
