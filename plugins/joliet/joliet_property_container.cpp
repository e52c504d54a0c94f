/*
 * Layers the Joliet convention and name over the ISO 9660 default settings, and opens the property
 * sheet through a callback installed at run time.
 */
#include "plugins/joliet/joliet_property_container.h"

#include <atomic>

#include "plugins/joliet/joliet_strings.h"

namespace fsgen::joliet {
namespace {
std::atomic<JolietPropertyContainer::SheetRunner> sheetRunner{nullptr};
}

JolietPropertyContainer::JolietPropertyContainer() { Initialize(); }

void JolietPropertyContainer::Initialize() {
  IsoPropertyContainer::Initialize();
  SetFileSysType(kFSysJoliet);
  setFileSysName(jolietString(kStrFileSysName));
}

void JolietPropertyContainer::LoadPropertySheet() {
  // Loaded once, so the pointer tested is the pointer called.
  if (auto run = sheetRunner.load()) run(*this);
}

void JolietPropertyContainer::setPropertySheetRunner(SheetRunner runner) { sheetRunner = runner; }

}  // namespace fsgen::joliet
