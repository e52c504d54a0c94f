// Recording across a session bus of its own: a server process (this program again) runs
// discforge's document server over a layout of one file and presses OK in its progress dialog as
// a user would; this process is the client. It lends its callback object and asks for images: the
// callback runs while the client waits, and a method name it does not know writes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/document_server.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/recording_ui/progress_dlg.h"
#include "apps/discforge/recording_ui/tests/run_to_end.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "model/preferences/profile_store.h"
#include "platform/automation/dbus_link.h"
#include "platform/automation/dbus_server.h"
#include "platform/automation/dispatch_driver.h"
#include "platform/core/testing/test_env.h"
#include "session_bus_harness.h"
#include "ui/core/dialog.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace platform::automation;
using namespace discforge;

constexpr const char* kHomeVariable = "AUTO_RECORDING_DBUS_TEST_HOME";
constexpr const char* kServeVariable = "AUTO_RECORDING_DBUS_TEST_SERVE";
constexpr const char* kProgId = "Discforge.Document.1";

// The client's callback: counts its calls.
class CSink : public CAutoObject {
 public:
  int calls = 0;
  const char* className() const override { return "CSink"; }
  const DispatchMap& dispatchMap() const override {
    static const DispatchMap map = DispatchMap().method("RecordingStarts", VT_EMPTY, {}, [](CAutoObject& s, Args&) {
      ++static_cast<CSink&>(s).calls;
      return Variant();
    });
    return map;
  }
};

TEST(RecordingAcrossTheBus, CallbackRunsWhileTheClientWaitsForItsImage) {
  const fs::path root = std::getenv(kHomeVariable);
  pid_t server = 0;
  setenv(kServeVariable, "1", 1);
  const std::string self = fs::read_symlink("/proc/self/exe");
  char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&server, self.c_str(), nullptr, nullptr, argv, environ), 0);
  unsetenv(kServeVariable);
  // The client comes once the server holds the name, so the bus starts no program for it.
  const QString name = QString::fromStdString(DBusNameFromProgId(kProgId));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value()) {
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(server, nullptr, WNOHANG) == server) {
      ::kill(server, SIGTERM);
      FAIL() << "the server did not come up";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    CDispatchDriver doc;
    std::string why;
    ASSERT_TRUE(doc.CreateDispatch(kProgId, &why)) << why;
    CDBusServer exporter(kProgId, nullptr, "recording test client", CDBusServer::Role::Exporter);
    ASSERT_TRUE(exporter.Start());
    exporter.setPeer(doc.service());
    Ref<CSink> sink = Ref<CSink>::Adopt(new CSink);
    const WireValue path = WireValue::Path(exporter.Publish(sink));
    const DISPID setCallback = doc.GetIDOfName("SetCallBackInterface"), createImage = doc.GetIDOfName("CreateImage");

    const fs::path refused = root / "refused.cif", image = root / "layout.cif";
    // Asked for at once, while the server's background generation may still run: the image
    // creation stops it and generates the layout again for the image.
    EXPECT_TRUE(doc.Invoke(setCallback, DISPATCH_METHOD, {path, WireValue::String("RecordingStarts")}).integer);
    EXPECT_TRUE(
        doc.Invoke(createImage, DISPATCH_METHOD, {WireValue::String(image.string()), WireValue::Empty()}).integer);
    EXPECT_EQ(sink->calls, 1);
    std::string forms;
    EXPECT_EQ(platform::testing::runTool(
                  {"/usr/bin/python3", std::string(DISCFORGE_SOURCE_DIR) + "/model/engine/tests/riff_lister.py",
                   image.string()},
                  &forms),
              0)
        << forms;
    for (const char* form : {"form imag", "form disc", "form ofs_"})
      EXPECT_NE(forms.find(form), std::string::npos) << form << "\n" << forms;

    EXPECT_TRUE(doc.Invoke(setCallback, DISPATCH_METHOD, {path, WireValue::String("NoSuchMethod")}).integer);
    EXPECT_FALSE(
        doc.Invoke(createImage, DISPATCH_METHOD, {WireValue::String(refused.string()), WireValue::Empty()}).integer);
    EXPECT_EQ(sink->calls, 1);
    EXPECT_FALSE(fs::exists(refused));
    doc.ReleaseDispatch();
  }
  // The client's connection stays while this process lives: the server is ended here.
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
}

// The server side: discforge's document over a layout of one file; OK in the progress dialog once
// the run has ended.
int serve() {
  auto profile = std::make_unique<preferences::MemoryProfile>();
  profile->writeInt("Disc Wizard", "bLoadOnFileNew", 0);
  shell::CCDWriterApp app(QStringList{"discforge", "-Automation"}, std::move(profile));
  if (!app.InitInstance()) return 1;
  const fs::path file = fs::path(std::getenv(kHomeVariable)) / "src" / "A.BIN";
  fs::create_directories(file.parent_path());
  std::vector<std::uint8_t> bytes(70000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 13 + 1);
  platform::testing::writeFile(file, bytes);
  // A folder of many small files keeps the background generation busy when the client asks.
  const fs::path many = file.parent_path() / "many";
  fs::create_directories(many);
  for (int i = 0; i < 600; ++i)
    platform::testing::writeFile(many / ("F" + std::to_string(i) + ".TXT"),
                                 std::vector<std::uint8_t>(100, std::uint8_t(i)));
  app.document()->CreateDefaultFileSystem();
  app.mainFrame()->executeCommand(32799);
  if (app.mainFrame()->dataView()->AddFiles({file.string(), many.string()}, false, nullptr, false) < 2) return 1;
  ui::CDialog::setModalRunner([](ui::CDialog& d) -> int {
    auto* dlg = dynamic_cast<recording::ui::CDiscProgressDlg*>(&d);
    if (!dlg) return ui::IDCANCEL;
    recording::ui::testing::RunToEnd(*dlg);
    return dlg->succeeded() ? ui::IDOK : ui::IDCANCEL;
  });
  std::unique_ptr<CDBusServer> server = automation::StartDocumentServer(app);
  if (!server) return 1;
  const int status = QApplication::exec();
  server.reset();
  ui::CDialog::setModalRunner(nullptr);
  const int exitStatus = app.ExitInstance();
  return status ? status : exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  if (discforge::automation::testing::NeedsSessionBus(argc, argv, kHomeVariable))
    return discforge::automation::testing::RunUnderSessionBus(argc, argv, kHomeVariable, DISCFORGE_PROGRAM, kProgId);
  if (std::getenv(kServeVariable)) {
    QApplication app(argc, argv);
    return serve();
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
