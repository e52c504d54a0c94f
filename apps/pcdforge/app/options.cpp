/*
 * Merges edited view options into the copy in use and builds the pages that edit them. Each page's
 * constructor copies its starting values into public members, and DoDataExchange then moves them
 * between those members and the controls, in the direction m_bSaveAndValidate gives. The helpers
 * that enable and disable controls take their state from the controls, so OnInitDialog runs them
 * only after the base call. TakeOptions is the other end: it stores a whole FrameOptions and
 * reports which views have to react.
 */
#include "apps/pcdforge/app/options.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "apps/pcdforge/helpers/helpers.h"
#include "ui/core/control_names.h"
#include "ui/core/strings.h"

namespace photocd::app {

using ui::NameControl;

OptionChanges TakeOptions(FrameOptions& cur, const FrameOptions& next) {
  OptionChanges c;
  if (next.sourceThumbSize != cur.sourceThumbSize) {
    cur.sourceThumbSize = next.sourceThumbSize;
    c.thumbSize = true;
  }
  // These three are stored without raising a flag, so a change to them alone returns an
  // OptionChanges with everything false.
  cur.viewSize = next.viewSize;
  cur.slideAutomatic = next.slideAutomatic;
  cur.slideDelay = next.slideDelay;
  if (next.layoutStyle != cur.layoutStyle) {
    cur.layoutStyle = next.layoutStyle;
    c.layoutStyle = true;
  }
  // The two arrays are paired by index and must list the fields in the same order. A change in one
  // or in several columns raises the same single flag.
  int* mine[5] = {&cur.showNewName, &cur.showBrief, &cur.showDate, &cur.showSize, &cur.showSourceType};
  const int theirs[5] = {next.showNewName, next.showBrief, next.showDate, next.showSize, next.showSourceType};
  for (int i = 0; i < 5; ++i)
    if (*mine[i] != theirs[i]) {
      *mine[i] = theirs[i];
      c.details = true;
    }
  // A change of name style raises two flags, because both the layout's names and the detail texts
  // depend on it.
  if (next.longNames != cur.longNames) {
    cur.longNames = next.longNames;
    c.rebuildLayout = true;
    c.details = true;
  }
  return c;
}

// ---- preview

CThumbPreview::CThumbPreview(QWidget* parent) : QWidget(parent) {
  NameControl(this, 1115);
  setFixedSize(141, 141);
}

// The first call with `activate` wakes the preview for good; from then on the flag makes no
// difference. An unchanged size returns early and saves a repaint.
void CThumbPreview::SetSize(int size, bool activate) {
  if (!active_) {
    if (!activate) return;
    active_ = true;
  }
  if (size == size_) return;
  size_ = size;
  repaint();
}

void CThumbPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = QApplication::palette();
  p.fillRect(rect(), pal.color(QPalette::Base));
  QSize drawn;
  // Scales the longer side to size_ - 2 and keeps the proportions: a 192 x 128 picture at size 98
  // becomes 96 x 64. The lower bound of 1 on m prevents a division by zero. Sizes 1 and 2 give an
  // empty result, so only the frame is drawn.
  if (picture_ && size_ >= 1) {
    const int w = picture_->Width(), h = picture_->Height(), m = std::max(1, std::max(w, h));
    drawn = QSize(w * (size_ - 2) / m, h * (size_ - 2) / m);
  }
  p.setPen(pal.color(QPalette::WindowText));
  // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle's width and
  // height, hence the adjustment that keeps them inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  if (size_ > 0) {
    if (picture_ && !drawn.isEmpty()) {
      const QImage img = picture_->ToImage();
      if (!img.isNull()) p.drawImage(QRect(QPoint(2, 2), drawn), img);
    }
    p.setPen(pal.color(QPalette::Highlight));
    p.drawRect(QRect(QPoint(1, 1), QPoint(size_, size_)));
  }
}

// ---- source images

COptCDView::COptCDView(std::uint32_t packed, int sourceLargest, int cellSize, std::unique_ptr<CDib> sample)
    : CPropertyPage(122, ui::loadString(59)), sourceLargest_(sourceLargest) {
  // For example, 0x00030050 unpacks to mode 3 with 80 pixels.
  mode = int(packed >> 16);
  size = int(packed & 0xFFFF);
  // The packed pixel count matters only in mode 3. Otherwise the size follows the source view's
  // cell, so a cell of 127 gives 124, and 124 also stands in when there is no cell.
  if (mode != 3) size = cellSize > 0 ? cellSize - 3 : 124;
  auto* grid = new QGridLayout(this);
  auto* box = new QGroupBox(QStringLiteral("Thumbnail Size"), this);
  auto* v = new QVBoxLayout(box);
  const char* texts[4] = {"Original Size", "Halvane Pictorum CD", "Kodak PhotoCD", "Other ( Set Size In Pixels )"};
  for (int i = 0; i < 4; ++i) {
    // The button's index is the mode itself, so the order of the texts must not change. clicked
    // comes from the user and not from setChecked, so checking a button in code does not run
    // ClickMode.
    radios_[i] = NameControl(new QRadioButton(QString::fromLatin1(texts[i]), box), 1109 + i);
    v->addWidget(radios_[i]);
    connect(radios_[i], &QRadioButton::clicked, this, [this, i] { ClickMode(i); });
  }
  auto* row = new QHBoxLayout;
  edit_ = NameControl(new QLineEdit(box), 1114);
  spin_ = NameControl(new QSpinBox(box), 1113);
  // Same limits as the MinMax check in DoDataExchange.
  spin_->setRange(20, 140);
  spin_->setFixedWidth(18);
  spin_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  row->addWidget(edit_);
  row->addWidget(spin_);
  v->addLayout(row);
  grid->addWidget(box, 0, 0);
  preview_ = new CThumbPreview(this);
  preview_->SetPicture(std::move(sample));
  grid->addWidget(preview_, 0, 1);
  edit_->installEventFilter(this);
  // textEdited reports typing but not setText, so the text that ClickMode and the spin box write
  // does not come back here. Text that is no number, such as an empty field, leaves the preview as
  // it was.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok) preview_->SetSize(n, false);
  });
  connect(spin_, &QSpinBox::valueChanged, this, [this](int n) {
    // Without this test the setValue in OnInitDialog would count as a user's step and switch the
    // page to mode 3.
    if (filling_) return;
    edit_->setText(QString::number(n));
    radios_[3]->setChecked(true);
    mode = 3;
    preview_->SetSize(n, true);
  });
}

// Expects modes 0 to 2; mode 3 has no standard size, and ClickMode does not ask for one.
int COptCDView::standardSize(int m) const {
  if (m == 0) return sourceLargest_ > 0 ? sourceLargest_ : 124;
  return m == 1 ? DefaultThumbnailSize(1) : DefaultThumbnailSize(2);
}

bool COptCDView::OnInitDialog() {
  filling_ = true;
  // Only the spin box gets the clamped value: a size of 200 sets it to 140 while `size` itself
  // stays 200.
  spin_->setValue(std::clamp(size, 20, 140));
  filling_ = false;
  const bool r = CPropertyPage::OnInitDialog();
  preview_->SetSize(size, true);
  return r;
}

// Modes 0 to 2 overwrite the edit field with their standard size. Mode 3 keeps the text that is
// there and only shows it in the preview; `size` follows when DoDataExchange reads the field.
void COptCDView::ClickMode(int m) {
  mode = m;
  // Needed for calls from eventFilter, where no button was clicked.
  radios_[m]->setChecked(true);
  if (m != 3) {
    size = standardSize(m);
    edit_->setText(QString::number(size));
  }
  bool ok = false;
  const int n = edit_->text().toInt(&ok);
  if (ok) preview_->SetSize(n, true);
}

bool COptCDView::eventFilter(QObject* o, QEvent* e) {
  // Entering the edit field selects the free size. The event still goes on to the base, so the
  // field gets its focus as usual.
  if (o == edit_ && e->type() == QEvent::FocusIn && !radios_[3]->isChecked()) ClickMode(3);
  return CPropertyPage::eventFilter(o, e);
}

void COptCDView::DoDataExchange(ui::CDataExchange& dx) {
  if (!dx.m_bSaveAndValidate) {
    for (int i = 0; i < 4; ++i) radios_[i]->setChecked(i == mode);
  } else {
    for (int i = 0; i < 4; ++i)
      if (radios_[i]->isChecked()) mode = i;
  }
  // The text is exchanged before the range check, so that on saving the check sees the number just
  // read.
  dx.Text(edit_, size);
  dx.MinMax(edit_, size, 20, 140);
}

// ---- detail view

CViewOpt::CViewOpt(const FrameOptions& o)
    : CPropertyPage(117, ui::loadString(61)), viewSize(o.viewSize), automatic(o.slideAutomatic), delay(o.slideDelay) {
  auto* grid = new QGridLayout(this);
  auto* box = new QGroupBox(QStringLiteral("View Size"), this);
  auto* v = new QVBoxLayout(box);
  const char* texts[4] = {"256 x 384", "512 x 768", "1024 x 1536", "Fit To Window"};
  for (int i = 0; i < 4; ++i)
    v->addWidget(sizes_[i] = NameControl(new QRadioButton(QString::fromLatin1(texts[i]), box), 1040 + i));
  grid->addWidget(box, 0, 0, 1, 3);
  automatic_ = NameControl(new QCheckBox(QStringLiteral("Automatic Mode"), this), 1044);
  grid->addWidget(automatic_, 1, 0, 1, 3);
  delayLabel_ = NameControl(new QLabel(QStringLiteral("&Delay Time:"), this), 1121);
  delay_ = NameControl(new QLineEdit(this), 1045);
  // The buddy makes the label's & a shortcut that moves the focus to the delay field.
  delayLabel_->setBuddy(delay_);
  secLabel_ = NameControl(new QLabel(QStringLiteral("sec."), this), 1122);
  grid->addWidget(delayLabel_, 2, 0);
  grid->addWidget(delay_, 2, 1);
  grid->addWidget(secLabel_, 2, 2);
  grid->setRowStretch(3, 1);
  connect(automatic_, &QCheckBox::clicked, this, [this] { enableDelay(); });
}

bool CViewOpt::OnInitDialog() {
  const bool r = CPropertyPage::OnInitDialog();
  enableDelay();
  return r;
}

// Besides enabling the delay controls, this updates `automatic` at once, without waiting for the
// next data exchange.
void CViewOpt::enableDelay() {
  const bool on = automatic_->isChecked();
  automatic = on ? 1 : 0;
  for (QWidget* w :
       {static_cast<QWidget*>(delay_), static_cast<QWidget*>(delayLabel_), static_cast<QWidget*>(secLabel_)})
    w->setEnabled(on);
}

void CViewOpt::DoDataExchange(ui::CDataExchange& dx) {
  if (!dx.m_bSaveAndValidate) {
    for (int i = 0; i < 4; ++i) sizes_[i]->setChecked(i == viewSize);
  } else {
    for (int i = 0; i < 4; ++i)
      if (sizes_[i]->isChecked()) viewSize = i;
  }
  dx.Check(automatic_, automatic);
  dx.Text(delay_, delay);
  dx.MinMax(delay_, delay, 1, 100);
}

// ---- PCD layout

COptionsMisc::COptionsMisc(const FrameOptions& o)
    : CPropertyPage(119, ui::loadString(60)),
      longNames(o.longNames),
      style(o.layoutStyle),
      columns{o.showNewName, o.showBrief, o.showDate, o.showSize, o.showSourceType} {
  auto* v = new QVBoxLayout(this);
  longNames_ = NameControl(new QCheckBox(QStringLiteral("Enable Long File Names"), this), 1052);
  v->addWidget(longNames_);
  auto* box = new QGroupBox(QStringLiteral("Layout View"), this);
  auto* bv = new QVBoxLayout(box);
  styles_[0] = NameControl(new QRadioButton(QStringLiteral("Image Catalog"), box), 1117);
  styles_[1] = NameControl(new QRadioButton(QStringLiteral("Image List with Text Information"), box), 1118);
  bv->addWidget(styles_[0]);
  bv->addWidget(styles_[1]);
  // The ids are not consecutive, so they need a table. ids, texts and columns share one index
  // order, which is also the order of the constructor's initializer.
  const int ids[5] = {1076, 1078, 1075, 1074, 1077};
  const char* texts[5] = {"New Name", "Brief", "Creation Date", "File Size in bytes", "Source Type"};
  for (int i = 0; i < 5; ++i) {
    columns_[i] = NameControl(new QCheckBox(QString::fromLatin1(texts[i]), box), ids[i]);
    bv->addWidget(columns_[i]);
  }
  v->addWidget(box);
  v->addStretch(1);
  for (QRadioButton* r : styles_) connect(r, &QRadioButton::clicked, this, [this] { enableColumns(); });
}

bool COptionsMisc::OnInitDialog() {
  const bool r = CPropertyPage::OnInitDialog();
  enableColumns();
  return r;
}

void COptionsMisc::enableColumns() {
  // Reads the controls first so that `style` matches the button just clicked. During OnInitDialog
  // this has to come after the base call, or unfilled controls would overwrite the members.
  UpdateData(true);
  for (QCheckBox* c : columns_) c->setEnabled(style == 1);
}

void COptionsMisc::DoDataExchange(ui::CDataExchange& dx) {
  dx.Check(longNames_, longNames);
  if (!dx.m_bSaveAndValidate) {
    styles_[0]->setChecked(style == 0);
    styles_[1]->setChecked(style == 1);
  } else {
    style = styles_[1]->isChecked() ? 1 : 0;
  }
  for (int i = 0; i < 5; ++i) dx.Check(columns_[i], columns[i]);
}

}  // namespace photocd::app
