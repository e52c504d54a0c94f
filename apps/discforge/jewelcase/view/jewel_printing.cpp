// Printing the insert at true size (one logical unit is 0.1 mm on paper) through Qt PrintSupport.
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScopedValueRollback>

#include "apps/discforge/jewelcase/view/jewel_printing.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "ui/core/print_setup.h"

namespace discforge::jewel {

namespace {
JewelPrintRunner defaultRunner;
JewelPrintRunner* runner = &defaultRunner;
int orientation = 0;
}  // namespace

bool JewelPrintRunner::RunPrintDialog(QPrinter& printer, int minPage, int maxPage, QWidget* parent) {
  QPrintDialog dialog(&printer, parent);
  dialog.setMinMax(minPage, maxPage);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange);
  return dialog.exec() == QDialog::Accepted;
}

bool JewelPrintRunner::RunPreview(QPrinter& printer, const std::function<void(QPrinter*, bool onPaper)>& paint,
                                  QWidget* parent) {
  QPrintPreviewDialog preview(&printer, parent);
  // The window asks for the same painting to fill its pages (on a recording engine) and, after its
  // Print, on the printer itself.
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&paint](QPrinter* p) {
    const QPaintEngine* engine = p->paintEngine();
    paint(p, !engine || engine->type() != QPaintEngine::Picture);
  });
  return preview.exec() == QDialog::Accepted;
}

void SetJewelPrintRunner(JewelPrintRunner* r) { runner = r ? r : &defaultRunner; }

void SetPrinterOrientation(int o) {
  orientation = o;
  // It stays the application's setting for later jobs, as Print Setup's choices do.
  ui::applicationPrinter().setPageOrientation(o == 1 ? QPageLayout::Portrait : QPageLayout::Landscape);
}
int PrinterOrientation() { return orientation; }

int JewelPrinting::MaxPrintPage() const { return view_.m_bShowDisc ? 1 : 2; }

namespace {
// The paper chosen in Print Setup in the job's orientation, drawn at true size from the paper's
// corner.
void preparePrinter(QPrinter& printer) {
  printer.setFullPage(true);
  printer.setPageOrientation(PrinterOrientation() == 1 ? QPageLayout::Portrait : QPageLayout::Landscape);
}
}  // namespace

void JewelPrinting::OnPrint(QPainter& painter, int page) {
  if (!view_.doc_) return;
  painter.save();
  painter.setBackgroundMode(Qt::TransparentMode);
  if (view_.m_bShowDisc)
    view_.DrawDiscPage(painter, view_.doc_->m_ptDiscOrigin.x, view_.doc_->m_ptDiscOrigin.y, &view_.doc_->m_discList,
                       true);
  else if (page == 1)
    view_.DrawJewelPage(painter, view_.doc_->m_ptFrontOrigin.x, view_.doc_->m_ptFrontOrigin.y, &view_.doc_->m_frontList,
                        true);
  else
    view_.DrawBackPage(painter, view_.doc_->m_ptBackOrigin.x, view_.doc_->m_ptBackOrigin.y, &view_.doc_->m_backList,
                       true);
  painter.restore();
}

bool JewelPrinting::PrintTo(QPrinter& printer) {
  const QScopedValueRollback<bool> printing(view_.offscreen_, true);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  int from = printer.fromPage(), to = printer.toPage();
  if (from <= 0 || to <= 0) from = 1, to = MaxPrintPage();
  from = std::max(from, 1);
  to = std::min(to, MaxPrintPage());
  const QTransform trueSize = JewelMapping::TrueSize(printer.logicalDpiX(), printer.logicalDpiY()).transform();
  for (int page = from; page <= to; ++page) {
    if (page > from) printer.newPage();
    painter.setTransform(trueSize);
    OnPrint(painter, page);
  }
  return painter.end();
}

void JewelPrinting::SetUpPrinter(QPrinter& printer, bool preview) {
  view_.m_bPrintPreview = preview ? 1 : 0;
  SetPrinterOrientation(view_.m_bShowDisc ? 1 : 2);
  ui::applyPrintSetup(printer);
  preparePrinter(printer);
}

void JewelPrinting::OnFilePrint() {
  QPrinter printer(QPrinter::HighResolution);
  SetUpPrinter(printer, false);
  if (!runner->RunPrintDialog(printer, 1, MaxPrintPage(), &view_)) return;
  PrintTo(printer);
}

void JewelPrinting::OnFilePrintPreview() {
  QPrinter printer(QPrinter::HighResolution);
  SetUpPrinter(printer, true);
  printer.setFromTo(1, MaxPrintPage());
  runner->RunPreview(
      printer,
      [this](QPrinter* p, bool onPaper) {
        // Paper never carries the preview's outlines of the disc label.
        const QScopedValueRollback<int> preview(view_.m_bPrintPreview, onPaper ? 0 : 1);
        PrintTo(*p);
      },
      &view_);
}

}  // namespace discforge::jewel
