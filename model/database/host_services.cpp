/*
 * Supplies the fallback answers a database gets when no host is installed, and holds the pointer
 * to the installed one. Callers go through current, which picks that host or a built-in default
 * object; an installed host overrides just the answers it wants to change.
 */
#include "model/database/host_services.h"

#include <sys/statvfs.h>

#include <atomic>
#include <cstdlib>

#include "model/database/names.h"
#include "platform/core/volume.h"

namespace layoutdb {
namespace {

std::atomic<HostServices*> g_host{nullptr};

}  // namespace

int HostServices::profileInt(const std::string&, const std::string&, int defaultValue) { return defaultValue; }

std::string HostServices::profileString(const std::string&, const std::string&, const std::string& defaultValue) {
  return defaultValue;
}

bool HostServices::writeProfileInt(const std::string&, const std::string&, int) { return false; }

std::optional<TransferRateKey> HostServices::transferRates(const std::string&) { return std::nullopt; }

std::string HostServices::userTempSetting() { return {}; }

std::string HostServices::systemTempPath() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

std::optional<VolumeSpace> HostServices::volumeSpace(const std::string& path) {
  struct statvfs st {};
  if (path.empty() || statvfs(path.c_str(), &st) != 0) return std::nullopt;
  VolumeSpace v;
  // Free blocks are counted in fragment units, so f_frsize comes first; the block size stands in
  // when it is zero.
  const unsigned long unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  v.clusterBytes = static_cast<std::uint32_t>(st.f_bsize ? st.f_bsize : unit);
  // Widened before multiplying, so large volumes don't overflow.
  v.freeBytes = static_cast<std::uint64_t>(st.f_bavail) * unit;
  return v;
}

std::string HostServices::volumeRoot(const std::string& path) {
  // Anything but a path with a single leading slash is handled as text, without asking the file
  // system.
  if (path.empty() || path[0] != '/' || (path.size() > 1 && path[1] == '/')) {
    std::string root;
    GetPathRoot(path.c_str(), root);
    // "C:\" becomes "C:", while a lone separator is kept.
    if (root.size() > 1 && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    return root;
  }
  // The mount point the System Tests and the volume facts name: through symbolic links and ".."
  // to the volume that really holds the file, so that its measurements are found.
  const std::string root = platform::volumeRoot(path).string();
  return root.empty() ? "/" : root;
}

std::string HostServices::text(int id) {
  switch (id) {
    case kTextNormalPriority: return "Normal priority";
    case kTextFixedLocation: return "Fixed location files";
    default: return {};
  }
}

HostServices& HostServices::current() {
  static HostServices defaults;
  // Pairs with the release in set, so a thread that sees the pointer also sees the host fully
  // built.
  HostServices* h = g_host.load(std::memory_order_acquire);
  return h ? *h : defaults;
}

void HostServices::set(HostServices* host) { g_host.store(host, std::memory_order_release); }

}  // namespace layoutdb
