// Every window a program opens lies wholly on the screen it opens on: a placement remembered from a
// larger screen, a dialog centred over a window near the edge or a window taller than a small
// screen would otherwise put its buttons out of reach. Checked when the window is shown, and again
// once the window manager has framed it. Every program with a QApplication gets it through this
// library, on a display (not offscreen).
#include "ui/core/window_placement.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace ui {

QRect OnScreenGeometry(const QRect& frame, const QMargins& margins, const QSize& minimum, const QRect& available) {
  if (available.isEmpty()) return frame.marginsRemoved(margins);
  QRect outer = frame;
  // Too large a window shrinks as far as it may; what stays too large keeps its top-left corner in view.
  outer.setWidth(
      std::max(std::min(outer.width(), available.width()), minimum.width() + margins.left() + margins.right()));
  outer.setHeight(
      std::max(std::min(outer.height(), available.height()), minimum.height() + margins.top() + margins.bottom()));
  outer.moveLeft(std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width())));
  outer.moveTop(std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height())));
  return outer.marginsRemoved(margins);
}

void KeepOnScreen(QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect inner = window.geometry();
  const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                         frame.bottom() - inner.bottom());
  QScreen* screen = window.screen();
  if (QScreen* under = QGuiApplication::screenAt(frame.center())) screen = under;
  if (!screen) return;
  const QRect wanted = OnScreenGeometry(frame, margins, window.minimumSize(), screen->availableGeometry());
  if (wanted.size() != inner.size()) window.resize(wanted.size());
  if (wanted.topLeft() != inner.topLeft()) window.move(wanted.topLeft() - QPoint(margins.left(), margins.top()));
}

}  // namespace ui

namespace {

bool placed(const QWidget* w) {
  if (!w->isWindow() || w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
    return false;
  const Qt::WindowType t = w->windowType();
  return t != Qt::ToolTip && t != Qt::Popup && t != Qt::Desktop && t != Qt::SubWindow;
}

class WindowPlacement : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (placed(w)) {
        ui::KeepOnScreen(*w);
        // The frame a window manager adds is known only once it has taken the window.
        QPointer<QWidget> shown(w);
        QTimer::singleShot(0, this, [shown] {
          if (shown && shown->isVisible() && placed(shown)) ui::KeepOnScreen(*shown);
        });
      }
    }
    return false;
  }
};

void installWindowPlacement() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Offscreen windows are on no screen anyone looks at: they keep the size asked for, which is the
  // size their pictures are taken at.
  if (!app || QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  auto* placement = new WindowPlacement;
  placement->setParent(app);
  app->installEventFilter(placement);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installWindowPlacement)
