// Printing the track list: a page header with the artist and disc name, the column titles, one
// line per track of the first session (data tracks too) and a footer with the page number.
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>
#include <cstdio>

#include "apps/discforge/audioview/audio_document.h"
#include "apps/discforge/audioview/master_view.h"
#include "apps/discforge/audioview/track_transfer.h"
#include "apps/discforge/commands/command_ids.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "ui/core/print_setup.h"
#include "ui/core/strings.h"

namespace discforge::audioview {

namespace {

std::string lineOf(const char* format, const std::string& a, const std::string& b, const std::string& c) {
  // This first call just measures. A negative result, which means a formatting error, ends up as
  // an empty string.
  const int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str());
  std::string out(std::size_t(std::max(n, 0)), '\0');
  // The size passed is one more than the string's length because snprintf also writes a
  // terminating zero, which lands on the string's own terminator.
  std::snprintf(out.data(), out.size() + 1, format, a.c_str(), b.c_str(), c.c_str());
  return out;
}

}  // namespace

// One page per 56 tracks, at least one.
int CMasterView::PageCount() const {
  AudioDocument* doc = audioDocument();
  const int n = doc ? doc->GetTrackCount() : 0;
  // Adding kLinesPerPage - 1 rounds up: at 56 lines, 57 tracks make (57 + 55) / 56 = 2 pages.
  return std::max(1, (n + kLinesPerPage - 1) / kLinesPerPage);
}

// Pages count from 1. The painter's state is saved and restored around the drawing, so one painter
// can serve a whole run of pages.
void CMasterView::OnPrint(QPainter& painter, int page) {
  AudioDocument* doc = audioDocument();
  if (!doc) return;
  QFont font(QStringLiteral("Sans Serif"), 10);
  font.setStyleHint(QFont::SansSerif);
  painter.save();
  painter.setFont(font);
  // Measuring against the painter's device gives the line height in that device's pixels, so the
  // layout follows its resolution.
  const QFontMetrics metrics(font, painter.device());
  const int lh = metrics.lineSpacing();
  // A gap of 3 points in device pixels: 25 at 600 dpi.
  const int g = 3 * painter.device()->logicalDpiY() / 72;
  const int right = painter.device()->width();
  // drawText takes the baseline, so the ascent is added to the top of the line.
  auto text = [&](int x, int line, const std::string& s) {
    painter.drawText(QPoint(x, line * lh + metrics.ascent()), QString::fromStdString(s));
  };
  auto rule = [&](int y) { painter.drawLine(0, y, right, y); };
  const engine::DiscDescriptor& disc = doc->disc();
  auto str = [](unsigned id) { return ui::loadString(id).toStdString(); };
  text(0, 0, str(69) + " " + disc.GetArtistName());
  text(0, 1, str(77) + " " + disc.GetDiscName());
  rule(2 * lh + g);
  rule(2 * lh + 2 * g);
  text(0, 3, lineOf("%-12s %-15s %s", str(70), str(71), str(72)));
  rule(4 * lh + g);
  const int n = doc->GetTrackCount();
  const int last = std::min(kLinesPerPage * page, n);
  int line = 5;
  // Page 2 starts at index 56 and stops before the smaller of 112 and the track count.
  for (int i = kLinesPerPage * (page - 1); i < last; ++i, ++line) {
    const engine::TrackDescriptor* t = doc->GetTrack(i);
    if (!t) continue;
    char number[16];
    std::snprintf(number, sizeof number, "%-2.2d.", i + 1);
    text(0, line, lineOf("%-18s %-16s %s", number, TrackTimeText(t->GetLength()), t->GetName()));
  }
  rule((kLinesPerPage + 7) * lh + g);
  char footer[64];
  std::snprintf(footer, sizeof footer, "%s %d", str(73).c_str(), page);
  text(1150, kLinesPerPage + 8, footer);
  painter.restore();
}

bool CMasterView::PrintTo(QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const int pages = PageCount();
  for (int p = 1; p <= pages; ++p) {
    // begin has already opened the first page, so a new one is needed from the second page on.
    if (p > 1) printer.newPage();
    OnPrint(painter, p);
  }
  return painter.end();
}

void CMasterView::bindPrintCommands() {
  onCommand(ID_FILE_PRINT, [this] {
    QPrinter printer(QPrinter::HighResolution);
    ui::applyPrintSetup(printer);
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, PageCount());
    if (dialog.exec() == QDialog::Accepted) PrintTo(printer);
  });
  onCommand(ID_FILE_PRINT_PREVIEW, [this] {
    QPrinter printer(QPrinter::HighResolution);
    ui::applyPrintSetup(printer);
    QPrintPreviewDialog preview(&printer, this);
    // paintRequested can come again when the preview is rebuilt, so PrintTo must be repeatable and
    // draw on the printer it is handed.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintTo(*p); });
    preview.exec();
  });
}

}  // namespace discforge::audioview
