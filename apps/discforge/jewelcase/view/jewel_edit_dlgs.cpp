/*
 * Builds two editing dialogs in code and moves values between their widgets and public members the
 * caller sets beforehand and reads afterwards. DoDataExchange runs in both directions: with
 * m_bSaveAndValidate clear it fills the widgets, with it set it reads them back. The Properties
 * dialog changes its numbers only there. The text dialog also writes rotation, transparency,
 * colours and font straight into m_attr as the user picks them, and hands the current text and
 * m_attr to the preview after each such change.
 */
#include "apps/discforge/jewelcase/view/jewel_edit_dlgs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "apps/discforge/jewelcase/view/jewel_text_dlgs.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::jewel {

void AddJewelEditStrings(ui::StringTable& table) {
  table.add({
      {4003,
       "Enter the text string you want to insert, and press OK.  A new text object will be added to the disc layout."},
      {4006, "Enter the text to insert"},
      {4007, "Enter the new string for this text object, and press OK when done."},
      {4037, "Please enter a non-null string."},
  });
  AddJewelTextStrings(table);
}

// The lambdas call OnOK and OnCancel through the base class pointer, so an override such as
// CJewelTextEditDialog::OnOK runs first and can keep the dialog open. The box is a child of d,
// which deletes it.
QDialogButtonBox* okCancel(ui::CDialog* d) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, [d] { d->OnOK(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, d, [d] { d->OnCancel(); });
  return buttons;
}

CObjectPropertiesDialog::CObjectPropertiesDialog(QWidget* parent) : CDialog(parent, 4064) {
  setObjectName(QStringLiteral("CObjectPropertiesDialog"));
  setWindowTitle(QStringLiteral("Properties"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  static const char* const labels[kFields] = {"&Left:", "&Top:", "&Width:", "H&eight:"};
  // Both id tables follow the order of Field, not of the numbers: width is 4117 though it comes
  // third. A new field needs an entry at the same index in all three tables.
  static const int ids[kFields] = {4118, 4120, 4117, 4119};
  static const int upDownIds[kFields] = {4122, 4121, 4123, 4124};
  for (int i = 0; i < kFields; ++i) {
    QLineEdit* e = edits_[i] = new QLineEdit(this);
    e->setObjectName(QString::number(ids[i]));
    QSpinBox* s = upDowns_[i] = new QSpinBox(this);
    s->setObjectName(QString::number(upDownIds[i]));
    s->setRange(0, 1000);
    s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    s->setFixedWidth(22);
    connect(s, &QSpinBox::valueChanged, this, [this, e](int v) {
      // Without this guard, filling the dialog with 12.345 would set the arrows to 12, and their
      // signal would overwrite the field with "12".
      if (!filling_) e->setText(QString::number(v));
    });
    auto* row = new QHBoxLayout;
    row->addWidget(e);
    row->addWidget(s);
    auto* label = new QLabel(QString::fromLatin1(labels[i]), this);
    label->setBuddy(e);
    form->addRow(label, row);
  }
  layout->addLayout(form);
  layout->addWidget(okCancel(this));
}

void CObjectPropertiesDialog::DoDataExchange(ui::CDataExchange& dx) {
  for (int i = 0; i < kFields; ++i) {
    if (!dx.m_bSaveAndValidate) {
      filling_ = true;
      // Ten significant digits hide the binary noise of the multiplication: 12.3456 becomes 12345
      // thousandths and shows as 12.345.
      edits_[i]->setText(QString::number(std::trunc(m_value[i] * 1000) * 0.001, 'g', 10));
      // The clamp keeps the cast to int in range. A value of 1200 still shows as 1200 in the field
      // while the arrows stand at 1000.
      upDowns_[i]->setValue(int(std::clamp(m_value[i], 0.0, 1000.0)));
      filling_ = false;
      continue;
    }
    bool ok = false;
    const double v = edits_[i]->text().trimmed().toDouble(&ok);
    if (!ok) dx.Fail(edits_[i], QStringLiteral("Please enter a number."));
    if (v < 0 || v > 1000) dx.Fail(edits_[i], QStringLiteral("Please enter a number between 0 and 1000."));
    m_value[i] = v;
  }
}

CJewelTextEditDialog::CJewelTextEditDialog(unsigned header, unsigned prompt, QWidget* parent) : CDialog(parent, 4028) {
  setObjectName(QStringLiteral("CJewelTextEditDialog"));
  setWindowTitle(QStringLiteral("Text Edit"));
  auto* layout = new QVBoxLayout(this);
  header_ = new QLabel(ui::loadString(header), this);
  header_->setObjectName(QStringLiteral("4036"));
  header_->setWordWrap(true);
  prompt_ = new QLabel(ui::loadString(prompt), this);
  prompt_->setObjectName(QStringLiteral("4037"));
  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("4034"));
  transparent_ = new QCheckBox(QStringLiteral("Transparent"), this);
  transparent_->setObjectName(QStringLiteral("4007"));
  auto* group = new QGroupBox(QStringLiteral("Rotation"), this);
  auto* row = new QHBoxLayout(group);
  static const char* const texts[4] = {"0 degree", "90 degrees", "180 degrees", "270 degrees"};
  for (int i = 0; i < 4; ++i) {
    rotations_[i] = new QRadioButton(QString::fromLatin1(texts[i]), group);
    rotations_[i]->setObjectName(QString::number(4139 + i));
    // Qt refuses to uncheck the checked button of an exclusive group. With exclusion off,
    // OnInitDialog can leave all four unchecked, and the click handler below keeps a single one
    // checked.
    rotations_[i]->setAutoExclusive(false);
    row->addWidget(rotations_[i]);
    // clicked fires for the user and not for setChecked, so OnInitDialog can set the buttons
    // without changing the angle. A click on the checked button would uncheck it; the loop checks
    // it again.
    connect(rotations_[i], &QRadioButton::clicked, this, [this, i] {
      for (int j = 0; j < 4; ++j) rotations_[j]->setChecked(j == i);
      // lfEscapement counts tenths of a degree: the button at index 3 gives 2700, which is 270
      // degrees.
      m_attr.m_lf.lfEscapement = 900 * i;
      preview_->setSample(text_->text(), m_attr);
    });
  }
  // toggled also fires when code changes the box, as OnFillColor does, so m_attr follows either
  // way.
  connect(transparent_, &QCheckBox::toggled, this, [this](bool on) {
    m_attr.m_bTransparent = on;
    preview_->setSample(text_->text(), m_attr);
  });
  preview_ = new CTextPreview(this);
  connect(text_, &QLineEdit::textChanged, this, [this](const QString& t) { preview_->setSample(t, m_attr); });
  auto* buttons = new QHBoxLayout;
  for (auto [label, id] :
       {std::pair{"&Fill Color...", 4005}, std::pair{"&Text Color...", 4006}, std::pair{"Font...", 4010}}) {
    auto* b = new QPushButton(QString::fromLatin1(label), this);
    b->setObjectName(QString::number(id));
    // Qt makes push buttons in a dialog auto-default, and Enter on a focused one would open its
    // colour or font dialog.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    // The init-capture copies id, since C++17 does not let a lambda capture a structured binding
    // by name.
    connect(b, &QPushButton::clicked, this, [this, id = id] {
      if (id == 4005)
        OnFillColor();
      else if (id == 4006)
        OnTextColor();
      else
        OnFont();
    });
  }
  layout->addWidget(header_);
  layout->addWidget(prompt_);
  layout->addWidget(text_);
  layout->addWidget(preview_);
  layout->addLayout(buttons);
  layout->addWidget(transparent_);
  layout->addWidget(group);
  layout->addWidget(okCancel(this));
}

bool CJewelTextEditDialog::OnInitDialog() {
  // QLineEdit cuts text to its maximum length, so the limit is in place before the base class sets
  // up the dialog. A negative limit keeps Qt's default.
  if (m_nLimit >= 0) text_->setMaxLength(m_nLimit);
  CDialog::OnInitDialog();
  preview_->setSample(m_text, m_attr);
  const int e = m_attr.m_lf.lfEscapement;
  // An angle between the four, such as 450, checks no button and stays in m_attr until one is
  // clicked.
  for (int i = 0; i < 4; ++i) rotations_[i]->setChecked(e == 900 * i);
  return true;
}

void CJewelTextEditDialog::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(text_, m_text);
  // The exchange works on an int while the attribute is a 16-bit flag, so the value passes through
  // a local and is stored back only when saving.
  int transparent = m_attr.m_bTransparent ? 1 : 0;
  dx.Check(transparent_, transparent);
  if (dx.m_bSaveAndValidate) m_attr.m_bTransparent = static_cast<std::uint16_t>(transparent);
}

void CJewelTextEditDialog::OnFillColor() {
  if (!RunColorDialog(m_attr.m_crBackground, this)) return;
  // A fill colour means an opaque background; the colour stays for a later uncheck.
  m_attr.m_bTransparent = 0;
  transparent_->setChecked(false);
  // Needed even after setChecked: a box that was already clear emits no toggled, and the new
  // colour would not reach the preview.
  preview_->setSample(text_->text(), m_attr);
}

void CJewelTextEditDialog::OnTextColor() {
  if (!RunColorDialog(m_attr.m_crText, this)) return;
  preview_->setSample(text_->text(), m_attr);
}

void CJewelTextEditDialog::OnFont() {
  // The text colour goes in by address, so the font dialog can change it along with the font.
  if (!RunFontDialog(m_attr.m_lf, &m_attr.m_crText, FontDialogMode::kTextEdit, this)) return;
  preview_->setSample(text_->text(), m_attr);
}

void CJewelTextEditDialog::OnOK() {
  // Trimming serves the test alone: a string of blanks is refused with message 4037 and the dialog
  // stays open.
  if (text_->text().trimmed().isEmpty()) {
    ui::AfxMessageBox(4037);
    return;
  }
  CDialog::OnOK();
}

}  // namespace discforge::jewel
