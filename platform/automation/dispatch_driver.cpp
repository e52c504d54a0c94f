/*
 * Drives remote objects through a unique bus name, an object path and an interface name.
 * CreateDispatch finds or starts the server and fills in all three; drivers for enumerators and
 * other objects reuse the service and interface with another path. GetIDOfName supplies the
 * identifier that Invoke takes. Calls block in CallAndWait while events are served, so other code
 * of this program may run before a method returns. Dropping a driver sends nothing to the server;
 * only ReleaseDispatch does.
 */
#include "platform/automation/dispatch_driver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>

#include <climits>
#include <stdexcept>

#include "platform/automation/dbus_link.h"
#include "platform/automation/dbus_server.h"
#include "platform/automation/dbus_values.h"

namespace platform::automation {
namespace {

QDBusMessage callAndWait(const QDBusMessage& call) { return CallAndWait(call); }

// The instance the bus named is not ours to use, and the next try may start one that is: another
// client called it first, or it was ending (its client gone) as our first call reached it.
bool handedAnotherClientsInstance(const QString& errorName) {
  // An error outside this list, such as UnknownMethod, ends the attempts in CreateDispatch.
  for (const char* refused : {"org.freedesktop.DBus.Error.AccessDenied", "org.freedesktop.DBus.Error.UnknownObject",
                              "org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.ServiceUnknown"})
    if (errorName == QLatin1String(refused)) return true;
  return false;
}

}  // namespace

CDispatchDriver::CDispatchDriver(QString service, QString path, QString interfaceName)
    : service_(std::move(service)), path_(std::move(path)), interface_(std::move(interfaceName)) {}

bool CDispatchDriver::CreateDispatch(const std::string& progId, std::string* error, std::string* errorName) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QString lastName;
  // Reads lastName when called, so the name reported belongs to the latest failure. Clearing
  // service_ makes isBound false even if an attempt had already stored an owner.
  auto fail = [&](const QString& why) {
    if (error) *error = why.toStdString();
    if (errorName) *errorName = lastName.toStdString();
    service_.clear();
    return false;
  };
  if (!bus.isConnected() || !bus.interface()) {
    lastName = QStringLiteral("org.freedesktop.DBus.Error.NoServer");
    return fail(QStringLiteral("no session bus"));
  }
  const QString name = QString::fromStdString(DBusNameFromProgId(progId));
  interface_ = QString::fromStdString(DBusInterfaceFromProgId(progId));
  path_ = QString::fromLatin1(kObjectPath);
  // Another client may take the instance between its start and our first call, or the instance may
  // be ending: then the name is free again and the next try starts an instance of our own.
  QString last;
  // A vanished owner or a refusal listed in handedAnotherClientsInstance leads to another try,
  // while a failed start or a different error leaves the loop. Either way, running out of tries
  // ends in fail with the last reason seen.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!bus.interface()->isServiceRegistered(name).value()) {
      // A server's start may take longer than a call's default time-out.
      QDBusMessage start = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
      // The flags argument must be an unsigned 32-bit value, so a plain 0, sent as a signed one,
      // would not match the method's signature.
      start << name << 0u;
      const QDBusMessage started = callAndWait(start);
      // A failed start does not matter if the name has been registered meanwhile, for instance by
      // another client's start.
      if (started.type() != QDBusMessage::ReplyMessage && !bus.interface()->isServiceRegistered(name).value()) {
        last = started.errorMessage();
        lastName = started.errorName();
        break;
      }
    }
    // Binding to the owner's unique name keeps later calls on this one process, even if the
    // well-known name passes to another. The owner may be gone by now, which counts as a failed
    // try.
    QDBusReply<QString> owner = bus.interface()->serviceOwner(name);
    if (!owner.isValid()) {
      last = owner.error().message();
      lastName = owner.error().name();
      continue;
    }
    service_ = owner.value();
    // The empty list looks up no names. The call shows whether this instance accepts us, so only
    // the reply's type is examined.
    QDBusMessage claim = QDBusMessage::createMethodCall(service_, path_, interface_, QStringLiteral("GetIDsOfNames"));
    claim << QStringList();
    const QDBusMessage reply = callAndWait(claim);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    last = reply.errorMessage();
    lastName = reply.errorName();
    if (!handedAnotherClientsInstance(reply.errorName())) break;
  }
  return fail(last);
}

DISPID CDispatchDriver::GetIDOfName(const std::string& name) {
  QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, interface_, QStringLiteral("GetIDsOfNames"));
  call << QStringList{QString::fromStdString(name)};
  const QDBusMessage reply = callAndWait(call);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return DISPID_UNKNOWN;
  const QVariant ids = reply.arguments()[0];
  QList<int> list;
  // An integer array may arrive still marshalled or already as a list, so both forms are read.
  if (ids.metaType() == QMetaType::fromType<QDBusArgument>())
    ids.value<QDBusArgument>() >> list;
  else
    list = ids.value<QList<int>>();
  // One name was asked for, so one identifier must come back: [7] gives 7, and an empty list gives
  // DISPID_UNKNOWN. A failed call gives the same result and cannot be told apart here.
  return list.size() == 1 ? list[0] : DISPID_UNKNOWN;
}

WireValue CDispatchDriver::Invoke(DISPID id, std::uint16_t kind, const std::vector<WireValue>& args,
                                  std::vector<WireValue>* outputs) {
  QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, interface_, QStringLiteral("Invoke"));
  // The kind is wrapped as ushort so that it travels as an unsigned 16-bit value.
  call << id << QVariant::fromValue(ushort(kind)) << ListToDBus(args);
  const QDBusMessage reply = callAndWait(call);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    const QVariantList a = reply.arguments();
    // The error carries text, integer, text, integer, and the constructor takes them in the order
    // 1, 0, 3, 2. With any other argument count the error is raised as a plain std::runtime_error.
    if (reply.errorName() == QLatin1String(kExceptionError) && a.size() == 4)
      throw AutomationException(a[1].toInt(), a[0].toString().toStdString(), a[3].toInt(),
                                a[2].toString().toStdString());
    throw std::runtime_error((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
  }
  const QVariantList a = reply.arguments();
  // A reply holds the result in a variant, then the list of outputs. `outputs` stays untouched
  // when the call throws before this point.
  if (a.size() != 2) throw std::runtime_error("malformed reply");
  if (outputs) *outputs = ListFromDBus(a[1]);
  return FromDBus(a[0].value<QDBusVariant>().variant());
}

namespace {

// The reply of an enumerator member, or std::runtime_error.
QVariantList enumCall(const QString& service, const QString& path, const QString& interfaceName, const char* member,
                      const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interfaceName, QString::fromLatin1(member));
  call.setArguments(args);
  const QDBusMessage reply = CallAndWait(call);
  // Refusing an empty reply here is what lets the callers index [0] without a check of their own.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    throw std::runtime_error((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
  return reply.arguments();
}

}  // namespace

HRESULT CDispatchDriver::EnumNext(std::uint32_t count, std::vector<CDispatchDriver>& items) {
  const QVariantList a = enumCall(service_, path_, interface_, "Next", {QVariant::fromValue(uint(count))});
  // enumCall guarantees one argument only, and the HRESULT is read from the second.
  if (a.size() != 2) throw std::runtime_error("malformed reply");
  QList<QDBusObjectPath> paths;
  if (a[0].metaType() == QMetaType::fromType<QDBusArgument>())
    a[0].value<QDBusArgument>() >> paths;
  else
    paths = a[0].value<QList<QDBusObjectPath>>();
  // Cleared only once a well-formed reply is in hand, so a failed call leaves the caller's earlier
  // items in place.
  items.clear();
  for (const QDBusObjectPath& p : paths) items.emplace_back(service_, p.path(), interface_);
  return a[1].toInt();
}

HRESULT CDispatchDriver::EnumSkip(std::uint32_t count) {
  return enumCall(service_, path_, interface_, "Skip", {QVariant::fromValue(uint(count))})[0].toInt();
}

HRESULT CDispatchDriver::EnumReset() { return enumCall(service_, path_, interface_, "Reset", {})[0].toInt(); }

CDispatchDriver CDispatchDriver::EnumClone() {
  const QVariant p = enumCall(service_, path_, interface_, "Clone", {})[0];
  return CDispatchDriver(service_, p.value<QDBusObjectPath>().path(), interface_);
}

// Makes no call and does not look at the value's type: only its text is used, as the path.
CDispatchDriver CDispatchDriver::Object(const WireValue& path) const {
  return CDispatchDriver(service_, QString::fromStdString(path.text), interface_);
}

void CDispatchDriver::ReleaseDispatch() {
  // For the document's own path nothing is sent and the driver stays bound.
  if (service_.isEmpty() || path_ == QLatin1String(kObjectPath)) return;
  QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, interface_, QStringLiteral("Release"));
  callAndWait(call);
  // Unbinds whatever the reply was, so a second release does nothing. A copy of this driver keeps
  // its own service name and still counts as bound.
  service_.clear();
}

}  // namespace platform::automation
