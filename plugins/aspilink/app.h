#pragma once
// The library's state from load to unload: the drives' manager, the probe request, the layer
// error word, the list of request objects callers made, and the table from request areas to
// objects that the completion routine reads. Every member may be used from any thread.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/aspi/aspi.h"
#include "plugins/aspilink/layer_request.h"

namespace aspilink {

class AspiLinkApp {
 public:
  AspiLinkApp();   // runs when the library is loaded
  ~AspiLinkApp();  // runs when it is unloaded: every request object left is deleted

  aspi::Manager& manager() { return *manager_; }
  std::atomic<std::uint16_t> error{0};
  std::uint32_t adapters() const { return probe_ ? (probe_->supportInfo & 0xFF) : 0; }
  std::uint32_t routineHandle() const { return routine_; }

  LayerRequest* create();
  bool destroy(void* srb);
  LayerRequest* find(void* srb);

  void enter(std::uint8_t* area, AspiSrb* srb);
  void leave(std::uint8_t* area);
  void signal(std::uint8_t* area);  // the completion routine

 private:
  std::unique_ptr<aspi::Manager> manager_;
  std::unique_ptr<AspiSrb> probe_;
  std::uint32_t routine_ = 0;

  std::mutex listLock_;
  std::vector<std::unique_ptr<LayerRequest>> list_;  // guarded by listLock_
  std::mutex tableLock_;
  std::map<std::uint8_t*, AspiSrb*> table_;  // guarded by tableLock_
};

AspiLinkApp& app();

}  // namespace aspilink
