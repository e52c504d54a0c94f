/*
 * Runs the single-page Joliet settings dialog over one container. Opening the page copies the
 * container's values into its fields, and typing or clicking keeps those fields current. OK and
 * the save-as-default button read the controls again and store the fields, and a refused date or
 * time ends either path before the global data mode or the defaults are touched. The container is
 * held by plain pointer and must outlive the sheet.
 */
#include "ui/fsgensheets/joliet_property_sheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>

#include "plugins/isogen/isogen_strings.h"
#include "plugins/joliet/joliet_strings.h"

namespace fsgen::sheets {

namespace {
constexpr unsigned kPageTemplate = 12003;
}

CJolietPropertyPage::CJolietPropertyPage(JolietPropertyContainer* container)
    : CPropertyPage(kPageTemplate, QStringLiteral("General")),
      container_(container),
      controls_(this, QStringLiteral("Mode &1: CDROM (single session only)"),
                QStringLiteral("Mode &2: CDROM XA (multi-session)")) {
  const IdentifierGroups groups = makeIdentifierEdits(this, edits_, 90);
  auto* layout = new QGridLayout(this);
  layout->addWidget(controls_.sectorGroup, 0, 0);
  layout->addWidget(controls_.datesGroup, 1, 0);
  layout->addWidget(groups.identification, 0, 1);
  layout->addWidget(groups.specialFiles, 1, 1);
  // The empty third row takes the spare height, so the groups stay at the top; spare width goes to
  // the identifiers' column.
  layout->setRowStretch(2, 1);
  layout->setColumnStretch(1, 1);

  controls_.connectChoices(this, container_);
  // Keeping the fields current matters because a refused mode or size choice refills every control
  // from them, which would otherwise undo what was typed.
  for (QLineEdit* e :
       {controls_.date, controls_.time, edits_[0], edits_[1], edits_[2], edits_[3], edits_[4], edits_[5]})
    connect(e, &QLineEdit::textEdited, this, [this] { UpdateData(true); });
}

bool CJolietPropertyPage::OnInitDialog() {
  const char* values[6] = {container_->GetVolumeLabel(), container_->GetPubId(),      container_->GetPrepId(),
                           container_->GetCopyFileId(),  container_->GetAbstFileId(), container_->GetBiblioFileId()};
  // The texts are filled only here, not in the constructor, so SaveToContainer() must not run
  // before the page is initialised: it would store empty identifiers.
  for (int i = 0; i < 6; ++i) texts_[i] = QString::fromUtf8(values[i]);
  controls_.load(*container_, common::CIntlFormats(intl_));
  return CPropertyPage::OnInitDialog();
}

void CJolietPropertyPage::DoDataExchange(ui::CDataExchange& dx) {
  static constexpr int kLimits[6] = {11, 127, 127, 36, 36, 36};
  for (int i = 0; i < 6; ++i) exchangeText(dx, edits_[i], texts_[i], kLimits[i]);
  controls_.exchange(dx);
}

int CJolietPropertyPage::SaveToContainer() {
  // The date and time first: a refused one leaves the container as it was.
  std::time_t when = 0;
  if (!controls_.parse(common::CIntlFormats(intl_), when)) {
    UpdateData(false);
    return 0;
  }
  container_->SetVolumeLabelA(texts_[0].toUtf8().constData());
  container_->SetPubId(texts_[1].toUtf8().constData());
  container_->SetPrepId(texts_[2].toUtf8().constData());
  container_->SetCopyFileId(texts_[3].toUtf8().constData());
  // Bibliography is at 5 and abstract at 4, as in OnInitDialog(); the order of these calls differs
  // from the order of the indexes.
  container_->SetBiblioFileId(texts_[5].toUtf8().constData());
  container_->SetAbstFileId(texts_[4].toUtf8().constData());
  controls_.store(*container_, when);
  return 1;
}

CJolietPropertySheet::CJolietPropertySheet(JolietPropertyContainer* container, QWidget* parent, int startPage)
    : CFancyPropertySheet(QString::fromUtf8(joliet::jolietString(joliet::kStrSheetCaption)), parent, startPage),
      container_(container) {
  setObjectName(QStringLiteral("CJolietPropertySheet"));
  setButtonText(kApply, QString::fromUtf8(isogen::isogenString(isogen::kStrSaveAsDefault)));
  page_ = new CJolietPropertyPage(container);
  AddPage(page_);
}

bool CJolietPropertySheet::OnInitDialog() {
  const bool ok = CFancyPropertySheet::OnInitDialog();
  button(kApply)->setEnabled(true);
  return ok;
}

void CJolietPropertySheet::OnOK() {
  // With a single page there is no active page to look up.
  page_->UpdateData(true);
  if (!page_->SaveToContainer()) return;
  // Read after the store, so that the global mode is the one just chosen.
  Database::SetGlobalDataMode(container_->GetDataMode());
  CFancyPropertySheet::OnOK();
}

void CJolietPropertySheet::OnApplyButton() {
  page_->UpdateData(true);
  if (!page_->SaveToContainer()) return;
  container_->SetDefaultSettings();
  // OnOK() reads and stores the page once more, with the same values, before it goes on to the
  // base class.
  OnOK();
}

void runJolietPropertySheet(JolietPropertyContainer& container) {
  CJolietPropertySheet sheet(&container, nullptr, 0);
  (void)sheet.DoModal();
}

}  // namespace fsgen::sheets
