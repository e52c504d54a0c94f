#pragma once
// The adder's two windows: "Add Data Items" (151), where the user walks the folders of the disks
// and adds what is selected, and "Adding..." (6028), the modeless progress note with "&Stop" that
// an add shows. UI thread.
#include <QDialog>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "apps/discforge/dataview/family_combos.h"
#include "ui/core/dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;

namespace layoutdb {
class Database;
class Family;
}  // namespace layoutdb

namespace discforge::dataview {

class CDataView;

class CAddingDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAddingDlg(QWidget* parent);
  // Shows a source path in 6000, shortened to the control's width, and repaints at once.
  void SetFolderText(const std::string& path);
  QString folderText() const;
  bool stopRequested() const { return stop_; }
  // "&Stop": question 6047; Yes ends the add at its next breathing point.
  void OnStop();

 private:
  QLabel* folder_;
  QProgressBar* animation_;
  QWidget* opener_;
  bool stop_ = false;
};

class CAddDataItemsDlg : public ui::CDialog {
  Q_OBJECT
 public:
  struct Entry {
    std::string name;  // bytes as listed; empty for the parent entry
    std::int64_t time = 0;
    std::uint32_t size = 0;
    bool isDir = false;
    bool isParent = false;
  };

  // Where an entry's texts go in its row `r`: each column gets its own rectangle and a text that
  // fits it, so a long name ends in "..." before the size instead of running over it.
  struct EntryTexts {
    QRect nameRect, sizeRect, dateRect;
    QString name, size, date;  // size and date empty for a folder
  };
  static EntryTexts layoutEntry(const Entry& e, const QRect& r, const QFontMetrics& metrics);

  CAddDataItemsDlg(layoutdb::Database* db, CDataView* view, QWidget* parent = nullptr);

  // Lists the folder of the edit (a missing one beeps and keeps the shown folder).
  void ListSourceDirectory();
  // A double click on row `row`: up for the parent entry, into a folder.
  void OpenEntry(int row);
  void OnAddNow();
  void OnBrowse();
  void SetSourceText(const QString& text);

  const std::string& listedDirectory() const { return listed_; }
  const std::vector<Entry>& entries() const { return entries_; }
  QListWidget* list() const { return list_; }
  QComboBox* priorities() const { return combo_; }
  QLineEdit* sourceEdit() const { return edit_; }
  // Selects the entries of those names (for tests and the wizard).
  void selectNames(const std::vector<std::string>& names);

 protected:
  bool OnInitDialog() override;
  void OnOK() override { OnAddNow(); }

 private:
  void fillCombo();
  layoutdb::Family* selectedFamily() const;

  layoutdb::Database* db_;
  CDataView* view_;
  CFamilyCombo* combo_;
  QListWidget* list_;
  QLineEdit* edit_;
  std::string listed_;
  std::vector<Entry> entries_;
  bool editFocused_ = false;
};

}  // namespace discforge::dataview
