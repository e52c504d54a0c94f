// The driver back-end over cdromkern and simulated drives, judged by outside tools: the table of
// contents cd-info reads from the disc's BIN/CUE export, sector bytes genisoimage wrote, track
// audio that sox made, converted as a python3 reference and sox's own downsampling do, and WAV
// headers soxi accepts.
#include <gtest/gtest.h>

#include "model/cdrom/tests/kernel_fixture.h"
#include "platform/core/testing/checked_run.h"
#include "platform/scsi/testing/disc_oracles.h"

namespace cdrom::testing {
namespace {

// Each test describes its discs, adds them to drives and calls start() before open(), so that the
// back-end finds drives that already hold their discs. The expected values come from the source
// files or from an outside tool, not from the back-end under test.
class DriverOracle : public KernelDrive {
 protected:
  // Answers a back-end with drive `n` open, counted from 1, and a disc seen in it. The checks are
  // EXPECT and not ASSERT because gtest's ASSERT macros return without a value, which a function
  // with a result cannot do; after a failure here the test goes on with the same object.
  std::unique_ptr<cWinNTcd> open(int n = 1) {
    auto cd = std::make_unique<cWinNTcd>();
    EXPECT_TRUE(cd->IsAvailable());
    EXPECT_EQ(cd->OpenDrive(n), 0);
    // The new disc's unit attention, as a player's first status query meets it.
    cd->CheckMedia();
    std::uint16_t disc = 0;
    int audio = 0;
    EXPECT_EQ(cd->GetStatus(&disc, &audio), 0);
    EXPECT_EQ(disc, 1);
    return cd;
  }
};

using scsi::testing::CdInfoTrack;
using scsi::testing::cdInfoTracks;

// One disc is described twice: cd-info reads its BIN/CUE export, and the back-end reads it through
// the simulated drive. The two tables must agree in every start, length and control value, and the
// signature is computed again from cd-info's numbers alone.
TEST_F(DriverOracle, DiscInfoIsTheTableCdInfoListsAndItsSignature) {
  REQUIRE_TOOL(cdInfo, "cd-info");
  const auto iso = isoOf("data", 300000);
  soxTrack("a1.raw", 3, 440, 550);
  soxTrack("a2.raw", 2, 880, 990);
  const auto disc = discFromCue("mixed",
                                "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                "FILE \"a1.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                "    INDEX 01 00:00:00\n"
                                "FILE \"a2.raw\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  // The export is made from the same disc file that addRDrive gets below, so a difference between
  // the two tables cannot come from two different discs.
  scsi::DiscFile f;
  ASSERT_TRUE(scsi::DiscFile::open(disc, f).isOk());
  ASSERT_TRUE(scsi::exportBinCue(f, dir() / "out.bin", dir() / "out.cue").isOk());
  const std::vector<CdInfoTrack> listed =
      cdInfoTracks(runChecked({cdInfo, "--no-header", "--cue-file", (dir() / "out.cue").string()}));
  // Three tracks and the lead-out, which a table of contents lists as track 0xAA, that is 170.
  // Later lines take the lead-out's address from this last entry.
  ASSERT_EQ(listed.size(), 4u);
  ASSERT_EQ(listed.back().number, 170);

  addRDrive(disc);
  ASSERT_TRUE(start());
  auto cd = open();
  ASSERT_EQ(cd->ReadDiscInfo(), 0);
  const discInfo_cl& d = *cd->GetDiscInfo(0);
  ASSERT_EQ(d.trackCount, 3);
  const std::uint32_t leadOut = listed.back().start;
  // The end address is the last block before the lead-out, so it is one less than the lead-out's
  // own start.
  EXPECT_EQ(d.endAddress, leadOut - 1);
  std::uint32_t sum = 0;
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t + 1);
    EXPECT_EQ(listed[t].number, t + 1);
    EXPECT_EQ(d.tracks[t].start, listed[t].start);
    // A track's length runs to the start of the next one. Track 1 therefore also counts the two
    // seconds (150 blocks) of pregap before track 2, and the last track runs to the lead-out.
    const std::uint32_t next = t < 2 ? listed[t + 1].start : leadOut;
    EXPECT_EQ(d.tracks[t].length, next - listed[t].start);
    EXPECT_EQ(d.tracks[t].control, listed[t].data ? 0x40 : 0);
    // Each start adds its whole seconds, with the division made before the sum. Track 1 at block
    // 150 adds 2.
    sum += listed[t].start / 75;
  }
  EXPECT_EQ(d.firstStart, 150u);
  EXPECT_EQ(d.playLength, leadOut - 1 - 150);
  // The signature packs three numbers: the track count from bit 25 up, the sum of the start
  // seconds cut to 13 bits from bit 12, and the end address in units of 150 blocks in the low
  // bits. Three tracks alone give 3 << 25, or 0x06000000.
  const std::uint32_t signature = (3u << 25) + ((sum & 0x1FFF) << 12) + (leadOut - 1) / 150;
  EXPECT_EQ(d.signature, signature);
  EXPECT_EQ(cd->GetSignature(), signature);
  // The state is 3 once a table has been read and falls back to 1 when the drive is closed, as the
  // end of this test checks.
  EXPECT_EQ(cd->state, 3);

  // The data track's mode and a Mode 1 sector with genisoimage's bytes.
  SectorInfo info{};
  ASSERT_EQ(cd->GetTrackMode(1, &info), 0);
  EXPECT_EQ(info.mode, 1);
  // gtest takes its arguments by reference. The unary plus passes a plain value instead, so that
  // no reference to the record's field is formed.
  EXPECT_EQ(+info.userBytes, 2048u);
  ASSERT_EQ(cd->GetTrackMode(2, &info), 0);
  // An audio track answers mode 3, and all 2352 bytes of its sectors count as user bytes.
  EXPECT_EQ(info.mode, 3);
  EXPECT_EQ(+info.userBytes, 2352u);
  const Bytes image = readFile(iso);
  Bytes sector(2352, 0);
  // Sector reads count logical blocks from 0, without the 150 that the table's addresses include.
  // Block 16 is therefore found at byte 16 * 2048 of the image.
  ASSERT_EQ(cd->ReadSectorInfo(16, 1, sector.data(), &info), 0);
  EXPECT_EQ(info.mode, 1);
  EXPECT_EQ(+info.userBytes, 2048u);
  EXPECT_EQ(Bytes(sector.begin(), sector.begin() + 2048), Bytes(image.begin() + 16 * 2048, image.begin() + 17 * 2048));
  Bytes cooked(2 * 2048);
  ASSERT_EQ(cd->ReadSectors(17, 2, cooked.data()), 0);
  EXPECT_EQ(cooked, Bytes(image.begin() + 17 * 2048, image.begin() + 19 * 2048));
  EXPECT_EQ(cd->CloseDrive(), 0);
  EXPECT_EQ(cd->state, 1);
}

// The disc's last track runs to the lead-out cd-info lists: its length, and every sample sox wrote
// read back through it. The disc's keys (the signature and the music box id, which the title
// database stores titles under) are still taken from the block before the lead-out, also when the
// lead-out is a multiple of 150.
TEST_F(DriverOracle, TheLastTrackRunsToTheLeadOutAndTheDiscKeysStay) {
  // Tracks of 300 and 450 blocks after the first 150 put the lead-out at 900, where the block
  // before it matters: 899 / 150 is 5, but 900 / 150 is 6. The second disc's lead-out is 827,
  // which gives 5 either way.
  REQUIRE_TOOL(cdInfo, "cd-info");
  REQUIRE_TOOL(sox, "sox");
  // The first loop fills in the samples and cd-info's list, and the second compares them with the
  // drive. There are two loops because both drives have to be added before the one start().
  struct Case {
    std::uint32_t lastBlocks;
    int target;
    std::filesystem::path samples;
    std::vector<CdInfoTrack> listed;
  };
  std::vector<Case> cases = {{450, 2, {}, {}}, {377, 3, {}, {}}};
  for (Case& c : cases) {
    const std::string name = "end" + std::to_string(c.lastBlocks);
    const auto first = soxTrack(name + "a.raw", 4, 440, 550);
    c.samples = dir() / (name + "b.raw");
    // The length is given to sox in samples, so the file ends exactly on a block: 450 blocks of
    // 588 stereo frames are 264600 frames, and at 4 bytes each they fill 450 * 2352 bytes.
    runChecked({sox,     "-r",
                "44100", "-n",
                "-r",    "44100",
                "-c",    "2",
                "-b",    "16",
                "-e",    "signed-integer",
                "-L",    "-t",
                "raw",   c.samples.string(),
                "synth", std::to_string(c.lastBlocks * 588) + "s",
                "sine",  "300",
                "sine",  "700"});
    ASSERT_EQ(std::filesystem::file_size(c.samples), c.lastBlocks * 2352u);
    const auto disc =
        discFromCue(name, "FILE \"" + first.filename().string() +
                              "\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                              "FILE \"" +
                              c.samples.filename().string() + "\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    scsi::DiscFile f;
    ASSERT_TRUE(scsi::DiscFile::open(disc, f).isOk());
    ASSERT_TRUE(scsi::exportBinCue(f, dir() / (name + "-out.bin"), dir() / (name + "-out.cue")).isOk());
    c.listed = cdInfoTracks(runChecked({cdInfo, "--no-header", "--cue-file", (dir() / (name + "-out.cue")).string()}));
    ASSERT_EQ(c.listed.size(), 3u);
    // Confirms that the outside tool sees the last track at the length of its sample file, before
    // that length is used to judge the back-end.
    ASSERT_EQ(c.listed[2].start - c.listed[1].start, c.lastBlocks);
    addRDrive(disc, c.target);
  }
  ASSERT_TRUE(start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastBlocks);
    const std::uint32_t leadOut = c.listed.back().start;
    cWinNTcd cd;
    // The same object seen through its other interface. Here the drive is opened by name and
    // success is true, while the numbered calls below answer 0 for success. Both work on the one
    // open drive.
    CdromAccess& access = cd;
    ASSERT_TRUE(access.OpenDrive("sim:R" + std::to_string(c.target)));
    bool present = false, usable = false;
    ASSERT_TRUE(access.GetDiscInfo(present, usable));
    ASSERT_TRUE(usable);
    ASSERT_EQ(cd.ReadDiscInfo(), 0);
    int start = 0, length = 0;
    ASSERT_EQ(cd.GetTrackEntry(2, &start, &length, nullptr), 0);
    EXPECT_EQ(std::uint32_t(start), c.listed[1].start);
    EXPECT_EQ(std::uint32_t(length), c.lastBlocks);
    EXPECT_EQ(access.GetLeadOut(), leadOut);

    int total = 0, reads = 0, bufferBytes = 0;
    // The start is a table address, 150 included. The call answers how many chunks to fetch and
    // how large the buffer must be. At ten blocks a chunk, 377 blocks take 38 reads, and the last
    // holds only 7, so just the reported bytes are kept.
    cd.BeginAudioRead(std::uint32_t(start), std::uint32_t(length), &total, &reads, &bufferBytes, 0, 0);
    Bytes out, chunk(static_cast<std::size_t>(bufferBytes));
    for (int r = 0; r < reads; ++r) {
      int bytes = 0;
      ASSERT_EQ(cd.ReadAudioChunk(&bytes, chunk.data()), 0);
      out.insert(out.end(), chunk.begin(), chunk.begin() + bytes);
    }
    // Comparing inside EXPECT_TRUE makes a failure print the number of bytes read and not about a
    // megabyte of samples.
    EXPECT_TRUE(out == readFile(c.samples)) << out.size() << " bytes read";

    const discInfo_cl& d = *cd.GetDiscInfo(0);
    const std::uint32_t sum = c.listed[0].start / 75 + c.listed[1].start / 75;
    EXPECT_EQ(d.signature, (2u << 25) + ((sum & 0x1FFF) << 12) + (leadOut - 1) / 150);
    // Minute, second and frame in one byte each, from bit 16 down. Address 827 is 11 seconds and 2
    // frames, or 0x000B02.
    auto packed = [](std::uint32_t f) { return (f / 4500 << 16) + (f % 4500 / 75 << 8) + f % 75; };
    // With only two tracks the third term of the id is the lead-out itself, not the end address
    // one block before it.
    EXPECT_EQ(d.ComputeMusicBoxId(), packed(c.listed[0].start) + packed(c.listed[1].start) + packed(leadOut));
    EXPECT_EQ(cd.CloseDrive(), 0);
  }
}

// Reads a disc with an audio session and a data session behind it through ReadSessionDiscInfo,
// where the table is put together per session and the areas between sessions must not count into a
// track's length.
TEST_F(DriverOracle, SessionReaderSubtractsTheGapsOfAudioAndADataSession) {
  soxTrack("a1.raw", 3, 440, 550);
  soxTrack("a2.raw", 2, 880, 990);
  const auto disc = discFromCue("audio",
                                "FILE \"a1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                "FILE \"a2.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  const auto iso = isoOf("data", 100000);
  // Session 2 ends at 03:00:01: digits below 10 read alike as BCD, which the driver takes the
  // full table's lead-out for, and as binary, which the simulated drive answers.
  const std::uint32_t blocks = 13501 - 11925;
  // Makes sure that the resize below can only pad the image and cannot cut off part of it.
  ASSERT_LE(std::filesystem::file_size(iso), blocks * 2048u);
  std::filesystem::resize_file(iso, blocks * 2048u);
  ASSERT_TRUE(scsi::appendIsoSession(disc, iso).isOk());
  addRDrive(disc);
  ASSERT_TRUE(start());
  auto cd = open();
  ASSERT_EQ(cd->ReadSessionDiscInfo(), 0);
  // By hand: session 1 holds 225 + 150 audio blocks, its lead-out at block address 525; the
  // first track's gap (measured before its length is known) is 0, the last audio track of the
  // session runs to its lead-out; session 2 starts 11400 blocks after the lead-out, its data track at
  // the driver's session start (a logical block) and the lead-out less the data gap behind it.
  const struct {
    std::uint32_t start, length;
    std::uint8_t control;
  } want[] = {{150, 225, 0}, {375, 525 - 375, 0}, {375 + 11400, blocks, 0x40}};
  const discInfo_cl& d = *cd->GetDiscInfo(0);
  ASSERT_EQ(d.trackCount, 3);
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t + 1);
    EXPECT_EQ(d.tracks[t].start, want[t].start);
    EXPECT_EQ(d.tracks[t].length, want[t].length);
    EXPECT_EQ(d.tracks[t].control, want[t].control);
  }
  EXPECT_EQ(cd->state, 3);
  EXPECT_NE(d.signature, kUnknownSignature);

  SessionToc toc{};
  // The session's own record is checked apart from the merged table. Its lead-out is an address
  // with the 150 included: 375 + 11400 + 1576 + 150 = 13501. A third session, which the disc
  // lacks, must be refused.
  ASSERT_EQ(cd->GetSessionInfo(2, &toc), 0);
  EXPECT_EQ(toc.firstSession, 1);
  EXPECT_EQ(toc.lastSession, 2);
  EXPECT_EQ(+toc.firstTrack, 3u);
  EXPECT_EQ(+toc.leadOut, 375 + 11400 + blocks + 150);
  EXPECT_NE(cd->GetSessionInfo(3, &toc), 0);
}

// Track 2 has three seconds of index 0 before its index 1. The table lists only index 1, so these
// 225 blocks first count into track 1: its length is 300 + 225 = 525. Taking off the measured gap
// gives back the 300 blocks of audio.
TEST_F(DriverOracle, GapOfAnAudioTrackBeforeThreeSecondsOfIndex0) {
  soxTrack("a1.raw", 4, 440, 550);
  soxTrack("a2.raw", 5, 880, 990);
  const auto disc = discFromCue("gap",
                                "FILE \"a1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                "FILE \"a2.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                "    INDEX 01 00:03:00\n");
  addRDrive(disc);
  ASSERT_TRUE(start());
  auto cd = open();
  ASSERT_EQ(cd->ReadDiscInfo(), 0);
  EXPECT_EQ(cd->GetDiscInfo(0)->tracks[0].length, 300u + 225);
  int gap = 0;
  ASSERT_EQ(cd->GetTrackGap(1, &gap), 0);
  EXPECT_EQ(gap, 225);
  int audio = 0;
  ASSERT_EQ(cd->GetTrackAudioLength(1, &audio), 0);
  EXPECT_EQ(audio, 300);
}

// The data track holds n blocks, and the 150 of pregap bring its length to n + 150. Read errors at
// its end make the probe set longGapSeen, and from then on the gap is answered as 225 although the
// disc itself has 150.
TEST_F(DriverOracle, ProbeOfTheFirstTrackEndSetsTheLongGapAfterMediumErrors) {
  const auto iso = isoOf("data", 400000);
  soxTrack("a1.raw", 2, 440, 550);
  const auto disc = discFromCue("probe",
                                "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                "FILE \"a1.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                "    INDEX 01 00:00:00\n");
  const auto n = static_cast<std::uint32_t>(std::filesystem::file_size(iso) / 2048);
  // s + l - 150 is the block after the data; the first group of four tries fails there.
  std::string faults;
  // Four blocks fail, n - 3 up to and including n, one line of the fault script for each.
  for (std::uint32_t b = n - 3; b <= n; ++b) faults += "medium-error " + std::to_string(b) + "\n";
  addRDrive(disc, 2, faults);
  ASSERT_TRUE(start());
  auto cd = open();
  ASSERT_EQ(cd->ReadDiscInfo(), 0);
  ASSERT_EQ(cd->GetDiscInfo(0)->tracks[0].length, n + 150);
  EXPECT_EQ(cd->ProbeFirstTrackEnd(), 0);
  EXPECT_EQ(cd->longGapSeen, 1);
  // The long gap now separates the data track from the audio one.
  int gap = 0;
  ASSERT_EQ(cd->GetTrackGap(1, &gap), 0);
  EXPECT_EQ(gap, 225);
}

// The same layout as in the test before, but with no faults. The flag must stay 0 and the gap 150,
// which shows that the errors alone make the difference there.
TEST_F(DriverOracle, ProbeWithoutErrorsKeepsTheShortGap) {
  const auto iso = isoOf("data", 400000);
  soxTrack("a1.raw", 2, 440, 550);
  const auto disc = discFromCue("probe",
                                "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                "FILE \"a1.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                "    INDEX 01 00:00:00\n");
  addRDrive(disc);
  ASSERT_TRUE(start());
  auto cd = open();
  ASSERT_EQ(cd->ReadDiscInfo(), 0);
  cd->ProbeFirstTrackEnd();
  EXPECT_EQ(cd->longGapSeen, 0);
  int gap = 0;
  ASSERT_EQ(cd->GetTrackGap(1, &gap), 0);
  EXPECT_EQ(gap, 150);
}

// The BIN file that vcdimager writes is the reference. Each sector the back-end classifies is
// compared with the same raw sector in that file: mode, form, subheader bytes and data.
TEST_F(DriverOracle, VideoCdSectorsAndTrackModesAreTheBinsOwn) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  REQUIRE_TOOL(vcdimager, "vcdimager");
  const auto mpg = dir() / "clip.mpg";
  runChecked({ffmpeg, "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=352x240:rate=30000/1001", "-f", "lavfi",
              "-i", "sine=frequency=440:sample_rate=44100", "-t", "3", "-target", "ntsc-vcd", mpg.string()});
  runChecked({vcdimager, "--type=vcd2", "--cue-file=" + (dir() / "v.cue").string(),
              "--bin-file=" + (dir() / "v.bin").string(), mpg.string()});
  const Bytes bin = readFile(dir() / "v.bin");
  const auto disc = dir() / "v.disc";
  ASSERT_TRUE(scsi::loadCue(dir() / "v.cue", disc).isOk());
  addRDrive(disc);
  ASSERT_TRUE(start());
  auto cd = open();
  ASSERT_EQ(cd->ReadDiscInfo(), 0);
  const discInfo_cl& d = *cd->GetDiscInfo(0);
  ASSERT_EQ(d.trackCount, 2);
  EXPECT_EQ(d.tracks[0].control, 0x40);
  EXPECT_EQ(d.tracks[1].control, 0x40);
  // Cuts one raw sector out of the file. Logical block 0 is its first 2352 bytes.
  auto binSector = [&](std::uint32_t lba) { return Bytes(bin.begin() + lba * 2352, bin.begin() + (lba + 1) * 2352); };

  // Block 16 holds the volume descriptor as Form 1; the MPEG track's sectors are Form 2.
  const std::uint32_t mpegBlock = d.tracks[1].start - 150 + 10;
  const struct {
    std::uint32_t lba;
    std::uint8_t form;
    std::uint32_t bytes;
  } cases[] = {{16, 0, 2056}, {mpegBlock, 0x20, 2332}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lba);
    const Bytes raw = binSector(c.lba);
    // In a raw sector byte 15 is the mode, and bytes 16 to 19 are file, channel, submode and
    // coding. Bit 0x20 of the submode marks Form 2. The reference is checked first, so a change in
    // the tool's output shows up as such.
    ASSERT_EQ(raw[15], 2);
    ASSERT_EQ(raw[18] & 0x20, c.form) << "vcdimager's sector";
    Bytes out(2352);
    SectorInfo info{};
    ASSERT_EQ(cd->ReadSectorInfo(c.lba, 1, out.data(), &info), 0);
    EXPECT_EQ(info.mode, 2);
    EXPECT_EQ(info.form, c.form);
    EXPECT_EQ(+info.userBytes, c.bytes);
    EXPECT_EQ(info.fileNumber, raw[16]);
    EXPECT_EQ(info.channelNumber, raw[17]);
    EXPECT_EQ(info.codingInfo, raw[19]);
    // Mode 2 data is handed over from byte 16 on, so the 8 subheader bytes come first: 8 + 2048 is
    // 2056 for Form 1, and 8 + 2324 is 2332 for Form 2.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.bytes), Bytes(raw.begin() + 16, raw.begin() + 16 + c.bytes));
  }
  // A track's mode is examined at its table start and kept in its entry.
  for (int t = 1; t <= 2; ++t) {
    SCOPED_TRACE(t);
    // The table's start is used here as the block number without taking off 150, so for track 1
    // the sector compared is block 150 of the file.
    const Bytes raw = binSector(d.tracks[t - 1].start);
    SectorInfo info{};
    ASSERT_EQ(cd->GetTrackMode(t, &info), 0);
    EXPECT_EQ(info.mode, 2);
    EXPECT_EQ(info.form, raw[18] & 0x20);
    EXPECT_EQ(+info.userBytes, (raw[18] & 0x20) ? 2332u : 2056u);
    EXPECT_EQ(info.fileNumber, 0);
    EXPECT_EQ(d.tracks[t - 1].mode, 2);
  }
  EXPECT_EQ(d.tracks[1].form, 0x20);
  int gap = 0;
  ASSERT_EQ(cd->GetTrackGap(1, &gap), 0);
  EXPECT_EQ(gap, 150);
}

// The formats' conversion as python3 computes it from the raw source, independently.
const char* kReference = R"(
import struct, sys
src = open(sys.argv[1], 'rb').read()
fmt = int(sys.argv[2])
step = 4 << (fmt // 4)
stereo = fmt % 4 < 2
wide = fmt % 2 == 0
out = bytearray()
for at in range(0, len(src) - 3, step):
    l, r = struct.unpack_from('<hh', src, at)
    if fmt == 0:
        out += src[at:at + 4]
    elif stereo and wide:
        out += struct.pack('<hh', l, r)
    elif stereo:
        out += bytes([((l >> 8) + 0x80) & 0xFF, ((r >> 8) + 0x80) & 0xFF])
    else:
        m = int((l + r) / 2)
        if wide:
            out += struct.pack('<h', m)
        else:
            out += bytes([(((m & 0xFFFF) >> 8) + 0x80) & 0xFF])
open(sys.argv[3], 'wb').write(out)
)";

// The twelve formats are 4 * rate step + variant. The step halves the rate each time, variants 0
// and 1 are stereo, 2 and 3 mono, and odd ones have 8 bits. Format 7 is thus 8-bit mono at half
// the rate.
TEST_F(DriverOracle, AudioFormatsEqualTheReferenceAndSoxAndSoxiReadTheirHeaders) {
  REQUIRE_TOOL(python, "python3");
  REQUIRE_TOOL(soxi, "soxi");
  REQUIRE_TOOL(sox, "sox");
  const auto raw = soxTrack("a1.raw", 1, 440, 1234);
  const auto disc = discFromCue("audio", "FILE \"a1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  const Bytes source = readFile(raw);
  ASSERT_EQ(source.size(), 75u * 2352);
  // The stream is a temporary that closes at the end of this statement, so the script is fully on
  // disk before python3 runs it.
  std::ofstream(dir() / "ref.py") << kReference;
  addRDrive(disc);
  ASSERT_TRUE(start());
  auto cd = open();
  ASSERT_EQ(cd->ReadDiscInfo(), 0);
  ASSERT_EQ(cd->CanReadAudio(), 1);

  for (int format = 0; format < 12; ++format) {
    SCOPED_TRACE(format);
    int total = 0, reads = 0, bufferBytes = 0;
    cd->BeginAudioRead(150, 75, &total, &reads, &bufferBytes, format, 0);
    // 75 blocks at ten a read make 8 reads, the last of 5 blocks. The number is the same for every
    // format, because reads are counted in disc blocks before the conversion.
    EXPECT_EQ(reads, 8);
    Bytes out, chunk(static_cast<std::size_t>(bufferBytes));
    for (int r = 0; r < reads; ++r) {
      int bytes = 0;
      ASSERT_EQ(cd->ReadAudioChunk(&bytes, chunk.data()), 0);
      out.insert(out.end(), chunk.begin(), chunk.begin() + bytes);
    }
    // The total announced before the first read must be exactly what the chunks add up to.
    ASSERT_EQ(out.size(), static_cast<std::size_t>(total));

    const auto ref = dir() / ("ref" + std::to_string(format));
    runChecked({python, (dir() / "ref.py").string(), raw.string(), std::to_string(format), ref.string()});
    EXPECT_EQ(out, readFile(ref));

    Bytes wave(44);
    const int align = BuildWaveHeader(wave.data(), static_cast<std::uint32_t>(out.size()), format);
    // The header's builder answers the bytes of one frame over all channels: 4 for format 0, 1 for
    // format 7. The sample count that soxi must print below is the data size divided by it.
    EXPECT_EQ(align, FormatChannels(format) * FormatBits(format) / 8);
    wave.insert(wave.end(), out.begin(), out.end());
    const auto wav = dir() / ("f" + std::to_string(format) + ".wav");
    writeFile(wav, wave);
    EXPECT_EQ(runChecked({soxi, "-r", wav.string()}), std::to_string(FormatRate(format)) + "\n");
    EXPECT_EQ(runChecked({soxi, "-c", wav.string()}), std::to_string(FormatChannels(format)) + "\n");
    EXPECT_EQ(runChecked({soxi, "-b", wav.string()}), std::to_string(FormatBits(format)) + "\n");
    EXPECT_EQ(runChecked({soxi, "-s", wav.string()}), std::to_string(out.size() / align) + "\n");

    // 16-bit stereo at a lower rate is sox's plain downsampling of the track.
    if (format == 4 || format == 8) {
      // sox needs a header to know the source's rate, so the raw track is wrapped as format 0
      // first. Its downsample effect keeps every second or fourth sample without filtering, and -D
      // turns off dither, so the bytes can be compared exactly.
      Bytes full(44);
      BuildWaveHeader(full.data(), static_cast<std::uint32_t>(source.size()), 0);
      full.insert(full.end(), source.begin(), source.end());
      writeFile(dir() / "full.wav", full);
      const auto down = dir() / "down.raw";
      runChecked({sox, "-D", (dir() / "full.wav").string(), "-t", "raw", "-r", std::to_string(FormatRate(format)),
                  down.string(), "downsample", format == 4 ? "2" : "4"});
      EXPECT_EQ(out, readFile(down));
    }
  }
}

}  // namespace
}  // namespace cdrom::testing
