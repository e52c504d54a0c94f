/*
 * Runs the start-up window from creation to its end. Create builds the controls and chooses the
 * picture; showing the window then grabs the mouse and starts watching the application's events. A
 * click or a modal window ends it through DestroyWindow, and the matching callback runs
 * afterwards. The created_ flag ties these steps together: it is set last in Create and cleared
 * first on closing.
 */
#include "apps/discforge/shell/splash_wnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QScreen>

#include "apps/discforge/shell/dialog_units.h"
#include "apps/discforge/shell/picture_wnd.h"
#include "apps/discforge/shell/version_table.h"
#include "model/preferences/profile_store.h"

namespace discforge::shell {

namespace {

QString& folderOverride() {
  static QString folder;
  return folder;
}

QRect dlu(int x, int y, int w, int h) { return DialogUnitsRect(x, y, w, h); }

}  // namespace

unsigned SplashBitmapForDepth(int depth) {
  if (depth == 1) return 141;
  if (depth >= 2 && depth <= 4) return 140;
  return 135;
}

QString SplashPictureFolder() {
  // An empty override means the default folder, worked out afresh on each call from where the
  // program runs.
  if (!folderOverride().isEmpty()) return folderOverride();
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/discforge/splash"));
}

void SetSplashPictureFolder(const QString& folder) { folderOverride() = folder; }

CSplashWnd::CSplashWnd(preferences::ProfileStore& profile) : CDialog(nullptr, 113), profile_(profile) {
  setObjectName(QStringLiteral("CSplashWnd"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

CSplashWnd::~CSplashWnd() { DestroyWindow(); }

bool CSplashWnd::Create(QWidget* parent) {
  version_ = ProgramVersionText();
  // Not a child of the main window: the main window is disabled while the splash shows, and the
  // splash must still take the click.
  setFixedSize(dlu(0, 0, 274, 287).size());
  // The controls are made once, so a second Create reuses them and only refreshes the version,
  // picture and position.
  if (!picture_) {
    picture_ = new CPictureWnd(this);
    picture_->setObjectName(QStringLiteral("1071"));
    picture_->setGeometry(5, 5, 400, 400);
    versionLabel_ = new QLabel(QStringLiteral("<< Version goes here >>"), this);
    versionLabel_->setObjectName(QStringLiteral("1220"));
    versionLabel_->setAlignment(Qt::AlignCenter);
    versionLabel_->setGeometry(5, 410, 400, 16);
    auto* notice1 = new QLabel(QStringLiteral("Copyright (C) Halvane Corp. All rights reserved."), this);
    notice1->setAlignment(Qt::AlignCenter);
    notice1->setGeometry(5, 428, 400, 16);
    auto* notice2 = new QLabel(QStringLiteral("Protected by copyright law and international treaties."), this);
    notice2->setAlignment(Qt::AlignCenter);
    notice2->setGeometry(5, 444, 400, 16);
  }
  OnInitDialog();
  if (parent) move(parent->window()->geometry().center() - rect().center());
  created_ = true;
  return true;
}

QString CSplashWnd::pictureFile(const std::string& name) const {
  // A plain name such as "oem.bmp" is looked up in the splash folder; "art/oem.bmp" is refused
  // before the disk is touched. The file must also decode as an image, so that a bad one lets the
  // caller fall back.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const QString path = SplashPictureFolder() + u'/' + QString::fromStdString(name);
  if (!QFileInfo(path).isFile() || QImage(path).isNull()) return {};
  return path;
}

bool CSplashWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  const QScreen* s = screen();
  const unsigned bitmap = SplashBitmapForDepth(s ? s->depth() : 32);
  QString file;
  // An upgrade picture that can't be used falls through to the OEM one, and that in turn to the
  // built-in bitmap. With no screen, the depth counts as 32, which selects bitmap 135.
  if (upgrade_) file = pictureFile(profile_.getString("UpgInfo", "SPLASHDLL", ""));
  if (file.isEmpty()) file = pictureFile(profile_.getString("Settings", "OEMSPLASH", ""));
  source_ = file.isEmpty() ? bitmapResource(bitmap) : file;
  picture_->LoadBitmapFrom(source_);
  return true;
}

void CSplashWnd::DoDataExchange(ui::CDataExchange& dx) {
  if (!dx.m_bSaveAndValidate && versionLabel_) versionLabel_->setText(version_);
}

void CSplashWnd::mousePressEvent(QMouseEvent*) { OnLButtonDown(); }

void CSplashWnd::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  // Without a finished Create there must be no grab or filter, since DestroyWindow would return
  // early and never undo them.
  if (!created_) return;
  grabMouse();
  qApp->installEventFilter(this);
}

bool CSplashWnd::eventFilter(QObject* watched, QEvent* event) {
  // A window on top of every other would hide a start's question and take its click.
  if (event->type() == QEvent::Show && IsShowing()) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w != this && w->isWindow() && w->isModal()) {
      // Closing comes before the callback, so the filter is already gone if the callback opens
      // windows. The event itself still goes on to the base class.
      DestroyWindow();
      if (onStepAside_) onStepAside_();
    }
  }
  return CDialog::eventFilter(watched, event);
}

void CSplashWnd::OnLButtonDown() {
  if (!IsShowing()) return;
  // The window closes first, so a modal window opened by the click callback doesn't also trigger
  // the step-aside callback.
  DestroyWindow();
  if (onClick_) onClick_();
}

void CSplashWnd::DestroyWindow() {
  if (!created_) return;
  // Clearing the flag first makes repeated calls harmless, including the one from the destructor.
  // The object and its controls remain, and Create can prepare it again.
  created_ = false;
  qApp->removeEventFilter(this);
  if (QWidget::mouseGrabber() == this) releaseMouse();
  hide();
}

}  // namespace discforge::shell
