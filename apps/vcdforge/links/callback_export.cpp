/*
 * Lends the document's PostDiscCreation method to one D-Bus peer. Export starts the exporting
 * server, limits it to that peer and only then publishes the object, so no other caller is
 * admitted in between. Incoming calls pass through the dispatch map to Post and on to the function
 * given at construction.
 */
#include "apps/vcdforge/links/callback_export.h"

#include "platform/automation/dbus_server.h"
#include "ui/autoclient/discforge_wrappers.h"

namespace vcdforge {

using namespace platform::automation;

const DispatchMap& CPostDiscCreationObject::dispatchMap() const {
  // The map is shared between instances, so the handler takes the object as an argument instead of
  // capturing one.
  static const DispatchMap map = DispatchMap().method("PostDiscCreation", VT_BOOL, {}, [](CAutoObject& s, Args&) {
    return Variant::Bool(static_cast<CPostDiscCreationObject&>(s).Post());
  });
  return map;
}

CallbackExport::CallbackExport(std::function<bool()> postDiscCreation)
    : object_(Ref<CAutoObject>::Adopt(new CPostDiscCreationObject(std::move(postDiscCreation)))) {}

CallbackExport::~CallbackExport() = default;

autoclient::WireValue CallbackExport::Export(const std::string& peer) {
  if (peer.empty()) return {};
  exporter_ =
      std::make_unique<CDBusServer>(autoclient::kDiscforgeProgId, nullptr, "Reelforge", CDBusServer::Role::Exporter);
  if (!exporter_->Start()) {
    exporter_.reset();
    return {};
  }
  exporter_->setPeer(QString::fromStdString(peer));
  return autoclient::WireValue::Path(exporter_->Publish(object_));
}

}  // namespace vcdforge
