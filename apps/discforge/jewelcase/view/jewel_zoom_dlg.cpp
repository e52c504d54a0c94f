/*
 * Builds the zoom dialog's controls in code and turns the user's choice into a scale, which is 100
 * divided by the percentage. The radio buttons and arrows all write into the one edit field, and
 * the data exchange then carries that field into the stored number, checks its range and, when
 * saving, derives the scale.
 */
#include "apps/discforge/jewelcase/view/jewel_zoom_dlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace discforge::jewel {

namespace {
constexpr int kUpDownMax = 1000;
}  // namespace

// At scale 0.5 (200 %) and ratioX 2 the sheet is twice as wide as the client area, so the page
// width zoom is 100 / (0.5 * 2) = 100 %. The whole page uses the larger ratio so that both
// dimensions fit. The scale and ratios must not be zero.
CJewelZoomDialog::CJewelZoomDialog(double scale, double ratioX, double ratioY, QWidget* parent)
    : CDialog(parent),
      scale_(scale),
      wholePage_(100 / (scale * std::max(ratioX, ratioY))),
      pageWidth_(100 / (scale * ratioX)),
      custom_(static_cast<unsigned>(100 / scale)) {
  setObjectName(QStringLiteral("CJewelZoomDialog"));
  setWindowTitle(QStringLiteral("Zoom"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Zoom To"), this);
  auto* grid = new QGridLayout(group);
  static const char* const texts[kChoices] = {"100%", "200%", "75%", "Page Width", "Whole Page"};
  for (int i = 0; i < kChoices; ++i) {
    radios_[i] = new QRadioButton(QString::fromLatin1(texts[i]), group);
    // An exclusive group would not let its checked button be cleared, which eventFilter does when
    // the field gets the focus. choose() keeps a single button checked instead.
    radios_[i]->setAutoExclusive(false);
    grid->addWidget(radios_[i], i % 3, i / 3);
    connect(radios_[i], &QRadioButton::clicked, this, [this, i] { choose(Choice(i)); });
  }
  grid->addWidget(new QLabel(QStringLiteral("Custom Zoom"), group), 3, 0);
  auto* row = new QHBoxLayout;
  edit_ = new QLineEdit(group);
  edit_->setObjectName(QStringLiteral("custom"));
  edit_->installEventFilter(this);
  auto* up = new QToolButton(group);
  up->setArrowType(Qt::UpArrow);
  auto* down = new QToolButton(group);
  down->setArrowType(Qt::DownArrow);
  connect(up, &QToolButton::clicked, this, [this] { stepCustom(1); });
  connect(down, &QToolButton::clicked, this, [this] { stepCustom(-1); });
  row->addWidget(edit_);
  row->addWidget(up);
  row->addWidget(down);
  grid->addLayout(row, 3, 1);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  layout->addWidget(buttons);
}

double CJewelZoomDialog::percent(Choice c) const {
  switch (c) {
    case k100: return 100;
    case k200: return 200;
    case k75: return 75;
    case kPageWidth: return pageWidth_;
    default: return wholePage_;
  }
}

bool CJewelZoomDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; i < kChoices; ++i) {
    // custom_ has lost its fraction, so a page zoom of 83.4 does not match 83 and no button is
    // checked for it.
    if (percent(Choice(i)) == double(custom_)) {
      radios_[i]->setChecked(true);
      break;
    }
  }
  return true;
}

void CJewelZoomDialog::choose(Choice c) {
  const double p = percent(c);
  // Converting a negative double to unsigned is undefined, hence the floor at 0. A page zoom of
  // 17.8 becomes 17 and is then raised to 24, so that the exchange accepts it.
  unsigned value = static_cast<unsigned>(std::max(p, 0.0));
  if ((c == kPageWidth || c == kWholePage) && value < unsigned(kZoomMin)) value = kZoomMin;
  custom_ = value;
  edit_->setText(QString::number(value));
  for (int i = 0; i < kChoices; ++i) radios_[i]->setChecked(i == c);
}

// Text that is not a number counts as 0, so the up arrow then gives 1. The lower limit of 24 is
// checked only in the exchange.
void CJewelZoomDialog::stepCustom(int delta) {
  bool ok = false;
  const int now = edit_->text().toInt(&ok);
  edit_->setText(QString::number(std::clamp((ok ? now : 0) + delta, 0, kUpDownMax)));
}

bool CJewelZoomDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::FocusIn)
    for (QRadioButton* r : radios_) r->setChecked(false);
  return CDialog::eventFilter(watched, event);
}

void CJewelZoomDialog::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(edit_, custom_);
  dx.MinMax(edit_, int(custom_), kZoomMin, kZoomMax);
  // Only saving changes the scale. Doing it while loading would round it: 0.7 is shown as 142,
  // which gives back about 0.704.
  if (dx.m_bSaveAndValidate) scale_ = 100.0 / custom_;
}

}  // namespace discforge::jewel
