#pragma once
// The ISO 9660 property sheet over a session's IsoPropertyContainer: "General" (file-name
// convention, sector format, file dates) and "Identifiers" (volume label, publisher, preparer and
// the three special files). OK stores both pages; "&Save As Default" also makes the settings the
// user's registry defaults. A refused date or time stores nothing and keeps the sheet open. UI
// thread only.
#include <QString>

#include <memory>

#include "model/common/intl_formats.h"
#include "ui/core/property_sheet.h"
#include "ui/fsgensheets/sheet_controls.h"
#include "ui/sheets/fancy_property_sheet.h"

namespace fsgen::sheets {

class CIsoGeneralPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  // `layout` (may be null: an empty layout) decides whether the convention may change.
  CIsoGeneralPage(IsoPropertyContainer* container, Database* layout);

  // 1 when everything was stored; 0 after a message, with nothing stored.
  int SaveToContainer();
  void setIntlSettings(const common::IntlSettings& settings) { intl_ = settings; }

  QString& dateText() { return controls_.dateText; }
  int fileNameIndex() const { return fileNameIndex_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  bool layoutHasData() const;
  void fileNameClicked();

  IsoPropertyContainer* container_;
  Database* layout_;
  common::IntlSettings intl_ = common::IntlSettings::fromLocale();
  SectorAndDates controls_;
  std::vector<QRadioButton*> names_;  // ISO 9660 8.3, MS-DOS 8.3, long names
  int fileNameIndex_ = -1;
};

class CIsoIdentPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  // The fields come from the container here, so a page never shown stores them back unchanged.
  explicit CIsoIdentPage(IsoPropertyContainer* container);
  void SaveToContainer();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void loadFromContainer();
  IsoPropertyContainer* container_;
  QLineEdit* edits_[6];  // volume label, publisher, preparer, copyright, abstract, bibliography
  QString texts_[6];
};

class CIsoPropertySheet : public ::sheets::CFancyPropertySheet {
  Q_OBJECT
 public:
  CIsoPropertySheet(IsoPropertyContainer* container, QWidget* parent = nullptr, int startPage = 0,
                    Database* layout = nullptr);
  void setIntlSettings(const common::IntlSettings& settings) { general_->setIntlSettings(settings); }
  CIsoGeneralPage* generalPage() const { return general_; }
  CIsoIdentPage* identPage() const { return ident_; }

  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void OnApplyButton() override;

 private:
  IsoPropertyContainer* container_;
  CIsoGeneralPage* general_;
  CIsoIdentPage* ident_;
};

// The container's sheet run modally on no parent window, page "General" first.
void runIsoPropertySheet(IsoPropertyContainer& container, Database* layout);

}  // namespace fsgen::sheets
