/*
 * Builds two preference pages and moves their values between profile, members and controls. Load
 * fills the members from the profile, DoDataExchange carries them to the controls and back, and
 * Store writes the members out, so controls must be read back before Store. Radio choices are held
 * as positions in their group, not as control ids. The thumbnail page also keeps its buttons, text
 * field and spin box in step while it is open.
 */
#include "apps/vcdforge/prefs/pref_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/core/profile.h"
#include "ui/core/control_names.h"

namespace vcdforge {

namespace {

// A radio group's choice: the checked button's position, or 0 when none is.
void exchangeRadio(ui::CDataExchange& dx, QButtonGroup* group, int& value) {
  // Positions follow the order in which radio() added the buttons, so reordering those calls
  // changes what the stored numbers mean.
  const auto buttons = group->buttons();
  if (dx.m_bSaveAndValidate) {
    value = 0;
    for (int i = 0; i < buttons.size(); ++i)
      if (buttons[i]->isChecked()) value = i;
  } else if (value >= 0 && value < buttons.size()) {
    // A value outside the group, such as 7 among 4 buttons, leaves the buttons as they are.
    buttons[value]->setChecked(true);
  }
}

QRadioButton* radio(QButtonGroup* group, QLayout* layout, const QString& text, int id) {
  auto* b = ui::NameControl(new QRadioButton(text), id);
  group->addButton(b);
  layout->addWidget(b);
  return b;
}

}  // namespace

// ---- General

CPrefGen::CPrefGen(QWidget* parent) : CPropertyPage(kTemplateId, QStringLiteral("General")) {
  setParent(parent);
  auto* box = new QVBoxLayout(this);
  auto* start = new QGroupBox(QStringLiteral("Starting Reelforge"));
  auto* startRows = new QVBoxLayout(start);
  splash_ = ui::NameControl(new QCheckBox(QStringLiteral("Show &Startup Window")), kShowSplash);
  wizard_ = ui::NameControl(new QCheckBox(QStringLiteral("Open &Disc Wizard")), kWizardAtStart);
  startRows->addWidget(splash_);
  startRows->addWidget(wizard_);
  box->addWidget(start);
  auto* fileNew = new QGroupBox(QStringLiteral("New VCD Layout"));
  auto* fileNewRows = new QVBoxLayout(fileNew);
  fileNew_ = new QButtonGroup(this);
  radio(fileNew_, fileNewRows, QStringLiteral("&Open Disc Wizard"), kWizardOnFileNew);
  radio(fileNew_, fileNewRows, QStringLiteral("Create an empty CD &Layout"), kEmptyLayoutOnFileNew);
  box->addWidget(fileNew);
  box->addStretch();
}

void CPrefGen::Load(const platform::Profile& profile) {
  m_bShowSplash = profile.GetProfileInt("Settings", "bShowSplash", 1) != 0;
  m_bLoadOnLaunch = profile.GetProfileInt("Wizard", "bLoadOnLaunch", 1) != 0;
  // The profile says whether to open the wizard, the member which button is chosen: a stored 1
  // becomes position 0, the wizard button. Store turns it back.
  m_nNoWizardOnFileNew = profile.GetProfileInt("Wizard", "bLoadOnFileNew", 1) != 0 ? 0 : 1;
}

platform::Result CPrefGen::Store(platform::Profile& profile) const {
  platform::Result first;
  keepFirstFailure(first, profile.WriteProfileInt("Settings", "bShowSplash", m_bShowSplash));
  keepFirstFailure(first, profile.WriteProfileInt("Wizard", "bLoadOnLaunch", m_bLoadOnLaunch));
  keepFirstFailure(first, profile.WriteProfileInt("Wizard", "bLoadOnFileNew", m_nNoWizardOnFileNew == 0 ? 1 : 0));
  return first;
}

void CPrefGen::DoDataExchange(ui::CDataExchange& dx) {
  exchangeRadio(dx, fileNew_, m_nNoWizardOnFileNew);
  dx.Check(splash_, m_bShowSplash);
  dx.Check(wizard_, m_bLoadOnLaunch);
}

// ---- VCD Layout

CViewOpt::CViewOpt(QWidget* parent) : CPropertyPage(kTemplateId, QStringLiteral("VCD Layout")) {
  setParent(parent);
  auto* box = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Thumbnail size"));
  auto* rows = new QVBoxLayout(group);
  choice_ = new QButtonGroup(this);
  radio(choice_, rows, QStringLiteral("&Small"), kSmall);
  radio(choice_, rows, QStringLiteral("&Medium"), kMedium);
  radio(choice_, rows, QStringLiteral("&Large"), kLarge);
  auto* customRow = new QHBoxLayout;
  radio(choice_, customRow, QStringLiteral("&Custom"), kCustom);
  size_ = ui::NameControl(new QLineEdit, kSizeEdit);
  spin_ = ui::NameControl(new QSpinBox, kSpin);
  customRow->addWidget(size_);
  customRow->addWidget(spin_);
  rows->addLayout(customRow);
  box->addWidget(group);
  box->addStretch();
  // buttonClicked comes from the user's clicks only, so the setChecked calls of a data exchange do
  // not start onChoice again.
  connect(choice_, &QButtonGroup::buttonClicked, this, [this] { onChoice(); });
  // The spin control moves the text, as its buddy would.
  connect(spin_, &QSpinBox::valueChanged, this, [this](int v) {
    if (size_->text() != QString::number(v)) size_->setText(QString::number(v));
  });
  // A line edit has no signal for gaining focus, so eventFilter watches for it.
  size_->installEventFilter(this);
}

void CViewOpt::Load(const platform::Profile& profile) {
  m_nSizeChoice = profile.GetProfileInt("View Options", "nImageSizeVal", 1);
  // The stored custom size is read only for choice 3, because Store writes 0 there for the others.
  m_strCustomSize = m_nSizeChoice == 3 ? QString::number(profile.GetProfileInt("View Options", "nImageCustomSize", 50))
                                       : QStringLiteral("50");
}

platform::Result CViewOpt::Store(platform::Profile& profile) const {
  platform::Result first;
  keepFirstFailure(first, profile.WriteProfileInt("View Options", "nImageSizeVal", m_nSizeChoice));
  int custom = 0;
  if (m_nSizeChoice == 3) {
    // Text that is no number gives 0 and so becomes 50; " 75 " is trimmed to 75.
    custom = m_strCustomSize.trimmed().toInt();
    if (custom < 1) custom = 50;
  }
  keepFirstFailure(first, profile.WriteProfileInt("View Options", "nImageCustomSize", custom));
  return first;
}

bool CViewOpt::OnInitDialog() {
  // The range comes first because setValue cuts to the range in force: with the spin box's default
  // maximum of 99, a size of 116 would be lost.
  spin_->setRange(20, 140);
  spin_->setValue(m_strCustomSize.toInt());
  const bool ok = CPropertyPage::OnInitDialog();
  // Runs after the base class because it begins by reading the controls, which must already show
  // the loaded choice.
  onChoice();
  return ok;
}

void CViewOpt::DoDataExchange(ui::CDataExchange& dx) {
  exchangeRadio(dx, choice_, m_nSizeChoice);
  dx.Text(size_, m_strCustomSize);
}

void CViewOpt::onChoice() {
  // Fetches the clicked button and any typed size first; the write at the end would otherwise
  // overwrite them with old values.
  UpdateData(true);
  if (m_nSizeChoice != 3) {
    // The choice's size, made even.
    static constexpr int kSizes[] = {58, 88, 116};
    // A choice outside 0 to 3 gets the medium size, 88.
    m_strCustomSize = QString::number(kSizes[m_nSizeChoice >= 0 && m_nSizeChoice < 3 ? m_nSizeChoice : 1]);
  }
  // Without the blocker the spin box would write its own value into the text. A custom "200" sets
  // the spin box to its limit of 140, while the text stays "200".
  const QSignalBlocker quiet(spin_);
  spin_->setValue(m_strCustomSize.toInt());
  UpdateData(false);
}

// Entering the size field selects Custom. The size shown stays as the starting point, for example
// 116 after Large, and the event is passed on so the field still gets its focus.
bool CViewOpt::eventFilter(QObject* watched, QEvent* event) {
  if (watched == size_ && event->type() == QEvent::FocusIn) {
    UpdateData(true);
    if (m_nSizeChoice != 3) {
      // Checking the button from code raises no click, so onChoice does not run here.
      m_nSizeChoice = 3;
      UpdateData(false);
    }
  }
  return CPropertyPage::eventFilter(watched, event);
}

}  // namespace vcdforge
