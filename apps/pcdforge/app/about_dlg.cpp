/*
 * Shows the program's name and version beside a thumbnail that changes about once a second.
 * Initialising the dialog starts a timer, and each tick asks the caller's two callbacks for a
 * random image. Closing or destroying the dialog stops the timer.
 */
#include "apps/pcdforge/app/about_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "apps/pcdforge/app/startup.h"
#include "apps/pcdforge/ui/bitmaps.h"
#include "apps/pcdforge/ui/status.h"
#include "ui/core/control_names.h"
#include "ui/core/window_timer.h"

namespace photocd::app {

using ui::NameControl;

CCdcatAboutDlg::CCdcatAboutDlg(AboutSource source, QWidget* parent, unsigned seed)
    : CDialog(parent, 100), source_(std::move(source)), random_(seed) {
  setObjectName(QStringLiteral("CCdcatAboutDlg"));
  setWindowTitle(QStringLiteral("About Halvane Photoforge"));
  auto* grid = new QGridLayout(this);
  picture_ = NameControl(new CFramedPicture(this), 1119);
  picture_->setFixedSize(96, 144);
  grid->addWidget(picture_, 0, 0, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("Halvane Photoforge"), this), 0, 1);
  version_ = NameControl(new QLabel(ProgramVersionText(), this), 1120);
  grid->addWidget(version_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Copyright \u00A9 Halvane Corp"), this), 2, 1);
  auto* ok = NameControl(new QPushButton(QStringLiteral("OK"), this), 1);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  grid->addWidget(ok, 3, 2);
}

// Covers a dialog destroyed without done(); the timer's callback holds this and must not outlive
// it.
CCdcatAboutDlg::~CCdcatAboutDlg() { ui::windowTimers().kill(this, 11); }

bool CCdcatAboutDlg::OnInitDialog() {
  ui::windowTimers().set(this, 11, 1001, [this] { OnTimer(); });
  return CDialog::OnInitDialog();
}

void CCdcatAboutDlg::OnTimer() {
  // Cleared first, so a source that has become empty leaves a blank frame and not the old image.
  picture_->SetPicture(nullptr);
  const int n = source_.imageCount ? source_.imageCount() : 0;
  if (n <= 0 || !source_.thumbnail) return;
  last_ = PickAboutImage(n, random_);
  picture_->SetPicture(source_.thumbnail(last_));
  picture_->update();
}

void CCdcatAboutDlg::done(int r) {
  // The timer stops before the picture is cleared, so no tick can fill it again.
  ui::windowTimers().kill(this, 11);
  picture_->SetPicture(nullptr);
  CDialog::done(r);
}

}  // namespace photocd::app
