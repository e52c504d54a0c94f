#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "ui/core/command.h"
#include "ui/core/help.h"
#include "ui/core/strings.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/wizard/halvane_wizard.h"

using namespace wizard;

namespace {

// A page with a label and an edit field; its redirections come from the test.
class TestPage : public CWizardPage {
 public:
  explicit TestPage(unsigned id, int last = 0) : CWizardPage(id), last_(last) {
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Page %1").arg(id), this));
    edit = new QLineEdit(this);
    l->addWidget(edit);
    setMinimumSize(240, 120);
  }
  int IsLastPage() override { return last_; }
  int GetNextPage(CHalvaneWizard&, int& index) override {
    if (nextTo < 0) return 0;
    index = nextTo;
    return 1;
  }
  int GetPrevPage(CHalvaneWizard&, int& index) override {
    if (prevTo < 0) return 0;
    index = prevTo;
    return 1;
  }
  QLineEdit* edit;
  int nextTo = -1, prevTo = -1;

 private:
  int last_;
};

struct Wizard {
  explicit Wizard(std::vector<std::uint32_t> masks, int lastFlag = -1) : w(0) {
    for (std::size_t i = 0; i < masks.size(); ++i) {
      pages.push_back(new TestPage(unsigned(100 + i), int(i) == lastFlag));
      w.AddPage(pages.back(), masks[i]);
    }
    EXPECT_TRUE(w.create());
  }
  QPushButton* b(unsigned id) { return w.findChild<QPushButton*>(QStringLiteral("button_%1").arg(id)); }
  CHalvaneWizard w;
  std::vector<TestPage*> pages;
};

}  // namespace

TEST(HalvaneWizard, OnlyButtonsOfTheUnionMaskExistAndMasksPickTheVisibleOnes) {
  Wizard z({0xC3, 0xC9});  // Back Next Cancel Help; Back Next Finish Help
  for (unsigned id : {kIdBack, kIdNext, kIdCancel, kIdHelp, kIdFinish}) EXPECT_NE(z.b(id), nullptr) << id;
  for (unsigned id : {kIdYes, kIdNo, kIdOK}) EXPECT_EQ(z.b(id), nullptr) << id;
  EXPECT_EQ(z.w.unionMask(), 0xCBu);
  EXPECT_FALSE(z.b(kIdFinish)->isVisibleTo(&z.w));
  EXPECT_TRUE(z.b(kIdCancel)->isVisibleTo(&z.w));
  EXPECT_FALSE(z.b(kIdHelp)->isEnabled());  // no owner to take Help
  z.w.OnNext();
  EXPECT_TRUE(z.b(kIdFinish)->isVisibleTo(&z.w));
  EXPECT_FALSE(z.b(kIdCancel)->isVisibleTo(&z.w));
  ui::testing::saveScreenshot(ui::testing::grabImage(&z.w), "wizard_framework");
}

TEST(HalvaneWizard, BackAndNextEnableByPositionAndLastPages) {
  Wizard z({0xC3, 0xC3, 0xC3, 0xC3}, 2);  // page 2 says it is last
  QPushButton* back = z.b(kIdBack);
  QPushButton* next = z.b(kIdNext);
  EXPECT_FALSE(back->isEnabled());
  EXPECT_TRUE(next->isEnabled());
  z.w.OnNext();
  EXPECT_EQ(z.w.GetActiveIndex(), 1);
  EXPECT_TRUE(back->isEnabled());
  z.w.OnNext();  // reaches the page whose IsLastPage answers
  EXPECT_EQ(z.w.GetActiveIndex(), 2);
  EXPECT_FALSE(next->isEnabled());
  z.w.OnBack();  // Back enables Next again
  EXPECT_TRUE(next->isEnabled());
  z.pages[1]->nextTo = 3;  // redirected to the last page
  z.w.OnNext();
  EXPECT_EQ(z.w.GetActiveIndex(), 3);
  EXPECT_FALSE(next->isEnabled());
  z.pages[3]->prevTo = 3;  // a page naming itself stays
  z.w.OnBack();
  EXPECT_EQ(z.w.GetActiveIndex(), 3);
  z.pages[3]->prevTo = 0;
  z.w.OnBack();
  EXPECT_EQ(z.w.GetActiveIndex(), 0);
  EXPECT_FALSE(back->isEnabled());
}

TEST(HalvaneWizard, ButtonRowTouchesBackAndNextAndIsRightAligned) {
  Wizard z({0xCB});  // Back Next Finish Cancel Help
  auto* back = z.b(kIdBack);
  auto* next = z.b(kIdNext);
  auto* finish = z.b(kIdFinish);
  auto* cancel = z.b(kIdCancel);
  auto* help = z.b(kIdHelp);
  const int gap = z.w.gap();
  EXPECT_GT(gap, 0);
  EXPECT_EQ(back->geometry().right() + 1, next->geometry().left());
  EXPECT_EQ(next->geometry().right() + 1 + gap, finish->geometry().left());
  EXPECT_EQ(finish->geometry().right() + 1 + gap, cancel->geometry().left());
  EXPECT_EQ(cancel->geometry().right() + 1 + gap, help->geometry().left());
  EXPECT_EQ(help->geometry().right() + 1, z.w.width() - z.w.marginX());
  EXPECT_EQ(back->height(), z.w.buttonHeight());
  EXPECT_EQ(back->geometry().bottom() + 1, z.w.height() - z.w.marginY());
  // Without Next, Back keeps its gap to its neighbour.
  Wizard y({0x86});  // Back OK Cancel
  EXPECT_EQ(y.b(kIdBack)->geometry().right() + 1 + y.w.gap(), y.b(kIdOK)->geometry().left());
}

TEST(HalvaneWizard, LongLabelsAreCutAtTenAndWideButtonsWidenTheWindow) {
  ui::StringTable table{{21537, "&Finish the whole job\n400"}, {21534, "&Next>"}, {21591, "<&Back"}};
  ui::setStringTable(&table);
  Wizard wide({0xC8});
  Wizard plain({0xC0});
  ui::setStringTable(nullptr);
  EXPECT_EQ(wide.b(kIdFinish)->text(), "&Finish th");
  EXPECT_EQ(wide.b(kIdFinish)->width(), wide.w.dluX(400));
  EXPECT_EQ(wide.b(kIdNext)->width(), wide.w.dluX(50));
  EXPECT_GT(wide.w.width(), plain.w.width());
  EXPECT_EQ(wide.w.width(), 2 * wide.w.marginX() + wide.w.dluX(400) + 2 * wide.w.dluX(50) + wide.w.gap() * 2);
  EXPECT_EQ(wide.b(kIdBack)->geometry().left(), wide.w.marginX() + wide.w.gap());
}

TEST(HalvaneWizard, TheDefaultButtonFollowsTheFocus) {
  Wizard z({0xC3, 0xC9});
  z.w.show();
  z.w.activateWindow();
  QApplication::processEvents();
  // Focus on the page's edit field: the first visible of Finish, Next ... is the default.
  z.pages[0]->edit->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(z.b(kIdNext)->isDefault());
  EXPECT_EQ(z.w.defaultButtonId(), kIdNext);
  z.w.CheckDefaultButton(z.pages[0]->edit, z.b(kIdCancel));  // focus moved to Cancel
  EXPECT_TRUE(z.b(kIdCancel)->isDefault());
  EXPECT_FALSE(z.b(kIdNext)->isDefault());
  EXPECT_EQ(z.w.defaultButtonId(), kIdCancel);
  z.w.CheckDefaultButton(z.b(kIdCancel), z.pages[0]->edit);
  EXPECT_FALSE(z.b(kIdCancel)->isDefault());
  EXPECT_TRUE(z.b(kIdNext)->isDefault());
  z.w.OnNext();
  z.w.CheckDefaultButton(z.pages[1]->edit, z.pages[1]->edit);
  EXPECT_EQ(z.w.defaultButtonId(), kIdFinish);
  z.w.hide();
}

// A dialog over the wizard (a file dialog of a page) takes the focus and is deleted when closed:
// the focus coming back to the wizard finds its default button without touching the dialog's
// field (a crash before). The focus moves as the application reports them.
TEST(HalvaneWizard, TheFocusBackFromADeletedDialogOverTheWizard) {
  Wizard z({0xC3, 0xC9});
  z.w.show();
  QApplication::processEvents();
  QWidget* const field = z.pages[0]->edit;
  {
    QDialog over(&z.w);
    auto* overField = new QLineEdit(&over);
    emit qApp->focusChanged(field, overField);
  }
  emit qApp->focusChanged(nullptr, field);
  EXPECT_TRUE(z.b(kIdNext)->isDefault());
  z.w.hide();
}

TEST(HalvaneWizard, AllMasksZeroGiveNoButtonRow) {
  Wizard none({0, 0});
  Wizard some({0x02, 0});
  EXPECT_TRUE(none.w.findChildren<QPushButton*>().isEmpty());
  EXPECT_EQ(none.w.defaultButtonId(), 0u);
  EXPECT_EQ(none.w.height(), none.w.marginY() + none.pages[0]->height());
  EXPECT_EQ(some.w.height(), some.w.marginY() * 3 + some.pages[0]->height() + 4 + some.w.buttonHeight());
  none.w.OnNext();  // Next still works as an operation
  EXPECT_EQ(none.w.GetActiveIndex(), 1);
}

TEST(HalvaneWizard, ModalRunEndsWithFinishOrCancel) {
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    auto& w = static_cast<CHalvaneWizard&>(d);
    w.OnNext();
    w.OnFinish();
    return 0;
  });
  CHalvaneWizard w(0);
  w.AddPage(new TestPage(1), 0xC3);
  w.AddPage(new TestPage(2), 0xC9);
  EXPECT_EQ(w.DoModal(), ui::IDOK);
  EXPECT_EQ(w.GetActiveIndex(), 1);
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    static_cast<CHalvaneWizard&>(d).OnNo();
    return 0;
  });
  CHalvaneWizard v(0);
  v.AddPage(new TestPage(1), 0xD3);
  EXPECT_EQ(v.DoModal(), ui::IDCANCEL);
  ui::CDialog::setModalRunner(nullptr);
}

namespace {
// An owner window that routes commands to one target, as a main frame does.
struct Owner : QWidget, ui::CommandRoute {
  std::vector<ui::CCmdTarget*> commandTargets() override { return {nullptr, &target}; }
  ui::CCmdTarget target;
};
}  // namespace

// Help is offered when the owner's route takes command 57669 and enabled it; pressing it runs
// the owner's handler once.
TEST(HalvaneWizard, HelpFollowsWhatTheOwnerWindowTakes) {
  struct Case {
    const char* what;
    bool bound, enabled, expectEnabled;
  } cases[] = {{"not bound", false, false, false}, {"bound, greyed", true, false, false}, {"bound", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owner owner;
    int runs = 0;
    if (c.bound) {
      owner.target.onCommand(kIdHelp, [&runs] { ++runs; });
      owner.target.onUpdate(kIdHelp, [&c](ui::CCmdUI& cmd) { cmd.Enable(c.enabled); });
    }
    CHalvaneWizard w(0, &owner);
    auto* page = new TestPage(100);
    w.AddPage(page, 0xC3);
    ASSERT_TRUE(w.create());
    QPushButton* help = w.findChild<QPushButton*>(QStringLiteral("button_%1").arg(kIdHelp));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->isEnabled(), c.expectEnabled);
    w.OnHelp();
    EXPECT_EQ(runs, c.expectEnabled ? 1 : 0);
  }
}

// A wizard that is the whole program (no owner window) takes the program's section of the help
// page: Help is enabled and opens it.
TEST(HalvaneWizard, HelpWithoutAnOwnerOpensTheProgramsSection) {
  platform::testing::TempDir folder;
  std::ofstream(folder / "discforge.html") << "<html></html>";
  std::vector<QUrl> shown;
  ui::SetHelpFolder(QString::fromStdString(folder.path().string()));
  ui::SetHelpViewer([&](const QUrl& url) {
    shown.push_back(url);
    return true;
  });
  ui::SetProgramHelpSection(QStringLiteral("discdup"));
  {
    Wizard z({0xC3});
    ASSERT_NE(z.b(kIdHelp), nullptr);
    EXPECT_TRUE(z.b(kIdHelp)->isEnabled());
    z.b(kIdHelp)->click();
  }
  ui::SetProgramHelpSection(QString());
  ui::SetHelpViewer(nullptr);
  ui::SetHelpFolder(QString());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].fragment(), QStringLiteral("discdup"));
  EXPECT_EQ(shown[0].toLocalFile(), QString::fromStdString((folder / "discforge.html").string()));
}
