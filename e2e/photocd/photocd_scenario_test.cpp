// A user makes a Photo CD of four pictures: ImageMagick writes their image packs, pcdforge's
// document lays them out and has discforge record the layout onto the simulated recorder
// (discforge is the document server of a session bus of the test's own: this program again,
// "--serve"). The recorded disc is exported as BIN/CUE, cut by bchunk, its packs taken out by
// isoinfo and decoded by ImageMagick.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/automation/testing/bus_session.h"
#include "discforge/automation/tests/serve_discforge.h"
#include "photocd/doc/cdcat_doc.h"
#include "photocd/doc/tests/fake_discforge.h"
#include "photocd/helpers/helpers.h"
#include "photocd/source/source_disc.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/testing/disc_oracles.h"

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
    ASSERT_EQ(runTool({convert, "-seed", "7", "-size", p.size, p.content, (pictures / p.name).string()}, &log), 0) << log;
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

  std::string log;
  for (int i = 0; i < 4; ++i) {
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

}  // namespace
}  // namespace photocd

int main(int argc, char** argv) {
  return discforge::automation::testing::ServedDiscforgeTestMain(argc, argv, photocd::kHomeVariable,
                                                                 photocd::serveDiscforge);
}
