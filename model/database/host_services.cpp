#include "model/database/host_services.h"

#include <sys/statvfs.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "model/database/names.h"

namespace layoutdb {
namespace {

std::atomic<HostServices*> g_host{nullptr};

// Mount points in /proc/self/mountinfo escape blanks and backslashes as octal (\040, \134).
std::string unescapeMountPath(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool underMount(const std::string& path, const std::string& mount) {
  if (mount == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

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
  const unsigned long unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  v.clusterBytes = static_cast<std::uint32_t>(st.f_bsize ? st.f_bsize : unit);
  v.freeBytes = static_cast<std::uint64_t>(st.f_bavail) * unit;
  return v;
}

std::string HostServices::volumeRoot(const std::string& path) {
  if (path.empty() || path[0] != '/' || (path.size() > 1 && path[1] == '/')) {
    std::string root;
    GetPathRoot(path.c_str(), root);
    if (root.size() > 1 && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    return root;
  }
  // The mount table is read again at most once a second.
  static std::mutex lock;
  static std::vector<std::string> mounts;
  static std::chrono::steady_clock::time_point readAt;
  std::lock_guard guard(lock);
  const auto now = std::chrono::steady_clock::now();
  if (mounts.empty() || now - readAt > std::chrono::seconds(1)) {
    mounts.clear();
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string id, parent, dev, root, mount;
      if (fields >> id >> parent >> dev >> root >> mount) mounts.push_back(unescapeMountPath(mount));
    }
    readAt = now;
  }
  std::string best = "/";
  for (const std::string& mount : mounts)
    if (mount.size() > best.size() && underMount(path, mount)) best = mount;
  return best;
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
  HostServices* h = g_host.load(std::memory_order_acquire);
  return h ? *h : defaults;
}

void HostServices::set(HostServices* host) { g_host.store(host, std::memory_order_release); }

}  // namespace layoutdb
