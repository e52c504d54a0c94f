// The files of the disc in a simulated drive, as programs read them through the file system:
// discs made by genisoimage and vcdimager, the files judged against the trees they were made of
// (md5sum), blkid's label and identifier of the same image, and ffprobe's frames of a Video CD's
// MPEG track beside those of the MPEG file it was made of.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/core/volume.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"

namespace scsi {
namespace {

namespace fs = std::filesystem;
using platform::testing::runTool;

std::string ran(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(runTool(argv, &out), 0) << argv[0] << ": " << out;
  return out;
}

// Every entry's relative path and each file's md5sum, as find and md5sum list them.
std::string treeDigest(const fs::path& root) {
  return ran({"/bin/sh", "-c",
              "cd \"$1\" && find . -mindepth 1 | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | "
              "xargs -0 -r md5sum",
              "sh", root.string()});
}

void fill(const fs::path& file, std::size_t bytes, unsigned seed) {
  fs::create_directories(file.parent_path());
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * seed + (i >> 11));
  platform::testing::writeFile(file, data);
}

class DiscFilesOracle : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(seedDevices().isOk());
  }
  fs::path shown() {
    fs::path folder;
    const Result r = mountedFolder("sim:CD-ROM", folder);
    EXPECT_TRUE(r.isOk()) << r.message();
    return folder;
  }
};

// A Photo CD's names (ISO names, no Joliet) and a Joliet tree with names outside ASCII, nested
// and empty folders: each shown whole and read-only, with the label and identifier blkid reads.
TEST_F(DiscFilesOracle, TheDiscsFilesReadAsTheTreeTheyWereMadeOf) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(blkid, "blkid");
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::size_t>> files;
  };
  const std::vector<Case> cases = {
      {"iso names",
       {"-V", "PHOTO_CD"},
       {{"PHOTO_CD/INFO.PCD", 2048}, {"PHOTO_CD/IMAGES/IMG0001.PCD", 300000}, {"README", 17}, {"CDI/CDI_IMAG.RTF", 0}}},
      {"joliet",
       {"-J", "-V", "Holiday 2024"},
       {{"Photos/2024 Spring/Ünïcødé bloom.bin", 2049 * 3 + 7},
        {"Read me first.txt", 40},
        {"Empty folder/", 0},
        {"a/b/c/d/deep.dat", 5000}}},
      // Rock Ridge's names come before Joliet's, as Linux shows them.
      {"rock ridge",
       {"-r", "-J", "-V", "photos"},
       {{"photo_cd/info.pcd", 2048}, {"photo_cd/images/img0001.pcd", 70000}, {"Mixed Case Name.txt", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path tree = home() / c.what / "tree";
    unsigned seed = 3;
    for (const auto& [name, bytes] : c.files) {
      if (name.back() == '/')
        fs::create_directories(tree / name);
      else
        fill(tree / name, bytes, seed += 4);
    }
    const fs::path iso = home() / c.what / "disc.iso", disc = home() / c.what / "disc.disc";
    std::vector<std::string> argv{genisoimage, "-quiet"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {"-o", iso.string(), tree.string()});
    ran(argv);
    ASSERT_TRUE(loadIso(iso, disc).isOk());
    ASSERT_TRUE(insertDisc("sim:CD-ROM", disc).isOk());

    const fs::path folder = shown();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(treeDigest(folder), treeDigest(tree));
    const fs::path any = folder / c.files.front().first;
    // A disc is read-only: nobody may write its files or folders (the modes; root may all the same).
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    EXPECT_EQ(fs::status(any).permissions() & kWrite, fs::perms::none);
    EXPECT_EQ(fs::status(any.parent_path()).permissions() & kWrite, fs::perms::none);

    platform::VolumeInfo v;
    ASSERT_TRUE(platform::volumeInfo(any, v).isOk());
    EXPECT_EQ(v.mountPoint, folder);
    EXPECT_EQ(v.driveType, platform::DriveType::cdrom);
    EXPECT_TRUE(v.readOnly && v.removable);
    std::string label = ran({blkid, "-p", "-o", "value", "-s", "LABEL", iso.string()});
    std::string uuid = ran({blkid, "-p", "-o", "value", "-s", "UUID", iso.string()});
    label.erase(label.find_last_not_of('\n') + 1);
    uuid.erase(uuid.find_last_not_of('\n') + 1);
    EXPECT_EQ(v.label, label);
    EXPECT_EQ(v.uuid, uuid);
    EXPECT_EQ(platform::volumeRoot(any), folder);
  }
}

// The folder follows the drive: a disc without files shows none, an ejected drive none, a disc
// file made anew its new files; a damaged file system is refused and shows nothing.
TEST_F(DiscFilesOracle, TheFolderFollowsTheDiscInTheDrive) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  const fs::path first = home() / "first", second = home() / "second";
  fill(first / "FIRST.TXT", 100, 5);
  fill(second / "SECOND.TXT", 200, 7);
  const fs::path disc = home() / "d.disc";
  ran({genisoimage, "-quiet", "-o", (home() / "1.iso").string(), first.string()});
  ran({genisoimage, "-quiet", "-o", (home() / "2.iso").string(), second.string()});

  EXPECT_TRUE(shown().empty());  // the seeded blank disc
  ASSERT_TRUE(loadIso(home() / "1.iso", disc).isOk());
  ASSERT_TRUE(insertDisc("sim:CD-ROM", disc).isOk());
  const fs::path folder = shown();
  EXPECT_EQ(treeDigest(folder), treeDigest(first));
  ASSERT_TRUE(loadIso(home() / "2.iso", disc).isOk());  // the same file, made anew
  EXPECT_EQ(treeDigest(shown()), treeDigest(second));
  ASSERT_TRUE(insertDisc("sim:CD-ROM", "").isOk());
  EXPECT_TRUE(shown().empty());
  EXPECT_FALSE(fs::exists(folder));

  // The root folder's extent far past the end of the disc.
  std::vector<std::uint8_t> bytes = platform::testing::readFile(home() / "1.iso");
  bytes[16 * 2048 + 156 + 2 + 2] = 0x7F;
  platform::testing::writeFile(home() / "bad.iso", bytes);
  ASSERT_TRUE(loadIso(home() / "bad.iso", disc).isOk());
  ASSERT_TRUE(insertDisc("sim:CD-ROM", disc).isOk());
  fs::path none;
  EXPECT_FALSE(mountedFolder("sim:CD-ROM", none).isOk());
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(fs::exists(folder));
}

// A Video CD by vcdimager: its MPEG track reads as the system showed it, a RIFF CDXA file of raw
// sectors, in which ffprobe finds the frames of the MPEG file the disc was made of.
TEST_F(DiscFilesOracle, AVideoCdsMpegTrackReadsAsRiffCdxa) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  REQUIRE_TOOL(ffprobe, "ffprobe");
  REQUIRE_TOOL(vcdimager, "vcdimager");
  const fs::path mpg = home() / "clip.mpg", bin = home() / "vcd.bin", cue = home() / "vcd.cue";
  ran({ffmpeg, "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=352x240:rate=30000/1001", "-t", "2", "-target",
       "ntsc-vcd", mpg.string()});
  ran({"/bin/sh", "-c", "cd \"$1\" && \"$2\" -t vcd2 -c \"$3\" -b \"$4\" \"$5\"", "sh", home().string(), vcdimager,
       cue.string(), bin.string(), mpg.string()});
  ASSERT_TRUE(loadCue(cue, home() / "vcd.disc").isOk());
  ASSERT_TRUE(insertDisc("sim:CD-ROM", home() / "vcd.disc").isOk());
  const fs::path folder = shown();
  ASSERT_FALSE(folder.empty());
  const fs::path dat = folder / "MPEGAV" / "AVSEQ01.DAT";
  const std::vector<std::uint8_t> bytes = platform::testing::readFile(dat);
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "CDXAfmt ");
  EXPECT_EQ((bytes.size() - 44) % 2352, 0u);
  EXPECT_TRUE(fs::exists(folder / "VCD" / "INFO.VCD"));
  auto frames = [&](const fs::path& p) {
    return ran({ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=nb_read_frames", "-of", "csv=p=0", p.string()});
  };
  EXPECT_EQ(frames(dat), frames(mpg));
}

}  // namespace
}  // namespace scsi
