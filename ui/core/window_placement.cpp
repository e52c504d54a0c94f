// Every window a program opens lies wholly on the screen it opens on: a placement remembered from a
// larger screen, a dialog centred over a window near the edge or a window taller than a small
// screen would otherwise put its buttons out of reach. Checked when the window is shown, and again
// once the window manager has framed it. Every program with a QApplication gets it through this
// library, on a display (not offscreen).
#include "ui/core/window_placement.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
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
// The frame a window manager draws, reckoned with until it has drawn one: a title bar above, a
// border round the rest.
constexpr QMargins kAssumedFrame(4, kTitleHeight, 4, 8);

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
  // The stored rectangle is the window's inside; the frame a window manager draws comes round it,
  // its title bar above. Frame and all go on the screen nearest the title bar: a placement as tall
  // as the screen, or taller, would otherwise put the title bar above it.
  const QRect inner(p->left, p->top, p->right - p->left, p->bottom - p->top);
  const QRect frame = inner.marginsAdded(kAssumedFrame);
  window.setGeometry(OnScreenGeometry(frame, kAssumedFrame, window.minimumSize(), screenAreaFor(frame)));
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

bool HasFrame(const QWidget& window) { return window.frameGeometry() != window.geometry(); }

void KeepOnScreen(QWidget& window) {
  const QRect inner = window.geometry();
  QMargins margins(inner.left() - window.frameGeometry().left(), inner.top() - window.frameGeometry().top(),
                   window.frameGeometry().right() - inner.right(), window.frameGeometry().bottom() - inner.bottom());
  // Not framed yet: a window the manager will frame gets a title bar it must have room for. A
  // dialog nobody placed (still at the origin) is centred by its own showing, which comes next, or
  // is the manager's to place over its owner; it is checked once framed.
  const Qt::WindowFlags flags = window.windowFlags();
  if (!HasFrame(window) && !(flags & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint))) {
    if (!window.testAttribute(Qt::WA_Moved) && (window.parentWidget() || qobject_cast<const QDialog*>(&window)) &&
        inner.topLeft() == QPoint(0, 0))
      return;
    margins = kAssumedFrame;
  }
  const QRect frame = inner.marginsAdded(margins);
  QScreen* screen = window.screen();
  if (QScreen* under = QGuiApplication::screenAt(frame.center())) screen = under;
  if (!screen) return;
  const QRect wanted = OnScreenGeometry(frame, margins, window.minimumSize(), screen->availableGeometry());
  if (wanted == inner) return;
  if (HasFrame(window)) {
    if (wanted.size() != inner.size()) window.resize(wanted.size());
    if (wanted.topLeft() != inner.topLeft()) window.move(wanted.topLeft() - QPoint(margins.left(), margins.top()));
  } else {
    // The inside's place: the manager puts its frame round it.
    window.setGeometry(wanted);
  }
}

}  // namespace ui

namespace {

// How long a window manager may take to frame a window before it is checked without.
constexpr qint64 kFrameWait = 10000;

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
        // The frame a window manager adds is known only once it has taken the window, which it
        // does in its own time: looked for until it shows, then the window is checked with it, once.
        QPointer<QWidget> shown(w);
        auto* look = new QTimer(this);
        look->setInterval(50);
        auto* waited = new QElapsedTimer;
        waited->start();
        connect(look, &QTimer::timeout, this, [shown, look, waited] {
          const bool gone = !shown || !shown->isVisible() || !placed(shown);
          if (gone || ui::HasFrame(*shown) || waited->elapsed() > kFrameWait) {
            if (!gone) ui::KeepOnScreen(*shown);
            look->stop();
            look->deleteLater();
            delete waited;
          }
        });
        look->start();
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
