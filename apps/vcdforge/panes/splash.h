#pragma once
// The start-up splash window: the program's picture (or the picture file that the setting
// "Settings"/"VCDSPLASH" names), the version line and the legal lines. A click closes it and may
// offer the Video CD wizard. UI thread only.
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <functional>

#include "platform/core/profile.h"

namespace vcdforge::panes {

class CSplashWnd : public QWidget {
 public:
  // The number of colours of the display chooses the picture: 2 monochrome, 3 .. 16 sixteen
  // colours, anything else 256 colours. `profile` may be null (no picture file, wizard offered).
  CSplashWnd(const platform::Profile* profile, int displayColours, const QString& fileVersion,
             QWidget* parent = nullptr);

  // Posts the wizard command (32780) to the main window.
  void SetWizardCommand(std::function<void()> command) { wizard_ = std::move(command); }
  const QImage& Picture() const { return picture_; }
  int PictureId() const { return pictureId_; }
  QString VersionText() const { return version_->text(); }

  // The program's own pictures, drawn for it: 141 (16 colours), 143 (monochrome), 146 (256).
  static QImage OwnPicture(int id);

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  const platform::Profile* profile_;
  QImage picture_;
  int pictureId_ = 146;
  QLabel* version_;
  std::function<void()> wizard_;
};

}  // namespace vcdforge::panes
