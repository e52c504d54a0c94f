#pragma once
// discforge's application as the document server of a test's own session bus, for clients' end-to-
// end tests (the test program started again by the bus with "--serve"). Nobody is at the screen:
// messages are answered with their first button, the progress dialog runs to its end and OK is
// pressed as a user would, any other dialog is cancelled; all of it goes to `log`, unbuffered, so
// the test can show it while the server still runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "apps/discforge/automation/document_server.h"
#include "apps/discforge/recording_ui/progress_dlg.h"
#include "apps/discforge/recording_ui/tests/run_to_end.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "model/preferences/profile_store.h"
#include "platform/automation/dbus_server.h"
#include "ui/autoclient/testing/bus_session.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"

namespace discforge::automation::testing {

// `prepare` (may be empty) runs once the application is up, before the server answers: false ends
// the server with status 1.
inline int ServeDiscforge(const std::filesystem::path& log,
                          const std::function<bool(shell::CCDWriterApp&)>& prepare = {}) {
  if (!std::freopen(log.c_str(), "a", stderr)) return 1;
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  struct LoggedMessageBoxes : ui::ScriptedMessageBoxes {
    int show(const ui::MessageBoxRequest& request) override {
      std::fprintf(stderr, "discforge: message %s\n", request.text.toStdString().c_str());
      return ScriptedMessageBoxes::show(request);
    }
  } boxes;
  // As a first start leaves it: a client's new layout must open no wizard all the same.
  auto profile = std::make_unique<preferences::MemoryProfile>();
  ui::CDialog::setModalRunner([](ui::CDialog& d) -> int {
    auto* dlg = dynamic_cast<::recording::ui::CDiscProgressDlg*>(&d);
    if (!dlg) {
      std::fprintf(stderr, "discforge: dialog %s cancelled\n", d.windowTitle().toStdString().c_str());
      return ui::IDCANCEL;
    }
    ::recording::ui::testing::RunToEnd(*dlg);
    std::fprintf(stderr, "discforge: progress %s\n", dlg->statusText().toStdString().c_str());
    for (const auto& e : dlg->errorEntries()) std::fprintf(stderr, "discforge:   %s\n", e.text.toStdString().c_str());
    return dlg->succeeded() ? ui::IDOK : ui::IDCANCEL;
  });
  shell::CCDWriterApp app(QStringList{"discforge", "-Automation"}, std::move(profile));
  if (!app.InitInstance()) return 1;
  if (prepare && !prepare(app)) return 1;
  std::unique_ptr<platform::automation::CDBusServer> server = StartDocumentServer(app);
  if (!server) return 1;
  server->setClientGone([] { QCoreApplication::quit(); });
  // The bus gone (the test over), the server goes too.
  QTimer orphan;
  QObject::connect(&orphan, &QTimer::timeout, [] {
    if (!QDBusConnection::sessionBus().isConnected()) std::_Exit(0);
  });
  orphan.start(500);
  const int status = QApplication::exec();
  server.reset();
  ui::CDialog::setModalRunner(nullptr);
  const int exitStatus = app.ExitInstance();
  return status ? status : exitStatus;
}

// main() of a test program whose tests are discforge's clients: they run again under a session bus
// of their own (the root in `homeVariable`), whose discforge is this program once more ("--serve"),
// running `serve`.
inline int ServedDiscforgeTestMain(int argc, char** argv, const char* homeVariable, const std::function<int()>& serve) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--serve") {
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
      QApplication app(argc, argv);
      return serve();
    }
  if (!autoclient::testing::ListingTests(argc, argv) && !std::getenv(homeVariable)) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    return autoclient::testing::RunTestsUnderSessionBus(argc, argv, homeVariable,
                                                        {{"Discforge.Document.1", self, {"--serve"}}});
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace discforge::automation::testing
