/*
 * Forwards conversion jobs to the MPEG server over the session bus through one proxy object.
 * Connect has to succeed first, as the other calls test the proxy and give their failure value
 * without it. Bus failures are not thrown: submitting returns 0 and a status query returns
 * "unknown".
 */
#include "platform/automation/mpeg_server_client.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>

#include "platform/automation/dbus_link.h"

namespace platform::automation {

CMpegServerClient::CMpegServerClient() = default;
CMpegServerClient::~CMpegServerClient() = default;

bool CMpegServerClient::Connect() {
  // Dropped first, so a failed Connect leaves the client unconnected even if it was connected
  // before.
  iface_.reset();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString name = QString::fromStdString(DBusNameFromProgId(kMpegServerProgId));
  // The server is started only when nobody owns its name yet.
  if (!bus.interface()->isServiceRegistered(name).value() && !bus.interface()->startService(name).isValid())
    return false;
  auto iface = std::make_unique<QDBusInterface>(
      name, kObjectPath, QString::fromStdString(DBusInterfaceFromProgId(kMpegServerProgId)), bus);
  // The proxy is stored only after this check, so a non-null iface_ was valid when Connect made
  // it.
  if (!iface->isValid()) return false;
  iface_ = std::move(iface);
  return true;
}

std::int32_t CMpegServerClient::SubmitConversion(std::int32_t kind, const std::string& input,
                                                 const std::string& output) {
  if (!iface_) return 0;
  QDBusReply<int> r = iface_->call(QStringLiteral("SubmitConversion"), kind, QString::fromStdString(input),
                                   QString::fromStdString(output), QString());
  return r.isValid() ? r.value() : 0;
}

std::int32_t CMpegServerClient::SubmitScript(const std::string& script, const std::string& output) {
  if (!iface_) return 0;
  // The output path is the third argument, as in SubmitConversion.
  QDBusReply<int> r = iface_->call(QStringLiteral("SubmitScript"), QString::fromStdString(script), QString(),
                                   QString::fromStdString(output));
  return r.isValid() ? r.value() : 0;
}

std::string CMpegServerClient::GetJobStatus(std::int32_t job) {
  if (!iface_) return "unknown";
  QDBusReply<QString> r = iface_->call(QStringLiteral("GetJobStatus"), job);
  return r.isValid() ? r.value().toStdString() : "unknown";
}

bool CMpegServerClient::Release() {
  // Nothing is held by the server for a client, so dropping the proxy cannot fail.
  iface_.reset();
  return true;
}

}  // namespace platform::automation
