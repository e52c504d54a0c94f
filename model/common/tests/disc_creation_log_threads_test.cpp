// Two logs on one file from two threads, as the program's log and the driver's trace log are:
// every line stays whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "model/common/disc_creation_log.h"
#include "platform/core/testing/test_env.h"

namespace {

namespace fs = std::filesystem;
using common::CDiscCreationLog;

TEST(DiscCreationLogThreads, TwoWritersKeepLinesWhole) {
  platform::testing::TempDir dir;
  const fs::path file = dir / "shared.log";
  const std::string a(300, 'a'), b(700, 'b');
  auto writer = [&](const std::string& line) {
    CDiscCreationLog log;
    log.SetFileName(file.string());
    log.Enable(true);
    for (int i = 0; i < 400; ++i) log.WriteLine(line, true);
  };
  std::thread one(writer, a), two(writer, b);
  one.join();
  two.join();
  const auto bytes = platform::testing::readFile(file);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::map<std::string, int> seen;
  for (std::string line; std::getline(in, line);) ++seen[line];
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[a], 400);
  EXPECT_EQ(seen[b], 400);
}

}  // namespace
