// The INI reader on arbitrary text, as the title database's description file and as the CD player's
// INI: no crash, values within their bounds, and what it writes reads back the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/audiodb/audio_title_db.h"
#include "platform/core/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::IniFile ini;
  ini.parse(text);
  for (const char* key : {"CDAUDIOD", "CDAUDIOT", "CDAUDIOP"})
    if (ini.getString("CAUDIODB", key, key, 127).size() > 127) std::abort();
  ini.set("CAUDIODB", "CDAUDIOT", "CDAUDIOT");
  const std::string once = ini.text();
  platform::IniFile again;
  again.parse(once);
  if (again.text() != once) std::abort();
  if (again.get("CAUDIODB", "cdaudiot").value_or("") != "CDAUDIOT") std::abort();

  // As the CD player's INI, for a disc of three tracks; there are no tables to add it to.
  int fd = memfd_create("musicbox", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    audiodb::PlainTitleDisc disc = audiodb::PlainTitleDisc::withTracks({1000, 2000, 3000});
    audiodb::CAudioTitleDB db(&disc);
    db.setMusicBoxPath("/proc/self/fd/" + std::to_string(fd));
    (void)db.ImportMusicBox(disc);
    if (disc.artist().size() > 127 || disc.trackCount() != 3) std::abort();
  }
  ::close(fd);
  return 0;
}
