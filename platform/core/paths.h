#pragma once
// Where the program keeps its files. Every folder is read from the environment at each call, so a
// test that points DISCFORGE_HOME elsewhere is seen at once. Only privateCacheFolder creates one.
#include <filesystem>
#include <string>

namespace platform {

// The configuration root that holds the registry hives: $DISCFORGE_HOME when set and not empty,
// else $XDG_CONFIG_HOME/halvane (when that is an absolute path), else ~/.config/halvane.
std::filesystem::path configurationRoot();
// Data and cache folders for files the program keeps between runs: below DISCFORGE_HOME ("data",
// "cache") when it is set, else $XDG_DATA_HOME/halvane (~/.local/share/halvane) and
// $XDG_CACHE_HOME/halvane (~/.cache/halvane).
std::filesystem::path dataRoot();
std::filesystem::path cacheRoot();
// A folder of this user's own below the cache root for files others must not read or plant:
// made with mode 0700 when missing, narrowed to 0700 when others may enter it; empty when it
// cannot be had, or is a link or someone else's.
std::filesystem::path privateCacheFolder(const std::string& name);
// $TMPDIR when it is an absolute path, else /tmp.
std::filesystem::path temporaryDirectory();

}  // namespace platform
