// Printing the insert at true size (one logical unit is 0.1 mm on paper) through Qt PrintSupport,
// and the front page as the CD Plus jacket picture.
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "model/engine/jacket_pictures.h"
#include "ui/core/print_setup.h"

namespace discforge::jewel {

namespace {
// Sends the insert's pages to a printer, a print preview or an image. OnFilePrint and
// OnFilePrintPreview prepare a QPrinter and pass it to the current runner, which shows the dialog;
// SetJewelPrintRunner can replace that runner. Both then reach PrintTo, which loops over the pages
// and has OnPrint draw each one. RenderFrontPage takes another path, drawing the front into an
// image at screen resolution and packing its pixels. PrintTo and RenderFrontImage hold offscreen_
// true while they draw.
JewelPrintRunner defaultRunner;
JewelPrintRunner* runner = &defaultRunner;
int orientation = 0;

// Sets `flag` for the lifetime of the guard.
struct Raise {
  bool& flag;
  bool old;
  explicit Raise(bool& f) : flag(f), old(f) { flag = true; }
  // Restores the earlier value instead of false, so an inner guard does not lower a flag that an
  // outer one still holds.
  ~Raise() { flag = old; }
};
}  // namespace

bool JewelPrintRunner::RunPrintDialog(QPrinter& printer, int minPage, int maxPage, QWidget* parent) {
  QPrintDialog dialog(&printer, parent);
  dialog.setMinMax(minPage, maxPage);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange);
  return dialog.exec() == QDialog::Accepted;
}

// The preview may request painting several times, so paint must be repeatable. Capturing it by
// reference works because exec blocks until the dialog closes.
bool JewelPrintRunner::RunPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint, QWidget* parent) {
  QPrintPreviewDialog preview(&printer, parent);
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&paint](QPrinter* p) { paint(p); });
  return preview.exec() == QDialog::Accepted;
}

// Null brings back the default runner. The runner is not owned and must outlive its use here.
void SetJewelPrintRunner(JewelPrintRunner* r) { runner = r ? r : &defaultRunner; }

void SetPrinterOrientation(int o) { orientation = o; }
int PrinterOrientation() { return orientation; }

int CJewelView::MaxPrintPage() const { return m_bShowDisc ? 1 : 2; }

namespace {
// The application's printer settings: a letter sheet, printed from the paper's corner.
void preparePrinter(QPrinter& printer) {
  printer.setFullPage(true);
  printer.setPageSize(QPageSize(QPageSize::Letter));
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  // Only 1 gives portrait; 2 and the initial 0 both give landscape.
  printer.setPageOrientation(PrinterOrientation() == 1 ? QPageLayout::Portrait : QPageLayout::Landscape);
}
}  // namespace

// The page number matters only when the disc is not shown: 1 is the front, any other number the
// back.
void CJewelView::OnPrint(QPainter& painter, int page) {
  if (!doc_) return;
  painter.save();
  painter.setBackgroundMode(Qt::TransparentMode);
  if (m_bShowDisc) DrawDiscPage(painter, doc_->m_ptDiscOrigin.x, doc_->m_ptDiscOrigin.y, &doc_->m_discList, true);
  else if (page == 1) DrawJewelPage(painter, doc_->m_ptFrontOrigin.x, doc_->m_ptFrontOrigin.y, &doc_->m_frontList, true);
  else DrawBackPage(painter, doc_->m_ptBackOrigin.x, doc_->m_ptBackOrigin.y, &doc_->m_backList, true);
  painter.restore();
}

bool CJewelView::PrintTo(QPrinter& printer) {
  Raise printing(offscreen_);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  int from = printer.fromPage(), to = printer.toPage();
  // Qt reports 0 when no range was chosen, which means all pages. Ranges are then clipped: with
  // front and back, 2 to 5 prints page 2 alone.
  if (from <= 0 || to <= 0) from = 1, to = MaxPrintPage();
  from = std::max(from, 1);
  to = std::min(to, MaxPrintPage());
  const QTransform trueSize = JewelMapping::TrueSize(printer.logicalDpiX(), printer.logicalDpiY()).transform();
  for (int page = from; page <= to; ++page) {
    // Beginning the painter already opens the first sheet, so a new one is started only between
    // pages.
    if (page > from) printer.newPage();
    painter.setTransform(trueSize);
    OnPrint(painter, page);
  }
  return painter.end();
}

void CJewelView::OnFilePrint() {
  m_bPrintPreview = 0;
  // Must come before preparePrinter, which reads the orientation back.
  SetPrinterOrientation(m_bShowDisc ? 1 : 2);
  QPrinter printer(QPrinter::HighResolution);
  // Applied first, so that the page size, margins and orientation from preparePrinter win.
  platform::ui::applyPrintSetup(printer);
  preparePrinter(printer);
  if (!runner->RunPrintDialog(printer, 1, MaxPrintPage(), this)) return;
  PrintTo(printer);
}

void CJewelView::OnFilePrintPreview() {
  m_bPrintPreview = 1;
  SetPrinterOrientation(m_bShowDisc ? 1 : 2);
  QPrinter printer(QPrinter::HighResolution);
  platform::ui::applyPrintSetup(printer);
  preparePrinter(printer);
  printer.setFromTo(1, MaxPrintPage());
  runner->RunPreview(printer, [this](QPrinter* p) { PrintTo(*p); }, this);
}

// Clears the selection and does not bring it back. RenderFrontPage checks doc_ before calling.
QImage CJewelView::RenderFrontImage() {
  Deselect(nullptr);
  Raise copying(offscreen_);
  const JewelMapping screen = ScreenMapping();
  const Size page = screen.LogicalToDeviceSize({kFrontPage.width(), kFrontPage.height()});
  // The extra pixel leaves room for lines on the right and bottom edges: a line at x = 300 needs a
  // width of 301.
  QImage image(page.cx + 1, page.cy + 1, QImage::Format_RGB888);
  image.fill(Qt::white);
  // Converts dots per inch to dots per metre: 96 / 0.0254 rounds to 3780.
  image.setDotsPerMeterX(qRound(canvas()->logicalDpiX() / 0.0254));
  image.setDotsPerMeterY(qRound(canvas()->logicalDpiY() / 0.0254));
  QPainter painter(&image);
  JewelMapping m = screen;
  // Puts the page's corner at pixel 0,0 instead of its place on the screen.
  m.originX = m.originY = 0;
  painter.setTransform(m.transform());
  DrawJewelPage(painter, 0, 0, nullptr, false);
  painter.end();
  return image;
}

std::vector<std::uint8_t> CJewelView::RenderFrontPage() {
  if (!doc_) return {};
  const QImage image = RenderFrontImage();
  // The rows are packed without padding, while QImage pads its lines to 4 bytes: 301 pixels take
  // 903 bytes here but 904 there. That is why each line is fetched and copied separately.
  std::vector<std::uint8_t> rows(std::size_t(image.width()) * image.height() * 3);
  std::size_t at = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x, at += 3) {
      rows[at] = line[x * 3 + 2];  // blue, green, red
      rows[at + 1] = line[x * 3 + 1];
      rows[at + 2] = line[x * 3];
    }
  }
  return engine::MakePackedPicture(image.width(), image.height(), 24, {}, rows);
}

}  // namespace discforge::jewel
