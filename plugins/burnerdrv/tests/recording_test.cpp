// A disc recorded end to end and judged by outside tools; a write that fails on the recorder.
#include "plugins/burnerdrv/tests/recording_fixture.h"

namespace burnerdrv::testing {
namespace {

TEST_F(RecordingTest, DataAndAudioTracksReadBackThroughOutsideTools) {
  const fs::path image = iso("one");
  const fs::path w1 = wave("one.wav", "440"), w2 = wave("two.wav", "660");
  ASSERT_EQ(writeTrack(1, {image}, 150), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(writeTrack(0, {w1}, 150, 44), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(writeTrack(0, {w2}, 150, 44), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(fixate(), 1) << ::testing::PrintToString(errorTexts());
  drive_.reset();
  recorder_.reset();
  judgeDisc(home() / "rec.disc", "one", {w1, w2});
}

TEST_F(RecordingTest, SecondSessionMadeByGenisoimageAtTheNextStart) {
  ASSERT_EQ(writeTrack(1, {iso("one")}, 150), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(fixate(), 1) << ::testing::PrintToString(errorTexts());
  const std::int32_t next = drive_->GetNextWriteAddress(0, 0, 1);
  ASSERT_GT(next, 0);
  const fs::path second = iso("two", {"-C", "0," + std::to_string(next)});
  ASSERT_EQ(writeTrack(1, {second}, 150), 1) << ::testing::PrintToString(errorTexts());
  EXPECT_EQ(drive_->GetTrackStart(), std::uint32_t(next));
  ASSERT_EQ(fixate(), 1) << ::testing::PrintToString(errorTexts());
  drive_.reset();
  recorder_.reset();
  judgeDisc(home() / "rec.disc", "one", {}, next);
}

// The family's text for an additional sense code, "" when its table has none.
std::string tableText(std::uint8_t asc) {
  const SenseRow* rows = RecorderSenseTable();
  for (std::uint16_t i = 0; i < kRecorderSenseRows; ++i)
    if (rows[i].asc == asc) return LoadString(rows[i].stringId);
  return {};
}

TEST_F(RecordingTest, RecorderFailuresEndTheTrackWithSenseRecords) {
  struct Case {
    const char* faults;
    std::uint32_t bytesPerSecond;
    std::uint8_t key, asc;
  } cases[] = {
      {"write-error 170", 0, 3, 0x0C},
      // The drive burns at 8x; a writer feeding 150 kB/s lets its buffer run dry.
      {"real-time 8", 150000, 11, 0xAD},
  };
  const fs::path image = iso("err");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    ASSERT_TRUE(scsi::DiscFile::createBlank(home() / "rec.disc", scsi::kBlank74Minutes, disc_).isOk());
    makeRecorder(c.faults, c.bytesPerSecond);
    EXPECT_EQ(writeTrack(1, {image}, 150), 0);
    // The cause comes first, whatever the writer met after it (writes to a track the drive has
    // given up on) and whatever closing the track answered.
    const auto* found = dynamic_cast<const GeneralErrorSense*>(drive_->ErrorAt(0));
    ASSERT_NE(found, nullptr) << ::testing::PrintToString(errorTexts());
    EXPECT_EQ(found->asc, c.asc) << ::testing::PrintToString(errorTexts());
    EXPECT_EQ(found->senseKey, c.key);
    EXPECT_EQ(found->kind, kKindTrackWriter);
    EXPECT_EQ(found->command[0], 0x2A);
    const auto texts = errorTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), tableText(c.asc)), texts.end()) << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace burnerdrv::testing
