// What leaves the jewel view as files, judged by outside tools: the page picture of a copy
// (pdfinfo), bitmaps saved with Save To File and scans written by the three transfers (bmptopnm).
#include <dlfcn.h>

#include <QApplication>
#include <QListWidget>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "apps/discforge/jewelcase/view/tests/exchange_fixture.h"
#include "model/jewel/jewel_scan.h"
#include "model/jewel/jewel_twain.h"
#include "platform/core/dynlib.h"
#include "platform/core/paths.h"
#include "platform/twain/tests/source/pattern.h"
#include "ui/core/file_dialog.h"
#include "ui/core/testing/ui_testing.h"

namespace discforge::jewel::testing {
namespace {

namespace fs = std::filesystem;
namespace tw = platform::twain;
using tw::testing::Rgb;

// A decoded picture, rows from the top down, so pixel (x, y) is pixels[y * width + x]. A failed
// run of the tool leaves width and height at 0, which the callers' size checks then report.
struct Pnm {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
};

// Any of bmptopnm's outputs (P4, P5, P6) as red-green-blue pixels.
Pnm decodeWithBmptopnm(const fs::path& file) {
  const std::string tool = platform::testing::findTool("bmptopnm");
  // A fatal assertion cannot be used in a function that returns a value, so this one only records
  // the failure.
  EXPECT_FALSE(tool.empty()) << "outside tool 'bmptopnm' is not installed";
  std::string out;
  Pnm pnm;
  if (platform::testing::runTool({tool, "-quiet", file.string()}, &out) != 0) return pnm;
  std::istringstream in(out);
  std::string magic;
  int maxval = 1;
  in >> magic >> pnm.width >> pnm.height;
  // A P4 header has no maximum value. Reading one there would swallow picture bytes.
  if (magic != "P4") in >> maxval;
  // Exactly one whitespace byte parts the header from the pixels. Skipping whitespace freely could
  // eat pixel bytes that happen to look like blanks.
  in.get();
  for (int y = 0; y < pnm.height; ++y) {
    if (magic == "P4") {
      // Rows of a bitmap are padded to whole bytes: 13 pixels take 2 bytes, 7 pixels take 1.
      std::vector<unsigned char> row((pnm.width + 7) / 8);
      in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size()));
      for (int x = 0; x < pnm.width; ++x) {
        // The leftmost pixel is the highest bit and a set bit is black. Pixel 9 is tested in
        // row[1] with 0x80 >> 1 = 0x40.
        const bool black = row[x / 8] & (0x80 >> (x % 8));
        const std::uint8_t v = black ? 0 : 255;
        pnm.pixels.push_back({v, v, v});
      }
    } else {
      for (int x = 0; x < pnm.width; ++x) {
        unsigned char c[3];
        // One byte per pixel for gray, which is repeated for the three colours, and three bytes
        // for colour.
        in.read(reinterpret_cast<char*>(c), magic == "P5" ? 1 : 3);
        pnm.pixels.push_back(magic == "P5" ? Rgb{c[0], c[0], c[0]} : Rgb{c[0], c[1], c[2]});
      }
    }
  }
  return pnm;
}

bool same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

using JewelExchangeOracleTest = ExchangeFixture;

TEST_F(JewelExchangeOracleTest, TheFrontPagePictureIsTheGrownPageAtTrueSize) {
  REQUIRE_TOOL(pdfinfo, "pdfinfo");
  addText("Front", {300, 300, 700, 400});
  view->exchange().OnEditCopy();
  platform::testing::TempDir tmp;
  const fs::path pdf = tmp.path() / "picture.pdf";
  const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(kPictureFormat);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // pdfinfo opens the file.
  std::ofstream(pdf, std::ios::binary).write(bytes.constData(), bytes.size());
  std::string out;
  ASSERT_EQ(platform::testing::runTool({pdfinfo, pdf.string()}, &out), 0);
  const auto pos = out.find("Page size:");
  ASSERT_NE(pos, std::string::npos) << out;
  double w = 0, h = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + pos, "Page size: %lf x %lf", &w, &h), 2);
  char mm[32];
  // PDF sizes are in points, 72 to the inch, so a width of 748.35 points becomes 264.0 mm. One
  // decimal hides the rounding of the numbers pdfinfo prints.
  std::snprintf(mm, sizeof mm, "%.1f x %.1f", w / 72 * 25.4, h / 72 * 25.4);
  EXPECT_STREQ(mm, "264.0 x 140.9");
  EXPECT_NE(out.find("Pages:           1\n"), std::string::npos) << out;
  // Read as written: pdfinfo rebuilds a broken cross-reference table after "Syntax Error"s.
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  // qpdf is an optional second judge; where it is not installed the test passes on pdfinfo alone.
  if (const std::string qpdf = platform::testing::findTool("qpdf"); !qpdf.empty())
    EXPECT_EQ(platform::testing::runTool({qpdf, "--check", pdf.string()}, &out), 0) << out;
}

TEST_F(JewelExchangeOracleTest, SaveToFileWritesTheBitmapAndTheFileOutlivesTheObject) {
  CJewelDIBObject* bitmap = addBitmap({300, 300}, 7, 5);
  view->Select(bitmap);
  platform::testing::TempDir tmp;
  ui::ScriptedFileDialogs files;
  // The scripted answer has no extension, and the file is expected as cover.dib, so saving has to
  // add it.
  files.answer(QString::fromStdString((tmp.path() / "cover").string()));
  ASSERT_TRUE(view->OnCmdMsg(42052, nullptr));
  const fs::path saved = tmp.path() / "cover.dib";
  ASSERT_TRUE(fs::exists(saved));
  ASSERT_EQ(files.shown().size(), 1u);
  EXPECT_TRUE(files.shown()[0].save);
  EXPECT_TRUE(files.shown()[0].filter.contains("*.DIB *.BMP"));
  const Pnm pnm = decodeWithBmptopnm(saved);
  ASSERT_EQ(pnm.width, 7);
  ASSERT_EQ(pnm.height, 5);
  // The expected colours come from the same pattern through Qt's own BMP reader, so the saved file
  // is compared by pixels and not by its bytes.
  HDIB expected = PatternDib(7, 5);
  const QImage original = QImage::fromData(BmpFileBytes(*expected), "BMP");
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const QRgb c = original.pixel(x, y);
      EXPECT_TRUE(
          same(pnm.pixels[y * 7 + x], Rgb{std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))}))
          << x << "," << y;
    }
  // The object keeps no name of the file it was saved to. Were the name stored, deleting the
  // object could be taken to include the file, which the last check rules out.
  EXPECT_TRUE(bitmap->m_fileName.empty());
  view->exchange().OnEditClear();
  EXPECT_TRUE(pageObjects(0).empty());
  EXPECT_TRUE(fs::exists(saved)) << "the user's file is not the object's";
}

// ---- scanning with the pattern source

class JewelTwainTest : public ExchangeFixture {
 protected:
  // The order matters: the manager has to know the source folder and the dialog runner has to be
  // in place before Select Source runs at the end, since that is what picks the pattern source for
  // each test.
  void SetUp() override {
    ExchangeFixture::SetUp();
    // The pattern source is no source of the installation: its folder is handed to the manager,
    // which stays loaded for the test.
    ASSERT_TRUE(platform::DynamicLibrary::load(tw::kSourceManagerLibrary, manager).isOk());
    auto addFolder = manager->function<void (*)(const char*)>("DSM_AddSourceFolder");
    ASSERT_TRUE(addFolder);
    addFolder(TWAIN_TEST_SOURCE_DIR);
    // Opening a library that is already loaded gives the same copy, so the script set through this
    // handle is the one the source obeys when the manager runs it, and the log is the one it
    // writes.
    source = dlopen(TWAIN_TEST_SOURCE_DIR "/libtwaintestsrc.so", RTLD_NOW);
    ASSERT_TRUE(source);
    script = reinterpret_cast<void (*)(const char*)>(dlsym(source, "TestSource_Script"));
    log = reinterpret_cast<const char* (*)()>(dlsym(source, "TestSource_Log"));
    // The lambda reads the member when it is called, so a test changes the reported memory by
    // assigning to it.
    SetAvailableMemoryForTest([this] { return std::optional<std::uint64_t>(memory); });
    // Select Source's chooser takes the first source.
    ui::CDialog::setModalRunner([](ui::CDialog& d) {
      // The cast is unchecked and relies on Select Source being the dialog that runs. A test that
      // opens another dialog has to install its own runner first.
      static_cast<CSourceChooserDlg&>(d).list()->setCurrentRow(0);
      d.OnOK();
      return ui::IDOK;
    });
    view->pictures().OnSelectSource();
  }
  // The link is shut down first, while the source and the manager are still loaded, because
  // closing them calls into both libraries. The link is one object for the whole process, so its
  // library name is put back, and the two measuring hooks are emptied because they capture test
  // data.
  void TearDown() override {
    CTwainLink::Instance().TwainShutdown();
    SetFreeSpaceForTest({});
    CTwainLink::Instance().SetLibraryName(tw::kSourceManagerLibrary);
    SetAvailableMemoryForTest({});
    if (source) dlclose(source);
    manager.reset();
    ExchangeFixture::TearDown();
  }
  // Acquires with the script and lets the view take the source's events.
  void acquire(const std::string& text) {
    // The script has to be set before the command, which opens the source and starts the transfer.
    script(text.c_str());
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(view->OnCmdMsg(42045, nullptr));
    // The source announces its picture through the event loop, and handling one event can queue
    // the next, so a single pass might stop halfway.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
  }
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Scan 3 is scans/Halvane3.bmp under the cache folder. The tests work out the name from the
  // link's counter, which goes on from test to test.
  fs::path scan(int n) const { return platform::cacheRoot() / "scans" / ("Halvane" + std::to_string(n) + ".bmp"); }
  // Given a command state object, OnCmdMsg only fills in whether the command is available; given
  // null it runs it.
  bool enabled(unsigned id) {
    ui::CCmdUI cmd(id);
    view->OnCmdMsg(id, &cmd);
    return cmd.enabled();
  }

  std::shared_ptr<platform::DynamicLibrary> manager;
  void* source = nullptr;
  void (*script)(const char*) = nullptr;
  const char* (*log)() = nullptr;
  // 2 to the 40th bytes, far more than the small test pictures need, so the native transfer is
  // possible unless a test lowers it.
  std::uint64_t memory = std::uint64_t(1) << 40;
};

TEST_F(JewelTwainTest, WithoutTheSourceManagerBothCommandsDoNothingAndStayEnabled) {
  CTwainLink::Instance().SetLibraryName("nosuchmanager");
  // Whatever SetUp brought up is dropped, so the check below sees only the boxes of these two
  // commands.
  boxes.clear();
  for (unsigned id : {42044u, 42045u}) {
    ASSERT_TRUE(view->OnCmdMsg(id, nullptr));
    EXPECT_TRUE(enabled(id));
  }
  EXPECT_FALSE(CTwainLink::Instance().managerOpen());
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_TRUE(pageObjects(0).empty());
}

TEST_F(JewelTwainTest, TheChooserListsTheSourcesAndSelectSourceClosesTheManagerAgain) {
  QStringList names;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = static_cast<CSourceChooserDlg&>(d);
    // The names are collected while the dialog exists; after the runner returns, only the copied
    // strings are left to compare.
    for (int i = 0; i < dlg.list()->count(); ++i) names << dlg.list()->item(i)->text();
    dlg.show();
    ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), QStringLiteral("jewel_source_chooser"));
    dlg.list()->setCurrentRow(0);
    dlg.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(view->OnCmdMsg(42044, nullptr));
  EXPECT_TRUE(names.contains("Pattern Source"));
  // The product name is a fixed array of 34 characters, hence the length given.
  EXPECT_EQ(tw::TwainString(CTwainLink::Instance().sourceIdentity().ProductName, 34), "Pattern Source");
  EXPECT_FALSE(CTwainLink::Instance().managerOpen());
}

TEST_F(JewelTwainTest, NativeTransferWinsWithPlentyOfMemoryAndTheCallsFollowTheProtocol) {
  struct Case {
    int answer;
    // Answering Yes to box 4034 places a static bitmap, No an embedded file of the type image/bmp.
    bool staticBitmap;
  } cases[] = {{ui::IDYES, true}, {ui::IDNO, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staticBitmap ? "Yes" : "No");
    view->Deselect(nullptr);  // before the objects go
    doc.DeleteAllObjects();
    boxes.clear();
    boxes.answer(c.answer);
    // The numbers offered are the transfer mechanisms: 0 native, 1 file, 2 memory. All three are
    // offered, so the choice of the native one is the link's own.
    acquire("offer=0,1,2\nxres=100\nyres=200\n");
    EXPECT_FALSE(enabled(42045)) << "disabled while the source is open";
    const std::vector<std::string> lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "opends app.Id=0 version=1.0 lang=13 country=1 info=TWAIN 1.5 protocol=1.5 groups=3 "
              "manufacturer=Halvane Corporation family=Halvane 6.0 product=Halvane Twain");
    const std::vector<std::string> expected = {"enableds showui=1 parent=set",
                                               "event message=0x0101",
                                               "capability get cap=0x0103",
                                               "imageinfo",
                                               "imageinfo",
                                               "nativexfer",
                                               "endxfer count=0",
                                               "capability getcurrent cap=0x0102"};
    // The opening line is checked apart because it spells out the application's identity. The
    // remaining calls are compared as a whole list, so one more, one fewer or a changed order
    // fails.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{4034});
    const auto objects = pageObjects(0);
    ASSERT_EQ(objects.size(), 1u);
    if (c.staticBitmap) {
      auto* b = dynamic_cast<CJewelDIBObject*>(objects[0]);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->DibWidth(), 13);
      // Dots per inch times 39.37, truncated.
      EXPECT_EQ(b->DibXResolution(), static_cast<std::int32_t>(100 * 39.37));
      // The expected value repeats the floating point product and its cast, so both sides lose the
      // same fraction. 200 dots per inch are about 7874 per metre.
      EXPECT_EQ(b->DibYResolution(), static_cast<std::int32_t>(200 * 39.37));
      const Point origin = doc.GetCurrentOrigin();
      // A scan placed as a bitmap starts at the origin of the current page.
      EXPECT_EQ(b->m_rect.left, origin.x);
      EXPECT_EQ(b->m_rect.top, origin.y);
    } else {
      auto* ole = dynamic_cast<CJewelOleObject*>(objects[0]);
      ASSERT_NE(ole, nullptr);
      EXPECT_EQ(ole->m_pItem->m_mimeType, "image/bmp");
    }
    // The source stays open after its picture. Shutting down closes it, which makes Acquire
    // available again and lets the next case open it afresh with its own script.
    CTwainLink::Instance().TwainShutdown();
    EXPECT_TRUE(enabled(42045));
  }
}

TEST_F(JewelTwainTest, FileAndMemoryTransfersWriteScansBmptopnmReadsAsTheSource) {
  // The picture is 13 x 7. At three bytes a pixel, with rows padded from 39 to 40 bytes, it needs
  // 280 bytes, more than the 100 reported here.
  memory = 100;  // too little for the native transfer
  struct Case {
    const char* name;
    std::string script;
    const char* mechanism;
  } cases[] = {
      {"file offered", "offer=0,1,2\n", "filexfer"},
      {"file not offered: rgb in odd strips", "offer=0,2\nstripbytes=37\n", "memxfer flags=9 length=280"},
      {"one value, file", "container=one\noffer=1\n", "filexfer"},
      {"gray in odd strips", "offer=2\ntype=gray\nstripbytes=11\n", "memxfer flags=9"},
      {"palette", "offer=2\ntype=palette\nstripbytes=50\n", "palette8"},
      {"rows past the height are dropped", "offer=2\nextrarows=3\nstripbytes=40\n", "memxfer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->Deselect(nullptr);  // before the objects go
    doc.DeleteAllObjects();
    // The name has to be worked out before the scan, because the scan moves the counter on.
    const int n = CTwainLink::Instance().scanCounter() + 1;
    acquire(c.script);
    // The log tells which way the picture came; the files alone would look alike.
    EXPECT_NE(std::string(log()).find(c.mechanism), std::string::npos) << log();
    ASSERT_TRUE(fs::exists(scan(n))) << scan(n);
    // Read and write for the owner and nothing for others, compared exactly and not as a minimum.
    EXPECT_EQ(fs::status(scan(n)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const Pnm pnm = decodeWithBmptopnm(scan(n));
    ASSERT_EQ(pnm.width, 13);
    ASSERT_EQ(pnm.height, 7);
    // The kind of picture is read from the script's own text; a script that names none produces
    // colour.
    const std::string type = c.script.find("gray") != std::string::npos      ? "gray"
                             : c.script.find("palette") != std::string::npos ? "palette"
                                                                             : "rgb";
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        Rgb want = tw::testing::PatternRgb(x, y);
        if (type == "gray")
          want = {tw::testing::PatternGray(x, y), tw::testing::PatternGray(x, y), tw::testing::PatternGray(x, y)};
        if (type == "palette") want = tw::testing::PaletteColour(tw::testing::PatternIndex(x, y));
        // A fatal check ends the test at the first wrong pixel, instead of reporting up to 91 of
        // them.
        ASSERT_TRUE(same(pnm.pixels[y * 13 + x], want)) << x << "," << y;
      }
    ASSERT_EQ(pageObjects(0).size(), 1u);
    CTwainLink::Instance().TwainShutdown();
  }
}

TEST_F(JewelTwainTest, BlackAndWhiteFollowsThePixelFlavour) {
  memory = 100;
  struct Case {
    int flavor;
    // The gray levels expected for bit 0 and bit 1. Vanilla means that 0 is white, chocolate that
    // 0 is black.
    std::uint8_t first, second;
  } cases[] = {{tw::TWPF_VANILLA, 255, 0}, {tw::TWPF_CHOCOLATE, 0, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flavor);
    const int n = CTwainLink::Instance().scanCounter() + 1;
    acquire("offer=2\ntype=bw\nflavor=" + std::to_string(c.flavor) + "\n");
    const std::vector<std::uint8_t> bytes = platform::testing::readFile(scan(n));
    // A BMP file starts with headers of 14 and 40 bytes, so the colour table begins at 54. Its
    // entries take four bytes each, which puts the second at 58 and the end of a table of two at
    // 62.
    ASSERT_GE(bytes.size(), 62u);
    EXPECT_EQ(bytes[54], c.first);
    EXPECT_EQ(bytes[58], c.second);
    const Pnm pnm = decodeWithBmptopnm(scan(n));
    ASSERT_EQ(pnm.width, 13);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        // The pixel bits stay as the source sent them and the table gives them their meaning, so
        // the same bit comes out white in one case and black in the other.
        const std::uint8_t v = tw::testing::PatternBit(x, y) ? c.second : c.first;
        ASSERT_TRUE(same(pnm.pixels[y * 13 + x], Rgb{v, v, v})) << x << "," << y;
      }
    CTwainLink::Instance().TwainShutdown();
  }
}

TEST_F(JewelTwainTest, ScanNumbersCountOnAndNeverOverwrite) {
  memory = 100;
  const int start = CTwainLink::Instance().scanCounter();
  // No scan may have been written yet, so the folder is made first. The number 1 serves only to
  // name it.
  fs::create_directories(scan(1).parent_path());
  platform::testing::writeFile(scan(start + 2), {'k', 'e', 'e', 'p'});
  for (int i = 0; i < 2; ++i) {
    acquire("offer=1\n");
    CTwainLink::Instance().TwainShutdown();
  }
  EXPECT_TRUE(fs::exists(scan(start + 1)));
  // The first scan takes start + 1. The second finds start + 2 occupied, leaves its four bytes
  // alone and takes start + 3, where the counter then stands.
  EXPECT_EQ(platform::testing::readFile(scan(start + 2)), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::exists(scan(start + 3)));
  EXPECT_EQ(CTwainLink::Instance().scanCounter(), start + 3);
}

TEST_F(JewelTwainTest, CancelFailureOversizedStripsCloseRequestsAndHugePicturesInsertNothing) {
  struct Case {
    const char* name;
    std::string script;
    int memoryKind;  // 0 plenty, 1 little
    // A memory transfer writes the scan itself as strips arrive, so its file stays behind when the
    // transfer breaks off. The other ways leave none.
    bool fileLeft;
  } cases[] = {
      {"native cancelled", "results=cancel\n", 0, false},
      {"native failed", "results=fail\n", 0, false},
      {"file cancelled", "offer=1\nresults=cancel\n", 1, false},
      {"memory cancelled", "offer=2\nresults=cancel\n", 1, true},
      {"strip longer than its buffer", "offer=2\noversize=1\n", 1, true},
      {"close request", "enable=close\n", 0, false},
      {"a picture too large to hold", "width=100000\nheight=100000\n", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->Deselect(nullptr);  // before the objects go
    doc.DeleteAllObjects();
    memory = c.memoryKind ? 100 : std::uint64_t(1) << 40;
    boxes.clear();
    const int n = CTwainLink::Instance().scanCounter() + 1;
    acquire(c.script);
    EXPECT_TRUE(pageObjects(0).empty());
    // A transfer that ends early is silent: no error box, and no question about how to place the
    // picture.
    EXPECT_TRUE(boxes.shown().empty());
    if (c.fileLeft) {
      const Pnm pnm = decodeWithBmptopnm(scan(n));
      EXPECT_EQ(pnm.width, 13);
      // The file left behind still has its full size of 13 x 7 and can be read by the outside
      // tool.
      EXPECT_EQ(pnm.height, 7);
    } else {
      EXPECT_FALSE(fs::exists(scan(n)));
    }
    if (c.script == "enable=close\n") {
      // The source's own close request has to close the source and the manager, so this is checked
      // before the shutdown below would do it anyway.
      EXPECT_FALSE(CTwainLink::Instance().sourceOpen());
      EXPECT_FALSE(CTwainLink::Instance().managerOpen());
    }
    if (c.script.find("width=100000") != std::string::npos) {
      // At three bytes a pixel the picture takes 30,000,000,000 bytes. That is less than the
      // memory reported, yet more than a 32-bit size can hold, and it has to be refused before the
      // transfer is asked for.
      EXPECT_EQ(std::string(log()).find("nativexfer"), std::string::npos);
    }
    CTwainLink::Instance().TwainShutdown();
  }
}

TEST_F(JewelTwainTest, DiskMemoryAndPictureFailuresShowTheirMessagesAndInsertNothing) {
  struct Case {
    const char* name;
    std::string script;
    std::uint64_t memory;
    // No value means that the free space could not be read. The 200 bytes of two cases are less
    // than the 280 bytes of pixels.
    std::optional<std::uint64_t> space;
    std::vector<unsigned> boxes;
  } cases[] = {
      {"file transfer, free space unreadable", "offer=1\n", 100, std::nullopt, {5008}},
      {"file transfer, no space", "offer=1\n", 100, 200, {5018}},
      {"memory transfer, no space", "offer=2\n", 100, 200, {5017}},
      {"memory transfer, less memory than the smallest buffer", "offer=2\n", 60, 1u << 20, {5006}},
      {"a file that holds no bitmap", "offer=1\nbadfile=1\n", 100, 1u << 20, {4034, 4028}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory = c.memory;
    // The hook refers to the case of this turn of the loop and is replaced in the next; TearDown
    // empties it after the last.
    SetFreeSpaceForTest([&c](const fs::path&) { return c.space; });
    boxes.clear();
    acquire(c.script);
    EXPECT_EQ(boxes.shownIds(), c.boxes);
    // In the last case the question 4034 comes before the message about the unreadable file. The
    // other cases show one box each, and it carries the TWAIN caption.
    if (!boxes.shown().empty() && c.boxes[0] != 4034) {
      EXPECT_EQ(boxes.shown()[0].caption, "TWAIN Error");
      EXPECT_EQ(boxes.shown()[0].flags, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    }
    EXPECT_TRUE(pageObjects(0).empty());
    CTwainLink::Instance().TwainShutdown();
  }
}

}  // namespace
}  // namespace discforge::jewel::testing
