// The source view on a drive the test puts discs into and takes them out of (the poll timer ticked
// by hand), its thumbnails, slide show refusal and Find; the layout view's drops, drags back,
// sorting, Copy, printing judged by pdftoppm and pdftotext, Qt's print preview. PNGs of both views
// go to build/screenshots.
#include <QClipboard>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "apps/pcdforge/source/catalog.h"
#include "apps/pcdforge/views/source_dialogs.h"
#include "apps/pcdforge/views/tests/views_fixture.h"
#include "model/cdrom/cdrom_cl.h"
#include "platform/core/registry.h"
#include "platform/scsi/devices.h"

namespace photocd {
namespace {

namespace fs = std::filesystem;
using platform::testing::writeFile;
using testing::ViewFixture;
using ui::testing::grabImage;
using ui::testing::saveScreenshot;

// A Photo CD's files: the disc information, an overview pack of `count` thumbnails and the packs.
void writePhotoCd(const fs::path& root, int count, const char* id) {
  fs::create_directories(root / "photo_cd" / "images");
  // Five blocks of 2048 bytes, 10240 in all, come before the first thumbnail; the count sits in a
  // single byte among them.
  std::vector<std::uint8_t> ov(5 * 0x800, 0);
  std::memcpy(ov.data(), "PCD_OPA", 7);
  ov[11] = static_cast<std::uint8_t>(count);
  for (int i = 1; i <= count; ++i) {
    // A thumbnail is 192 * 128 = 24576 bytes of brightness and half as many again of colour, 36864
    // together. The fill value tells the images apart: 90 for the first, 120 for the second; from
    // the seventh on it wraps (270 becomes 14).
    std::vector<std::uint8_t> planes(192 * 128 * 3 / 2, static_cast<std::uint8_t>(60 + 30 * i));
    ov.insert(ov.end(), planes.begin(), planes.end());
    char name[24];  // room for any int, which the compiler cannot rule out
    std::snprintf(name, sizeof name, "img%.4d.pcd", i);
    // The packs are 64 filler bytes: they exist under the right names but hold no picture, so the
    // thumbnails have to come from the overview pack.
    writeFile(root / "photo_cd" / "images" / name, std::vector<std::uint8_t>(64, 1));
  }
  writeFile(root / "photo_cd" / "overview.pcd", ov);
  std::vector<std::uint8_t> info(64, 0);
  std::memcpy(info.data(), "PHOTO_CD", 8);
  // Copies exactly 12 characters, so id must be at least that long; no terminator is needed.
  std::memcpy(&info[10], id, 12);
  info[22] = 0x31, info[23] = 0x41, info[24] = 0x59, info[25] = 0x26;
  // The same count as in the overview pack, again in one byte, so count must stay below 256.
  info[31] = static_cast<std::uint8_t>(count);
  writeFile(root / "photo_cd" / "info.pcd", info);
}

// The views are not made in SetUp: each test first writes the profile and sets up drives or
// folders, since the view has settled its image path by the time makeViews returns.
class PcdSourceView : public ViewFixture {
 protected:
  // Drive 3 ("/dev/sr3") holds a Photo CD of three images.
  void insertPhotoCd() {
    writePhotoCd(home() / "disc", 3, "A12345678901");
    // The root ends in a slash, as paths are appended to it. "/dev/sr3" in the profile is the name
    // TestDrives makes up for drive 3, which ties the stored path to this entry.
    drives.drives[3] = {true, false, true, (home() / "disc").string() + "/", "PHOTOS_1", 0x1234abcd};
    ASSERT_TRUE(platform::Profile(kPcdforgeProductKey).WriteProfileString("Paths", "ImagePath", "/dev/sr3").isOk());
  }
};

TEST_F(PcdSourceView, EjectingEmptiesWithinASecondAndReinsertingReloads) {
  insertPhotoCd();
  makeViews();
  // The poll timer runs from construction on, before OnInitialUpdate has loaded anything.
  EXPECT_EQ(timers.period(source.get(), CCDView::kPollTimer), 1000u);
  source->OnInitialUpdate();
  ASSERT_EQ(source->Kind(), CSourceDisc::photoCd);
  EXPECT_EQ(source->Count(), 3);
  EXPECT_EQ(source->DiscLabel(), "PHOTOS_1");
  EXPECT_EQ(frame.loadedSourceView, source.get());
  EXPECT_EQ(source->Hint(), nullptr);
  saveScreenshot(grabImage(source.get()), "pcdforge_source_view");

  // Taken out: the next tick (a second later) empties the view and shows the hint.
  drives.drives[3].present = false;
  ASSERT_TRUE(timers.tick(source.get(), CCDView::kPollTimer));
  EXPECT_EQ(source->Kind(), 0);
  EXPECT_EQ(source->Count(), 0);
  EXPECT_EQ(frame.loadedSourceView, nullptr);
  ASSERT_NE(source->Hint(), nullptr);
  EXPECT_EQ(source->Hint()->text(), ViewString(13));
  saveScreenshot(grabImage(source.get()), "pcdforge_source_view_empty");
  // Another tick on the still empty drive must leave the view empty and not try to load.
  timers.tick(source.get(), CCDView::kPollTimer);
  EXPECT_EQ(source->Count(), 0);

  // Put back: loaded again at the next tick, once.
  drives.drives[3].present = true;
  timers.tick(source.get(), CCDView::kPollTimer);
  EXPECT_EQ(source->Kind(), CSourceDisc::photoCd);
  EXPECT_EQ(source->Count(), 3);
  // The pointer is kept to show by identity that a tick with the same disc in does not load it a
  // second time.
  CSourceDisc* loaded = source->Source();
  source->SetSelection(2, 2);
  timers.tick(source.get(), CCDView::kPollTimer);
  EXPECT_EQ(source->Source(), loaded);

  // The same drive chosen again with the same disc keeps the source; another disc replaces it.
  source->Marks()[2] = 1;
  source->Refresh(CCDView::kDriveChanged);
  EXPECT_EQ(source->Source(), loaded);
  EXPECT_EQ(source->Marks()[2], 0);
  // Only the label changes; files and serial number stay the same. That alone must make it count
  // as another disc.
  drives.drives[3].label = "PHOTOS_2";
  source->Refresh(CCDView::kDriveChanged);
  ASSERT_NE(source->Source(), nullptr);
  EXPECT_EQ(source->Source()->volumeLabel, "PHOTOS_2");
  EXPECT_EQ(source->DiscLabel(), "PHOTOS_2");
  EXPECT_EQ(source->Count(), 3);

  // While the document talks to discforge nothing is polled.
  ui.PauseDiscPolling(true);
  EXPECT_FALSE(timers.isSet(source.get(), CCDView::kPollTimer));
  ui.PauseDiscPolling(false);
  EXPECT_TRUE(timers.isSet(source.get(), CCDView::kPollTimer));
}

// The CD-ROM classes' view of the seeded simulated drive "CD-ROM": a disc is in while the test
// says so; its files are the drive's "mountFolder" while it holds a disc file.
class SimulatedCdrom : public cdrom::cdrom_cl {
 public:
  bool present = true;
  int GetDriveCount() override { return 1; }
  // Drives count from 1 here, so the only valid number is 1.
  std::string GetDriveLetter(int n) override { return n == 1 ? "sim:CD-ROM" : ""; }
  int OpenDrive(int) override { return 0; }
  int CloseDrive() override { return 0; }
  // Reports 1 for a disc in the drive and 2 for none; the call itself succeeds either way.
  int GetStatus(std::uint16_t* disc, int* audio) override {
    *disc = present ? 1 : 2, *audio = 0;
    return 0;
  }
};

TEST_F(PcdSourceView, ASimulatedDriveWithoutALabelThroughTheCdromClasses) {
  ASSERT_TRUE(scsi::seedDevices().isOk());
  platform::RegistryKey cd(platform::Hive::localMachine, std::string(scsi::kDevicesKey) + "\\CD-ROM");
  // The files of mountFolder count only while the drive holds a disc file, so the seeded one is
  // checked before relying on it.
  ASSERT_FALSE(cd.getString("discFile").empty());
  writePhotoCd(home() / "disc", 2, "B12345678901");
  ASSERT_TRUE(cd.setString("mountFolder", (home() / "disc").string()).isOk());
  ASSERT_TRUE(platform::Profile(kPcdforgeProductKey).WriteProfileString("Paths", "ImagePath", "sim:CD-ROM").isOk());
  SimulatedCdrom cdrom;
  CdromSourceDrives real(&cdrom);
  // Built by hand and not with makeViews, which would give the view the fixture's TestDrives. No
  // layout view is needed.
  source = std::make_unique<CCDView>(*doc, frame, real);
  ui.source = source.get();
  source->OnInitialUpdate();
  ASSERT_EQ(source->Kind(), CSourceDisc::photoCd);
  EXPECT_EQ(source->Count(), 2);
  cdrom.present = false;
  timers.tick(source.get(), CCDView::kPollTimer);
  EXPECT_EQ(source->Count(), 0);
  // Back in: a disc without a label reads as the empty drive did, and still loads.
  cdrom.present = true;
  timers.tick(source.get(), CCDView::kPollTimer);
  EXPECT_EQ(source->Kind(), CSourceDisc::photoCd);
  EXPECT_EQ(source->Count(), 2);
  // The view refers to the local drives and cdrom, so it has to go before they leave scope;
  // TearDown would come too late.
  source.reset();
  ui.source = nullptr;
}

// A drive letter older settings stored names no place here: it is read as no location, so the
// first CD-ROM drive is proposed by its name, or without one the user's home; that is what the
// view writes back.
TEST_F(PcdSourceView, ADriveLetterOfOlderSettingsIsProposedAfresh) {
  // This local hides the fixture's home(); it is read after SetUp, so it is the home the view
  // sees.
  const std::string home = std::getenv("HOME");
  // With a drive present its name is proposed, otherwise the home folder. The last case is a
  // location that is valid as stored and must come through unchanged.
  struct Case {
    const char* stored;
    bool withDrive;
    std::string proposed;
  } cases[] = {{"d:", true, "/dev/sr3"},
               {"a:", false, home},
               {"C:\\Photos", false, home},
               {"", false, home},
               {"/dev/sr3", true, "/dev/sr3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    drives.drives.clear();
    // The drive is empty: its mere existence is enough for it to be proposed.
    if (c.withDrive) drives.drives[3] = {true, false, false, "", "", 0};
    ASSERT_TRUE(platform::Profile(kPcdforgeProductKey).WriteProfileString("Paths", "ImagePath", c.stored).isOk());
    makeViews();
    EXPECT_EQ(source->ImagePath(), c.proposed);
    // The views go before the profile is read, so a write on destruction counts as well. Leaving
    // it to the next makeViews would construct the new view before the old one is destroyed, and a
    // late write could then disturb the next case.
    layout.reset();
    source.reset();
    ui.source = nullptr, ui.layout = nullptr;
    EXPECT_EQ(platform::Profile(kPcdforgeProductKey).GetProfileString("Paths", "ImagePath", ""), c.proposed);
  }
}

TEST_F(PcdSourceView, PollingOffAndAFolderSourceWhoseFileWent) {
  // Written before makeViews, because the timer is already expected to be missing when the view
  // has just been made.
  ASSERT_TRUE(platform::Profile(kPcdforgeProductKey).WriteProfileInt("Debug", "DiscPolling", 0).isOk());
  const fs::path folder = home() / "pictures";
  fs::create_directories(folder / "sub");
  // One file lies in the folder, the other a level down with its extension in capitals; a count of
  // 2 needs both the descent into subfolders and a comparison that ignores case.
  writeFile(folder / "a.pcd", {1});
  writeFile(folder / "sub" / "b.PCD", {1});
  ASSERT_TRUE(platform::Profile(kPcdforgeProductKey).WriteProfileString("Paths", "ImagePath", folder.string()).isOk());
  makeViews();
  EXPECT_FALSE(timers.isSet(source.get(), CCDView::kPollTimer));
  source->OnInitialUpdate();
  ASSERT_EQ(source->Kind(), CSourceDisc::pcdFolder);
  EXPECT_EQ(source->Count(), 2);
  EXPECT_EQ(fs::path(source->CheckName()).filename(), "a.pcd");
  // The status bar names a picture of a folder by its whole path.
  source->OnItemSelected(2);
  EXPECT_EQ(frame.status.toStdString(), (folder / "sub" / "b.PCD").string());
  // The poll, run by hand: the checked file gone empties the view.
  fs::remove(folder / "a.pcd");
  // The setting governs the timer only, so a direct call still polls.
  source->PollDrive();
  EXPECT_EQ(source->Kind(), 0);
}

TEST_F(PcdSourceView, ThumbnailSizesOfTheModes) {
  const fs::path folder = home() / "catalogue";
  fs::create_directories(folder);
  auto square = testing::PictureSource::Image{};
  (void)square;
  CDib sq(50, 50, 24, nullptr, false), wide(90, 40, 24, nullptr, false);
  // Fields count from 1900 and from month 0: this is 1 March 1996.
  std::tm t{};
  t.tm_year = 96, t.tm_mon = 2, t.tm_mday = 1;
  ASSERT_EQ(
      WriteCatalog({{"SQ.PCD", "square", 1, &sq}, {"WIDE.PCD", "wide", 1, &wide}}, (folder / "PHOTOS.TQL").string(), t),
      1);
  ASSERT_TRUE(platform::Profile(kPcdforgeProductKey).WriteProfileString("Paths", "ImagePath", folder.string()).isOk());
  makeViews();
  source->OnInitialUpdate();
  ASSERT_EQ(source->Kind(), CSourceDisc::catalog);
  // Each mode fits a picture into a 2:3 box, upright or lying, whatever its own proportions. The
  // 50 x 50 picture is not wider than high, so it gets the upright box. In mode 3 the custom size
  // is the longer side: 150 gives 100 x 150 and 150 x 100.
  struct Case {
    int mode, custom;
    QSize square, wide;
    int cell;
  } cases[] = {{1, 0, {61, 92}, {124, 82}, 124}, {2, 0, {64, 96}, {96, 64}, 96}, {3, 150, {100, 150}, {150, 100}, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    source->SetThumbnailMode(c.mode, c.custom);
    auto a = source->Thumbnail(1), b = source->Thumbnail(2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(QSize(a->Width(), a->Height()), c.square);
    EXPECT_EQ(QSize(b->Width(), b->Height()), c.wide);
    // The model's cell is 3 pixels more than the longer side: 127, 99 and 153 for the three modes.
    EXPECT_EQ(source->Model().imageSize(), c.cell + 3);
  }
  // Mode 0 leaves the thumbnail at its stored size, here 50 wide.
  source->SetThumbnailMode(0, 0);
  EXPECT_EQ(source->Thumbnail(1)->Width(), 50);
}

TEST_F(PcdSourceView, SlideShowAndViewAreRefusedForAStockLibrary) {
  makeViews();
  auto lib = pictures(4, "STOCK", CSourceDisc::stockLibrary);
  source->LoadSource(std::move(lib));
  // A valid selection, so that the refusal can only come from the kind of source.
  source->SetSelection(1, 2);
  EXPECT_FALSE(source->CanView());
  EXPECT_FALSE(source->CanViewAll());
  int shown = 0;
  // Answers every modal dialog with OK without showing it, and counts them. The count is captured
  // by reference; TearDown removes the runner.
  ui::CDialog::setModalRunner([&](ui::CDialog&) { return ++shown, ui::IDOK; });
  source->OnViewSelected();
  source->OnViewAll();
  EXPECT_EQ(shown, 0);
  // The same images on a Photo CD may be viewed.
  source->LoadSource(pictures(4));
  source->SetSelection(1, 2);
  EXPECT_TRUE(source->CanView());
  source->OnViewAll();
  EXPECT_EQ(shown, 1);
}

TEST_F(PcdSourceView, FindNextDoesNotWrap) {
  makeViews();
  auto s = pictures(0);
  // All share one file name, so a hit can only come from the title.
  for (const char* title : {"Sunset", "beach", "SUNRISE", "tree"}) s->add({"X.PCD", title, 1, 1});
  source->LoadSource(std::move(s));
  // The search starts from "beach", between the two matching titles, so both directions have
  // something to find.
  source->SetSelection(2, 2);
  source->SetFind("sun", false);
  // Down from 2 finds "SUNRISE" at 3, ignoring case. Down again finds nothing, where wrapping
  // would give 1, so the selection stays and the box appears. Up from 3 finds "Sunset" at 1, and
  // up again fails likewise.
  struct Step {
    bool up;
    int selected;
    bool notFound;
  } steps[] = {{false, 3, false}, {false, 3, true}, {true, 1, false}, {true, 1, true}};
  for (const auto& st : steps) {
    // Cleared at each step so that the ids below belong to that step alone; the box of the last,
    // failing step is left for the checks after the loop.
    boxes.clear();
    source->SetFind("sun", st.up);
    source->OnFindNext();
    int first = 0, last = 0;
    source->GetSelectedRange(first, last);
    EXPECT_EQ(first, st.selected);
    EXPECT_EQ(boxes.shownIds(), st.notFound ? std::vector<unsigned>{58} : std::vector<unsigned>{});
  }
  ASSERT_FALSE(boxes.shown().empty());
  EXPECT_EQ(boxes.shown().back().text, "Text not found");
  EXPECT_EQ(boxes.shown().back().flags, ui::MB_ICONINFORMATION);
}

TEST_F(PcdSourceView, AddingAMarkedImageAgainSaysSo) {
  makeViews();
  source->LoadSource(pictures(3));
  source->SetSelection(2, 2);
  source->OnAddSelected();
  EXPECT_EQ(doc->Layout().ImageCount(), 1);
  EXPECT_TRUE(source->IsItemMarked(2, 0));
  // The image is already marked: the layout stays at one image and the user is told by box 40.
  source->OnAddSelected();
  EXPECT_EQ(doc->Layout().ImageCount(), 1);
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{40});
  EXPECT_EQ(boxes.shown()[0].caption, "Add Image");
  // Adds the two images not yet marked; a total of 3 and not 4 shows that the marked one was
  // skipped.
  source->OnAddAll();
  EXPECT_EQ(doc->Layout().ImageCount(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(source->IsItemMarked(i, 0)) << i;
}

// An image of a folder source sits in a subfolder: Copy reads its pack there, at the size and in
// the colours ImageMagick decodes from it, not the thumbnail.
TEST_F(PcdSourceView, CopyOfAFolderImageInASubfolderReadsItsPack) {
  const std::string convert = platform::testing::findTool("convert");
  // A missing tool fails the test; it is not skipped.
  ASSERT_FALSE(convert.empty()) << "outside tool 'convert' is not installed";
  ASSERT_TRUE(platform::Profile(kPcdforgeProductKey).WriteProfileInt("Debug", "DiscPolling", 0).isOk());
  const fs::path folder = home() / "pictures";
  fs::create_directories(folder / "trip");
  const fs::path pack = folder / "trip" / "harbour.pcd";
  // The colours change strongly from top to bottom, so a picture read upside down or from the
  // wrong rows misses the tolerance below.
  const std::string colours = "gradient:rgb(20,40,90)-rgb(200,180,10)";
  const fs::path rgb = home() / "base16.rgb";
  std::string log;
  ASSERT_EQ(platform::testing::runTool({convert, "-size", "96x64", colours, pack.string()}, &log), 0) << log;
  // "[1]" picks the second picture in the pack, which comes out at 192 x 128. Raw RGB has no
  // header, so the file must be exactly 192 * 128 * 3 = 73728 bytes, as checked below.
  ASSERT_EQ(platform::testing::runTool({convert, pack.string() + "[1]", "-depth", "8", "rgb:" + rgb.string()}, &log), 0)
      << log;
  std::ifstream in(rgb, std::ios::binary);
  const std::vector<char> magick((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(magick.size(), std::size_t(192 * 128 * 3));
  ASSERT_TRUE(platform::Profile(kPcdforgeProductKey).WriteProfileString("Paths", "ImagePath", folder.string()).isOk());
  makeViews();
  source->OnInitialUpdate();
  ASSERT_EQ(source->Kind(), CSourceDisc::pcdFolder);
  ASSERT_EQ(source->Count(), 1);
  source->SetSelection(1, 1);
  source->OnAddSelected();
  ASSERT_EQ(doc->Layout().ImageCount(), 1);
  layout->OnInitialUpdate();
  layout->SetSelection(1, 1);
  // Emptied first so that an image left from earlier cannot pass for the copied one.
  QGuiApplication::clipboard()->clear();
  layout->OnCopy();
  const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(copied.size(), QSize(192, 128));
  for (const QPoint at : {QPoint(10, 10), QPoint(96, 64), QPoint(180, 120)}) {
    // Three bytes a pixel, row by row from the top: (96, 64) starts at 3 * (64 * 192 + 96) =
    // 37152.
    const std::size_t i = 3 * (std::size_t(at.y()) * 192 + std::size_t(at.x()));
    const QRgb got = copied.pixel(at);
    // The cast matters where char is signed: a value of 200 would otherwise read as -56. The
    // margin of 12 leaves room for the rounding of two separate conversions from the pack's
    // colours to RGB.
    EXPECT_NEAR(qRed(got), std::uint8_t(magick[i]), 12) << at.x() << "," << at.y();
    EXPECT_NEAR(qGreen(got), std::uint8_t(magick[i + 1]), 12) << at.x() << "," << at.y();
    EXPECT_NEAR(qBlue(got), std::uint8_t(magick[i + 2]), 12) << at.x() << "," << at.y();
  }
  EXPECT_TRUE(boxes.shown().empty());
}

// --- Layout view -------------------------------------------------------------------------------

class PcdLayoutView : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    // Set before the views are made, so the layout view starts with rows and not with the grid.
    frame.viewKind = 1;  // one image a row
    makeViews();
    // Handed to the view directly, without going through a drive or the stored path.
    source->LoadSource(pictures(8));
    layout->OnInitialUpdate();
  }
  // Added as the source view's Add does.
  void add(int n) {
    const int before = doc->Layout().ImageCount();
    source->SetSelection(n, n);
    source->OnAddSelected();
    // Compares with the count before, so an image refused because it is already marked shows up
    // here. A failure leaves only this helper; the test itself runs on.
    ASSERT_EQ(doc->Layout().ImageCount(), before + 1);
  }
  std::vector<int> order() const {
    std::vector<int> out;
    // Layout positions start at 0, the source's image numbers at 1.
    for (int i = 0; i < doc->Layout().ImageCount(); ++i) out.push_back(doc->Layout().Image(i).sourceIndex);
    return out;
  }
  // A drop whose dragged picture's top edge is at y in the layout's viewport.
  DropDescription dropAt(int y) const {
    // With the grip at (0, 0) the pointer's place is the picture's top left corner. The place is
    // given in screen coordinates, hence the mapping from the viewport.
    const QSize size(40, layout->Model().rowHeight());
    return {QPoint(0, 0), size, layout->viewport()->mapToGlobal(QPoint(5, y))};
  }
};

TEST_F(PcdLayoutView, DropsAppendBelowTheLastImageAndInsertBehindTheImageDroppedOn) {
  add(1), add(2), add(3);
  ASSERT_EQ(order(), (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(layout->Model().columns(), 1);
  // Drop heights are worked out in whole rows, which is valid only while the layout has the single
  // column just checked.
  const int row = layout->Model().rowHeight();
  DropDescription below = dropAt(layout->viewport()->height() + 5);
  // The result is the position the image landed on, counted from 0: behind three images that is 3.
  EXPECT_EQ(layout->AddOneImage(4, &below), 3);
  EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4}));
  DropDescription onFirst = dropAt(row / 2);  // on image 1
  EXPECT_EQ(layout->AddOneImage(5, &onFirst), 1);
  EXPECT_EQ(order(), (std::vector<int>{1, 5, 2, 3, 4}));
  // The middle of the third row. After the previous drop the order is 1, 5, 2, 3, 4, so image 2
  // lies there, not image 3, and image 6 goes in behind it at position 3.
  DropDescription onThird = dropAt(2 * row + row / 2);
  EXPECT_EQ(layout->AddOneImage(6, &onThird), 3);
  EXPECT_EQ(order(), (std::vector<int>{1, 5, 2, 6, 3, 4}));
  int first = 0, last = 0;
  layout->GetSelectedRange(first, last);
  // The selection counts from 1 and the undo record from 0, so the same new image is 4 here and 3
  // below.
  EXPECT_EQ(first, 4);
  EXPECT_EQ(frame.layoutView, layout.get());
  ASSERT_NE(doc->PendingUndo(), nullptr);
  EXPECT_EQ(doc->PendingUndo()->GetKind(), CLayoutUndo::added);
  EXPECT_EQ(doc->PendingUndo()->First(), 3);
}

TEST_F(PcdLayoutView, DraggingBackToTheSourceRemovesAndAnEmptyLayoutHandsTheFocusBack) {
  for (int n : {1, 2, 3, 4}) add(n);
  EXPECT_TRUE(source->IsItemMarked(2, 0));
  layout->SetSelection(2, 3);
  // Released over the source view: its pane is the target.
  QWidget* target = nullptr;
  // Starts at a value other than the expected one, so the 0 below proves that the call wrote it.
  int rows = 7;
  // The layout pane begins at x = 420 + 10 = 430, so 30 to the left of it is 400, which is still
  // inside the source pane.
  QPoint outside(-30, 10);
  EXPECT_TRUE(layout->GetDropTarget(&target, &rows, &outside));
  EXPECT_EQ(target, source.get());
  EXPECT_EQ(rows, 0);
  // The selected images 2 and 3 leave the layout, and their marks in the source view go with them.
  layout->DropItems(source.get(), nullptr);
  EXPECT_EQ(order(), (std::vector<int>{1, 4}));
  EXPECT_FALSE(source->IsItemMarked(2, 0));
  EXPECT_FALSE(source->IsItemMarked(3, 0));
  EXPECT_EQ(doc->PendingUndo()->GetKind(), CLayoutUndo::removed);

  // Makes the layout the active view first, so that the change to the source view below is the
  // work of OnRemoveAll.
  frame.active = layout.get();
  layout->OnRemoveAll();
  EXPECT_EQ(doc->Layout().ImageCount(), 0);
  EXPECT_FALSE(layout->Shown());
  EXPECT_EQ(frame.layoutView, nullptr);
  EXPECT_EQ(frame.active, source.get());
  EXPECT_FALSE(source->IsItemMarked(1, 0));
  // A click into the empty layout selects nothing and activates the source view.
  frame.active = nullptr;
  EXPECT_FALSE(layout->SelectAt(false, 5, 5));
  EXPECT_EQ(frame.active, source.get());
}

TEST_F(PcdLayoutView, SortingBySourceKeepsTheScrollByNameOrDateGoesToTheTop) {
  // Low enough that the 14 images added below do not fit and there is something to scroll.
  layout->resize(150, 120);
  // Added in falling order, so that sorting has to move them. The second source is loaded over the
  // first, while the layout keeps the images of both.
  for (int n = 8; n >= 1; --n) add(n);
  source->LoadSource(pictures(6, "PCD0002"));
  for (int n = 6; n >= 1; --n) add(n);
  ASSERT_GT(layout->verticalScrollBar()->maximum(), 0);
  struct Case {
    int command;
    bool keeps;
  } cases[] = {{kSortBySource, true}, {kSortByName, false}, {kSortByDate, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    layout->SetSelection(5, 5);
    // Half way down: a position different from 0 is needed to tell keeping the scroll from going
    // to the top.
    layout->verticalScrollBar()->setValue(layout->verticalScrollBar()->maximum() / 2);
    const int before = layout->verticalScrollBar()->value();
    ASSERT_GT(before, 0);
    layout->OnSort(c.command);
    EXPECT_EQ(layout->verticalScrollBar()->value(), c.keeps ? before : 0);
    int first = 0, last = 0;
    layout->GetSelectedRange(first, last);
    // The selection goes to the first image in all three cases, so sorting by source must select
    // it without scrolling to it.
    EXPECT_EQ(first, 1);
  }
}

TEST_F(PcdLayoutView, CopyWithTheDiscGonePutsTheThumbnailOnTheClipboard) {
  add(3);
  layout->SetSelection(1, 1);
  QGuiApplication::clipboard()->clear();
  layout->OnCopy();
  const QImage copied = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(copied.isNull());
  const QImage thumb = doc->Layout().Image(0).thumbnail->ToImage();
  EXPECT_EQ(copied.size(), thumb.size());
  // Both are brought to one format so that only the colour is compared. A single pixel will do, as
  // each thumbnail is of one colour throughout.
  EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32).pixel(3, 3),
            thumb.convertToFormat(QImage::Format_RGB32).pixel(3, 3));
  // Falling back on the thumbnail happens silently.
  EXPECT_TRUE(boxes.shown().empty());
  source->SetSelection(3, 3);
  QGuiApplication::clipboard()->clear();
  source->OnCopy();
  EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
}

TEST_F(PcdLayoutView, AnEmptyLayoutHasNothingToPrint) {
  EXPECT_FALSE(layout->OnPreparePrinting());
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{62});
  EXPECT_EQ(boxes.shown()[0].text, "Nothing to print ");
  EXPECT_EQ(boxes.shown()[0].flags, ui::MB_ICONSTOP);
  layout->OnFilePrintPreview();  // refused before any dialog
  // One box from each of the two refusals.
  EXPECT_EQ(boxes.shownIds().size(), 2u);
}

TEST_F(PcdLayoutView, PrintedPagesCarryTheNumberedThumbnailsAsPdftoppmRendersThem) {
  const std::string pdftoppm = platform::testing::findTool("pdftoppm");
  const std::string pdftotext = platform::testing::findTool("pdftotext");
  ASSERT_FALSE(pdftoppm.empty()) << "outside tool 'pdftoppm' is not installed";
  ASSERT_FALSE(pdftotext.empty()) << "outside tool 'pdftotext' is not installed";
  frame.viewKind = 0;  // the numbered grid
  source->LoadSource(pictures(40));
  // Takes all 40 pictures of the source into the layout in one call.
  layout->AddSeveralImages(true);
  ASSERT_EQ(doc->Layout().ImageCount(), 40);
  ASSERT_TRUE(layout->OnPreparePrinting());
  const fs::path pdf = home() / "layout.pdf";
  int pages = 0;
  {
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    writer.setResolution(300);
    // Small on purpose for the test: 60 mm at 300 dots per inch is about 709 dots, or some 390
    // layout units, too little for 40 thumbnails. The check for at least two pages below relies on
    // it.
    writer.setPageSize(QPageSize(QSizeF(60, 60), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    pages = layout->PrintPages(writer);
  }
  ASSERT_GE(pages, 2);
  std::string out;
  ASSERT_EQ(platform::testing::runTool({pdftoppm, "-r", "40", "-png", pdf.string(), (home() / "page").string()}, &out),
            0)
      << out;
  int rendered = 0;
  for (const auto& e : fs::directory_iterator(home()))
    if (e.path().filename().string().rfind("page", 0) == 0) {
      ++rendered;
      QImage page(QString::fromStdString(e.path().string()));
      ASSERT_FALSE(page.isNull());
      // The thumbnails' colours, not paper white or the numbers' black.
      int coloured = 0;
      // White, black and the greys between have a saturation of 0. Thumbnail 1, with red 90, green
      // 180 and blue 40, has about 198 and counts.
      for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
          if (const QColor c = page.pixelColor(x, y); c.saturation() > 60) ++coloured;
      EXPECT_GT(coloured, 50) << e.path();
    }
  EXPECT_EQ(rendered, pages);
  // Every number once, in order, across the pages.
  const fs::path txt = home() / "layout.txt";
  ASSERT_EQ(platform::testing::runTool({pdftotext, pdf.string(), txt.string()}, &out), 0) << out;
  std::ifstream in(txt);
  std::vector<int> numbers;
  std::string word;
  while (in >> word)
    if (word.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(std::stoi(word));
  std::vector<int> want(40);
  for (int i = 0; i < 40; ++i) want[i] = i + 1;
  // The order in which pdftotext gives out the words need not be that of the grid, so the numbers
  // are sorted. Equality then shows that each of 1 to 40 occurs exactly once; a repeated number
  // would make the list too long.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, want);
  // Each number is a label in its thumbnail's corner, far smaller than the thumbnail: the page
  // maps 55 units to 100 dots of 300 per inch, so a cell is imageSize * 100 / 55 / 300 inches.
  const double cell = layout->Model().imageSize() * 100.0 / 55 / 300 * 72;
  // This local hides the fixture's message boxes for the rest of the test.
  const fs::path boxes = home() / "layout.html";
  ASSERT_EQ(platform::testing::runTool({pdftotext, "-bbox", pdf.string(), boxes.string()}, &out), 0) << out;
  std::ifstream bbox(boxes);
  // Groups 1 and 2 are the top and bottom of a word's box. The digits must reach up to the closing
  // tag, so only words that are whole numbers match.
  const std::regex wordBox(R"re(yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">([0-9]+)<)re");
  int measured = 0;
  for (std::string line; std::getline(bbox, line);)
    if (std::smatch m; std::regex_search(line, m, wordBox)) {
      ++measured;
      EXPECT_LT(std::stod(m[2]) - std::stod(m[1]), cell / 3) << line << " in cells of " << cell << " pt";
    }
  // Without this the loop would also pass if the pattern matched nothing.
  EXPECT_EQ(measured, 40);
}

TEST_F(PcdLayoutView, QtsPrintPreviewShowsThePages) {
  source->LoadSource(pictures(12));
  layout->AddSeveralImages(true);
  QPrinter printer;
  printer.setPageSize(QPageSize(QSizeF(60, 60), QPageSize::Millimeter));
  QPrintPreviewWidget preview(&printer);
  // The preview asks for the pages through this signal, so they are drawn by the same PrintPages
  // as the PDF.
  QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, layout.get(),
                   [this](QPrinter* p) { layout->PrintPages(*p); });
  preview.resize(500, 500);
  preview.show();
  preview.updatePreview();
  // Lets the pending paint and layout events run before the pages are counted and the picture is
  // taken.
  QApplication::processEvents();
  EXPECT_GE(preview.pageCount(), 1);
  saveScreenshot(grabImage(&preview), "pcdforge_layout_print_preview");
}

TEST_F(PcdLayoutView, TheRenameBoxKeepsTheFocusOnARefusedName) {
  layout->resize(460, 400);
  add(1), add(2);
  layout->ViewKindChanged();
  // Keyboard focus needs an active window, so the view is put into a shown one for this test.
  QWidget top;
  layout->setParent(&top);
  top.resize(480, 420);
  top.show();
  QApplication::setActiveWindow(&top);
  layout->viewport()->repaint();
  saveScreenshot(grabImage(layout.get()), "pcdforge_layout_view_text");
  ASSERT_TRUE(layout->RenameBoxes().contains(1));
  // The boxes are keyed from 1, the layout's images from 0: box 1 renames Image(0), and the name
  // taken belongs to the second image.
  CInPlaceEdit* box = layout->RenameBoxes()[1];
  const std::string taken = doc->Layout().Image(1).newName;
  box->setFocus();
  // Only the part before the first dot is typed, so the clash has to be found without the
  // extension in the box.
  box->setText(QString::fromStdString(taken).section('.', 0, 0));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(box, &enter);
  EXPECT_TRUE(box->hasFocus());
  EXPECT_NE(doc->Layout().Image(0).newName, taken);
  // Leaving the box with the refused name: it takes the focus back.
  layout->setFocus();
  // The focus may come back through a queued event, so the queue is emptied before looking.
  QApplication::processEvents();
  EXPECT_TRUE(box->hasFocus());
  // A name the document takes: image 1 selected, the view has the focus.
  box->setText("HOLIDAY");
  QApplication::sendEvent(box, &enter);
  // Compares the beginning only, since the document may keep an extension behind the typed name.
  EXPECT_EQ(doc->Layout().Image(0).newName.rfind("HOLIDAY", 0), 0u);
  int first = 0, last = 0;
  layout->GetSelectedRange(first, last);
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(layout->hasFocus());
  // The fixture's unique_ptr owns the view. Left as a child it would be deleted by top's
  // destructor and then a second time in TearDown.
  layout->setParent(nullptr);
}

// The grid draws other pixels than the rows at the same size.
TEST_F(PcdLayoutView, PicturesOfBothPanes) {
  for (int n = 1; n <= 5; ++n) add(n);
  saveScreenshot(grabImage(layout.get()), "pcdforge_layout_view_text_narrow");
  layout->resize(420, 300);
  layout->show(), source->show();
  QApplication::processEvents();
  // Taken at the new size and with one image a row, as the picture to compare the grid with.
  const QImage rows = grabImage(layout.get());
  frame.viewKind = 0;
  // Changing the frame's field alone does not tell the view, which has to be told that the kind
  // changed.
  layout->ViewKindChanged();
  source->SetSelection(2, 2);
  const QImage grid = grabImage(layout.get());
  // Images of different sizes are unequal anyway, so the sizes must agree for the next check to
  // mean anything.
  ASSERT_EQ(grid.size(), rows.size());
  EXPECT_NE(grid, rows) << "the view kind changed nothing on the screen";
  saveScreenshot(grid, "pcdforge_layout_view");
  // All five images added above are marked by now, and the second one is selected.
  saveScreenshot(grabImage(source.get()), "pcdforge_source_view_marked");
}

}  // namespace
}  // namespace photocd
