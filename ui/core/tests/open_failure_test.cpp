// The message naming a document that could not be opened gives what the file system says first
// (missing, not a regular file, empty), else what the reader's archive cause tells; it never waits
// on a FIFO nobody writes.
#include "ui/core/open_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/archive.h"
#include "platform/core/testing/test_env.h"

namespace {

namespace fs = std::filesystem;
using platform::CArchiveException;

TEST(OpenFailure, NamesTheFileAndWhy) {
  platform::testing::TempDir dir;
  platform::testing::writeFile(dir.path() / "cut.vcl", {1, 2, 3});
  platform::testing::writeFile(dir.path() / "empty.vcl", {});
  struct Case {
    fs::path path;
    int cause;
    std::string why;
  };
  std::vector<Case> cases = {
      {dir.path() / "cut.vcl", platform::CArchiveException::endOfFile,
       "the file ends before the Video CD layout does; it may have been cut short"},
      {dir.path() / "cut.vcl", platform::CArchiveException::badIndex,
       "it is not a Video CD layout file, or it is damaged"},
      {dir.path() / "empty.vcl", platform::CArchiveException::endOfFile, "the file is empty"},
      {dir.path() / "missing.vcl", platform::CArchiveException::generic, "no such file or directory"},
  };
  for (const auto& [kind, path] : platform::testing::notFiles(dir.path()))
    cases.push_back({path, platform::CArchiveException::generic, "it is not a regular file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(ui::OpenFailureText(c.path, c.cause, QStringLiteral("Video CD layout")).toStdString(),
              c.path.string() + " could not be opened: " + c.why + ".");
  }
}

}  // namespace
