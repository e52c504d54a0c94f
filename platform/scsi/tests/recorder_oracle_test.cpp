// Discs written through the simulated recorder with the host's command sequence, judged by outside
// readers: cd-info and bchunk on the exported BIN/CUE, isoinfo on what a CD-ROM drive given the
// same disc file returns.
#include <gtest/gtest.h>

#include "platform/core/testing/checked_run.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/tests/recorder_host.h"

namespace scsi {
namespace {

using platform::testing::readFile;
using platform::testing::runChecked;
using platform::testing::runTool;
using platform::testing::TempDir;
using platform::testing::writeFile;
using testing::Bytes;
using testing::Host;
using testing::sendCdb;

// Fills one file with a repeating pattern shifted by the length of its name, so that files with
// names of different length differ: FIRST.TXT starts 9, 22, 35 and SECOND.TXT starts 10, 23, 36.
void makeRecordedTree(const std::filesystem::path& dir, const std::string& name, std::size_t bytes) {
  std::filesystem::create_directories(dir);
  Bytes data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + name.size());
  writeFile(dir / name, data);
}

// The samples of a 16-bit stereo 44.1 kHz WAV: the data chunk.
Bytes samplesOf(const Bytes& wav) {
  // Starts after the 12-byte RIFF/WAVE header and steps from chunk to chunk, since other chunks
  // may precede the samples. The length is little-endian; the top byte is widened to unsigned
  // before the shift so that it cannot land in a sign bit.
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    const std::uint32_t n = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | std::uint32_t(wav[at + 7]) << 24;
    if (std::equal(wav.begin() + static_cast<std::ptrdiff_t>(at), wav.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   "data"))
      return Bytes(wav.begin() + static_cast<std::ptrdiff_t>(at + 8),
                   wav.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(wav.size(), at + 8 + n)));
    // RIFF pads a chunk of odd length with one byte that its length does not count; without this
    // the next header would be read one byte early.
    at += 8 + n + (n & 1);
  }
  return {};
}

// Lays tracks end to end. `next` and `track` move on after a track is written, so data() and
// audio() must be called in disc order, and close() must follow the last one while `next` is still
// the lead-out position. Failures are recorded with EXPECT, so the sequence runs on after a
// refused command.
struct Writer {
  Host h;
  std::int32_t next;  // where the next region starts
  std::uint8_t track = 1;

  // One track as the protocol writes it; returns its first block (index 1).
  std::int32_t data(const Bytes& iso) {
    // `iso` is expected in whole 2048-byte blocks; a partial last block would not be counted here.
    const std::uint32_t blocks = static_cast<std::uint32_t>(iso.size() / 2048);
    EXPECT_TRUE(h.speed(2).outcome.isGood());
    EXPECT_TRUE(h.writeParameters(1, 2048, false).outcome.isGood());
    EXPECT_TRUE(h.opc().outcome.isGood());
    EXPECT_TRUE(h.prepareTrack().outcome.isGood());
    EXPECT_TRUE(h.region(next, 150).outcome.isGood());
    EXPECT_TRUE(h.track(track, 0, 0x41).outcome.isGood());
    // Two run-out blocks are declared beyond the image. No write is sent for them, yet they belong
    // to the track, so `next` below counts them too.
    EXPECT_TRUE(h.region(next + 150, blocks + 2).outcome.isGood());
    EXPECT_TRUE(h.track(track, 1, 0x41).outcome.isGood());
    // Leaves the first 5 blocks of the pregap unwritten and fills the other 145, in 29 commands of
    // 5, up to the block just before the image at next + 150.
    EXPECT_TRUE(h.writeCopies(next + 5, 145, Host::descriptorSector(track, 2048)));
    EXPECT_TRUE(h.writeData(next + 150, iso, 2048));
    EXPECT_TRUE(h.closeTrack().outcome.isGood());
    const std::int32_t start = next + 150;
    next = start + static_cast<std::int32_t>(blocks) + 2;
    ++track;
    return start;
  }
  // Unlike data(), this sets no speed, rounds a partial last block up and adds no run-out. With a
  // pregap of 0 the index 0 region and its writes are left out, and the track starts at `next`.
  std::int32_t audio(const Bytes& samples, std::uint32_t pregap) {
    const std::uint32_t blocks = static_cast<std::uint32_t>((samples.size() + 2351) / 2352);
    EXPECT_TRUE(h.writeParameters(4, 2352, true).outcome.isGood());
    EXPECT_TRUE(h.opc().outcome.isGood());
    EXPECT_TRUE(h.prepareTrack().outcome.isGood());
    if (pregap) {
      EXPECT_TRUE(h.region(next, pregap).outcome.isGood());
      EXPECT_TRUE(h.track(track, 0, 0x21).outcome.isGood());
    }
    EXPECT_TRUE(h.region(next + static_cast<std::int32_t>(pregap), blocks).outcome.isGood());
    EXPECT_TRUE(h.track(track, 1, 0x21).outcome.isGood());
    if (pregap) {
      // The pause is written in full as zero samples, before the music, so that the blocks go out
      // in ascending order.
      EXPECT_TRUE(h.writeCopies(next, pregap, Bytes(2352)));
    }
    const std::int32_t start = next + static_cast<std::int32_t>(pregap);
    // 25 blocks are 58800 bytes a command. The default of 32 would make 75264, more than the 65536
    // of a full data track command.
    EXPECT_TRUE(h.writeData(start, samples, 2352, 25));
    EXPECT_TRUE(h.closeTrack().outcome.isGood());
    next = start + static_cast<std::int32_t>(blocks);
    ++track;
    return start;
  }
  // The table of contents from the program memory area, then the close.
  void close(std::uint8_t firstTrack, const std::vector<std::pair<std::uint8_t, std::int32_t>>& starts,
             bool closeDisc = false) {
    Bytes items;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      items.push_back(starts[i].first);
      items.push_back(toBcd(static_cast<std::uint8_t>(firstTrack + i)));
      for (std::uint8_t b : testing::bcdTime(starts[i].second)) items.push_back(b);
    }
    // With firstTrack 1 and three starts, the last track is 3. The three closing points reuse the
    // last track's control byte.
    const std::uint8_t last = static_cast<std::uint8_t>(firstTrack + starts.size() - 1), control = starts.back().first;
    for (std::uint8_t b :
         {control, std::uint8_t(0xA0), toBcd(firstTrack), std::uint8_t(0), std::uint8_t(0), control, std::uint8_t(0xA1),
          toBcd(last), std::uint8_t(0), std::uint8_t(0), control, std::uint8_t(0xA2)})
      items.push_back(b);
    // Completes the A2 item, whose control and point ended the list above, with the lead-out time.
    for (std::uint8_t b : testing::bcdTime(next)) items.push_back(b);
    EXPECT_TRUE(h.toc(items).outcome.isGood());
    EXPECT_TRUE(h.closeSession(closeDisc).outcome.isGood());
  }
};

// Records one data and two audio tracks, exports the disc, then checks the result three ways: the
// cue sheet's text, the track list cd-info derives from it, and the bytes bchunk extracts compared
// with the sources.
TEST(RecorderOracle, IsoAndAudioTracksExportAsBinCueThatOutsideToolsRead) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(cdInfo, "cd-info");
  REQUIRE_TOOL(bchunk, "bchunk");
  TempDir dir;
  makeRecordedTree(dir / "tree", "DATA.BIN", 300000);
  runChecked({genisoimage, "-quiet", "-o", (dir / "src.iso").string(), (dir / "tree").string()});
  runChecked({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "a.wav").string(), "synth", "2", "sine", "440"});
  runChecked(
      {sox, "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "b.wav").string(), "synth", "1.5", "sine", "660"});
  const Bytes iso = readFile(dir / "src.iso");
  const Bytes a = samplesOf(readFile(dir / "a.wav")), b = samplesOf(readFile(dir / "b.wav"));
  // Four bytes a stereo sample: 2 seconds make 352800 bytes, exactly 150 blocks of 2352. The 1.5
  // seconds of `b` make 264600 bytes, 112.5 blocks, which covers the padded last block.
  ASSERT_EQ(a.size(), 88200u * 4);
  ASSERT_EQ(b.size(), 66150u * 4);

  DiscFile blank;
  ASSERT_TRUE(DiscFile::createBlank(dir / "r.disc", kBlank74Minutes, blank).isOk());
  auto recorder = testing::makeRecorder(dir / "r.disc");
  Writer w{Host{*recorder}, recorder->writableStart()};
  const std::int32_t t1 = w.data(iso);
  const std::int32_t t2 = w.audio(a, 150);
  const std::int32_t t3 = w.audio(b, 75);
  w.close(1, {{0x41, t1}, {0x21, t2}, {0x21, t3}});
  const std::uint32_t blocks = static_cast<std::uint32_t>(iso.size() / 2048);
  // The recorder's first writable block is thus -150: the first pregap lies before block 0. Track
  // 2 follows the image, its 2 run-out blocks and a pause of 150; track 3 follows the 150 blocks
  // of `a` and a pause of 75.
  EXPECT_EQ(t1, 0);
  EXPECT_EQ(t2, static_cast<std::int32_t>(blocks + 152));
  EXPECT_EQ(t3, t2 + 150 + 75);

  DiscFile disc;
  // The recorder is still alive here, so the closed session must already be in the file without
  // its destructor having run.
  ASSERT_TRUE(DiscFile::open(dir / "r.disc", disc).isOk());
  // Each track ends with its own regions: a pause before the next track is that track's index 0.
  ASSERT_EQ(disc.description().tracks.size(), 3u);
  EXPECT_EQ(disc.description().tracks[0].length, blocks + 2);
  EXPECT_EQ(disc.description().tracks[1].length, 150u);
  EXPECT_EQ(disc.description().tracks[2].length, 113u);
  const std::string bin = (dir / "out.bin").string(), cue = (dir / "out.cue").string();
  ASSERT_TRUE(exportBinCue(disc, bin, cue).isOk());
  const Bytes sheetBytes = readFile(cue);
  const std::string sheet(sheetBytes.begin(), sheetBytes.end());
  for (auto [track, start] : {std::pair{"02", t2}, std::pair{"03", t3}}) {
    // Cue times count from the start of the BIN, where block 0 is 00:00:00, while lbaToMsf puts
    // block 0 at 00:02:00; the extra 150 takes those two seconds off. The pause starts a further
    // 150 or 75 blocks earlier.
    const Msf pause = lbaToMsf(start - (start == t2 ? 150 : 75) - 150), at = lbaToMsf(start - 150);
    char lines[96];
    std::snprintf(lines, sizeof lines, "    INDEX 00 %02d:%02d:%02d\n    INDEX 01 %02d:%02d:%02d\n", pause.minute,
                  pause.second, pause.frame, at.minute, at.second, at.frame);
    const std::size_t found = sheet.find(std::string("TRACK ") + track + " AUDIO\n");
    ASSERT_NE(found, std::string::npos) << sheet;
    // The pair must be the first index lines after this TRACK line: "INDEX" is indented by 4
    // spaces, so the match starts 4 characters before it. A stray index in between, or a match
    // that belongs to a later track, fails.
    EXPECT_EQ(sheet.find(lines, found), sheet.find("INDEX", found) - 4) << track << "\n" << lines << sheet;
  }
  const std::string info = runChecked({cdInfo, "--no-header", "--cue-file", cue});
  EXPECT_NE(info.find("CD-ROM Track List (1 - 3)"), std::string::npos) << info;
  char line[64];
  for (auto [n, start, kind] : {std::tuple{1, t1, "data"}, std::tuple{2, t2, "audio"}, std::tuple{3, t3, "audio"}}) {
    // cd-info lists disc times, so no 150 is taken off here: track 1 at block 0 shows as 00:02:00.
    const Msf m = lbaToMsf(start);
    std::snprintf(line, sizeof line, "%2d: %02d:%02d:%02d  %06d %s", n, m.minute, m.second, m.frame, start, kind);
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  }
  std::snprintf(line, sizeof line, "%06d leadout", w.next);
  EXPECT_NE(info.find(line), std::string::npos) << info;

  runChecked({bchunk, "-w", bin, cue, (dir / "back").string()});
  const Bytes backIso = readFile(dir / "back01.iso");
  // Track 1's file must hold the 2 run-out blocks but stop before track 2's pause, which would add
  // 150 more.
  ASSERT_EQ(backIso.size(), iso.size() + 2 * 2048);
  EXPECT_TRUE(std::equal(iso.begin(), iso.end(), backIso.begin()));
  // Run-out blocks after the image: Mode 1 sectors of zeros.
  EXPECT_EQ(Bytes(backIso.begin() + static_cast<std::ptrdiff_t>(iso.size()), backIso.end()), Bytes(2 * 2048));
  for (auto [name, want] : {std::pair{"back02.wav", &a}, std::pair{"back03.wav", &b}}) {
    const Bytes got = samplesOf(readFile(dir / name));
    ASSERT_GE(got.size(), want->size()) << name;
    EXPECT_TRUE(std::equal(want->begin(), want->end(), got.begin())) << name;
    // The extracted audio is whole blocks: `b` grows from 264600 to 265776 bytes, 113 blocks,
    // while `a` stays at 352800. The exact size also shows that the pause of track 3 was not
    // appended to track 2.
    EXPECT_EQ(got.size(), (want->size() + 2351) / 2352 * 2352) << name;
  }
}

// Records a second session whose file system builds on the first, then reads the disc through a
// different drive type and lets isoinfo list it as seen from either session.
TEST(RecorderOracle, TwoSessionsMovedToACdromDriveReadWithIsoinfo) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  TempDir dir;
  makeRecordedTree(dir / "one", "FIRST.TXT", 5000);
  makeRecordedTree(dir / "two", "SECOND.TXT", 9000);
  const std::string iso1 = (dir / "one.iso").string(), iso2 = (dir / "two.iso").string();
  runChecked({genisoimage, "-quiet", "-o", iso1, (dir / "one").string()});
  const Bytes first = readFile(iso1);

  DiscFile blank;
  ASSERT_TRUE(DiscFile::createBlank(dir / "r.disc", kBlank80Minutes, blank).isOk());
  auto recorder = testing::makeRecorder(dir / "r.disc");
  Writer w{Host{*recorder}, recorder->writableStart()};
  const std::int32_t s1 = w.data(first);
  w.close(1, {{0x41, s1}});
  // Kept because `w.next` is moved to the second session further down.
  const std::int32_t leadOut1 = w.next;

  // The next session's pregap starts where B0 says; its track follows the pregap, where the "-C"
  // pair of the disc puts it.
  const Bytes toc = w.h.readToc(2).data;
  std::int32_t b0 = -1;
  // The reply has a 4-byte header, then descriptors of 11 bytes with the point at offset 3 and a
  // BCD time at 4 to 6; 0x27 decodes to 2 * 10 + 7 = 27. With no B0 entry `b0` stays -1 and the
  // checks below fail.
  for (std::size_t at = 4; at + 11 <= toc.size(); at += 11)
    if (toc[at + 3] == 0xB0)
      b0 = Msf{static_cast<std::uint8_t>((toc[at + 4] >> 4) * 10 + (toc[at + 4] & 15)),
               static_cast<std::uint8_t>((toc[at + 5] >> 4) * 10 + (toc[at + 5] & 15)),
               static_cast<std::uint8_t>((toc[at + 6] >> 4) * 10 + (toc[at + 6] & 15))}
               .lba();
  // 11250 blocks at 75 a second are 2:30: the first session's lead-out of 1:30 plus the next
  // lead-in of 1:00.
  EXPECT_EQ(b0, leadOut1 + 11250);
  EXPECT_EQ(recorder->writableStart(), b0);
  const std::int32_t s2 = b0 + 150;
  char msinfo[32];  // GCC 12 misjudges operator+ on a temporary string here
  // The pair is the start of the last session's data track, block 0 here, and the block where the
  // new image will lie. genisoimage offsets its block addresses by the second number, so the image
  // is valid only when written at `s2`.
  std::snprintf(msinfo, sizeof msinfo, "0,%d", s2);
  runChecked({genisoimage, "-quiet", "-C", msinfo, "-M", iso1, "-o", iso2, (dir / "two").string()});
  const Bytes second = readFile(iso2);
  // Skips the gap between sessions. The track number is left to run on, so this track is 2, and
  // close() below lists it alone.
  w.next = b0;
  EXPECT_EQ(w.data(second), s2);
  w.close(2, {{0x41, s2}});
  // Destroys the recorder before another drive opens its disc file.
  recorder.reset();

  // The same disc file in a CD-ROM drive.
  DiscFile moved;
  ASSERT_TRUE(DiscFile::open(dir / "r.disc", moved).isOk());
  DeviceInfo info;
  info.name = "sim:CD-ROM";
  SimulatedCdrom cdrom(info, *findPersonality("cdrom"), std::move(moved));
  const Bytes sessions = sendCdb(cdrom, {0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0}, Direction::fromDevice, {}, 12).data;
  // Session information: 10 bytes follow the length, sessions 1 to 2, then the last session's
  // first track and its start. The control byte 0x41 sent by the host comes back with its halves
  // swapped, as 0x14.
  EXPECT_EQ(sessions, (Bytes{0, 10, 1, 2, 0, 0x14, 2, 0, std::uint8_t(s2 >> 24), std::uint8_t(s2 >> 16),
                             std::uint8_t(s2 >> 8), std::uint8_t(s2)}));
  const std::int32_t end = w.next;
  // A flat image in which block n sits at byte n * 2048, because the second session's directories
  // use addresses counted from block 0. Blocks outside the two file systems stay zero; the gap and
  // second pregap alone take 11400 blocks, about 23 MB.
  Bytes image(std::size_t(end) * 2048);
  for (auto [start, count] : {std::pair{s1, first.size() / 2048}, std::pair{s2, second.size() / 2048}})
    for (std::size_t b = 0; b < count; b += 32) {
      const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::size_t>(32, count - b));
      const Bytes got =
          sendCdb(cdrom, testing::read10(static_cast<std::uint32_t>(start + static_cast<std::int32_t>(b)), n),
                  Direction::fromDevice, {}, std::size_t(n) * 2048)
              .data;
      // Stops at a refused or short read, before a partial chunk is copied into the image.
      ASSERT_EQ(got.size(), std::size_t(n) * 2048);
      std::copy(got.begin(), got.end(), image.begin() + static_cast<std::ptrdiff_t>((start + b) * 2048));
    }
  writeFile(dir / "read.img", image);
  // Read from block 0, the first session's own directory must not know the later file.
  const std::string one = runChecked({isoinfo, "-i", (dir / "read.img").string(), "-l", "-T", "0"});
  EXPECT_NE(one.find("FIRST.TXT;1"), std::string::npos) << one;
  EXPECT_EQ(one.find("SECOND.TXT"), std::string::npos) << one;
  // Read from the second session's start, the merged directory must list both files, though
  // FIRST.TXT was recorded in the first session.
  const std::string both = runChecked({isoinfo, "-i", (dir / "read.img").string(), "-l", "-T", std::to_string(s2)});
  EXPECT_NE(both.find("FIRST.TXT;1"), std::string::npos) << both;
  EXPECT_NE(both.find("SECOND.TXT;1"), std::string::npos) << both;
}

}  // namespace
}  // namespace scsi
