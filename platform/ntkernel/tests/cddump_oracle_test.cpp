// cddump reads the data track of a mixed disc (genisoimage's ISO and a sox audio track) through
// "\Device\CdRom0" of the drives in the "devices" key; isoinfo lists the dump's files.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"

namespace {

using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;

// Builds a mixed-mode disc from a generated ISO and a sox tone, registers it in the registry as a
// simulated CD-ROM drive, and runs cddump on it as a separate program. The registry keys carry the
// drive's description to that program, so the disc image and the keys have to exist before the
// first run. The dump is then compared with the source ISO and listed by isoinfo, and later runs
// reuse the same dump path.
const std::string kTool = std::string(DISCFORGE_BINARY_DIR) + "/bin/cddump";

class CdDump : public platform::testing::HomeFixture {};

TEST_F(CdDump, DataTrackThroughCdRom0ListsTheIsoFiles) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  TempDir dir;
  std::filesystem::create_directories(dir / "tree" / "DOCS");
  platform::testing::writeFile(dir / "tree" / "DOCS" / "README.TXT", std::vector<std::uint8_t>(5000, 'r'));
  // 123456 bytes are 60 full 2048-byte blocks and part of a 61st, so the file does not end on a
  // block boundary.
  platform::testing::writeFile(dir / "tree" / "TABLE.DAT", std::vector<std::uint8_t>(123456, 0x5A));
  std::string out;
  ASSERT_EQ(runTool({genisoimage, "-quiet", "-o", (dir / "data.iso").string(), (dir / "tree").string()}, &out), 0)
      << out;
  ASSERT_EQ(runTool({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw",
                     (dir / "a.raw").string(), "synth", "4", "sine", "300"},
                    &out),
            0)
      << out;
  std::ofstream(dir / "in.cue")
      << "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
         "FILE \"a.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
  ASSERT_TRUE(scsi::loadCue(dir / "in.cue", dir / "mixed.disc").isOk());

  platform::RegKey devices, cd;
  ASSERT_TRUE(platform::RegKey::create(platform::Hive::localMachine, scsi::kDevicesKey, devices).isOk());
  // The part after "sim:" names the subkey created next, which holds the drive's kind and disc
  // file.
  ASSERT_TRUE(devices.setString("drive1", "sim:Reader").isOk());
  ASSERT_TRUE(devices.createSubKey("Reader", cd).isOk());
  ASSERT_TRUE(cd.setString("kind", "cdrom").isOk());
  ASSERT_TRUE(cd.setString("discFile", (dir / "mixed.disc").string()).isOk());

  const std::string dump = (dir / "dump.iso").string();
  ASSERT_EQ(runTool({kTool, "\\Device\\CdRom0", dump}, &out), 0) << out;
  // Whole-file equality also fixes the length: a dump that ran on into the pregap or the audio
  // track would fail here.
  EXPECT_EQ(readFile(dump), readFile(dir / "data.iso"));
  ASSERT_EQ(runTool({isoinfo, "-l", "-i", dump}, &out), 0) << out;
  EXPECT_NE(out.find("TABLE.DAT;1"), std::string::npos) << out;
  EXPECT_NE(out.find("README.TXT;1"), std::string::npos) << out;
  EXPECT_NE(out.find("Directory listing of /DOCS/"), std::string::npos) << out;

  // Blocks by number, and the errors a user meets.
  ASSERT_EQ(runTool({kTool, "\\device\\cdrom0", dump, "16", "1"}, &out), 0) << out;
  // ISO 9660 puts the primary volume descriptor in block 16, with a type byte first and "CD001" in
  // bytes 1 to 5.
  const auto pvd = readFile(dump);
  ASSERT_EQ(pvd.size(), 2048u);
  EXPECT_EQ(std::string(pvd.begin() + 1, pvd.begin() + 6), "CD001");
  EXPECT_EQ(runTool({kTool, "\\Device\\CdRom1", dump}, &out), 1);
  EXPECT_NE(out.find("no device"), std::string::npos) << out;
  EXPECT_EQ(runTool({kTool, "\\Device\\CdRom0", dump, "x", "1"}, &out), 1);
  // Block 900000 lies far beyond this small disc, so the device opens but the read fails.
  EXPECT_EQ(runTool({kTool, "\\Device\\CdRom0", dump, "900000", "1"}, &out), 1);
  EXPECT_NE(out.find("cannot be read"), std::string::npos) << out;
}

}  // namespace
