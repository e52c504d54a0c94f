/*
 * Replaces a property sheet's standard button box with a right-aligned row of OK, Cancel, Apply
 * and Help, sized in dialog units. Button texts are stored as given and read once, when the dialog
 * initialises and the row is built, so a text set later changes nothing. Sizes scale with the
 * active page's font, or the sheet's own when no page is active.
 */
#include "ui/sheets/fancy_property_sheet.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/core/help.h"

namespace sheets {

namespace {

const char* const kStandardTexts[4] = {"OK", "Cancel", "&Apply", "Help"};

// The average character width of a font as dialog templates measure it.
int baseUnitX(const QFont& font) {
  const QFontMetrics fm(font);
  const int extent = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Averages 52 letters by halving with rounding: an extent of 364 gives 14, then 7; 390 gives 15,
  // then 8.
  return (extent / 26 + 1) / 2;
}

}  // namespace

CFancyPropertySheet::CFancyPropertySheet(const QString& caption, QWidget* parent, int startPage)
    : CPropertySheet(caption, parent, startPage) {
  setObjectName(QStringLiteral("CFancyPropertySheet"));
}

void CFancyPropertySheet::setButtonText(Position position, const QString& textAndWidth) {
  texts_[position] = textAndWidth;
}

// Rounds to the nearest pixel: 50 units at a base width of 7 give 352 / 4 = 88.
int CFancyPropertySheet::dialogUnitsX(const QFont& font, int units) { return (units * baseUnitX(font) + 2) / 4; }

int CFancyPropertySheet::dialogUnitsY(const QFont& font, int units) {
  return (units * QFontMetrics(font).height() + 4) / 8;
}

bool CFancyPropertySheet::OnInitDialog() {
  bool ok = CPropertySheet::OnInitDialog();
  // Keeps a repeated initialisation from adding a second row.
  if (!buttons_[kOk]) createButtons();
  return ok;
}

void CFancyPropertySheet::createButtons() {
  const QFont font = GetActivePage() ? GetActivePage()->font() : this->font();
  const int mx = dialogUnitsX(font, kMarginX), my = dialogUnitsY(font, kMarginY);
  const int height = dialogUnitsY(font, kButtonHeight);

  buttonBox()->hide();
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(dialogUnitsX(font, kButtonGap));
  row->addStretch(1);
  for (int i = 0; i < 4; ++i) {
    QString text = texts_[std::size_t(i)].isEmpty() ? QString::fromLatin1(kStandardTexts[i]) : texts_[std::size_t(i)];
    int units = kButtonWidth;
    // A number after a line feed is the width in dialog units: "Close", a line feed and "70" give
    // a button of 70 units. Text that is no number, or a width below 1, keeps the standard width,
    // and the label is cut at the line feed either way.
    if (int lf = int(text.indexOf('\n')); lf >= 0) {
      bool ok = false;
      const int w = text.mid(lf + 1).trimmed().toInt(&ok);
      if (ok && w > 0) units = w;
      text.truncate(lf);
    }
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::number(kButtonIds[std::size_t(i)]));
    // In a QDialog an auto-default button takes over Enter when it gets the focus; switched off,
    // OK stays the default.
    b->setAutoDefault(false);
    b->setFont(font);
    b->setFixedSize(dialogUnitsX(font, units), height);
    row->addWidget(b);
    buttons_[std::size_t(i)] = b;
  }
  buttons_[kOk]->setDefault(true);
  buttons_[kApply]->setEnabled(false);
  // Help goes where the window that owns the sheet sends it: a sheet opened without a parent
  // belongs to the window in front, so discforge's Help reaches the program's help page.
  ::ui::BindHelpButton(*buttons_[kHelp], *this);
  connect(buttons_[kOk], &QPushButton::clicked, this, [this] { OnOK(); });
  connect(buttons_[kCancel], &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(buttons_[kApply], &QPushButton::clicked, this, [this] { OnApplyButton(); });

  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) {
    box->setContentsMargins(mx, my, mx, my);
    box->setSpacing(my);
    box->addLayout(row);
  }
  layout()->setSizeConstraint(QLayout::SetMinimumSize);
  adjustSize();
}

void CFancyPropertySheet::OnApplyButton() { OnApply(); }

}  // namespace sheets
