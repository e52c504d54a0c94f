// The run-time class registry: one per process, because dfplatform is a shared library that every
// plug-in links, so a class registered by a plug-in is found by an archive loaded anywhere.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/archive.h"

namespace platform {
namespace {

struct Registry {
  std::mutex lock;
  // Several libraries may register the same name; the first one registered is the one found.
  std::map<std::string, std::vector<const CRuntimeClass*>, std::less<>> byName;  // guarded by lock
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: plug-ins may unregister during exit
  return *r;
}

}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", 0xFFFF, nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return true;
  return false;
}

const CRuntimeClass* CRuntimeClass::Find(const std::string& name) {
  Registry& r = registry();
  std::lock_guard lk(r.lock);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second.front();
}

ClassRegistrar::ClassRegistrar(const CRuntimeClass* cls) : cls_(cls) {
  Registry& r = registry();
  std::lock_guard lk(r.lock);
  r.byName[cls->m_lpszClassName].push_back(cls);
}

ClassRegistrar::~ClassRegistrar() {
  Registry& r = registry();
  std::lock_guard lk(r.lock);
  auto it = r.byName.find(std::string_view(cls_->m_lpszClassName));
  if (it == r.byName.end()) return;
  std::erase(it->second, cls_);
  if (it->second.empty()) r.byName.erase(it);
}

}  // namespace platform
