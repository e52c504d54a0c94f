#pragma once
// The server side of the automation link: automation objects as D-Bus object paths of one
// interface (GetIDsOfNames, Invoke, Release). The root object answers at "/"; an object handed to
// a caller gets a path of its own, "/obj/N", and the server keeps one reference for that caller
// until it calls Release or its connection closes.
//
// A document server claims its program id's well-known name; the first connection that calls it
// becomes its client, and the name is given up so that the next creation starts another
// instance. Every other connection is refused (org.freedesktop.DBus.Error.AccessDenied). An
// object argument that is none of the server's paths is the caller's own (a callback object) and
// is called back across the bus. An enumerator's object also answers Next (count -> item paths
// and S_OK or S_FALSE), Skip, Reset and Clone. UI thread only; needs a Qt application object.
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/automation/auto_object.h"

class QDBusMessage;
class QDBusServiceWatcher;

namespace platform::automation {

// The D-Bus error names of a failed call. An automation error carries (description, code,
// source, help context); any other failure a text that starts with the HRESULT in hex.
inline constexpr const char* kExceptionError = "org.halvane.Automation.Exception";
inline constexpr const char* kFailedError = "org.halvane.Automation.Failed";
// Most items one Next of an enumerator answers over the bus.
inline constexpr std::uint32_t kMaxEnumBatch = 1024;

class CDBusServer : public QObject {
 public:
  // A document server, or a client's exporter of its own objects (callbacks) under "/client",
  // which claims no name and answers only the peer it is given.
  enum class Role { Document, Exporter };
  // `source` is the name an automation error gives as its source (the application's).
  CDBusServer(std::string progId, Ref<CAutoObject> root, std::string source, Role role = Role::Document);
  ~CDBusServer() override;

  // Registers the objects on the session bus and, for a document, claims the well-known name;
  // false when the bus or the name cannot be had.
  bool Start();
  // An exporter's peer: the only connection it answers.
  void setPeer(const QString& uniqueName) { client_ = uniqueName; }
  // The path under which an object goes to the client (one more reference held for it).
  std::string Publish(const Ref<CAutoObject>& object) { return publish(object); }
  // How long a call to an object of the client (a callback) may take; < 0 without a limit.
  void setCallTimeout(int ms) { callTimeoutMs_ = ms; }
  const std::string& rootPath() const { return rootPath_; }
  // The client's unique name; empty until the first call.
  const QString& client() const { return client_; }
  // Called once when the client's connection has closed (after its references were released),
  // or when the bus itself went away.
  void setClientGone(std::function<void()> fn) { clientGone_ = std::move(fn); }
  // References held for callers (for tests).
  std::size_t publishedCount() const { return published_.size(); }

  // Handles one call; answers whether it was ours. (The bus's virtual object calls it.)
  bool handle(const QDBusMessage& msg);

 private:
  struct Entry {
    Ref<CAutoObject> object;
    int refs = 0;
  };
  std::string publish(const Ref<CAutoObject>& object);
  void onClientGone();

  bool isOwnPath(const std::string& path) const;
  Ref<CAutoObject> resolve(const QString& sender, const std::string& path, bool& known);

  std::string progId_;
  Role role_;
  std::string rootPath_;
  int callTimeoutMs_ = -1;
  QString interface_;
  Ref<CAutoObject> root_;
  std::string source_;
  QString client_;
  std::map<std::string, Entry> published_;
  std::uint64_t next_ = 1;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  std::function<void()> clientGone_;
  bool gone_ = false;
  QTimer busCheck_;  // a bus that goes takes the client with it
  class VirtualObject;
  std::unique_ptr<VirtualObject> vobj_;
};

}  // namespace platform::automation
