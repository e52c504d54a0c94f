// Every drive family against a simulated drive of its personality holding one disc: a Mode 1
// track (genisoimage) and two audio tracks (sox). Disc and track information are judged by
// cd-info on the disc's BIN/CUE export, raw audio by cd-read of the same blocks; where the family
// has them, play, the Q channel at the played block, eject and load; its empty slots answer 9.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/core/testing/checked_run.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_image.h"
#include "plugins/cdromkern/families.h"

namespace cdromkern {
namespace {

using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;
using platform::testing::writeFile;
using Bytes = std::vector<std::uint8_t>;
using platform::testing::runChecked;

// The three bytes are stored frame first, so they are printed from the last to the first: {0, 50,
// 0} gives "00:50:00". The values are plain binary, not BCD.
std::string msfOf(const std::uint8_t* fsm) {
  char s[16];
  std::snprintf(s, sizeof s, "%02u:%02u:%02u", fsm[2], fsm[1], fsm[0]);
  return s;
}

// A unit of the family `code` on a simulated drive of its personality holding `disc`.
class FamilyUnit {
 protected:
  // The assertions return from this function alone, so a caller that does more after it must check
  // for a fatal failure itself; both fixtures here call it as their last set-up step.
  void attach(const std::filesystem::path& disc, std::uint8_t code) {
    personality_ = scsi::findDriveFamily(code);
    ASSERT_NE(personality_, nullptr);
    scsi::DiscFile f;
    ASSERT_TRUE(scsi::DiscFile::open(disc, f).isOk());
    scsi::DeviceInfo info;
    info.name = "sim:CD";
    drive_ = std::make_unique<scsi::SimulatedCdrom>(info, *personality_, std::move(f));
    // Simulated time is now_ in milliseconds. A sleep of the drive just adds to it, so waits cost
    // no real time, and a test moves playback on by adding to now_ itself.
    drive_->setClock([this] { return now_; }, [this](std::uint32_t ms) { now_ += ms; });
    std::vector<nt::DeviceObject*> ports;
    // The ports get a bare pointer to the drive, which drive_ goes on owning. The drive therefore
    // has to outlive them, and detach() keeps that order.
    ASSERT_TRUE(nt::NT_SUCCESS(nt::createScsiPorts({drive_.get()}, &ports)));
    unit_ = std::make_unique<CdromUnit>(ports.back(), 0, 0, 0);
    unit_->set8(unit::kDriveType, code);
    unit_->set8(unit::kAnsi, personality_->ansiVersion);
    unit_->set8(unit::kStarted, 1);
    // Family raw reads first, and the E7 block modes.
    setDriverOptions(kOptionFamilyRawFirst | kOptionE7Modes);
    // Selection comes last because it works from the drive type and ANSI version set above and
    // from the global driver options.
    ASSERT_EQ(selectFamily(*unit_), kDone);
  }
  // Takes things down against the order of attach(): the unit sits on a port device, and the ports
  // point at the drive. The options are global and go back to 0 so that the next test does not
  // inherit them.
  void detach() {
    // Makes a second call harmless, as when TearDown() has run before the destructor, and covers
    // an attach() that failed before it made a drive.
    if (!drive_) return;
    unit_.reset();
    nt::deleteStorageDevices();
    drive_.reset();
    setDriverOptions(0);
  }
  ~FamilyUnit() { detach(); }

  const scsi::Personality* personality_ = nullptr;
  std::uint64_t now_ = 5000;
  std::unique_ptr<scsi::SimulatedCdrom> drive_;
  std::unique_ptr<CdromUnit> unit_;
};

class FamilyDrive : public ::testing::TestWithParam<char>, protected FamilyUnit {
 protected:
  // Builds the disc once for the whole suite. The image is exported again as BIN/CUE, so cd-info
  // judges the same disc that the simulated drive holds. An early return leaves info_ empty, and
  // SetUp() turns that into a failure once the tools are known to be there.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string genisoimage = platform::testing::findTool("genisoimage");
    const std::string sox = platform::testing::findTool("sox");
    const std::string cdInfo = platform::testing::findTool("cd-info");
    if (genisoimage.empty() || sox.empty() || cdInfo.empty()) return;
    std::filesystem::create_directories(*dir_ / "tree");
    Bytes data(100000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    writeFile(*dir_ / "tree" / "DATA.BIN", data);
    runChecked({genisoimage, "-quiet", "-o", (*dir_ / "data.iso").string(), (*dir_ / "tree").string()});
    // Raw 16-bit stereo at 44100 Hz is 176400 bytes a second, or 75 sectors of 2352 bytes. Three
    // seconds make exactly 225 sectors and the two seconds of the next file 150, so neither track
    // ends in a partial sector.
    runChecked({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw",
                (*dir_ / "a1.raw").string(), "synth", "3", "sine", "440"});
    runChecked({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw",
                (*dir_ / "a2.raw").string(), "synth", "2", "sine", "660"});
    std::ofstream(*dir_ / "in.cue") << "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                       "FILE \"a1.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                       "    INDEX 01 00:00:00\n"
                                       "FILE \"a2.raw\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";
    if (!scsi::loadCue(*dir_ / "in.cue", *dir_ / "d.disc").isOk()) return;
    scsi::DiscFile f;
    if (!scsi::DiscFile::open(*dir_ / "d.disc", f).isOk()) return;
    if (!scsi::exportBinCue(f, *dir_ / "out.bin", *dir_ / "out.cue").isOk()) return;
    *info_ = runChecked({cdInfo, "--no-header", "--cue-file", (*dir_ / "out.cue").string()});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    REQUIRE_TOOL(genisoimage, "genisoimage");
    REQUIRE_TOOL(sox, "sox");
    REQUIRE_TOOL(cdInfo, "cd-info");
    ASSERT_FALSE(info_->empty());
    attach(*dir_ / "d.disc", static_cast<std::uint8_t>(GetParam()));
  }
  // A '-' means the family has no operation in that slot; the tests use it to choose which steps
  // apply to the family.
  char slot(int k) const { return slotKind(unit_->operations(), k); }

  static TempDir* dir_;
  static std::string* info_;
};
TempDir* FamilyDrive::dir_ = nullptr;
// Allocated here and not in SetUpTestSuite(), so SetUp() can look into it even when the suite's
// set-up returned early.
std::string* FamilyDrive::info_ = new std::string;

TEST_P(FamilyDrive, DiscAndTrackInformationEqualCdInfo) {
  CdromUnit& u = *unit_;
  std::uint8_t disc[32] = {};
  ASSERT_EQ(callOperation(u, kOpDiscInfo, {disc, 0}), kDone);
  EXPECT_EQ(kio::get32(disc + 4), 1u);
  EXPECT_EQ(kio::get32(disc + 8), 3u);
  // Captures the track number, the MSF address and the track type, and passes over the block
  // number between the last two.
  const std::regex line(R"(^\s*(\d+): (\d\d:\d\d:\d\d)\s+\d+ (\w+))");
  std::istringstream in(*info_);
  std::string text;
  int tracks = 0;
  bool leadOut = false;
  while (std::getline(in, text)) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    const int n = std::stoi(m[1]);
    // cd-info lists the lead-out as track 170, which is 0xAA, the lead-out's number in a TOC. Its
    // address is compared with the one in the disc information, not with a track request.
    if (n == 170) {
      EXPECT_EQ(msfOf(disc + 12), m[2].str()) << "lead-out";
      leadOut = true;
      continue;
    }
    std::uint8_t req[16] = {};
    kio::put32(req + 4, static_cast<std::uint32_t>(n));
    ASSERT_EQ(callOperation(u, kOpTrackInfo, {req, 0}), kDone) << "track " << n;
    EXPECT_EQ(msfOf(req + 8), m[2].str()) << "track " << n;
    // The control nibble is the high half of this byte, so the data-track bit, 4 in the nibble,
    // appears as 0x40.
    EXPECT_EQ((req[12] & 0x40) ? "data" : "audio", m[3].str()) << "track " << n;
    ++tracks;
  }
  // Without these counts a change in cd-info's layout would match no line, and the loop would pass
  // having compared nothing.
  EXPECT_EQ(tracks, 3) << *info_;
  EXPECT_TRUE(leadOut) << *info_;
}

TEST_P(FamilyDrive, PlaysAnswersItsQChannelEjectsAndLoads) {
  CdromUnit& u = *unit_;
  if (slot(kOpPlay) != '-') {
    std::uint8_t t2[16] = {}, disc[32] = {};
    kio::put32(t2 + 4, 2);
    ASSERT_EQ(callOperation(u, kOpTrackInfo, {t2, 0}), kDone);
    ASSERT_EQ(callOperation(u, kOpDiscInfo, {disc, 0}), kDone);
    // The address bytes lie as frame, second, minute, while the conversion takes the minute first,
    // hence the falling indexes.
    const std::uint32_t start = redBookToBlock(t2[10], t2[9], t2[8]);
    const std::uint32_t end = redBookToBlock(disc[14], disc[13], disc[12]);
    std::uint8_t play[24] = {};
    kio::put32(play + 8, start);
    kio::put32(play + 16, end);
    ASSERT_EQ(playAudio(u, play), kDone);
    now_ += 1000;  // 75 blocks on
    if (slot(kOpQChannel) != '-') {
      std::uint8_t q[16] = {};
      ASSERT_EQ(callOperation(u, kOpQChannel, {q, 0}), kDone);
      EXPECT_EQ(q[5], 0x02) << "track";
      EXPECT_EQ(redBookToBlock(q[11], q[12], q[13]), start + 75) << "absolute";
      // One second of play is 00:01:00 into the track. The Q record holds its times minute first,
      // the other way round from the disc and track answers.
      EXPECT_EQ(Bytes(q + 7, q + 10), Bytes({0, 1, 0})) << "relative";
      EXPECT_EQ(q[4] >> 4, 0) << "audio control";
    }
    if (slot(kOpPlayState) != '-') {
      EXPECT_EQ(callOperation(u, kOpPlayState), kDone);
      EXPECT_EQ(u.u8(unit::kPlaying), 1);
    }
    std::uint8_t none[4] = {};
    EXPECT_EQ(stopAudio(u, none), kDone);
  }
  if (slot(kOpEject) != '-') {
    ASSERT_EQ(callOperation(u, kOpEject), kDone);
    EXPECT_NE(readinessTest(u), kDone) << "tray open";
    if (slot(kOpLoad) != '-') {
      EXPECT_EQ(callOperation(u, kOpLoad), kDone);
    } else {
      // Families without a load operation get START STOP UNIT; the value 3 sets its load and start
      // bits, which closes the tray.
      sendStandard(u, 0x1B, {3u});
    }
    EXPECT_EQ(readinessTest(u, 3), kDone) << "loaded";
  }
  // Runs for each family, whatever it skipped above. The zeroed request must be refused because
  // the slot is empty.
  for (int k = 0; k < kOperationSlots; ++k) {
    if (slot(k) != '-') continue;
    std::uint8_t req[32] = {};
    EXPECT_EQ(callOperation(u, k, {req, 0}), kBadParameter) << "slot " << k;
  }
}

TEST_P(FamilyDrive, RawAudioEqualsCdRead) {
  CdromUnit& u = *unit_;
  if (!(u.familyFlags() & unit::kFamilyReadsRaw)) GTEST_SKIP() << "the family reads no raw sectors";
  // Raw sectors of 2340 bytes hold no audio; such a family needs its own raw read for it.
  const bool rawOp = (u.familyFlags() & unit::kFamilyRawReadOp) && slot(kOpRawRead) != '-';
  if (u.u16(unit::kRawSize) == 2340 && !rawOp) GTEST_SKIP() << "raw data sectors only";
  REQUIRE_TOOL(cdRead, "cd-read");
  std::uint8_t t2[16] = {};
  kio::put32(t2 + 4, 2);
  ASSERT_EQ(callOperation(u, kOpTrackInfo, {t2, 0}), kDone);
  // Ten blocks into track 2, so the four blocks read lie wholly inside the audio track.
  const std::uint32_t start = redBookToBlock(t2[10], t2[9], t2[8]) + 10;
  // The code goes into the name as a number, 'K' giving raw-75.bin, because codes such as '?' and
  // '>' are awkward in file names.
  const std::filesystem::path out = *dir_ / (std::string("raw-") + std::to_string(int(GetParam())) + ".bin");
  runChecked({cdRead, "--no-header", "--cue-file", (*dir_ / "out.cue").string(), "-m", "audio", "-s",
              std::to_string(start), "-n", "4", "--no-hexdump", "-o", out.string()});
  const Bytes want = readFile(out);
  ASSERT_EQ(want.size(), 4u * 2352);
  // Twice: the second read comes after the unit's raw state has settled.
  for (int pass = 0; pass < 2; ++pass) {
    // A new zeroed buffer for each pass, so data left by the first read cannot make the second one
    // pass.
    Bytes got(4 * 2352);
    std::uint8_t req[kReadRequestSize] = {};
    kio::put32(req + kReadAddress, start);
    kio::put16(req + kReadCount, 4);
    kio::put16(req + kReadBytesPerSector, 2352);
    kio::put16(req + kReadRawFlag, 1);
    ASSERT_EQ(readRequest(u, req, got.data(), got.size(), true), kDone) << "pass " << pass;
    EXPECT_TRUE(got == want) << "pass " << pass;
  }
}

// The full-TOC point search of the 'K' and 'M' drives on an audio disc of 12 tracks of 4 seconds
// each: its A0 and A1 points carry the first and last track in BCD, so the last track is 12, not
// 0x12.
class TwelveTracks : public ::testing::TestWithParam<char>, protected FamilyUnit {
 protected:
  void SetUp() override {
    std::ofstream cue(dir_ / "twelve.cue");
    cue << "FILE \"twelve.bin\" BINARY\n";
    for (int t = 1; t <= 12; ++t) {
      char track[64];
      std::snprintf(track, sizeof track, "  TRACK %02d AUDIO\n    INDEX 01 00:%02d:00\n", t, (t - 1) * 4);
      cue << track;
    }
    cue.close();
    // Four seconds are 300 sectors, so the file holds 12 * 300 sectors of silence, which agrees
    // with the INDEX times written above.
    writeFile(dir_ / "twelve.bin", Bytes(12 * 300 * 2352));
    ASSERT_TRUE(scsi::loadCue(dir_ / "twelve.cue", dir_ / "twelve.disc").isOk());
    attach(dir_ / "twelve.disc", static_cast<std::uint8_t>(GetParam()));
  }
  // Detaches here and does not leave it to the base destructor: dir_ is a member of this class and
  // is destroyed before the base, so the disc's directory would go while the drive still held the
  // image.
  void TearDown() override { detach(); }
  TempDir dir_;
};

TEST_P(TwelveTracks, SessionQuestionAnswersTracksOneToTwelve) {
  std::uint8_t disc[32] = {};
  disc[18] = 0xFF;  // the last session
  disc[28] = 4;     // the session question
  ASSERT_EQ(callOperation(*unit_, kOpDiscInfo, {disc, 0}), kDone);
  EXPECT_EQ(kio::get32(disc + 4), 1u) << "first track";
  // Point A1 carries 0x12 for this disc; taken as plain binary it would come out as 18.
  EXPECT_EQ(kio::get32(disc + 8), 12u) << "last track";
  // MSF addresses begin two seconds before block 0, so 12 * 4 = 48 seconds of tracks put the
  // lead-out at 50 seconds.
  EXPECT_EQ(msfOf(disc + 12), "00:50:00") << "lead-out after 48 seconds of tracks";
  EXPECT_EQ(disc[16], 1) << "first session";
  EXPECT_EQ(disc[17], 1) << "last session";
  EXPECT_EQ(disc[19], 1) << "the session answered";
  EXPECT_EQ(kio::get32(disc + 20), 0u) << "the session's first block";
  EXPECT_EQ(disc[28] & 2, 2) << "session answer given";
}

INSTANTIATE_TEST_SUITE_P(PointSearch, TwelveTracks, ::testing::Values('K', 'M'));

// GoogleTest accepts only letters, digits and underscores in these names. '?' becomes x3F; a
// letter or digit stays a single character, so the two forms cannot collide.
std::string codeName(const ::testing::TestParamInfo<char>& p) {
  const char c = p.param;
  if (std::isalnum(static_cast<unsigned char>(c))) return std::string(1, c);
  char s[8];
  std::snprintf(s, sizeof s, "x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
  return s;
}

// Written by hand, so a family added to the table must be added here too. ';' stands here once
// although the table has two entries for it, as a lookup by code finds the first.
INSTANTIATE_TEST_SUITE_P(EveryFamily, FamilyDrive,
                         ::testing::Values('4', 'E', '3', 'F', 'L', '2', 'Q', 'O', '?', '5', 'J', '6', 'C', '7', '8',
                                           '=', '>', 0x40, '9', ':', ';', 'A', 'I', 'R', '<', 'B', 'N', 'D', 'G', 'H',
                                           'K', 'M', 'S', 'T'),
                         codeName);

}  // namespace
}  // namespace cdromkern
