// The document against the real discforge on a session bus of its own (D-Bus activation): a
// layout of ImageMagick's Photo CD image packs from a folder source, discforge's layout as Create
// CD From Layout leaves it, read back as a catalogue; the jewel case's objects as discforge holds
// them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "apps/pcdforge/doc/cdcat_doc.h"
#include "apps/pcdforge/doc/tests/fake_discforge.h"
#include "apps/pcdforge/source/source_disc.h"
#include "platform/automation/dbus_link.h"
#include "platform/automation/dispatch_driver.h"
#include "platform/core/testing/test_env.h"
#include "ui/autoclient/testing/bus_session.h"

namespace photocd {
namespace {

namespace fs = std::filesystem;
using namespace autoclient;
using platform::automation::CDispatchDriver;
using platform::testing::runTool;
using testing::FakeDocUi;

constexpr const char* kHomeVariable = "PCD_DOC_DBUS_TEST_HOME";

fs::path home() { return std::getenv(kHomeVariable); }

// Photo CD image packs made by ImageMagick, one per name, in a new folder.
fs::path makePacks(const std::string& folderName, const std::vector<std::string>& names) {
  const std::string convert = platform::testing::findTool("convert");
  EXPECT_FALSE(convert.empty()) << "outside tool 'convert' is not installed";
  const fs::path folder = home() / folderName;
  fs::create_directories(folder);
  int hue = 0;
  for (const std::string& n : names) {
    std::string log;
    const std::string colours =
        "gradient:rgb(" + std::to_string(hue % 256) + ",40,90)-rgb(200," + std::to_string((hue * 7) % 256) + ",10)";
    hue += 37;
    EXPECT_EQ(runTool({convert, "-size", "96x64", colours, (folder / n).string()}, &log), 0) << log;
  }
  return folder;
}

// Where an image of the layout is read from.
std::string sourcePath(const CCDcat& layout, int i) {
  const CImageInfo& image = layout.Image(i);
  const CDiskInfo& disc = layout.Disc(image.discIndex);
  return disc.rootPath + disc.imageDir + image.fileName;
}

void addAll(CCdcatDoc& doc, CSourceDisc& source) {
  const int count = source.GetImageCount();
  for (int i = 1; i <= count; ++i) doc.AddSourceImage(source, i, -1, (i == 1 ? 1 : 0) | (i == count ? 2 : 0));
}

// discforge's layout as Create CD From Layout leaves it for discforge's own Create CD: the images
// in "\HALVANE" from their sources, the catalogue in "\" and its title file in "\UTILS", the
// label; the files laid out as on the disc read back as a catalogue.
TEST(DocOnTheBus, CreateCdFromLayoutLeavesTheImagesTheCatalogueAndItsTitlesInDiscforge) {
  const fs::path folder = makePacks("pictures", {"harbour.pcd", "pier.pcd", "boats.pcd"});
  CPcdFolderSource source(folder.string() + "/", {});
  ASSERT_EQ(source.GetImageCount(), 3);

  FakeDocUi ui;
  ui.choice = {true, "PHOTOS.TQL", "HALVAN_1A2B"};
  CCdcatDoc doc(ui, BusChannels());
  ASSERT_EQ(doc.Connect(), 0);
  doc.OnNewDocument();
  addAll(doc, source);
  ASSERT_EQ(doc.Layout().ImageCount(), 3);
  const char* titles[] = {"Harbour at dawn", "The pier", "Boats"};
  for (int i = 0; i < 3; ++i) doc.Layout().Image(i).imageTitle = titles[i];

  // Two runs; the recording itself is discforge's and is left out.
  int runs = 0;
  doc.SetCreateCdCall([&](ICDWriterDoc&) { return ++runs > 0; });
  doc.CreateCDFromLayout();
  doc.CreateCDFromLayout();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;

  // What discforge holds, read back by name.
  IAutoView view(doc.Discforge().GetDataObject());
  ASSERT_TRUE(view.IsAttached());
  IAutoFiles images(view.GetFiles("\\HALVANE"));
  ASSERT_TRUE(images.IsAttached());
  EXPECT_EQ(images.Count(), 3);
  EXPECT_EQ(IAutoFiles(view.GetFiles("\\UTILS")).Count(), 1);
  EXPECT_EQ(IAutoFiles(view.GetFiles("\\")).Count(), 1);
  const auto sourceOf = [&](const std::string& directory, const std::string& name) {
    IAutoFile file(IAutoFiles(view.GetFiles(directory)).Item(name));
    if (!file.IsAttached()) return std::string("(none)");
    CDispatchDriver named(QString::fromStdString(doc.Discforge().Peer()),
                          QString::fromStdString(file.AsArgument().text),
                          QString::fromStdString(platform::automation::DBusInterfaceFromProgId(kDiscforgeProgId)));
    return named.Invoke(named.GetIDOfName("GetSourcePath"), platform::automation::DISPATCH_METHOD).text;
  };
  for (int i = 0; i < 3; ++i) {
    const CImageInfo& image = doc.Layout().Image(i);
    EXPECT_EQ(sourceOf("\\HALVANE", image.newName), sourcePath(doc.Layout(), i)) << image.newName;
  }
  EXPECT_EQ(sourceOf("\\", "PHOTOS.TQL"), doc.CatalogFile());
  EXPECT_EQ(sourceOf("\\UTILS", "INFO.INI"), doc.MarkerFile());
  {
    IAutoFileSystems systems(doc.Discforge().GetFileSystems());
    IAutoFileSystem iso(systems.Item(systems.GetCurrentFileSystemType()));
    CDispatchDriver named(QString::fromStdString(doc.Discforge().Peer()), QString::fromStdString(iso.AsArgument().text),
                          QString::fromStdString(platform::automation::DBusInterfaceFromProgId(kDiscforgeProgId)));
    EXPECT_EQ(named.Invoke(named.GetIDOfName("VolumeLabel"), platform::automation::DISPATCH_PROPERTYGET).text,
              "HALVAN_1A2B");
  }

  // The disc's tree from the same files, read back as a catalogue with the names and titles.
  const fs::path tree = home() / "tree";
  fs::create_directories(tree / "HALVANE");
  fs::create_directories(tree / "UTILS");
  fs::copy_file(doc.CatalogFile(), tree / "PHOTOS.TQL");
  fs::copy_file(doc.MarkerFile(), tree / "UTILS" / "INFO.INI");
  for (int i = 0; i < 3; ++i)
    fs::copy_file(sourcePath(doc.Layout(), i), tree / "HALVANE" / doc.Layout().Image(i).newName);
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

TEST(DocOnTheBus, TheJewelCaseHoldsOneBitmapObjectPerThumbnail) {
  std::vector<std::string> names;
  for (int i = 1; i <= 7; ++i) names.push_back("pic" + std::to_string(i) + ".pcd");
  const fs::path folder = makePacks("seven", names);
  CPcdFolderSource source(folder.string() + "/", {});
  ASSERT_EQ(source.GetImageCount(), 7);

  FakeDocUi ui;
  CCdcatDoc doc(ui, BusChannels());
  ASSERT_EQ(doc.Connect(), 0);
  doc.OnNewDocument();
  addAll(doc, source);
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(doc.Layout().Image(i).thumbnail) << i;
  doc.CreateJewelCase();
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
  EXPECT_FALSE(fs::exists(doc.PrivateFolder() + "tmpPHOTFX.bmp"));

  IAutoJewelView jewel(doc.Discforge().GetJewelCaseObject());
  ASSERT_TRUE(jewel.IsAttached());
  IAutoJewelObjects front(jewel.GetFrontObjects());
  ASSERT_TRUE(front.IsAttached());
  const int defaults = front.Count() - 7;  // the cover's own title and artist objects
  EXPECT_GE(defaults, 0);
  const auto rect = [&](const std::string& id) {
    IAutoJewelObject o(front.Item(id));
    EXPECT_TRUE(o.IsAttached()) << id;
    return o.IsAttached() ? o.GetRect() : IAutoJewelObject::Rect{};
  };
  const auto first = rect("PhotfxOb0"), sixth = rect("PhotfxOb5"), seventh = rect("PhotfxOb6");
  EXPECT_NEAR(sixth.top, first.top, 0.02);
  EXPECT_NEAR(seventh.left, first.left, 0.02);
  EXPECT_NEAR(seventh.top - first.top, seventh.height + 0.08, 0.02);
  EXPECT_NEAR(sixth.left - first.left, 10.0, 0.02);

  // No keeps the objects and goes on counting; Yes cuts them and starts again.
  ui.answers = {CdcatDocUi::kNo};
  doc.CreateJewelCase();
  EXPECT_EQ(front.Count(), defaults + 14);
  EXPECT_TRUE(IAutoJewelObject(front.Item("PhotfxOb13")).IsAttached());
  ui.answers = {CdcatDocUi::kYes};
  doc.CreateJewelCase();
  EXPECT_EQ(front.Count(), 7);
  EXPECT_NEAR(rect("PhotfxOb0").top, first.top, 0.02);
  EXPECT_EQ(ui.messages.size(), 2u);
}

// A layout beyond the disc: message 19, and discforge's Create CD is never reached.
TEST(DocOnTheBus, ALayoutBeyondTheDiscShows19AndRecordsNothing) {
  const fs::path folder = makePacks("alone", {"alone.pcd"});
  CPcdFolderSource source(folder.string() + "/", {});
  FakeDocUi ui;
  ui.choice = {true, "PHOTOS.TQL", "HALVAN_1A2B"};
  CCdcatDoc doc(ui, BusChannels());
  ASSERT_EQ(doc.Connect(), 0);
  doc.OnNewDocument();
  addAll(doc, source);
  ASSERT_EQ(doc.Layout().ImageCount(), 1);
  // A sparse file of 1 GB beside the image.
  const fs::path big = home() / "big.dat";
  std::ofstream(big, std::ios::binary).close();
  fs::resize_file(big, 1'000'000'000);
  ASSERT_TRUE(doc.AddLayoutFile(big.string(), "", "", "", 1'000'000'000, 0, false));
  ASSERT_LT(doc.Discforge().EstimateFreeSpace(), 0);

  int runs = 0;
  doc.SetCreateCdCall([&](ICDWriterDoc&) { return ++runs > 0; });
  doc.CreateCDFromLayout();
  EXPECT_EQ(ui.ids(), std::vector<unsigned>{19});
  EXPECT_EQ(runs, 0);
}

// The removed images come back as files of discforge's "\HALVANE"; after File New nothing does.
TEST(DocOnTheBus, UndoingARemovalPutsTheFilesBackIntoDiscforge) {
  const fs::path folder = makePacks("undo", {"first.pcd", "second.pcd", "third.pcd"});
  CPcdFolderSource source(folder.string() + "/", {});
  FakeDocUi ui;
  CCdcatDoc doc(ui, BusChannels());
  ASSERT_EQ(doc.Connect(), 0);
  doc.OnNewDocument();
  addAll(doc, source);
  ASSERT_EQ(doc.Layout().ImageCount(), 3);
  IAutoView view(doc.Discforge().GetDataObject());
  ASSERT_TRUE(view.IsAttached());
  const auto halvane = [&] {
    std::set<std::string> names;
    try {
      IAutoFiles files(view.GetFiles("\\HALVANE"));
      for (int i = 0; i < doc.Layout().ImageCount(); ++i)
        if (IAutoFile(files.Item(doc.Layout().Image(i).newName)).IsAttached())
          names.insert(doc.Layout().Image(i).newName);
      if (files.IsAttached() && files.Count() != int(names.size())) names.insert("(others)");
    } catch (const std::exception&) {
      // no "\HALVANE" in a new layout
    }
    return names;
  };
  const std::set<std::string> all = halvane();
  ASSERT_EQ(all.size(), 3u);

  doc.SetUndo(CLayoutUndo::Removed(doc.Layout(), 1, 2));
  doc.RemoveLayoutImages(1, 2, nullptr);
  EXPECT_EQ(halvane().size(), 1u);
  doc.OnEditUndo();
  EXPECT_EQ(doc.Layout().ImageCount(), 3);
  EXPECT_EQ(halvane(), all);
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;

  doc.SetUndo(CLayoutUndo::Removed(doc.Layout(), 0, 0));
  doc.RemoveLayoutImages(0, 0, nullptr);
  doc.OnNewDocument();
  doc.OnEditUndo();
  EXPECT_EQ(doc.Layout().ImageCount(), 0);
  EXPECT_TRUE(halvane().empty());
}

// Layouts of `count` made-up images, the first a portrait, for the thumbnail grid only: the jewel
// case reads nothing else of them. Wide pictures (3:1) keep 200 of them on the insert's two panels.
void fillWithThumbnails(CCdcatDoc& doc, int count) {
  std::vector<ImagePtr> images;
  for (int i = 0; i < count; ++i) {
    auto image = std::make_shared<CImageInfo>();
    image->newName = "IMG" + std::to_string(1000 + i) + ".PCD";
    image->thumbnail = i == 0 ? std::make_unique<CDib>(16, 48, 24, nullptr, false)
                              : std::make_unique<CDib>(48, 16, 24, nullptr, false);
    images.push_back(std::move(image));
  }
  doc.Layout().InsertImages(0, images);
}

// discforge's own objects: the portrait turned on its side; 102 images still in rows of 6, 200 in
// rows of 9 with smaller pictures; Yes starts the ids again; no bitmap file stays behind.
TEST(DocOnTheBus, TheJewelCaseGridTurnsPortraitsAndNarrowsForManyImages) {
  FakeDocUi ui;
  CCdcatDoc doc(ui, BusChannels());
  ASSERT_EQ(doc.Connect(), 0);
  const struct { int count, columns; } cases[] = {{102, 6}, {200, 9}};
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " images");
    doc.OnNewDocument();
    fillWithThumbnails(doc, c.count);
    ui.messages.clear();
    ui.answers = {CdcatDocUi::kYes};
    doc.CreateJewelCase();
    EXPECT_EQ(ui.ids(), first ? std::vector<unsigned>{} : std::vector<unsigned>{161});
    first = false;
    EXPECT_TRUE(fs::is_empty(doc.PrivateFolder()));

    IAutoJewelObjects front(IAutoJewelView(doc.Discforge().GetJewelCaseObject()).GetFrontObjects());
    ASSERT_TRUE(front.IsAttached());
    const auto rect = [&](int n) {
      IAutoJewelObject o(front.Item("PhotfxOb" + std::to_string(n)));
      EXPECT_TRUE(o.IsAttached()) << n;
      return o.IsAttached() ? o.GetRect() : IAutoJewelObject::Rect{};
    };
    const double cell = 12.0 / c.columns, picture = cell - 0.1;
    const auto portrait = rect(0), rowEnd = rect(c.columns - 1), nextRow = rect(c.columns);
    EXPECT_NEAR(portrait.width, picture, 0.02);
    EXPECT_NEAR(portrait.height, picture / 3, 0.02);
    EXPECT_NEAR(rowEnd.top, portrait.top, 0.02);
    EXPECT_NEAR(rowEnd.left - portrait.left, cell * (c.columns - 1), 0.02);
    EXPECT_NEAR(nextRow.left, portrait.left, 0.02);
    EXPECT_NEAR(nextRow.top - portrait.top, nextRow.height + 0.08, 0.02);
    rect(c.count - 1);
    EXPECT_ANY_THROW(front.Item("PhotfxOb" + std::to_string(c.count)));  // discforge's 11017
  }
}

}  // namespace
}  // namespace photocd

int main(int argc, char** argv) {
  if (!autoclient::testing::ListingTests(argc, argv) && !std::getenv(photocd::kHomeVariable))
    return autoclient::testing::RunTestsUnderSessionBus(argc, argv, photocd::kHomeVariable,
                                                        {autoclient::testing::DiscforgeService()});
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
