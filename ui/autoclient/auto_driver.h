#pragma once
// The base of the automation client's wrapper classes: a driver holds one object of a server (a
// `DispatchChannel`) and calls its members by dispatch identifier. An object a call answers comes
// back unattached, as a channel the caller attaches to a driver of the right class; a driver lets
// its object go when it is detached, replaced or destroyed. A failed call raises the server's
// `platform::automation::AutomationException` or, when the link itself failed, std::runtime_error. The
// thread that made the channel calls it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/wire_args.h"

namespace autoclient {

using platform::automation::DISPID;
using platform::automation::WireValue;

// One object of a server, as the wrappers call it.
class DispatchChannel {
 public:
  virtual ~DispatchChannel() = default;
  virtual WireValue Invoke(DISPID id, std::uint16_t kind, const std::vector<WireValue>& args) = 0;
  // The same call, with the by-reference outputs in parameter order; a channel that carries none
  // leaves `outputs` empty.
  virtual WireValue InvokeWithOutputs(DISPID id, std::uint16_t kind, const std::vector<WireValue>& args,
                                      std::vector<WireValue>& outputs) {
    outputs.clear();
    return Invoke(id, kind, args);
  }
  // The channel of an object a call answered; null for no object.
  virtual std::unique_ptr<DispatchChannel> Object(const WireValue& answer) = 0;
  // The object as an argument of another call.
  virtual WireValue AsArgument() const = 0;
  // Lets the server drop the reference held for this object.
  virtual void Release() = 0;
  // The server's connection on the bus (its unique name); "" when it has none.
  virtual std::string Peer() const { return {}; }
};

// The status a client shows when a server could not be started (the system's "server execution
// failed").
inline constexpr std::uint32_t kServerStartFailed = 0x80080005;
// The status a client shows when a call failed in the link rather than in the server (the
// system's "remote procedure call failed").
inline constexpr std::uint32_t kCallFailed = 0x800706BE;

// A document server started by program id on the session bus (D-Bus activation); null, with
// the reason in `error`, when it could not be had. Needs a Qt application object.
std::unique_ptr<DispatchChannel> CreateDispatch(const std::string& progId, std::string* error = nullptr);

// What a companion program's document makes the objects of program ids with: the bus in the
// program, a fake in tests. Null, with the reason, when an object cannot be had.
using ChannelFactory = std::function<std::unique_ptr<DispatchChannel>(const std::string& progId, std::string* error)>;

class CAutoDriver {
 public:
  CAutoDriver() = default;
  explicit CAutoDriver(std::unique_ptr<DispatchChannel> channel) : channel_(std::move(channel)) {}
  CAutoDriver(CAutoDriver&&) noexcept = default;
  CAutoDriver& operator=(CAutoDriver&& other) noexcept;
  CAutoDriver(const CAutoDriver&) = delete;
  CAutoDriver& operator=(const CAutoDriver&) = delete;
  virtual ~CAutoDriver();

  // Takes the object (null detaches); the previous one is released.
  void AttachDispatch(std::unique_ptr<DispatchChannel> channel);
  // Releases the object; the server's failure to take the release is swallowed.
  void ReleaseDispatch() noexcept;
  bool IsAttached() const { return channel_ != nullptr; }
  // The object as an argument of a call; the null object when none is attached.
  WireValue AsArgument() const;
  std::string Peer() const { return channel_ ? channel_->Peer() : std::string(); }

 protected:
  WireValue InvokeMethod(DISPID id, const std::vector<WireValue>& args = {});
  // A method with by-reference parameters: `args` give their initial values, the outputs come
  // back in parameter order (a missing one raises std::runtime_error).
  std::vector<WireValue> InvokeOutputs(DISPID id, const std::vector<WireValue>& args, std::size_t count);
  WireValue GetProperty(DISPID id);
  void SetProperty(DISPID id, const WireValue& value);
  // An object answer, unattached.
  std::unique_ptr<DispatchChannel> ObjectMethod(DISPID id, const std::vector<WireValue>& args = {});
  DispatchChannel& channel();

 private:
  std::unique_ptr<DispatchChannel> channel_;
};

// Values in the forms the server's members take.
inline WireValue Bool(bool v) { return WireValue::Boolean(v); }
inline WireValue Short(std::int16_t v) { return WireValue::Int16(v); }
inline WireValue Long(std::int32_t v) { return WireValue::Int32(v); }
inline WireValue Text(std::string v) { return WireValue::String(std::move(v)); }
inline WireValue Double(double v) { return WireValue::Double(v); }
bool AsBool(const WireValue& v);
std::int32_t AsLong(const WireValue& v);

}  // namespace autoclient
