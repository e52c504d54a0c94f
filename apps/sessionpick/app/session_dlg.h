#pragma once
// sessionpick's dialog: the managed drives, the sessions of the disc in the chosen one with the
// presented session marked, and "&Change" to present another. UI thread only.
#include <QDialog>

#include <memory>
#include <string>

#include "apps/sessionpick/core/session_list.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

namespace sessionpick::app {

inline constexpr const char* kSettingsKey = "Software\\Halvane Corp\\Halvane Discforge\\Session Selector";
inline constexpr const char* kDriveValue = "CDROM_Drive";

// The program's string table (messages, captions); installed once.
void InstallSessionpickStrings();

class CSessionSelectorDlg : public QDialog {
  Q_OBJECT
 public:
  // `requested`: a drive's name or the mount point of its disc; "" for the stored or first drive.
  CSessionSelectorDlg(cdrom::cCdromio& drive, std::string requested, QWidget* parent = nullptr);
  ~CSessionSelectorDlg() override;

  // Builds the drive list and lists the sessions; false when the dialog must close at once (no
  // driver, no managed drive).
  bool Start();
  void OnChange();
  void OnRefresh();
  void OnDriveChange(int index);
  void OnDone();

  SessionLister& lister() { return *lister_; }
  QListWidget* sessionList() const { return list_; }
  QComboBox* driveCombo() const { return combo_; }
  QLineEdit* volumeId() const { return volume_; }
  const std::string& currentDrive() const { return current_; }

 private:
  void listSessions();
  void refreshRows();

  cdrom::cCdromio& cd_;
  std::string requested_;
  std::unique_ptr<SessionLister> lister_;
  std::vector<std::string> drives_;
  std::string current_;
  QComboBox* combo_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* volume_ = nullptr;
  QCheckBox* trackSearch_ = nullptr;
};

// The name of the managed drive `path` names (itself, or the mount point of its disc), or "".
std::string DriveOfPath(const std::string& path, const std::vector<std::string>& names);

}  // namespace sessionpick::app
