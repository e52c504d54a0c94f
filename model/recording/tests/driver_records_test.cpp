// The records built here as the recorder driver reads them: source lists and the track-writer
// source record recorded onto the simulated recorder, the driver's error records, and the
// driver's trace lines in the program's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "model/common/disc_creation_log.h"
#include "model/device/recorder_error.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/recording/source_list.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "plugins/burnerdrv/tests/recording_fixture.h"

namespace recording {
namespace {

namespace fs = std::filesystem;
using burnerdrv::testing::Bytes;
using platform::testing::readFile;
using platform::testing::runTool;

// Feeds records built by this program straight to the driver's drive object, without the device
// wrapper between them. A test puts an image into a source list, and writeFrom() turns that list
// and a set of track attributes into byte records, hands them to the drive and starts the write.
// The outcome is then judged from outside: the recorded disc through bchunk and isoinfo, a
// scripted failure through the driver's error records, and tracing through the shared log file.
// The recorder, drive and disc come from the base fixture.
class DriverRecordsTest : public burnerdrv::testing::RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    // Created after the base is set up and released before it is torn down, so the engine's
    // services live entirely inside the base fixture's life.
    env_ = std::make_unique<engine::testing::ScopedEnvironment>();
  }
  void TearDown() override {
    env_.reset();
    RecordingTest::TearDown();
  }

  // An ISO 9660 image of about 3 MB made by genisoimage.
  fs::path bigIso() {
    const std::string genisoimage = platform::testing::findTool("genisoimage");
    EXPECT_FALSE(genisoimage.empty()) << "outside tool 'genisoimage' is not installed";
    const fs::path dir = home() / "big.d";
    fs::create_directories(dir / "SUB");
    Bytes big(3000000), small(5000);
    // A fixed seed gives the same bytes on every run, and the wrapping 32-bit arithmetic is well
    // defined. Varied content matters: pieces written twice or in the wrong order would go
    // unnoticed in a file of equal bytes.
    std::uint32_t x = 12345;
    for (auto& b : big) b = std::uint8_t((x = x * 1103515245u + 12345u) >> 24);
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = std::uint8_t('a' + i % 26);
    platform::testing::writeFile(dir / "BIG.DAT", big);
    platform::testing::writeFile(dir / "SUB" / "SMALL.TXT", small);
    const fs::path out = home() / "big.iso";
    std::string log;
    EXPECT_EQ(runTool({genisoimage, "-quiet", "-o", out.string(), dir.string()}, &log), 0) << log;
    return out;
  }

  // Fills `list` with the image in three pieces through the engine's sink.
  static void fill(engine::PieceSink& list, const fs::path& image) {
    const auto size = std::uint32_t(fs::file_size(image));
    // Cuts at 1 MiB and 2 MiB, so the image must exceed 2097152 bytes for the last piece to hold
    // anything; BIG.DAT alone ensures that.
    const std::uint32_t cuts[] = {0, 1 << 20, 2 << 20, size};
    for (int i = 0; i < 3; ++i) {
      engine::SourceDescriptor d(image.string());
      // Each piece starts where the one before it ended, and padTo equals end, so the pieces add
      // up to exactly the file size with no padding between them.
      d.start = cuts[i], d.end = cuts[i + 1], d.padTo = cuts[i + 1];
      // A failure here leaves only this helper, not the calling test, which goes on with a shorter
      // list.
      ASSERT_TRUE(list.AddSource(d));
    }
  }

  // What burnerdrv's WriteTrack does with its two records, for one Mode 1 track.
  int writeFrom(CDumpStream& list) {
    common::TrackAttributes t;
    t.SetTrackType(1);
    common::TrackAttributesRecord tr;
    t.GetAttributes(&tr);
    common::TrackWriterSource source;
    source.speedCode = 4;
    // The total and the source fields are taken while the list is open, and the list is closed
    // before the drive starts to read. The list object itself stays with the caller through the
    // write.
    source.trackLength = list.GetByteTotal();
    list.FillSource(source);
    list.Close();
    // The device holds a copy; the record is packed from it.
    const common::TrackWriterSource held(source);
    // Both byte records are locals of this method, and they remain in place until WriteTrackData
    // has returned.
    std::uint8_t rec[common::TrackWriterSource::kRecordSize];
    held.ToRecord(rec);
    drive_->SetTrackAttributes(tr.bytes.data());
    drive_->SetSource(rec);
    // 150 blocks are the two seconds of pregap before a CD track; set before the write begins.
    drive_->SetPreGap(150);
    return drive_->WriteTrackData();
  }

  // A ring that holds the whole track.
  void ringFor(const fs::path& image) {
    // The size is given in units of 1024 bytes. The division drops a remainder, which the extra
    // 1024 units more than cover: 3000000 bytes give 2929 + 1024 = 3953.
    ASSERT_TRUE(
        platform::RegistryKey(platform::Hive::localMachine, "SOFTWARE\\Halvane Corp\\Halvane Discforge\\advanced")
            .setDword("VxdBufSize", std::uint32_t(fs::file_size(image) / 1024 + 1024)));
  }

  std::unique_ptr<engine::testing::ScopedEnvironment> env_;
};

TEST_F(DriverRecordsTest, TrackRecordedFromEitherStoreReadsBackAsTheImage) {
  REQUIRE_TOOL(bchunk, "bchunk");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  const fs::path image = bigIso();
  const Bytes want = readFile(image);
  ASSERT_GT(want.size(), 3000000u);
  ringFor(image);
  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "memory list" : "list file");
    // Each pass needs its own blank disc, or the second store's track would land behind the first
    // one's and track 1 would prove nothing about it.
    ASSERT_TRUE(scsi::DiscFile::createBlank(home() / "rec.disc", scsi::kBlank74Minutes, disc_).isOk());
    makeRecorder("");
    std::unique_ptr<CDumpStream> list;
    if (inMemory)
      list = std::make_unique<CMemSourceList>(0);
    else
      list = std::make_unique<CFileSourceList>(env_->temp);
    fill(*list, image);
    // Also catches a fill that stopped early, since a missing piece would make the total too
    // small.
    EXPECT_EQ(list->GetByteTotal(), want.size());
    ASSERT_EQ(writeFrom(*list), 1) << ::testing::PrintToString(errorTexts());
    ASSERT_EQ(fixate(), 1) << ::testing::PrintToString(errorTexts());
    // The list, the drive and the recorder are let go before the disc file is opened again for
    // reading.
    list.reset();
    drive_.reset();
    recorder_.reset();

    scsi::DiscFile done;
    ASSERT_TRUE(scsi::DiscFile::open(home() / "rec.disc", done).isOk());
    const fs::path bin = home() / "out.bin", cue = home() / "out.cue";
    ASSERT_TRUE(scsi::exportBinCue(done, bin, cue).isOk());
    // Without this, a second pass in which bchunk wrote nothing would compare the first pass's
    // file and succeed. On the first pass there is no file, which remove accepts.
    fs::remove(home() / "track01.iso");
    std::string out;
    const fs::path cwd = fs::current_path();
    // bchunk gets the bare base name "track" and writes track01.iso into the current directory.
    // That directory belongs to the whole process, so it is put back afterwards.
    fs::current_path(home());
    ASSERT_EQ(runTool({bchunk, bin.string(), cue.string(), "track"}, &out), 0) << out;
    fs::current_path(cwd);
    const Bytes got = readFile(home() / "track01.iso");
    // The track read back may be longer than the image, so only its beginning is compared. The
    // size check must come first, because std::equal reads want.size() bytes from got without
    // knowing where it ends.
    ASSERT_GE(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    std::string listing;
    ASSERT_EQ(runTool({isoinfo, "-l", "-i", (home() / "track01.iso").string()}, &listing), 0) << listing;
    EXPECT_NE(listing.find("BIG.DAT;1"), std::string::npos) << listing;
    EXPECT_NE(listing.find("SMALL.TXT;1"), std::string::npos) << listing;
  }
}

TEST_F(DriverRecordsTest, ScriptedWriteErrorReadsAsASenseRecord) {
  const fs::path image = iso("err");
  ASSERT_TRUE(scsi::DiscFile::createBlank(home() / "rec.disc", scsi::kBlank74Minutes, disc_).isOk());
  // The script makes a write on this recorder fail, so writeFrom is expected to return 0 and leave
  // error records behind.
  makeRecorder("write-error 170");
  CMemSourceList list(0);
  engine::SourceDescriptor d(image.string());
  d.end = d.padTo = std::uint32_t(fs::file_size(image));
  ASSERT_TRUE(list.Append(d));
  EXPECT_EQ(writeFrom(list), 0);
  device::CErrorList errors;
  for (int i = 0; i < drive_->GetErrorCount(); ++i) {
    device::ErrorRecordBytes buffer = {};
    // The drive returns the number of bytes it filled in; anything but a full record would be
    // unfit for MakeErrorRecord.
    ASSERT_EQ(drive_->GetError(i, buffer, sizeof buffer), device::kErrorRecordSize);
    errors.Add(device::MakeErrorRecord(buffer));
  }
  std::vector<std::string> texts;
  bool found = false;
  // One matching entry is enough, as the drive may report others too. The match needs kind 1, the
  // sense codes and a command starting with 2A, the SCSI WRITE (10) opcode, which ties the error
  // to the write itself.
  for (std::size_t i = 0; i < errors.GetCount(); ++i) {
    texts.push_back(errors.GetText(i));
    // The simulator's answer to a write at a bad block: medium error 03/0C.
    if (errors.GetKind(i) == 1 && texts.back().find("SCSI error (03/0C) - Medium error, ") != std::string::npos &&
        texts.back().find("cdb 2A ") != std::string::npos)
      found = true;
  }
  EXPECT_TRUE(found) << ::testing::PrintToString(texts);
}

TEST_F(DriverRecordsTest, DriverTraceLinesLandInTheProgramsLog) {
  const fs::path path = home() / "disc.log";
  platform::Profile profile;
  // Both settings are in the profile before the log is constructed, since that log takes its path
  // and its switch from there.
  ASSERT_TRUE(profile.WriteProfileString("DiscCreationPrefs", "logfileName", path.string()).isOk());
  ASSERT_TRUE(profile.WriteProfileInt("DiscCreationPrefs", "bUseLogfile", 1).isOk());
  common::CDiscCreationLog program(common::CDiscCreationLog::Settings::applicationProfile);
  program.SetClock([] {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 stand for January 2026; the fixed
    // time makes the stamp line predictable.
    t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 9, t.tm_min = 30;
    return t;
  });
  // As burnerdrv's CreateDrive sets up its trace log from the name the wrapper passes.
  common::CDiscCreationLog trace;
  trace.SetFileName(program.GetPath());
  trace.Enable(true);
  // The drive receives a pointer, so trace has to stay alive while the track is written.
  drive_->SetTraceLog(&trace);

  program.WriteStamp("Writing track 1");
  const fs::path image = iso("log");
  CMemSourceList list(0);
  engine::SourceDescriptor d(image.string());
  d.end = d.padTo = std::uint32_t(fs::file_size(image));
  ASSERT_TRUE(list.Append(d));
  ASSERT_EQ(writeFrom(list), 1) << ::testing::PrintToString(errorTexts());
  program.WriteLine("Track 1 written", true);

  const Bytes bytes = readFile(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Two lines come from WriteStamp, the time and its text, two from the driver and one from
  // WriteLine. Their order shows that both logs add to the same file without overwriting each
  // other.
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "09:30:00 AM,January 02, 2026");
  EXPECT_EQ(lines[1], "Writing track 1");
  // rfind with position 0 tests for a prefix; the buffer size after the equals sign is left open.
  EXPECT_EQ(lines[2].rfind("Write Buffer Size=", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("Read Buffer Size=", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "Track 1 written");
  // getline drops line ends, so the final newline has to be checked on the raw bytes.
  EXPECT_EQ(bytes.back(), '\n');
}

}  // namespace
}  // namespace recording
