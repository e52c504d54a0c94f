// A dialog that ends while it opens (a failed precondition in its initialisation) returns at once
// without being shown.
#include <gtest/gtest.h>

#include <QTimer>

#include "ui/core/dialog.h"

namespace ui {
namespace {

class EndsWhileOpening : public CDialog {
 public:
  bool shown = false;

 protected:
  bool OnInitDialog() override {
    CDialog::OnInitDialog();
    EndDialog(IDABORT);
    return true;
  }
  void showEvent(QShowEvent* e) override {
    shown = true;
    // Were it shown, it would wait for a user: close it so the test fails rather than hangs.
    QTimer::singleShot(0, this, [this] { done(IDCANCEL); });
    CDialog::showEvent(e);
  }
};

TEST(DialogOpening, EndedWhileOpeningIsNotShown) {
  ASSERT_FALSE(CDialog::hasModalRunner());
  EndsWhileOpening dlg;
  EXPECT_EQ(dlg.DoModal(), IDABORT);
  EXPECT_FALSE(dlg.shown);
}

}  // namespace
}  // namespace ui
