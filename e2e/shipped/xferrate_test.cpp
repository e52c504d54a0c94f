// A source volume measured as slow: its files are copied to the temporary folder before the disc is
// written, found by the mount point that holds them even where the layout reaches them through a
// symbolic link. The shipped discforge from its .service file on an X server with a window manager
// (openbox) and a fresh HOME; the volume's mount point named by findmnt, the copy seen in the
// track buffer kept in the temporary folder (cmp), the disc judged by xorriso and md5sum.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace e2e::shipped {
namespace {

using platform::testing::findTool;

constexpr const char* kHomeVariable = "E2E_XFERRATE_HOME";

class XferRate : public ShippedDiscTest {
 protected:
  XferRate() : ShippedDiscTest(kHomeVariable, {"xorriso", "findmnt", "md5sum", "cmp"}) {}
  void TearDown() override {
    ShippedDiscTest::TearDown();
    std::error_code ec;
    if (!slowFolder.empty()) fs::remove_all(slowFolder, ec);
  }
  std::string toolSays(const std::vector<std::string>& argv) {
    std::string out;
    EXPECT_EQ(runTool(argv, &out), 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  std::string md5Of(const fs::path& file) {
    const std::string line = toolSays({findTool("md5sum"), file.string()});
    return line.substr(0, line.find(' '));
  }
  fs::path slowFolder;  // on the slow volume, removed at the end
};

// The volume /dev/shm (a mount of its own on Linux) measured at 50 KB/s, below any recording
// speed, under its mount point as findmnt names it; the layout takes a file of it through a link
// in the test's folder. With the track buffer kept ("RetainTrackBuffer"), the temporary folder
// afterwards holds the file's bytes: it was copied there before writing, not read while writing.
// The disc holds the file as it is.
TEST_F(XferRate, AFileOfASlowVolumeIsCopiedToTheTemporaryFolderFirst) {
  std::string pattern = "/dev/shm/discforge-xferrate-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  slowFolder = pattern;
  const std::string volume = toolSays({findTool("findmnt"), "-n", "-f", "-o", "TARGET", "-T", slowFolder.string()});
  ASSERT_EQ(volume, "/dev/shm") << "the test needs /dev/shm mounted as a volume of its own";
  ASSERT_NE(toolSays({findTool("findmnt"), "-n", "-f", "-o", "TARGET", "-T", work.string()}), volume);

  const fs::path temp = work / "temp";
  fs::create_directories(temp);
  platform::Profile profile;
  ASSERT_TRUE(profile.WriteProfileString("Settings", "TempDir", temp.string()).isOk());
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "bUseWindowsTempDir", 0).isOk());
  ASSERT_TRUE(profile.WriteProfileInt("Advanced", "RetainTrackBuffer", 1).isOk());
  ASSERT_TRUE(platform::RegistryKey(platform::Hive::currentUser,
                                    std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
                  .subKey(volume)
                  .setDword("Rate", 50)
                  .isOk());

  const std::uint64_t size = 8u << 20;
  {
    std::ofstream out(slowFolder / "BIG.BIN", std::ios::binary);
    out << bytesOf(size, 11);
  }
  fs::create_directory_symlink(slowFolder, work / "music");
  const fs::path big = work / "music" / "BIG.BIN";

  ASSERT_NO_FATAL_FAILURE(start());
  addTree(big);
  recordWithoutErrors();
  if (HasFatalFailure()) return;

  std::vector<fs::path> holding;
  for (const auto& e : fs::recursive_directory_iterator(temp))
    if (e.is_regular_file() && e.file_size() >= size &&
        runTool({findTool("cmp"), "-s", "-n", std::to_string(size), big.string(), e.path().string()}) == 0)
      holding.push_back(e.path());
  EXPECT_EQ(holding.size(), 1u) << "the temporary folder holds no copy of the slow volume's file";

  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  const fs::path files = extracted(work / "disc");
  EXPECT_EQ(md5Of(files / "BIG.BIN"), md5Of(big));
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_xferrate", true, true});
}
