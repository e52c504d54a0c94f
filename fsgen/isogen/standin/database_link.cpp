/*
 * Holds one sector mode for the whole program, kMode2Form1 until set, in an atomic that needs no
 * lock.
 */
#include "fsgen/isogen/standin/database_link.h"

#include <atomic>

namespace fsgen {
namespace {
std::atomic<int> globalDataMode{kMode2Form1};
}

void Database::SetGlobalDataMode(DataMode mode) { globalDataMode = mode; }
DataMode Database::GetGlobalDataMode() { return static_cast<DataMode>(globalDataMode.load()); }

}  // namespace fsgen
