#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ui/core/command.h"
#include "ui/core/message_box.h"
#include "ui/core/standard_commands.h"
#include "ui/sheets/fancy_property_sheet.h"

using sheets::CFancyPropertySheet;
using ui::CDialog;
using ui::CPropertyPage;

namespace {

struct RunnerScope {
  explicit RunnerScope(CDialog::ModalRunner r) { CDialog::setModalRunner(std::move(r)); }
  ~RunnerScope() { CDialog::setModalRunner(nullptr); }
};

struct Row {
  std::vector<QRect> buttons;
  int sheetWidth = 0;
};

// Runs a sheet on one page of the given size in dialog units and answers its visible buttons.
Row runSheet(int pageUnitsX, const QString& applyText, const QString& okText = {}) {
  CFancyPropertySheet sheet("Frame");
  auto* page = new CPropertyPage(0, "Page");
  page->setMinimumSize(CFancyPropertySheet::dialogUnitsX(page->font(), pageUnitsX), 40);
  sheet.AddPage(page);
  sheet.setButtonText(CFancyPropertySheet::kApply, applyText);
  if (!okText.isEmpty()) sheet.setButtonText(CFancyPropertySheet::kOk, okText);
  Row row;
  RunnerScope runner([&](CDialog&) {
    sheet.show();
    QApplication::processEvents();
    for (auto pos : {CFancyPropertySheet::kOk, CFancyPropertySheet::kCancel, CFancyPropertySheet::kApply,
                     CFancyPropertySheet::kHelp})
      row.buttons.push_back(sheet.button(pos)->geometry());
    row.sheetWidth = sheet.width();
    EXPECT_EQ(sheet.button(CFancyPropertySheet::kApply)->text(), "&Save As Default");
    EXPECT_FALSE(sheet.button(CFancyPropertySheet::kApply)->isEnabled());
    EXPECT_FALSE(sheet.button(CFancyPropertySheet::kHelp)->isEnabled());  // no help offered
    sheet.OnCancel();
    return 0;
  });
  sheet.DoModal();
  return row;
}

}  // namespace

TEST(FancyPropertySheet, ButtonRowIsRightAlignedInDialogUnits) {
  const QFont font = CPropertyPage().font();
  const auto dx = [&](int units) { return CFancyPropertySheet::dialogUnitsX(font, units); };
  // A page wider than the row sets the width; a narrow page is widened to the row.
  for (int pageUnits : {400, 40}) {
    const Row row = runSheet(pageUnits, "&Save As Default\n62");
    ASSERT_EQ(row.buttons.size(), 4u);
    const int widths[4] = {dx(50), dx(50), dx(62), dx(50)};
    int rowWidth = 0;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(row.buttons[std::size_t(i)].width(), widths[i]) << pageUnits << " button " << i;
      rowWidth += widths[i];
      if (i > 0) {
        EXPECT_EQ(row.buttons[std::size_t(i)].left() - row.buttons[std::size_t(i) - 1].right() - 1, dx(4));
      }
    }
    rowWidth += 3 * dx(4);
    EXPECT_EQ(row.buttons[3].right() + 1, row.sheetWidth - dx(4)) << pageUnits;
    if (pageUnits == 40)
      EXPECT_EQ(row.sheetWidth, rowWidth + 2 * dx(4));
    else
      EXPECT_GT(row.sheetWidth, rowWidth + 2 * dx(4));
  }
  // Wider buttons widen the row and the sheet.
  const Row wide = runSheet(40, "&Save As Default\n62", "OK\n200");
  EXPECT_EQ(wide.buttons[0].width(), dx(200));
  EXPECT_EQ(wide.sheetWidth, dx(200) + dx(50) + dx(62) + dx(50) + 3 * dx(4) + 2 * dx(4));
}

namespace {

// A window that sends its commands to one target, as a program's main window sends them on to the
// application: Help (ID_HELP) is bound there or not.
class RoutingWindow : public QWidget, public ui::CommandRoute {
 public:
  std::vector<ui::CCmdTarget*> commandTargets() override { return {&target}; }
  ui::CCmdTarget target;
};

// Whether the sheet's Help button is enabled, pressing it when it is.
bool pressHelp(CFancyPropertySheet& sheet) {
  sheet.AddPage(new CPropertyPage(0, "Page"));
  bool enabled = false;
  RunnerScope runner([&](CDialog&) {
    QPushButton* help = sheet.button(CFancyPropertySheet::kHelp);
    enabled = help->isEnabled();
    if (enabled) help->click();
    sheet.OnCancel();
    return 0;
  });
  sheet.DoModal();
  return enabled;
}

}  // namespace

// Help of a sheet goes where its owner window sends Help: enabled and shown when the owner takes it
// (a program with help), greyed when it does not; a sheet opened without a parent belongs to the
// program's window.
TEST(FancyPropertySheet, HelpReachesTheOwnersHelpWhenItHasOne) {
  for (const bool parented : {true, false}) {
    RoutingWindow window;
    int shown = 0;
    window.target.onCommand(ui::ID_HELP, [&] { ++shown; });
    window.target.onUpdate(ui::ID_HELP, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
    CFancyPropertySheet sheet("Frame", parented ? &window : nullptr);
    EXPECT_TRUE(pressHelp(sheet)) << parented;
    EXPECT_EQ(shown, 1) << parented;
  }
  RoutingWindow without;  // knows no Help
  CFancyPropertySheet sheet("Frame", &without);
  EXPECT_FALSE(pressHelp(sheet));
}
