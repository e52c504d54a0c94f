// Packed DIBs, their record and file forms, and the insert's picture objects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "fake_jewel.h"
#include "model/jewel/jewel_dib.h"
#include "model/jewel/jewel_picture.h"
#include "platform/automation/automation_error.h"
#include "platform/core/testing/archive_io.h"
#include "platform/core/testing/test_env.h"

namespace discforge::jewel {
namespace {

using platform::CArchive;
using platform::CArchiveException;
using platform::MemoryArchiveStream;
using platform::testing::TempDir;
namespace fs = std::filesystem;

using platform::testing::load;
using platform::testing::store;

// Stores v lowest byte first, the order DIB header fields use, whatever the host's own order. The
// index is unchecked, so at + 4 must not pass the end of the block.
void put32(Dib& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 24-bit DIB whose pixel (x, y from the top) is (x, y, x + y).
HDIB gradient(std::int32_t w, std::int32_t h) {
  HDIB dib = CreateDib(w, h, 24);
  // Rows are rounded up to a multiple of four bytes: 5 pixels take 15 bytes and get 16, 6 pixels
  // take 18 and get 20.
  const std::size_t row = (3 * std::size_t(w) + 3) & ~std::size_t(3);
  // Offset 20 holds the size of the pixel data. Tests that compare a DIB with its re-read copy
  // byte for byte depend on this field being filled in.
  put32(*dib, 20, static_cast<std::uint32_t>(row * h));  // as a file read back gives it
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      // Rows lie bottom up, so y = 0 lands in the last row. The pixels start at byte 40 because a
      // 24-bit DIB has no palette after its header.
      std::uint8_t* p = dib->data() + 40 + std::size_t(h - 1 - y) * row + 3 * x;
      p[0] = static_cast<std::uint8_t>(x + y), p[1] = static_cast<std::uint8_t>(y), p[2] = static_cast<std::uint8_t>(x);
    }
  return dib;
}

TEST(JewelDib, HeaderTables) {
  // Depths between the supported ones go up (2 to 4, 5 to 8, 16 to 24), while 32 gives a 16-colour
  // DIB. The byte sums are header, palette and pixels: a 1-bit row of 3 pixels is padded to 4
  // bytes, so two rows take 8, and a 24-bit row of 9 bytes is padded to 12, so two take 24.
  struct Made {
    int asked, bits;
    std::uint32_t colours, bytes;  // of a 3 x 2 DIB
  } made[] = {{0, 1, 2, 40 + 8 + 8},   {1, 1, 2, 40 + 8 + 8},      {2, 4, 16, 40 + 64 + 8},
              {4, 4, 16, 40 + 64 + 8}, {5, 8, 256, 40 + 1024 + 8}, {8, 8, 256, 40 + 1024 + 8},
              {16, 24, 0, 40 + 24},    {24, 24, 0, 40 + 24},       {32, 4, 16, 40 + 64 + 8}};
  for (const auto& m : made) {
    SCOPED_TRACE(m.asked);
    HDIB dib = CreateDib(3, 2, m.asked);
    ASSERT_TRUE(dib);
    EXPECT_EQ(DibBitCount(*dib), m.bits);
    EXPECT_EQ(DibNumColors(*dib), m.colours);
    EXPECT_EQ(PaletteSize(*dib), 4 * m.colours);
    EXPECT_EQ(dib->size(), m.bytes);
    EXPECT_TRUE(DibIsValid(*dib));
    EXPECT_EQ(FindDibBits(*dib), 40 + 4 * m.colours);
  }
  EXPECT_FALSE(CreateDib(0, 5, 8));
  // The rows alone would take 300,000 bytes each, 30,000,000,000 together, so creation has to
  // refuse and return an empty handle.
  EXPECT_FALSE(CreateDib(100000, 100000, 24));  // more than a picture may take

  HDIB used = CreateDib(4, 4, 8);
  // A non-zero count at offset 32 overrides the 256 colours that 8 bits imply, and the palette
  // shrinks with it to 5 entries of 4 bytes.
  put32(*used, 32, 5);  // used colours
  EXPECT_EQ(DibNumColors(*used), 5u);
  EXPECT_EQ(PaletteSize(*used), 20u);

  // Core headers: 3-byte entries, 16-bit sizes.
  struct Core {
    int bits;
    std::uint32_t colours;
  } cores[] = {{1, 2}, {4, 16}, {8, 256}, {24, 0}};
  for (const auto& c : cores) {
    Dib core(12 + 3 * c.colours + 64, 0);
    // Width, height, planes and bit count are 16-bit fields at 4, 6, 8 and 10. Setting the low
    // byte is enough because the block starts zeroed and the values stay below 256.
    core[0] = 12, core[4] = 7, core[6] = 3, core[8] = 1, core[10] = static_cast<std::uint8_t>(c.bits);
    EXPECT_EQ(DibNumColors(core), c.colours) << c.bits;
    EXPECT_EQ(PaletteSize(core), 3 * c.colours) << c.bits;
    EXPECT_EQ(DibWidth(core), 7);
    EXPECT_EQ(DibHeight(core), 3);
    // A core header has no resolution fields, so the answer must be 0 and not whatever bytes
    // follow the 12-byte header.
    EXPECT_EQ(DibXResolution(core), 0);
  }
}

TEST(JewelDib, HeadersThatLieAboutTheBlock) {
  HDIB dib = CreateDib(8, 8, 8);
  // The valid block is 40 + 1024 + 64 = 1128 bytes, and each case changes one header field. Height
  // 9 would need 72 pixel bytes, and width 9 pads its rows to 12 bytes and would need 96, where 64
  // exist.
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  } cases[] = {{"300 colours", 32, 300}, {"taller than the block", 8, 9}, {"wider than the block", 4, 9},
               {"compressed", 16, 1},    {"bit count 16", 14, 16},        {"header larger than the block", 0, 4000}};
  for (const auto& c : cases) {
    Dib bad = *dib;
    // The bit count is only 16 bits wide. A 32-bit write at 14 would also overwrite the
    // compression field at 16, and the case would then test two changes at once.
    if (c.at == 14)
      bad[14] = static_cast<std::uint8_t>(c.value), bad[15] = 0;
    else
      put32(bad, c.at, c.value);
    EXPECT_FALSE(DibIsValid(bad)) << c.what;
    EXPECT_TRUE(CreateDibPalette(&bad).empty()) << c.what;
    NullDrawContext dc;
    // Painting has to check the block for itself and report 0 lines; nothing here validates the
    // DIB before the call.
    EXPECT_EQ(PaintDib(dc, {0, 0, 8, 8}, &bad, {0, 0, 8, 8}), 0) << c.what;
  }
  // Cut short by one byte.
  Dib cut(dib->begin(), dib->end() - 1);
  EXPECT_FALSE(DibIsValid(cut));
}

TEST(JewelDib, WriteResultsLeaveNoFileOnRefusal) {
  TempDir dir;
  // A 4 x 4 picture at 24 bits needs 48 pixel bytes and 64 are there, so result 4 comes from the
  // kind of header and not from a short block.
  HDIB core = std::make_unique<Dib>(12 + 64, 0);
  (*core)[0] = 12, (*core)[4] = 4, (*core)[6] = 4, (*core)[8] = 1, (*core)[10] = 24;
  HDIB cut = CreateDib(9, 9, 24);
  // 9 pixels take 27 bytes, padded to 28, so the full block is 40 + 252 = 292 bytes and 287 remain
  // while the header still promises all nine rows.
  cut->resize(cut->size() - 5);
  HDIB good = gradient(5, 3);
  struct Case {
    const char* what;
    const Dib* dib;
    std::string path;
    int result;
  } cases[] = {{"no DIB", nullptr, (dir / "none.bmp").string(), 20},
               {"core header", core.get(), (dir / "core.bmp").string(), 4},
               {"shorter than its header", cut.get(), (dir / "cut.bmp").string(), 3},
               {"folder missing", good.get(), (dir / "no/such/folder.bmp").string(), 4},
               {"written", good.get(), (dir / "good.bmp").string(), 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(WriteDibFile(c.dib, c.path), c.result) << c.what;
    // A refused write must not leave an empty or partial file behind, so the path may exist only
    // when the result is 0.
    EXPECT_EQ(fs::exists(c.path), c.result == 0) << c.what;
  }
  HDIB back = ReadDibFile((dir / "good.bmp").string());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *good);
}

TEST(JewelDib, RecordChecksItsLengthAgainstItsHeader) {
  CDIB pic;
  pic.SetDib(gradient(6, 4));
  const std::vector<std::uint8_t> bytes = store(pic);
  // The record is a 4-byte length followed by the DIB itself, 124 bytes in all.
  ASSERT_EQ(bytes.size(), 4 + 40 + 20 * 4u);  // rows of 18 bytes padded to 20
  CDIB back;
  load(back, bytes);
  ASSERT_TRUE(back.m_hDib);
  EXPECT_EQ(*back.m_hDib, *pic.m_hDib);

  // A length that disagrees with the header, either way, is refused.
  for (int delta : {-4, 4}) {
    std::vector<std::uint8_t> bad(bytes);
    // n is 116 or 124 where the header calls for 120. Both fit in one byte, so changing bad[0]
    // rewrites the whole length. The data is resized to match n, which leaves the disagreement
    // with the header as the only thing to refuse.
    const std::uint32_t n = 40 + 80 + delta;
    bad[0] = static_cast<std::uint8_t>(n);
    bad.resize(4 + n, 0);
    CDIB into;
    EXPECT_THROW(load(into, bad), CArchiveException) << delta;
  }
  // A length past the end of the archive never sizes a buffer.
  std::vector<std::uint8_t> huge{0xFF, 0xFF, 0xFF, 0x7F, 40, 0, 0, 0};
  // The length reads as 0x7FFFFFFF, about 2 GB, with four bytes behind it. Loading must fail with
  // an archive exception and not with a failed allocation.
  CDIB into;
  EXPECT_THROW(load(into, huge), CArchiveException);

  // A block shorter than its header stores as no picture, not as bytes read past its end.
  CDIB lying;
  lying.m_hDib = CreateDib(6, 4, 24);
  // Height 400 at 20 bytes a row would need 8000 pixel bytes, and the block holds 80. The record
  // then consists of a zero length alone.
  put32(*lying.m_hDib, 8, 400);
  EXPECT_EQ(store(lying), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// Pictures at 100 % zoom: the owner's view decides how big a pixel is.
class PictureOwner : public testing::FakeOwner {
 public:
  using FakeOwner::FakeOwner;
  // Three logical units a pixel keeps the two units apart in the expected rectangles: a size that
  // skipped this conversion would come out a third as large.
  Size PixelsToLogical100(Size px) const override { return {px.cx * 3, px.cy * 3}; }
  // Null is recorded too, so a test can see the selection being cleared as well as the object
  // selected next.
  void SelectObject(CJewelObject* obj) override { selected.push_back(obj); }
  void ShowMessage(int id) override { messages.push_back(id); }
  std::vector<CJewelObject*> selected;
  std::vector<int> messages;
};

// Answers with a settable program name, where an empty one means that no program handles the type,
// and logs each type asked for. The log is mutable because DefaultProgram is const.
class FakeDesktop : public PictureDesktop {
 public:
  std::string DefaultProgram(const std::string& mime) const override {
    asked.push_back(mime);
    return program;
  }
  std::string program;
  mutable std::vector<std::string> asked;
};

class JewelPictures : public ::testing::Test {
 protected:
  void SetUp() override { PictureDesktop::Install(&desktop); }
  // The installed desktop is a member of the fixture. Taking it out here, before the members are
  // destroyed, keeps the global pointer from outliving it.
  void TearDown() override { PictureDesktop::Install(nullptr); }
  CJewelDoc doc;
  // The owner is built from doc, so doc has to be declared first.
  PictureOwner owner{doc};
  FakeDesktop desktop;
  TempDir dir;
};

TEST_F(JewelPictures, LoadBitmapFileSizesAtHundredPercent) {
  ASSERT_EQ(WriteDibFile(gradient(100, 50).get(), (dir / "p.bmp").string()), 0);
  CJewelDIBObject obj(&owner);
  obj.LoadBitmapFile((dir / "p.bmp").string(), {10, 20});
  // 100 x 50 pixels become 300 x 150 units, added to the insertion point {10, 20}.
  EXPECT_EQ(obj.m_rect, (Rect{10, 20, 310, 170}));
  EXPECT_EQ(obj.DibWidth(), 100);

  std::ofstream(dir / "text.bmp") << "not a bitmap";
  // Unreadable content and a missing file must look the same to the caller: one automation error
  // with one code, and an object left without a DIB.
  for (const std::string& bad : {(dir / "text.bmp").string(), (dir / "missing.bmp").string()}) {
    CJewelDIBObject o(&owner);
    try {
      o.LoadBitmapFile(bad, {0, 0});
      ADD_FAILURE() << bad;
    } catch (const platform::AutomationException& e) {
      EXPECT_EQ(e.code(), 11028);
      // rfind with position 0 matches only at the start, so the text may go on after this
      // sentence.
      EXPECT_EQ(e.description().rfind("The bitmap object could not be created.", 0), 0u);
    }
    EXPECT_EQ(o.GetDib(), nullptr);
  }
  // Objects built directly on the owner are not entered in the document; that is left to
  // InsertPicture.
  EXPECT_TRUE(doc.m_frontList.empty());
}

TEST_F(JewelPictures, ExtentFromTheItemInTenthsOfAMillimetre) {
  CJewelOleObject ole(&owner, {5, 7, 5, 7});
  auto item = std::make_unique<CJewelCntrItem>();
  // The item's extent is ten times finer than the rectangle. The division cuts and does not round:
  // 6789 gives 678, not 679. The top left corner stays where it was.
  item->m_extent = {12345, 6789};
  ole.SetItem(std::move(item));
  ole.UpdateExtent();
  EXPECT_EQ(ole.m_rect, (Rect{5, 7, 5 + 1234, 7 + 678}));
}

TEST_F(JewelPictures, InsertPictureChoosesByTheDesktop) {
  // No program for bitmaps: a static bitmap, selected after the selection was cleared.
  CJewelObject* a = doc.InsertPicture(gradient(20, 10), {100, 200}, false);
  ASSERT_NE(dynamic_cast<CJewelDIBObject*>(a), nullptr);
  EXPECT_EQ(a->m_rect, (Rect{100, 200, 160, 230}));
  EXPECT_EQ(owner.selected, (std::vector<CJewelObject*>{nullptr, a}));
  EXPECT_EQ(desktop.asked, (std::vector<std::string>{"image/bmp"}));

  // With one: an embedded file whose preview is the picture.
  desktop.program = "viewer.desktop";
  CJewelObject* b = doc.InsertPicture(gradient(20, 10), {0, 0}, false);
  auto* ole = dynamic_cast<CJewelOleObject*>(b);
  ASSERT_NE(ole, nullptr);
  ASSERT_TRUE(ole->m_pItem && ole->m_pBitmap);
  // This picture takes its size from the owner, 20 x 10 pixels at three units each; compare the
  // layout test below, where the header's resolution decides.
  EXPECT_EQ(ole->m_rect, (Rect{0, 0, 60, 30}));
  EXPECT_EQ(ole->m_pItem->m_mimeType, "image/bmp");
  ASSERT_TRUE(ole->m_pItem->m_preview.m_hDib);
  EXPECT_EQ(*ole->m_pItem->m_preview.m_hDib, *gradient(20, 10));
  // The work file is private and goes with the object.
  const fs::path work = ole->m_pBitmap->m_fileName;
  struct stat st {};
  ASSERT_EQ(::stat(work.c_str(), &st), 0);
  // The mask strips the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(::stat(work.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Asked for a static bitmap: no question to the desktop.
  desktop.asked.clear();
  EXPECT_NE(dynamic_cast<CJewelDIBObject*>(doc.InsertPicture(gradient(2, 2), {0, 0}, true)), nullptr);
  EXPECT_TRUE(desktop.asked.empty());
  EXPECT_TRUE(owner.messages.empty());
  // All three inserts went to the front list: the plain bitmap, the embedded file and the forced
  // bitmap.
  EXPECT_EQ(doc.m_frontList.size(), 3u);

  // Deleting the objects must remove the work file and also the folder made for it.
  doc.DeleteAllObjects();
  EXPECT_FALSE(fs::exists(work));
  EXPECT_FALSE(fs::exists(work.parent_path()));
}

TEST_F(JewelPictures, FailedEmbeddingFallsBackToTheBitmap) {
  // No program is set, so embedding cannot succeed. The caller still gets a usable object, a
  // static bitmap at the requested point (8 x 4 pixels become 24 x 12 units), and the user sees
  // message 30.
  std::unique_ptr<CJewelObject> obj = doc.CreateOleObjectFromDib(gradient(8, 4), {30, 40});
  auto* bitmap = dynamic_cast<CJewelDIBObject*>(obj.get());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(owner.messages, (std::vector<int>{30}));
  EXPECT_EQ(bitmap->m_rect, (Rect{30, 40, 54, 52}));
  EXPECT_EQ(bitmap->DibWidth(), 8);
}

TEST_F(JewelPictures, StaticBitmapHasNoEditor) {
  CJewelDIBObject obj(&owner);
  obj.EditProperties();
  EXPECT_EQ(owner.messages, (std::vector<int>{4014}));
}

TEST_F(JewelPictures, LayoutWithBothKindsRoundTripsByteForByte) {
  desktop.program = "viewer.desktop";
  HDIB withRes = gradient(12, 9);
  put32(*withRes, 24, 3780), put32(*withRes, 28, 2835);  // 96 and 72 per inch
  doc.InsertPicture(std::move(withRes), {10, 10}, false);
  doc.InsertPicture(gradient(3, 3), {50, 50}, true);
  // The current page picks the list an insert goes to, so the next picture lands in m_discList
  // while the two before it are in m_frontList.
  doc.m_nCurrentPage = CJewelDoc::kDisc;
  // Palette entry 3 gets a red value of 200: 40 header bytes, four bytes an entry, red as the
  // third. The round trip therefore has to carry the colour table as well as the pixels.
  HDIB pal = CreateDib(5, 5, 4);
  (*pal)[40 + 4 * 3 + 2] = 200;
  doc.InsertPicture(std::move(pal), {1, 2}, true);
  // Resolution decides the embedded size: 12 px at 3780 per metre is 31 tenths of a millimetre.
  auto* ole = dynamic_cast<CJewelOleObject*>(doc.m_frontList[0].get());
  ASSERT_NE(ole, nullptr);
  // Height works the same way with its own resolution: 9 px at 2835 per metre is 31.7 tenths, cut
  // to 31. The different resolutions turn a 12 x 9 picture into a square.
  EXPECT_EQ(ole->m_rect, (Rect{10, 10, 41, 41}));

  const std::vector<std::uint8_t> once = store(doc);
  CJewelDoc again;
  PictureOwner owner2(again);
  load(again, once);
  ASSERT_EQ(again.m_frontList.size(), 2u);
  ASSERT_EQ(again.m_discList.size(), 1u);
  auto* back = dynamic_cast<CJewelOleObject*>(again.m_frontList[0].get());
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->m_pItem);
  // The owner pointer must name the newly loaded object, so loading has to set it again.
  EXPECT_EQ(back->m_pItem->m_pOwner, back);
  EXPECT_EQ(back->m_pItem->m_data, ole->m_pItem->m_data);
  // Storing the loaded document again and comparing all bytes also covers fields that no other
  // check here names.
  EXPECT_EQ(store(again), once);

  // Drawing goes to the context with the whole picture as the source.
  struct Recorder : testing::FakeDC {
    // Keeps both rectangles and ignores the pixels. The source must be in DIB pixels however large
    // the destination is.
    int StretchDib(const Rect& dst, std::span<const std::uint8_t>, const Rect& src) override {
      calls.push_back({dst, src});
      return 1;
    }
    std::vector<std::pair<Rect, Rect>> calls;
  } dc;
  EXPECT_TRUE(back->Draw(dc, back->m_rect));
  EXPECT_TRUE(again.m_frontList[1].get() &&
              static_cast<CJewelObject*>(again.m_frontList[1].get())->Draw(dc, {0, 0, 9, 9}));
  ASSERT_EQ(dc.calls.size(), 2u);
  EXPECT_EQ(dc.calls[0].second, (Rect{0, 0, 12, 9}));
  EXPECT_EQ(dc.calls[1].second, (Rect{0, 0, 3, 3}));
}

// A linked file keeps its path through the layout file; an embedded one keeps the record it had.
TEST_F(JewelPictures, ALinkedFileKeepsItsPathAndFollowsTheFile) {
  desktop.program = "viewer.desktop";
  ASSERT_EQ(WriteDibFile(gradient(4, 2).get(), (dir / "a.bmp").string()), 0);
  CJewelOleObject ole(&owner, {0, 0, 10, 10});
  auto item = std::make_unique<CJewelCntrItem>();
  ASSERT_TRUE(item->CreateLinkToFile(dir / "a.bmp", "image/bmp"));
  ole.SetItem(std::move(item));
  EXPECT_EQ(ole.m_pItem->m_linkPath, (dir / "a.bmp").string());

  const std::vector<std::uint8_t> bytes = store(*ole.m_pItem);
  EXPECT_EQ(bytes[0], 1) << "version 1: linked";
  CJewelCntrItem back;
  load(back, bytes);
  EXPECT_EQ(back.m_linkPath, (dir / "a.bmp").string());
  EXPECT_EQ(back.m_data, ole.m_pItem->m_data);

  // The file changes: Update takes it, the owner's size follows.
  ASSERT_EQ(WriteDibFile(gradient(40, 20).get(), (dir / "a.bmp").string()), 0);
  // Only an increase is checked, so UpdateLink may mark the document modified more than once.
  const int modified = owner.modified;
  EXPECT_TRUE(ole.m_pItem->UpdateLink());
  // The item holds the file's bytes as they are, file header included, and not just the DIB.
  EXPECT_EQ(ole.m_pItem->m_data, platform::testing::readFile(dir / "a.bmp"));
  EXPECT_GT(owner.modified, modified);
  fs::remove(dir / "a.bmp");
  EXPECT_FALSE(ole.m_pItem->UpdateLink());
  EXPECT_FALSE(ole.m_pItem->m_data.empty()) << "a missing file leaves the picture";

  ole.m_pItem->BreakLink();
  EXPECT_FALSE(ole.m_pItem->IsLinked());
  // The record's first byte tells the two forms apart, 1 for linked and 0 for embedded, so
  // breaking the link has to bring back the older form.
  EXPECT_EQ(store(*ole.m_pItem)[0], 0) << "an embedded file's record, as before";
}

// The real desktop path: a stand-in for xdg-open found in PATH edits the copy it is given.
TEST_F(JewelPictures, OpeningTakesBackWhatTheProgramWrote) {
  desktop.program = "viewer.desktop";
  // Only the choice of program stays faked; Open runs the real implementation, which finds its
  // command through PATH.
  struct RealOpen : FakeDesktop {
    bool Open(const fs::path& file) const override { return PictureDesktop::Open(file); }
  } real;
  real.program = "viewer.desktop";
  PictureDesktop::Install(&real);

  ASSERT_EQ(WriteDibFile(gradient(7, 5).get(), (dir / "edited.bmp").string()), 0);
  const fs::path bin = dir / "bin";
  fs::create_directory(bin);
  {
    // The script notes the mode of the file and of its folder, then the path it was given, and
    // finally overwrites that file with edited.bmp. The enclosing block closes the stream, so the
    // script is complete on disk before it is run.
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\n"
           << "stat -c %a \"$1\" > '" << (dir / "mode").string() << "'\n"
           << "stat -c %a \"$(dirname \"$1\")\" >> '" << (dir / "mode").string() << "'\n"
           << "echo \"$1\" > '" << (dir / "arg").string() << "'\n"
           << "cp '" << (dir / "edited.bmp").string() << "' \"$1\"\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Copied into a string because the pointer from getenv may not survive the setenv that follows.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

  auto* ole = dynamic_cast<CJewelOleObject*>(doc.InsertPicture(gradient(20, 10), {0, 0}, false));
  ASSERT_NE(ole, nullptr);
  const int before = owner.modified;
  // Has to run while the altered PATH is in force. The checks that follow expect the edit to be
  // taken back by the time this returns.
  ole->EditProperties();
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_TRUE(owner.messages.empty());
  EXPECT_GT(owner.modified, before);

  std::string arg, fileMode, folderMode;
  std::getline(std::ifstream(dir / "arg"), arg);
  std::ifstream modes(dir / "mode");
  modes >> fileMode >> folderMode;
  EXPECT_EQ(fileMode, "600");
  EXPECT_EQ(folderMode, "700");
  EXPECT_FALSE(fs::exists(arg)) << "the copy is removed afterwards";
  // The preview follows the new picture and so does the size (7 x 5 at 96 per inch).
  ASSERT_TRUE(ole->m_pItem->m_preview.m_hDib);
  EXPECT_EQ(DibWidth(*ole->m_pItem->m_preview.m_hDib), 7);
  // 7 px x 254 / 96 = 18.5 and 5 px x 254 / 96 = 13.2 tenths of a millimetre, both cut. The 60 x
  // 30 rectangle from the insert is replaced.
  EXPECT_EQ(ole->m_rect, (Rect{0, 0, 18, 13}));

  // What the program wrote is what the saved layout holds.
  CJewelDoc again;
  load(again, store(doc));
  auto* back = dynamic_cast<CJewelOleObject*>(again.m_frontList.at(0).get());
  ASSERT_TRUE(back && back->m_pItem);
  // The temporary stream is closed at the end of the statement, so cmp sees the complete file.
  std::ofstream(dir / "from-layout.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(back->m_pItem->m_data.data()),
             static_cast<std::streamsize>(back->m_pItem->m_data.size()));
  REQUIRE_TOOL(cmp, "cmp");
  EXPECT_EQ(platform::testing::runTool({cmp, (dir / "edited.bmp").string(), (dir / "from-layout.bmp").string()}), 0);
}

TEST_F(JewelPictures, OpenFailureShowsMessage30) {
  desktop.program = "viewer.desktop";
  struct FailingOpen : FakeDesktop {
    bool Open(const fs::path&) const override { return false; }
  } failing;
  failing.program = "viewer.desktop";
  auto* ole = dynamic_cast<CJewelOleObject*>(doc.InsertPicture(gradient(4, 4), {0, 0}, false));
  ASSERT_NE(ole, nullptr);
  // The failing desktop goes in only after the insert, so the embedding succeeds and opening is
  // the one step that fails.
  PictureDesktop::Install(&failing);
  const auto data = ole->m_pItem->m_data;
  ole->EditProperties();
  EXPECT_EQ(owner.messages, (std::vector<int>{30}));
  EXPECT_EQ(ole->m_pItem->m_data, data);
  // An object without an item has nothing to open and must take the same message path instead of
  // using a null item.
  CJewelOleObject empty(&owner, {});
  empty.EditProperties();
  EXPECT_EQ(owner.messages, (std::vector<int>{30, 30}));
}

}  // namespace
}  // namespace discforge::jewel
