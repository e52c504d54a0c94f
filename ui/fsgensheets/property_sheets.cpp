#include "fsgen/sheets/property_sheets.h"

#include "fsgen/sheets/iso_property_sheet.h"
#include "fsgen/sheets/joliet_property_sheet.h"

namespace fsgen::sheets {

void installPropertySheetRunners() {
  isogen::IsoPropertyContainer::setPropertySheetRunner(&runIsoPropertySheet);
  joliet::JolietPropertyContainer::setPropertySheetRunner(&runJolietPropertySheet);
}

}  // namespace fsgen::sheets
