// D-Bus messages of any argument types, as another program on the bus may send them, read as
// automation values: every argument through FromDBus and ListFromDBus on the receiving side of a
// private peer connection (so the arguments are demarshalled from the wire as a real call's are).
// Every value read has an automation type, and the values sent back as an "av" read the same on
// the caller's side.
//
// Input: a tree of arguments, each a type byte then its contents (numbers little-endian, texts a
// length byte then the bytes, containers a count byte then their items), at most three deep.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/automation/dbus_values.h"
#include "platform/core/testing/fuzz_scratch.h"

using platform::automation::WireValue;

namespace {

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  template <typename T>
  T number() {
    T v{};
    std::uint8_t b[sizeof(T)] = {};
    for (auto& x : b) x = byte();
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  QByteArray bytes() {
    const std::size_t k = std::min<std::size_t>(byte(), n);
    QByteArray b(reinterpret_cast<const char*>(p), static_cast<qsizetype>(k));
    p += k;
    n -= k;
    return b;
  }
  QString text() { return QString::fromUtf8(bytes()); }
  // Valid object paths only: the marshaller refuses others before anything is sent.
  QString path() {
    QString s;
    for (char c : bytes()) {
      const auto u = static_cast<unsigned char>(c);
      if (s.isEmpty() || u % 7 == 0) s += QLatin1Char('/');
      s += QLatin1Char("abcXYZ019_"[u % 10]);
    }
    return s.isEmpty() ? QStringLiteral("/") : s;
  }
};

QVariant makeValue(Reader& in, int depth);

// One item of a container as a D-Bus variant.
QDBusVariant item(Reader& in, int depth) { return QDBusVariant(makeValue(in, depth + 1)); }

QVariant makeValue(Reader& in, int depth) {
  const std::uint8_t kind = in.byte() % (depth < 3 ? 20 : 14);
  switch (kind) {
    case 0: return QVariant::fromValue(in.number<uchar>());
    case 1: return QVariant::fromValue(bool(in.byte() & 1));
    case 2: return QVariant::fromValue(in.number<short>());
    case 3: return QVariant::fromValue(in.number<ushort>());
    case 4: return QVariant::fromValue(in.number<int>());
    case 5: return QVariant::fromValue(in.number<uint>());
    case 6: return QVariant::fromValue(in.number<qlonglong>());
    case 7: return QVariant::fromValue(in.number<qulonglong>());
    case 8: return QVariant::fromValue(in.number<double>());
    case 9: return QVariant::fromValue(in.text());
    case 10: return QVariant::fromValue(QDBusObjectPath(in.path()));
    case 11: {
      static const char* const kSignatures[] = {"i", "av", "a{sv}", "(ii)", "ay", "v"};
      return QVariant::fromValue(QDBusSignature(QString::fromLatin1(kSignatures[in.byte() % 6])));
    }
    case 12: return QVariant::fromValue(in.bytes());
    case 13: {
      QStringList l;
      for (int k = in.byte() % 5; k > 0; --k) l << in.text();
      return QVariant::fromValue(l);
    }
    case 14: return QVariant::fromValue(item(in, depth));
    case 15: {  // av
      QDBusArgument a;
      a.beginArray(QMetaType::fromType<QDBusVariant>());
      for (int k = in.byte() % 5; k > 0; --k) a << item(in, depth);
      a.endArray();
      return QVariant::fromValue(a);
    }
    case 16: {  // a structure of variants
      QDBusArgument a;
      a.beginStructure();
      for (int k = 1 + in.byte() % 4; k > 0; --k) a << item(in, depth);
      a.endStructure();
      return QVariant::fromValue(a);
    }
    case 17: {  // a{sv}
      QDBusArgument a;
      a.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
      for (int k = in.byte() % 4; k > 0; --k) {
        a.beginMapEntry();
        a << in.text() << item(in, depth);
        a.endMapEntry();
      }
      a.endMap();
      return QVariant::fromValue(a);
    }
    case 18: {  // ai
      QDBusArgument a;
      a.beginArray(QMetaType::fromType<int>());
      for (int k = in.byte() % 5; k > 0; --k) a << in.number<int>();
      a.endArray();
      return QVariant::fromValue(a);
    }
    default: {  // a list of variants, as QtDBus sends a QVariantList
      QVariantList l;
      for (int k = in.byte() % 5; k > 0; --k) l << makeValue(in, depth + 1);
      return QVariant::fromValue(l);
    }
  }
}

bool known(const WireValue& w) { return std::strchr("nibdsoye?", w.type) != nullptr && w.type != '\0'; }

bool same(const WireValue& a, const WireValue& b) {
  return a.type == b.type && a.integer == b.integer && std::memcmp(&a.real, &b.real, sizeof a.real) == 0 &&
         a.text == b.text && a.bytes == b.bytes;
}

// The receiving side: every argument read both ways, the values kept for the caller's check and
// sent back as an "av".
std::vector<WireValue> received;

class Receiver : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& msg, const QDBusConnection& connection) override {
    received.clear();
    for (const QVariant& v : msg.arguments()) {
      received.push_back(platform::automation::FromDBus(v));
      for (WireValue& w : platform::automation::ListFromDBus(v)) received.push_back(std::move(w));
    }
    for (const WireValue& w : received)
      if (!known(w)) std::abort();
    connection.send(msg.createReply(QVariant::fromValue(platform::automation::ListToDBus(received))));
    return true;
  }
};

struct Link {
  QCoreApplication* app = nullptr;
  QDBusServer* server = nullptr;
  QDBusConnection* served = nullptr;
  QDBusConnection* caller = nullptr;
  Receiver receiver;
  bool ready = false;

  Link() {
    // Qt's warnings about what the marshaller refuses would drown the fuzzer's own output.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtFatalMsg) {
        std::fputs(qPrintable(text), stderr);
        std::abort();
      }
    });
    static int argc = 1;
    static char name[] = "dbus_values_fuzz";
    static char* argv[] = {name, nullptr};
    app = new QCoreApplication(argc, argv);
    // The server's socket goes to a folder that is removed at exit: the link itself never ends.
    static const platform::testing::ScratchFolder sockets("dbus_values_fuzz");
    server = new QDBusServer(QStringLiteral("unix:dir=") + QString::fromStdString(sockets.path().string()));
    QObject::connect(server, &QDBusServer::newConnection, server, [this](const QDBusConnection& c) {
      served = new QDBusConnection(c);
      served->registerVirtualObject(QStringLiteral("/"), &receiver, QDBusConnection::SubPath);
    });
    caller = new QDBusConnection(QDBusConnection::connectToPeer(server->address(), QStringLiteral("fuzz")));
    QElapsedTimer t;
    t.start();
    while (!served && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ready = served && caller->isConnected();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Link* link = new Link;  // lives as long as the process: Qt's connections end with it
  if (!link->ready) std::abort();
  Reader in{data, size};
  QVariantList args;
  while (in.n && args.size() < 8) args << makeValue(in, 0);
  QDBusMessage call = QDBusMessage::createMethodCall(QString(), QStringLiteral("/obj"),
                                                     QStringLiteral("org.discforge.Fuzz"), QStringLiteral("Invoke"));
  call.setArguments(args);
  received.clear();
  const QDBusMessage reply = link->caller->call(call, QDBus::BlockWithGui, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    // Only a message the marshaller refused goes unanswered.
    if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.Failed") &&
        reply.errorName() != QLatin1String("org.qtproject.QtDBus.Error.InvalidArgs"))
      std::abort();
    return 0;
  }
  if (reply.arguments().size() != 1) std::abort();
  const std::vector<WireValue> back = platform::automation::ListFromDBus(reply.arguments()[0]);
  if (back.size() != received.size()) std::abort();
  for (std::size_t i = 0; i < back.size(); ++i) {
    // What no automation type takes goes out as the empty value.
    const WireValue expected = received[i].type == '?' ? WireValue::Empty() : received[i];
    if (!same(back[i], expected)) std::abort();
  }
  return 0;
}
