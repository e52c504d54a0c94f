// Ours: 10,000 Invoke round trips (a property read) and a 16 MB byte array out and back through
// the automation link (CDispatchDriver to CDBusServer). Peer: the same calls as bare QtDBus
// messages to a virtual object in the same server process. The server is this program again,
// started as a child; run under a session bus (compare.sh does).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/automation/dbus_link.h"
#include "platform/automation/dbus_server.h"
#include "platform/automation/dispatch_driver.h"
#include "platform/automation/tests/test_objects.h"

// One executable plays both ends: main() marks the environment, spawns itself, and the child goes
// into serve() while the parent measures. The child puts the bare object and the automation server
// on the session bus, each under its own name, and answers until it is killed or its client goes.
// The parent polls for the automation name, connects a CDispatchDriver, publishes it through the
// global driver, and then lets the benchmark library run the four functions in pairs. Driver must
// be set before the benchmarks run, since they use it without a test.
extern char** environ;

namespace {

using namespace platform::automation;

constexpr const char* kProgId = "Discforge.Bench.1";
constexpr const char* kBareName = "Discforge.BenchBare";
constexpr int kCalls = 10000;
// 16 << 20 is 16,777,216, which stays under the 64 MiB that D-Bus allows one array.
constexpr int kBytes = 16 << 20;

// The peer: bare messages, answered by hand.
class BareObject : public QDBusVirtualObject {
 public:
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    if (m.member() == QLatin1String("Count")) return c.send(m.createReply(QVariant::fromValue(3)));
    if (m.member() == QLatin1String("Reverse")) {
      // The non-const begin() detaches b from the data it shares with the message, so the reversal
      // works on a private copy.
      QByteArray b = m.arguments().value(0).toByteArray();
      std::reverse(b.begin(), b.end());
      return c.send(m.createReply(QVariant::fromValue(b)));
    }
    // False tells QtDBus that nobody handled the message, and the caller gets an error reply
    // instead of waiting for its timeout.
    return false;
  }
  QString introspect(const QString&) const override { return {}; }
};

int serve() {
  auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b", "c"});
  CDBusServer server(kProgId, Ref<CAutoObject>::Adopt(new automation_test::CTestCollection(names)), "bench");
  BareObject bare;
  // The peer on a connection of its own: the server's objects take the whole tree of theirs.
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bare"));
  // The order matters: main() waits for the automation name alone, so the bare object and its name
  // go on the bus before Start().
  if (!bus.registerVirtualObject(QStringLiteral("/bare"), &bare) || !bus.registerService(kBareName) ||
      !server.Start()) {
    std::fprintf(stderr, "the bench server could not register\n");
    return 1;
  }
  server.setClientGone([] { QCoreApplication::quit(); });
  return QCoreApplication::exec();
}

CDispatchDriver* driver = nullptr;

void Ours_InvokeRoundTrips(benchmark::State& state) {
  // One iteration is the whole batch, so a reported 500 ms means 50 microseconds a call.
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(driver->Invoke(1, DISPATCH_PROPERTYGET));
}

void Peer_BareRoundTrips(benchmark::State& state) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QDBusMessage m = QDBusMessage::createMethodCall(kBareName, "/bare", "bench.Bare", "Count");
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(bus.call(m));
}

void Ours_Bytes16MB(benchmark::State& state) {
  // Built outside the loop, so filling the array is not timed.
  const WireValue bytes = WireValue::Bytes(std::vector<std::uint8_t>(kBytes, 7));
  for (auto _ : state) {
    const WireValue r = driver->Invoke(7, DISPATCH_METHOD, {bytes});
    if (r.bytes.size() != std::size_t(kBytes)) state.SkipWithError("short reply");
  }
}

void Peer_Bytes16MB(benchmark::State& state) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage m = QDBusMessage::createMethodCall(kBareName, "/bare", "bench.Bare", "Reverse");
  m << QByteArray(kBytes, 7);
  for (auto _ : state) {
    // The limit is 120,000 ms, since a slow bus could outlast QtDBus's shorter default. A call
    // that times out gives an error reply, and the size test below catches it.
    const QDBusMessage r = bus.call(m, QDBus::Block, 120000);
    if (r.arguments().value(0).toByteArray().size() != kBytes) state.SkipWithError("short reply");
  }
}

// Fixed counts switch off the library's own search for an iteration count, so both sides do equal
// work: 3 x 10,000 calls here, 5 transfers below.
BENCHMARK(Ours_InvokeRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Peer_BareRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Ours_Bytes16MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Peer_Bytes16MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The child must leave here, before the spawn below, or it would start a child of its own.
  if (std::getenv("AUTOMATION_BENCH_SERVE")) return serve();
  if (!QDBusConnection::sessionBus().isConnected()) {
    std::fprintf(stderr, "no session bus: run under dbus-run-session (bench/automation/compare.sh)\n");
    return 1;
  }
  setenv("AUTOMATION_BENCH_SERVE", "1", 1);
  pid_t child = 0;
  char* args[] = {argv[0], nullptr};
  // /proc/self/exe finds this binary whatever argv[0] says. The child gets no benchmark flags, and
  // it has its copy of the environment by the time the variable is unset.
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args, environ) != 0) return 1;
  unsetenv("AUTOMATION_BENCH_SERVE");
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  // Waits at most 500 x 10 ms, about 5 seconds. If the name never appears, the loop just ends and
  // CreateDispatch reports the failure.
  for (int i = 0; i < 500 && !bus->isServiceRegistered(QString::fromStdString(DBusNameFromProgId(kProgId))); ++i)
    usleep(10000);
  CDispatchDriver d;
  std::string why;
  if (!d.CreateDispatch(kProgId, &why)) {
    std::fprintf(stderr, "no server: %s\n", why.c_str());
    kill(child, SIGTERM);
    return 1;
  }
  driver = &d;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  kill(child, SIGTERM);
  // Reaps the child, so the bench does not end before its server has.
  waitpid(child, nullptr, 0);
  return 0;
}
