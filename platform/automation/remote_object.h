#pragma once
// An object of another process on the session bus (a client's callback object, say), seen as an
// automation object: its members are called across the bus, each call waiting at most the
// time-out given (events served meanwhile); its last release tells its owner. UI thread only.
#include <QString>

#include "platform/automation/auto_object.h"
#include "platform/automation/wire_args.h"

namespace platform::automation {

inline constexpr HRESULT RPC_E_TIMEOUT = std::int32_t(0x8001011F);
inline constexpr HRESULT E_FAIL = std::int32_t(0x80004005);

class CRemoteObject : public CAutoObject {
 public:
  // `publish` gives this program's objects passed as arguments a path (and must outlive the
  // calls); `timeoutMs` < 0 waits without a time-out. `owned`: the owner keeps a reference for
  // us (an object a call returned), let go at the last release; an object lent as an argument
  // stays its owner's.
  CRemoteObject(QString service, QString path, QString interfaceName, int timeoutMs, ObjectPublisher publish,
                bool owned);
  const char* className() const override { return "CRemoteObject"; }
  const DispatchMap& dispatchMap() const override;
  DISPID GetIDOfName(const std::string& name) const override;
  // Failures of the bus (no answer in time, the owner gone) answer RPC_E_TIMEOUT or E_FAIL.
  HRESULT Invoke(DISPID id, std::uint16_t kind, Args& args, Variant* result, ExcepInfo* excep) override;
  const QString& service() const { return service_; }
  const QString& path() const { return path_; }

 protected:
  void OnFinalRelease() override;

 private:
  QString service_, path_, interface_;
  int timeoutMs_;
  ObjectPublisher publish_;
  bool owned_;
};

}  // namespace platform::automation
