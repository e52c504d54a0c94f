#pragma once
// The data disc both scenarios build: a source tree with nested folders, an empty file, an empty
// folder, names outside ASCII and a file one byte past a block, and the checks of the recorded
// disc by outside tools (discimg's BIN/CUE export, cd-info, bchunk, isoinfo, xorriso).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "platform/scsi/testing/disc_oracles.h"

namespace e2e::datadisc {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The tree's top-level entries that go in with the normal priority, and the one that gets a
// priority of its own ("First", before everything else).
inline const std::vector<std::string> kNormalEntries = {"Photos", "Ünïcødé", "empty.dat", "Empty folder"};
inline const char* const kFirstEntry = "odd2049.bin";

inline Bytes pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * seed + (i >> 9) + 1);
  return b;
}

struct TreeFile {
  std::string source;  // below the tree's root
  std::string onDisc;  // in the Joliet tree: a Joliet layout keeps the source's names
  Bytes bytes;
};

// Makes the tree under `root`.
inline std::vector<TreeFile> makeTree(const fs::path& root) {
  const std::vector<TreeFile> files = {
      {"Photos/2024/Été à Zürich.txt", "Photos/2024/Été à Zürich.txt", pattern(3000, 7)},
      {"Photos/2024/deep/er/leaf.bin", "Photos/2024/deep/er/leaf.bin", pattern(70000, 13)},
      {"Photos/readme.txt", "Photos/readme.txt", pattern(12, 3)},
      {"Ünïcødé/naïve façade.txt", "Ünïcødé/naïve façade.txt", pattern(4097, 5)},
      {"empty.dat", "empty.dat", {}},
      {"odd2049.bin", "odd2049.bin", pattern(2049, 11)},
  };
  for (const TreeFile& f : files) {
    fs::create_directories((root / f.source).parent_path());
    platform::testing::writeFile(root / f.source, f.bytes);
  }
  fs::create_directories(root / "Empty folder");
  return files;
}

// The files and folders at and below `paths`, as an add counts what it entered.
inline int entriesBelow(const std::vector<std::string>& paths) {
  int n = 0;
  for (const std::string& p : paths) {
    ++n;
    if (fs::is_directory(p))
      n += int(std::distance(fs::recursive_directory_iterator(p), fs::recursive_directory_iterator()));
  }
  return n;
}

// The disc file exported as BIN/CUE by discimg into `out` (disc.bin, disc.cue); cd-info must call
// it one data track, bchunk must cut it into track01.iso.
inline void exportAndCut(const fs::path& disc, const fs::path& out) {
  REQUIRE_TOOL(cdinfo, "cd-info");
  fs::remove_all(out);
  fs::create_directories(out);
  const fs::path bin = out / "disc.bin", cue = out / "disc.cue";
  std::string text;
  const std::string discimg = std::string(DISCFORGE_BINARY_DIR) + "/bin/discimg";
  EXPECT_EQ(platform::testing::runTool({discimg, "export", disc.string(), bin.string(), cue.string()}, &text), 0)
      << text;
  EXPECT_EQ(platform::testing::runTool({cdinfo, "--no-header", "--cue-file", cue.string()}, &text), 0) << text;
  // One data track (Mode 2, XA), then the lead-out.
  const std::size_t first = text.find("  1: 00:02:00");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.substr(first, text.find('\n', first) - first).find("XA"), std::string::npos) << text;
  EXPECT_EQ(text.find("  2: "), std::string::npos) << "one track only\n" << text;
  EXPECT_NE(text.find("170: "), std::string::npos) << text;
  EXPECT_TRUE(scsi::testing::cutTracks({out, bin, cue}));
  EXPECT_TRUE(fs::exists(out / "track01.iso"));
}

// isoinfo reads both directory trees (the primary one holds only the Joliet notice); xorriso
// extracts every file of the Joliet tree as the source has it and the empty folder as a folder.
inline void judgeImage(const fs::path& iso, const fs::path& out, const std::vector<TreeFile>& files) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  REQUIRE_TOOL(xorriso, "xorriso");
  std::string plain, joliet, log;
  ASSERT_EQ(platform::testing::runTool({isoinfo, "-l", "-i", iso.string()}, &plain), 0) << plain;
  EXPECT_NE(plain.find("README.TXT"), std::string::npos) << plain;
  std::string notice;
  ASSERT_EQ(platform::testing::runTool({isoinfo, "-i", iso.string(), "-x", "/README.TXT"}, &notice), 0);
  EXPECT_EQ(notice.rfind("Please Note: ", 0), 0u) << notice;
  ASSERT_EQ(platform::testing::runTool({isoinfo, "-J", "-l", "-i", iso.string()}, &joliet), 0) << joliet;
  for (const char* name : {"leaf.bin;1", "odd2049.bin;1", "empty.dat;1"})
    EXPECT_NE(joliet.find(name), std::string::npos) << name << "\n" << joliet;
  EXPECT_NE(joliet.find("Directory listing of /Empty folder/"), std::string::npos) << joliet;
  // The priority put the 2,049-byte file first: its extent comes before every other file's.
  {
    std::istringstream in(joliet);
    long oddExtent = -1, lowestOther = -1;
    for (std::string line; std::getline(in, line);) {
      const std::size_t open = line.find('['), close = line.find(']');
      if (line.empty() || line[0] != '-' || open == std::string::npos || close == std::string::npos) continue;
      std::istringstream fields(line.substr(0, open));
      std::vector<std::string> f;
      for (std::string w; fields >> w;) f.push_back(w);
      if (f.size() < 5 || f[4] == "0") continue;  // an empty file has no extent of its own
      const long extent = std::stol(line.substr(open + 1));
      if (line.find("odd2049.bin") != std::string::npos)
        oddExtent = extent;
      else if (lowestOther < 0 || extent < lowestOther)
        lowestOther = extent;
    }
    EXPECT_GT(oddExtent, 0) << joliet;
    EXPECT_LT(oddExtent, lowestOther) << joliet;
  }
  const fs::path extracted = out / "extracted";
  ASSERT_EQ(platform::testing::runTool(
                {xorriso, "-osirrox", "on", "-indev", iso.string(), "-extract", "/", extracted.string()}, &log),
            0)
      << log;
  for (const TreeFile& f : files) {
    ASSERT_TRUE(fs::exists(extracted / f.onDisc)) << f.onDisc << "\n" << log;
    EXPECT_EQ(platform::testing::readFile(extracted / f.onDisc), f.bytes) << f.onDisc;
  }
  EXPECT_TRUE(fs::is_directory(extracted / "Empty folder"));
  EXPECT_TRUE(fs::is_empty(extracted / "Empty folder"));
  // Nothing else came out: the files and the six folders.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(extracted), fs::recursive_directory_iterator()),
            long(files.size()) + 6);
}

}  // namespace e2e::datadisc
