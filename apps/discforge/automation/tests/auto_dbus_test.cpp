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
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/transport.h"
#include "session_bus_harness.h"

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
  const int rc =
      runTool({platform::testing::findTool("gdbus"), "call", "--session", "--timeout", "120", "--dest", dest,
               "--object-path", "/", "--method", DBusInterfaceFromProgId(kProgId) + ".Invoke", "--", "4", "1", args},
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
  doc.Invoke(13, DISPATCH_METHOD, {WireValue::String("Art\xc3\xa9"), WireValue::Bytes({'D', 'i', 's', 'c'})});
  EXPECT_EQ(doc.Invoke(11, DISPATCH_METHOD).text, "Art\xc3\xa9");
  EXPECT_EQ(doc.Invoke(12, DISPATCH_METHOD).text, "Disc");
  // A name handed as bytes that are no UTF-8 is refused, and both names stay.
  try {
    doc.Invoke(13, DISPATCH_METHOD, {WireValue::String("Other"), WireValue::Bytes({'D', 0xff})});
    ADD_FAILURE() << "a name of no UTF-8 was taken";
  } catch (const AutomationException& x) {
    EXPECT_EQ(x.code(), 11033);
  }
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
  // Whatever the bus told the first instance of the killed client came before this call, which it
  // still answers.
  EXPECT_EQ(doc.Invoke(4, DISPATCH_METHOD).integer, free.integer);
  EXPECT_TRUE(bus().isServiceRegistered(doc.service()).value());
}

WireValue I2(int v) { return WireValue::Int16(std::int16_t(v)); }
WireValue I4(int v) { return WireValue::Int32(v); }

// The automation error code of a call; 0 when it succeeded.
int errorOf(CDispatchDriver& o, DISPID id, std::uint16_t kind, const std::vector<WireValue>& args = {}) {
  try {
    o.Invoke(id, kind, args);
    return 0;
  } catch (const AutomationException& x) {
    return x.code();
  }
}

// The recorder table through the bus, on the simulated recorder holding a genisoimage image.
TEST(DocumentServer, RecordersThroughTheBus) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  const fs::path root = std::getenv(kHomeVariable);
  fs::create_directories(root / "iso");
  platform::testing::writeFile(root / "iso" / "a.txt", std::vector<std::uint8_t>(3000, 'a'));
  std::string out;
  ASSERT_EQ(runTool({genisoimage, "-quiet", "-o", (root / "r.iso").string(), (root / "iso").string()}, &out), 0) << out;
  // A first instance sets the installation up (drives, file systems); the drives of the next one
  // take their discs when it starts.
  CDispatchDriver first;
  std::string why;
  ASSERT_TRUE(first.CreateDispatch(kProgId, &why)) << why;
  ASSERT_TRUE(scsi::loadIso(root / "r.iso", root / "r.disc").isOk());
  ASSERT_TRUE(scsi::insertDisc("sim:Recorder", root / "r.disc").isOk());
  const std::vector<std::uint8_t> iso = platform::testing::readFile(root / "r.iso");
  ASSERT_GE(iso.size(), 17u * 2048);

  CDispatchDriver doc;
  ASSERT_TRUE(doc.CreateDispatch(kProgId, &why)) << why;
  ASSERT_NE(doc.service(), first.service());
  CDispatchDriver recorders = doc.Object(doc.Invoke(doc.GetIDOfName("GetRecorders"), DISPATCH_METHOD));
  ASSERT_TRUE(recorders.isBound());
  EXPECT_EQ(recorders.Invoke(2, DISPATCH_METHOD).integer, 0);  // Count before ScanBus
  EXPECT_EQ(errorOf(recorders, 3, DISPATCH_METHOD, {I2(0)}), 11005);
  recorders.Invoke(5, DISPATCH_METHOD);  // ScanBus
  ASSERT_EQ(recorders.Invoke(2, DISPATCH_METHOD).integer, 1);
  const WireValue path = recorders.Invoke(3, DISPATCH_METHOD, {I2(0)});
  ASSERT_EQ(path.type, 'o');
  CDispatchDriver rec = recorders.Object(path);
  const std::string label = "Simulated Recorder - han:" + std::to_string(scsi::kSimulatedAdapter) + " id:0 lun:0";
  EXPECT_EQ(rec.Invoke(1, DISPATCH_PROPERTYGET).text, label);
  EXPECT_EQ(errorOf(rec, 3, DISPATCH_PROPERTYPUT, {I2(3)}), 11033);
  rec.Invoke(3, DISPATCH_PROPERTYPUT, {I2(8)});
  EXPECT_EQ(rec.Invoke(3, DISPATCH_PROPERTYGET).integer, 8);
  EXPECT_EQ(errorOf(rec, 26, DISPATCH_METHOD, {I4(0), I4(-1)}), 11010);
  EXPECT_EQ(errorOf(rec, 7, DISPATCH_METHOD, {I4(0), I4(32769)}), 11010);
  const int tracks = int(rec.Invoke(6, DISPATCH_METHOD).integer);
  EXPECT_EQ(tracks, 1);
  EXPECT_EQ(errorOf(rec, 5, DISPATCH_METHOD, {I2(tracks)}), 11008);
  // Sectors as a byte array and as a string of bytes, equal to the image's.
  const WireValue binary = rec.Invoke(26, DISPATCH_METHOD, {I4(0), I4(16)});
  ASSERT_EQ(binary.type, 'y');
  EXPECT_TRUE(binary.bytes == std::vector<std::uint8_t>(iso.begin(), iso.begin() + 16 * 2048));
  const WireValue text = rec.Invoke(7, DISPATCH_METHOD, {I4(16), I4(1)});
  const std::string pvd(iso.begin() + 16 * 2048, iso.begin() + 17 * 2048);
  EXPECT_EQ(text.type == 'y' ? std::string(text.bytes.begin(), text.bytes.end()) : text.text, pvd);
  rec.ReleaseDispatch();

  // The collection's enumerator answers its own members over the bus.
  CDispatchDriver en = recorders.Object(recorders.Invoke(DISPID_NEWENUM, DISPATCH_METHOD));
  std::vector<CDispatchDriver> items;
  EXPECT_EQ(en.EnumNext(5, items), S_FALSE);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Invoke(1, DISPATCH_PROPERTYGET).text, label);
  items[0].ReleaseDispatch();
  EXPECT_EQ(en.EnumNext(1, items), S_FALSE);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(en.EnumReset(), S_OK);
  CDispatchDriver clone = en.EnumClone();
  EXPECT_EQ(en.EnumSkip(3), S_FALSE);
  EXPECT_EQ(clone.EnumNext(1, items), S_OK);  // the clone kept its own position
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Invoke(1, DISPATCH_PROPERTYGET).text, label);
  // An object that is no enumerator has no such member.
  EXPECT_THROW(recorders.EnumReset(), std::runtime_error);
  items[0].ReleaseDispatch();
  clone.ReleaseDispatch();
  en.ReleaseDispatch();
  recorders.ReleaseDispatch();
}

// The second client: creates a document, says whose, and waits to be killed.
int holdDocument() {
  CDispatchDriver doc;
  if (!doc.CreateDispatch(kProgId)) return 1;
  std::printf("%s\n", doc.service().toStdString().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0;
  if (!listing && !std::getenv(kHomeVariable))
    return discforge::automation::testing::RunUnderSessionBus(argc, argv, kHomeVariable, DISCFORGE_PROGRAM, kProgId);
  QCoreApplication app(argc, argv);
  if (std::getenv(kHoldVariable)) return holdDocument();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
