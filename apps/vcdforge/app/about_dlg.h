#pragma once
// The About box (dialog 100): the product title (control 1138), "Version %1" with the program's
// "FileVersion" (control 1092), the maker's notice and the CD-i player acknowledgement, and OK.
// UI thread.
#include <QString>

#include "ui/core/dialog.h"

class QLabel;

namespace vcdforge::app {

// Installs the running program's version table (the build's version as "FileVersion").
void InstallVersionTable();
// The program's "FileVersion"; "" when it has none.
QString FileVersion();
// "Version %1" with the program's "FileVersion" ("" in place of a missing one).
QString VersionLine();

class CAboutDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  QLabel* title() const { return title_; }
  QLabel* version() const { return version_; }

 private:
  QLabel* title_;
  QLabel* version_;
};

}  // namespace vcdforge::app
