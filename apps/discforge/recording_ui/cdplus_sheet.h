#pragma once
// The CD Plus property sheet ("CD Plus Disc Information"): the disc-level CD Plus texts of a
// layout on a "General Info" page (album title, artist, publisher, copyright) and a "Product ID"
// page (UPC, ISBN, creation and publishing dates). It edits copies of the disc's information
// header and "US" sub-information and stores them back on OK only; a field the user did not
// touch keeps its packets. Dates are typed in the user's short-date order and kept in the
// packets as YYYYMMDD. UI thread only.
#include <QLineEdit>
#include <QString>

#include "model/common/intl_formats.h"
#include "model/engine/cdplus_info.h"
#include "ui/core/property_sheet.h"

class QGroupBox;

namespace engine {
class DiscDescriptor;
}

namespace recording::ui {

class CCDPlusGenPage : public ::ui::CPropertyPage {
  Q_OBJECT
 public:
  CCDPlusGenPage();
  // Each field is bound to the edit of its control id; `changed` is set by the user's edits.
  struct Field {
    Field(unsigned id, std::uint8_t packType) : id(id), packType(packType) {}
    unsigned id;
    std::uint8_t packType;
    QString text;
    bool changed = false;
    QLineEdit* edit = nullptr;
  };
  Field albumTitle{1169, 2}, artist{1170, 8}, publisher{1200, 14}, copyright{1199, 5};
  Field* fields[4] = {&albumTitle, &artist, &publisher, &copyright};

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(::ui::CDataExchange& dx) override;
};

class CCDPlusProdPage : public ::ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CCDPlusProdPage(const common::CIntlFormats* formats);
  using Field = CCDPlusGenPage::Field;
  Field upc{1171, 3}, isbn{1172, 4}, creationDate{1173, 12}, publishingDate{1174, 13};
  Field* fields[4] = {&upc, &isbn, &creationDate, &publishingDate};
  QGroupBox* datesGroup() const { return dates_; }

  // A non-empty date field that does not parse: beeps, shows message 6036 and focuses its edit.
  // False when one was refused.
  bool CheckDates();
  bool OnKillActive() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  const common::CIntlFormats* formats_;
  QGroupBox* dates_;
};

class CCDPlusSheet : public ::ui::CPropertySheet {
  Q_OBJECT
 public:
  // `captionId`: the sheet's caption string (230).
  CCDPlusSheet(unsigned captionId, engine::DiscDescriptor* disc, QWidget* parent = nullptr, int firstPage = 0);
  // The regional settings the dates follow (the user's locale unless a caller gives its own).
  void setIntlSettings(const common::IntlSettings& settings) { formats_.Load(settings); }

  CCDPlusGenPage& generalPage() { return *gen_; }
  CCDPlusProdPage& productPage() { return *prod_; }
  const engine::CInfoCDP& workingInfo() const { return info_; }
  const engine::CSubInfo& workingSubInfo() const { return sub_; }

  // Stores the pages' changed fields into the working copies and those into the disc.
  void OnOK() override;

 protected:
  bool OnInitDialog() override;

 private:
  engine::DiscDescriptor* disc_;
  common::CIntlFormats formats_;
  // Owned through Qt parenting, as every sheet's pages: they go with the sheet's tabs.
  CCDPlusGenPage* gen_;
  CCDPlusProdPage* prod_;
  engine::CInfoCDP info_;
  engine::CSubInfo sub_;
};

// "Dates (%1)" with the display format's letters: "%Y" becomes "yyyy", any other "%x" "xx".
QString datesCaption(const std::string& displayFormat);

}  // namespace recording::ui
