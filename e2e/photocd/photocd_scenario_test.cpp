// A user makes a Photo CD of four pictures: ImageMagick writes their image packs, pcdforge's
// document lays them out and has discforge record the layout onto the simulated recorder
// (discforge is the document server of a session bus of the test's own: this program again,
// "--serve"). The recorded disc is exported as BIN/CUE, cut by bchunk, its packs taken out by
// isoinfo and decoded by ImageMagick. The second scenario is driven through pcdforge's own window
// and judged by xorriso too.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/discforge/automation/tests/serve_discforge.h"
#include "apps/pcdforge/app/app_strings.h"
#include "apps/pcdforge/app/doc_commands.h"
#include "apps/pcdforge/app/frame_tables.h"
#include "apps/pcdforge/app/view_panes.h"
#include "apps/pcdforge/doc/cdcat_doc.h"
#include "apps/pcdforge/doc/tests/fake_discforge.h"
#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/source/source_disc.h"
#include "apps/pcdforge/ui/catalog_dialog.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/autoclient/testing/bus_session.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"

namespace photocd {
namespace {

namespace fs = std::filesystem;
using namespace autoclient;
using platform::testing::readFile;
using platform::testing::runTool;
using testing::FakeDocUi;

constexpr const char* kHomeVariable = "E2E_PHOTOCD_HOME";

fs::path home() { return std::getenv(kHomeVariable); }

int serveDiscforge() { return discforge::automation::testing::ServeDiscforge(home() / "discforge.log"); }

// ImageMagick's reading of scene `res` of a pack as raw 8-bit planes; `ycc`: the stored PhotoYCC
// values as they are, else RGB.
std::vector<std::uint8_t> magick(const std::string& convert, const fs::path& pcd, int res, bool ycc) {
  std::vector<std::string> argv{convert, pcd.string() + "[" + std::to_string(res) + "]"};
  if (ycc) argv.insert(argv.end(), {"-set", "colorspace", "sRGB"});
  const fs::path out = home() / "decoded.rgb";
  argv.insert(argv.end(), {"-depth", "8", "rgb:" + out.string()});
  std::string log;
  EXPECT_EQ(runTool(argv, &log), 0) << log;
  return readFile(out);
}

// Every pack of the layout, taken out of the recorded `iso` by isoinfo, decodes in ImageMagick
// as its source pack does.
void ExpectPacksAsSources(const CCdcatDoc& doc, const fs::path& iso, const fs::path& out, const std::string& convert,
                          const std::string& isoinfo) {
  std::string log;
  for (int i = 0; i < doc.Layout().ImageCount(); ++i) {
    const CImageInfo& image = doc.Layout().Image(i);
    const CDiskInfo& from = doc.Layout().Disc(image.discIndex);
    const fs::path sourcePack = from.rootPath + from.imageDir + image.fileName;
    SCOPED_TRACE(image.fileName + " as " + image.newName);
    const fs::path onDisc = out / image.newName;
    ASSERT_EQ(runTool({"/bin/sh", "-c", "\"$0\" -i \"$1\" -x \"$2\" > \"$3\"", isoinfo, iso.string(),
                       "/HALVANE/" + image.newName + ";1", onDisc.string()},
                      &log),
              0)
        << log;
    ASSERT_GT(fs::file_size(onDisc), 0u) << "isoinfo found no /HALVANE/" << image.newName;
    // ImageMagick reads the recorded pack as the source's: at Base/16 and Base the luma planes
    // are equal and the chroma planes within 2 (the tolerance the library's oracle grants two
    // decoders of one pack); as RGB at Base every channel within 1.
    for (int res : {1, 3}) {
      SCOPED_TRACE("resolution " + std::to_string(res));
      const auto want = magick(convert, sourcePack, res, true);
      const auto got = magick(convert, onDisc, res, true);
      ASSERT_EQ(got.size(), want.size());
      ASSERT_GE(want.size(), 192u * 128 * 3);
      std::size_t lumaOff = 0;
      int chromaWorst = 0;
      for (std::size_t k = 0; k < want.size(); k += 3) {
        lumaOff += got[k] != want[k];
        chromaWorst = std::max({chromaWorst, std::abs(got[k + 1] - want[k + 1]), std::abs(got[k + 2] - want[k + 2])});
      }
      EXPECT_EQ(lumaOff, 0u);
      EXPECT_LE(chromaWorst, 2);
    }
    const auto want = magick(convert, sourcePack, 3, false);
    const auto got = magick(convert, onDisc, 3, false);
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (std::size_t k = 0; k < want.size(); ++k) worst = std::max(worst, std::abs(got[k] - want[k]));
    EXPECT_LE(worst, 1);
  }
}

class PhotoCdScenario : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure()) return;
    const auto log = readFile(home() / "discforge.log");
    std::fprintf(stderr, "discforge.log:\n%.*s", int(log.size()), reinterpret_cast<const char*>(log.data()));
  }
};

TEST_F(PhotoCdScenario, FourPicturesRecordedDecodeAsTheirSources) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  // Four small pictures, landscape and portrait, as image packs.
  const fs::path pictures = home() / "pictures";
  fs::create_directories(pictures);
  struct Picture {
    const char* name;
    const char* size;
    const char* content;
  } const sources[] = {{"dawn.pcd", "96x64", "gradient:rgb(20,40,90)-rgb(200,60,10)"},
                       {"pier.pcd", "64x96", "gradient:rgb(240,220,30)-rgb(10,90,160)"},
                       {"boats.pcd", "96x64", "plasma:fractal"},
                       {"gull.pcd", "96x64", "pattern:checkerboard"}};
  for (const Picture& p : sources) {
    std::string log;
    ASSERT_EQ(runTool({convert, "-seed", "7", "-size", p.size, p.content, (pictures / p.name).string()}, &log), 0)
        << log;
  }
  CPcdFolderSource source(pictures.string() + "/", {});
  ASSERT_EQ(source.GetImageCount(), 4);

  FakeDocUi ui;
  ui.choice = {true, "PHOTOS.TQL", "HOLIDAY"};
  CCdcatDoc doc(ui, BusChannels());
  ASSERT_EQ(doc.Connect(), 0);
  doc.OnNewDocument();
  for (int i = 1; i <= 4; ++i) doc.AddSourceImage(source, i, -1, (i == 1 ? 1 : 0) | (i == 4 ? 2 : 0));
  ASSERT_EQ(doc.Layout().ImageCount(), 4);
  bool recorded = false;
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

  // The recorded disc as outside tools see it.
  const fs::path out = home() / "out";
  scsi::testing::ExportedDisc disc;
  ASSERT_TRUE(scsi::testing::exportDisc(
      platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder").getString("discFile"),
      out, disc));
  ASSERT_TRUE(scsi::testing::cutTracks(disc));
  const fs::path iso = out / "track01.iso";

  ExpectPacksAsSources(doc, iso, out, convert, isoinfo);
}

// No CD-ROM drive: the packs come from a folder.
struct NoDrives : SourceDrives {
  bool IsCdromDrive(int) override { return false; }
  std::string DriveName(int) override { return {}; }
  bool IsNetworkCdrom(int) override { return false; }
  bool IsDiscPresent(int) override { return false; }
  std::string DriveRoot(int) override { return {}; }
  VolumeFacts Facts() override { return SystemVolumeFacts(); }
};

// The user's way through pcdforge's own window: Add All from a folder of three packs, File >
// Create CD From Layout with the catalogue dialog answered, then closing the changed layout.
// Only the recorder choice of discforge's setup sheet (another process's dialog) is made here.
TEST_F(PhotoCdScenario, ThreePacksRecordedThroughTheProgramsWindow) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  REQUIRE_TOOL(xorriso, "xorriso");
  const fs::path pictures = home() / "three";
  fs::create_directories(pictures);
  const char* const sources[][3] = {{"harbour.pcd", "96x64", "gradient:rgb(10,120,40)-rgb(230,200,80)"},
                                    {"tower.pcd", "64x96", "plasma:fractal"},
                                    {"field.pcd", "96x64", "pattern:hexagons"}};
  for (const auto& p : sources) {
    std::string log;
    ASSERT_EQ(runTool({convert, "-seed", "11", "-size", p[1], p[2], (pictures / p[0]).string()}, &log), 0) << log;
  }
  // A blank disc in the recorder, whatever an earlier scenario left there.
  ASSERT_TRUE(scsi::seedDevices().isOk());
  {
    scsi::DiscFile blank;
    ASSERT_TRUE(scsi::DiscFile::createBlank(home() / "three.disc", scsi::DiscDescription{}.capacity, blank).isOk());
  }
  ASSERT_TRUE(scsi::insertDisc("sim:Recorder", home() / "three.disc").isOk());

  app::InstallAppStrings();
  ui::ScriptedMessageBoxes boxes;
  app::ViewDocUi docUi;
  CCdcatDoc doc(docUi, BusChannels());
  ASSERT_EQ(doc.Connect(), 0);
  NoDrives drives;
  app::ViewPanes panes(doc, drives);
  platform::Profile profile(kPcdforgeProductKey);
  ui::CCmdTarget appTarget;
  auto frame =
      std::make_unique<app::CMainFrame>(panes.Panes(), app::DocumentForFrame(doc, panes), &profile, &appTarget);
  docUi.frame = frame.get();
  docUi.panes = &panes;
  app::DocumentCommands commands(doc, *frame, appTarget);
  frame->resize(960, 720);
  frame->OnCreateClient(960);
  panes.Attach(*frame);
  frame->show();
  ASSERT_TRUE(frame->execute(57600));
  panes.sourceView()->LoadSource(
      std::make_unique<CPcdFolderSource>(pictures.string() + "/", std::vector<std::string>{}));
  ASSERT_TRUE(frame->execute(app::ID_ADD_ALL));
  ASSERT_EQ(doc.Layout().ImageCount(), 3);

  bool recorded = false;
  doc.SetCreateCdCall([&](ICDWriterDoc& server) {
    IAutoRecorders recorders(server.GetRecorders());
    if (!recorders.IsAttached()) return false;
    recorders.ScanBus();
    CAutoDriver recorder(recorders.ItemByID(0));
    recorded = recorder.IsAttached() && server.CreateCD(recorder.AsArgument());
    return recorded;
  });
  std::vector<std::string> dialogs;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    dialogs.push_back(d.windowTitle().toStdString());
    auto* catalog = dynamic_cast<CCatalogSettingsDlg*>(&d);
    if (!catalog) return ui::IDCANCEL;
    catalog->volumeLabelEdit()->setText(QStringLiteral("HARBOUR"));
    catalog->OnOK();
    return ui::IDCANCEL;  // not reached when OK ended the dialog
  });
  ASSERT_TRUE(frame->execute(32783));
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(dialogs, std::vector<std::string>{"Create CD From Layout"});
  for (const auto& b : boxes.shown()) ADD_FAILURE() << "message: " << b.text.toStdString();
  ASSERT_TRUE(recorded);

  const fs::path out = home() / "out3";
  scsi::testing::ExportedDisc disc;
  ASSERT_TRUE(scsi::testing::exportDisc(home() / "three.disc", out, disc));
  ASSERT_TRUE(scsi::testing::cutTracks(disc));
  const fs::path iso = out / "track01.iso";
  // The volume label the dialog gave, the catalogue and its title file beside the packs.
  std::string listing;
  ASSERT_EQ(runTool({xorriso, "-indev", iso.string(), "-pvd_info", "-find", "/", "-type", "f"}, &listing), 0)
      << listing;
  EXPECT_NE(listing.find("Volume Id    : HARBOUR"), std::string::npos) << listing;
  for (const char* file : {"'/PHOTOS.TQL'", "'/UTILS/INFO.INI'"})
    EXPECT_NE(listing.find(file), std::string::npos) << file;
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(listing.find("'/HALVANE/" + doc.Layout().Image(i).newName + "'"), std::string::npos) << listing;
  ExpectPacksAsSources(doc, iso, out, convert, isoinfo);

  // Closing the changed layout asks to save it: Cancel keeps the window, No lets it go.
  ASSERT_TRUE(doc.IsModified());
  boxes.clear();
  boxes.answer(ui::IDCANCEL);
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isVisible());
  boxes.answer(ui::IDNO);
  EXPECT_TRUE(frame->close());
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text.toStdString(), "Save changes to Untitled?");
  docUi.frame = nullptr;
  docUi.panes = nullptr;
  frame.reset();
}

}  // namespace
}  // namespace photocd

int main(int argc, char** argv) {
  // The program's window needs widgets: the client side runs offscreen under QApplication.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--serve")
      return discforge::automation::testing::ServedDiscforgeTestMain(argc, argv, photocd::kHomeVariable,
                                                                     photocd::serveDiscforge);
  if (!autoclient::testing::ListingTests(argc, argv) && !std::getenv(photocd::kHomeVariable))
    return discforge::automation::testing::ServedDiscforgeTestMain(argc, argv, photocd::kHomeVariable,
                                                                   photocd::serveDiscforge);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
