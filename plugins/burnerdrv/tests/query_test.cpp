// The drive classes against a described disc and against the simulated recorder of platform/scsi.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/faults.h"
#include "platform/scsi/personality.h"
#include "platform/scsi/recorder_drive.h"
#include "plugins/burnerdrv/recorders.h"
#include "plugins/burnerdrv/tests/ports.h"

namespace burnerdrv::testing {
namespace {

// Two decimal digits in one byte, for v up to 99: 59 becomes 0x59.
std::uint8_t bcd(unsigned v) { return std::uint8_t((v / 10) << 4 | (v % 10)); }
void be32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(std::uint8_t(x >> (8 * i)));
}
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// A disc as the family's recorder describes it.
struct Disc {
  struct Track {
    std::uint8_t number, control;
    std::uint32_t lba;
  };
  std::vector<Track> tracks;
  std::uint32_t leadOut = 0;
  std::uint8_t lastSession = 1;
  std::vector<std::vector<std::uint8_t>> full;  // READ TOC format 2 entries, 11 bytes each
  std::vector<std::vector<std::uint8_t>> pma;   // program memory area entries, 10 bytes each
  std::uint8_t pmaFirst = 0, pmaLast = 0;       // as numbers
  // Format 2 uses it too when full is empty, even if tracks are listed.
  std::uint8_t emptyTocAsc = 0x8F;              // what READ TOC answers without tracks
  // Sent as byte 1 of the MODE SENSE header.
  std::uint8_t medium = 0x81;
  std::uint32_t lastBlock = 359849;
  std::string vendor = "HALVANE";
  std::uint8_t speedCode = 2;
  bool lockFailsOnce = false;

  // Builds an 11-byte entry with the address as BCD minute, second and frame in bytes 8 to 10.
  // Disc time runs 150 frames ahead of the block number: block 20000 is frame 20150, so the bytes
  // are 04, 28, 50.
  static std::vector<std::uint8_t> entry(std::uint8_t session, std::uint8_t control, std::uint8_t point,
                                         std::uint32_t lba) {
    const std::uint32_t a = lba + 150;
    return {session, std::uint8_t(0x10 | control), 0, point, 0, 0, 0, 0, bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)};
  }

  // B0 carries the next program area's start in its own time fields.
  static std::vector<std::uint8_t> b0(std::uint8_t session, std::uint8_t control, std::uint32_t lba) {
    std::vector<std::uint8_t> e = entry(session, control, 0xB0, lba);
    std::copy(e.begin() + 8, e.end(), e.begin() + 4);
    return e;
  }

  // Reads the fields at the moment of the call, so a test can change the disc between two commands
  // of a drive that is already open. An operation code without a case fails with key 5 and ASC
  // 0x20, invalid operation code.
  Answer answer(const std::uint8_t* c) {
    std::vector<std::uint8_t> v;
    switch (c[0]) {
      case 0x00: return {};
      case 0x1E:
        if (lockFailsOnce) {
          // Cleared before the failure is returned, so the next 0x1E command succeeds.
          lockFailsOnce = false;
          return Answer::check(2, 0x04, 0x01);
        }
        return {};
      case 0x1B:
      case 0x15:
      case 0xEC: return {};
      case 0x12:
        // The additional length 51 plus the 5 bytes up to and including it gives the 56 bytes
        // sent. The vendor takes bytes 8 to 15, padded with spaces or cut at eight characters.
        v = {5, 0x80, 2, 2, 51, 0, 0, 0};
        for (int i = 0; i < 8; ++i) v.push_back(i < int(vendor.size()) ? std::uint8_t(vendor[i]) : ' ');
        v.resize(56, ' ');
        return {true, 0, 0, 0, v};
      case 0xEF: return {true, 0, 0, 0, {0, 0x10, 0, 0}};
      case 0x1A:
        // Four header bytes and an 8-byte block descriptor come first, so a page starts at byte 12
        // and its first value is byte 14. The mask below drops the page control bits; a page other
        // than 0x21 and 0x31 is left out without an error.
        v = {0, medium, 0, 8, 1, 0, 0, 0, 0, 0, 8, 0};
        if ((c[2] & 0x3F) == 0x21) v.insert(v.end(), {0x21, 1, 0});
        if ((c[2] & 0x3F) == 0x31) v.insert(v.end(), {0x31, 2, speedCode, 0});
        return {true, 0, 0, 0, v};
      case 0x25:
        v.clear();
        be32(v, lastBlock);
        be32(v, 2048);
        return {true, 0, 0, 0, v};
      case 0xC4: {
        if (pma.empty()) return Answer::check(8, 0xB5);
        // The length does not count its own two bytes: two entries give 2 + 20 = 22.
        const std::uint16_t length = std::uint16_t(2 + 10 * pma.size());
        v = {std::uint8_t(length >> 8), std::uint8_t(length), bcd(pmaFirst), bcd(pmaLast)};
        for (const auto& e : pma) v.insert(v.end(), e.begin(), e.end());
        return {true, 0, 0, 0, v};
      }
      case 0x43: return readToc(c);
      default: return Answer::check(5, 0x20);
    }
  }

  // Serves the formats by the top two bits of byte 9: 2 is the full table, 1 the session
  // information, and the rest are answered as the track list. Byte 6 is the first session wanted
  // in format 2 and the first track wanted in the list.
  Answer readToc(const std::uint8_t* c) {
    const std::uint8_t format = c[9] >> 6, from = c[6];
    std::vector<std::uint8_t> v;
    if (format == 2) {
      // Key 8, blank check, is kept for a disc without tracks; with tracks the same ASC comes with
      // key 3, medium error.
      if (full.empty()) return Answer::check(tracks.empty() ? 8 : 3, emptyTocAsc);
      std::vector<std::uint8_t> body;
      for (const auto& e : full)
        if (e[0] >= from) body.insert(body.end(), e.begin(), e.end());
      const std::uint16_t length = std::uint16_t(2 + body.size());
      v = {std::uint8_t(length >> 8), std::uint8_t(length), 1, lastSession};
      v.insert(v.end(), body.begin(), body.end());
      return {true, 0, 0, 0, v};
    }
    // Without tracks, entries in the program memory area make the difference: none means blank,
    // key 8, and some mean an unfinished disc, key 3.
    if (tracks.empty()) return Answer::check(tracks.empty() && pma.empty() ? 8 : 3, emptyTocAsc);
    std::vector<std::uint8_t> body;
    // Appends one 8-byte descriptor: ADR 1 and control in byte 1, the track number in byte 2, the
    // block address with its high byte first in bytes 4 to 7.
    auto add = [&](std::uint8_t n, std::uint8_t control, std::uint32_t lba) {
      body.insert(body.end(), {0, std::uint8_t(0x10 | control), n, 0});
      be32(body, lba);
    };
    if (format == 1) {
      add(tracks.back().number, tracks.back().control, tracks.back().lba);
    } else {
      // A start of 0xAA skips the tracks and leaves the lead-out alone, which closes the list in
      // either case.
      for (const Track& t : tracks)
        if (from != 0xAA && t.number >= from) add(t.number, t.control, t.lba);
      add(0xAA, tracks.back().control, leadOut);
    }
    const std::uint16_t length = std::uint16_t(2 + body.size());
    v = {std::uint8_t(length >> 8), std::uint8_t(length), tracks.front().number,
         format == 1 ? lastSession : tracks.back().number};
    v.insert(v.end(), body.begin(), body.end());
    return {true, 0, 0, 0, v};
  }
};

// Gives each test a disc to describe and a count of commands by operation code. The port's handler
// holds a pointer to the fixture, so a drive from make must not outlive the test, and changes to
// disc show in its next command.
class QueryTest : public platform::testing::HomeFixture {
 protected:
  template <class Drive = RCD1000WoDrive>
  std::unique_ptr<Drive> make(bool open = true) {
    auto d = std::make_unique<Drive>(std::make_unique<FunctionPort>(
        [this](const std::uint8_t* c, std::uint32_t) { return disc.answer(c); }, &counts));
    d->SetRegistryRoot("SOFTWARE\\Halvane Corp\\Halvane Discforge");
    d->SetDeviceSection("devices\\Recorder");
    // The registry root and section are set before this, since opening the drive already uses the
    // settings found there.
    if (open) d->Open(0, 0, 0);
    // Drops the commands sent by Open, so a test counts only its own.
    counts.clear();
    return d;
  }
  Disc disc;
  std::map<std::uint8_t, int> counts;
};

TEST_F(QueryTest, BlankDisc) {
  auto d = make();
  EXPECT_EQ(d->NextWritableBlock(nullptr), -150);
  EXPECT_EQ(d->GetNextWriteAddress(0, 0, 1), 0);
  common::CMediaInfo info;
  d->FillMediaInfo(info);
  // Comes to 359999, which is 4650 more than the open-session disc of the next test is expected to
  // have.
  EXPECT_EQ(info.blocks, 359849u - 4500 + 4650);
  EXPECT_EQ(info.flags & 0x1F, 0x01);
  EXPECT_EQ(info.discId, 0u);
  EXPECT_EQ(d->GetErrorCount(), 0);  // the blank answers are no errors
}

TEST_F(QueryTest, OpenSessionAddsTheLeadInAndOut) {
  // Two tracks burnt (program memory area) but no session closed yet: READ TOC says "TOC less".
  disc.emptyTocAsc = 0x94;
  disc.pmaFirst = 1;
  disc.pmaLast = 2;
  // Each entry holds BCD times: the stop in bytes 3 to 5 and the start in bytes 7 to 9. Track 1
  // runs from 00:02:00 to 00:20:00 and track 2 from there to 00:40:00.
  disc.pma = {{0x41, 0, 0x01, 0x00, 0x20, 0x00, 0, 0x00, 0x02, 0x00},
              {0x41, 0, 0x02, 0x00, 0x40, 0x00, 0, 0x00, 0x20, 0x00}};
  auto d = make();
  bool open = false;
  // 40 seconds are 3000 frames, less the 150 of offset: block 2850.
  const std::int32_t stop = 40 * 75 - 150;  // the stop time of the last track
  EXPECT_EQ(d->NextWritableBlock(&open), stop);
  EXPECT_TRUE(open);
  EXPECT_EQ(d->GetNextWriteAddress(0, 0, 0), stop + 150);
  // 2850 + 6900 + 4500 = 14250, against 3000 when the last argument is 0.
  EXPECT_EQ(d->GetNextWriteAddress(0, 0, 1), stop + 6900 + 4500);
  common::CMediaInfo info;
  d->FillMediaInfo(info);
  EXPECT_EQ(info.flags & 0x10, 0x10);
  EXPECT_EQ(info.blocks, 359849u - 4500);
  EXPECT_EQ(d->GetErrorCount(), 0);

  // With a closed session before it, only the lead-in and lead-out of the new one count.
  disc.tracks = {{1, 4, 0}};
  disc.leadOut = 10000;
  disc.pmaLast = 2;
  disc.full = {Disc::entry(1, 4, 0xA0, 4350), Disc::entry(1, 4, 0xB0, 20000)};
  // 9750, which is the earlier result less the 4500 blocks.
  EXPECT_EQ(d->GetNextWriteAddress(0, 0, 1), stop + 6900);
  EXPECT_EQ(d->GetErrorCount(), 0);
}

TEST_F(QueryTest, ClosedSessionWritesAfterB0) {
  // Table and program memory area both end at track 2 here, so no session is open.
  disc.tracks = {{1, 0, 0}, {2, 0, 20000}};
  disc.leadOut = 30000;
  disc.pmaFirst = 1;
  disc.pmaLast = 2;
  disc.pma = {{0x01, 0, 0x01}, {0x01, 0, 0x02}};
  disc.full = {Disc::entry(1, 0, 0xA0, 0), Disc::b0(1, 0, 41000), Disc::entry(1, 0, 0x01, 0)};
  auto d = make();
  bool open = true;
  // An audio B0 entry has the two-block gap of each track added.
  EXPECT_EQ(d->NextWritableBlock(&open), 41000 + 2 * 2);
  EXPECT_FALSE(open);
  // Control 4 marks a data track. The same start then comes back without the gaps: 41000 instead
  // of 41004.
  disc.full[1] = Disc::b0(1, 4, 41000);
  EXPECT_EQ(d->NextWritableBlock(&open), 41000);
  // Takes off the entry of track 1; with B0 erased as well, only A0 remains.
  disc.full.pop_back();
  disc.full.erase(disc.full.begin() + 1);  // no B0: the disc is closed
  EXPECT_EQ(d->GetNextWriteAddress(0, 0, 0), -1);
}

TEST_F(QueryTest, SignatureOfThreeTracks) {
  // The starts are 200 seconds apart and the lead-out follows at 600 seconds.
  disc.tracks = {{1, 4, 0}, {2, 4, 15000}, {3, 4, 30000}};
  disc.leadOut = 45000;
  disc.pmaFirst = 1;
  disc.pmaLast = 3;
  disc.pma = {{0x41, 0, 1}, {0x41, 0, 2}, {0x41, 0, 3}};
  disc.medium = 0x01;  // a finished disc: not writable
  disc.full = {Disc::entry(1, 4, 0xA0, 4350)};
  auto d = make();
  common::CMediaInfo info;
  d->FillMediaInfo(info);
  // The three parts do not overlap: 300 stays below bit 12, and 600 shifted by 12 stays below bit
  // 25. The sum is 100663296 + 2457600 + 300 = 103121196.
  EXPECT_EQ(info.discId, (3u << 25) + (600u << 12) + 300u);
  // The mask picks bits 0, 2 and 3, and only bit 3 may be set.
  EXPECT_EQ(info.flags & 0x0D, 0x08);  // data only, not writable
  EXPECT_EQ(info.firstTrack, 1);
  EXPECT_EQ(info.lastTrack, 3);
  EXPECT_EQ(info.firstSession, 1);
  EXPECT_EQ(info.lastSession, 2);

  // One READ TOC for all three descriptors, one for the lead-out.
  counts.clear();
  // Called again by itself because FillMediaInfo sends further commands that would blur the count.
  d->ComputeDiscSignature(info);
  EXPECT_EQ(counts[0x43], 2);

  // ConfirmMedia compares with that signature.
  std::uint8_t rec[20] = {};
  // The result is 0 for the expected disc and 2 for another one; ConfirmMediaWithoutDisc below
  // covers 1.
  EXPECT_EQ(d->ConfirmMedia(rec, info.discId, 0), 0);
  EXPECT_EQ(d->ConfirmMedia(rec, info.discId + 1, 0), 2);
  // The last call was given a wrong signature, so the record must hold the one read from the disc
  // and not the one passed in.
  EXPECT_EQ(le32(rec + 12), info.discId);
}

TEST_F(QueryTest, TocDataAsATable) {
  disc.tracks = {{1, 0, 0}, {2, 4, 15000}};
  disc.leadOut = 30000;
  // The first three entries are not tracks: A0 and A1 carry the first and last track number, A2
  // the lead-out time.
  disc.full = {Disc::entry(1, 0, 0xA0, 4350), Disc::entry(1, 0, 0xA1, 9000), Disc::entry(1, 4, 0xA2, 30000),
               Disc::entry(1, 0, 0x01, 0), Disc::entry(1, 4, 0x02, 15000)};
  auto d = make();
  std::vector<std::uint8_t> buf(1600, 0);
  // The session after the last one has no entry: the table is still read, without closing entry.
  EXPECT_EQ(d->GetTocData(buf.data()), 1);
  std::vector<std::uint8_t> want(1600, 0);
  // Six bytes of head are followed by six bytes per track, with block numbers low byte first:
  // 0x98, 0x3A is 0x3A98, or 15000.
  const std::uint8_t head[] = {2, 1,    0,    0,    0,    0,
                               1, 0x10, 0x00, 0x00, 0x00, 0x00,   // track 1, ADR 1 audio, block 0
                               2, 0x14, 0x98, 0x3A, 0x00, 0x00};  // track 2, ADR 1 data, block 15000
  std::memcpy(want.data(), head, sizeof head);
  // Session 1: its first entry (A0) read as BCD, that entry's time, and the lead-out (A2).
  const std::uint8_t session[] = {1, 100, 0xFE, 0x10, 0x00, 0x00, 0x30, 0x75, 0x00, 0x00};
  // The 600 bytes before this are room for the head and 99 track rows of six bytes.
  std::memcpy(want.data() + 600, session, sizeof session);
  // Comparing the whole buffer also catches a stray write outside the expected rows.
  EXPECT_EQ(buf, want);
  EXPECT_EQ(d->GetErrorCount(), 0);
}

TEST_F(QueryTest, TocLessDiscGivesAnEmptyListWithoutRecord) {
  disc.emptyTocAsc = 0x94;
  // With an entry here the failure has key 3 instead of the key 8 of a blank disc.
  disc.pma = {{0x41, 0, 1}};
  auto d = make();
  // Filled with 0xEE so that the zero count below must have been written by the call.
  std::vector<std::uint8_t> buf(1600, 0xEE);
  EXPECT_EQ(d->ReadTrackList(buf.data()), 1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(d->GetErrorCount(), 0);
  // Other failures are recorded.
  disc.emptyTocAsc = 0x8E;
  EXPECT_EQ(d->ReadTrackList(buf.data()), 0);
  EXPECT_EQ(d->GetErrorCount(), 1);
}

// The type comes from the seconds byte of the A0 entry: 0x00 gives 1, 0x10 gives 3, 0x20 gives 2
// and 0x30 gives 0. Without A0 the type is 1, and medium 0x00 gives 0 even where the entry says
// 0x20.
TEST_F(QueryTest, DiscTypeFromA0) {
  struct Case {
    std::uint8_t medium;
    int psec;  // -1: no A0 entry
    std::uint8_t type;
  };
  for (const Case c : {Case{0x81, 0x00, 1}, Case{0x81, 0x10, 3}, Case{0x81, 0x20, 2}, Case{0x81, 0x30, 0},
                       Case{0x81, -1, 1}, Case{0x00, 0x20, 0}}) {
    disc.tracks = {{1, 4, 0}};
    disc.leadOut = 1000;
    disc.medium = c.medium;
    // Two equal track entries keep the table the same length whether or not the second is replaced
    // by A0.
    disc.full = {Disc::entry(1, 4, 0x01, 0), Disc::entry(1, 4, 0x01, 0)};
    if (c.psec >= 0) {
      disc.full[1] = Disc::entry(1, 4, 0xA0, 0);
      // Overwrites the BCD seconds that entry worked out from the block address.
      disc.full[1][9] = std::uint8_t(c.psec);
    }
    auto d = make();
    EXPECT_EQ(d->GetDiscType(), c.type) << int(c.psec);
  }
  // The A0 of the first session is the table's first entry, as a drive answers it.
  for (const Case c : {Case{0x81, 0x20, 2}, Case{0x81, 0x10, 3}, Case{0x81, 0x00, 1}}) {
    disc.medium = c.medium;
    disc.full = {Disc::entry(1, 4, 0xA0, 0), Disc::entry(1, 4, 0xA1, 0), Disc::entry(1, 4, 0x01, 0)};
    disc.full[0][9] = std::uint8_t(c.psec);
    auto d = make();
    EXPECT_EQ(d->GetDiscType(), c.type) << int(c.psec);
  }
}

TEST_F(QueryTest, RestrictedApplicationCode) {
  disc.tracks = {{1, 4, 0}};
  disc.leadOut = 1000;
  disc.full = {Disc::entry(1, 4, 0xA0, 0), Disc::entry(1, 4, 0xC0, 0)};
  // Byte 5 of the C0 entry decides: 0x05 gives 0 and 0x01 gives 1. The helper leaves it at zero,
  // so it is set by hand.
  disc.full[1][5] = 0x05;
  auto d = make();
  EXPECT_EQ(d->CheckApplicationCode(), 0);
  disc.full[1][5] = 0x01;
  EXPECT_EQ(d->CheckApplicationCode(), 1);
}

TEST_F(QueryTest, SpeedSettingOfAnotherRecorder) {
  // A recorder that is not TEAC keeps its speed at open (double) even when quad is asked for.
  platform::RegistryKey section(platform::Hive::localMachine,
                                "SOFTWARE\\Halvane Corp\\Halvane Discforge\\devices\\Recorder");
  // Must be stored before make, because the drive is opened there. The path is the registry root
  // and device section that make passes to the drive.
  ASSERT_TRUE(section.setDword("defaultSpeed", 4));
  // Code 1 is double speed; the default code 2 of the disc reads as 4 in
  // ClosingSkipsAPageOpenCouldNotRead.
  disc.speedCode = 1;
  auto d = make();
  // Mask 3 stops at double speed, so the 4 from the registry comes down to 2. For TEAC the mask is
  // 7 and the 4 stays.
  EXPECT_EQ(d->Caps().speedMask, 3);
  EXPECT_EQ(d->Caps().defaultSpeed, 2);
  EXPECT_EQ(d->SpeedAtOpen(), 2);
  disc.vendor = "TEAC";
  auto teac = make();
  EXPECT_EQ(teac->Caps().speedMask, 7);
  EXPECT_EQ(teac->Caps().defaultSpeed, 4);
  // The registry changes the default alone: the speed at open still comes from the recorder's
  // page.
  EXPECT_EQ(teac->SpeedAtOpen(), 2);
}

TEST_F(QueryTest, LockTrayFailingOnce) {
  auto d = make();
  // Set after make, so that Open cannot use up the single failure.
  disc.lockFailsOnce = true;
  EXPECT_EQ(d->LockTray(1), 1);
  // The failed try and the repeat. The call succeeds, yet the first failure stays in the history.
  EXPECT_EQ(counts[0x1E], 2);
  EXPECT_EQ(d->GetErrorCount(), 1);
}

TEST_F(QueryTest, ConfirmMediaWithoutDisc) {
  std::uint8_t rec[20];
  std::memset(rec, 0xEE, sizeof rec);
  std::vector<std::uint8_t> locks;
  auto tracked =
      std::make_unique<RCD1000WoDrive>(std::make_unique<FunctionPort>([&locks](const std::uint8_t* c, std::uint32_t) {
        if (c[0] == 0x1E) locks.push_back(c[4]);
        // Lock and start/stop succeed, and the other commands report key 2 with ASC 0x3A, medium
        // not present. This drive is not opened.
        return c[0] == 0x1E || c[0] == 0x1B ? Answer{} : Answer::check(2, 0x3A);
      }));
  EXPECT_EQ(tracked->ConfirmMedia(rec, 0, 1), 1);
  // The tray is locked for the check and unlocked again when no disc is found.
  EXPECT_EQ(locks, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(le32(rec), 1u);
  // The record is 17 bytes long: the result 1 in the first four, then zeros. The 0xEE at byte 17
  // shows that nothing is written past its end.
  for (int i = 4; i < 17; ++i) EXPECT_EQ(rec[i], 0);
  EXPECT_EQ(rec[17], 0xEE);
}

// The simulated recorder of platform/scsi, with a scripted fault.
class SimulatedQueryTest : public platform::testing::HomeFixture {
 protected:
  // Makes a recorder with a new blank disc; the running number keeps the file names of one test
  // apart. The checks are EXPECT because gtest allows ASSERT only in functions that return void.
  std::unique_ptr<scsi::SimulatedRecorder> recorder(const std::string& faults) {
    scsi::DiscFile disc;
    EXPECT_TRUE(scsi::DiscFile::createBlank(home() / ("blank" + std::to_string(discs_++) + ".disc"),
                                            scsi::DiscDescription{}.capacity, disc));
    std::vector<scsi::Fault> f;
    EXPECT_TRUE(scsi::parseFaultScript(faults, f, scsi::recorderFaultKinds()));
    scsi::DeviceInfo info;
    info.name = "sim:Recorder";
    // Type 4 is the SCSI code for a write-once device.
    info.peripheralType = 4;
    return std::make_unique<scsi::SimulatedRecorder>(info, *scsi::findPersonality("recorder"), std::move(disc), f);
  }
  std::map<std::uint8_t, int> counts;
  int discs_ = 0;
};

TEST_F(SimulatedQueryTest, FiveUnitAttentionsMeanNoDisc) {
  // Both recorders are declared before the drive, so they are destroyed after it and the commands
  // sent on closing still have a target.
  auto quiet = recorder("");
  auto attentive = recorder("unit-attention 5");
  auto port = std::make_unique<TransportPort>(quiet.get(), &counts);
  TransportPort* raw = port.get();
  RCD1000WoDrive d(std::move(port));
  // Opened on the quiet recorder, because Open would otherwise use up some of the scripted
  // attentions.
  d.Open(scsi::kSimulatedAdapter, 0, 0);
  EXPECT_EQ(d.StatusFlags() & kStatusMediumChanged, 0);
  raw->reset(attentive.get());
  counts.clear();
  EXPECT_EQ(d.IsMediaPresent(), 0);
  // One TEST UNIT READY for each attention; after the fifth the call gives up, although a sixth
  // would have succeeded.
  EXPECT_EQ(counts[0x00], 5);
  EXPECT_EQ(d.StatusFlags() & kStatusMediumChanged, kStatusMediumChanged);
  EXPECT_EQ(d.IsMediaPresent(), 1);  // the attentions are used up
  EXPECT_EQ(d.GetErrorCount(), 0);
  // Returns the flag and clears it in one call, as the next line confirms.
  EXPECT_EQ(d.TestAndClearMediaChanged(), 1);
  EXPECT_EQ(d.StatusFlags() & kStatusMediumChanged, 0);
}

TEST_F(SimulatedQueryTest, NotReadyOnceIsStartedOnce) {
  auto quiet = recorder("");
  auto stopped = recorder("not-ready 1");
  auto dead = recorder("not-ready 3");
  auto port = std::make_unique<TransportPort>(quiet.get(), &counts);
  TransportPort* raw = port.get();
  RCD1000WoDrive d(std::move(port));
  d.Open(scsi::kSimulatedAdapter, 0, 0);
  raw->reset(stopped.get());
  counts.clear();
  EXPECT_EQ(d.IsMediaPresent(), 1);
  EXPECT_EQ(counts[0x1B], 1);
  // One test finds the unit stopped, the start command follows, and the second test succeeds.
  EXPECT_EQ(counts[0x00], 2);
  // A drive that stays stopped is started once and then given up.
  raw->reset(dead.get());
  // The map is shared by both parts of the test, so the start already counted must go.
  counts.clear();
  EXPECT_EQ(d.IsMediaPresent(), 0);
  EXPECT_EQ(counts[0x1B], 1);
}

// Byte `at` of the recorder's answer to MODE SENSE of `page`.
std::uint8_t pageByte(scsi::Transport& t, std::uint8_t page, std::size_t at) {
  std::uint8_t answer[32] = {}, sense[18] = {};
  scsi::Request r;
  r.cdb[0] = 0x1A;
  r.cdb[2] = page;
  r.cdb[4] = sizeof answer;
  r.direction = scsi::Direction::fromDevice;
  r.data = answer;
  r.sense = sense;
  EXPECT_TRUE(t.execute(r).isGood());
  return answer[at];
}

TEST_F(SimulatedQueryTest, ClosingPutsBackOnlyWhatOpenRead) {
  // A recorder left at double speed with real writing: the 'K' class reads both and puts them
  // back; the 'M' class reads neither and must leave them, or later recordings only simulate.
  for (const bool small : {false, true}) {
    SCOPED_TRACE(small ? "M" : "K");
    auto sim = recorder("");
    // The MODE SELECT data is a four-byte header without block descriptor, then page 0x31 with
    // length 2 and code 1, double speed.
    std::uint8_t speed[8] = {0, 0, 0, 0, 0x31, 2, 1, 0}, sense[18] = {};
    scsi::Request select;
    select.cdb[0] = 0x15;
    select.cdb[1] = 0x10;
    select.cdb[4] = sizeof speed;
    select.direction = scsi::Direction::toDevice;
    select.data = speed;
    select.sense = sense;
    ASSERT_TRUE(sim->execute(select).isGood());
    {
      // The drive lives only in this block. Its destructor closes it, so the pages read afterwards
      // show what closing left behind.
      auto port = std::make_unique<TransportPort>(sim.get(), &counts);
      std::unique_ptr<RCD1000WoDrive> d =
          small ? std::make_unique<RCD200WoDrive>(std::move(port)) : std::make_unique<RCD1000WoDrive>(std::move(port));
      d->Open(scsi::kSimulatedAdapter, 0, 0);
      // The 'M' class reports 1 because it does not read the page, though the recorder stands at
      // double speed.
      EXPECT_EQ(d->SpeedAtOpen(), small ? 1 : 2);
    }
    EXPECT_EQ(pageByte(*sim, 0x21, 14), 0);
    // Still code 1, double speed, whether it was put back or never touched.
    EXPECT_EQ(pageByte(*sim, 0x31, 14), 1);
  }
}

// A page the recorder does not answer at open is not sent back at close.
TEST_F(QueryTest, ClosingSkipsAPageOpenCouldNotRead) {
  // Declared outside the block because closing the drive still counts into it.
  std::map<std::uint8_t, int> selects;
  {
    auto d = std::make_unique<RCD1000WoDrive>(
        std::make_unique<FunctionPort>([this, &selects](const std::uint8_t* c, std::uint32_t) {
          if (c[0] == 0x15) ++selects[0];
          // Only page 0x21 is refused, with key 5 and ASC 0x24; the rest is answered by the
          // described disc.
          return c[0] == 0x1A && (c[2] & 0x3F) == 0x21 ? Answer::check(5, 0x24) : disc.answer(c);
        }));
    d->Open(0, 0, 0);
    EXPECT_EQ(d->SpeedAtOpen(), 4);
  }
  EXPECT_EQ(selects[0], 1);  // the speed page only
}

// ---- error history

class HistoryTest : public QueryTest {};

TEST_F(HistoryTest, SenseRecordTextsAndLayout) {
  ScsiCdb cdb(10);
  const std::uint8_t bytes[10] = {0x2A, 0, 0, 0, 0x10, 0, 0, 0, 1, 0x80};
  std::memcpy(cdb.data(), bytes, 10);
  // A write that fails with the recorder's 2nd run-out error, through the usual command path.
  struct Probe : RCD1000WoDrive {
    using RCD1000WoDrive::RCD1000WoDrive;
    // Opens the inherited command path to the test, so the record is made by the drive itself.
    int run(ScsiCdb& c) { return CommandNoData(c); }
  };
  Probe p(
      std::make_unique<FunctionPort>([](const std::uint8_t*, std::uint32_t) { return Answer::check(3, 0xC7, 0x05); }));
  EXPECT_EQ(p.run(cdb), 0);
  ASSERT_EQ(p.GetErrorCount(), 1);
  std::uint8_t rec[347];
  std::memset(rec, 0xEE, sizeof rec);
  ASSERT_EQ(p.GetError(0, rec, sizeof rec), 347);
  std::uint8_t want[347] = {};
  // The id 256 comes low byte first, then 1 and 68. Target status 2 and the command length 10
  // follow, the command block starts at byte 8, and key, ASC and ASCQ are bytes 20 to 22.
  const std::uint8_t head[] = {0x00, 0x01, 1, 68,   0, 0, 2, 10,   0x2A, 0, 0, 0, 0x10, 0,
                               0,    0,    1, 0x80, 0, 0, 3, 0xC7, 0x05, 0, 0, 0, 0};
  std::memcpy(want, head, sizeof head);
  // The short text has bytes 27 to 86, the help file name starts at 87, and the help number takes
  // the last four bytes from 343.
  std::memcpy(want + 27, "2nd Run-Out block error", 23);
  std::memcpy(want + 87, "discforge.html", 14);
  const std::uint32_t help = 0x30000 + 3001;
  std::memcpy(want + 343, &help, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(rec, rec + 347), std::vector<std::uint8_t>(want, want + 347));
}

TEST_F(HistoryTest, TextsOnlyForCheckConditionsInTheTable) {
  struct Probe : RCD1000WoDrive {
    using RCD1000WoDrive::RCD1000WoDrive;
    // Puts a finished record straight into the history, without sending a command.
    void add(std::uint8_t target, std::uint8_t asc) {
      auto e = std::make_unique<GeneralErrorSense>(256, 1, 68);
      e->targetStatus = target;
      e->asc = asc;
      // The same ASCQ goes into each record, so the rows for 0xA5 and 0x00 must be found with 0x33
      // too.
      e->ascq = 0x33;
      AddError(std::move(e));
    }
  };
  Probe p(std::make_unique<FunctionPort>([](const std::uint8_t*, std::uint32_t) { return Answer{}; }));
  p.add(0, 0xC7);  // not a check condition
  p.add(2, 0x30);  // no row
  p.add(2, 0xA5);  // the row after the unused id
  p.add(2, 0x00);  // the last row
  std::uint8_t rec[347];
  struct Want {
    const char* text;
    std::uint32_t help;
  };
  const Want wants[] = {{"", 0},
                        {"", 0},
                        {"Disc Application Code doesn't match with Host Application Code", 0x30000 + 3021},
                        {"No additional sense information", 0x30000 + 3068}};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(p.GetError(i, rec, sizeof rec), 347);
    std::string shortText(reinterpret_cast<char*>(rec + 27));
    // The field has 60 bytes, the last one for the closing zero. The application code text has 62
    // characters and so loses its last three.
    EXPECT_EQ(shortText, std::string(wants[i].text).substr(0, 59)) << i;
    EXPECT_EQ(rec[27 + 59], 0);
    EXPECT_EQ(le32(rec + 343), wants[i].help) << i;
  }
}

TEST_F(HistoryTest, RecordsOnlyWhileLoggingAndBelowTheMaximum) {
  auto d = std::make_unique<RCD1000WoDrive>(
      std::make_unique<FunctionPort>([](const std::uint8_t*, std::uint32_t) { return Answer::check(5, 0x24); }));
  // With logging off, and then with a maximum of 0, the lock still fails but leaves no record.
  d->SetErrorLogState(0);
  EXPECT_EQ(d->LockTray(1), 0);
  EXPECT_EQ(d->GetErrorCount(), 0);
  d->SetErrorLogState(1);
  d->SetMaxErrorHistory(0);
  EXPECT_EQ(d->LockTray(1), 0);
  EXPECT_EQ(d->GetErrorCount(), 0);
  d->SetMaxErrorHistory(3);
  EXPECT_EQ(d->LockTray(1), 0);  // both tries recorded
  // Two records are there already, so the first try makes the third and the second try is dropped.
  EXPECT_EQ(d->LockTray(1), 0);  // the history fills at 3
  EXPECT_EQ(d->GetErrorCount(), 3);
}

TEST_F(HistoryTest, GetErrorCopiesAtMostTheSize) {
  struct Probe : RCD1000WoDrive {
    using RCD1000WoDrive::RCD1000WoDrive;
    void word() {
      auto e = std::make_unique<GeneralErrorWord>(257, 2, 84);
      e->word = 0x1234;
      e->value = 0x56789ABC;
      AddError(std::move(e));
    }
  };
  Probe p(std::make_unique<FunctionPort>([](const std::uint8_t*, std::uint32_t) { return Answer{}; }));
  p.word();
  std::uint8_t buf[12];
  std::memset(buf, 0xEE, sizeof buf);
  // The result is the number of bytes copied: the size if that is smaller, otherwise the whole
  // record of 4 + 2 + 4 = 10 bytes.
  EXPECT_EQ(p.GetError(0, buf, 4), 4);
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(buf[1], 0x01);
  EXPECT_EQ(buf[2], 2);
  EXPECT_EQ(buf[3], 84);
  EXPECT_EQ(buf[4], 0xEE);
  EXPECT_EQ(p.GetError(0, buf, 12), 10);
  EXPECT_EQ(le32(buf + 6), 0x56789ABCu);
  EXPECT_EQ(buf[10], 0xEE);
  std::memset(buf, 0xEE, sizeof buf);
  // With one record only index 0 exists. Other indexes return 0 and leave the buffer as it was.
  EXPECT_EQ(p.GetError(-1, buf, 12), 0);
  EXPECT_EQ(p.GetError(1, buf, 12), 0);
  EXPECT_EQ(buf[0], 0xEE);
}

TEST_F(HistoryTest, ClearErrorsKeepsTheVerificationFlag) {
  // A failure that asks for verification, and a unit attention.
  int calls = 0;
  auto d =
      std::make_unique<RCD1000WoDrive>(std::make_unique<FunctionPort>([&calls](const std::uint8_t*, std::uint32_t) {
        // The drive is not opened, so call 1 is the first try of LockTray and call 2 its repeat.
        // The first raises the verification flag, the second the medium flag and the one recorded
        // error.
        return ++calls == 1 ? Answer::check(3, 0x34) : Answer::check(6, 0x28);
      }));
  EXPECT_EQ(d->LockTray(1), 0);
  EXPECT_EQ(d->StatusFlags(), kStatusVerifyPending | kStatusMediumChanged);
  EXPECT_EQ(d->GetErrorCount(), 1);  // the verification request itself is no error
  // Empties the history and drops the medium flag, but the verification request stays open until
  // the blocks are checked.
  d->ClearErrors(1);
  EXPECT_EQ(d->StatusFlags(), kStatusVerifyPending);
  EXPECT_EQ(d->GetErrorCount(), 0);
  d->ClearErrors(0);
  EXPECT_EQ(d->StatusFlags(), kStatusVerifyPending);
}

TEST_F(HistoryTest, VerificationOnlyWhenPending) {
  std::map<std::uint8_t, int> seen;
  auto d = std::make_unique<RCD1000WoDrive>(std::make_unique<FunctionPort>(
      [](const std::uint8_t* c, std::uint32_t) {
        switch (c[0]) {
          case 0x1E: return Answer::check(3, 0x34);  // asks for verification
          case 0xEB:
            // The list names two blocks: the count 2 is in byte 3, 0x1000 in bytes 8 to 11 and
            // 0x2000 in bytes 16 to 19, high byte first.
            return Answer{
                true, 0, 0, 0, {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0}};
          // Byte 4 of the command is the second lowest address byte, so block 0x1000 fails and
          // 0x2000 passes.
          case 0x2F: return c[4] == 0x10 ? Answer::check(3, 0x11) : Answer{};
          default: return Answer{};
        }
      },
      &seen));
  // Nothing is pending yet, so the call succeeds without sending a command.
  EXPECT_EQ(d->VerifyWrittenBlocks(), 1);
  EXPECT_TRUE(seen.empty());
  d->LockTray(1);
  ASSERT_EQ(d->StatusFlags() & kStatusVerifyPending, kStatusVerifyPending);
  EXPECT_EQ(d->GetErrorCount(), 0);
  d->VerifyWrittenBlocks();
  // The second block is verified even though the first one failed.
  EXPECT_EQ(seen[0x2F], 2);
  EXPECT_EQ(d->StatusFlags() & kStatusVerifyPending, 0);
  ASSERT_EQ(d->GetErrorCount(), 1);  // the block that failed
  std::uint8_t rec[8];
  EXPECT_EQ(d->GetError(0, rec, sizeof rec), 8);
  // The record has id 258, and its block number starts at byte 4, low byte first.
  EXPECT_EQ(rec[0] | rec[1] << 8, 258);
  EXPECT_EQ(rec[2], 3);
  EXPECT_EQ(le32(rec + 4), 0x1000u);
}

TEST_F(HistoryTest, RecoveredErrorsAreNotRecorded) {
  auto d = std::make_unique<RCD1000WoDrive>(
      std::make_unique<FunctionPort>([](const std::uint8_t*, std::uint32_t) { return Answer::check(1, 0x17); }));
  // Key 1, recovered error, still makes the call return 0 here; only the history leaves it out.
  EXPECT_EQ(d->LockTray(1), 0);
  EXPECT_EQ(d->GetErrorCount(), 0);
}

}  // namespace
}  // namespace burnerdrv::testing
