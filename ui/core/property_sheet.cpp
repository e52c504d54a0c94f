/*
 * Moves between the pages of a tabbed dialog and carries OK, Apply and Cancel to them. A tab click
 * and SetActivePage both end in activate, which lets the current page refuse to go before the new
 * one is entered. The sheet's active_ follows only completed switches, and switching_ marks the
 * tab changes the sheet makes itself, so that its own signal handler ignores them.
 */
#include "ui/core/property_sheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ui {

CPropertyPage::CPropertyPage(unsigned templateId, const QString& caption) : templateId_(templateId), caption_(caption) {
  if (templateId) setObjectName(QStringLiteral("page_%1").arg(templateId));
}

bool CPropertyPage::OnInitDialog() { return UpdateData(false); }

// A DataExchangeFailure thrown by DoDataExchange ends here as false; through OnKillActive that
// false keeps the page active and stops OK and Apply.
bool CPropertyPage::UpdateData(bool saveAndValidate) {
  CDataExchange dx(saveAndValidate);
  try {
    DoDataExchange(dx);
  } catch (const DataExchangeFailure&) {
    return false;
  }
  return true;
}

void CPropertyPage::SetModified(bool modified) {
  modified_ = modified;
  if (sheet_) sheet_->pageModifiedChanged();
}

bool CPropertyPage::OnSetActive() {
  // The controls are filled once, at the first activation, so coming back to a page keeps what was
  // typed. The flag also decides which pages hear of Apply and Cancel.
  if (!shown_) {
    shown_ = true;
    OnInitDialog();
  }
  return true;
}

bool CPropertyPage::OnKillActive() { return UpdateData(true); }

bool CPropertyPage::OnApply() {
  OnOK();
  return true;
}

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int startPage)
    : CDialog(parent), startPage_(startPage) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
  apply_ = buttons_->button(QDialogButtonBox::Apply);
  apply_->setEnabled(false);
  layout->addWidget(tabs_);
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons_, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  connect(apply_, &QPushButton::clicked, this, [this] { OnApply(); });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (switching_ || index == active_) return;
    int old = active_;
    // The tab widget has already changed tabs when this signal arrives, so a refusal has to put
    // the old tab back.
    if (!activate(index)) {
      switching_ = true;
      tabs_->setCurrentIndex(old);
      switching_ = false;
    }
  });
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
  // The first tab added becomes current at once; the guard keeps that from activating the page
  // before OnInitDialog does.
  switching_ = true;
  tabs_->addTab(page, page->caption());
  switching_ = false;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  return active_ >= 0 && active_ < GetPageCount() ? pages_[std::size_t(active_)] : nullptr;
}

bool CPropertySheet::activate(int index) {
  if (index < 0 || index >= GetPageCount()) return false;
  if (CPropertyPage* cur = GetActivePage(); cur && !cur->OnKillActive()) return false;
  if (!pages_[std::size_t(index)]->OnSetActive()) return false;
  // Recorded only after both pages have agreed; a refusal by either leaves the old index in place.
  active_ = index;
  switching_ = true;
  tabs_->setCurrentIndex(index);
  switching_ = false;
  return true;
}

bool CPropertySheet::SetActivePage(int index) { return index == active_ || activate(index); }

bool CPropertySheet::OnInitDialog() {
  // With no active page, the first activation asks no page to leave. A start page out of range
  // falls back to 0, as 5 does in a sheet of three pages.
  active_ = -1;
  if (!pages_.empty()) activate(startPage_ >= 0 && startPage_ < GetPageCount() ? startPage_ : 0);
  return true;
}

void CPropertySheet::pageModifiedChanged() {
  bool any = false;
  // Looks at every page, since one page clearing its mark must not grey Apply while another is
  // still modified.
  for (auto* p : pages_) any = any || p->isModified();
  apply_->setEnabled(any);
}

bool CPropertySheet::OnApply() {
  if (CPropertyPage* cur = GetActivePage(); cur && !cur->OnKillActive()) return false;
  for (auto* p : pages_)
    if (p->wasShown() && !p->OnApply()) return false;
  pageModifiedChanged();
  return true;
}

void CPropertySheet::OnOK() {
  if (!OnApply()) return;
  EndDialog(IDOK);
}

void CPropertySheet::OnCancel() {
  for (auto* p : pages_)
    if (p->wasShown()) p->OnCancel();
  EndDialog(IDCANCEL);
}

}  // namespace ui
