#pragma once
// The "Disc Properties" sheet of the disc page: the source disc's name, sessions and tracks, and
// each track's name and type, as read when the button was pressed. Changes nothing. UI thread.
#include <QString>

#include "apps/discdup/core/source_disc.h"
#include "ui/core/property_sheet.h"

class QLabel;
class QTreeWidget;

namespace discdup::app {

class CCDGenPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CCDGenPage();
  QString name, sessions, tracks;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLabel* name_;
  QLabel* sessions_;
  QLabel* tracks_;
};

class CCDTracksPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CCDTracksPage();
  std::vector<DiscTrackEntry> entries;
  QTreeWidget* list() const { return list_; }

 protected:
  bool OnInitDialog() override;

 private:
  QTreeWidget* list_;
};

class CDiscPropSheet : public ui::CPropertySheet {
  Q_OBJECT
 public:
  explicit CDiscPropSheet(QWidget* parent = nullptr);
  // Fills both pages; false when the track entries could not all be built.
  bool SetDisc(const QString& discName, CDPlayer& player);
  CCDGenPage& general() { return *general_; }
  CCDTracksPage& tracks() { return *tracks_; }

 protected:
  bool OnInitDialog() override;

 private:
  // Owned by the sheet's tab widget (Qt children), so they go after the sheet stops using them.
  CCDGenPage* general_;
  CCDTracksPage* tracks_;
};

}  // namespace discdup::app
