#pragma once
// The Joliet property sheet: one page with the sector format, the file dates and the six
// identifiers of a JolietPropertyContainer; OK stores it, "&Save As Default" also writes the
// user's Joliet defaults. A refused date or time stores nothing and keeps the sheet open. The
// container's convention (3) is not on the sheet. UI thread only.
#include <QString>

#include "model/common/intl_formats.h"
#include "plugins/joliet/joliet_property_container.h"
#include "ui/core/property_sheet.h"
#include "ui/fsgensheets/sheet_controls.h"
#include "ui/sheets/fancy_property_sheet.h"

namespace fsgen::sheets {

using joliet::JolietPropertyContainer;

class CJolietPropertyPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CJolietPropertyPage(JolietPropertyContainer* container);
  // 1 when all settings were stored; 0 after a message, with nothing stored.
  int SaveToContainer();
  void setIntlSettings(const common::IntlSettings& settings) { intl_ = settings; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  JolietPropertyContainer* container_;
  common::IntlSettings intl_ = common::IntlSettings::fromLocale();
  SectorAndDates controls_;
  QLineEdit* edits_[6];  // volume label, publisher, preparer, copyright, abstract, bibliography
  QString texts_[6];
};

class CJolietPropertySheet : public ::sheets::CFancyPropertySheet {
  Q_OBJECT
 public:
  CJolietPropertySheet(JolietPropertyContainer* container, QWidget* parent = nullptr, int startPage = 0);
  void setIntlSettings(const common::IntlSettings& settings) { page_->setIntlSettings(settings); }
  CJolietPropertyPage* page() const { return page_; }

  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void OnApplyButton() override;

 private:
  JolietPropertyContainer* container_;
  CJolietPropertyPage* page_;
};

void runJolietPropertySheet(JolietPropertyContainer& container);

}  // namespace fsgen::sheets
