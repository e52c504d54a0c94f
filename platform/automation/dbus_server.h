#pragma once
// The server side of the automation link: automation objects as D-Bus object paths of one
// interface (GetIDsOfNames, Invoke, Release). The root object answers at "/"; an object handed to
// a caller gets a path of its own, "/obj/N", and the server keeps one reference for that caller
// until it calls Release or its connection closes.
//
// A document server claims its program id's well-known name; the first connection that calls it
// becomes its client, and the name is given up so that the next creation starts another
// instance. Every other connection is refused (org.freedesktop.DBus.Error.AccessDenied). UI
// thread only; needs a Qt application object.
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/automation/auto_object.h"

class QDBusMessage;
class QDBusServiceWatcher;

namespace platform::automation {

// The D-Bus error names of a failed call. An automation error carries (description, code,
// source, help context); any other failure (description, HRESULT).
inline constexpr const char* kExceptionError = "org.halvane.Automation.Exception";
inline constexpr const char* kFailedError = "org.halvane.Automation.Failed";

class CDBusServer : public QObject {
 public:
  // `source` is the name an automation error gives as its source (the application's).
  CDBusServer(std::string progId, Ref<CAutoObject> root, std::string source);
  ~CDBusServer() override;

  // Registers the objects on the session bus and claims the well-known name; false when the bus
  // or the name cannot be had.
  bool Start();
  // The client's unique name; empty until the first call.
  const QString& client() const { return client_; }
  // Called once when the client's connection has closed (after its references were released).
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

  std::string progId_;
  QString interface_;
  Ref<CAutoObject> root_;
  std::string source_;
  QString client_;
  std::map<std::string, Entry> published_;
  std::uint64_t next_ = 1;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  std::function<void()> clientGone_;
  class VirtualObject;
  std::unique_ptr<VirtualObject> vobj_;
};

}  // namespace platform::automation
