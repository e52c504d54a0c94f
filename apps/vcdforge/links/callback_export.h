#pragma once
// The document's automation object for discforge: one method, "PostDiscCreation" (no
// arguments, BOOL), which discforge calls before it writes a disc or an image. It is lent to
// discforge across the bus and answers only the connection of the discforge it was registered
// with; any other caller gets an access error. UI thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/automation/auto_object.h"
#include "ui/autoclient/auto_driver.h"

namespace platform::automation {
class CDBusServer;
}

namespace vcdforge {

class CPostDiscCreationObject : public platform::automation::CAutoObject {
 public:
  explicit CPostDiscCreationObject(std::function<bool()> post) : post_(std::move(post)) {}
  const char* className() const override { return "CReelfxDoc"; }
  const platform::automation::DispatchMap& dispatchMap() const override;
  bool Post() { return post_ ? post_() : false; }

 private:
  std::function<bool()> post_;
};

class CallbackExport {
 public:
  explicit CallbackExport(std::function<bool()> postDiscCreation);
  ~CallbackExport();
  CallbackExport(const CallbackExport&) = delete;
  CallbackExport& operator=(const CallbackExport&) = delete;

  // Lends the object to the connection `peer` (discforge's unique name); its path as an
  // argument, or an empty value when the bus refused.
  autoclient::WireValue Export(const std::string& peer);

 private:
  platform::automation::Ref<platform::automation::CAutoObject> object_;
  std::unique_ptr<platform::automation::CDBusServer> exporter_;
};

}  // namespace vcdforge
