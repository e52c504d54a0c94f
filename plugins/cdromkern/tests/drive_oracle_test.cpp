// The standard operations and reads against simulated SCSI-2 drives holding a disc of a Mode 1
// track (genisoimage) and two audio tracks (sox), reached through the kernel's SCSI port. The disc
// facts are judged by cd-info on the disc's BIN/CUE export; the reads by the ISO itself.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/core/testing/checked_run.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_image.h"
#include "plugins/cdromkern/operations.h"

namespace cdromkern {
namespace {

using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;
using platform::testing::writeFile;
using Bytes = std::vector<std::uint8_t>;
using platform::testing::runChecked;

// A transport in front of a drive: logs every opcode and answers the first `notReady` READ(6)s
// with NOT READY.
class Recorder : public scsi::Transport {
 public:
  // Keeps a reference and no ownership, so the wrapped drive must outlive the recorder.
  explicit Recorder(scsi::Transport& drive) : drive_(drive) {}
  const scsi::DeviceInfo& info() const override { return drive_.info(); }
  scsi::Outcome execute(scsi::Request& r) override {
    // Logged before the NOT READY answer is decided, so refused READs appear in both logs too. The
    // retry test counts on this when it compares the whole sequence of opcodes.
    opcodes.push_back(r.cdb[0]);
    cdbs.emplace_back(r.cdb, r.cdb + r.cdbLength);
    // Other opcodes go through to the drive even while refusals are left, so a START sent between
    // two failed reads gets the drive's own answer and does not use up the count.
    if (r.cdb[0] == 0x08 && notReady > 0) {
      --notReady;
      scsi::Outcome o;
      o.target = scsi::kStatusCheckCondition;
      o.senseLength = scsi::writeSense(r.sense, scsi::kSenseBecomingReady);
      return o;
    }
    return drive_.execute(r);
  }
  std::vector<std::uint8_t> opcodes;
  // Whole commands, pushed together with `opcodes`: the same index in both vectors is the same
  // command.
  std::vector<Bytes> cdbs;
  // Refusals still to give. It counts down to 0 and can be set again in the middle of a test.
  int notReady = 0;

 private:
  scsi::Transport& drive_;
};

// The disc is built once for the suite and lives in files under dir_. Each call of drive() opens
// d.disc again, so a test that attaches two drives gives each its own open disc. The unit is
// assembled by hand in attach(), without the driver frame.
class StandardDrive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string genisoimage = platform::testing::findTool("genisoimage");
    const std::string sox = platform::testing::findTool("sox");
    // Without the tools no disc is made, and dir_ stays an empty directory. SetUp asks for the
    // same tools before it touches any of the files.
    if (genisoimage.empty() || sox.empty()) return;
    std::filesystem::create_directories(*dir_ / "tree" / "SUB");
    Bytes data(300000);
    // The cast keeps the low byte: index 0 gives 7, 1 gives 20, 19 gives 254 and 20 wraps to 11.
    // As 13 is odd, each byte value turns up once in every 256 bytes.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 7);
    writeFile(*dir_ / "tree" / "BIG.DAT", data);
    writeFile(*dir_ / "tree" / "SUB" / "NOTE.TXT", Bytes{'h', 'i', '\n'});
    runChecked({genisoimage, "-quiet", "-o", (*dir_ / "data.iso").string(), (*dir_ / "tree").string()});
    // This is the sample format of CD audio, 176400 bytes a second, or 75 sectors of 2352 bytes.
    // Three seconds make exactly 225 sectors and the two seconds of the next file 150, so neither
    // track ends inside a sector.
    runChecked({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw",
                (*dir_ / "a1.raw").string(), "synth", "3", "sine", "440"});
    runChecked({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw",
                (*dir_ / "a2.raw").string(), "synth", "2", "sine", "880"});
    // INDEX times count from the start of their own FILE. The PREGAP has no bytes in a1.raw: it
    // puts 150 sectors (2 seconds of 75) before the audio of track 2.
    std::ofstream(*dir_ / "in.cue") << "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                       "FILE \"a1.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                       "    INDEX 01 00:00:00\n"
                                       "FILE \"a2.raw\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";
    ASSERT_TRUE(scsi::loadCue(*dir_ / "in.cue", *dir_ / "d.disc").isOk());
    scsi::DiscFile f;
    ASSERT_TRUE(scsi::DiscFile::open(*dir_ / "d.disc", f).isOk());
    // The export is made from the stored disc and not from in.cue, so cd-info later judges the
    // same d.disc that the simulated drives hold.
    ASSERT_TRUE(scsi::exportBinCue(f, *dir_ / "out.bin", *dir_ / "out.cue").isOk());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    // The tool checks must come before the read, because data.iso does not exist when a tool was
    // missing.
    REQUIRE_TOOL(genisoimage, "genisoimage");
    REQUIRE_TOOL(sox, "sox");
    iso_ = readFile(*dir_ / "data.iso");
    ASSERT_FALSE(iso_.empty());
  }
  void TearDown() override { nt::deleteStorageDevices(); }

  // A drive of the given block lengths behind the kernel's port, and its unit.
  std::unique_ptr<CdromUnit> attach(scsi::Transport& drive) {
    std::vector<nt::DeviceObject*> ports;
    EXPECT_TRUE(nt::NT_SUCCESS(nt::createScsiPorts({&drive}, &ports)));
    auto u = std::make_unique<CdromUnit>(ports.back(), 0, 0, 0);
    // No driver has set this unit up, so it has no operations until they are given here.
    u->setOperations(standardOperations());
    // This stores the whole flag word, so raw reading is the one family flag the unit has.
    u->set16(unit::kFamilyFlags, unit::kFamilyReadsRaw);
    return u;
  }
  std::unique_ptr<scsi::SimulatedCdrom> drive(std::vector<std::uint32_t> blockLengths = {2048, 2352}) {
    scsi::DiscFile f;
    EXPECT_TRUE(scsi::DiscFile::open(*dir_ / "d.disc", f).isOk());
    // A copy: changing the block lengths below leaves the registered personality as it was.
    scsi::Personality p = *scsi::findPersonality("cdrom");
    p.blockLengths = std::move(blockLengths);
    scsi::DeviceInfo info;
    info.name = "sim:CD";
    return std::make_unique<scsi::SimulatedCdrom>(info, p, std::move(f));
  }
  Bytes read(CdromUnit& u, std::uint32_t block, std::uint16_t count, bool raw, int* result) {
    // Raw reads get a slot of 2352 bytes per sector, even for a drive whose raw blocks are 2336
    // bytes long. The buffer starts as zeros and is returned after a failed read as well, so
    // callers must look at *result before they trust the bytes.
    Bytes out(std::size_t(count) * (raw ? 2352 : 2048));
    std::uint8_t req[kReadRequestSize] = {};
    kio::put32(req + kReadMode, 0);
    kio::put32(req + kReadAddress, block);
    kio::put16(req + kReadCount, count);
    kio::put16(req + kReadBytesPerSector, raw ? 2352 : 2048);
    kio::put16(req + kReadRawFlag, raw);
    *result = readRequest(u, req, out.data(), out.size(), raw);
    return out;
  }

  static TempDir* dir_;
  Bytes iso_;
};
TempDir* StandardDrive::dir_ = nullptr;

// Takes an address stored frame first and prints it minute first, padded as cd-info prints it: the
// bytes 57, 9, 0 become "00:09:57".
std::string msf(const std::uint8_t* fsm) {
  char s[16];
  std::snprintf(s, sizeof s, "%02u:%02u:%02u", fsm[2], fsm[1], fsm[0]);
  return s;
}

TEST_F(StandardDrive, DiscAndTrackInformationEqualCdInfo) {
  REQUIRE_TOOL(cdInfo, "cd-info");
  const std::string info = runChecked({cdInfo, "--no-header", "--cue-file", (*dir_ / "out.cue").string()});
  auto d = drive();
  auto u = attach(*d);

  std::uint8_t disc[32] = {};
  ASSERT_EQ(callOperation(*u, kOpDiscInfo, {disc, 0}), kDone);
  // The answer has the first track at offset 4, the last at 8 and the lead-out address from 12 on,
  // in the frame, second, minute order that msf() expects.
  const std::uint32_t first = kio::get32(disc + 4), last = kio::get32(disc + 8);
  EXPECT_NE(info.find("CD-ROM Track List (" + std::to_string(first) + " - " + std::to_string(last) + ")"),
            std::string::npos)
      << info;
  EXPECT_EQ(last, 3u);

  // "  1: 00:02:00  000000 data  ..." and "170: 00:09:57  000597 leadout ..."
  const std::regex line(R"(^\s*(\d+): (\d\d:\d\d:\d\d)\s+\d+ (\w+))");
  std::istringstream in(info);
  std::string text;
  int tracks = 0;
  bool leadOut = false;
  while (std::getline(in, text)) {
    std::smatch m;
    // Lines of cd-info's output outside the track table do not fit the pattern and are passed
    // over.
    if (!std::regex_search(text, m, line)) continue;
    const int n = std::stoi(m[1]);
    // 170 is 0xAA, the number a table of contents gives the lead-out. It is no track to ask about,
    // so it is compared with the disc information already fetched.
    if (n == 170) {
      EXPECT_EQ(msf(disc + 12), m[2].str());
      EXPECT_EQ(m[3].str(), "leadout");
      leadOut = true;
      continue;
    }
    std::uint8_t req[16] = {};
    kio::put32(req + 4, static_cast<std::uint32_t>(n));
    ASSERT_EQ(callOperation(*u, kOpTrackInfo, {req, 0}), kDone);
    EXPECT_EQ(msf(req + 8), m[2].str()) << "track " << n;
    EXPECT_EQ((req[12] & 0x40) ? "data" : "audio", m[3].str()) << "track " << n;
    ++tracks;
  }
  // Guards the loop itself: if no line fitted the pattern, no comparison above would have run and
  // the test would pass without checking a track.
  EXPECT_EQ(tracks, 3) << info;
  EXPECT_TRUE(leadOut) << info;
}

TEST_F(StandardDrive, CookedReadsEqualTheIsoAndBlockModeRoundTrips) {
  auto d = drive();
  Recorder rec(*d);
  auto u = attach(rec);
  int r = -1;
  // The request holds the count in 16 bits, and the image stays far below that: BIG.DAT fills 147
  // blocks of 2048 bytes.
  const auto blocks = static_cast<std::uint16_t>(iso_.size() / 2048);
  EXPECT_EQ(read(*u, 0, blocks, false, &r), iso_);
  EXPECT_EQ(r, kDone);

  // Raw mode: the drive takes the 2352-byte block length (its MODE SELECT needs the list sent to
  // it), and a cooked read afterwards sets 2048 again first.
  const Bytes raw = read(*u, 16, 2, true, &r);
  ASSERT_EQ(r, kDone);
  EXPECT_EQ(u->u16(unit::kBlockSize), 2352);
  EXPECT_EQ(u->u16(unit::kRawSize), 2352);
  EXPECT_TRUE(u->state() & unit::kRawMode);
  // A raw Mode 1 sector starts with 12 sync bytes and a 4-byte header, so the user data of block
  // 16 is at bytes 16 to 2063 of the first slot. In the ISO the same data starts at 16 * 2048 =
  // 32768.
  EXPECT_EQ(Bytes(raw.begin() + 16, raw.begin() + 16 + 2048),
            Bytes(iso_.begin() + 16 * 2048, iso_.begin() + 17 * 2048));
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 12),
            Bytes({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
  EXPECT_EQ(read(*u, 16, 1, false, &r), Bytes(iso_.begin() + 16 * 2048, iso_.begin() + 17 * 2048));
  EXPECT_EQ(u->u16(unit::kBlockSize), 2048);
  EXPECT_FALSE(u->state() & unit::kRawMode);
  // Both block-size changes were MODE SELECT(6) lists the drive accepted.
  int selects = 0;
  // 0x15 is MODE SELECT(6). The log runs from before attach(), so a total of 2, one to 2352 and
  // one back to 2048, also shows that the first cooked read changed nothing.
  for (const Bytes& cdb : rec.cdbs) selects += cdb[0] == 0x15;
  EXPECT_EQ(selects, 2);
}

TEST_F(StandardDrive, DriveOfOnly2336GivesEachSectorBehindSixteenZeros) {
  auto full = drive();
  auto u2352 = attach(*full);
  int r = -1;
  const Bytes want = read(*u2352, 20, 3, true, &r);
  ASSERT_EQ(r, kDone);
  // Takes away the first drive's port before another drive is attached.
  nt::deleteStorageDevices();

  auto narrow = drive({2048, 2336});
  auto u = attach(*narrow);
  const Bytes got = read(*u, 20, 3, true, &r);
  ASSERT_EQ(r, kDone);
  EXPECT_EQ(u->u16(unit::kRawSize), 2336);
  // Slots keep their 2352 bytes; the drive leaves out sync and header, 16 bytes in all, and zeros
  // fill their place. For s = 1 the zeros are bytes 2352 to 2367 and the data 2368 to 4703.
  for (int s = 0; s < 3; ++s) {
    const auto slot = got.begin() + s * 2352;
    EXPECT_EQ(Bytes(slot, slot + 16), Bytes(16, 0)) << s;
    EXPECT_EQ(Bytes(slot + 16, slot + 2352), Bytes(want.begin() + s * 2352 + 16, want.begin() + (s + 1) * 2352)) << s;
  }
}

TEST_F(StandardDrive, NotReadyTwiceIsRetriedWithStartBetween) {
  auto d = drive();
  Recorder rec(*d);
  rec.notReady = 2;
  auto u = attach(rec);
  // Attaching may already have sent commands, so the comparison starts from this index.
  const std::size_t before = rec.opcodes.size();
  int r = -1;
  EXPECT_EQ(read(*u, 16, 1, false, &r), Bytes(iso_.begin() + 16 * 2048, iso_.begin() + 17 * 2048));
  EXPECT_EQ(r, kDone);
  // The first read fails, START UNIT follows, the second read fails, and the third succeeds with
  // no further start before it.
  EXPECT_EQ(Bytes(rec.opcodes.begin() + static_cast<std::ptrdiff_t>(before), rec.opcodes.end()),
            Bytes({0x08, 0x1B, 0x08, 0x08}));
  // Byte 4 of START STOP UNIT holds the Start bit; the value 1 also means that no load or eject is
  // asked for.
  EXPECT_EQ(rec.cdbs[before + 1][4], 1);  // start

  rec.notReady = 3;  // three attempts in all
  read(*u, 16, 1, false, &r);
  EXPECT_EQ(r, kCheckCondition);
  EXPECT_EQ(u->u8(unit::kSenseKey), 2);
}

TEST_F(StandardDrive, PlayThenStopLeavesTheUnitPausedAtTheQChannelPosition) {
  auto d = drive();
  std::atomic<std::uint64_t> now{5000};
  // The second callback waits by moving the clock forward, so the drive's delays pass without real
  // time and the position depends on `now` alone.
  d->setClock([&] { return now.load(); }, [&](std::uint32_t ms) { now += ms; });
  auto u = attach(*d);
  std::uint8_t t2[16] = {}, disc[32] = {};
  kio::put32(t2 + 4, 2);
  ASSERT_EQ(callOperation(*u, kOpTrackInfo, {t2, 0}), kDone);
  ASSERT_EQ(callOperation(*u, kOpDiscInfo, {disc, 0}), kDone);
  // Track and disc information store frame, second, minute, while redBookToBlock takes the minute
  // first; hence the falling indexes.
  const std::uint32_t start = redBookToBlock(t2[10], t2[9], t2[8]);
  const std::uint32_t end = redBookToBlock(disc[14], disc[13], disc[12]);

  std::uint8_t play[24] = {};
  kio::put32(play + 4, 1);  // Red Book start, block end
  play[8] = t2[8];
  play[9] = t2[9];
  play[10] = t2[10];
  kio::put32(play + 16, end);
  ASSERT_EQ(playAudio(*u, play), kDone);
  EXPECT_EQ(u->u8(unit::kPlaying), 1);
  EXPECT_EQ(u->u32(unit::kPlayStart), start);
  EXPECT_EQ(u->u32(unit::kPlayEnd), end);

  now += 1000;  // 75 blocks on
  std::uint8_t stop[4] = {};
  ASSERT_EQ(stopAudio(*u, stop), kDone);
  EXPECT_EQ(u->u8(unit::kPlaying), 0);
  EXPECT_EQ(u->u8(unit::kPaused), 1);
  std::uint8_t q[16] = {};
  ASSERT_EQ(callOperation(*u, kOpQChannel, {q, 0}), kDone);
  // The Q channel answer has its minute first, at 11, so these indexes rise where those for the
  // track information fell.
  const std::uint32_t at = redBookToBlock(q[11], q[12], q[13]);
  // Stopping moves the stored start to the place reached, and that is what the resume below plays
  // from.
  EXPECT_EQ(u->u32(unit::kPlayStart), at);
  // 1000 ms are 75 blocks; the window allows five blocks, about 67 ms, to either side.
  EXPECT_GE(at, start + 70);
  EXPECT_LE(at, start + 80);

  // Resuming plays from there to the end; a second stop and a resume when nothing is paused.
  std::uint8_t resume[4] = {};
  EXPECT_EQ(resumeAudio(*u, resume), kDone);
  EXPECT_EQ(u->u8(unit::kPlaying), 1);
  EXPECT_EQ(u->u32(unit::kPlayStart), at);
  EXPECT_EQ(stopAudio(*u, stop), kDone);
  // Only the paused mark is cleared after the second stop, and that is enough for resume to
  // refuse.
  u->set8(unit::kPaused, 0);
  EXPECT_EQ(resumeAudio(*u, resume), kNothingPaused);
}

}  // namespace
}  // namespace cdromkern
