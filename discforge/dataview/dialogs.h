#pragma once
// The dialogs of the "Data Files" view that ask for a name or a decision: Create CD Directory
// (6002), the replace questions for an item (6012) and a directory (6029), and the invalid-name
// dialogs for a directory (6013) and a file (6014). They present, check and answer; the view acts.
// Controls carry their ids as object names. UI thread.
#include <QString>

#include <string>

#include "platform/ui/dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace fsgen {
class FileSystem;
}
namespace layoutdb {
class AllNode;
class DNode;
struct FileParams;
}  // namespace layoutdb

namespace discforge::dataview {

enum : int { kIdYesToAll = 6015, kIdNoToAll = 6016, kIdChangeAll = 3, kIdCancelAll = 4 };

// "name  size  date  time" and where the file comes from (or that it is on the disc already).
QString describeNode(layoutdb::AllNode* node);
QString describeParams(const layoutdb::FileParams& params);

class CCreateDirDlg : public platform::ui::CDialog {
  Q_OBJECT
 public:
  explicit CCreateDirDlg(QWidget* parent = nullptr);
  QString m_name;  // upper case after OK
  QLineEdit* edit() const { return edit_; }
  void OnOK() override;

 protected:
  void DoDataExchange(platform::ui::CDataExchange& dx) override;

 private:
  QLineEdit* edit_;
};

class CReplaceItemDlg : public platform::ui::CDialog {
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
class CInvalidNameDlg : public platform::ui::CDialog {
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
  void DoDataExchange(platform::ui::CDataExchange& dx) override;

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

}  // namespace discforge::dataview
