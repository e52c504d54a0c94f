// The recorder device over the real burnerdrv and the simulated recorder of the "devices" key: a
// disc written through it, then its table of contents read back and judged by cd-info.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/device/target_disc.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/recording/driver_device.h"
#include "model/recording/media_check.h"
#include "model/recording/tests/driver_fixture.h"
#include "model/recording/tests/recorded_prompts.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "plugins/burnerdrv/tests/recording_fixture.h"

namespace recording {
namespace {

using burnerdrv::testing::fs::path;

class DriverRecordingTest : public testing::DriverDeviceFixture {
 protected:
  bool write(std::uint32_t type, const std::vector<path>& files, std::uint32_t start = 0) {
    const Track t = track(type, files, start);
    device_->SetTrackAttributes(t.attributes);
    device_->SetSource(t.source);
    return device_->WriteTrack();
  }
  bool fixate() {
    device_->SetSesnAttributes(common::SesnAttributes());
    return device_->FixateSession(0);
  }
  std::string errors() {
    std::string out;
    for (int i = 0; i < device_->GetErrorCount(); ++i)
      if (auto e = device_->GetError(i)) out += e->GetText() + "\n";
    return out;
  }
};

// cd-info's track rows without the lead-out's.
std::vector<scsi::testing::CdInfoTrack> cdInfoTracksWithoutLeadOut(const std::string& listing) {
  std::vector<scsi::testing::CdInfoTrack> tracks = scsi::testing::cdInfoTracks(listing);
  std::erase_if(tracks, [](const scsi::testing::CdInfoTrack& t) { return t.number > 99; });
  return tracks;
}

TEST_F(DriverRecordingTest, TableOfContentsOfARecordedDiscAgreesWithCdInfo) {
  REQUIRE_TOOL(cdinfo, "cd-info");
  // The memory question comes back unchanged from this driver.
  device::WriterMemoryInfo memory;
  memory.requestA = 2048;
  memory.requestB = 4;
  memory.answers[1] = 9;
  ASSERT_TRUE(device_->CheckWriterMemory(memory));
  EXPECT_EQ(memory.requestA, 2048);
  EXPECT_EQ(memory.requestB, 4);
  EXPECT_EQ(memory.value, 1u);
  EXPECT_EQ(memory.answerFlags, 0);
  EXPECT_EQ(memory.answers[1], 9);

  // A data track and two audio tracks, fixated; then a second session's data track.
  const path w1 = wave("one.wav", "440"), w2 = wave("two.wav", "660");
  ASSERT_TRUE(write(common::kTrackMode1, {iso("one")})) << errors();
  ASSERT_TRUE(write(common::kTrackAudio, {w1}, 44)) << errors();
  ASSERT_TRUE(write(common::kTrackAudio, {w2}, 44)) << errors();
  ASSERT_TRUE(fixate()) << errors();
  const std::int32_t next = device_->GetNextWriteAddress(0, 0, 1);
  ASSERT_GT(next, 0);
  ASSERT_TRUE(write(common::kTrackMode1, {iso("two", {"-C", "0," + std::to_string(next)})})) << errors();
  ASSERT_TRUE(fixate()) << errors();

  device::CDiscToc toc;
  ASSERT_TRUE(device_->ReadToc(toc)) << errors();
  ASSERT_EQ(toc.GetTrackCount(), 4);
  EXPECT_EQ(toc.GetSessionCount(), 2);
  EXPECT_EQ(toc.GetClosing(), nullptr);       // fixated: no session after the last
  EXPECT_EQ(toc.GetTrack(0)->control, 0x41);  // ADR 1, data: the halves exchanged
  EXPECT_EQ(toc.GetTrack(3)->start, std::uint32_t(next));

  scsi::DiscFile done;
  ASSERT_TRUE(scsi::DiscFile::open(discFile(), done).isOk());
  const path bin = home() / "out.bin", cue = home() / "out.cue";
  ASSERT_TRUE(scsi::exportBinCue(done, bin, cue).isOk());
  std::string listing;
  ASSERT_EQ(platform::testing::runTool({cdinfo, "--no-header", "--cue-file", cue.string()}, &listing), 0) << listing;
  const std::vector<scsi::testing::CdInfoTrack> listed = cdInfoTracksWithoutLeadOut(listing);
  ASSERT_EQ(listed.size(), toc.GetTrackCount()) << listing;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(i);
    const device::CTocTrack& t = *toc.GetTrack(std::uint8_t(i));
    EXPECT_EQ(t.number, listed[i].number);
    EXPECT_EQ((t.control & 0x40) != 0, listed[i].data);
    EXPECT_EQ(t.control & 0x0F, 1);  // the ADR, now the low half
    // The BIN holds no lead-out and lead-in between sessions: only the first session's places
    // are the disc's.
    if (t.start < std::uint32_t(next)) {
      EXPECT_EQ(t.start, listed[i].sector) << listing;
    }
  }
}

// The disc check before a recording, asking the real recorder through the driver: the prompts it
// would show, each answered with Cancel.
TEST_F(DriverRecordingTest, DiscChecksAskForAnotherDisc) {
  testing::RecordedPrompts dialogs;
  engine::SesnDescriptor session;
  auto t = std::make_unique<engine::TrackDescriptor>();
  t->SetTrackType(common::kTrackAudio);
  ASSERT_EQ(session.AddTrack(std::move(t)), 1);
  common::CMediaInfo info;
  device_->GetMediaInfo(info);
  device::CTargetDisc expected;
  expected.blankDisc = 1;
  expected.tracks = 1;

  // A blank disc too small for the layout.
  expected.blocks = info.blocks + 1;
  CMediaCheck tooSmall(device_.get(), &dialogs);
  EXPECT_EQ(tooSmall.CheckTargetDisc(&session, &expected, 2, 1, 0), 0);
  // The prompt opened the tray; the same disc goes back in.
  EXPECT_FALSE(device_->IsMediaPresent());
  ASSERT_TRUE(device_->EjectMedia(0)) << errors();
  device_->ClearErrors();
  // It fits with a block less.
  expected.blocks = info.blocks;
  CMediaCheck fits(device_.get(), &dialogs);
  EXPECT_EQ(fits.CheckTargetDisc(&session, &expected, 2, 1, 0), 1);

  // A written ISO disc where a blank one is needed.
  ASSERT_TRUE(write(common::kTrackMode1, {iso("one")})) << errors();
  ASSERT_TRUE(fixate()) << errors();
  expected.blocks = 1000;
  CMediaCheck written(device_.get(), &dialogs);
  EXPECT_EQ(written.CheckTargetDisc(&session, &expected, 2, 1, 0), 0);

  const std::vector<std::string> want = {
      "The tracks you have chosen will not fit on the disc inserted in the CD Recorder. Please insert a blank disc "
      "which has a higher capacity, or delete some tracks from the layout and retry.",
      "The disc in the CD Recorder is not blank. Please insert a blank disc into the CD Recorder."};
  EXPECT_EQ(dialogs.prompts, want);
}

}  // namespace
}  // namespace recording
