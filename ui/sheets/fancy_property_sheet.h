#pragma once
// A property sheet whose four standard buttons (OK, Cancel, Apply, Help) can carry texts and widths
// of their own, laid out as one right-aligned row under the page. A button text may end in a line
// feed and a width in horizontal dialog units ("&Save As Default\n62"); the others are 50 units
// wide with 4-unit gaps, all converted with the current page's font. The row never gets narrower
// than its buttons: a wide row widens the sheet. Apply starts disabled; Help is enabled only when
// the window that owns the sheet takes Help (ui::BindHelpButton), and a press shows it. UI thread only.
#include <QString>

#include <array>

#include "ui/core/property_sheet.h"

class QFont;
class QPushButton;

namespace sheets {

class CFancyPropertySheet : public ui::CPropertySheet {
  Q_OBJECT
 public:
  enum Position { kOk = 0, kCancel = 1, kApply = 2, kHelp = 3 };
  static constexpr std::array<unsigned, 4> kButtonIds{1, 2, 59904, 57669};
  static constexpr int kButtonWidth = 50, kButtonHeight = 14, kButtonGap = 4;
  static constexpr int kMarginX = 4, kMarginY = 4;

  CFancyPropertySheet(const QString& caption, QWidget* parent = nullptr, int startPage = 0);

  // Before the sheet runs: the text (and optional "\n<width>") of a button; empty keeps the
  // standard text.
  void setButtonText(Position position, const QString& textAndWidth);
  // The button of a position; null before the sheet runs.
  QPushButton* button(Position position) const { return buttons_[position]; }

  // Dialog units to pixels with `font`, as the page templates measure them.
  static int dialogUnitsX(const QFont& font, int units);
  static int dialogUnitsY(const QFont& font, int units);

 protected:
  bool OnInitDialog() override;
  // What the Apply-position button does; the base applies the pages.
  virtual void OnApplyButton();

 private:
  void createButtons();
  std::array<QString, 4> texts_;
  std::array<QPushButton*, 4> buttons_{};
};

}  // namespace sheets
