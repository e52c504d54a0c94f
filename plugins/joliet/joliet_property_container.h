#pragma once
// The Joliet generator's settings: an ISO 9660 container whose file-name convention is 3 and whose
// file-system name is "Joliet", so the user's defaults live under "...\File System
// Properties\Joliet", apart from the ISO 9660 ones. One thread at a time (the user-interface
// thread).
#include "plugins/isogen/property_container.h"
#include "plugins/joliet/joliet_export.h"

namespace fsgen::joliet {

class JOLIET_EXPORT JolietPropertyContainer : public isogen::IsoPropertyContainer {
 public:
  // The ISO 9660 defaults (Mode 2, 2048-byte blocks, each file's own date ...), convention 3 and
  // the name "Joliet". Reads no registry defaults: the factories call GetDefaultSettings.
  JolietPropertyContainer();

  void Initialize();
  // Runs the Joliet property sheet when the user-interface layer has installed one.
  void LoadPropertySheet() override;
  // The Joliet sheet locks nothing by the layout's contents.
  void LoadPropertySheetOn(Database*) override { LoadPropertySheet(); }

  using SheetRunner = void (*)(JolietPropertyContainer& container);
  static void setPropertySheetRunner(SheetRunner runner);
};

}  // namespace fsgen::joliet
