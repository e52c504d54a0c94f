// Create CD From Layout recorded for real: the document against discforge on a session bus of its
// own, whose server is this program again ("--serve": discforge's application with OK pressed in
// its progress dialog once the run has ended, as a user would). The layout of ImageMagick's Photo
// CD image packs goes onto the simulated recorder; the disc, exported as BIN/CUE and cut by
// bchunk, is listed by isoinfo and its files compared with their sources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/automation/testing/bus_session.h"
#include "discforge/automation/tests/serve_discforge.h"
#include "discforge/recording_ui/progress_dlg.h"
#include "discforge/recording_ui/tests/run_to_end.h"
#include "discforge/shell/cdwriter_app.h"
#include "discforge/shell/model/profile_store.h"
#include "photocd/doc/cdcat_doc.h"
#include "photocd/doc/tests/fake_discforge.h"
#include "photocd/source/source_disc.h"
#include "platform/automation/dbus_server.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"
#include "platform/ui/message_box.h"

namespace photocd {
namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using namespace autoclient;
using platform::testing::runTool;
using testing::FakeDocUi;

// Its value is the folder that the test and the server process share, and its presence tells main
// that the session bus is already set up.
constexpr const char* kHomeVariable = "PCD_DOC_RECORD_TEST_HOME";

// Call it only where the variable is set: getenv gives null otherwise, and a path cannot be built
// from a null pointer.
fs::path home() { return std::getenv(kHomeVariable); }

// ---- discforge's side

int serveDiscforge() { return discforge::automation::testing::ServeDiscforge(home() / "discforge.log"); }

// ---- the test

fs::path makePacks(const std::vector<std::string>& names) {
  const std::string convert = platform::testing::findTool("convert");
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
  // must return one.
  EXPECT_FALSE(convert.empty()) << "outside tool 'convert' is not installed";
  const fs::path folder = home() / "pictures";
  fs::create_directories(folder);
  int hue = 0;
  for (const std::string& n : names) {
    std::string log;
    // The first colour's red part runs 0, 53, 106 and so on, kept below 256 by the remainder. Each
    // of the two packs thus gets its own picture, and images swapped on the disc would not compare
    // equal.
    const std::string colours = "gradient:rgb(" + std::to_string(hue % 256) + ",40,90)-rgb(200,60,10)";
    hue += 53;
    EXPECT_EQ(runTool({convert, "-size", "96x64", colours, (folder / n).string()}, &log), 0) << log;
  }
  return folder;
}

// The block isoinfo -l gives `name` in the listing of `directory` ("... [    23 00]  NAME;1").
long extentOf(const std::string& listing, const std::string& directory, const std::string& name) {
  // The newline belongs to the search text: without it "/" would also match the heading of
  // "/HALVANE/".
  const std::size_t section = listing.find("Directory listing of " + directory + "\n");
  if (section == std::string::npos) return -1;
  // The space before and the semicolon after keep the name from matching the middle of a longer
  // one.
  const std::size_t at = listing.find(" " + name + ";", section);
  if (at == std::string::npos) return -1;
  const std::size_t open = listing.rfind('[', at);
  // Goes back from the name to the nearest bracket. From "[    23 00]  NAME;1" stol skips the
  // blanks, reads 23 and stops at the next blank. Every way of not finding the entry ends in -1.
  return open == std::string::npos ? -1 : std::stol(listing.substr(open + 1));
}

class RecordOnTheBus : public ::testing::Test {
 protected:
  // The server runs in a process of its own, so its log is printed when the test has failed. The
  // length is passed along because the bytes read need not end in a zero.
  void TearDown() override {
    if (!HasFailure()) return;
    const auto log = platform::testing::readFile(home() / "discforge.log");
    std::fprintf(stderr, "discforge.log:\n%.*s", int(log.size()), reinterpret_cast<const char*>(log.data()));
  }
};

// Runs the whole way from pictures to disc: packs are made, put into a document's layout, recorded
// through the server, and the resulting image is turned into an ISO file. The comparison at the
// end works on raw blocks of that file, so neither the document's nor the server's own view of the
// disc is relied on.
TEST_F(RecordOnTheBus, CreateCdFromLayoutRecordsTheImagesAndTheCatalogue) {
  const std::string isoinfo = platform::testing::findTool("isoinfo");
  const std::string bchunk = platform::testing::findTool("bchunk");
  ASSERT_FALSE(isoinfo.empty() || bchunk.empty()) << "isoinfo and bchunk are needed";
  const fs::path folder = makePacks({"harbour.pcd", "pier.pcd"});
  CPcdFolderSource source(folder.string() + "/", {});
  ASSERT_EQ(source.GetImageCount(), 2);

  FakeDocUi ui;
  // The catalogue name chosen here is the one looked up in the disc's root at the end.
  ui.choice = {true, "PHOTOS.TQL", "HALVAN_REC"};
  CCdcatDoc doc(ui, BusChannels());
  ASSERT_EQ(doc.Connect(), 0);
  doc.OnNewDocument();
  // The source counts its images from 1, the layout further down from 0. The last argument is 1
  // for the first image and 2 for the last, so with two images the calls pass 1 and then 2.
  for (int i = 1; i <= 2; ++i) doc.AddSourceImage(source, i, -1, (i == 1 ? 1 : 0) | (i == 2 ? 2 : 0));
  ASSERT_EQ(doc.Layout().ImageCount(), 2);

  // The simulated recorder, as a client names it, instead of discforge's setup sheet.
  bool recorded = false;
  // The bus is scanned before item 0 is asked for. The flag becomes true only if a recorder was
  // attached and CreateCD succeeded, so it also shows that the document made this call at all.
  doc.SetCreateCdCall([&](ICDWriterDoc& server) {
    IAutoRecorders recorders(server.GetRecorders());
    if (!recorders.IsAttached()) return false;
    recorders.ScanBus();
    CAutoDriver recorder(recorders.ItemByID(0));
    recorded = recorder.IsAttached() && server.CreateCD(recorder.AsArgument());
    return recorded;
  });
  doc.CreateCDFromLayout();
  // The streamed text is evaluated only when the expectation fails, so front() is not reached on
  // an empty list.
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
  ASSERT_TRUE(recorded);

  // The recorder's registry entry names the image file that stands for its disc.
  const fs::path discFile =
      platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder").getString("discFile");
  scsi::DiscFile disc;
  ASSERT_TRUE(scsi::DiscFile::open(discFile, disc).isOk()) << discFile;
  const fs::path out = home() / "out";
  fs::create_directories(out);
  ASSERT_TRUE(scsi::exportBinCue(disc, out / "disc.bin", out / "disc.cue").isOk());
  std::string text;
  const fs::path cwd = fs::current_path();
  // bchunk gets the bare base name "track" and writes track01.iso into the current folder, hence
  // the change of folder.
  fs::current_path(out);
  const int cut = runTool({bchunk, (out / "disc.bin").string(), (out / "disc.cue").string(), "track"}, &text);
  // Restored before the assertion, which would otherwise leave the test early with the folder
  // still changed.
  fs::current_path(cwd);
  ASSERT_EQ(cut, 0) << text;
  const fs::path iso = out / "track01.iso";
  std::string listing;
  ASSERT_EQ(runTool({isoinfo, "-l", "-i", iso.string()}, &listing), 0) << listing;

  // Every file of the layout lies on the disc with its source's bytes.
  const auto track = platform::testing::readFile(iso);
  const auto sameAs = [&](const std::string& directory, const std::string& name, const std::string& path) {
    const long block = extentOf(listing, directory, name);
    if (block < 0) return ::testing::AssertionFailure() << name << " not listed\n" << listing;
    const auto want = platform::testing::readFile(path);
    // isoinfo counts in blocks of 2048 bytes, so block 23 starts at byte 47104 of the track.
    const std::size_t at = std::size_t(block) * 2048;
    // The length is checked first, as std::equal would read past the end of a track that is too
    // short.
    if (at + want.size() > track.size() || !std::equal(want.begin(), want.end(), track.begin() + std::ptrdiff_t(at)))
      return ::testing::AssertionFailure() << name << " differs from " << path;
    return ::testing::AssertionSuccess();
  };
  for (int i = 0; i < 2; ++i) {
    const CImageInfo& image = doc.Layout().Image(i);
    const CDiskInfo& from = doc.Layout().Disc(image.discIndex);
    // On the disc the image has its new name, while the source path is put together from the disc
    // record its index points to.
    EXPECT_TRUE(sameAs("/HALVANE/", image.newName, from.rootPath + from.imageDir + image.fileName));
  }
  EXPECT_TRUE(sameAs("/", "PHOTOS.TQL", doc.CatalogFile()));
  EXPECT_TRUE(sameAs("/UTILS/", "INFO.INI", doc.MarkerFile()));
}

}  // namespace
}  // namespace photocd

// One binary plays three parts. With "--serve" it is the discforge server. Started plainly, it
// runs itself again under a session bus on which that server is registered. With the home variable
// set, or when tests are only being listed, it goes straight on to the tests.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--serve") {
      // The final 0 leaves a platform alone that the environment already names.
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
      QApplication app(argc, argv);
      return photocd::serveDiscforge();
    }
  if (!autoclient::testing::ListingTests(argc, argv) && !std::getenv(photocd::kHomeVariable)) {
    // Resolves to the path of the running binary, which the bus needs in order to start it as the
    // server.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    return autoclient::testing::RunTestsUnderSessionBus(
        argc, argv, photocd::kHomeVariable, {{"Discforge.Document.1", self, {"--serve"}}});
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
