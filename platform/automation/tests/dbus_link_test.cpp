// The automation link through a session bus of its own: a server process (this program again)
// serves a collection; this process calls it by id, gets objects, bytes, outputs and errors
// back, and lends it a callback object of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/automation/dbus_link.h"
#include "platform/automation/dbus_server.h"
#include "platform/automation/dispatch_driver.h"
#include "platform/automation/tests/test_objects.h"

extern char** environ;

namespace {

using namespace platform::automation;

constexpr const char* kBusVariable = "DBUS_LINK_TEST_BUS";
constexpr const char* kServeVariable = "DBUS_LINK_TEST_SERVE";
constexpr const char* kProgId = "Discforge.LinkTest.1";
constexpr int kCallbackTimeoutMs = 2000;

// The caller's callback object: "Ping" answers at once, "Stall" long after the server gave up.
class CSink : public CAutoObject {
 public:
  int pings = 0;
  const char* className() const override { return "CSink"; }
  const DispatchMap& dispatchMap() const override {
    static const DispatchMap map = DispatchMap()
                                       .method("Ping", VT_EMPTY, {},
                                               [](CAutoObject& s, Args&) {
                                                 ++static_cast<CSink&>(s).pings;
                                                 return Variant();
                                               })
                                       .method("Stall", VT_EMPTY, {}, [](CAutoObject&, Args&) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(7 * kCallbackTimeoutMs));
                                         return Variant();
                                       });
    return map;
  }
};

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv(kServeVariable, "1", 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&server_, self.c_str(), nullptr, nullptr, argv, environ), 0);
    unsetenv(kServeVariable);
    // The server is up once its name is.
    const QString name = QString::fromStdString(DBusNameFromProgId(kProgId));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server did not come up";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string why;
    ASSERT_TRUE(doc.CreateDispatch(kProgId, &why)) << why;
  }
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }
  CDispatchDriver doc;
  pid_t server_ = 0;
};

TEST_F(LinkTest, CallsByIdWithObjectsBytesOutputsAndErrors) {
  EXPECT_EQ(doc.GetIDOfName("count"), 1);
  EXPECT_EQ(doc.GetIDOfName("nothing"), DISPID_UNKNOWN);
  EXPECT_EQ(doc.Invoke(1, DISPATCH_PROPERTYGET).integer, 3);
  // Identifier 0 is `Item`; the item comes back as a path of its own and answers there.
  const WireValue item = doc.Invoke(DISPID_VALUE, DISPATCH_METHOD, {WireValue::String("b")});
  ASSERT_EQ(item.type, 'o');
  CDispatchDriver b = doc.Object(item);
  EXPECT_EQ(b.Invoke(1, DISPATCH_PROPERTYGET).text, "b");
  // Every kind of argument, an object among them, and the by-reference output.
  std::vector<WireValue> outputs;
  const WireValue text = doc.Invoke(6, DISPATCH_METHOD,
                                    {WireValue::Int16(5), WireValue::Boolean(true), WireValue::String("x"),
                                     WireValue::Bytes({1, 2, 3}), item, WireValue::Int32(0)},
                                    &outputs);
  EXPECT_EQ(text.text, "5+x:b");
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].integer, 8);
  b.ReleaseDispatch();
  EXPECT_THROW(doc.Object(item).Invoke(1, DISPATCH_PROPERTYGET), std::runtime_error);
  // Bytes, all 256 values, out and back.
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
  const WireValue reversed = doc.Invoke(7, DISPATCH_METHOD, {WireValue::Bytes(bytes)});
  EXPECT_EQ(reversed.bytes, std::vector<std::uint8_t>(bytes.rbegin(), bytes.rend()));
  // The server's automation error: code, text, help context and source.
  try {
    doc.Invoke(8, DISPATCH_PROPERTYPUT, {WireValue::Int16(2000)});
    ADD_FAILURE() << "zoom 2000 was taken";
  } catch (const AutomationException& x) {
    EXPECT_EQ(x.code(), 11016);
    EXPECT_EQ(x.description(), "Zoom factor is out of range. Please enter an integer between 24 and 1600.");
    EXPECT_EQ(x.helpContext(), 0);
    EXPECT_EQ(x.source(), "linktest");
  }
  EXPECT_THROW(doc.Invoke(3, DISPATCH_METHOD, {WireValue::String("one")}), std::runtime_error);
}

// Another program's Invoke whose argument list is some other container than an array of variants
// is refused, and the server answers on.
TEST_F(LinkTest, ArgumentsOfAnotherContainerTypeAreRefused) {
  const QString iface = QString::fromStdString(DBusInterfaceFromProgId(kProgId));
  QDBusArgument ints, pair, dict;
  ints.beginArray(QMetaType::fromType<int>());
  ints << 1 << 2;
  ints.endArray();
  pair.beginStructure();
  pair << 1 << QDBusVariant(QStringLiteral("x"));
  pair.endStructure();
  dict.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
  dict.beginMapEntry();
  dict << QStringLiteral("k") << QDBusVariant(5);
  dict.endMapEntry();
  dict.endMap();
  for (const QDBusArgument& args : {ints, pair, dict}) {
    SCOPED_TRACE(args.currentSignature().toStdString());
    QDBusMessage call = QDBusMessage::createMethodCall(doc.service(), doc.path(), iface, QStringLiteral("Invoke"));
    call.setArguments({DISPID_VALUE, uint(DISPATCH_METHOD), QVariant::fromValue(args)});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(reply.errorMessage().startsWith(QStringLiteral("80020005"))) << reply.errorMessage().toStdString();
  }
  EXPECT_EQ(doc.Invoke(1, DISPATCH_PROPERTYGET).integer, 3);
}

TEST_F(LinkTest, TheServerCallsTheCallerBackWithinItsTimeOut) {
  CDBusServer exporter(kProgId, nullptr, "linktest client", CDBusServer::Role::Exporter);
  ASSERT_TRUE(exporter.Start());
  exporter.setPeer(doc.service());
  Ref<CSink> sink = Ref<CSink>::Adopt(new CSink);
  const WireValue path = WireValue::Path(exporter.Publish(sink));
  const DISPID notify = doc.GetIDOfName("Notify");
  EXPECT_TRUE(doc.Invoke(notify, DISPATCH_METHOD, {path, WireValue::String("ping")}).integer);
  EXPECT_EQ(sink->pings, 1);
  EXPECT_FALSE(doc.Invoke(notify, DISPATCH_METHOD, {path, WireValue::String("Missing")}).integer);
  // An answer that comes after the time-out counts as none.
  EXPECT_FALSE(doc.Invoke(notify, DISPATCH_METHOD, {path, WireValue::String("Stall")}).integer);
  EXPECT_TRUE(doc.Invoke(notify, DISPATCH_METHOD, {path, WireValue::String("Ping")}).integer);
  EXPECT_EQ(sink->pings, 2);
}

// An instance whose own client has just left, as a new client's first call reaches it: it gives
// up its name, waits until the next instance has taken the name, and then answers as an ending
// program does: "no such object" (its objects already gone), or not at all (it ends first).
class CEndingInstance : public QDBusVirtualObject {
 public:
  explicit CEndingInstance(bool answers) : answers_(answers) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QDBusConnection bus = connection;
    const QString name = QString::fromStdString(DBusNameFromProgId(kProgId));
    bus.unregisterService(name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bus.interface()->isServiceRegistered(name).value() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!answers_) ::_exit(0);
    bus.send(message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("No such object path '/'")));
    // Sent once the bus has answered a call made after it.
    bus.interface()->isServiceRegistered(name);
    QCoreApplication::quit();
    return true;
  }

 private:
  bool answers_;
};

int serveEnding(bool answers) {
  CEndingInstance ending(answers);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject(QStringLiteral("/"), &ending, QDBusConnection::SubPath) ||
      !bus.registerService(QString::fromStdString(DBusNameFromProgId(kProgId))))
    return 1;
  return QCoreApplication::exec();
}

int serve();

// The next instance: started while the ending one holds the name, it takes the name once that is free.
int serveNext() {
  const QString name = QString::fromStdString(DBusNameFromProgId(kProgId));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value()) {
    if (std::chrono::steady_clock::now() > deadline) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return serve();
}

pid_t spawnServer(const char* mode) {
  setenv(kServeVariable, mode, 1);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) pid = 0;
  unsetenv(kServeVariable);
  return pid;
}

// The bus may name an instance that is ending as the first call reaches it (its own client just
// left): the client leaves it and claims the next one, whether the ending instance answered "no
// such object" or ended without an answer.
TEST(ClaimingAnInstance, OneEndingAsTheFirstCallReachesItIsLeftForTheNext) {
  const QString name = QString::fromStdString(DBusNameFromProgId(kProgId));
  for (const char* ending : {"ending-answers", "ending-silently"}) {
    SCOPED_TRACE(ending);
    const pid_t first = spawnServer(ending);
    ASSERT_GT(first, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the ending instance did not come up";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const pid_t next = spawnServer("next");
    ASSERT_GT(next, 0);
    {
      CDispatchDriver doc;
      std::string why;
      EXPECT_TRUE(doc.CreateDispatch(kProgId, &why)) << why;
      EXPECT_NE(doc.service(), QString()) << why;
      if (!doc.service().isEmpty()) {
        EXPECT_EQ(doc.Invoke(1, DISPATCH_PROPERTYGET).integer, 3);
      }
    }
    for (const pid_t pid : {first, next}) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
}

int serve() {
  auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b", "c"});
  CDBusServer server(kProgId, Ref<CAutoObject>::Adopt(new automation_test::CTestCollection(names)), "linktest");
  server.setCallTimeout(kCallbackTimeoutMs);
  if (!server.Start()) return 1;
  server.setClientGone([] { QCoreApplication::quit(); });
  return QCoreApplication::exec();
}

// The user's own session bus, folders and configuration root for one test: HOME and a root in a
// fresh folder, XDG_DATA_HOME unset (the services go where the bus of a desktop reads them).
class UserFolders {
 public:
  UserFolders() {
    char pattern[] = "/tmp/dbus-service-XXXXXX";
    if (::mkdtemp(pattern)) folder_ = pattern;
    for (const char* v : kVariables)
      saved_.push_back(std::getenv(v) ? std::optional<std::string>(std::getenv(v)) : std::nullopt);
    setenv("HOME", (folder_ / "home").c_str(), 1);
    setenv("DISCFORGE_HOME", (folder_ / "root").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
  }
  ~UserFolders() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kVariables[i]);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  static constexpr const char* kVariables[] = {"HOME", "DISCFORGE_HOME", "XDG_DATA_HOME"};
  std::filesystem::path folder_;
  std::vector<std::optional<std::string>> saved_;
};

// A line end in the program's path would end the Exec line and could start another key.
TEST(ServiceFile, AProgramOrArgumentHoldingAControlCharacterIsRefused) {
  UserFolders user;
  const struct {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"/opt/a\nExec=/bin/evil", {}},
      {"/opt/a\rb", {}},
      {"/opt/a\x01"
       "b",
       {}},
      {"/opt/prog", {"--x\nExec=/bin/evil"}},
      {"/opt/prog", {std::string("a\x7f")}},
  };
  for (const auto& c : cases) EXPECT_FALSE(RegisterDBusService("Discforge.Hostile.1", c.program, c.args)) << c.program;
  EXPECT_FALSE(std::filesystem::exists(ServiceFolder() / "Discforge.Hostile._1.service"));
  EXPECT_TRUE(RegisterDBusService("Discforge.Hostile.1", "/opt/a b/prog", {"--arg"}));
  EXPECT_TRUE(
      std::filesystem::exists(user.folder() / "home/.local/share/dbus-1/services/Discforge.Hostile._1.service"));
}

// dbus-daemon reads the file and starts the program: a folder and arguments with the characters
// the Exec line quotes or escapes reach the program as they were, with the configuration root.
TEST(ServiceFile, TheBusStartsAProgramFromAnAwkwardFolderWithItsArgumentsIntact) {
  UserFolders user;
  const std::filesystem::path folder = user.folder() / "opt" / "my pro'grams\\x \"64\" #1 $HOME %f";
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = folder / "server", said = user.folder() / "said.txt";
  { std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$DISCFORGE_HOME\" \"$@\" > " << said << "\n"; }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::vector<std::string> args = {"a b", "it's", "back\\slash", "#hash", "$HOME", "\"q\"", "%u", ""};
  ASSERT_TRUE(RegisterDBusService("Discforge.Awkward.1", program, args));
  // The daemon's home: HOME's default spelled out, as dbus-daemon takes the home folder from the
  // password database.
  std::string out;
  const int status = [&] {
    const std::string home = std::getenv("HOME");
    const std::vector<std::string> argv = {"/usr/bin/env",
                                           "-i",
                                           "HOME=" + home,
                                           "XDG_DATA_HOME=" + home + "/.local/share",
                                           "PATH=/usr/bin:/bin",
                                           "dbus-run-session",
                                           "--",
                                           "dbus-send",
                                           "--session",
                                           "--print-reply",
                                           "--reply-timeout=60000",
                                           "--dest=org.freedesktop.DBus",
                                           "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.StartServiceByName",
                                           "string:Discforge.Awkward._1",
                                           "uint32:0"};
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    int st = 0;
    if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0 || ::waitpid(pid, &st, 0) != pid)
      return -1;
    return st;
  }();
  ASSERT_GE(status, 0);
  std::ifstream in(said);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty()) << "the bus did not start the program";
  EXPECT_EQ(lines[0], std::string(std::getenv("DISCFORGE_HOME")));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), args);
}

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0;
  if (!listing && !std::getenv(kBusVariable)) {
    // This program again, under a session bus of its own.
    setenv(kBusVariable, "1", 1);
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    pid_t pid = 0;
    int status = 1;
    if (posix_spawnp(&pid, "dbus-run-session", nullptr, nullptr, args.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid) {
      std::fprintf(stderr, "dbus-run-session could not be started\n");
      return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  QCoreApplication app(argc, argv);
  if (const char* mode = std::getenv(kServeVariable)) {
    const std::string_view m(mode);
    if (m == "next") return serveNext();
    if (m.rfind("ending", 0) == 0) return serveEnding(m == "ending-answers");
    return serve();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
