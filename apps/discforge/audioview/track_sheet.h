#pragma once
// CTrackSheet: the CD Plus text of one audio track (title, artist, composer, publisher, copyright;
// dates, ISRC, genre and key) for the "US" group, on a General and a Miscellaneous page. It works
// on copies and stores them in the disc and the track's source on OK only. Modal, UI thread.
#include <QString>

#include <cstdint>

#include "model/common/intl_formats.h"
#include "model/engine/cdplus_info.h"
#include "ui/core/property_sheet.h"

class QComboBox;
class QGroupBox;
class QLineEdit;

namespace engine {
class AudioResource;
class DiscDescriptor;
}  // namespace engine

namespace discforge::audioview {

struct TrackSheetField {
  TrackSheetField(unsigned controlId, std::uint8_t type) : id(controlId), packType(type) {}
  unsigned id;
  std::uint8_t packType;
  QString text;
  bool changed = false;
  QLineEdit* edit = nullptr;
};

class CTrackGenPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CTrackGenPage();
  TrackSheetField artist{1213, 8}, composer{1214, 10}, publisher{1215, 14}, copyright{1216, 5}, title{1217, 6};
  TrackSheetField* fields[5] = {&title, &artist, &composer, &publisher, &copyright};
  void Load(const engine::CInfoPacketHeader& header);

 protected:
  bool OnSetActive() override;
  void DoDataExchange(ui::CDataExchange& dx) override;
};

class CTrackMiscPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CTrackMiscPage(const common::CIntlFormats* formats);
  TrackSheetField isrc{1212, 15}, creationDate{1213, 12}, publishingDate{1214, 13};
  int genre = 0, key = 0;
  bool genreChanged = false, keyChanged = false;
  QComboBox* genreList() const { return genre_; }
  QComboBox* keyList() const { return key_; }
  QGroupBox* datesGroup() const { return dates_; }
  void Load(const engine::CInfoPacketHeader& header);
  // A non-empty date that does not parse: beep, 6036, focus on it; false.
  bool CheckDates();
  bool OnKillActive() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  const common::CIntlFormats* formats_;
  QComboBox* genre_;
  QComboBox* key_;
  QGroupBox* dates_;
};

class CTrackSheet : public ui::CPropertySheet {
  Q_OBJECT
 public:
  CTrackSheet(unsigned captionId, engine::DiscDescriptor& disc, engine::AudioResource& source, int trackNumber,
              QWidget* parent = nullptr, int firstPage = 0);
  void setIntlSettings(const common::IntlSettings& settings) { formats_.Load(settings); }

  CTrackGenPage& generalPage() { return *gen_; }
  CTrackMiscPage& miscPage() { return *misc_; }
  const engine::CInfoPacketHeader& workingHeader() const { return header_; }
  bool newGroup() const { return newGroup_; }

  void OnOK() override;

 protected:
  bool OnInitDialog() override;

 private:
  engine::DiscDescriptor& disc_;
  engine::AudioResource& source_;
  common::CIntlFormats formats_;
  CTrackGenPage* gen_;
  CTrackMiscPage* misc_;
  engine::CInfoCDP info_;
  engine::CSubInfo sub_;
  engine::CInfoPacketHeader header_;
  bool newGroup_ = false;
};

// "Dates (%1)" with the short-date format's directives as letters: "%Y" is "yyyy", "%x" is "xx".
QString TrackDatesCaption(const std::string& dateFormat);

}  // namespace discforge::audioview
