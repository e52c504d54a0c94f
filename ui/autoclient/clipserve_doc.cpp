/*
 * Reaches the encoding server over the session bus and calls its slots by name. CreateClipserve
 * finds or starts the service and wraps a D-Bus proxy in a ClipserveChannel. Calls from
 * IClipserveDoc then arrive at Invoke with a number, which memberOf turns into the slot's name. A
 * failed call surfaces as std::runtime_error, while a failure to connect comes back as null with a
 * reason.
 */
#include "ui/autoclient/clipserve_doc.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>

#include <stdexcept>

#include "platform/automation/dbus_link.h"

namespace autoclient {

using namespace platform::automation;

namespace {

// The server's members are named slots; the ids of the client's table name them.
const char* memberOf(DISPID id) {
  // Id 2 has no entry, so it ends at null like other unlisted numbers, and Invoke throws for it.
  switch (id) {
    case 1: return "SubmitSystemStreamJob";
    case 3: return "GetJobStatus";
    case 4: return "SubmitVideoJob";
    case 5: return "SubmitAudioJob";
    case 6: return "RemoveJob";
    case 7: return "SubmitStillJob";
    default: return nullptr;
  }
}

class ClipserveChannel final : public DispatchChannel {
 public:
  explicit ClipserveChannel(std::unique_ptr<QDBusInterface> iface) : iface_(std::move(iface)) {}
  WireValue Invoke(DISPID id, std::uint16_t kind, const std::vector<WireValue>& args) override {
    const char* member = memberOf(id);
    // iface_ is null once Release has run, so a call on a released channel throws instead of
    // dereferencing null.
    if (!member || kind != DISPATCH_METHOD || !iface_) throw std::runtime_error("Clipserve: no such member");
    QList<QVariant> values;
    for (const WireValue& a : args) {
      if (a.type == 's')
        values << QString::fromStdString(a.text);
      else
        values << int(a.integer);
    }
    // An encoding job may take long to queue on a busy machine, never to answer.
    const QDBusMessage reply = iface_->callWithArgumentList(QDBus::Block, QString::fromLatin1(member), values);
    // Exactly one value must come back: a reply without one is treated as a failure, just like an
    // error message.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
      throw std::runtime_error("Clipserve: " + reply.errorMessage().toStdString());
    const QVariant v = reply.arguments().front();
    if (v.typeId() == QMetaType::QString) return WireValue::String(v.toString().toStdString());
    return WireValue::Int32(v.toInt());
  }
  std::unique_ptr<DispatchChannel> Object(const WireValue&) override { return nullptr; }
  WireValue AsArgument() const override { return WireValue::Path(kNullObjectPath); }
  void Release() override { iface_.reset(); }

 private:
  std::unique_ptr<QDBusInterface> iface_;
};

}  // namespace

std::unique_ptr<DispatchChannel> CreateClipserve(std::string* error) {
  const auto fail = [&](const std::string& why) -> std::unique_ptr<DispatchChannel> {
    if (error) *error = why;
    return nullptr;
  };
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return fail("no session bus");
  const QString name = QString::fromStdString(DBusNameFromProgId(kClipserveProgId));
  // A server already running is used as it is; activation is asked for only when the name is not
  // reported as registered.
  if (!bus.interface()->isServiceRegistered(name).value()) {
    const auto started = bus.interface()->startService(name);
    if (!started.isValid()) return fail(started.error().message().toStdString());
  }
  auto iface = std::make_unique<QDBusInterface>(name, kObjectPath,
                                                QString::fromStdString(DBusInterfaceFromProgId(kClipserveProgId)), bus);
  // A registered name is not enough: the proxy must be valid too, or its error becomes the reason.
  if (!iface->isValid()) return fail(iface->lastError().message().toStdString());
  return std::make_unique<ClipserveChannel>(std::move(iface));
}

}  // namespace autoclient
