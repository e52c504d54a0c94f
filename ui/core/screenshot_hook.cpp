// With DISCFORGE_SCREENSHOT=<file.png> in its environment, a program grabs its main window (else the
// window it shows in front) once its windows have settled, writes it to that file and ends: another
// process can look at a program's window offscreen without driving it. Every program with a
// QApplication gets it through this library; nothing happens without the variable.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSettleMs = 1500;       // quiet time after the last window was shown
constexpr int kGiveUpMs = 45000;      // no window by then: the program shows none
constexpr int kSplashWaitMs = 15000;  // how long a splash may stand in front of the main window

class ScreenshotHook : public QObject {
 public:
  explicit ScreenshotHook(std::string path) : path_(std::move(path)) {
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, [this] { take(); });
    giveUp_.setSingleShot(true);
    connect(&giveUp_, &QTimer::timeout, this, [] {
      std::fprintf(stderr, "screenshot: no window was shown\n");
      finish(4);
    });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Made while the application is still being built: the clocks start with its first event.
    if (!started_) {
      started_ = true;
      giveUp_.start(kGiveUpMs);
      clock_.start();
    }
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow() && !isTransient(w)) {
        if (!isSplash(w)) lastShown_ = w;
        settle_.start(kSettleMs);
      }
    }
    return false;
  }

 private:
  static bool isSplash(const QWidget* w) { return w->windowType() == Qt::SplashScreen; }
  static bool isTransient(const QWidget* w) {
    const Qt::WindowType t = w->windowType();
    return t == Qt::ToolTip || t == Qt::Popup;
  }

  QWidget* front() const {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible() && !isSplash(active))
      return active;
    if (lastShown_ && lastShown_->isVisible()) return lastShown_;
    QWidget* largest = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || isSplash(w) || isTransient(w)) continue;
      if (!largest || w->width() * w->height() > largest->width() * largest->height()) largest = w;
    }
    return largest;
  }

  // The program's main window when it has one, else what stands in front.
  QWidget* mainWindow() const {
    QWidget* best = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || !w->inherits("QMainWindow")) continue;
      if (!best || w->width() * w->height() > best->width() * best->height()) best = w;
    }
    return best ? best : front();
  }

  static bool save(QWidget* w, const std::string& path) {
    QImage image = w->grab().toImage();
    image.setText(QStringLiteral("Title"), w->windowTitle());
    image.setText(QStringLiteral("Class"), QString::fromLatin1(w->metaObject()->className()));
    // Written aside and renamed: a reader never sees half a file.
    const std::string part = path + "." + std::to_string(::getpid()) + ".part";
    const bool saved = image.save(QString::fromStdString(part), "PNG") && std::rename(part.c_str(), path.c_str()) == 0;
    if (!saved) std::fprintf(stderr, "screenshot: %s could not be written\n", path.c_str());
    return saved;
  }

  void take() {
    bool splashUp = false;
    for (QWidget* w : QApplication::topLevelWidgets()) splashUp = splashUp || (w->isVisible() && isSplash(w));
    QWidget* main = mainWindow();
    if ((splashUp && clock_.elapsed() < kSplashWaitMs) || !main) {
      settle_.start(kSettleMs);
      return;
    }
    bool saved = save(main, path_);
    // A dialog in front of the main window (a wizard, a message) goes beside it as <name>_front.png.
    if (QWidget* inFront = front(); saved && inFront && inFront != main) {
      std::string aside = path_;
      const std::size_t dot = aside.rfind('.');
      aside.insert(dot == std::string::npos || aside.find('/', dot) != std::string::npos ? aside.size() : dot,
                   "_front");
      saved = save(inFront, aside);
    }
    finish(saved ? 0 : 3);
  }

  // The program is left where it stands: its modal loops and exit paths are not what is looked at.
  static void finish(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
  }

  std::string path_;
  QTimer settle_, giveUp_;
  QElapsedTimer clock_;
  QPointer<QWidget> lastShown_;
  bool started_ = false;
};

void installScreenshotHook() {
  const char* path = std::getenv("DISCFORGE_SCREENSHOT");
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!path || !*path || !app) return;
  auto* hook = new ScreenshotHook(path);
  hook->setParent(app);
  app->installEventFilter(hook);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installScreenshotHook)
