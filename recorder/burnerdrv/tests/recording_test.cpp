// A disc recorded end to end and judged by outside tools; a write that fails on the recorder.
#include "recorder/burnerdrv/tests/recording_fixture.h"

namespace burnerdrv::testing {
namespace {

using platform::testing::readFile;
using platform::testing::runTool;

// Writes one data track and two audio tracks, closes the session and exports the disc as a bin/cue
// pair. Separate programs then take that pair apart, so an error shared by the recorder and the
// reading code here would still show.
TEST_F(RecordingTest, DataAndAudioTracksReadBackThroughOutsideTools) {
  REQUIRE_TOOL(bchunk, "bchunk");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  REQUIRE_TOOL(cdinfo, "cd-info");
  REQUIRE_TOOL(xorriso, "xorriso");
  const fs::path image = iso("one");
  const fs::path w1 = wave("one.wav", "440"), w2 = wave("two.wav", "660");
  ASSERT_EQ(writeTrack(1, {image}, 150), 1) << ::testing::PrintToString(errorTexts());
  // The 44 skips the WAV header, so only samples reach the disc. The pregap of 150 blocks is two
  // seconds at 75 blocks a second.
  ASSERT_EQ(writeTrack(0, {w1}, 150, 44), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(writeTrack(0, {w2}, 150, 44), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(fixate(), 1) << ::testing::PrintToString(errorTexts());
  // Both are let go before rec.disc is opened again, so the checks rest on what reached the file.
  drive_.reset();
  recorder_.reset();

  scsi::DiscFile done;
  ASSERT_TRUE(scsi::DiscFile::open(home() / "rec.disc", done).isOk());
  const fs::path bin = home() / "out.bin", cue = home() / "out.cue";
  ASSERT_TRUE(scsi::exportBinCue(done, bin, cue).isOk());
  std::string out;
  ASSERT_EQ(runTool({cdinfo, "--no-header", "--cue-file", cue.string()}, &out), 0) << out;
  EXPECT_NE(out.find("data"), std::string::npos) << out;
  EXPECT_NE(out.find("audio"), std::string::npos) << out;

  const fs::path cwd = fs::current_path();
  // bchunk gets the bare base name "track" and writes its results to the current directory, hence
  // the switch to the test's home and back.
  fs::current_path(home());
  ASSERT_EQ(runTool({bchunk, "-w", bin.string(), cue.string(), "track"}, &out), 0) << out;
  fs::current_path(cwd);
  EXPECT_NE(readFile(home() / "track01.iso").size(), 0u);
  std::string listing;
  ASSERT_EQ(runTool({isoinfo, "-l", "-i", (home() / "track01.iso").string()}, &listing), 0);
  EXPECT_NE(listing.find("A.BIN"), std::string::npos) << listing;
  const fs::path x = home() / "x";
  ASSERT_EQ(runTool({xorriso, "-osirrox", "on", "-indev", (home() / "track01.iso").string(), "-extract", "/", x.string()},
                    &out),
            0)
      << out;
  EXPECT_EQ(readFile(x / "A.BIN"), readFile(home() / "one.d" / "A.BIN"));
  EXPECT_EQ(readFile(x / "SUB" / "B.TXT"), readFile(home() / "one.d" / "SUB" / "B.TXT"));
  // The audio tracks' samples are the sources' (padded with silence to whole blocks).
  for (auto [track, src] : {std::pair{"track02.wav", w1}, std::pair{"track03.wav", w2}}) {
    const Bytes got = readFile(home() / track), want = readFile(src);
    // Padding may make the extracted track longer than its source, never shorter. The check also
    // keeps the comparison below from running past the end of `got`.
    ASSERT_GE(got.size(), want.size()) << track;
    EXPECT_TRUE(std::equal(want.begin() + 44, want.end(), got.begin() + 44)) << track;
  }
}

// Checks that an image made for a given start address is written exactly there and can be read as
// a later session.
TEST_F(RecordingTest, SecondSessionMadeByGenisoimageAtTheNextStart) {
  REQUIRE_TOOL(bchunk, "bchunk");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  ASSERT_EQ(writeTrack(1, {iso("one")}, 150), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(fixate(), 1) << ::testing::PrintToString(errorTexts());
  // Asked for after the first session is closed, and passed to genisoimage with -C so that the
  // addresses inside the second image count from the start of the disc.
  const std::int32_t next = drive_->GetNextWriteAddress(0, 0, 1);
  ASSERT_GT(next, 0);
  const fs::path second = iso("two", {"-C", "0," + std::to_string(next)});
  ASSERT_EQ(writeTrack(1, {second}, 150), 1) << ::testing::PrintToString(errorTexts());
  EXPECT_EQ(drive_->GetTrackStart(), std::uint32_t(next));
  ASSERT_EQ(fixate(), 1) << ::testing::PrintToString(errorTexts());
  drive_.reset();
  recorder_.reset();

  scsi::DiscFile done;
  ASSERT_TRUE(scsi::DiscFile::open(home() / "rec.disc", done).isOk());
  const fs::path bin = home() / "out.bin", cue = home() / "out.cue";
  ASSERT_TRUE(scsi::exportBinCue(done, bin, cue).isOk());
  std::string out;
  const fs::path cwd = fs::current_path();
  fs::current_path(home());
  ASSERT_EQ(runTool({bchunk, bin.string(), cue.string(), "track"}, &out), 0) << out;
  fs::current_path(cwd);
  // The second session's track where it lies on the disc, read as the disc's last session.
  Bytes disc(std::size_t(next) * 2048, 0);
  const Bytes track = readFile(home() / "track02.iso");
  ASSERT_FALSE(track.empty());
  disc.insert(disc.end(), track.begin(), track.end());
  platform::testing::writeFile(home() / "disc.iso", disc);
  std::string listing;
  // -T names the sector where the session starts, so isoinfo looks for the volume descriptors
  // there and not in the zero blocks.
  ASSERT_EQ(runTool({isoinfo, "-l", "-T", std::to_string(next), "-i", (home() / "disc.iso").string()}, &listing), 0)
      << listing;
  EXPECT_NE(listing.find("A.BIN"), std::string::npos) << listing;
  EXPECT_NE(listing.find("B.TXT"), std::string::npos) << listing;
}

// The family's text for an additional sense code, "" when its table has none.
std::string tableText(std::uint8_t asc) {
  // A linear search; the first row with a matching code wins.
  const SenseRow* rows = RecorderSenseTable();
  for (std::uint16_t i = 0; i < kRecorderSenseRows; ++i)
    if (rows[i].asc == asc) return LoadString(rows[i].stringId);
  return {};
}

TEST_F(RecordingTest, RecorderFailuresEndTheTrackWithSenseRecords) {
  struct Case {
    const char* faults;
    std::uint32_t bytesPerSecond;
    // The sense the drive should report. Key 3 with code 0x0C is a medium error on writing; key 11
    // is an aborted command.
    std::uint8_t key, asc;
  } cases[] = {
      {"write-error 170", 0, 3, 0x0C},
      // The drive burns at 8x; a writer feeding 150 kB/s lets its buffer run dry.
      {"real-time 8", 150000, 11, 0xAD},
  };
  const fs::path image = iso("err");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    // The failed write of the case before has used the disc, so each case gets a new blank before
    // makeRecorder opens the file.
    ASSERT_TRUE(scsi::DiscFile::createBlank(home() / "rec.disc", scsi::kBlank74Minutes, disc_).isOk());
    // At 8x, 2048-byte blocks are used up at 8 * 75 * 2048 = 1228800 bytes a second, about eight
    // times the 150000 supplied in the second case.
    makeRecorder(c.faults, c.bytesPerSecond);
    EXPECT_EQ(writeTrack(1, {image}, 150), 0);
    const GeneralErrorSense* found = nullptr;
    // The list may hold other kinds of error, which the cast filters out; of several matches the
    // last is kept.
    for (int i = 0; i < drive_->GetErrorCount(); ++i)
      if (auto* e = dynamic_cast<const GeneralErrorSense*>(drive_->ErrorAt(i)); e && e->asc == c.asc) found = e;
    ASSERT_NE(found, nullptr) << ::testing::PrintToString(errorTexts());
    EXPECT_EQ(found->senseKey, c.key);
    EXPECT_EQ(found->kind, kKindTrackWriter);
    // 0x2A is WRITE(10), so the sense belongs to a write and not to some later command.
    EXPECT_EQ(found->command[0], 0x2A);
    const auto texts = errorTexts();
    // Looked up in the table, so the test doesn't depend on the wording.
    EXPECT_NE(std::find(texts.begin(), texts.end(), tableText(c.asc)), texts.end()) << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace burnerdrv::testing
