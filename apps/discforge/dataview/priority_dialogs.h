#pragma once
// The dialogs that edit the File Ordering view's priority families: "New Priority"
// (CNewPriorityDlg) and the "Priority Properties" sheet (CPriorityProperty with its "Priority" and
// "Files" pages), and the user's default priority levels they save.
//
// Both work on a work list of CFamilyHelper copies that the view prepares in display order; they
// change only those copies (names, colours, order, positions) and never the database. Only
// "Save As &Defaults" has a lasting effect while they are open: it rewrites the profile section
// "Default Priority Levels" at once, and Cancel does not undo it. UI thread.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/discforge/dataview/family_list.h"
#include "ui/core/dialog.h"
#include "ui/core/property_sheet.h"

class QLineEdit;
class QPushButton;
class QLabel;

namespace discforge::preferences {
class ProfileStore;
}  // namespace discforge::preferences

namespace discforge::dataview {

class CColorCombo;
class CFamilyHelper;
class COrderView;

using FamilyWorkList = std::vector<std::unique_ptr<CFamilyHelper>>;

// The position a copy of the fixed family carries in the lists.
inline constexpr int kFixedEntryPosition = 100000;

// Writes "Priority%d" = "%8.8lx %s" for every entry of `list` above or below normal, after the
// section was deleted. False when the profile refused a write.
bool SaveDefaultLevels(preferences::ProfileStore& profile, const FamilyWorkList& list);

// The controls and the list logic the dialog and the page share: the family list, the name edit,
// the colour combo and the move buttons, over a work list and the index of the edited entry.
class CPriorityEditor : public CFamilyListOwner {
 public:
  CPriorityEditor(QWidget* host, FamilyWorkList& list, int& edited);
  virtual ~CPriorityEditor() = default;

  void FillList();
  void UpdateButtons();  // enabling by the list's selection
  void MoveUp();
  void MoveDown();
  void MoveEntry(int from, int before);
  void Renumber();
  // Saves the name and colour into the edited entry; false with message 14013 when another
  // entry has that name (letter case aside: the database would refuse it).
  bool CheckUniqueName();
  void SaveDefaults(COrderView* view);
  void TakeName();  // the edit's text and the combo's colour into the edited entry
  void TakeColour();

  bool OnFamilyDragQuery(CFamilyList& list, int index) override;
  void OnFamilyMove(CFamilyList& list, int insertBefore, int dragged) override;

  CFamilyList* list() const { return list_; }
  QLineEdit* nameEdit() const { return name_; }
  CColorCombo* colourCombo() const { return colour_; }
  QPushButton* upButton() const { return up_; }
  QPushButton* downButton() const { return down_; }
  QPushButton* defaultsButton() const { return defaults_; }
  bool editable = true;

 protected:
  CFamilyHelper* edited() const;
  FamilyWorkList& work_;
  int& index_;
  CFamilyList* list_;
  QLineEdit* name_;
  CColorCombo* colour_;
  QPushButton* up_;
  QPushButton* down_;
  QPushButton* defaults_;
};

class CNewPriorityDlg : public ui::CDialog, public CPriorityEditor {
  Q_OBJECT
 public:
  // `list` holds `entry` (at index 0) and copies of the view's entries.
  CNewPriorityDlg(COrderView* view, CFamilyHelper* entry, FamilyWorkList& list, QWidget* parent = nullptr);
  int newIndex() const { return newIndex_; }
  int newPosition() const { return newPosition_; }
  int GetNewPosition() const;
  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QString nameText_;
  int newIndex_ = 0;
  CFamilyHelper* entry_;
  int newPosition_ = 1;
  COrderView* view_;
};

class CPriorityEditPage;
class CPriorityInfoPage;

class CPriorityProperty : public ui::CPropertySheet {
  Q_OBJECT
 public:
  CPriorityProperty(COrderView* view, FamilyWorkList& list, int index, int startPage = 0);
  ~CPriorityProperty() override;
  FamilyWorkList& list() { return list_; }
  int& editedIndex() { return index_; }
  COrderView* view() const { return view_; }
  CPriorityEditPage* editPage() const { return edit_; }
  CPriorityInfoPage* infoPage() const { return info_; }

 protected:
  bool OnInitDialog() override;

 private:
  COrderView* view_;
  CPriorityEditPage* edit_;
  CPriorityInfoPage* info_ = nullptr;
  FamilyWorkList& list_;
  int index_;
};

class CPriorityEditPage : public ui::CPropertyPage, public CPriorityEditor {
  Q_OBJECT
 public:
  explicit CPriorityEditPage(CPriorityProperty* sheet);
  bool OnSetActive() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  CPriorityProperty* owner_;
  QString nameText_;
};

class CPriorityInfoPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CPriorityInfoPage(CPriorityProperty* sheet);
  bool OnSetActive() override;
  // The texts as shown: name, same count and size, higher, lower.
  QString text(int id) const;
  // How sizes are written (the shell sets the program's formatter).
  static void setSizeFormatter(std::function<std::string(std::int64_t)> formatter);

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void Compute();
  CPriorityProperty* owner_;
  QString texts_[7];
  QLabel* labels_[7];
};

}  // namespace discforge::dataview
