#pragma once
// The "Drive Window": a dock widget with a folder and file browser from which files are dragged
// onto the layout's views as text/uri-list. It docks at the bottom only, floats and resizes, and a
// double click on its title docks it again. The folder shown last is kept in the profile ("Drive
// Window"/"DriveViewDir"). Beside a folder's folders the list names the drives that hold a disc
// with files ("sim:CD-ROM"), which open on the disc's files. The folders are read on the UI thread
// when one is opened; files dropped on the bar are not taken. UI thread only.
#include <QDockWidget>
#include <QListWidget>

#include <filesystem>
#include <vector>

#include "platform/core/profile.h"

class QLineEdit;
class QMimeData;

namespace vcdforge::app {

// The file list: several files selected and dragged at once.
class CDriveFileList : public QListWidget {
 public:
  explicit CDriveFileList(QWidget* parent);
  std::filesystem::path folder;

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
};

class COpenBar : public QDockWidget {
 public:
  // A folder entry that names a drive ("sim:CD-ROM") holds where its disc's files are.
  static constexpr int kDriveRole = Qt::UserRole + 1;
  static constexpr int kDockedWidth = 426;
  static constexpr int kDockedHeight = 200;

  // `profile` may be null (nothing remembered).
  COpenBar(QWidget* parent, platform::Profile* profile);
  ~COpenBar() override;

  // Shows `folder`; false (nothing changed) when it cannot be read.
  bool SetFolder(const std::filesystem::path& folder);
  const std::filesystem::path& Folder() const { return folder_; }
  // Stores the folder; the frame calls it when it closes.
  void StoreFolder();

  QListWidget* Folders() const { return folders_; }
  CDriveFileList* Files() const { return files_; }
  // What dragging the selected files carries (null without a selection).
  QMimeData* SelectedFilesData() const;
  // Selects the files named, as a user would (the others are unselected).
  void SelectFiles(const std::vector<std::string>& names);

 protected:
  bool event(QEvent* e) override;

 private:
  platform::Profile* profile_;
  std::filesystem::path folder_;
  QLineEdit* path_ = nullptr;
  QListWidget* folders_ = nullptr;
  CDriveFileList* files_ = nullptr;
};

}  // namespace vcdforge::app
