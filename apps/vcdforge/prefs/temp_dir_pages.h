#pragma once
// The temporary-directory preferences on ui/core: the "Disc creation" page (`CPrefDiscCr`,
// dialog 168) with its directory list and "Use the system &TEMP directory", the "Add Temporary
// Files Directory" dialog (`CTempDirDlg`, dialog 147; 7524 when the set asks for more space),
// and the set's services on message boxes and that dialog. UI thread.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

#include "apps/vcdforge/model/drives.h"
#include "apps/vcdforge/model/temp_dirs.h"
#include "platform/core/result.h"
#include "ui/core/dialog.h"
#include "ui/core/property_sheet.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace platform {
class Profile;
}

namespace vcdforge {

class CTempDirDlg : public ui::CDialog {
  Q_OBJECT
 public:
  static constexpr unsigned kAddTemplate = 147, kMoreSpaceTemplate = 7524;
  explicit CTempDirDlg(unsigned templateId = kAddTemplate, QWidget* parent = nullptr,
                       const VolumeFacts& facts = SystemVolumeFacts());

  QString m_strPath;
  int m_bLimited = 0;
  unsigned m_nSize = 0;
  bool m_bPathFixed = false;

  // Refuses (message 351) a path that is empty or no usable directory; the dialog stays.
  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void browse();
  const VolumeFacts& facts_;
  QLineEdit* path_;
  QCheckBox* limited_;
  QLineEdit* size_;
  QPushButton* browse_;
};

class CPrefDiscCr : public ui::CPropertyPage {
  Q_OBJECT
 public:
  // `systemTemp`: the system's temporary folder (platform/core's).
  CPrefDiscCr(const std::string& systemTemp, QWidget* parent = nullptr, const VolumeFacts& facts = SystemVolumeFacts());
  // Loading: the entries of section "Temp Directories".
  void Load(const platform::Profile& profile);
  // Storing after OK, only when the page was initialised.
  // Every value is written; the answer is the first write that failed.
  platform::Result Store(platform::Profile& profile) const;

  int m_bUseWinTempDir = 1;
  QStringList m_entries;         // "path,free MB,limit MB"
  unsigned m_nWinTempLimit = 0;  // MB
  bool initialised() const { return initialised_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void onUseSystemTemp();
  void onAdd();
  void onRemove();
  void onEdit();
  void fillList();
  QString entryFor(const QString& path, unsigned limit) const;

  std::string systemTemp_;
  const VolumeFacts& facts_;
  bool initialised_ = false;
  QTreeWidget* list_;
  QCheckBox* useSystem_;
  QPushButton* add_;
  QPushButton* remove_;
};

// The set's questions on message boxes and dialog 7524; space and mount points from the volumes.
class UiTempDirServices : public TempDirServices {
 public:
  explicit UiTempDirServices(const VolumeFacts& facts = SystemVolumeFacts()) : facts_(facts) {}
  std::uint64_t FreeMegabytes(const std::string& path) override { return GetFreeMegabytes(path, facts_); }
  std::string MountPoint(const std::string& path) override { return GetRootPath(path, facts_); }
  Answer AskSameDrive(const std::string& discforgeTemp) override;
  bool ConfirmStop() override;
  bool AskForDirectory(DirChoice& choice) override;

 private:
  const VolumeFacts& facts_;
};

}  // namespace vcdforge
