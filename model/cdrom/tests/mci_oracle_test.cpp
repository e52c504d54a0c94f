// The native back-end over the system's CD-ROM ioctls, answered from a simulated drive's disc:
// its table of contents is the one cd-info lists for the disc's BIN/CUE export; it plays, pauses,
// resumes and reports positions; it offers one drive and no sector access.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "model/cdrom/tests/fake_ioctls.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/disc_image.h"

namespace cdrom::testing {
namespace {

using platform::testing::runTool;

// Builds a disc of one data track and two audio tracks with outside tools, then puts the fake
// ioctls over its description. Each test creates its own mci_cl on the raw pointer from ioctls_,
// which the fixture keeps alive until the test body has ended.
class NativeDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL(sox, "sox");
    REQUIRE_TOOL(genisoimage, "genisoimage");
    const auto d = dir_.path();
    std::filesystem::create_directories(d / "tree");
    std::ofstream(d / "tree" / "A.TXT") << "a";
    ASSERT_EQ(runTool({genisoimage, "-quiet", "-o", (d / "data.iso").string(), (d / "tree").string()}), 0);
    // Three seconds make 225 blocks and two seconds make 150, so moving 100 blocks into track 2
    // stays inside that track.
    for (auto [name, seconds] : {std::pair{"a1.raw", "3"}, std::pair{"a2.raw", "2"}})
      ASSERT_EQ(runTool({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw",
                         (d / name).string(), "synth", seconds, "sine", "440"}),
                0);
    // The cue names its files without a folder, so it is written beside them. The pregap adds two
    // seconds, 150 blocks, ahead of the audio of track 2.
    std::ofstream(d / "in.cue") << "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                   "FILE \"a1.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                   "    INDEX 01 00:00:00\n"
                                   "FILE \"a2.raw\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";
    ASSERT_TRUE(scsi::loadCue(d / "in.cue", d / "d.disc").isOk());
    ASSERT_TRUE(scsi::DiscFile::open(d / "d.disc", file_).isOk());
    ioctls_ = std::make_unique<DiscIoctls>(file_.description());
  }

  // Members are destroyed in reverse order, so the temporary folder goes last, after the disc file
  // opened from it.
  platform::testing::TempDir dir_;
  scsi::DiscFile file_;
  std::unique_ptr<DiscIoctls> ioctls_;
};

// Checks the back-end against an independent reader: the same disc is exported as BIN/CUE, cd-info
// lists it, and both tables must agree.
TEST_F(NativeDrive, TableOfContentsIsTheOneCdInfoLists) {
  REQUIRE_TOOL(cdInfo, "cd-info");
  ASSERT_TRUE(scsi::exportBinCue(file_, dir_ / "out.bin", dir_ / "out.cue").isOk());
  std::string info;
  ASSERT_EQ(runTool({cdInfo, "--no-header", "--cue-file", (dir_ / "out.cue").string()}, &info), 0) << info;
  // Captures the track number, the three MSF fields and the type word; the plain block number
  // between them is matched but not kept.
  const std::regex line(R"(^\s*(\d+): (\d\d):(\d\d):(\d\d)\s+\d+ (\w+))");
  std::vector<std::pair<std::uint32_t, bool>> listed;  // start, data
  std::istringstream in(info);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line))
      listed.push_back({std::stoul(m[2]) * 4500 + std::stoul(m[3]) * 75 + std::stoul(m[4]), m[5] == "data"});
  }
  // Three tracks plus the lead-out, whose address closes the last track. The indexing below relies
  // on this count.
  ASSERT_EQ(listed.size(), 4u) << info;

  mci_cl mci(ioctls_.get());
  // Drives count from 1 here. The next test passes 0 and also gets /dev/sr0, the only device the
  // fake opens.
  ASSERT_EQ(mci.OpenDrive(1), 0);
  ASSERT_EQ(mci.ReadDiscInfo(), 0);
  const discInfo_cl& d = *mci.GetDiscInfo(0);
  ASSERT_EQ(d.trackCount, 3);
  EXPECT_EQ(d.firstStart, listed[0].first);
  EXPECT_EQ(d.endAddress, listed[3].first);
  EXPECT_EQ(d.playLength, listed[3].first - listed[0].first);
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t + 1);
    EXPECT_EQ(d.tracks[t].start, listed[t].first);
    // A track's length runs to the next start, so the last track is measured against the lead-out
    // entry.
    EXPECT_EQ(d.tracks[t].length, listed[t + 1].first - listed[t].first);
    // The back-end reduces the control bits to a flag: 1 for data, 0 for audio.
    EXPECT_EQ(d.tracks[t].control, listed[t].second ? 1 : 0);
  }
  EXPECT_EQ(d.signature, d.ComputeSignature());
  EXPECT_EQ(mci.state, 3);
}

TEST_F(NativeDrive, PlaysPausesResumesAndReportsPositions) {
  mci_cl mci(ioctls_.get());
  ASSERT_EQ(mci.OpenDrive(0), 0);
  ASSERT_EQ(mci.ReadDiscInfo(), 0);
  const discInfo_cl& d = *mci.GetDiscInfo(0);
  std::uint16_t caps = 0;
  ASSERT_EQ(mci.GetDeviceCaps(&caps), 0);
  EXPECT_EQ(caps, 1 | 2);

  // With 0 as the second argument, play runs from track 2 to the end of the disc.
  ASSERT_EQ(mci.PlayTrack(2, 0, 0), 0);
  ASSERT_EQ(ioctls_->plays.size(), 1u);
  EXPECT_EQ(ioctls_->plays[0].first, d.tracks[1].start);
  EXPECT_EQ(ioctls_->plays[0].second, d.endAddress);
  std::uint16_t disc = 0;
  int audio = 0;
  ASSERT_EQ(mci.GetStatus(&disc, &audio), 0);
  EXPECT_EQ(disc, 1);
  // The audio status is 2 while playing, 3 when paused and 1 after a stop, as the later checks
  // show.
  EXPECT_EQ(audio, 2);

  ioctls_->advance(100);
  std::uint8_t track = 0, index = 0;
  int pos = 0;
  // This position counts from the start of the track, so it equals the blocks advanced;
  // GetPlayPosition below, called with 0, gives the address on the disc.
  ASSERT_EQ(mci.GetTrackPosition(&track, &pos, 1), 0);
  EXPECT_EQ(track, 2);
  EXPECT_EQ(pos, 100);
  ASSERT_EQ(mci.GetPlayPosition(&track, &index, &pos, 0), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(static_cast<std::uint32_t>(pos), d.tracks[1].start + 100);

  ASSERT_EQ(mci.PauseAudio(), 0);
  EXPECT_TRUE(mci.paused);
  // The pause position is kept as a packed MSF value and has to be converted before it is compared
  // with block addresses.
  EXPECT_EQ(FramesFromMciMsf(mci.pausePosition), d.tracks[1].start + 100);
  ASSERT_EQ(mci.GetStatus(&disc, &audio), 0);
  EXPECT_EQ(audio, 3);
  ASSERT_EQ(mci.ResumeAudio(), 0);
  // Resuming sends a second play request, from the paused position to the original end. The fake
  // has no case for CDROMRESUME and would answer ENOTTY.
  ASSERT_EQ(ioctls_->plays.size(), 2u);
  EXPECT_EQ(ioctls_->plays[1], std::make_pair(d.tracks[1].start + 100, d.endAddress));
  ASSERT_EQ(mci.GetStatus(&disc, &audio), 0);
  EXPECT_EQ(audio, 2);
  ASSERT_EQ(mci.StopAudio(), 0);
  ASSERT_EQ(mci.GetStatus(&disc, &audio), 0);
  EXPECT_EQ(audio, 1);
  EXPECT_FALSE(mci.paused);

  // Part of a track, and the first track from an offset to the end of the second.
  ASSERT_EQ(mci.PlayAudio(d.tracks[2].start, 10), 0);
  // The second argument of PlayAudio is a block count, while the ioctl receives an end address,
  // hence start + 10.
  EXPECT_EQ(ioctls_->plays.back(), std::make_pair(d.tracks[2].start, d.tracks[2].start + 10));
  // The second argument names the last track and the third an offset in blocks: play begins 75
  // blocks, one second, into track 2 and ends where track 3 starts.
  ASSERT_EQ(mci.PlayTrack(2, 2, 75), 0);
  EXPECT_EQ(ioctls_->plays.back(), std::make_pair(d.tracks[1].start + 75, d.tracks[2].start));

  ASSERT_EQ(mci.SetChannelOn(1, 0), 0);
  // Channels count from 1 in the back-end and from 0 in the ioctl structure. Switching one off
  // must leave the other's level as it was.
  EXPECT_EQ(ioctls_->volume.channel0, 0);
  EXPECT_EQ(ioctls_->volume.channel1, 255);
  ASSERT_EQ(mci.EjectDisc(), 0);
  ASSERT_EQ(mci.GetStatus(&disc, &audio), 0);
  // Ejecting clears the fake's disc flag, so the disc status turns from 1 to 2. The handle stays
  // open until CloseDrive, which closes it once.
  EXPECT_EQ(disc, 2);
  EXPECT_EQ(mci.state, 2);
  EXPECT_EQ(mci.CloseDrive(), 0);
  EXPECT_EQ(ioctls_->closes, 1);
}

TEST_F(NativeDrive, OffersOneDriveNoSectorsAndErrnoErrors) {
  mci_cl mci(ioctls_.get());
  // A back-end offers one drive even though the fake lists two; DeviceCount in the last test
  // counts both.
  EXPECT_EQ(mci.GetDriveCount(), 1);
  EXPECT_EQ(mci.GetDriveLetter(0), "/dev/sr0");
  EXPECT_EQ(mci.GetDriveLetter(2), "");
  EXPECT_TRUE(mci.IsAvailable());
  ASSERT_EQ(mci.OpenDrive(1), 0);
  std::vector<std::uint8_t> buffer(2352);
  // Refusals come in two kinds, -1 and kNotSupported, and the checks keep them apart.
  EXPECT_EQ(mci.CanReadAudio(), -1);
  EXPECT_EQ(mci.ReadSectors(16, 1, buffer.data()), -1);
  EXPECT_EQ(mci.ReadRawSectors(16, 1, buffer.data()), -1);
  EXPECT_EQ(mci.ReadAudioSectors(150, 1, buffer.data()), -1);
  EXPECT_EQ(mci.SetChannelVolume(1, 10), -1);
  EXPECT_EQ(mci.LockDoor(1), -1);
  EXPECT_EQ(mci.SupportsMultiSession(), -1);
  EXPECT_EQ(mci.CloseTray(), kNotSupported);
  EXPECT_EQ(mci.GetSessionInfo(1, nullptr), kNotSupported);
  // A drive the system cannot open answers its errno.
  ioctls_->drives = {"/dev/sr9"};
  // The fake's Open returns -ENOENT for this name, and OpenDrive reports it as a positive errno.
  // The earlier mci keeps its open handle, so it can still be used below.
  mci_cl other(ioctls_.get());
  EXPECT_EQ(other.OpenDrive(1), ENOENT);
  EXPECT_EQ(other.ErrorText(), std::strerror(ENOENT));
  EXPECT_EQ(other.mciUsable, 0);
  EXPECT_EQ(other.PlayTrack(1, 0, 0), -1);
  // An empty drive: the table of contents answers the system's error.
  ioctls_->present = false;
  EXPECT_EQ(mci.ReadDiscInfo(), ENOMEDIUM);
}

// The device utilities: the drives as the CD audio devices, counted and named from 1, what each
// is as the kernel's block-device folder says (padded texts trimmed), and closing every drive the
// process's back-ends hold open.
TEST_F(NativeDrive, DeviceUtilitiesCountNameDescribeAndCloseAll) {
  EXPECT_EQ(mci_cl::DeviceCount(ioctls_.get()), 2);
  EXPECT_EQ(mci_cl::DeviceName(1, ioctls_.get()), "/dev/sr0");
  EXPECT_EQ(mci_cl::DeviceName(2, ioctls_.get()), "/dev/sr1");
  // Names are numbered from 1, so with two drives 0, 3 and -1 are all out of range and give an
  // empty text.
  for (int n : {0, 3, -1}) EXPECT_EQ(mci_cl::DeviceName(n, ioctls_.get()), "") << n;

  const auto sys = dir_.path() / "block";
  std::filesystem::create_directories(sys / "sr0" / "device");
  std::filesystem::create_directories(sys / "sr1" / "device");
  std::ofstream(sys / "sr0" / "device" / "vendor") << "HL-DT-ST\n";
  std::ofstream(sys / "sr0" / "device" / "model") << "DVDRAM GH24NSD1 \n";
  // With no vendor file the product is the trimmed model alone, without a leading space.
  std::ofstream(sys / "sr1" / "device" / "model") << "  CDROM  \n";
  ioctls_->sysBlock = sys;
  EXPECT_EQ(mci_cl::ProductText("/dev/sr0", ioctls_.get()), "HL-DT-ST DVDRAM GH24NSD1");
  EXPECT_EQ(mci_cl::ProductText("/dev/sr1", ioctls_.get()), "CDROM");
  EXPECT_EQ(mci_cl::ProductText("/dev/sr7", ioctls_.get()), "");
  // Only a plain folder name is accepted. The last of these would lead to the existing sr1, so its
  // empty answer comes from refusing the name, not from a missing folder.
  for (const char* outside : {"..", ".", "", "sr0/../sr1"}) EXPECT_EQ(ProductFromSysfs(sys, outside), "") << outside;

  mci_cl busy(ioctls_.get()), idle(ioctls_.get());
  ASSERT_EQ(busy.OpenDrive(1), 0);
  const int closesBefore = ioctls_->closes;
  // Returns how many drives it closed: busy counts, idle never opened one. A second call finds
  // nothing open and returns 0.
  EXPECT_EQ(mci_cl::CloseAllDevices(), 1);
  EXPECT_EQ(ioctls_->closes, closesBefore + 1);
  EXPECT_EQ(busy.device, -1);
  EXPECT_EQ(busy.state, 1);
  EXPECT_EQ(idle.device, -1);
  EXPECT_EQ(mci_cl::CloseAllDevices(), 0);
  // A back-end that is gone is not closed again.
  {
    // Destroyed at the end of this block while its drive is still open, so the call after it must
    // no longer count or reach this object.
    mci_cl passing(ioctls_.get());
    ASSERT_EQ(passing.OpenDrive(1), 0);
  }
  EXPECT_EQ(mci_cl::CloseAllDevices(), 0);
}

}  // namespace
}  // namespace cdrom::testing
