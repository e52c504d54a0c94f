// The image check looks at the user's file without asking to write it: a file its reader may only
// read passes, unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apps/discdup/core/image_check.h"
#include "apps/discdup/tests/image_files.h"
#include "platform/core/testing/test_env.h"

namespace discdup {
namespace {

namespace fs = std::filesystem;

TEST(ImageCheck, AFileThatMayOnlyBeReadPassesUnchanged) {
  platform::testing::TempDir dir;
  // A folder and file others may read and enter, but nobody but the owner write.
  const fs::path folder = dir.path() / "images";
  fs::create_directories(folder);
  const fs::path image = folder / "Disc.CIF";
  testing::WriteForms(image);
  const auto before = platform::testing::readFile(image);
  ::chmod(image.c_str(), 0444);
  for (fs::path p = folder; p != p.parent_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 0001) == 0 && p.string().rfind(dir.path().string(), 0) == 0)
      ::chmod(p.c_str(), st.st_mode | 0005);
  }
  // The check runs as a user without write permission (root writes anything).
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const unsigned r = CheckImageFile(image.string(), [](const std::string&) { return platform::DriveType::fixed; });
    ::_exit(r == 0 ? 0 : r == 7029 ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused as no image";
  EXPECT_EQ(platform::testing::readFile(image), before);
}

}  // namespace
}  // namespace discdup
