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
#include <cstdio>

namespace ui {

std::optional<SavedPlacement> ParseWindowPos(const std::string& text) {
  SavedPlacement p;
  char tail = 0;
  // The trailing %c catches an eleventh field: anything after ten numbers is no placement.
  if (std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d%c", &p.flags, &p.showCommand, &p.minX, &p.minY, &p.maxX,
                  &p.maxY, &p.left, &p.top, &p.right, &p.bottom, &tail) != 10)
    return std::nullopt;
  return p;
}

std::string FormatWindowPos(const SavedPlacement& p) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCommand, p.minX, p.minY, p.maxX,
                p.maxY, p.left, p.top, p.right, p.bottom);
  return buf;
}

QPoint TitleBarOnScreen(const QRect& frame, int titleHeight, int grip, const QRect& available) {
  if (available.isEmpty()) return frame.topLeft();
  grip = std::min({grip, frame.width(), available.width()});
  const int left = std::clamp(frame.left(), available.left() + grip - frame.width(), available.right() + 1 - grip);
  const int top =
      std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() + 1 - titleHeight));
  return {left, top};
}

namespace {
constexpr unsigned kShowMaximized = 3;
constexpr unsigned kRestoreToMaximized = 2;
constexpr int kTitleHeight = 32;  // a title bar as window managers draw it, at most
constexpr int kGrip = 100;        // enough of the title bar to take hold of

// The available area of the screen under the title bar's middle, else of the screen nearest it.
QRect screenAreaFor(const QRect& frame) {
  const QPoint title(frame.left() + frame.width() / 2, frame.top() + kTitleHeight / 2);
  if (QScreen* s = QGuiApplication::screenAt(title)) return s->availableGeometry();
  QScreen* nearest = QGuiApplication::primaryScreen();
  long best = -1;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect a = s->availableGeometry();
    const long dx = std::max({0, a.left() - title.x(), title.x() - a.right()});
    const long dy = std::max({0, a.top() - title.y(), title.y() - a.bottom()});
    if (best < 0 || dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      nearest = s;
    }
  }
  return nearest ? nearest->availableGeometry() : QRect();
}
}  // namespace

bool RestoreWindowPlacement(QWidget& window, const std::string& windowPos) {
  const std::optional<SavedPlacement> p = ParseWindowPos(windowPos);
  if (!p || p->right <= p->left || p->bottom <= p->top) return false;
  // The stored rectangle is the window's inside; its title bar comes above it, and is what must
  // lie on a screen.
  const QRect inner(p->left, p->top, p->right - p->left, p->bottom - p->top);
  const QRect withTitle = inner.adjusted(0, -kTitleHeight, 0, 0);
  const QPoint at = TitleBarOnScreen(withTitle, kTitleHeight, kGrip, screenAreaFor(withTitle));
  window.setGeometry(QRect(at + QPoint(0, kTitleHeight), inner.size()));
  if (p->showCommand == kShowMaximized || (p->flags & kRestoreToMaximized))
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
  return true;
}

std::string WindowPlacementText(const QWidget& window) {
  const bool maximized = window.isMaximized();
  const QRect normal = maximized && window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
  SavedPlacement p;
  p.flags = maximized ? kRestoreToMaximized : 0;
  p.showCommand = maximized ? kShowMaximized : 1;
  p.left = normal.left();
  p.top = normal.top();
  p.right = normal.left() + normal.width();
  p.bottom = normal.top() + normal.height();
  return FormatWindowPos(p);
}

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
