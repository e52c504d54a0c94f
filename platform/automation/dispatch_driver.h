#pragma once
// The client side of the automation link: a driver that calls one object of a server by
// dispatch identifier. CreateDispatch starts a document server by its program id (D-Bus
// activation) and becomes its client. Calls wait without a time-out, serving this program's own
// events (and calls to its objects) meanwhile, since a server method may run a dialog or a
// whole recording. Needs a Qt application object; the thread that created it calls it.
#include <QString>

#include <string>
#include <vector>

#include "platform/automation/auto_object.h"
#include "platform/automation/wire_args.h"

namespace platform::automation {

class CDispatchDriver {
 public:
  CDispatchDriver() = default;
  // An object `path` of the server `service` (a unique name).
  CDispatchDriver(QString service, QString path, QString interfaceName);

  // Starts the document server of `progId` and binds to its document; false (with the reason in
  // `error` and the D-Bus error name in `errorName`) when it could not be had. A start the bus
  // refuses (no or a broken .service file, a program that cannot run) is not tried again.
  bool CreateDispatch(const std::string& progId, std::string* error = nullptr, std::string* errorName = nullptr);
  bool isBound() const { return !service_.isEmpty(); }
  const QString& service() const { return service_; }
  const QString& path() const { return path_; }

  // DISPID_UNKNOWN when the object has no member of that name.
  DISPID GetIDOfName(const std::string& name);
  // Calls a member. The server's automation error raises AutomationException (code, text,
  // source); any other failure std::runtime_error. `outputs` gets the by-reference outputs.
  WireValue Invoke(DISPID id, std::uint16_t kind, const std::vector<WireValue>& args = {},
                   std::vector<WireValue>* outputs = nullptr);
  // An enumerator's members: `items` gets the drivers of up to `count` items (at most
  // kMaxEnumBatch a call); S_FALSE when the end came first. Failures of the bus throw
  // std::runtime_error.
  HRESULT EnumNext(std::uint32_t count, std::vector<CDispatchDriver>& items);
  HRESULT EnumSkip(std::uint32_t count);
  HRESULT EnumReset();
  CDispatchDriver EnumClone();
  // A driver for an object path a call returned.
  CDispatchDriver Object(const WireValue& path) const;
  // Lets the server drop its reference for this object (the document itself stays).
  void ReleaseDispatch();

 private:
  QString service_, path_, interface_;
};

}  // namespace platform::automation
