#include "platform/core/handle_table.h"

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {
std::mutex tableMutex;
std::unordered_map<std::uint32_t, void*> table;  // guarded by tableMutex
std::uint32_t nextHandle = 1;                    // guarded by tableMutex
}  // namespace

std::uint32_t HandleTable::add(void* p) {
  if (!p) return 0;
  std::lock_guard lk(tableMutex);
  // Wrapping after four billion handles would reuse old numbers; skip zero and live handles.
  while (nextHandle == 0 || table.count(nextHandle)) ++nextHandle;
  std::uint32_t h = nextHandle++;
  table.emplace(h, p);
  return h;
}

void* HandleTable::get(std::uint32_t handle) {
  std::lock_guard lk(tableMutex);
  auto it = table.find(handle);
  return it == table.end() ? nullptr : it->second;
}

void HandleTable::remove(std::uint32_t handle) {
  std::lock_guard lk(tableMutex);
  table.erase(handle);
}

}  // namespace platform
