/*
 * Serves automation objects to a single client over the session bus, turning each D-Bus call into
 * a call on the object its path names. Start hangs one virtual object over the whole path tree, so
 * calls reach handle, which settles who the client is, finds the target and replies. Objects going
 * out pass through publish, which gives them a path and counts a reference; paths coming in as
 * arguments pass through resolve, the way back. Release takes references off singly, and
 * onClientGone drops the rest. An exporter needs setPeer before its first call, as it refuses
 * callers until then.
 */
#include "platform/automation/dbus_server.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <algorithm>

#include "platform/automation/auto_enum.h"
#include "platform/automation/dbus_link.h"
#include "platform/automation/dbus_values.h"
#include "platform/automation/remote_object.h"

namespace platform::automation {

class CDBusServer::VirtualObject : public QDBusVirtualObject {
 public:
  explicit VirtualObject(CDBusServer& server) : server_(server) {}
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override { return server_.handle(message); }
  // One description serves every path, so objects that are no enumerators list Next, Skip, Reset
  // and Clone too. Keep the argument lists in step with handle, which matches a call by member
  // name and argument count.
  QString introspect(const QString&) const override {
    return QStringLiteral(
               "<interface name=\"%1\">"
               "<method name=\"GetIDsOfNames\"><arg direction=\"in\" type=\"as\" name=\"names\"/>"
               "<arg direction=\"out\" type=\"ai\" name=\"ids\"/></method>"
               "<method name=\"Invoke\"><arg direction=\"in\" type=\"i\" name=\"id\"/>"
               "<arg direction=\"in\" type=\"q\" name=\"kind\"/><arg direction=\"in\" type=\"av\" name=\"args\"/>"
               "<arg direction=\"out\" type=\"v\" name=\"result\"/><arg direction=\"out\" type=\"av\" "
               "name=\"outputs\"/>"
               "</method>"
               "<method name=\"Release\"/>"
               "<method name=\"Next\"><arg direction=\"in\" type=\"u\" name=\"count\"/>"
               "<arg direction=\"out\" type=\"ao\" name=\"items\"/><arg direction=\"out\" type=\"i\" name=\"hr\"/>"
               "</method>"
               "<method name=\"Skip\"><arg direction=\"in\" type=\"u\" name=\"count\"/>"
               "<arg direction=\"out\" type=\"i\" name=\"hr\"/></method>"
               "<method name=\"Reset\"><arg direction=\"out\" type=\"i\" name=\"hr\"/></method>"
               "<method name=\"Clone\"><arg direction=\"out\" type=\"o\" name=\"enumerator\"/></method>"
               "</interface>")
        .arg(server_.interface_);
  }

 private:
  CDBusServer& server_;
};

// The program id is moved into progId_, so the interface name must be made from the member, which
// the class declares before interface_.
CDBusServer::CDBusServer(std::string progId, Ref<CAutoObject> root, std::string source, Role role)
    : progId_(std::move(progId)),
      role_(role),
      rootPath_(role == Role::Document ? kObjectPath : "/client"),
      interface_(QString::fromStdString(DBusInterfaceFromProgId(progId_))),
      root_(std::move(root)),
      source_(std::move(source)),
      vobj_(std::make_unique<VirtualObject>(*this)) {}

CDBusServer::~CDBusServer() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(QString::fromStdString(rootPath_), QDBusConnection::UnregisterTree);
  // With a client set, the name was already given up in handle and may belong to the next instance
  // by now.
  if (role_ == Role::Document && client_.isEmpty())
    bus.unregisterService(QString::fromStdString(DBusNameFromProgId(progId_)));
}

bool CDBusServer::Start() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // SubPath brings calls for everything below the root here as well, so publish need not register
  // each new path. It comes before the name is claimed, so that a caller who finds the name also
  // finds the objects.
  if (!bus.registerVirtualObject(QString::fromStdString(rootPath_), vobj_.get(), QDBusConnection::SubPath))
    return false;
  if (role_ == Role::Document) {
    connect(&busCheck_, &QTimer::timeout, this, [this] {
      QDBusConnection bus = QDBusConnection::sessionBus();
      if (!bus.isConnected()) return onClientGone();
      // A bus that died unseen answers a call at once with an error.
      auto* watch = new QDBusPendingCallWatcher(
          bus.asyncCall(QDBusMessage::createMethodCall(
                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
                        10000),
          this);
      // Only a lost connection counts as the client's end; a ping that times out or fails
      // otherwise is ignored. The timer fires each second while a ping may wait ten, so several
      // can report the loss, and gone_ lets just the first through.
      connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch] {
        watch->deleteLater();
        if (watch->isError() && watch->error().type() == QDBusError::Disconnected) onClientGone();
      });
    });
    busCheck_.start(1000);
  }
  return role_ == Role::Exporter || bus.registerService(QString::fromStdString(DBusNameFromProgId(progId_)));
}

bool CDBusServer::isOwnPath(const std::string& path) const {
  // The root "/" is dropped before joining, giving "/obj/" and not "//obj/"; an exporter's prefix
  // is "/client/obj/".
  const std::string objects = (rootPath_ == "/" ? std::string() : rootPath_) + "/obj/";
  return path == rootPath_ || path.rfind(objects, 0) == 0;
}

// Turns a path from a call's arguments into an object. One of our own paths that is no longer
// published, say "/obj/7" after its last Release, gives null and known = false; without the
// isOwnPath test it would become a proxy calling the client for an object it never had.
Ref<CAutoObject> CDBusServer::resolve(const QString& sender, const std::string& path, bool& known) {
  Ref<CAutoObject> o;
  if (path == rootPath_) {
    o = root_;
  } else if (auto it = published_.find(path); it != published_.end()) {
    o = it->second.object;
  } else if (!isOwnPath(path) && !path.empty() && path[0] == '/') {
    // The caller's own object: calls go back to it.
    o = Ref<CAutoObject>::Adopt(new CRemoteObject(
        sender, QString::fromStdString(path), interface_, callTimeoutMs_,
        [this](const Ref<CAutoObject>& x) { return publish(x); }, false));
  }
  known = bool(o);
  return o;
}

// Each call for a counted object adds a reference that the client must release. A first publish
// gives "/obj/1" with one reference, a second gives the same path with two, and the entry goes at
// the second Release. The root and the client's own objects are not counted.
std::string CDBusServer::publish(const Ref<CAutoObject>& object) {
  if (object.get() == root_.get()) return rootPath_;
  // A caller's own object goes back under its own path.
  if (auto* remote = dynamic_cast<CRemoteObject*>(object.get())) return remote->path().toStdString();
  for (auto& [path, e] : published_)
    if (e.object.get() == object.get()) {
      ++e.refs;
      return path;
    }
  // Numbers are not reused, so a path the client kept after its Release cannot come to mean a
  // newer object.
  const std::string path = (rootPath_ == "/" ? std::string() : rootPath_) + "/obj/" + std::to_string(next_++);
  published_[path] = Entry{object, 1};
  return path;
}

// False leaves the message to Qt; true means a reply was sent, refusals and errors included.
bool CDBusServer::handle(const QDBusMessage& msg) {
  if (msg.type() != QDBusMessage::MethodCallMessage) return false;
  if (msg.interface() != interface_ && !msg.interface().isEmpty()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (client_.isEmpty() && role_ == Role::Document) {
    // The first caller created the document; the next creation starts another instance.
    client_ = msg.service();
    bus.unregisterService(QString::fromStdString(DBusNameFromProgId(progId_)));
    // Watching starts before the check below, so a client that leaves between the two is still
    // noticed.
    watcher_ = std::make_unique<QDBusServiceWatcher>(client_, bus, QDBusServiceWatcher::WatchForUnregistration);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] { onClientGone(); });
    // It may have gone already.
    if (!bus.interface()->isServiceRegistered(client_).value()) {
      // Queued, so that the current call is answered before the references are cleared and the
      // callback runs.
      QMetaObject::invokeMethod(
          this, [this] { onClientGone(); }, Qt::QueuedConnection);
    }
  } else if (msg.service() != client_) {
    // An exporter without a peer answers nobody.
    bus.send(msg.createErrorReply(QDBusError::AccessDenied,
                                  QStringLiteral("The object belongs to another client's document.")));
    return true;
  }
  const std::string path = msg.path().toStdString();
  // Holds a reference of its own: a Release, or the client leaving while a member runs a nested
  // event loop, can erase the published entry while the object is still in use.
  Ref<CAutoObject> target;
  if (path == rootPath_) {
    target = root_;
  } else if (auto it = published_.find(path); it != published_.end()) {
    target = it->second.object;
  }
  if (!target) {
    bus.send(msg.createErrorReply(QDBusError::UnknownObject, QStringLiteral("No such object: ") + msg.path()));
    return true;
  }
  const QVariantList in = msg.arguments();
  const QString member = msg.member();
  if (member == QLatin1String("GetIDsOfNames") && in.size() == 1) {
    QList<int> ids;
    for (const QString& n : in[0].toStringList()) ids << target->GetIDOfName(n.toStdString());
    bus.send(msg.createReply(QVariant::fromValue(ids)));
    return true;
  }
  if (member == QLatin1String("Release") && in.isEmpty()) {
    // Releasing the root finds no entry and changes nothing, yet is answered as a success.
    if (auto it = published_.find(path); it != published_.end() && --it->second.refs <= 0) published_.erase(it);
    bus.send(msg.createReply());
    return true;
  }
  // An enumerator answers its four members directly: they have no dispatch identifiers. Each item
  // goes to the caller as a path with a reference of its own.
  if (auto* en = dynamic_cast<CAutoEnum*>(target.get())) {
    if (member == QLatin1String("Next") && in.size() == 1) {
      // The caller's count is not trusted with an allocation: a batch holds at most so many.
      const std::uint32_t count = std::min<std::uint32_t>(in[0].toUInt(), kMaxEnumBatch);
      std::vector<Variant> items(count);
      std::uint32_t fetched = 0;
      // The result speaks for the capped count: a request for 5000 items is passed on as 1024, and
      // the caller asks again for more.
      const HRESULT hr = en->Next(count, items.data(), &fetched);
      QList<QDBusObjectPath> paths;
      for (std::uint32_t i = 0; i < fetched; ++i) {
        Ref<CAutoObject> item = items[i].dispatchRef();
        // An object path cannot be empty on the bus, so a missing item travels as the null path
        // and keeps its place in the list.
        paths << QDBusObjectPath(QString::fromStdString(item ? publish(item) : std::string(kNullObjectPath)));
      }
      bus.send(msg.createReply({QVariant::fromValue(paths), int(hr)}));
      return true;
    }
    if (member == QLatin1String("Skip") && in.size() == 1) {
      bus.send(msg.createReply(int(en->Skip(in[0].toUInt()))));
      return true;
    }
    if (member == QLatin1String("Reset") && in.isEmpty()) {
      bus.send(msg.createReply(int(en->Reset())));
      return true;
    }
    if (member == QLatin1String("Clone") && in.isEmpty()) {
      Ref<CAutoEnum> clone;
      en->Clone(&clone);
      // The clone is a separate object with its own path and reference, released apart from the
      // enumerator it came from.
      const std::string p = clone ? publish(Ref<CAutoObject>(clone)) : std::string(kNullObjectPath);
      bus.send(msg.createReply(QVariant::fromValue(QDBusObjectPath(QString::fromStdString(p)))));
      return true;
    }
  }
  if (member == QLatin1String("Invoke") && in.size() == 3) {
    const std::vector<WireValue> args = ListFromDBus(in[2]);
    const QString sender = msg.service();
    // The sender is captured so that a callback object among the arguments is bound to the
    // connection that passed it.
    ObjectResolver resolve = [this, sender](const std::string& p, bool& known) {
      return this->resolve(sender, p, known);
    };
    ObjectPublisher pub = [this](const Ref<CAutoObject>& o) { return publish(o); };
    // Keeps the connection's object while a nested event loop of its member runs.
    const WireReply r = InvokeFromWire(*target, in[0].toInt(), std::uint16_t(in[1].toUInt()), args, resolve, pub);
    if (r.hr == DISP_E_EXCEPTION) {
      // A text refused by the object's Invoke, for instance, travels as its description, then
      // 11033, source_ (as that error names no source) and help context 11033.
      QDBusMessage err =
          msg.createErrorReply(QString::fromLatin1(kExceptionError), QString::fromStdString(r.excep.description));
      // The bus puts the description first; the rest follows it.
      err.setArguments({r.excep.code, QString::fromStdString(r.excep.source.empty() ? source_ : r.excep.source),
                        r.excep.helpContext});
      bus.send(err);
    } else if (r.hr != S_OK) {
      // The HRESULT leads the text, which is all the body holds.
      bus.send(msg.createErrorReply(QString::fromLatin1(kFailedError),
                                    QStringLiteral("%1 Invoke failed").arg(quint32(r.hr), 8, 16, QLatin1Char('0'))));
    } else {
      // The result is wrapped so that it goes out as a variant, the type "v" that introspect
      // declares, whatever it holds.
      bus.send(msg.createReply({QVariant::fromValue(QDBusVariant(ToDBus(r.result))), ListToDBus(r.outputs)}));
    }
    return true;
  }
  // A known member with the wrong number of arguments ends here too, as does Next on an object
  // that is no enumerator.
  bus.send(msg.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method: ") + member));
  return true;
}

// Reached from the bus check, the name watcher and the queued call in handle; gone_ makes it act
// once. client_ stays set, so no other connection can become the client afterwards. The callback
// comes last, when the published references are already released.
void CDBusServer::onClientGone() {
  if (gone_) return;
  gone_ = true;
  busCheck_.stop();
  watcher_.reset();
  // Every reference the connection held goes with it.
  published_.clear();
  if (clientGone_) clientGone_();
}

}  // namespace platform::automation
