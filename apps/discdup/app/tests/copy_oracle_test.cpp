// discdup driving discforge end to end, on a session bus of its own: the bus starts discforge's
// document server (this program again, "--serve": discforge's application with OK pressed in its
// progress dialog once the run has ended, as a user would). The simulated CD-ROM drive holds a
// data track and two audio tracks; the wizard copies it CD to CD onto the simulated recorder, and
// records a disc image discforge wrote. The recorded disc is judged as BIN/CUE by cd-info, its
// data track by cmp and its audio by sox.
#include <fstream>

#include "apps/discdup/app/discforge_link.h"
#include "apps/discdup/app/tests/copy_fixture.h"
#include "platform/automation/dbus_server.h"
#include "platform/core/registry.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/testing/disc_oracles.h"

namespace discdup::app::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::runTool;
using Bytes = std::vector<std::uint8_t>;

class Copy : public CopyFixture {
 protected:
  void TearDown() override {
    if (HasFailure()) {
      const Bytes log = readFile(busRoot() / "discforge.log");
      std::fprintf(stderr, "discforge.log (%zu bytes):\n", log.size());
      std::fprintf(stderr, "%.*s", int(log.size()), reinterpret_cast<const char*>(log.data()));
    }
    for (const auto& b : messages->shown()) std::fprintf(stderr, "discdup: message %s\n", b.text.toStdString().c_str());
    CopyFixture::TearDown();
  }
  // A sox tone as raw CD samples, whole blocks.
  Bytes tone(const std::string& name, double seconds, const char* freq) {
    const std::string sox = platform::testing::findTool("sox");
    EXPECT_FALSE(sox.empty()) << "sox is needed";
    const fs::path raw = work / name;
    std::string out;
    EXPECT_EQ(runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", "-e", "signed", "-t", "raw", raw.string(),
                       "synth", std::to_string(seconds), "sine", freq},
                      &out),
              0)
        << out;
    Bytes b = readFile(raw);
    b.resize((b.size() + 2351) / 2352 * 2352);
    return b;
  }
  // The source disc in the CD-ROM drive: an ISO 9660 data track, then two tones (or none).
  void insertSource(bool withAudio = true) {
    REQUIRE_TOOL(genisoimage, "genisoimage");
    const fs::path tree = work / "tree";
    fs::create_directories(tree);
    Bytes content(600000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 31 + (i >> 11));
    platform::testing::writeFile(tree / "BIG.BIN", content);
    std::string out;
    iso = work / "source.iso";
    ASSERT_EQ(runTool({genisoimage, "-quiet", "-V", "COPYME", "-o", iso.string(), tree.string()}, &out), 0) << out;
    const fs::path bin = work / "source.bin", cue = work / "source.cue";
    ASSERT_TRUE(scsi::exportIsoAsBinCue(iso, bin, cue).isOk());
    Bytes all = readFile(bin);
    const std::size_t dataBlocks = all.size() / 2352;
    audio.clear();
    if (withAudio) audio = {tone("a.raw", 5, "440"), tone("b.raw", 6, "660")};
    const auto msf = [](std::size_t block) {
      char t[32];
      std::snprintf(t, sizeof t, "%02zu:%02zu:%02zu", block / 4500, block / 75 % 60, block % 75);
      return std::string(t);
    };
    // Audio after data starts after the two-second gap.
    std::size_t at = dataBlocks + (audio.empty() ? 0 : 150);
    all.resize(at * 2352);
    std::string sheet = "FILE \"source.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    for (std::size_t i = 0; i < audio.size(); ++i) {
      sheet += "  TRACK 0" + std::to_string(i + 2) + " AUDIO\n";
      if (i == 0) sheet += "    INDEX 00 " + msf(dataBlocks) + "\n";
      sheet += "    INDEX 01 " + msf(at) + "\n";
      all.insert(all.end(), audio[i].begin(), audio[i].end());
      at += audio[i].size() / 2352;
    }
    platform::testing::writeFile(bin, all);
    std::ofstream(cue) << sheet;
    ASSERT_TRUE(scsi::loadCue(cue, work / "source.disc").isOk());
    ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", work / "source.disc").isOk());
  }
  // cd-info's kinds of the recorder's tracks; bchunk's tracks in work/out (audio as WAV).
  std::vector<std::string> exportRecorded() { return scsi::testing::exportAndCut(discOf("Recorder"), work / "out"); }

  fs::path iso;
  std::vector<Bytes> audio;
};

// A disc of a data track and two audio tracks, copied CD to CD straight from the reader and
// through the hard disk.
TEST_F(Copy, CdToCdCopiesTheDataAndAudioTracks) {
  insertSource();
  startStorage();
  ASSERT_FALSE(HasFailure());
  REQUIRE_TOOL(sox, "sox");
  for (bool throughDisk : {false, true}) {
    SCOPED_TRACE(throughDisk ? "through the hard disk" : "direct");
    fs::remove_all(work / "out");
    EXPECT_EQ(copy({}, throughDisk), RunOutcome::recorded) << ::testing::PrintToString(messages->shownIds());
    const std::vector<std::string> kinds = exportRecorded();
    EXPECT_EQ(kinds, (std::vector<std::string>{"data", "audio", "audio"}));
    std::string out;
    // The data track byte for byte (the copy may end in zeros more).
    EXPECT_EQ(runTool({"cmp", "-n", std::to_string(fs::file_size(iso)), iso.string(),
                       (work / "out" / "track01.iso").string()},
                      &out),
              0)
        << out;
    for (std::size_t i = 0; i < audio.size(); ++i) {
      // sox reads the copied track's samples: they are the tone's.
      const fs::path copied = work / "out" / ("track0" + std::to_string(i + 2) + ".wav");
      const fs::path samples = work / ("copied" + std::to_string(i) + ".raw");
      ASSERT_EQ(runTool({sox, copied.string(), "-t", "raw", "-e", "signed", "-b", "16", "-L", samples.string()}, &out),
                0)
          << out;
      const Bytes got = readFile(samples);
      ASSERT_GE(got.size(), audio[i].size()) << i;
      EXPECT_TRUE(std::equal(audio[i].begin(), audio[i].end(), got.begin())) << i;
    }
  }
}

TEST_F(Copy, CdToCdCopiesADataDiscThroughTheHardDisk) {
  insertSource(false);
  startStorage();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(copy({}, true), RunOutcome::recorded) << ::testing::PrintToString(messages->shownIds());
  EXPECT_EQ(exportRecorded(), std::vector<std::string>{"data"});
  std::string out;
  EXPECT_EQ(
      runTool({"cmp", "-n", std::to_string(fs::file_size(iso)), iso.string(), (work / "out" / "track01.iso").string()},
              &out),
      0)
      << out;
}

// A disc of two data sessions, the second written by genisoimage over the first (-C and -M), copied
// CD to CD straight from the reader and through the hard disk: cd-info lists the same tracks at the
// same places up to the lead-out on both discs, cmp finds each track's blocks unchanged, the second
// session starts where it did, and isoinfo reads each session of the copy with its own files.
TEST_F(Copy, CdToCdCopiesATwoSessionDataDiscWithItsTrackLengths) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  const fs::path source = work / "two.disc", iso1 = work / "one.iso", iso2 = work / "two.iso";
  const auto tree = [&](const std::string& folder, const std::string& file, std::size_t size) {
    fs::create_directories(work / folder);
    Bytes b(size);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7 + size);
    platform::testing::writeFile(work / folder / file, b);
    return (work / folder).string();
  };
  std::string out;
  ASSERT_EQ(runTool({genisoimage, "-quiet", "-V", "FIRST", "-o", iso1.string(), tree("t1", "FIRST.BIN", 500001)}, &out),
            0)
      << out;
  ASSERT_TRUE(scsi::loadIso(iso1, source).isOk());
  scsi::DiscFile disc;
  ASSERT_TRUE(scsi::DiscFile::open(source, disc).isOk());
  const std::string msinfo = scsi::multisessionInfo(disc.description());
  ASSERT_NE(msinfo.find(','), std::string::npos) << msinfo;
  const std::uint32_t second = std::stoul(msinfo.substr(msinfo.find(',') + 1));
  ASSERT_EQ(runTool({genisoimage, "-quiet", "-V", "SECOND", "-C", msinfo, "-M", iso1.string(), "-o", iso2.string(),
                     tree("t2", "SECOND.BIN", 300007)},
                    &out),
            0)
      << out;
  ASSERT_TRUE(scsi::appendIsoSession(source, iso2).isOk());
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", source).isOk());
  startStorage();
  ASSERT_FALSE(HasFailure());
  scsi::testing::ExportedDisc original;
  ASSERT_TRUE(scsi::testing::exportDisc(source, work / "source_out", original));
  ASSERT_TRUE(scsi::testing::cutTracks(original));
  const std::vector<std::string> table = scsi::testing::trackTable(original.cue);
  ASSERT_EQ(table.size(), 3u) << ::testing::PrintToString(table);

  for (const bool throughDisk : {false, true}) {
    SCOPED_TRACE(throughDisk ? "through the hard disk" : "straight");
    ASSERT_EQ(copy({}, throughDisk), RunOutcome::recorded) << ::testing::PrintToString(messages->shownIds());
    scsi::testing::ExportedDisc copied;
    ASSERT_TRUE(scsi::testing::exportDisc(discOf("Recorder"), work / "copy_out", copied));
    ASSERT_TRUE(scsi::testing::cutTracks(copied));
    EXPECT_EQ(scsi::testing::trackTable(copied.cue), table);
    for (const char* track : {"track01.iso", "track02.iso"})
      EXPECT_EQ(runTool({"cmp", (original.folder / track).string(), (copied.folder / track).string()}, &out), 0)
          << track << ": " << out;
    // The copy's blocks at their addresses: each session's volume where genisoimage put it.
    scsi::DiscFile recorded;
    ASSERT_TRUE(scsi::DiscFile::open(discOf("Recorder"), recorded).isOk());
    ASSERT_EQ(recorded.description().sessions.size(), 2u);
    for (const scsi::DiscTrack& t : recorded.description().tracks) {
      if (t.session == 2) {
        EXPECT_EQ(t.start, second);
      }
    }
    const Bytes t1 = readFile(copied.folder / "track01.iso"), t2 = readFile(copied.folder / "track02.iso");
    Bytes blocks(std::size_t(second) * 2048 + t2.size());
    std::copy(t1.begin(), t1.end(), blocks.begin());
    std::copy(t2.begin(), t2.end(), blocks.begin() + std::ptrdiff_t(second) * 2048);
    platform::testing::writeFile(copied.folder / "flat.iso", blocks);
    std::string one, two;
    ASSERT_EQ(runTool({isoinfo, "-l", "-i", (copied.folder / "flat.iso").string(), "-T", "0"}, &one), 0) << one;
    ASSERT_EQ(runTool({isoinfo, "-l", "-i", (copied.folder / "flat.iso").string(), "-T", std::to_string(second)}, &two),
              0)
        << two;
    EXPECT_NE(one.find("FIRST.BIN;1"), std::string::npos) << one;
    EXPECT_EQ(one.find("SECOND.BIN"), std::string::npos) << one;
    EXPECT_NE(two.find("FIRST.BIN;1"), std::string::npos) << two;
    EXPECT_NE(two.find("SECOND.BIN;1"), std::string::npos) << two;
  }
}

TEST_F(Copy, AnImageDiscforgeWroteIsRecordedAndAWriteErrorGivesStatusOne) {
  startStorage();
  ASSERT_FALSE(HasFailure());
  // discforge writes a layout of one file into an image, asked through its automation.
  fs::path image;
  writeImageOfOneFile(300000, image);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(fs::exists(image));

  EXPECT_EQ(copy(image.string()), RunOutcome::recorded) << ::testing::PrintToString(messages->shownIds());
  EXPECT_EQ(exportRecorded(), std::vector<std::string>{"data"});
  REQUIRE_TOOL(isoinfo, "isoinfo");
  std::string listing;
  EXPECT_EQ(runTool({isoinfo, "-l", "-i", (work / "out" / "track01.iso").string()}, &listing), 0) << listing;
  EXPECT_NE(listing.find("PART.BIN"), std::string::npos) << listing;

  // A write error on the recorder: discforge answers false, the wizard still closes. The fault is
  // the recorder's setting, which the program's later tests share: it goes when this test ends.
  platform::RegistryKey recorder =
      platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder");
  ASSERT_TRUE(recorder.setString("faults", "write-error 40"));
  struct Cleared {
    platform::RegistryKey& key;
    ~Cleared() { (void)key.deleteValue("faults"); }
  } cleared{recorder};
  EXPECT_EQ(copy(image.string()), RunOutcome::ran);
}

}  // namespace
}  // namespace discdup::app::testing

int main(int argc, char** argv) {
  return discdup::app::testing::RunTestsUnderSessionBus(argc, argv, discdup::app::testing::ServeDiscforgeWithLayout);
}

namespace discdup::app::testing {
namespace {

// The wizard started on the empty CD-ROM drive: a disc put in by another program (the drive's
// "discFile", as discimg sets it) while the disc page polls is seen, named, and measured.
TEST_F(Copy, ADiscPutInWhileTheWizardRunsIsSeen) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  fs::create_directories(work / "tree");
  platform::testing::writeFile(work / "tree" / "DATA.BIN", Bytes(700001, 7));
  std::string out;
  ASSERT_EQ(
      runTool({genisoimage, "-quiet", "-V", "LATECOMER", "-o", (work / "late.iso").string(), (work / "tree").string()},
              &out),
      0)
      << out;
  ASSERT_TRUE(scsi::loadIso(work / "late.iso", work / "late.disc").isOk());
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", {}).isOk());
  startStorage();
  ASSERT_FALSE(HasFailure());
  QString before, after, described;
  run({"sim:CD-ROM"}, [&](CDiscdup& s) {
    ASSERT_EQ(s.GetActiveIndex(), kPageDisc);
    for (int i = 0; i < 3; ++i) timers->tick(&s, kPollTimer);
    before = s.discPage().discName;
    ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", work / "late.disc").isOk());
    for (int i = 0; i < 3; ++i) timers->tick(&s, kPollTimer);
    after = s.discPage().discName;
    described = s.discPage().discText();
  });
  EXPECT_EQ(before, QString());
  EXPECT_EQ(after, QStringLiteral("<Untitled> Source disc for duplication"));
  EXPECT_TRUE(described.startsWith("Maximum Read Speed: ")) << described.toStdString();
}

}  // namespace
}  // namespace discdup::app::testing
