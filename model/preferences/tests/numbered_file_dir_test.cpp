/*
 * Checks how numbered file names are handed out in a folder, released and cleaned up. A request
 * takes the lowest number that is neither registered nor present on disk and normally creates the
 * file at once; the object then remembers it until it is released. Whether release and destruction
 * also delete the file depends on the ownership setting. Each test works in its own temporary
 * folder and checks the files there as well as the return values.
 */
#include "model/preferences/numbered_file_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"

namespace discforge::preferences {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using platform::testing::writeFile;

// The answers are fixed and unlikely for a real temporary folder, so a test can tell that root and
// free space come from the probe and not from the system.
struct FixedVolumes : VolumeProbe {
  DriveType driveType(const std::string&) const override { return DriveType::fixed; }
  std::string rootOf(const std::string&) const override { return "/mnt/work/"; }
  std::uint64_t freeBytes(const std::string&) const override { return 123456789012ull; }
};

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

TEST(NumberedFileDir, SkipsNumbersThatExistWithAnyExtensionAndCreatesNamesExclusively) {
  TempDir dir;
  writeFile(dir / "CDWO0000.TMP", {1});
  writeFile(dir / "CDWO0002.XYZ", {2});
  writeFile(dir / "CDWO0004", {});       // no extension at all still matches CDWO0004.*
  writeFile(dir / "CDWO00051.TMP", {});  // five digits: not number 5
  writeFile(dir / "cdwo0006.TMP", {});   // other case: another name
  CNumberedFileDir files(dir.path().string(), "CDWO", "TMP");

  std::vector<std::string> got;
  // Numbers 0, 2 and 4 are taken on disk. The four requests therefore get 1, 3, 5 and 6, as
  // neither the five-digit name nor the lower-case one counts.
  for (int i = 0; i < 4; ++i) {
    std::string name;
    ASSERT_TRUE(files.MakeNewFileName(name).isOk());
    got.push_back(fileName(name));
    // The file must already exist when the name is returned, empty and readable by its owner only;
    // that is what reserves the name against other processes.
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0) << name << " was not created";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"CDWO0001.TMP", "CDWO0003.TMP", "CDWO0005.TMP", "CDWO0006.TMP"}));
  EXPECT_EQ(platform::testing::readFile(dir / "CDWO0000.TMP"), std::vector<std::uint8_t>{1});
}

TEST(NumberedFileDir, ReleasedNumberComesBackAndItsFileIsDeleted) {
  TempDir dir;
  CNumberedFileDir files(dir.path().string(), "CDWO", "TMP");
  // The three names take numbers 0, 1 and 2; releasing 1 leaves a gap that the next request must
  // fill before it goes on to 3.
  std::string n0, n1, n2, again;
  ASSERT_TRUE(files.MakeNewFileName(n0).isOk());
  ASSERT_TRUE(files.MakeNewFileName(n1).isOk());
  ASSERT_TRUE(files.MakeNewFileName(n2).isOk());
  EXPECT_FALSE(files.ReleaseFile(dir.path().string() + "/cdwo0001.tmp"));  // exact names only
  EXPECT_TRUE(fs::exists(n1));
  EXPECT_TRUE(files.ReleaseFile(n1));
  EXPECT_FALSE(fs::exists(n1));
  EXPECT_FALSE(files.ReleaseFile(n1));
  ASSERT_TRUE(files.MakeNewFileName(again).isOk());
  EXPECT_EQ(again, n1);
  EXPECT_EQ(files.GetUsedCount(), 3u);
}

TEST(NumberedFileDir, ReleasingANameNeverHandedOutDeletesNothing) {
  TempDir dir;
  writeFile(dir / "CDWO0007.TMP", {7});
  CNumberedFileDir files(dir.path().string(), "CDWO", "TMP");
  // The name fits the prefix and extension, but this object did not hand it out, so the file
  // belongs to someone else.
  EXPECT_FALSE(files.ReleaseFile((dir / "CDWO0007.TMP").string()));
  EXPECT_TRUE(fs::exists(dir / "CDWO0007.TMP"));
}

TEST(NumberedFileDir, CutsPrefixAndExtensionAndKeepsEmptyExtensionsAsTrailingDot) {
  TempDir dir;
  CNumberedFileDir six(dir.path().string(), "ABCDEF", "TEMP");
  // The prefix is cut to four characters and the extension to three. The pattern, not given here,
  // follows the extension after the cut.
  EXPECT_EQ(six.GetPrefix(), "ABCD");
  EXPECT_EQ(six.GetExtension(), "TEM");
  EXPECT_EQ(six.GetPattern(), "TEM");
  std::string name;
  ASSERT_TRUE(six.MakeNewFileName(name).isOk());
  EXPECT_EQ(fileName(name), "ABCD0000.TEM");

  // An explicit pattern is kept apart from the extension, which may then be empty.
  CNumberedFileDir cache(dir.path().string(), "CDMC", "", "*");
  cache.SetOwnsFiles(false);
  cache.SetReservation(CNumberedFileDir::Reservation::nameOnly);
  cache.RegisterNumber(dir.path().string() + "/CDMC0000.", 0);
  // The numbers run from 0 to 9999, so 10000 is out of range and takes no place. Only 0 is
  // registered, and the next name gets 1.
  cache.RegisterNumber(dir.path().string() + "/CDMC9999.", 10000);  // ignored
  ASSERT_TRUE(cache.MakeNewFileName(name).isOk());
  EXPECT_EQ(fileName(name), "CDMC0001.");
  EXPECT_FALSE(fs::exists(name));  // names only: the owner creates its own files
  EXPECT_EQ(cache.GetPattern(), "*");
}

TEST(NumberedFileDir, NotOwningKeepsFilesOnReleaseAndDestruction) {
  TempDir dir;
  std::string a, b;
  {
    CNumberedFileDir files(dir.path().string(), "CDMC", "WAV");
    files.SetOwnsFiles(false);
    ASSERT_TRUE(files.MakeNewFileName(a).isOk());
    ASSERT_TRUE(files.MakeNewFileName(b).isOk());
    // Release succeeds because the number is given back, even though the file stays.
    EXPECT_TRUE(files.ReleaseFile(a));
  }
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
}

TEST(NumberedFileDir, DestructionDeletesEveryOwnedFileStillHandedOut) {
  TempDir dir;
  std::string a, b;
  {
    CNumberedFileDir files(dir.path().string(), "CDWO", "TMP");
    ASSERT_TRUE(files.MakeNewFileName(a).isOk());
    ASSERT_TRUE(files.MakeNewFileName(b).isOk());
  }
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
}

TEST(NumberedFileDir, ReleaseAllTriesEveryFileAndNamesTheOnesItCouldNotDelete) {
  TempDir dir;
  CNumberedFileDir files(dir.path().string(), "CDWO", "TMP");
  std::string a, b;
  // This takes number 0. With 1 registered below for the folder, the next request gets 2, so the
  // folder lies between two files that can be deleted.
  ASSERT_TRUE(files.MakeNewFileName(a).isOk());
  // A folder under a handed-out name cannot be unlinked, whoever runs the test.
  const std::string stuck = dir.path().string() + "/CDWO0001.TMP";
  fs::create_directory(stuck);
  writeFile(fs::path(stuck) / "inside", {1});
  files.RegisterNumber(stuck, 1);
  ASSERT_TRUE(files.MakeNewFileName(b).isOk());
  const std::string gone = dir.path().string() + "/CDWO0003.TMP";  // already deleted: fine
  files.RegisterNumber(gone, 3);

  platform::Result r = files.ReleaseAll();
  EXPECT_FALSE(r.isOk());
  // The message names the file that failed and leaves out number 3: a file that is already gone
  // counts as deleted.
  EXPECT_NE(r.message().find("CDWO0001.TMP"), std::string::npos) << r.message();
  EXPECT_EQ(r.message().find("CDWO0003.TMP"), std::string::npos) << r.message();
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));  // after the failure, still tried
  // The numbers are given up even where the deletion failed.
  EXPECT_EQ(files.GetUsedCount(), 0u);
}

TEST(NumberedFileDir, SetDirectoryChecksTheFolderAndNeverChangesTheCurrentDirectory) {
  TempDir dir;
  fs::create_directory(dir / "work");
  writeFile(dir / "plain", {});
  FixedVolumes volumes;
  const fs::path cwd = fs::current_path();

  // The nullopt leaves the pattern to its default, so that the probe can be passed after it.
  CNumberedFileDir files((dir / "work").string(), "CDWO", "TMP", std::nullopt, volumes);
  EXPECT_EQ(files.GetDirectory(), (dir / "work").string() + "/");
  EXPECT_EQ(files.GetRootPath(), "/mnt/work/");
  EXPECT_EQ(files.GetFreeSpace(), 123456789012ull);

  struct Case {
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {(dir / "missing").string(), false},
      {(dir / "plain").string(), false},
      {"", false},
      {dir.path().string() + "/", true},
  };
  for (const Case& c : cases) {
    // A refused folder must leave the previous one in force, so it is noted before each attempt.
    const std::string before = files.GetDirectory();
    platform::Result r = files.SetDirectory(c.path);
    EXPECT_EQ(r.isOk(), c.ok) << c.path << ": " << r.message();
    if (!c.ok) {
      EXPECT_EQ(files.GetDirectory(), before) << c.path;
    }
    EXPECT_EQ(fs::current_path(), cwd);
  }
  // The path was given with its slash and did not get a second one.
  EXPECT_EQ(files.GetDirectory(), dir.path().string() + "/");

  // A relative path is resolved when it is set. The current directory is put back before the
  // result is read, so a path resolved later would point elsewhere.
  fs::current_path(dir.path());
  EXPECT_TRUE(files.SetDirectory("work").isOk());
  fs::current_path(cwd);
  EXPECT_EQ(files.GetDirectory(), (dir / "work").string() + "/");
}

TEST(NumberedFileDir, UnusableFolderHandsOutNoName) {
  TempDir dir;
  CNumberedFileDir none((dir / "missing").string(), "CDWO", "TMP");
  // Starts with text in it to show that a failed request empties the name instead of leaving the
  // old value.
  std::string name = "stale";
  EXPECT_EQ(none.GetDirectory(), "");
  EXPECT_FALSE(none.MakeNewFileName(name).isOk());
  EXPECT_EQ(name, "");
  EXPECT_EQ(none.GetFreeSpace(), 0u);

  fs::create_directory(dir / "gone");
  // The folder is usable at construction and disappears afterwards, so the failure has to show up
  // in the request itself.
  CNumberedFileDir later((dir / "gone").string(), "CDWO", "TMP");
  fs::remove(dir / "gone");
  EXPECT_FALSE(later.MakeNewFileName(name).isOk());
}

TEST(NumberedFileDir, AllTenThousandNumbersTakenGivesNoName) {
  TempDir dir;
  CNumberedFileDir files(dir.path().string(), "CDWO", "TMP");
  // Fills the numbers in memory only; no files are needed for them to count as taken.
  for (unsigned n = 0; n < CNumberedFileDir::kMaxNumbers; ++n) files.RegisterNumber("x" + std::to_string(n), n);
  std::string name;
  platform::Result r = files.MakeNewFileName(name);
  EXPECT_EQ(r.code(), platform::Errc::alreadyExists);
  EXPECT_EQ(name, "");
  // The refused request must not have created a file either.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace discforge::preferences
