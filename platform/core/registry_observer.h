#pragma once
// Tests record registry use with this: the observer is called with the hive at every read or
// write of a key or value, from the thread doing it. nullptr removes it.
#include "platform/core/registry.h"

namespace platform {

using RegistryAccessObserver = void (*)(Hive hive);
void setRegistryAccessObserver(RegistryAccessObserver observer);

}  // namespace platform
