// discdup driving discforge end to end, on a session bus of its own: the bus starts discforge's
// document server (this program again, "--serve": discforge's application with OK pressed in its
// progress dialog once the run has ended, as a user would). The simulated CD-ROM drive holds a
// data track and two audio tracks; the wizard copies it CD to CD onto the simulated recorder, and
// records a disc image discforge wrote. The recorded disc is judged as BIN/CUE by cd-info, its
// data track by cmp and its audio by sox.
#include <fstream>

#include "discdup/app/discforge_link.h"
#include "discdup/app/tests/copy_fixture.h"
#include "platform/automation/dbus_server.h"
#include "platform/core/registry.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/testing/disc_oracles.h"

namespace discdup::app::testing {
namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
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
      ASSERT_EQ(runTool({sox, copied.string(), "-t", "raw", "-e", "signed", "-b", "16", "-L", samples.string()},
                        &out),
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
  EXPECT_EQ(runTool({"cmp", "-n", std::to_string(fs::file_size(iso)), iso.string(), (work / "out" / "track01.iso").string()},
                    &out),
            0)
      << out;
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

  // A write error on the recorder: discforge answers false, the wizard still closes.
  ASSERT_TRUE(platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
                  .subKey("Recorder")
                  .setString("faults", "write-error 40"));
  EXPECT_EQ(copy(image.string()), RunOutcome::ran);
}

}  // namespace
}  // namespace discdup::app::testing

int main(int argc, char** argv) {
  return discdup::app::testing::RunTestsUnderSessionBus(argc, argv, discdup::app::testing::ServeDiscforgeWithLayout);
}
