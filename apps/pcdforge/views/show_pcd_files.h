#pragma once
// "Choose Items": walk folders, pick .pcd files and folders, and hand them to the source view as a
// folder source. UI thread only.
#include <QString>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ui/core/dialog.h"

class QLineEdit;
class QListWidget;

namespace photocd {

class CShowPcdFilesDlg : public ui::CDialog {
  Q_OBJECT
 public:
  struct Item {
    std::string name;  // "" for the parent entry
    std::time_t time = 0;
    std::uint64_t size = 0;
    bool folder = false, parent = false;
  };
  // `view` gets the folder and the names chosen (the source view's Refresh with mode 4).
  using ViewNames = std::function<void(const std::string& folder, const std::vector<std::string>& names)>;
  CShowPcdFilesDlg(const std::string& sourcePath, ViewNames view, QWidget* parent = nullptr);

  QString directory;
  QListWidget* List() const { return list_; }
  QLineEdit* FolderEdit() const { return edit_; }
  const std::vector<Item>& Items() const { return items_; }
  // Fills the list from the folder; false (beep, the last good folder back) when it cannot be read.
  bool Refresh();
  void OnDoubleClick();
  void OnBrowse();
  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  class Delegate;
  ViewNames view_;
  QLineEdit* edit_;
  QListWidget* list_;
  std::vector<Item> items_;
  QString lastGood_;
};

}  // namespace photocd
