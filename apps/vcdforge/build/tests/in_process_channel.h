/*
 * Carries automation calls between a client and objects of the same process. A table maps paths to
 * objects; a channel looks its own path up there for each call, passes the wire arguments on and
 * publishes returned objects under new paths. Channels made from an answer share that table, so a
 * path stays callable until one of them releases it.
 */
#pragma once
// The automation client's channels to objects in this process: calls travel as they would on the
// bus (wire values, objects as paths), so the builder drives discforge's own automation objects
// without a bus between them.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/automation/auto_errors.h"
#include "platform/automation/wire_args.h"
#include "ui/autoclient/auto_driver.h"

namespace vcdforge::testing {

namespace pa = platform::automation;

class ObjectTable {
 public:
  // The counter only grows, so a path is not handed out again after a release. One object
  // published twice gets two paths, such as /o1 and /o2, which are released separately.
  std::string Publish(const pa::Ref<pa::CAutoObject>& o) {
    if (!o) return pa::kNullObjectPath;
    const std::string path = "/o" + std::to_string(++next_);
    objects_[path] = o;
    return path;
  }
  // `known` tells the two null answers apart: true for the null object path, false for a path that
  // was released or not handed out.
  pa::Ref<pa::CAutoObject> Resolve(const std::string& path, bool& known) const {
    known = path == pa::kNullObjectPath;
    const auto it = objects_.find(path);
    if (it == objects_.end()) return nullptr;
    known = true;
    return it->second;
  }
  void Release(const std::string& path) { objects_.erase(path); }

 private:
  std::map<std::string, pa::Ref<pa::CAutoObject>> objects_;
  int next_ = 0;
};

class InProcessChannel : public autoclient::DispatchChannel {
 public:
  InProcessChannel(std::shared_ptr<ObjectTable> table, std::string path)
      : table_(std::move(table)), path_(std::move(path)) {}
  autoclient::WireValue Invoke(pa::DISPID id, std::uint16_t kind,
                               const std::vector<autoclient::WireValue>& args) override {
    bool known = false;
    // Keeps a reference for the length of the call, so a call that releases this path does not
    // take the object away from under itself.
    pa::Ref<pa::CAutoObject> object = table_->Resolve(path_, known);
    if (!object) throw std::runtime_error("no object at " + path_);
    std::shared_ptr<ObjectTable> table = table_;
    const pa::WireReply r = pa::InvokeFromWire(
        *object, id, kind, args, [table](const std::string& p, bool& k) { return table->Resolve(p, k); },
        [table](const pa::Ref<pa::CAutoObject>& o) { return table->Publish(o); });
    if (r.hr == pa::DISP_E_EXCEPTION) throw pa::AutomationException(r.excep.code, r.excep.description, 0);
    if (r.hr != pa::S_OK) throw std::runtime_error("call " + std::to_string(id) + " failed");
    return r.result;
  }
  std::unique_ptr<DispatchChannel> Object(const autoclient::WireValue& answer) override {
    if (answer.type != 'o' || answer.text == pa::kNullObjectPath) return nullptr;
    return std::make_unique<InProcessChannel>(table_, answer.text);
  }
  autoclient::WireValue AsArgument() const override { return autoclient::WireValue::Path(path_); }
  void Release() override { table_->Release(path_); }

 private:
  std::shared_ptr<ObjectTable> table_;
  std::string path_;
};

}  // namespace vcdforge::testing
