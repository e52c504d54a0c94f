#pragma once
// The File Ordering view's dialogs over files: "Find Files" (a name pattern over all families),
// "Re-order files" (the selected files sorted by one key), "File Priority" (files moved into a
// family, before or after a chosen file) and "File Properties" (one file's facts, read only).
// They work on FNode handles and the database's families; the view rebuilds after each. UI thread.
#include <QListWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/core/dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;

namespace layoutdb {
class FNode;
class Family;
}  // namespace layoutdb

namespace discforge::dataview {

class CFamilyCombo;
class CFamilyHelper;
class COrderList;
class COrderTreeCtrl;
class COrderView;
class DataDocument;

// A name against a "?"/"*" pattern as Find Files takes it: "*" skips up to the next "." or the
// end, so "*.*" wants exactly one dot. Letter case aside.
bool MatchName(const std::string& name, const std::string& pattern);

// Re-order's comparison of two files: key 0 name, 1 type, 2 size, 3 date; descending negates.
int CompareFiles(layoutdb::FNode* a, layoutdb::FNode* b, int key, int direction);
// The stable insertion sort of Re-order.
void SortFiles(std::vector<layoutdb::FNode*>& files, int key, int direction);

class CFindFilesDlg : public ui::CDialog {
  Q_OBJECT
 public:
  enum : int { kStop = 1, kSelectAll = 2, kDeselectAll = 4, kChangePriority = 8 };
  explicit CFindFilesDlg(COrderView* view, QWidget* parent = nullptr);
  void OnFindNow();
  void OnStop() { searching_ = false; }
  void OnSelectAll();
  void OnDeselectAll();
  void OnChangePriority();
  void OnCancel() override;
  void SetButtons(int mask);
  void SetButtonsByList();
  // The buttons' enabled state as a mask.
  int buttonMask() const;
  QLineEdit* nameEdit() const { return name_; }
  QListWidget* results() const { return results_; }
  std::vector<layoutdb::FNode*> resultFiles() const;
  bool searching() const { return searching_; }
  // Called each time the search lets the application process messages (tests press "Stop").
  static void setProcessHook(std::function<void(CFindFilesDlg&)> hook);

 protected:
  bool OnInitDialog() override;
  void showEvent(QShowEvent* e) override;

 private:
  void AddResult(layoutdb::FNode* file);
  QPushButton* button(int id) const;
  COrderView* view_;
  QLineEdit* name_;
  QListWidget* results_;
  bool searching_ = false;
};

class CReorderFilesDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CReorderFilesDlg(COrderView* view, std::vector<layoutdb::FNode*>& files, QWidget* parent = nullptr);
  int key = 0;        // 0 name, 1 type, 2 size, 3 date
  int direction = 0;  // 0 ascending, 1 descending
  void OnOK() override;
  QRadioButton* keyButton(int k) const { return keys_[k]; }
  QRadioButton* directionButton(int d) const { return directions_[d]; }

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  COrderView* view_;
  std::vector<layoutdb::FNode*>& files_;
  QRadioButton* keys_[4];
  QRadioButton* directions_[2];
};

class CFilePriorityDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CFilePriorityDlg(std::vector<CFamilyHelper*> entries, int fixedCount, std::vector<layoutdb::FNode*> files,
                   DataDocument* doc, QWidget* parent);
  ~CFilePriorityDlg() override;
  int after = 0;  // 0 before the selected file, 1 after it
  void OnOK() override;
  void OnSelChanged();
  COrderTreeCtrl* tree() const { return tree_; }
  COrderList* list() const { return list_; }
  QRadioButton* placeButton(int i) const { return place_[i]; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;
  void showEvent(QShowEvent* e) override;

 private:
  layoutdb::Family* selectedFamily(int* index) const;
  COrderTreeCtrl* tree_;
  COrderList* list_;
  QRadioButton* place_[2];
  std::vector<CFamilyHelper*> entries_;
  std::vector<layoutdb::FNode*> shown_;
  std::vector<layoutdb::FNode*> files_;
  int fixedCount_;
  DataDocument* doc_;
};

class COrderFilePropsDlg : public ui::CDialog {
  Q_OBJECT
 public:
  COrderFilePropsDlg(COrderView* view, layoutdb::FNode* file, DataDocument* doc, QWidget* parent = nullptr);
  int number() const { return number_; }
  bool fixed() const { return fixed_; }
  unsigned pictureId() const { return pictureId_; }
  CFamilyCombo* familyCombo() const { return combo_; }
  QLineEdit* numberEdit() const { return numberEdit_; }
  QString text(int id) const;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit* numberEdit_;
  QLabel* picture_;
  CFamilyCombo* combo_;
  QString name_, size_, source_, date_;
  int number_ = 0;
  layoutdb::FNode* file_;
  DataDocument* doc_;
  bool fixed_ = false;
  unsigned pictureId_ = 0;
  COrderView* view_;
};

}  // namespace discforge::dataview
