// The mount table reader on arbitrary text: no crash, every entry read is written back in the
// kernel's form and reads the same again, and the mount found for a path holds it.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/volume.h"

namespace {

// The kernel's escapes, for every byte the reader splits fields on.
std::string escapeField(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isspace(c) || c == '\\') {
      char e[5];
      std::snprintf(e, sizeof e, "\\%03o", c);
      out += e;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool holds(const std::string& path, const std::string& mount) {
  if (mount == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  if (size > 0 && (data[0] & 1)) {
    // Words of the format, so lines get past the field count.
    static const char* kWords[] = {"1",           "27",       "8:1", "/",    "/mnt",      "/a\\040b",
                                   "rw,relatime", "shared:1", "-",   "ext4", "/dev/sda1", "rw",
                                   "\\134",       "\\0",      "\n",  "\t",   " ",         "/mnt/x"};
    for (std::size_t i = 1; i < size; ++i) text += std::string(kWords[data[i] % 18]) + (data[i] & 0x80 ? "\n" : " ");
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }
  const std::vector<platform::MountEntry> mounts = platform::parseMountInfo(text);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (mounts.size() > lines) std::abort();

  std::string again;
  for (const auto& m : mounts) {
    if (m.deviceNumber.empty() || m.mountPoint.empty() || m.fsType.empty() || m.source.empty()) std::abort();
    again += "1 1 " + m.deviceNumber + " " + escapeField(m.root) + " " + escapeField(m.mountPoint.string()) + " " +
             m.options + " - " + escapeField(m.fsType) + " " + escapeField(m.source);
    if (!m.superOptions.empty()) again += " " + m.superOptions;
    again += "\n";
  }
  const std::vector<platform::MountEntry> reread = platform::parseMountInfo(again);
  if (reread.size() != mounts.size()) std::abort();
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    const auto &a = mounts[i], &b = reread[i];
    if (a.deviceNumber != b.deviceNumber || a.root != b.root || a.mountPoint != b.mountPoint ||
        a.options != b.options || a.fsType != b.fsType || a.source != b.source || a.superOptions != b.superOptions)
      std::abort();
    (void)platform::serialFromUuid(a.source);
  }

  for (const char* path : {"/", "/mnt", "/mnt/x/y", "/a b", "/media/cd"}) {
    const platform::MountEntry* m = platform::findMount(mounts, path);
    if (m && !holds(path, m->mountPoint.string())) std::abort();
    if (!m)
      for (const auto& e : mounts)
        if (holds(path, e.mountPoint.string())) std::abort();
  }
  return 0;
}
