#include "apps/discforge/automation/document_server.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/recording_ui/media_dialogs.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "model/preferences/profile_store.h"

namespace discforge::automation {
namespace {

// Answers every call with 11048.
class CStartupFailure : public CAutoObject {
 public:
  const char* className() const override { return "CCDWriterDoc"; }
  const DispatchMap& dispatchMap() const override {
    static const DispatchMap none;
    return none;
  }
  HRESULT Invoke(DISPID, std::uint16_t, Args&, Variant*, ExcepInfo* excep) override {
    if (excep) *excep = {11048, AutoErrorText(11048), {}, 11048};
    QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
    return DISP_E_EXCEPTION;
  }
};

// Ends the program once the user closed the main window: with the window hidden, the windows a
// server shows (a message over nothing) are no last window that ends it.
class UserCloseWatch : public QObject {
 public:
  explicit UserCloseWatch(QWidget* frame) : QObject(frame), frame_(frame) {
    frame->installEventFilter(this);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
      if (closing_ && frame_->isHidden()) QCoreApplication::quit();
    });
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) closing_ = true;
    return false;
  }

 private:
  QWidget* frame_;
  bool closing_ = false;
};

// Ends the program once nobody is left to answer it. A run in progress (its progress dialog, a
// wait for a disc, a question) is cancelled as the user's Cancel cancels it, one window a tick, its
// confirmations taken as Yes, so that it ends and removes its files; the program ends when it is
// back in its own loop with no window waiting. Ending the loops at once would leave the run's
// windows asking a user who is not there.
void EndOnceNobodyWaits() {
  recording::SetNobodyAtScreen();
  auto* tick = new QTimer(qApp);
  QObject::connect(tick, &QTimer::timeout, tick, [] {
    if (QWidget* waiting = QApplication::activeModalWidget()) {
      if (auto* dialog = qobject_cast<QDialog*>(waiting))
        dialog->reject();
      else
        waiting->close();
      return;
    }
    if (QThread::currentThread()->loopLevel() <= 1) QCoreApplication::quit();
  });
  tick->start(100);
}

constexpr int kFailureWaitMs = 30000;
// A start by the bus for a client that never calls ends after this long, as the encoding server's
// idle time.
constexpr int kUnclaimedWaitMs = 60000;
constexpr int kCallbackTimeoutSeconds = 60;

}  // namespace

std::unique_ptr<CDBusServer> StartDocumentServer(shell::CCDWriterApp& app) {
  auto server =
      std::make_unique<CDBusServer>(kDocumentProgId, Ref<CAutoObject>::Adopt(new CAutoDocument(app)), "discforge");
  if (!server->Start()) {
    std::fprintf(stderr, "discforge: the automation server could not take its name on the session bus\n");
    return nullptr;
  }
  // A client's callback that does not answer in time fails the step that called it.
  const int seconds = app.profile().getInt("Settings", "AutomationCallbackTimeout", kCallbackTimeoutSeconds);
  server->setCallTimeout(seconds > 0 && seconds < 86400 ? seconds * 1000 : -1);  // 0: no limit
  QGuiApplication::setQuitOnLastWindowClosed(false);
  if (app.mainFrame()) new UserCloseWatch(app.mainFrame());
  server->setClientGone([&app] {
    // A window the user can see is the user's now: closing it ends the program.
    if (app.mainFrame() && app.mainFrame()->isVisible()) {
      QGuiApplication::setQuitOnLastWindowClosed(true);
      return;
    }
    // Nobody is left to answer a question: the client's changes go with it, whatever the shut-down
    // (the worker's last report, the frame's close) marks afterwards.
    if (app.document()) {
      app.document()->SetNobodyToAsk();
      app.document()->SetModifiedFlag(false);
    }
    EndOnceNobodyWaits();
  });
  QTimer::singleShot(kUnclaimedWaitMs, server.get(), [s = server.get()] {
    if (s->client().isEmpty()) QCoreApplication::quit();
  });
  return server;
}

int ServeStartupFailure() {
  CDBusServer server(kDocumentProgId, Ref<CAutoObject>::Adopt(new CStartupFailure), "discforge");
  if (!server.Start()) return 1;
  // A client that never calls lets the program end on its own.
  QTimer::singleShot(kFailureWaitMs, [] { QCoreApplication::exit(1); });
  server.setClientGone([] { QCoreApplication::exit(1); });
  QCoreApplication::exec();
  return 1;
}

}  // namespace discforge::automation
