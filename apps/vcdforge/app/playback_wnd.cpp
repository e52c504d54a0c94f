/*
 * Shows a player's pictures: ShowPicture converts one and hands it to the window's thread, where
 * takePicture keeps it and paintEvent draws it, so picture_ and stretch_ need no lock.
 */
#include "apps/vcdforge/app/playback_wnd.h"

#include <QPainter>
#include <QThread>

#include "apps/vcdforge/app/app_strings.h"
#include "apps/vcdforge/picture/dib_qt.h"

namespace vcdforge::app {

CPlaybackWnd::CPlaybackWnd(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("PlaybackWnd"));
  setWindowTitle(QString::fromStdString(AppString(364)));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPlaybackWnd::Place(int x, int y, int width, int height) {
  hide();
  move(x, y);
  resize(width, height);
  show();
}

void CPlaybackWnd::ShowPicture(const CDib& picture, bool stretch) {
  // Converted before the thread check, since `picture` is the caller's and the queued call runs
  // after this one returns.
  QImage image = DibToQImage(picture);
  if (QThread::currentThread() != thread()) {
    // `this` as context: a picture for a window already gone is dropped.
    QMetaObject::invokeMethod(
        this, [this, image = std::move(image), stretch]() mutable { takePicture(std::move(image), stretch); },
        Qt::QueuedConnection);
    return;
  }
  takePicture(std::move(image), stretch);
}

void CPlaybackWnd::takePicture(QImage image, bool stretch) {
  picture_ = std::move(image);
  stretch_ = stretch;
  update();
}

void CPlaybackWnd::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  // With WA_OpaquePaintEvent Qt does not clear the background, so old pixels would stay around an
  // unstretched picture.
  dc.fillRect(rect(), Qt::black);
  if (!picture_.isNull()) {
    if (stretch_)
      dc.drawImage(rect(), picture_);
    else
      dc.drawImage(QPoint(0, 0), picture_);
  }
  repainted_ = true;
}

}  // namespace vcdforge::app
