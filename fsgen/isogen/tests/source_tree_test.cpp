// Entering a folder of the file system into a layout: loops end, and what cannot be entered is
// left out and named.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "fsgen/isogen/iso_file_sys.h"
#include "fsgen/isogen/tools/source_tree.h"
#include "layout_listing.h"
#include "platform/core/testing/test_env.h"

using namespace fsgen;
using namespace fsgen::isogen;
namespace fs = std::filesystem;

namespace {

class SourceTree : public platform::testing::HomeFixture {
 protected:
  // ftruncate sets the length without writing data, so a file of several GiB takes almost no disk
  // space where the file system supports holes.
  void sparse(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }

  platform::testing::TempDir dir_;
  // Declared ahead of db_ because members are initialised in declaration order and the initialiser
  // of db_ uses it.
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
  // 4 GiB + 1 would turn into 1 if it were cut to 32 bits, so this entry also shows that the size
  // is tested before it is narrowed.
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
  // The sum is 2147483653, which fits an unsigned int; with a signed 6 the addition would
  // overflow.
  EXPECT_EQ(counts.bytes, 6u + INT32_MAX);
  std::map<std::string, std::string> leftOut;
  // Cuts off the tree's own path and the slash after it, so the keys read like a/b/up.
  for (const auto& left : counts.leftOut) leftOut[left.path.substr(tree.string().size() + 1)] = left.reason;
  const std::map<std::string, std::string> reasonPart = {
      {"a/b/up", "already entered"}, {"a/self", "already entered"}, {"dangling", "dangling"},
      {"spin", "loop"},              {"huge.bin", "2 GiB"},         {"pipe", "neither"}};
  // Equal sizes together with the lookups below show that nothing else was left out.
  ASSERT_EQ(leftOut.size(), reasonPart.size());
  for (const auto& [path, part] : reasonPart) {
    ASSERT_TRUE(leftOut.count(path)) << path;
    EXPECT_NE(leftOut[path].find(part), std::string::npos) << path << ": " << leftOut[path];
  }

  const auto items = fsgen::testing::layoutItems(db_);
  std::map<std::string, std::int32_t> sizes;
  // Folders get -1, a size no file here has, so one map checks type and size together.
  for (const auto& [path, item] : items) sizes[path] = item.type == 'F' ? item.size : -1;
  const std::map<std::string, std::int32_t> expected = {
      {"A", -1}, {"A\\B", -1}, {"A\\B\\KEPT.TXT", 6}, {"LIMIT.BIN", INT32_MAX}};
  EXPECT_EQ(sizes, expected);
}

TEST_F(SourceTree, AFolderThatCannotBeOpenedFails) {
  IsoFileSys gen(&db_, nullptr, true, 18);
  SourceTreeCounts counts;
  const platform::Result r = addSourceTree(gen, db_.GetRootNode(), dir_ / "missing", "", counts);
  // A starting folder that cannot be opened is an error, not a left-out entry, and the message has
  // to name it.
  EXPECT_FALSE(r.isOk());
  EXPECT_NE(r.message().find("missing"), std::string::npos) << r.message();
}

}  // namespace
