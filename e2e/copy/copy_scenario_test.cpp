// A user copies a data disc with discdup: the wizard runs as its own tests drive it, discforge is
// the document server of a session bus of the test's own (this program again, "--serve"), and the
// copy goes from the simulated CD-ROM drive onto the simulated recorder. Both discs are exported as
// BIN/CUE, cut by bchunk and compared block for block, and listed by isoinfo. A recording whose
// recorder runs out of data ends with discforge's message and leaves the image it was recording
// as it was.
#include <fstream>

#include "apps/discdup/app/discforge_link.h"
#include "apps/discdup/app/tests/copy_fixture.h"
#include "apps/discdup/core/registration.h"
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

std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

class CopyScenario : public CopyFixture {
 protected:
  void SetUp() override {
    CopyFixture::SetUp();
    if (HasFatalFailure()) return;
    // The bus's configuration lives as long as the program: a fault a test scripted is not the next one's.
    platform::RegistryKey recorder =
        platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder");
    if (recorder.hasValue("faults")) {
      ASSERT_TRUE(recorder.deleteValue("faults").isOk());
    }
    logStart = fs::exists(busRoot() / "discforge.log") ? fs::file_size(busRoot() / "discforge.log") : 0;
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "discforge.log:\n%s", discforgeLog().c_str());
    CopyFixture::TearDown();
  }
  // What discforge logged since this test began.
  std::string discforgeLog() const {
    const std::string all = text(readFile(busRoot() / "discforge.log"));
    return logStart < all.size() ? all.substr(logStart) : std::string();
  }
  // A small tree as genisoimage writes it: nested folders, an empty file, a file of an odd size.
  void writeTree(const fs::path& tree) {
    fs::create_directories(tree / "DOCS" / "OLD");
    fs::create_directories(tree / "EMPTYDIR");
    std::ofstream(tree / "README.TXT") << "A disc to copy.\n";
    std::ofstream(tree / "DOCS" / "EMPTY.TXT");
    Bytes content(700001);  // a track of at least four seconds
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 13 + (i >> 9));
    platform::testing::writeFile(tree / "DOCS" / "OLD" / "DATA.BIN", content);
  }
  // The source disc in the CD-ROM drive: one Mode 1 track of genisoimage's image.
  void insertSource() {
    REQUIRE_TOOL(genisoimage, "genisoimage");
    writeTree(work / "tree");
    std::string out;
    iso = work / "source.iso";
    ASSERT_EQ(runTool({genisoimage, "-quiet", "-V", "COPYME", "-o", iso.string(), (work / "tree").string()}, &out), 0)
        << out;
    ASSERT_TRUE(scsi::loadIso(iso, work / "source.disc").isOk());
    ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", work / "source.disc").isOk());
  }
  // A disc file exported as BIN/CUE into `folder` and cut by bchunk: the path of its first track.
  static fs::path exportDisc(const fs::path& discFile, const fs::path& folder) {
    scsi::testing::ExportedDisc disc;
    EXPECT_TRUE(scsi::testing::exportDisc(discFile, folder, disc));
    EXPECT_TRUE(scsi::testing::cutTracks(disc));
    return folder / "track01.iso";
  }

  fs::path iso;
  std::size_t logStart = 0;
};

// The copy, straight from the reader and through the hard disk, holds the source's blocks: the raw
// sectors of its data track (headers, EDC and ECC included) and the same files for isoinfo.
TEST_F(CopyScenario, ACopiedDiscEqualsItsSourceBlockForBlock) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  insertSource();
  startStorage();
  ASSERT_FALSE(HasFailure());
  const fs::path sourceIso = exportDisc(work / "source.disc", work / "source_out");
  const Bytes sourceBin = readFile(work / "source_out" / "disc.bin");
  const Bytes sourceBlocks = readFile(sourceIso);
  ASSERT_EQ(sourceBlocks, readFile(iso)) << "the source disc holds genisoimage's image";
  std::string sourceListing, sourceVolume;
  ASSERT_EQ(runTool({isoinfo, "-l", "-i", sourceIso.string()}, &sourceListing), 0) << sourceListing;
  ASSERT_EQ(runTool({isoinfo, "-d", "-i", sourceIso.string()}, &sourceVolume), 0) << sourceVolume;
  ASSERT_NE(sourceListing.find("DATA.BIN;1"), std::string::npos) << sourceListing;

  for (const bool throughDisk : {false, true}) {
    SCOPED_TRACE(throughDisk ? "through the hard disk" : "straight");
    ASSERT_EQ(copy({}, throughDisk), RunOutcome::recorded) << ::testing::PrintToString(messages->shownIds());
    const fs::path out = work / (throughDisk ? "copy_disk" : "copy_direct");
    const fs::path copyIso = exportDisc(discOf("Recorder"), out);
    // Block for block: every block of the source's track, raw and as user data, and not one more.
    const Bytes copyBin = readFile(out / "disc.bin");
    const Bytes copyBlocks = readFile(copyIso);
    ASSERT_EQ(copyBlocks.size(), sourceBlocks.size());
    ASSERT_EQ(copyBin.size(), sourceBin.size());
    std::size_t firstDiffering = SIZE_MAX;
    for (std::size_t b = 0; b < sourceBlocks.size() / 2048 && firstDiffering == SIZE_MAX; ++b)
      if (!std::equal(sourceBin.begin() + std::ptrdiff_t(b * 2352), sourceBin.begin() + std::ptrdiff_t((b + 1) * 2352),
                      copyBin.begin() + std::ptrdiff_t(b * 2352)))
        firstDiffering = b;
    EXPECT_EQ(firstDiffering, SIZE_MAX) << "raw block " << firstDiffering;
    EXPECT_TRUE(std::equal(sourceBlocks.begin(), sourceBlocks.end(), copyBlocks.begin()));
    // cd-info: the same track at the same place, the lead-out where the source's is.
    EXPECT_EQ(scsi::testing::trackTable(out / "disc.cue"), scsi::testing::trackTable(work / "source_out" / "disc.cue"));
    std::string listing, volume;
    ASSERT_EQ(runTool({isoinfo, "-l", "-i", copyIso.string()}, &listing), 0) << listing;
    ASSERT_EQ(runTool({isoinfo, "-d", "-i", copyIso.string()}, &volume), 0) << volume;
    EXPECT_EQ(listing, sourceListing);
    EXPECT_EQ(volume, sourceVolume);
  }
}

// The recorder's buffer runs dry while discforge records an image discdup handed it: the recording
// ends with discforge's message, discdup does not count it as recorded, and the image is unchanged.
TEST_F(CopyScenario, ABufferUnderrunEndsTheRecordingAndKeepsTheImage) {
  startStorage();
  ASSERT_FALSE(HasFailure());
  fs::path image;
  writeImageOfOneFile(2 * 1024 * 1024, image);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(fs::exists(image));
  const Bytes saved = readFile(image);
  const auto savedTime = fs::last_write_time(image);

  // The drive drains its buffer far faster than any host can feed it.
  ASSERT_TRUE(platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
                  .subKey("Recorder")
                  .setString("faults", "real-time 100000"));
  logStart = fs::file_size(busRoot() / "discforge.log");
  EXPECT_EQ(copy(image.string()), RunOutcome::ran) << ::testing::PrintToString(messages->shownIds());
  const std::string log = discforgeLog();
  std::fprintf(stderr, "discforge said:\n%s", log.c_str());
  // The progress dialog's status (with what the unclosed disc holds: no track in full), then its
  // error list with the drive's sense (aborted command, buffer run dry) for the WRITE that found
  // the buffer empty.
  const std::size_t progress = log.find(
      "discforge: progress Errors reported by output device\nThe disc was not closed: 0 of its 1 tracks were "
      "written in full, so it is not a complete disc.\n");
  ASSERT_NE(progress, std::string::npos) << log;
  const std::size_t entry = log.find("discforge:   ", progress);
  ASSERT_NE(entry, std::string::npos) << "no error entry: " << log;
  const std::string firstEntry = log.substr(entry, log.find('\n', entry) - entry);
  EXPECT_NE(firstEntry.find("(0B/AD)"), std::string::npos) << firstEntry;
  EXPECT_NE(firstEntry.find("cdb 2A "), std::string::npos) << firstEntry;

  EXPECT_EQ(readFile(image), saved);
  EXPECT_EQ(fs::last_write_time(image), savedTime);
}

}  // namespace
}  // namespace discdup::app::testing

int main(int argc, char** argv) {
  return discdup::app::testing::RunTestsUnderSessionBus(argc, argv, discdup::app::testing::ServeDiscforgeWithLayout);
}
