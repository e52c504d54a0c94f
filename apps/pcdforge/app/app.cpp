/*
 * Decides whether the program may start and picks the CD-ROM back-end, asking for the drive object
 * only once discforge is found.
 */
#include "apps/pcdforge/app/app.h"

#include "model/cdrom/cdrom_driver.h"
#include "model/cdrom/mci_cl.h"

namespace photocd::app {

StartupCheck CheckStartup(const std::function<bool()>& discforgeInstalled, const CdromFactory& makeCdrom) {
  StartupCheck r;
  if (!discforgeInstalled || !discforgeInstalled()) {
    r.message = 130;
    return r;
  }
  r.cdrom = makeCdrom ? makeCdrom() : nullptr;
  if (!r.cdrom || !r.cdrom->IsAvailable()) {
    // A non-zero message thus comes with no drive object.
    r.cdrom.reset();
    r.message = 162;
  }
  return r;
}

std::unique_ptr<cdrom::cdrom_cl> MakeCdromObject() {
  auto driver = std::make_unique<cdrom::cWinNTcd>();
  if (driver->IsAvailable()) return driver;
  return std::make_unique<cdrom::mci_cl>();
}

}  // namespace photocd::app
