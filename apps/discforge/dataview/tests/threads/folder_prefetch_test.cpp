// Listings read ahead on the reader threads equal the ones read in place, whatever the order they
// are taken in; folders never taken or never asked for are no trouble.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "apps/discforge/dataview/folder_prefetch.h"
#include "platform/core/testing/test_env.h"

using namespace discforge::dataview;

namespace {

// "f12.txt" from its parts.
std::string numbered(const char* prefix, int n, const char* suffix) {
  std::string out(prefix);
  out.append(std::to_string(n));
  out.append(suffix);
  return out;
}
std::vector<std::string> names(const std::vector<SourceEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}
std::vector<std::string> direct(const std::string& folder) {
  std::vector<SourceEntry> out;
  listFolder(folder, [&out](const SourceEntry& e) {
    out.push_back(e);
    return true;
  });
  return names(out);
}
}  // namespace

TEST(FolderPrefetcher, ReadAheadListingsEqualDirectOnes) {
  platform::testing::TempDir dir;
  std::vector<std::string> folders;
  for (int i = 0; i < 40; ++i) {
    const auto f = dir.path() / numbered("d", i, "");
    std::filesystem::create_directories(f);
    for (int j = 0; j <= i % 7; ++j) platform::testing::writeFile(f / numbered("f", j, ""), {1, 2, 3});
    folders.push_back(f.string());
  }
  for (int round = 0; round < 20; ++round) {
    FolderPrefetcher prefetch(2);
    for (const auto& f : folders) prefetch.expect(f);
    // Taken backwards, half of them; the rest are dropped with the object.
    for (int i = int(folders.size()) - 1; i >= 20; --i)
      EXPECT_EQ(names(prefetch.take(folders[std::size_t(i)])), direct(folders[std::size_t(i)]));
    EXPECT_EQ(names(prefetch.take(dir.path().string())), direct(dir.path().string()));  // never asked for
    EXPECT_TRUE(prefetch.take((dir.path() / "missing").string()).empty());
  }
}
