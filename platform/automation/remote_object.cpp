/*
 * Carries automation calls to an object in another process as method calls on the session bus.
 * Arguments become wire values for a remote "Invoke", and its reply becomes a result, by-reference
 * outputs or a failure code; names are looked up by a remote "GetIDsOfNames". An object path in a
 * reply is wrapped as a further CRemoteObject on the same service, whose last release sends
 * "Release" to the owner.
 */
#include "platform/automation/remote_object.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include "platform/automation/dbus_server.h"
#include "platform/automation/dbus_values.h"

namespace platform::automation {

CRemoteObject::CRemoteObject(QString service, QString path, QString interfaceName, int timeoutMs,
                             ObjectPublisher publish, bool owned)
    : service_(std::move(service)),
      path_(std::move(path)),
      interface_(std::move(interfaceName)),
      timeoutMs_(timeoutMs),
      publish_(std::move(publish)),
      owned_(owned) {}

// The members are known to the other process only, so this table stays empty, and GetIDOfName and
// Invoke are overridden to ask across the bus instead.
const DispatchMap& CRemoteObject::dispatchMap() const {
  static const DispatchMap none;
  return none;
}

DISPID CRemoteObject::GetIDOfName(const std::string& name) const {
  QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, interface_, QStringLiteral("GetIDsOfNames"));
  call << QStringList{QString::fromStdString(name)};
  const QDBusMessage reply = CallAndWait(call, timeoutMs_);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return DISPID_UNKNOWN;
  QList<int> ids;
  const QVariant v = reply.arguments()[0];
  // Qt hands over an array it has not unpacked as a QDBusArgument, which has to be streamed out; a
  // value that already is a list is taken directly.
  if (v.metaType() == QMetaType::fromType<QDBusArgument>())
    v.value<QDBusArgument>() >> ids;
  else
    ids = v.value<QList<int>>();
  // One name was asked for, so an answer with no identifier or several counts as unknown.
  return ids.size() == 1 ? ids[0] : DISPID_UNKNOWN;
}

HRESULT CRemoteObject::Invoke(DISPID id, std::uint16_t kind, Args& args, Variant* result, ExcepInfo* excep) {
  std::vector<WireValue> wire;
  std::vector<Variant*> outputs;
  for (const Variant& a : args) {
    // The current value behind the reference is sent, and the pointer is kept in argument order to
    // match the reply's outputs. A null reference goes as Empty but keeps its place, so later
    // outputs do not shift.
    if (a.vt() & VT_BYREF) {
      outputs.push_back(a.ref());
      wire.push_back(a.ref() ? ToWire(*a.ref(), publish_) : WireValue::Empty());
    } else {
      wire.push_back(ToWire(a, publish_));
    }
  }
  QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, interface_, QStringLiteral("Invoke"));
  call << id << QVariant::fromValue(ushort(kind)) << ListToDBus(wire);
  const QDBusMessage reply = CallAndWait(call, timeoutMs_);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    const QVariantList a = reply.arguments();
    if (reply.errorName() == QLatin1String(kExceptionError) && a.size() == 4) {
      // The error carries the text first and the number second, while ExcepInfo takes the number
      // first.
      if (excep) *excep = {a[1].toInt(), a[0].toString().toStdString(), a[2].toString().toStdString(), a[3].toInt()};
      return DISP_E_EXCEPTION;
    }
    if (reply.errorName() == QLatin1String(kFailedError)) {
      bool ok = false;
      // The message starts with the code in hex: "80020005 ..." parses to 0x80020005, negative as
      // an HRESULT. Text that does not parse, or a code that is no failure, falls through to
      // E_FAIL.
      const HRESULT hr = HRESULT(reply.errorMessage().section(QLatin1Char(' '), 0, 0).toUInt(&ok, 16));
      if (ok && hr < 0) return hr;
    }
    return reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ? RPC_E_TIMEOUT : E_FAIL;
  }
  const QVariantList a = reply.arguments();
  if (a.size() != 2) return E_FAIL;
  // Objects the owner hands back are its own.
  ObjectResolver remote = [this](const std::string& p, bool& known) {
    // No table is searched: a path in the reply always gets a new wrapper, marked owned.
    known = true;
    return Ref<CAutoObject>::Adopt(
        new CRemoteObject(service_, QString::fromStdString(p), interface_, timeoutMs_, publish_, true));
  };
  // Decoded into a local first, so a result that cannot be converted leaves the caller's variant
  // untouched.
  Variant r;
  if (FromWire(FromDBus(a[0].value<QDBusVariant>().variant()), remote, r) != S_OK) return DISP_E_TYPEMISMATCH;
  const std::vector<WireValue> outs = ListFromDBus(a[1]);
  for (std::size_t i = 0; i < outputs.size() && i < outs.size(); ++i)
    if (outputs[i]) FromWire(outs[i], remote, *outputs[i]);
  if (result) *result = std::move(r);
  return S_OK;
}

void CRemoteObject::OnFinalRelease() {
  if (!owned_) {
    delete this;
    return;
  }
  // The owner's root stays; anything else it published for us it may let go.
  QDBusMessage release = QDBusMessage::createMethodCall(service_, path_, interface_, QStringLiteral("Release"));
  // An owner that has already ended must not be started again just to be told of a release.
  release.setAutoStartService(false);
  QDBusConnection::sessionBus().call(release, QDBus::NoBlock);
  delete this;
}

}  // namespace platform::automation
