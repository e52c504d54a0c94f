/*
 * Builds two small dialogs from Qt widgets in their constructors and closes them through OnOK and
 * OnCancel. The registration dialog holds its answers twice, in the widgets and in m_bYes and
 * m_dontShow. UpdateData(false) copies the members to the widgets and UpdateData(true) copies them
 * back, both by way of DoDataExchange. OK reads the widgets first, then applies the answers and
 * ends the dialog.
 */
#include "apps/waveedit/app/wave_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "apps/waveedit/model/wave_registration.h"

namespace waveedit {

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(parent, 100) {
  setWindowTitle(QStringLiteral("About Tonewright"));
  // The layout and the widgets get the dialog as parent, so Qt deletes them with it.
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(QStringLiteral("Tonewright"), this);
  QFont f = name->font();
  f.setBold(true);
  name->setFont(f);
  layout->addWidget(name);
  layout->addWidget(new QLabel(QStringLiteral("Version 1.0.036"), this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  layout->addWidget(buttons);
}

CRegisterDefaultDlg::CRegisterDefaultDlg(QString configHome, QWidget* parent)
    : CDialog(parent, IDD), configHome_(std::move(configHome)) {
  setWindowTitle(QStringLiteral("Registering Tonewright"));
  auto* layout = new QVBoxLayout(this);
  auto* text1 =
      new QLabel(QStringLiteral("Tonewright is not the program that opens WAVE files on this desktop."), this);
  text1->setWordWrap(true);
  auto* text2 = new QLabel(QStringLiteral("Do you want Tonewright to open WAVE files (.wav) from now on?"), this);
  text2->setWordWrap(true);
  layout->addWidget(text1);
  layout->addWidget(text2);
  yes_ = new QRadioButton(QStringLiteral("Yes"), this);
  yes_->setObjectName(QString::number(IDC_YES));
  no_ = new QRadioButton(QStringLiteral("No"), this);
  no_->setObjectName(QString::number(IDC_NO));
  auto* group = new QButtonGroup(this);
  group->addButton(yes_);
  group->addButton(no_);
  layout->addWidget(yes_);
  layout->addWidget(no_);
  dontShow_ = new QCheckBox(QStringLiteral("Do not display on startup"), this);
  dontShow_->setObjectName(QString::number(IDC_DONT_SHOW));
  layout->addWidget(dontShow_);
  // UpdateData(false) rewrites the check box as well as the radio buttons, so m_dontShow has to
  // follow each click on the box; otherwise picking Yes or No would bring back the old tick.
  // setChecked does not emit clicked, so the refresh does not run these handlers again.
  connect(yes_, &QRadioButton::clicked, this, [this] { m_bYes = true, UpdateData(false); });
  connect(no_, &QRadioButton::clicked, this, [this] { m_bYes = false, UpdateData(false); });
  connect(dontShow_, &QCheckBox::clicked, this, [this] { m_dontShow = m_dontShow ? 0 : 1; });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("IDCANCEL"));
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  layout->addWidget(buttons);
  UpdateData(false);
  // The texts wrap, so the box would be as narrow as its buttons and the title bar would cut its
  // title: room for the title, the window menu and the title bar's buttons.
  const QFontMetrics metrics(font());
  // A title 200 pixels wide with an average character of 8 pixels gives 200 * 3 / 2 + 8 * 16 =
  // 428.
  setMinimumWidth(metrics.horizontalAdvance(windowTitle()) * 3 / 2 + metrics.averageCharWidth() * 16);
}

void CRegisterDefaultDlg::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    m_bYes = yes_->isChecked();
    m_dontShow = dontShow_->isChecked() ? 1 : 0;
  } else {
    yes_->setChecked(m_bYes);
    // The checked button of an exclusive group ignores setChecked(false), so a change from Yes to
    // No happens here, where checking No clears Yes.
    no_->setChecked(!m_bYes);
    dontShow_->setChecked(m_dontShow != 0);
  }
}

void CRegisterDefaultDlg::OnOK() {
  // A failed exchange leaves the dialog open with nothing applied.
  if (!UpdateData(true)) return;
  ApplyDefaultDialog(m_bYes, m_dontShow != 0, configHome_.toStdString());
  EndDialog(ui::IDOK);
}

}  // namespace waveedit
