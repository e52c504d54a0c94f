// Create CD From Layout recorded for real: the document against discforge on a session bus of its
// own, whose server is this program again ("--serve": discforge's application with OK pressed in
// its progress dialog once the run has ended, as a user would). The layout of ImageMagick's Photo
// CD image packs goes onto the simulated recorder; the disc, exported as BIN/CUE and cut by
// bchunk, is listed by isoinfo, its files taken out and compared with their sources and read back
// as a catalogue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "apps/discforge/automation/tests/serve_discforge.h"
#include "apps/discforge/recording_ui/progress_dlg.h"
#include "apps/discforge/recording_ui/tests/run_to_end.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/pcdforge/doc/cdcat_doc.h"
#include "apps/pcdforge/doc/tests/fake_discforge.h"
#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/source/source_disc.h"
#include "model/preferences/profile_store.h"
#include "platform/automation/dbus_server.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/autoclient/testing/bus_session.h"
#include "ui/core/message_box.h"

namespace photocd {
namespace {

namespace fs = std::filesystem;
using namespace autoclient;
using platform::testing::runTool;
using testing::FakeDocUi;

constexpr const char* kHomeVariable = "PCD_DOC_RECORD_TEST_HOME";

fs::path home() { return std::getenv(kHomeVariable); }

// ---- discforge's side

int serveDiscforge() { return discforge::automation::testing::ServeDiscforge(home() / "discforge.log"); }

// ---- the test

fs::path makePacks(const std::string& folderName, const std::vector<std::string>& names) {
  const std::string convert = platform::testing::findTool("convert");
  EXPECT_FALSE(convert.empty()) << "outside tool 'convert' is not installed";
  const fs::path folder = home() / folderName;
  fs::create_directories(folder);
  int hue = 0;
  for (const std::string& n : names) {
    std::string log;
    const std::string colours = "gradient:rgb(" + std::to_string(hue % 256) + ",40,90)-rgb(200,60,10)";
    hue += 53;
    EXPECT_EQ(runTool({convert, "-size", "96x64", colours, (folder / n).string()}, &log), 0) << log;
  }
  return folder;
}

// The names isoinfo -l lists in `directory` ("/HALVANE/"), without ";1"; "." and ".." left out.
std::set<std::string> namesIn(const std::string& listing, const std::string& directory) {
  std::set<std::string> out;
  std::size_t at = listing.find("Directory listing of " + directory + "\n");
  if (at == std::string::npos) return out;
  at = listing.find('\n', at) + 1;
  while (at < listing.size() && listing[at] != '\n') {
    const std::size_t end = std::min(listing.find('\n', at), listing.size());
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    const std::size_t open = line.find("]  ");
    if (open == std::string::npos) continue;
    std::string name = line.substr(open + 3);
    name.erase(name.find_last_not_of(' ') + 1);
    if (const auto version = name.rfind(';'); version != std::string::npos) name.resize(version);
    if (name != "." && name != "..") out.insert(name);
  }
  return out;
}

// The disc the simulated recorder holds, as BIN/CUE cut by bchunk: its data track.
fs::path recordedTrack() {
  const fs::path discFile =
      platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder").getString("discFile");
  scsi::testing::ExportedDisc disc;
  EXPECT_TRUE(scsi::testing::exportDisc(discFile, home() / "out", disc));
  EXPECT_TRUE(scsi::testing::cutTracks(disc));
  return home() / "out" / "track01.iso";
}

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

class RecordOnTheBus : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure()) return;
    const auto log = platform::testing::readFile(home() / "discforge.log");
    std::fprintf(stderr, "discforge.log:\n%.*s", int(log.size()), reinterpret_cast<const char*>(log.data()));
  }
};

// Two runs, the second recorded: the disc holds the images, one catalogue and one title file, under
// the label; its files are their sources' bytes and pcdforge reads it back as a catalogue.
TEST_F(RecordOnTheBus, CreateCdFromLayoutRecordsTheImagesAndTheCatalogue) {
  const std::string isoinfo = platform::testing::findTool("isoinfo");
  const std::string cmp = platform::testing::findTool("cmp");
  ASSERT_FALSE(isoinfo.empty() || platform::testing::findTool("bchunk").empty() || cmp.empty())
      << "isoinfo, bchunk and cmp are needed";
  const fs::path folder = makePacks("pictures", {"harbour.pcd", "pier.pcd", "boats.pcd"});
  CPcdFolderSource source(folder.string() + "/", {});
  ASSERT_EQ(source.GetImageCount(), 3);

  FakeDocUi ui;
  ui.choice = {true, "PHOTOS.TQL", MakeRandomVolumeLabel("HALVANE", 0x1A2B)};
  ASSERT_EQ(ui.choice.volumeLabel, "HALVAN_1A2B");
  CCdcatDoc doc(ui, BusChannels());
  ASSERT_EQ(doc.Connect(), 0);
  doc.OnNewDocument();
  for (int i = 1; i <= 3; ++i) doc.AddSourceImage(source, i, -1, (i == 1 ? 1 : 0) | (i == 3 ? 2 : 0));
  ASSERT_EQ(doc.Layout().ImageCount(), 3);
  const char* titles[] = {"Harbour at dawn", "The pier", "Boats"};
  for (int i = 0; i < 3; ++i) doc.Layout().Image(i).imageTitle = titles[i];

  // A first run left without recording; the second records onto the simulated recorder, as a
  // client names it, instead of discforge's setup sheet.
  bool recorded = false;
  doc.SetCreateCdCall([](ICDWriterDoc&) { return true; });
  doc.CreateCDFromLayout();
  doc.SetCreateCdCall([&](ICDWriterDoc& server) {
    IAutoRecorders recorders(server.GetRecorders());
    if (!recorders.IsAttached()) return false;
    recorders.ScanBus();
    CAutoDriver recorder(recorders.ItemByID(0));
    recorded = recorder.IsAttached() && server.CreateCD(recorder.AsArgument());
    return recorded;
  });
  doc.CreateCDFromLayout();
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
  ASSERT_TRUE(recorded);
  EXPECT_EQ(filesIn(doc.PrivateFolder()), (std::set<std::string>{"INFO.INI", "PHOTOS.TQL"}));

  const fs::path iso = recordedTrack();
  std::string listing, descriptor;
  ASSERT_EQ(runTool({isoinfo, "-l", "-i", iso.string()}, &listing), 0) << listing;
  ASSERT_EQ(runTool({isoinfo, "-d", "-i", iso.string()}, &descriptor), 0) << descriptor;
  EXPECT_NE(descriptor.find("Volume id: HALVAN_1A2B\n"), std::string::npos) << descriptor;
  std::set<std::string> images;
  for (int i = 0; i < 3; ++i) images.insert(doc.Layout().Image(i).newName);
  EXPECT_EQ(namesIn(listing, "/"), (std::set<std::string>{"HALVANE", "PHOTOS.TQL", "UTILS"})) << listing;
  EXPECT_EQ(namesIn(listing, "/HALVANE/"), images) << listing;
  EXPECT_EQ(namesIn(listing, "/UTILS/"), std::set<std::string>{"INFO.INI"}) << listing;

  // The disc's files taken out by isoinfo, each the bytes of its source.
  const fs::path tree = home() / "disc";
  fs::create_directories(tree / "HALVANE");
  fs::create_directories(tree / "UTILS");
  const auto extract = [&](const std::string& onDisc, const std::string& from) {
    const fs::path to = tree / onDisc.substr(1);
    std::string log;
    const int rc = runTool(
        {"/bin/sh", "-c", "\"$0\" -i \"$1\" -x \"$2\" > \"$3\"", isoinfo, iso.string(), onDisc + ";1", to.string()},
        &log);
    if (rc != 0) return ::testing::AssertionFailure() << onDisc << ": " << log;
    if (runTool({cmp, to.string(), from}, &log) != 0) return ::testing::AssertionFailure() << log;
    return ::testing::AssertionSuccess();
  };
  for (int i = 0; i < 3; ++i) {
    const CImageInfo& image = doc.Layout().Image(i);
    const CDiskInfo& from = doc.Layout().Disc(image.discIndex);
    EXPECT_TRUE(extract("/HALVANE/" + image.newName, from.rootPath + from.imageDir + image.fileName));
  }
  EXPECT_TRUE(extract("/PHOTOS.TQL", doc.CatalogFile()));
  EXPECT_TRUE(extract("/UTILS/INFO.INI", doc.MarkerFile()));

  std::string root = tree.string() + "/";
  std::unique_ptr<CSourceDisc> back;
  ASSERT_EQ(DetectSourceDisc(root, &back), CSourceDisc::catalog);
  ASSERT_EQ(back->GetImageCount(), 3);
  for (int i = 1; i <= 3; ++i) {
    std::string name;
    ASSERT_TRUE(back->GetImageName(i, name));
    EXPECT_EQ(name, doc.Layout().Image(i - 1).newName);
    EXPECT_EQ(back->GetImageTitle(i), titles[i - 1]);
  }
}

}  // namespace
}  // namespace photocd

int main(int argc, char** argv) {
  return discforge::automation::testing::ServedDiscforgeTestMain(argc, argv, photocd::kHomeVariable,
                                                                 photocd::serveDiscforge);
}
