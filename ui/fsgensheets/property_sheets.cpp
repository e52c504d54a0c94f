/*
 * Hands each container class the function that runs its sheet, through static calls that need no
 * container object.
 */
#include "ui/fsgensheets/property_sheets.h"

#include "ui/fsgensheets/iso_property_sheet.h"
#include "ui/fsgensheets/joliet_property_sheet.h"

namespace fsgen::sheets {

void installPropertySheetRunners() {
  isogen::IsoPropertyContainer::setPropertySheetRunner(&runIsoPropertySheet);
  joliet::JolietPropertyContainer::setPropertySheetRunner(&runJolietPropertySheet);
}

}  // namespace fsgen::sheets
