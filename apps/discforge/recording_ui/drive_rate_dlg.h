#pragma once
// The "Drive Transfer Rate" dialog: the large- and small-file rates the disk test measured for one
// drive, and whether that drive's files are copied to the hard disk before a disc is written. The
// disk test opens it after measuring, Preferences from its "Disc creation" page; either stores
// `caching` afterwards as the drive's "Enable Caching". UI thread.
#include <QString>

#include <cstdint>
#include <string>

#include "platform/core/volume.h"
#include "ui/core/dialog.h"

class QCheckBox;
class QLabel;

namespace recording::ui {

class CDriveRateDlg : public ::ui::CDialog {
 public:
  explicit CDriveRateDlg(QWidget* parent = nullptr);
  // Fills the dialog for the drive `path` names: its mount point followed by "/" (the text shows it
  // without). Its kind is that of the volume holding `path`.
  void SetDrive(const std::string& path, std::uint32_t largeRate, std::uint32_t smallRate, int cachingValue);
  // The same for a drive whose kind the caller found.
  void SetDrive(const std::string& path, std::uint32_t largeRate, std::uint32_t smallRate, int cachingValue,
                platform::DriveType type);
  void OnOK() override;
  QCheckBox* box() const { return box_; }

  // As the dialog shows them.
  QString smallText, largeText, typeText, driveText;
  // 1: the drive's files are copied to the hard disk first; 0: they are read while the disc is
  // written; 2: the choice does not apply (fixed disks, RAM disks, unknown kinds). What the caller
  // stores as "Enable Caching".
  int caching = 0;
  int initialCaching = 0;  // the box as the dialog opened
  platform::DriveType driveType = platform::DriveType::unknown;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  QLabel* small_;
  QLabel* large_;
  QLabel* type_;
  QLabel* drive_;
  QCheckBox* box_;
  int check_ = 0;
};

}  // namespace recording::ui
