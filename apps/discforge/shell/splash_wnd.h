#pragma once
// CSplashWnd: the start-up window (dialog 113), frameless and on top of the main window: a
// picture, the program's version and two notices. The application shows it, closes it from its
// idle time when the splash time is up, and the user can end it early with a click.
//
// Its picture follows the screen's colour depth (135, 140 or 141 of the program's bitmaps) unless
// "UpgInfo"/"SPLASHDLL" (upgrade splash only) or "Settings"/"OEMSPLASH" names a picture file in the
// installation's splash folder. Those names are bare file names read as images: nothing is ever
// loaded as code, and a name holding "/" is ignored. UI thread.
#include <QString>

#include <functional>
#include <string>

#include "apps/discforge/shell/picture_wnd.h"
#include "ui/core/dialog.h"

class QLabel;

namespace discforge::preferences {
class ProfileStore;
}  // namespace discforge::preferences
namespace discforge::shell {

// The picture for a screen of `depth` bits per pixel: 141 for 1 bit, 140 for 2 to 4, else 135.
unsigned SplashBitmapForDepth(int depth);
// share/discforge/splash beside the program's bin folder; tests may point it elsewhere ("" returns
// to the default).
QString SplashPictureFolder();
void SetSplashPictureFolder(const QString& folder);

class CSplashWnd : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CSplashWnd(preferences::ProfileStore& profile);
  ~CSplashWnd() override;

  // Set by the application when the upgrade reminder wants its own splash.
  void SetUpgradeSplash(bool on) { upgrade_ = on; }
  // What a click does besides closing the window (the application enables its main window and
  // runs its first-run actions).
  void SetOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }
  // What happens when another window of the program opens modally while the splash shows (a start's
  // message): the splash has already closed, so the message is the topmost window and takes the
  // click; the application enables its main window.
  void SetOnStepAside(std::function<void()> onStepAside) { onStepAside_ = std::move(onStepAside); }

  // Prepares the version text and makes the window over `parent` (not shown yet); answers whether
  // the window exists.
  bool Create(QWidget* parent);
  bool IsShowing() const { return created_ && isVisible(); }
  void DestroyWindow();

  void OnLButtonDown();

  const QString& versionText() const { return version_; }
  CPictureWnd* picture() const { return picture_; }
  // Where the picture came from: a file's path, or the bitmap resource.
  const QString& pictureSource() const { return source_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;
  void mousePressEvent(QMouseEvent* event) override;
  // Holds the mouse while it shows, so a click anywhere ends it.
  void showEvent(QShowEvent* event) override;
  // Watches the program's windows while it shows, to step aside for a modal one.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The named picture file of the splash folder, or "" when the name is empty, not bare or the
  // file is no picture.
  QString pictureFile(const std::string& name) const;

  preferences::ProfileStore& profile_;
  QString version_;
  CPictureWnd* picture_ = nullptr;
  QLabel* versionLabel_ = nullptr;
  QString source_;
  bool upgrade_ = false;
  bool created_ = false;
  std::function<void()> onClick_;
  std::function<void()> onStepAside_;
};

}  // namespace discforge::shell
