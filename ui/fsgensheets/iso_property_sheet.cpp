/*
 * Runs the two-page ISO 9660 settings dialog over one container. Each page copies the container's
 * values into its own fields, and UpdateData() moves them between fields and controls, also while
 * the user types. OK and the save-as-default button read the active page once more, then store the
 * general page, whose date check may refuse, and only after that the identifiers. Sheet and pages
 * hold the container by plain pointer, so it must outlive them.
 */
#include "ui/fsgensheets/iso_property_sheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "plugins/isogen/isogen_strings.h"

namespace fsgen::sheets {

namespace {

constexpr unsigned kGeneralTemplate = 10018, kIdentTemplate = 10019;

// Pages are laid out in the templates' dialog units with the page's own font.
void setTemplateSize(QWidget* page) {
  using ::sheets::CFancyPropertySheet;
  page->setMinimumSize(CFancyPropertySheet::dialogUnitsX(page->font(), 234),
                       CFancyPropertySheet::dialogUnitsY(page->font(), 218));
}

// Radio index <-> convention.
constexpr FSysType kConventionOfIndex[3] = {kFSysIso9660, kFSysMsDos, kFSysLongNames};
// Gives -1 for a convention without a radio: no radio is then checked, and SaveToContainer()
// leaves the container's convention alone.
int indexOfConvention(FSysType c) {
  for (int i = 0; i < 3; ++i)
    if (kConventionOfIndex[i] == c) return i;
  return -1;
}

}  // namespace

CIsoGeneralPage::CIsoGeneralPage(IsoPropertyContainer* container, Database* layout)
    : CPropertyPage(kGeneralTemplate, QStringLiteral("General")),
      container_(container),
      layout_(layout),
      controls_(this, QStringLiteral("Mode &1: CDROM"), QStringLiteral("Mode &2: CDROM XA")) {
  auto* names = new QGroupBox(QStringLiteral("Valid File Names"), this);
  auto* nl = new QVBoxLayout(names);
  // The order must match kConventionOfIndex, since a radio's place in this list is its index
  // there.
  names_ = {makeRadio(names, 1120, QStringLiteral("Only ISO-9660 8.3 character file names.")),
            makeRadio(names, 1119, QStringLiteral("Any MS-DOS 8.3 character file names.")),
            makeRadio(names, 1153, QStringLiteral("Long file names (maximum 30 characters)"))};
  for (auto* r : names_) {
    nl->addWidget(r);
    // Qt does not emit clicked for setChecked(), so putting a radio back in code does not call the
    // handler again.
    connect(r, &QRadioButton::clicked, this, [this] { fileNameClicked(); });
  }
  auto* box = new QVBoxLayout(this);
  box->addWidget(names);
  box->addWidget(controls_.sectorGroup);
  box->addWidget(controls_.datesGroup);
  box->addStretch(1);
  setTemplateSize(this);

  controls_.connectChoices(this, container_);
  for (QLineEdit* e : {controls_.date, controls_.time})
    connect(e, &QLineEdit::textEdited, this, [this] { UpdateData(true); });
}

bool CIsoGeneralPage::layoutHasData() const {
  // A layout with one directory and no files still counts as empty; a single file or a second
  // directory locks the convention.
  return layout_ && (layout_->GetTotalFileCount() > 0 || layout_->GetTotalDirCount() > 1);
}

bool CIsoGeneralPage::OnInitDialog() {
  const common::CIntlFormats formats(intl_);
  controls_.load(*container_, formats);
  fileNameIndex_ = indexOfConvention(container_->GetFileSysType());
  // With data in the layout only the radio of the present convention stays enabled; at index -1
  // all three are disabled.
  for (int i = 0; i < 3; ++i) names_[std::size_t(i)]->setEnabled(!layoutHasData() || i == fileNameIndex_);
  return CPropertyPage::OnInitDialog();
}

void CIsoGeneralPage::DoDataExchange(ui::CDataExchange& dx) {
  controls_.exchange(dx);
  exchangeRadio(dx, names_, fileNameIndex_);
}

void CIsoGeneralPage::fileNameClicked() {
  // UpdateData(true) overwrites fileNameIndex_ with the clicked radio, so the old index is kept to
  // detect a change and to put back. With data in the layout, a click from 0 to 2 shows the
  // message and returns to 0.
  const int before = fileNameIndex_;
  UpdateData(true);
  if (fileNameIndex_ != before && layoutHasData()) {
    showMessage(isogen::kMsgNamesLocked);
    fileNameIndex_ = before;
    UpdateData(false);
  } else if (fileNameIndex_ == 2) {
    // This also appears when the long names radio is clicked while already chosen, since this
    // branch does not ask for a change.
    showMessage(isogen::kMsgLongNamesWarning);
  }
}

int CIsoGeneralPage::SaveToContainer() {
  // The date and time first: a refused one leaves the container as it was.
  std::time_t when = 0;
  if (!controls_.parse(common::CIntlFormats(intl_), when)) {
    // parse() leaves the texts as typed, so the refused date or time is shown again for
    // correction.
    UpdateData(false);
    return 0;
  }
  controls_.store(*container_, when);
  if (fileNameIndex_ >= 0) container_->SetFileSysType(kConventionOfIndex[fileNameIndex_]);
  return 1;
}

CIsoIdentPage::CIsoIdentPage(IsoPropertyContainer* container)
    : CPropertyPage(kIdentTemplate, QStringLiteral("Identifiers")), container_(container) {
  const IdentifierGroups groups = makeIdentifierEdits(this, edits_);
  // The sheet reads only the active page before storing, so the fields must follow the typing for
  // this page to be stored while the other one is in front.
  for (QLineEdit* e : edits_) connect(e, &QLineEdit::textEdited, this, [this] { UpdateData(true); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(groups.identification);
  layout->addWidget(groups.specialFiles);
  layout->addStretch(1);
  setTemplateSize(this);
  loadFromContainer();
}

void CIsoIdentPage::loadFromContainer() {
  // The positions are those of makeIdentifierEdits: abstract at 4, bibliography at 5.
  // DoDataExchange() and SaveToContainer() rely on the same ones.
  const char* values[6] = {container_->GetVolumeLabel(), container_->GetPubId(),      container_->GetPrepId(),
                           container_->GetCopyFileId(),  container_->GetAbstFileId(), container_->GetBiblioFileId()};
  for (int i = 0; i < 6; ++i) texts_[i] = QString::fromUtf8(values[i]);
}

bool CIsoIdentPage::OnInitDialog() {
  loadFromContainer();
  return CPropertyPage::OnInitDialog();
}

void CIsoIdentPage::DoDataExchange(ui::CDataExchange& dx) {
  static constexpr int kLimits[6] = {11, 127, 127, 36, 36, 36};
  for (int i = 0; i < 6; ++i) exchangeText(dx, edits_[i], texts_[i], kLimits[i]);
}

void CIsoIdentPage::SaveToContainer() {
  // Each UTF-8 buffer is a temporary that dies at the end of its statement, so the pointer is
  // valid only during the call.
  container_->SetVolumeLabelA(texts_[0].toUtf8().constData());
  container_->SetPubId(texts_[1].toUtf8().constData());
  container_->SetPrepId(texts_[2].toUtf8().constData());
  container_->SetCopyFileId(texts_[3].toUtf8().constData());
  container_->SetBiblioFileId(texts_[5].toUtf8().constData());
  container_->SetAbstFileId(texts_[4].toUtf8().constData());
}

CIsoPropertySheet::CIsoPropertySheet(IsoPropertyContainer* container, QWidget* parent, int startPage, Database* layout)
    : CFancyPropertySheet(QString::fromUtf8(isogen::isogenString(isogen::kStrSheetCaption)), parent, startPage),
      container_(container) {
  setObjectName(QStringLiteral("CIsoPropertySheet"));
  // The sheet's apply button serves as the save-as-default button, which is why OnApplyButton()
  // writes the defaults.
  setButtonText(kApply, QString::fromUtf8(isogen::isogenString(isogen::kStrSaveAsDefault)));
  general_ = new CIsoGeneralPage(container, layout);
  ident_ = new CIsoIdentPage(container);
  AddPage(general_);
  AddPage(ident_);
}

bool CIsoPropertySheet::OnInitDialog() {
  const bool ok = CFancyPropertySheet::OnInitDialog();
  button(kApply)->setEnabled(true);
  return ok;
}

void CIsoPropertySheet::OnOK() {
  if (auto* page = GetActivePage()) page->UpdateData(true);
  // Returning before the base OnOK() keeps the sheet open.
  if (!general_->SaveToContainer()) return;
  ident_->SaveToContainer();
  // This must follow the stores, as it passes on the data mode that the general page has just put
  // into the container.
  Database::SetGlobalDataMode(container_->GetDataMode());
  CFancyPropertySheet::OnOK();
}

void CIsoPropertySheet::OnApplyButton() {
  if (auto* page = GetActivePage()) page->UpdateData(true);
  if (!general_->SaveToContainer()) return;
  ident_->SaveToContainer();
  // The defaults are taken from the container, so both pages have to be stored before this call.
  container_->SetDefaultSettings();
  // OnOK() stores the same fields a second time, then sets the global data mode and goes on to the
  // base class.
  OnOK();
}

void runIsoPropertySheet(IsoPropertyContainer& container, Database* layout) {
  // The result of DoModal() is not needed: accepted settings are already in the container when it
  // returns.
  CIsoPropertySheet sheet(&container, nullptr, 0, layout);
  (void)sheet.DoModal();
}

}  // namespace fsgen::sheets
