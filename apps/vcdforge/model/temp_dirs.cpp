/*
 * Builds the list of directories that temporary files may go to, then picks one per request by
 * weighing the space already reserved there against measured free space and the entry's limit. The
 * constructor reads the preferences and then removes entries that share discforge's file system,
 * leaving a stop by the user in failed_. Later calls only add entries, and each entry is its own
 * allocation, so path pointers handed out stay valid as the list grows. Reservations pile up in
 * usedKB against a cached freeMB, and a nonzero freeMB is refreshed only once no directory fits.
 */
#include "apps/vcdforge/model/temp_dirs.h"

#include <algorithm>
#include <limits>

#include "apps/vcdforge/model/strings.h"
#include "platform/core/profile.h"

namespace vcdforge {

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  return path;
}

std::string CTempDirSet::EntryPath(const std::string& value) { return value.substr(0, value.find(',')); }

// Reads the digits after the last comma: "/t,500,200" gives 200. Without a comma, or without a
// digit right after it, the result is 0, which means no limit.
std::uint32_t CTempDirSet::EntryLimit(const std::string& value) {
  const std::size_t comma = value.rfind(',');
  if (comma == std::string::npos) return 0;
  std::uint64_t v = 0;
  // The cap applies after every digit, so v * 10 stays within 64 bits however long the number is.
  for (std::size_t i = comma + 1; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    v = std::min<std::uint64_t>(v * 10 + std::uint64_t(value[i] - '0'), std::numeric_limits<std::uint32_t>::max());
  return std::uint32_t(v);
}

CTempDirSet::CTempDirSet(const platform::Profile& profile, TempDirServices& services, const std::string& systemTemp,
                         const std::optional<DiscforgeTemp>& discforge)
    : services_(services) {
  const std::string section = LoadString(IDS_TEMP_DIRECTORIES);
  const bool useSystem = profile.GetProfileInt(section, "bUseWinTempDir", 1) != 0;
  if (!useSystem) {
    const int count = std::clamp(profile.GetProfileInt(section, "bNumberOfDirs", 0), 0, 1000);
    for (int i = 0; i < count; ++i) {
      const std::string value = profile.GetProfileString(section, "TempDir" + std::to_string(i));
      if (value.empty() || EntryPath(value).empty()) continue;
      auto e = std::make_unique<TempDirEntry>();
      e->path = WithTrailingSlash(EntryPath(value));
      e->limitMB = EntryLimit(value);
      entries_.push_back(std::move(e));
    }
  }
  // Also reached when every configured entry was blank, so the set never starts empty; only a
  // system folder chosen in the preferences takes a limit from TempDir0.
  if (useSystem || entries_.empty()) {
    auto e = std::make_unique<TempDirEntry>();
    e->path = WithTrailingSlash(systemTemp.empty() ? "/tmp" : systemTemp);
    if (useSystem) e->limitMB = EntryLimit(profile.GetProfileString(section, "TempDir0"));
    entries_.push_back(std::move(e));
  }
  if (discforge) checkDiscforgeDrive(discforge->useSystemTemp ? systemTemp : discforge->path);
}

void CTempDirSet::checkDiscforgeDrive(const std::string& discforgeTemp) {
  if (discforgeTemp.empty()) return;
  const std::string mount = services_.MountPoint(discforgeTemp);
  if (mount.empty()) return;
  // Restricting only makes sense while a directory on another file system is left to take the
  // files; with none, the answer Yes would leave nowhere to put them at all.
  const bool elsewhere = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
    const std::string m = services_.MountPoint(e->path);
    return !m.empty() && m != mount;
  });
  if (!elsewhere) return;
  bool asked = false, remove = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // An unknown mount point is "" and so differs from `mount`: such an entry is kept, though it
    // did not count as elsewhere above.
    if (services_.MountPoint((*it)->path) != mount) {
      ++it;
      continue;
    }
    // Cancel without a confirmed stop asks again. No returns before anything is erased, and one
    // Yes covers the later matches.
    while (!asked) {
      const TempDirServices::Answer a = services_.AskSameDrive(discforgeTemp);
      if (a == TempDirServices::kNo) return;
      if (a == TempDirServices::kYes) {
        asked = remove = true;
      } else if (services_.ConfirmStop()) {
        failed_ = true;
        return;
      }
    }
    if (remove)
      it = entries_.erase(it);
    else
      ++it;
  }
}

const std::string* CTempDirSet::GetDirectory(int index) const {
  return index >= 0 && index < GetSize() ? &entries_[std::size_t(index)]->path : nullptr;
}

const TempDirEntry* CTempDirSet::GetEntry(int index) const {
  return index >= 0 && index < GetSize() ? entries_[std::size_t(index)].get() : nullptr;
}

std::uint32_t CTempDirSet::measure(const std::string& path) {
  return std::uint32_t(
      std::min<std::uint64_t>(services_.FreeMegabytes(path), std::numeric_limits<std::uint32_t>::max()));
}

const std::string* CTempDirSet::ReserveSpace(std::uint32_t kilobytes) {
  std::size_t start = 0;
  bool remeasured = false;
  for (;;) {
    for (std::size_t i = start; i < entries_.size(); ++i) {
      TempDirEntry& e = *entries_[i];
      if (e.path.empty()) continue;
      if (e.freeMB == 0) e.freeMB = measure(e.path);
      // Rounded down to whole megabytes, so the strict comparisons below carry the remainder: 2560
      // KB gives 2, and free space and limit must be at least 3.
      const std::uint64_t need = std::max<std::uint64_t>((std::uint64_t(e.usedKB) + kilobytes) / 1024, 1);
      if (e.freeMB > need && (e.limitMB == 0 || e.limitMB > need)) {
        e.usedKB = std::uint32_t(
            std::min<std::uint64_t>(std::uint64_t(e.usedKB) + kilobytes, std::numeric_limits<std::uint32_t>::max()));
        return &e.path;
      }
    }
    if (!remeasured) {
      // Files written or deleted since the last look change what is left.
      remeasured = true;
      for (auto& e : entries_) {
        if (e->path.empty()) continue;
        // With 1000 MB cached and 990 measured, d is 10; a reservation of 20480 KB falls to 10240
        // KB, while freeMB keeps the old 1000 as its base.
        const std::int64_t d = std::int64_t(e->freeMB) - std::int64_t(measure(e->path));
        if (d < 0) e->freeMB = std::uint32_t(std::int64_t(e->freeMB) - d);
        if (d > 0 && std::uint64_t(d) * 1024 < e->usedKB) e->usedKB = std::uint32_t(d * 1024);
      }
      start = 0;
      continue;
    }
    TempDirServices::DirChoice choice;
    if (!services_.AskForDirectory(choice)) return nullptr;
    const std::uint32_t free = measure(choice.path);
    if (free == 0) return nullptr;
    auto e = std::make_unique<TempDirEntry>();
    e->path = WithTrailingSlash(choice.path);
    e->freeMB = free;
    e->limitMB = choice.limited ? choice.sizeMB : 0;
    entries_.push_back(std::move(e));
    // Only the new entry is tried; if it is too small the dialog comes straight back, because
    // remeasured stays true.
    start = entries_.size() - 1;
  }
}

}  // namespace vcdforge
