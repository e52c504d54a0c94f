/*
 * Carries member calls from the wrapper classes to automation objects on the bus. A CAutoDriver
 * owns at most one channel, and its call helpers reach it through channel(), which throws when
 * nothing is attached. BusChannel hands those calls to a CDispatchDriver and turns an object
 * answer into a further channel. That channel belongs to the caller until a driver takes it
 * through its constructor or AttachDispatch.
 */
#include "ui/autoclient/auto_driver.h"

#include <stdexcept>

#include "platform/automation/dispatch_driver.h"

namespace autoclient {

using namespace platform::automation;

namespace {

class BusChannel final : public DispatchChannel {
 public:
  explicit BusChannel(CDispatchDriver driver) : driver_(std::move(driver)) {}
  WireValue Invoke(DISPID id, std::uint16_t kind, const std::vector<WireValue>& args) override {
    return driver_.Invoke(id, kind, args);
  }
  WireValue InvokeWithOutputs(DISPID id, std::uint16_t kind, const std::vector<WireValue>& args,
                              std::vector<WireValue>& outputs) override {
    // Leftovers in the caller's vector must not be counted as answers of this call.
    outputs.clear();
    return driver_.Invoke(id, kind, args, &outputs);
  }
  std::unique_ptr<DispatchChannel> Object(const WireValue& answer) override {
    if (answer.type != 'o' || answer.text.empty() || answer.text == kNullObjectPath) return nullptr;
    return std::make_unique<BusChannel>(driver_.Object(answer));
  }
  WireValue AsArgument() const override { return WireValue::Path(driver_.path().toStdString()); }
  void Release() override { driver_.ReleaseDispatch(); }
  std::string Peer() const override { return driver_.service().toStdString(); }

 private:
  CDispatchDriver driver_;
};

}  // namespace

std::unique_ptr<DispatchChannel> CreateDispatch(const std::string& progId, std::string* error) {
  CDispatchDriver driver;
  if (!driver.CreateDispatch(progId, error)) return nullptr;
  return std::make_unique<BusChannel>(std::move(driver));
}

CAutoDriver& CAutoDriver::operator=(CAutoDriver&& other) noexcept {
  // Without this test, moving a driver onto itself would release the object it is meant to keep.
  if (this != &other) {
    ReleaseDispatch();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

CAutoDriver::~CAutoDriver() { ReleaseDispatch(); }

void CAutoDriver::AttachDispatch(std::unique_ptr<DispatchChannel> channel) {
  // Assigning over channel_ alone would destroy the old channel without calling its Release.
  ReleaseDispatch();
  channel_ = std::move(channel);
}

void CAutoDriver::ReleaseDispatch() noexcept {
  if (!channel_) return;
  try {
    channel_->Release();
  } catch (...) {
    // A server that is gone has let go already.
  }
  // Runs after a failed Release too, so the driver ends detached and a second call returns at
  // once.
  channel_.reset();
}

WireValue CAutoDriver::AsArgument() const {
  return channel_ ? channel_->AsArgument() : WireValue::Path(kNullObjectPath);
}

DispatchChannel& CAutoDriver::channel() {
  if (!channel_) throw std::runtime_error("no automation object attached");
  return *channel_;
}

WireValue CAutoDriver::InvokeMethod(DISPID id, const std::vector<WireValue>& args) {
  return channel().Invoke(id, DISPATCH_METHOD, args);
}
std::vector<WireValue> CAutoDriver::InvokeOutputs(DISPID id, const std::vector<WireValue>& args, std::size_t count) {
  std::vector<WireValue> outputs;
  channel().InvokeWithOutputs(id, DISPATCH_METHOD, args, outputs);
  // GetFrontMargin asks for 2 and then reads out[0] and out[1] unchecked; a channel that carries
  // no outputs gives 0 < 2 and throws here.
  if (outputs.size() < count) throw std::runtime_error("the server answered fewer outputs than the member has");
  return outputs;
}
WireValue CAutoDriver::GetProperty(DISPID id) { return channel().Invoke(id, DISPATCH_PROPERTYGET, {}); }
void CAutoDriver::SetProperty(DISPID id, const WireValue& value) {
  channel().Invoke(id, DISPATCH_PROPERTYPUT, {value});
}
std::unique_ptr<DispatchChannel> CAutoDriver::ObjectMethod(DISPID id, const std::vector<WireValue>& args) {
  return channel().Object(InvokeMethod(id, args));
}

// Every nonzero integer counts as true, so both 1 and -1 do.
bool AsBool(const WireValue& v) { return v.integer != 0; }
std::int32_t AsLong(const WireValue& v) { return std::int32_t(v.integer); }

}  // namespace autoclient
