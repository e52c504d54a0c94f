// The CD-i file list: the default files in order with their kinds, the sectors a layout takes by
// kind, and the switch that follows the start-up file's presence.
#include "apps/vcdforge/build/cdi_files.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace pt = platform::testing;

TEST(CdiFiles, DefaultsLayOutByKindAndTheSwitchFollowsTheStartupFile) {
  pt::TempDir dir;
  CdiFileList list;
  list.LoadDefaults(dir.path().string());
  ASSERT_EQ(list.GetSize(), 7);
  const char* names[] = {"cdi_vcd.app",  "cdi_font.fnt", "cdi_cc.fnt", "cdi_pvol.dat",
                         "cdi_nvol.dat", "cdi_a32.rtf",  "cdi_bum.dat"};
  const std::uint8_t kinds[] = {1, 2, 2, 2, 2, 3, 3};
  for (int i = 0; i < 7; ++i) {
    std::string path;
    std::uint8_t kind = 0;
    ASSERT_EQ(list.GetAt(i, path, kind), i);
    EXPECT_EQ(path, (dir.path() / names[i]).string());
    EXPECT_EQ(kind, kinds[i]) << names[i];
  }
  EXPECT_EQ(list.GetStartupFile(), (dir.path() / "cdi_vcd.app").string());
  EXPECT_FALSE(DefaultWriteCdiApplication(dir.path().string()));

  // A real-time file of 2,333 bytes takes two sectors, a normal one of 2,048 one; missing files none.
  pt::writeFile(dir.path() / "cdi_a32.rtf", std::vector<std::uint8_t>(2333, 1));
  pt::writeFile(dir.path() / "cdi_font.fnt", std::vector<std::uint8_t>(2048, 1));
  EXPECT_EQ(list.LayOut(400), 403u);
  EXPECT_EQ(list.StartSector(), 400u);
  pt::writeFile(dir.path() / "cdi_vcd.app", std::vector<std::uint8_t>(1, 1));
  EXPECT_TRUE(DefaultWriteCdiApplication(dir.path().string()));

  std::string path;
  std::uint8_t kind = 0;
  EXPECT_EQ(list.RemoveAt(0), 0);
  EXPECT_EQ(list.RemoveAt(6), -1);
  EXPECT_EQ(list.GetAt(6, path, kind), -1);
  EXPECT_EQ(list.GetStartupFile(), "");
}

}  // namespace
}  // namespace vcdforge
