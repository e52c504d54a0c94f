// discforge's document server through a session bus of its own: registered with /REGSERVER,
// started by D-Bus activation for each client that creates a document, judged by gdbus as an
// outside client. The program runs itself again under dbus-run-session with a fresh
// configuration root, so the bus sees only the .service file that /REGSERVER wrote.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/dbus_link.h"
#include "platform/automation/dispatch_driver.h"
#include "platform/core/testing/test_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace platform::automation;
using platform::testing::runTool;

constexpr const char* kHomeVariable = "AUTO_DBUS_TEST_HOME";
constexpr const char* kHoldVariable = "AUTO_DBUS_TEST_HOLD";
constexpr const char* kProgId = "Discforge.Document.1";

QDBusConnectionInterface& bus() { return *QDBusConnection::sessionBus().interface(); }

std::uint32_t pidOf(const QString& service) { return bus().servicePid(service).value(); }

// Waits (events served) until `done` holds; false after a generous time.
template <class F>
bool waitUntil(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string gdbusInvoke(const std::string& dest, const std::string& args, int* status = nullptr) {
  std::string out;
  const int rc = runTool({platform::testing::findTool("gdbus"), "call", "--session", "--timeout", "120", "--dest", dest, "--object-path",
                          "/", "--method", DBusInterfaceFromProgId(kProgId) + ".Invoke", "--", "4", "1", args},
                         &out);
  if (status) *status = rc;
  return out;
}

TEST(DocumentServer, ActivatedPerClientAndAnsweringOnlyItsClient) {
  REQUIRE_TOOL(gdbus, "gdbus");
  CDispatchDriver doc;
  std::string why;
  ASSERT_TRUE(doc.CreateDispatch(kProgId, &why)) << why;
  // The instance gave its well-known name up for the next creation.
  EXPECT_FALSE(bus().isServiceRegistered(QString::fromStdString(DBusNameFromProgId(kProgId))).value());
  const std::uint32_t first = pidOf(doc.service());
  ASSERT_GT(first, 0u);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(first) + "/exe").filename(), "discforge");

  ASSERT_EQ(doc.GetIDOfName("estimatefreespace"), 4);
  const WireValue free = doc.Invoke(4, DISPATCH_METHOD);
  ASSERT_EQ(free.type, 'i');
  EXPECT_EQ(free.integer % 2048, 0);
  EXPECT_LE(free.integer, (344250 - 11250) * 2048);
  // Automation errors keep code, text and source across the bus.
  try {
    doc.Invoke(2, DISPATCH_PROPERTYPUT, {WireValue::Int16(7)});
    ADD_FAILURE() << "DiscFormat 7 was taken";
  } catch (const AutomationException& x) {
    EXPECT_EQ(x.code(), 11033);
    EXPECT_EQ(x.description(), AutoErrorText(11033));
    EXPECT_EQ(x.source(), "discforge");
  }
  doc.Invoke(13, DISPATCH_METHOD, {WireValue::String("Art\xc3\xa9"), WireValue::Bytes({'D', 0xff})});
  EXPECT_EQ(doc.Invoke(11, DISPATCH_METHOD).text, "Art\xc3\xa9");

  // gdbus, as a client of its own, gets a document of its own with the same answer; its instance
  // ends with its connection.
  int status = 0;
  const std::string out = gdbusInvoke(DBusNameFromProgId(kProgId), "@av []", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("<" + std::to_string(free.integer) + ">"), std::string::npos) << out;

  // A second client is a process of its own...
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kHoldVariable) + "=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string self = fs::read_symlink("/proc/self/exe");
  char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
  pid_t client = 0;
  ASSERT_EQ(posix_spawn(&client, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string line;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(pipeFds[0]);
  ASSERT_FALSE(line.empty()) << "the second client got no document";
  const QString secondServer = QString::fromStdString(line);
  const std::uint32_t second = pidOf(secondServer);
  EXPECT_NE(second, first);
  EXPECT_GT(second, 0u);

  // ...a third connection may not call the first client's document...
  const std::string refused = gdbusInvoke(doc.service().toStdString(), "@av []", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(refused.find("AccessDenied"), std::string::npos) << refused;
  // ...nor may the first client call the second's.
  CDispatchDriver foreign(secondServer, QStringLiteral("/"), QString::fromStdString(DBusInterfaceFromProgId(kProgId)));
  EXPECT_THROW(foreign.Invoke(4, DISPATCH_METHOD), std::runtime_error);
  EXPECT_EQ(doc.Invoke(4, DISPATCH_METHOD).integer, free.integer);

  // Killing a client ends its instance; the other stays.
  ::kill(client, SIGKILL);
  int st = 0;
  ::waitpid(client, &st, 0);
  EXPECT_TRUE(waitUntil([&] { return !bus().isServiceRegistered(secondServer).value(); }));
  EXPECT_TRUE(bus().isServiceRegistered(doc.service()).value());
}

// The second client: creates a document, says whose, and waits to be killed.
int holdDocument() {
  CDispatchDriver doc;
  if (!doc.CreateDispatch(kProgId)) return 1;
  std::printf("%s\n", doc.service().toStdString().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}

// /REGSERVER in a fresh configuration root, then this program again under a bus of its own.
int runUnderSessionBus(int argc, char** argv) {
  char pattern[] = "/tmp/auto_dbus_XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "tmp");
  setenv("DISCFORGE_HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  setenv(kHomeVariable, root.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int status = 1;
  std::string out;
  const fs::path service = ServiceFolder() / (DBusNameFromProgId(kProgId) + ".service");
  if (runTool({DISCFORGE_PROGRAM, "/REGSERVER"}, &out) != 0 || !fs::exists(service)) {
    std::fprintf(stderr, "/REGSERVER wrote no %s: %s\n", service.c_str(), out.c_str());
  } else {
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dbus-run-session", nullptr, nullptr, args.data(), environ) == 0 &&
        ::waitpid(pid, &status, 0) == pid)
      status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    else
      std::fprintf(stderr, "dbus-run-session could not be started\n");
    // /UNREGSERVER takes the file away again.
    runTool({DISCFORGE_PROGRAM, "/UNREGSERVER"}, &out);
    if (fs::exists(service)) {
      std::fprintf(stderr, "/UNREGSERVER left %s\n", service.c_str());
      status = 1;
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0;
  if (!listing && !std::getenv(kHomeVariable)) return runUnderSessionBus(argc, argv);
  QCoreApplication app(argc, argv);
  if (std::getenv(kHoldVariable)) return holdDocument();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
