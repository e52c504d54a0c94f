// A source volume's transfer-rate record decides whether its files are copied to the temporary
// folder before the disc is written: a volume measured as slow has its file copied, a CD whose
// caching was turned off for its mount point has its file read while writing. The shipped discforge
// from its .service file on an X server with a window manager (openbox) and a fresh HOME; the
// volume's mount point named by findmnt or by the simulated drive, the copy seen in the track
// buffer kept in the temporary folder (its data by md5sum), the disc by xorriso and md5sum.
#include <gtest/gtest.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"

namespace e2e::shipped {
namespace {

using platform::testing::findTool;

constexpr const char* kHomeVariable = "E2E_XFERRATE_HOME";

class XferRate : public ShippedDiscTest {
 protected:
  XferRate() : ShippedDiscTest(kHomeVariable, {"xorriso", "findmnt", "md5sum", "genisoimage"}) {}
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
  // The temporary folder `temp`, its track buffer kept after the disc, and `volume`'s record.
  void measure(const fs::path& temp, const std::string& volume, const std::map<std::string, std::uint32_t>& values) {
    fs::create_directories(temp);
    platform::Profile profile;
    ASSERT_TRUE(profile.WriteProfileString("Settings", "TempDir", temp.string()).isOk());
    ASSERT_TRUE(profile.WriteProfileInt("Settings", "bUseWindowsTempDir", 0).isOk());
    ASSERT_TRUE(profile.WriteProfileInt("Advanced", "RetainTrackBuffer", 1).isOk());
    platform::RegistryKey key =
        platform::RegistryKey(platform::Hive::currentUser,
                              std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
            .subKey(volume);
    for (const auto& [name, value] : values) ASSERT_TRUE(key.setDword(name, value).isOk());
  }
  // The md5 sums of the files the kept track buffers in `temp` hold for a file of `size` bytes:
  // the disc's Mode 2 Form 1 sectors take it with an 8-byte CD-XA subheader before each 2048
  // bytes, left out here.
  std::vector<std::string> copiesIn(const fs::path& temp, std::uint64_t size) {
    std::vector<std::string> copies;
    for (const auto& e : fs::directory_iterator(temp)) {
      if (!e.is_regular_file() || e.file_size() != size + size / 2048 * 8) continue;
      std::ifstream in(e.path(), std::ios::binary);
      const fs::path data = work / ("data-of-" + e.path().filename().string());
      std::ofstream out(data, std::ios::binary);
      std::vector<char> sector(2056);
      while (in.read(sector.data(), std::streamsize(sector.size()))) out.write(sector.data() + 8, 2048);
      out.close();
      copies.push_back(md5Of(data));
    }
    return copies;
  }
  void discHolds(const fs::path& source) {
    ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
    EXPECT_EQ(md5Of(extracted(work / "disc") / source.filename()), md5Of(source));
  }
};

// The volume of the test's folder measured at 50 KB/s, below any recording speed, under its mount
// point as findmnt names it: an 8 MB file of it is copied to the temporary folder before writing
// (the kept track buffer holds its bytes), and the disc holds it as it is.
TEST_F(XferRate, AFileOfASlowVolumeIsCopiedToTheTemporaryFolderFirst) {
  const fs::path source = work / "source";
  fs::create_directories(source);
  const std::uint64_t size = 8u << 20;
  {
    std::ofstream out(source / "BIG.BIN", std::ios::binary);
    out << bytesOf(size, 11);
  }
  const std::string volume = toolSays({findTool("findmnt"), "-n", "-f", "-o", "TARGET", "-T", source.string()});
  ASSERT_NO_FATAL_FAILURE(measure(work / "temp", volume, {{"Rate", 50}}));
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(source / "BIG.BIN");
  recordWithoutErrors();
  if (HasFatalFailure()) return;
  EXPECT_EQ(copiesIn(work / "temp", size), std::vector<std::string>{md5Of(source / "BIG.BIN")})
      << "the temporary folder holds no copy of the file";
  discHolds(source / "BIG.BIN");
}

// A CD in the CD-ROM drive whose record, under the drive's mount point, says 5000 KB/s with
// "Enable Caching" 0 (the Drive Transfer Rate dialog's box cleared): its 8 MB file is read while
// the disc is written, so the temporary folder holds no copy of it; the disc holds it as it is.
TEST_F(XferRate, AFileOfACdWithCachingOffIsReadWhileWriting) {
  const fs::path source = work / "source";
  fs::create_directories(source);
  const std::uint64_t size = 8u << 20;
  {
    std::ofstream out(source / "BIG.BIN", std::ios::binary);
    out << bytesOf(size, 13);
  }
  const fs::path mounted = insertDataCd(source);
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(measure(work / "temp", mounted.string(), {{"Rate", 5000}, {"Enable Caching", 0}}));
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(mounted / "BIG.BIN");
  recordWithoutErrors();
  if (HasFatalFailure()) return;
  EXPECT_EQ(copiesIn(work / "temp", size), std::vector<std::string>{}) << "the CD's file was copied";
  discHolds(source / "BIG.BIN");
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_xferrate", true, true});
}
