/*
 * Checks the shell's helpers for size texts, disc times, file extensions and volume roots, mostly
 * by tables of input and expected text. The size texts depend on a decimal separator that is
 * shared state, so that test sets it before it compares and puts the point back at the end. The
 * volume tests work on real temporary folders, and the last one adds a bind mount and compares
 * three implementations of the same question.
 */
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "apps/discforge/shell/sys_utils.h"
#include "model/preferences/volume_info.h"
#include "platform/core/testing/test_env.h"
#include "platform/core/volume.h"

using namespace discforge::shell;

// Fractions are counted in sixteenths and cut, not rounded. 1024 + 128 bytes is 1 kb and 2/16,
// .125, shown as 1.12. 0xFFFFF is 1023 kb and 15/16, .9375, shown as 1023.9.
TEST(SizeText, FollowsTheSixteenthsTable) {
  setDecimalSeparator('.');
  struct Case {
    std::uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 kb"},
      {1536, "1.5 kb"},
      {1024 + 128, "1.12 kb"},
      {0xFFFFF, "1023.9 kb"},
      {1048576, "1 Mb"},
      {3670016, "3.5 Mb"},
      {(5u << 20) + (12u << 16), "5.75 Mb"},
      {(700ull << 20) + (15ull << 16), "700.9 Mb"},
      {(4096ull << 20), "4096 Mb"},  // beyond 32 bits: no wrap
  };
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.n), c.text) << c.n;
  EXPECT_EQ(FormatSignedByteSize(-1536), "-1.5 kb");
  EXPECT_EQ(FormatSignedByteSize(100), "100 bytes");
  setDecimalSeparator(',');
  EXPECT_EQ(FormatByteSize(1536), "1,5 kb");
  EXPECT_EQ(sixteenthsText(12), ",75");
  // One sixteenth gives no text at all, so such a size reads as a whole number.
  EXPECT_EQ(sixteenthsText(1), "");
  setDecimalSeparator('.');
}

TEST(SizeText, BlocksToMinutesSecondsFrames) {
  std::uint16_t m, s, f;
  // A second has 75 blocks and a minute 4500: 344250 = 76 * 4500 + 30 * 75, with no frames left
  // over. No lead-in offset is added.
  BlocksToMSF(344250, m, s, f);
  EXPECT_EQ((std::array<int, 3>{m, s, f}), (std::array<int, 3>{76, 30, 0}));
  BlocksToMSF(4500 + 75 * 2 + 74, m, s, f);
  EXPECT_EQ((std::array<int, 3>{m, s, f}), (std::array<int, 3>{1, 2, 74}));
}

// The result keeps the dot and the letter case. Four characters, as in name.text, or none after
// the dot count as no extension, and a dot in a folder name does not count.
TEST(Paths, ExtensionIsOneToThreeCharactersAfterTheLastDot) {
  struct Case {
    const char* path;
    const char* ext;
  } cases[] = {
      {"/a/SONG.WAV", ".WAV"}, {"layout.cl2", ".cl2"}, {"x.c", ".c"}, {"name.text", ""},
      {"ends.", ""},           {"/dir.d/file", ""},    {"noext", ""}, {"/a/b.tar.gz", ".gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileExtension(c.path), c.ext) << c.path;
  // No fixed length limit on paths.
  std::string longPath = "/" + std::string(300, 'a') + "/" + std::string(290, 'b') + ".cl2";
  EXPECT_EQ(GetFileExtension(longPath), ".cl2");
}

TEST(Paths, VolumeRootsAndRoots) {
  EXPECT_TRUE(IsVolumeRoot("/"));
  EXPECT_EQ(GetRootPathString("/"), "/");
  EXPECT_EQ(GetRootPathString(""), "");
  EXPECT_EQ(GetRootPathString("relative/path"), "");
  platform::testing::TempDir dir;
  EXPECT_FALSE(IsVolumeRoot(dir.path().string()));
  std::string root = GetRootPathString(dir.path().string());
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(dir.path().string().rfind(root, 0), 0u) << root;  // a prefix of the path
  // A path that does not exist yet gets the root of the folder it would lie in.
  EXPECT_EQ(GetRootPathString((dir.path() / "not" / "there").string()), root);
  EXPECT_TRUE(IsVolumeRoot(root));
}

// The shell, the preference model and platform give one answer for the same path, also across a
// bind mount (which the device number of a folder does not show).
TEST(Paths, OneVolumeRootEverywhereAcrossABindMount) {
  platform::testing::TempDir dir;
  // Symbolic links are resolved first, because the roots are compared with these paths as text.
  const std::filesystem::path real = std::filesystem::canonical(dir.path());
  std::filesystem::create_directories(real / "source" / "sub");
  std::filesystem::create_directories(real / "bound");
  const int rc = platform::testing::inPrivateMountNamespace([&] {
    if (::mount((real / "source").c_str(), (real / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) return 20;
    // The code tells which path failed and how: 31-35 for an empty root, 41-45 when the shell
    // differs, 51-55 when the preference model differs. For example, 42 is the shell's answer for
    // bound/sub, the second path.
    int code = 30;
    for (const std::filesystem::path& p :
         {real / "bound", real / "bound" / "sub", real / "bound" / "sub" / "new", real / "source" / "sub", real}) {
      ++code;
      const std::string root = platform::volumeRoot(p).string();
      if (root.empty()) return code;
      if (GetRootPathString(p.string()) != root) return code + 10;
      // The preference model ends a root with a slash. "/" already has one and must not get a
      // second.
      if (discforge::preferences::SystemVolumes().rootOf(p.string()) != (root == "/" ? root : root + "/"))
        return code + 20;
    }
    if (GetRootPathString((real / "bound" / "sub").string()) != (real / "bound").string()) return 61;
    if (!IsVolumeRoot((real / "bound").string()) || !IsVolumeRoot((real / "bound/").string())) return 62;
    // source holds the same folder as bound but is not a mount point itself, so only bound may
    // count as a root.
    if (IsVolumeRoot((real / "source").string()) || IsVolumeRoot((real / "bound" / "sub").string())) return 63;
    return 0;
  });
  EXPECT_EQ(rc, 0) << "90: no private mount namespace; 20: bind mount refused; 31-63: see the test";
}
