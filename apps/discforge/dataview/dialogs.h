#pragma once
// The dialogs of the "Data Files" view that ask for a name or a decision: Create CD Directory
// (6002), the replace questions for an item (6012) and a directory (6029), and the invalid-name
// dialogs for a directory (6013) and a file (6014). They present, check and answer; the view acts.
// Controls carry their ids as object names. UI thread.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "apps/discforge/dataview/family_combos.h"
#include "ui/core/dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace fsgen {
class FileSystem;
}
namespace layoutdb {
class AllNode;
class Database;
class DNode;
class Family;
class FNode;
struct FileParams;
}  // namespace layoutdb

namespace discforge::dataview {

class CDataView;

enum : int { kIdYesToAll = 6015, kIdNoToAll = 6016, kIdChangeAll = 3, kIdCancelAll = 4 };

// The "&Help" button of the view's dialogs: opens the program's help page, as Help Topics does.
void ConnectHelp(QPushButton* help);

// "name  size  date  time" and where the file comes from (or that it is on the disc already).
QString describeNode(layoutdb::AllNode* node);
QString describeParams(const layoutdb::FileParams& params);

class CCreateDirDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CCreateDirDlg(QWidget* parent = nullptr);
  QString m_name;  // as typed; the view names the directories as the layout's file system does
  QLineEdit* edit() const { return edit_; }
  void OnOK() override;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit* edit_;
};

class CReplaceItemDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CReplaceItemDlg(layoutdb::AllNode* existing, const layoutdb::FileParams& incoming, QWidget* parent = nullptr);
  CReplaceItemDlg(layoutdb::AllNode* existing, layoutdb::AllNode* incoming, QWidget* parent = nullptr);
  QString existingText() const;
  QString incomingText() const;

 protected:
  CReplaceItemDlg(unsigned templateId, layoutdb::AllNode* existing, const QString& incoming, bool incomingIsDir,
                  QWidget* parent);
  void build(layoutdb::AllNode* existing, const QString& incoming, bool incomingIsDir);
  QLabel* existing_ = nullptr;
  QLabel* incoming_ = nullptr;
};

class CReplaceDirDlg : public CReplaceItemDlg {
  Q_OBJECT
 public:
  CReplaceDirDlg(layoutdb::AllNode* existing, const QString& incomingName, const QString& location, int mergeMode,
                 int promptForAll, QWidget* parent = nullptr);
  // 0 replace the entire directory, 1 update it.
  int mergeChoice() const;
  bool promptOnlyChecked() const;
  bool optionsOffered() const { return offered_; }
  QRadioButton* replaceRadio() const { return replace_; }
  QRadioButton* updateRadio() const { return update_; }
  QCheckBox* promptCheck() const { return prompt_; }

 private:
  QRadioButton* replace_;
  QRadioButton* update_;
  QCheckBox* prompt_;
  bool offered_ = false;
};

// 6013 for a directory, 6014 for a file.
class CInvalidNameDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CInvalidNameDlg(bool directory, fsgen::FileSystem* fs, layoutdb::DNode* dir, bool checkExisting,
                  QWidget* parent = nullptr);
  QString m_currentName, m_newName, m_location;
  QLineEdit* edit() const { return edit_; }
  void OnOK() override;
  void OnChangeAll();
  void OnCancelAll() { EndDialog(kIdCancelAll); }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  bool checkName();
  bool directory_;
  fsgen::FileSystem* fs_;
  layoutdb::DNode* dir_;
  bool check_;
  QLabel* current_;
  QLabel* location_;
  QLabel* rules_;
  QLineEdit* edit_;
};

// The items text of the Move and Copy dialogs: parts separated by spaces and commas; a name
// that holds either is written in double quotes.
std::vector<std::string> splitItemsText(const std::string& text);
std::string quoteItemName(const std::string& name);

// A layout folder's path as the Move and Copy dialogs show it and take it typed: '/' between
// folders, "/" the disc's root. The layout itself keeps its own '\' form.
QString folderPathText(const std::string& layoutPath);
std::string layoutFolderPath(const QString& typed);

// "Move Items" (6025) and "Copy Items" (6026).
class CMoveCopyItemsDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CMoveCopyItemsDlg(bool move, CDataView* view, layoutdb::DNode* current, QWidget* parent = nullptr);
  std::vector<layoutdb::AllNode*> m_items;  // filled by the caller, checked on OK
  layoutdb::DNode* m_target = nullptr;      // after OK
  QString m_itemsText, m_targetPath;
  QLineEdit* itemsEdit() const { return items_; }
  QLineEdit* targetEdit() const { return target_; }
  QLabel* currentLabel() const { return current_; }
  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  bool move_;
  CDataView* view_;
  layoutdb::DNode* dir_;
  QString path_;
  QLineEdit* items_;
  QLineEdit* target_;
  QLabel* current_;
};

class CMoveItemsDlg : public CMoveCopyItemsDlg {
  Q_OBJECT
 public:
  CMoveItemsDlg(CDataView* view, layoutdb::DNode* current, QWidget* parent = nullptr)
      : CMoveCopyItemsDlg(true, view, current, parent) {}
};

class CCopyItemsDlg : public CMoveCopyItemsDlg {
  Q_OBJECT
 public:
  CCopyItemsDlg(CDataView* view, layoutdb::DNode* current, QWidget* parent = nullptr)
      : CMoveCopyItemsDlg(false, view, current, parent) {}
};

// The size a properties dialog shows: the short form up to 1024 bytes, else the bytes too.
QString fileSizeText(std::int64_t size);

// "File Properties" (6015).
class CFilePropertiesDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CFilePropertiesDlg(CDataView* view, layoutdb::FNode* file, QWidget* parent = nullptr);
  QString m_name, m_size, m_date, m_location;
  int m_hidden = 0;
  layoutdb::Family* m_family = nullptr;
  QLineEdit* nameEdit() const { return name_; }
  QComboBox* priorities() const { return combo_; }
  QCheckBox* hiddenCheck() const { return hidden_; }
  QLabel* pictureLabel() const { return picture_; }
  QLabel* sizeLabel() const;
  QLabel* locationLabel() const;
  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  CDataView* view_;
  layoutdb::FNode* file_;
  CFamilyCombo* combo_;
  QLabel* picture_;
  QCheckBox* hidden_;
  QLineEdit* name_;
};

// "Directory Properties" (6016).
class CDirPropertiesDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CDirPropertiesDlg(CDataView* view, layoutdb::DNode* dir, QWidget* parent = nullptr);
  QString m_name;
  int m_hidden = 0;
  QLineEdit* nameEdit() const { return name_; }
  QCheckBox* hiddenCheck() const { return hidden_; }
  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  // The root and a directory holding locked files keep name and hidden flag.
  bool fixedName() const;
  CDataView* view_;
  layoutdb::DNode* dir_;
  QLineEdit* name_;
  QCheckBox* hidden_;
};

// "File Priority" (6008).
class CDataPriorityDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CDataPriorityDlg(layoutdb::Database* db, QWidget* parent = nullptr);
  layoutdb::Family* m_family = nullptr;  // preset by the caller; the choice after OK
  QComboBox* priorities() const { return combo_; }
  void OnOK() override;

 protected:
  bool OnInitDialog() override;

 private:
  CFamilyCombo* combo_;
  layoutdb::Database* db_;
};

}  // namespace discforge::dataview
