// Entering a folder of the file system into a layout: loops end, and what cannot be entered is
// left out and named.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "layout_listing.h"
#include "model/database/iterators.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/tools/source_tree.h"

using namespace fsgen;
using namespace fsgen::isogen;
namespace fs = std::filesystem;

namespace {

class SourceTree : public platform::testing::HomeFixture {
 protected:
  void sparse(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }

  platform::testing::TempDir dir_;
  int made_ = 0;
  layoutdb::Database db_{"LAYOUT.TMP", made_, 1};
};

TEST_F(SourceTree, LoopsEndAndWhatCannotBeEnteredIsNamed) {
  const fs::path tree = dir_ / "tree";
  fs::create_directories(tree / "a" / "b");
  platform::testing::writeFile(tree / "a" / "b" / "kept.txt", std::vector<std::uint8_t>(6, 'k'));
  fs::create_directory_symlink("../..", tree / "a" / "b" / "up");  // back to the top
  fs::create_directory_symlink(".", tree / "a" / "self");
  fs::create_symlink("nowhere", tree / "dangling");
  fs::create_symlink("spin", tree / "spin");  // a link to itself
  sparse(tree / "huge.bin", (off_t(4) << 30) + 1);
  sparse(tree / "limit.bin", INT32_MAX);  // the largest the layout holds
  ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);

  IsoFileSys gen(&db_, nullptr, true, 18);
  gen.SetFileSysType(kFSysIso9660);
  SourceTreeCounts counts;
  const platform::Result r = addSourceTree(gen, db_.GetRootNode(), tree, "LABEL", counts);
  ASSERT_TRUE(r.isOk()) << r.message();

  EXPECT_EQ(counts.files, 2);
  EXPECT_EQ(counts.dirs, 2);
  EXPECT_EQ(counts.bytes, 6u + INT32_MAX);
  std::map<std::string, std::string> leftOut;
  for (const auto& left : counts.leftOut) leftOut[left.path.substr(tree.string().size() + 1)] = left.reason;
  const std::map<std::string, std::string> reasonPart = {{"a/b/up", "already entered"}, {"a/self", "already entered"},
                                                         {"dangling", "dangling"},      {"spin", "loop"},
                                                         {"huge.bin", "2 GiB"},         {"pipe", "neither"}};
  ASSERT_EQ(leftOut.size(), reasonPart.size());
  for (const auto& [path, part] : reasonPart) {
    ASSERT_TRUE(leftOut.count(path)) << path;
    EXPECT_NE(leftOut[path].find(part), std::string::npos) << path << ": " << leftOut[path];
  }

  const auto items = fsgen::testing::layoutItems(db_);
  std::map<std::string, std::int32_t> sizes;
  for (const auto& [path, item] : items) sizes[path] = item.type == 'F' ? item.size : -1;
  const std::map<std::string, std::int32_t> expected = {
      {"A", -1}, {"A\\B", -1}, {"A\\B\\KEPT.TXT", 6}, {"LIMIT.BIN", INT32_MAX}};
  EXPECT_EQ(sizes, expected);
}

// More entries than the folder reading keeps ahead of the layout: each file arrives once, in its
// own folder, with its size and its whole source path.
TEST_F(SourceTree, ALargeTreeArrivesWhole) {
  const fs::path tree = dir_ / "many";
  constexpr int kFolders = 5, kFiles = 1000;
  for (int d = 0; d < kFolders; ++d) {
    fs::create_directories(tree / ("d" + std::to_string(d)));
    for (int f = 0; f < kFiles; ++f) {
      const std::string name = "f" + std::to_string(f) + ".dat";
      platform::testing::writeFile(tree / ("d" + std::to_string(d)) / name,
                                   std::vector<std::uint8_t>(static_cast<std::size_t>((d + f) % 7), 'x'));
    }
  }
  IsoFileSys gen(&db_, nullptr, true, 18);
  gen.SetFileSysType(kFSysIso9660);
  SourceTreeCounts counts;
  ASSERT_TRUE(addSourceTree(gen, db_.GetRootNode(), tree, "", counts).isOk());
  EXPECT_EQ(counts.files, kFolders * kFiles);
  EXPECT_EQ(counts.dirs, kFolders);
  EXPECT_TRUE(counts.leftOut.empty());

  int seen = 0;
  layoutdb::BFAllIterator walk(db_.GetRootNode());
  AllNode* node = nullptr;
  while (walk.GetNext(node)) {
    if (!node || node->GetType() != 'F') continue;
    auto* file = static_cast<FNode*>(node);
    std::string layoutPath, source;
    file->GetCompletePathInLayout(layoutPath);  // "D3\\F17.DAT"
    const int d = std::stoi(layoutPath.substr(1));
    const int f = std::stoi(layoutPath.substr(layoutPath.find('\\') + 2));
    EXPECT_EQ(file->GetSourcePath(source),
              (tree / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".dat")).string());
    EXPECT_EQ(file->GetSize(), (d + f) % 7) << layoutPath;
    ++seen;
  }
  EXPECT_EQ(seen, kFolders * kFiles);
}

// Files are looked at after the walk has passed their folders, which stay open meanwhile: a tree of
// many folders of one file each arrives whole, in batches cut short by their folders, and no folder
// stays open once its files are looked at (a limit well below the number of folders).
TEST_F(SourceTree, FoldersOfOneFileEachArriveWhole) {
  const fs::path tree = dir_ / "sparse";
  constexpr int kFolders = 1500;
  for (int d = 0; d < kFolders; ++d) {
    const fs::path folder = tree / ("d" + std::to_string(d));
    fs::create_directories(folder);
    platform::testing::writeFile(folder / "only.txt", std::vector<std::uint8_t>(static_cast<std::size_t>(d % 5), 'y'));
  }
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  IsoFileSys gen(&db_, nullptr, true, 18);
  gen.SetFileSysType(kFSysIso9660);
  SourceTreeCounts counts;
  const platform::Result r = addSourceTree(gen, db_.GetRootNode(), tree, "", counts);
  ::setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_TRUE(r.isOk()) << r.message();
  EXPECT_EQ(counts.dirs, kFolders);
  EXPECT_EQ(counts.files, kFolders);
  for (const auto& left : counts.leftOut) ADD_FAILURE() << left.path << ": " << left.reason;
  std::uint64_t bytes = 0;
  for (int d = 0; d < kFolders; ++d) bytes += static_cast<std::uint64_t>(d % 5);
  EXPECT_EQ(counts.bytes, bytes);
}

TEST_F(SourceTree, AFolderThatCannotBeOpenedFails) {
  IsoFileSys gen(&db_, nullptr, true, 18);
  SourceTreeCounts counts;
  const platform::Result r = addSourceTree(gen, db_.GetRootNode(), dir_ / "missing", "", counts);
  EXPECT_FALSE(r.isOk());
  EXPECT_NE(r.message().find("missing"), std::string::npos) << r.message();
}

// A layout with room for two more entries (a store of 1 MiB holds 8,192): the folder and its first
// file go in, the other files are left out because the layout is full, not for their names.
TEST_F(SourceTree, WhatAFullLayoutCannotTakeIsLeftOutAsSuch) {
  int made = 0;
  layoutdb::Database small("SMALL.TMP", made, 1, std::size_t(1) << 20);
  ASSERT_EQ(made, 1);
  layoutdb::DNode* root = small.GetRootNode();
  layoutdb::FileParams p;
  for (int n = 0;; ++n) {
    p.name = "F" + std::to_string(n);
    if (!root->AddFile(&p, 0, nullptr, nullptr)) break;
  }
  ASSERT_TRUE(small.IsFull());
  ASSERT_TRUE(root->RemoveFileAt(0));
  ASSERT_TRUE(root->RemoveFileAt(0));
  const fs::path tree = dir_ / "full";
  fs::create_directories(tree / "x");
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    platform::testing::writeFile(tree / "x" / name, std::vector<std::uint8_t>(3, 'z'));

  IsoFileSys gen(&small, nullptr, true, 18);
  gen.SetFileSysType(kFSysIso9660);
  SourceTreeCounts counts;
  ASSERT_TRUE(addSourceTree(gen, root, tree, "", counts).isOk());
  EXPECT_EQ(counts.dirs, 1);
  EXPECT_EQ(counts.files, 1);
  std::map<std::string, std::string> leftOut;
  for (const auto& left : counts.leftOut) leftOut[left.path.substr(tree.string().size() + 1)] = left.reason;
  const std::map<std::string, std::string> expected = {{"x/b.txt", "the layout is full"},
                                                       {"x/c.txt", "the layout is full"}};
  EXPECT_EQ(leftOut, expected);
}

}  // namespace
