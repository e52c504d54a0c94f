#pragma once
// Folders of the user's disks as the adder and the Add Data Items dialog read them: opendir and
// fstatat on the raw bytes of the names (never through QString, so any name survives), symbolic
// links followed. Hidden is a name that begins with "."; devices, FIFOs and sockets are system
// entries. Any thread.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace discforge::dataview {

struct SourceEntry {
  std::string name;  // bytes as listed
  bool isDir = false;
  bool isSystem = false;  // device, FIFO or socket
  bool hidden = false;
  bool isLink = false;  // reached through a symbolic link (the other fields are the target's)
  std::uint64_t size = 0;
  std::int64_t mtime = 0;       // seconds since 1970
  std::uint8_t attributes = 0;  // 0x02 hidden, 0x04 system, 0x10 directory, 0x01 read-only
  dev_t device = 0;
  ino_t inode = 0;
};

// The status of one path (the link's target for a symbolic link); false when it cannot be read.
bool statSource(const std::string& path, SourceEntry& out);

// Calls `each` for every entry of `folder` but "." and ".." and the entries whose status cannot be
// read. Answers false (with errno set) when the folder cannot be opened. `each` answers false to
// end the listing early.
bool listFolder(const std::string& folder, const std::function<bool(const SourceEntry&)>& each);

// "a/b" + "c" with one separator.
std::string joinPath(const std::string& folder, const std::string& name);

// True for names the system keeps for swapping: "pagefile.sys", "win386.swp", "386spart.par"
// (any case) and the swap files /proc/swaps names (read once).
bool isSwapFile(const std::string& path);

}  // namespace discforge::dataview
