/*
 * Registers the program's version table and builds the About box with the version in it.
 * FileVersion looks the version up through the program's own file name, and VersionLine puts it
 * into string 101. The label's text is set once, in the constructor, so a table installed after
 * that does not change an open box.
 */
#include "apps/vcdforge/app/about_dlg.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include "apps/vcdforge/app/app_strings.h"
#include "ui/autoclient/version_info.h"
#include "ui/core/version_info.h"

namespace vcdforge::app {

void InstallVersionTable() {
  // Static because its address is handed over, so the table has to outlive this call.
  static const ui::VersionTable table{0x040904B0,
                                      {{"FileVersion", VCDFORGE_VERSION},
                                       {"ProductVersion", VCDFORGE_VERSION},
                                       {"ProductName", "Halvane Reelforge"},
                                       {"CompanyName", "Halvane Corp"}}};
  ui::setProgramVersionTable(&table);
}

QString FileVersion() {
  autoclient::VersionInfo info;
  std::string version;
  // A failed load leaves `version` empty, and the line then reads "Version " with nothing after
  // it.
  if (info.Load(ui::programFileName())) version = info.GetString("FileVersion");
  return QString::fromStdString(version);
}

QString VersionLine() { return QString::fromStdString(AppString(101)).arg(FileVersion()); }

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(parent, 100) {
  setWindowTitle(QStringLiteral("About Halvane Reelforge"));
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(QString::fromStdString(AppString(57344)), this);
  title_->setObjectName(QStringLiteral("1138"));
  version_ = new QLabel(VersionLine(), this);
  version_->setObjectName(QStringLiteral("1092"));
  // A serif face for the title and the version, as the box always had.
  QFont serif(QStringLiteral("serif"));
  // Lets Qt choose another serif face when no family of that name is installed.
  serif.setStyleHint(QFont::Serif);
  serif.setPointSize(13);
  serif.setWeight(QFont::Normal);
  title_->setFont(serif);
  version_->setFont(serif);
  layout->addWidget(title_);
  layout->addWidget(version_);
  layout->addWidget(new QLabel(QStringLiteral("Copyright \u00A9 Halvane Corp. All rights reserved."), this));
  layout->addWidget(new QLabel(QStringLiteral("The CD-i player software is used by permission of its owner."), this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  layout->addWidget(buttons);
}

}  // namespace vcdforge::app
