// Printed sheets read back by pdfinfo and rendered by pdftoppm at 254 dots per inch (one pixel is
// 0.1 mm), and the CD Plus jacket decoded by djpeg.
#include <QImage>
#include <QPrinter>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "apps/discforge/jewelcase/view/tests/pdf_runner.h"
#include "apps/discforge/jewelcase/view/tests/view_fixture.h"
#include "formats/imagekit/image.h"
#include "model/engine/jacket_pictures.h"

namespace discforge::jewel::testing {
namespace {

namespace fs = std::filesystem;

// Prints through a runner that writes a PDF, then measures the result with outside tools instead
// of trusting the drawing code's own account. The fixture installs the runner, a test prints or
// previews, and render turns a sheet of the latest PDF into an image in which one pixel equals one
// document unit, so document coordinates index pixels directly. Lines are looked for with dark and
// darkNear, fills by exact colour. The last test takes another path, sending the front page
// through BMP and JPEG files and decoding it with djpeg.
bool dark(QRgb c) { return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100; }
// Searches the 3 by 3 block round the point, which allows a line to land one pixel off through
// rounding. The point must lie at least one pixel inside the image, because QImage::pixel needs
// valid coordinates.
bool darkNear(const QImage& img, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dark(img.pixel(x + dx, y + dy))) return true;
  return false;
}

class JewelPrintTest : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    tmp = std::make_unique<platform::testing::TempDir>();
    pdf = tmp->path() / "insert.pdf";
    runner = std::make_unique<PdfRunner>(pdf);
    // The print code is given a bare pointer while the fixture keeps ownership, so TearDown has to
    // clear it before the runner is destroyed.
    SetJewelPrintRunner(runner.get());
  }
  void TearDown() override {
    SetJewelPrintRunner(nullptr);
    ViewFixture::TearDown();
  }
  std::string pdfInfo() {
    const std::string tool = platform::testing::findTool("pdfinfo");
    EXPECT_FALSE(tool.empty()) << "outside tool 'pdfinfo' is not installed";
    std::string out;
    EXPECT_EQ(platform::testing::runTool({tool, pdf.string()}, &out), 0) << out;
    return out;
  }
  // Page `page` rendered at 254 dots per inch without smoothing.
  QImage render(int page) {
    const std::string tool = platform::testing::findTool("pdftoppm");
    EXPECT_FALSE(tool.empty()) << "outside tool 'pdftoppm' is not installed";
    const fs::path prefix = tmp->path() / ("page" + std::to_string(page));
    std::string out;
    EXPECT_EQ(
        platform::testing::runTool({tool, "-r", "254", "-aa", "no", "-aaVector", "no", "-png", "-singlefile", "-f",
                                    std::to_string(page), "-l", std::to_string(page), pdf.string(), prefix.string()},
                                   &out),
        0)
        << out;
    return QImage(QString::fromStdString(prefix.string() + ".png")).convertToFormat(QImage::Format_RGB32);
  }
  // The value after "Name:" in pdfinfo's answer.
  static std::string field(const std::string& info, const std::string& name) {
    const std::size_t at = info.find(name + ":");
    if (at == std::string::npos) return {};
    const std::size_t end = info.find('\n', at);
    return info.substr(at + name.size() + 1, end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
  }
  static int pages(const std::string& info) {
    std::istringstream in(field(info, "Pages"));
    // An empty field leaves n untouched, so -1 means that pdfinfo reported no page count.
    int n = -1;
    in >> n;
    return n;
  }
  static bool landscape(const std::string& info) {
    std::istringstream in(field(info, "Page size"));
    double w = 0, h = 0;
    // Takes up the "x" between width and height, as in "842 x 595 pts". A missing field leaves
    // both at 0 and counts as not landscape.
    std::string x;
    in >> w >> x >> h;
    return w > h;
  }

  // Members are destroyed in reverse order, so the runner goes before the folder its PDF lies in.
  std::unique_ptr<platform::testing::TempDir> tmp;
  fs::path pdf;
  std::unique_ptr<PdfRunner> runner;
};

TEST_F(JewelPrintTest, FrontAndBackPrintOnTwoLandscapeSheetsAtTrueSize) {
  doc.m_crFrontCover = 0x00FF00;
  view->m_bGrid = 1;
  view->OnPageJewelBack();  // the back shown still prints the front first
  view->OnCmdMsg(57607, nullptr);
  EXPECT_EQ(runner->offered, (std::pair{1, 2}));
  EXPECT_EQ(PrinterOrientation(), 2);
  const std::string info = pdfInfo();
  EXPECT_EQ(pages(info), 2) << info;
  EXPECT_TRUE(landscape(info)) << info;

  const QImage front = render(1);
  ASSERT_FALSE(front.isNull());
  const Point o = doc.m_ptFrontOrigin;  // 10 mm in: pixel 100
  const int midY = o.y + 600, midX = o.x + 600;
  // With the origin at 100 these are columns 100, 1320 and 2540: the left edge, the fold in the
  // middle and the right edge.
  for (int x : {o.x, o.x + 1220, o.x + 2440}) EXPECT_TRUE(darkNear(front, x, midY)) << x;
  for (int y : {o.y, o.y + 1209}) EXPECT_TRUE(darkNear(front, midX, y)) << y;
  EXPECT_FALSE(darkNear(front, o.x + 2443, midY));  // 2440 wide within one pixel
  EXPECT_EQ(front.pixel(o.x + 1800, midY), qRgb(0, 255, 0));
  // No shadow below, no grid anywhere.
  EXPECT_EQ(front.pixel(o.x + 1200, o.y + 1212), qRgb(255, 255, 255));
  int blue = 0;
  // Looks at every third pixel in both directions, enough to catch drawn grid marks while keeping
  // the scan short. The grid was switched on above, so this shows that printing ignores it.
  for (int y = 0; y < front.height(); y += 3)
    for (int x = 0; x < front.width(); x += 3) blue += front.pixel(x, y) == qRgb(0, 0, 255);
  EXPECT_EQ(blue, 0);

  const QImage back = render(2);
  const Rect b = doc.GetBackRect();
  // The back has folds 60 units, or 6 mm, in from each side, besides its two outer edges.
  for (int x : {b.left, b.left + 60, b.right - 60, b.right}) EXPECT_TRUE(darkNear(back, x, b.top + 500)) << x;
}

TEST_F(JewelPrintTest, SheetTwoAloneIsTheBack) {
  // Only sheet 2 is asked for, so the back becomes page 1 of the PDF. The fold 60 units in tells
  // it from a front.
  runner->range = {2, 2};
  view->printing().OnFilePrint();
  EXPECT_EQ(pages(pdfInfo()), 1);
  const QImage back = render(1);
  const Rect b = doc.GetBackRect();
  EXPECT_TRUE(darkNear(back, b.left + 60, b.top + 500));
}

TEST_F(JewelPrintTest, DiscLabelPrintsOnePortraitSheetCutAtItsCircle) {
  // Stored colours have blue in the highest byte, so 0xFF0000 is blue here and the 0x0000FF
  // background below is red.
  doc.m_crDiscPrinter = 0xFF0000;  // blue
  view->OnPageDiscPrinter();
  // An object across the label's edge: its outside part must not print.
  auto* text = addText("WWWWWWWWWWWWWWWW", {0, 500, 2000, 700});
  text->m_attr.m_bTransparent = 0;
  text->m_attr.m_crBackground = 0x0000FF;
  EXPECT_EQ(grab().pixel(at({40, 515})), qRgb(255, 0, 0));  // on screen it shows
  view->printing().OnFilePrint();
  EXPECT_EQ(runner->offered, (std::pair{1, 1}));
  EXPECT_EQ(PrinterOrientation(), 1);
  const std::string info = pdfInfo();
  EXPECT_EQ(pages(info), 1) << info;
  EXPECT_FALSE(landscape(info)) << info;

  const QImage sheet = render(1);
  const Rect d = doc.GetDiscRect();
  const int cx = (d.left + d.right) / 2, cy = (d.top + d.bottom) / 2;
  EXPECT_EQ(sheet.pixel(cx, cy), qRgb(255, 255, 255));                   // the hub
  // 400 units above the centre is 40 mm out, beyond the hub's 225 and still on the label.
  EXPECT_EQ(sheet.pixel(cx, cy - 400), qRgb(0, 0, 255));                 // the label
  // A corner of the disc's bounding square, moved in by 20 each way, is still outside the circle.
  EXPECT_EQ(sheet.pixel(d.left + 20, d.top + 20), qRgb(255, 255, 255));  // outside the circle
  EXPECT_EQ(sheet.pixel(40, 515), qRgb(255, 255, 255));                  // the object's part outside the label
  EXPECT_FALSE(darkNear(sheet, cx, d.top));                              // no outline on paper

  // The preview writes to the same PDF as printing, so render(1) now shows the preview's sheet.
  // Unlike paper, it has the outlines of the outer edge and of the hub.
  view->printing().OnFilePrintPreview();
  const QImage preview = render(1);
  EXPECT_TRUE(darkNear(preview, cx, d.top));
  EXPECT_TRUE(darkNear(preview, cx, cy - 225));

  // The preview's own Print puts the label on paper, without the outlines.
  runner->previewPrinted = true;
  view->printing().OnFilePrintPreview();
  const QImage printedFromPreview = render(1);
  EXPECT_FALSE(darkNear(printedFromPreview, cx, d.top));
  EXPECT_EQ(printedFromPreview.pixel(cx, cy - 400), qRgb(0, 0, 255));
}

TEST_F(JewelPrintTest, OverflowingTrackListAsksOnce) {
  auto line = std::make_unique<CJewelTrackLine>();
  // The front starts at 100 and is 1209 high, so it ends at 1309; a line reaching down to 1350
  // overflows it.
  line->m_rect = {200, 1250, 600, 1350};
  doc.AddFrontObject(std::move(line));
  view->OnUpdate(nullptr, kHintOverflow, nullptr);
  boxes.answer(ui::IDNO);
  view->printing().OnFilePrint();
  view->printing().OnFilePrint();
  // The list covers the whole test, so a single id means that the second print did not ask again.
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{4031});
}

TEST_F(JewelPrintTest, JacketIsTheFrontPageAtTheViewsZoom) {
  std::vector<std::uint32_t> red(40 * 40, 0xFFFF0000u);
  CJewelObject* square = doc.InsertBitmap(red.data(), 40, 40, 40, {600, 400});
  ASSERT_NE(square, nullptr);
  addText("Jacket", {1500, 300, 2200, 420});
  // The square is selected and the back is shown so that the render has something to get past: it
  // must clear the selection and still draw the front.
  view->Select(square);
  view->OnPageJewelBack();  // another page shown

  const std::vector<std::uint8_t> packed = view->RenderFrontPage();
  EXPECT_TRUE(view->selection().empty());
  const fs::path bmp = tmp->path() / "JACKET.BMP", jpeg = tmp->path() / "JACKET.JPG", ppm = tmp->path() / "JACKET.PPM";
  ASSERT_TRUE(engine::WriteBmpFile(packed, bmp.string()));
  imagekit::Image* image = CreateImage(bmp.string().c_str());
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(WriteJPEG(image, jpeg.string().c_str()), 0);
  DeleteImage(image);
  REQUIRE_TOOL(djpeg, "djpeg");
  std::string out;
  ASSERT_EQ(platform::testing::runTool({djpeg, "-outfile", ppm.string(), jpeg.string()}, &out), 0) << out;
  const QImage decoded(QString::fromStdString(ppm.string()));
  ASSERT_FALSE(decoded.isNull());
  Size page{2440, 1209};
  view->LogicalToDeviceSize(page);
  // One pixel is added each way so that the closing edge line fits in the picture.
  EXPECT_EQ(decoded.size(), QSize(page.cx + 1, page.cy + 1));

  // The square's middle, at the view's mapping without rulers and scrolling.
  view->OnPageJewelFront();
  const Rect r = square->m_rect;
  const QPoint mid = at({(r.left + r.right) / 2, (r.top + r.bottom) / 2}) - at({0, 0});
  const QColor c = decoded.pixelColor(mid);
  // JPEG is lossy, so the red is checked within limits here, while the screen grab below must
  // match exactly.
  EXPECT_GT(c.red(), 200);
  EXPECT_LT(c.green(), 60);
  EXPECT_LT(c.blue(), 60);
  const QImage shown = grab();
  EXPECT_EQ(shown.pixel(at({(r.left + r.right) / 2, (r.top + r.bottom) / 2})), qRgb(255, 0, 0));
}

}  // namespace
}  // namespace discforge::jewel::testing
