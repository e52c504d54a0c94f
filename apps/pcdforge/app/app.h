#pragma once
// The application's start-up checks and shared objects: discforge must be installed before any
// drive is touched, then the CD-ROM access object must be usable. UI thread.
#include <cstdint>
#include <functional>
#include <memory>

namespace cdrom {
class cdrom_cl;
}

namespace photocd::app {

using CdromFactory = std::function<std::unique_ptr<cdrom::cdrom_cl>()>;

struct StartupCheck {
  unsigned message = 0;  // 130 or 162 when start-up must stop; 0 to go on
  std::unique_ptr<cdrom::cdrom_cl> cdrom;
};
StartupCheck CheckStartup(const std::function<bool()>& discforgeInstalled, const CdromFactory& makeCdrom);

// discforge's choice: the kernel driver's back-end when its devices answer, else the system's
// own CD-ROM interface.
std::unique_ptr<cdrom::cdrom_cl> MakeCdromObject();

}  // namespace photocd::app
