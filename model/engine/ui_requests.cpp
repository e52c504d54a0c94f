/*
 * Holds two process-wide service pointers, neither owned: one answers validation's questions, the
 * other supplies volume facts, with a built-in object standing in that asks the platform about the
 * nearest existing part of a path.
 */
#include "model/engine/ui_requests.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/core/volume.h"

namespace fsgen {

namespace {

std::atomic<UiRequests*> installedRequests{nullptr};
std::atomic<SourceVolumes*> installedVolumes{nullptr};

// The path itself, or its nearest existing folder: a missing file still has a volume.
std::filesystem::path existingPart(const std::string& path) {
  std::filesystem::path p(path);
  std::error_code ec;
  while (!p.empty() && !std::filesystem::exists(p, ec)) {
    const auto parent = p.parent_path();
    // The root is its own parent, so a failing check there would loop forever; a relative path
    // with no existing part ends empty instead.
    if (parent == p) break;
    p = parent;
  }
  return p;
}

}  // namespace

void setUiRequests(UiRequests* service) { installedRequests.store(service); }

int askUser(const VbtQuestion& question) {
  UiRequests* s = installedRequests.load();
  return s ? s->Ask(question) : engine::kVbtNoAnswer;
}

std::string SourceVolumes::Label(const std::string& path) {
  platform::VolumeInfo info;
  const auto p = existingPart(path);
  if (p.empty() || !platform::volumeInfo(p, info).isOk()) return {};
  return info.label;
}

std::string SourceVolumes::DriveName(const std::string& path) {
  platform::VolumeInfo info;
  const auto p = existingPart(path);
  // Searching from 1 skips a leading slash: /media/disk/a gives /media, and a path with no further
  // slash comes back whole.
  if (p.empty() || !platform::volumeInfo(p, info).isOk()) return path.substr(0, path.find('/', 1));
  return info.mountPoint.string();
}

void setSourceVolumes(SourceVolumes* service) { installedVolumes.store(service); }

SourceVolumes& sourceVolumes() {
  static SourceVolumes builtIn;
  SourceVolumes* s = installedVolumes.load();
  return s ? *s : builtIn;
}

}  // namespace fsgen
