/*
 * Implements the status bar, the two sliders and the tool bar images. The status bar refuses
 * message text while a progress display occupies its pane, and both sliders are configured through
 * a Setup that can be called again whenever the range or position changes. The images are painted
 * at run time: ToolBarStrip reserves one cell for each nonzero id, moves the painter's origin to
 * it and lets drawIcon work in local coordinates.
 */
#include "apps/waveedit/app/bars.h"

#include <QPainter>
#include <QPainterPath>

#include "apps/waveedit/app/command_ids.h"

namespace waveedit {

CProgressStatusBar::CProgressStatusBar(QWidget* parent) : QStatusBar(parent) {
  // A temporary message would hide the progress bar and Stop, which sit in the message pane.
  connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
    // clearMessage emits messageChanged again with an empty text, so the isEmpty test is what ends
    // the recursion.
    if (progressMode_ && !text.isEmpty()) clearMessage();
  });
}

void CProgressStatusBar::BeginProgressMode() {
  // The flag goes up first, so a message arriving from here on is wiped by the constructor's
  // handler; the call below removes one that is already showing.
  progressMode_ = true;
  clearMessage();
}

void CProgressStatusBar::EndProgressMode() {
  clearMessage();
  progressMode_ = false;
}

CZoomSlider::CZoomSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
  setToolTip(QStringLiteral("Change zoom level."));
}

void CZoomSlider::Setup(int position, int maximum, int minimum, int tickDivisor) {
  setRange(minimum, maximum);
  // Integer division: a range of 1 to 100 with a divisor of 10 gives an interval of 9. A divisor
  // of 0 leaves the interval as it was.
  if (tickDivisor > 0) setTickInterval((maximum - minimum) / tickDivisor);
  if (sliderPosition() != position) setValue(position);
}

CFxSlider::CFxSlider(QWidget* parent) : QSlider(Qt::Vertical, parent) {}

void CFxSlider::Setup(int value, int maximum, int minimum, int tickDivisor) {
  // Qt's vertical slider already has its maximum at the top; invert so the pages' arithmetic holds.
  setInvertedAppearance(true);
  setRange(minimum, maximum);
  if (tickDivisor > 0) setTickInterval((maximum - minimum) / tickDivisor);
  // Mirrors the value within the range: from 0 to 100, a value of 30 becomes position 70, and
  // Value() undoes it with the same formula.
  const int position = maximum + minimum - value;
  if (sliderPosition() != position) setValue(position);
}

namespace {

// Paints one image at the painter's current origin, within 16 by 15 pixels. An id without a case
// gets a plain rectangle.
void drawIcon(QPainter& p, unsigned id) {
  const QColor ink(0, 0, 0), paper(255, 255, 255), accent(0, 0, 160), red(200, 0, 0), green(0, 128, 0);
  p.setPen(QPen(ink, 1));
  auto page = [&](int x, int y) {
    p.setBrush(paper);
    p.drawRect(x, y, 8, 10);
  };
  auto triangle = [&](QPointF a, QPointF b, QPointF c, QColor fill) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    p.fillPath(path, fill);
  };
  switch (id) {
    case ID_FILE_NEW: page(4, 2); break;  // New
    case ID_FILE_OPEN:                    // Open: a folder
      p.setBrush(QColor(230, 200, 80));
      p.drawRect(1, 4, 13, 9);
      p.drawLine(1, 4, 5, 2);
      break;
    case ID_FILE_SAVE:  // Save: a disk
      p.setBrush(accent);
      p.drawRect(1, 1, 13, 13);
      p.fillRect(4, 2, 7, 5, paper);
      break;
    case ID_FILE_SAVE_AS:  // Save As: a disk with a page
      p.setBrush(accent);
      p.drawRect(1, 3, 10, 10);
      page(7, 1);
      break;
    case ID_EDIT_UNDO:  // Undo: a hooked arrow
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: this
      // arc starts at the top and sweeps 200 degrees clockwise.
      p.drawArc(3, 3, 10, 9, 90 * 16, -200 * 16);
      triangle({1, 4}, {6, 1}, {6, 7}, ink);
      break;
    case ID_EDIT_COPY:  // Copy
      page(1, 1);
      page(6, 4);
      break;
    case ID_EDIT_PASTE:  // Paste: a board with a page
      p.setBrush(QColor(170, 120, 60));
      p.drawRect(1, 2, 10, 12);
      page(6, 4);
      break;
    case ID_MIX_PASTE:  // Mix Paste: two waves
      p.setPen(QPen(accent, 1));
      p.drawPolyline(QPolygon({QPoint(0, 5), QPoint(3, 1), QPoint(7, 8), QPoint(11, 1), QPoint(15, 5)}));
      p.setPen(QPen(red, 1));
      p.drawPolyline(QPolygon({QPoint(0, 10), QPoint(4, 14), QPoint(8, 7), QPoint(12, 14), QPoint(15, 10)}));
      break;
    case ID_PLAY_CLIPBOARD:  // Play Clipboard: a page and a play mark
      page(0, 2);
      triangle({8, 3}, {15, 7.5}, {8, 12}, green);
      break;
    case ID_APP_ABOUT:  // About: an "i"
      p.setBrush(accent);
      p.drawEllipse(1, 0, 13, 13);
      p.fillRect(7, 5, 2, 6, paper);
      p.fillRect(7, 2, 2, 2, paper);
      break;
    case ID_CONTEXT_HELP:  // Help: an arrow and a "?"
      triangle({0, 0}, {0, 10}, {6, 6}, ink);
      p.drawText(QRect(7, 0, 9, 15), Qt::AlignCenter, QStringLiteral("?"));
      break;
    case ID_RECORD:  // Record
      p.setBrush(red);
      p.drawEllipse(3, 2, 10, 10);
      break;
    case ID_PLAY: triangle({4, 1}, {13, 7.5}, {4, 14}, green); break;  // Play
    case ID_PAUSE:                                                     // Pause
      p.fillRect(4, 2, 3, 11, ink);
      p.fillRect(9, 2, 3, 11, ink);
      break;
    case ID_STOP: p.fillRect(3, 2, 10, 10, ink); break;  // Stop
    case ID_REWIND_CURSOR:                               // Rewind cursor
      p.fillRect(2, 2, 2, 11, ink);
      triangle({13, 2}, {4, 7.5}, {13, 13}, ink);
      break;
    case ID_CURSOR_TO_END:  // Cursor to end
      triangle({2, 2}, {11, 7.5}, {2, 13}, ink);
      p.fillRect(12, 2, 2, 11, ink);
      break;
    default: p.drawRect(2, 2, 11, 10); break;
  }
}

}  // namespace

QPixmap ToolBarStrip(const std::vector<unsigned>& ids) {
  int count = 0;
  // Zero ids take no cell, here or in the loop below: {5, 0, 7} gives a strip 32 pixels wide with
  // the image for 7 at x = 16.
  for (unsigned id : ids) count += id != 0;
  // An empty list still gets one cell, because a pixmap of width 0 is null and cannot be painted
  // on.
  QPixmap strip(16 * std::max(count, 1), 15);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  int i = 0;
  for (unsigned id : ids) {
    if (id == 0) continue;
    // Restoring undoes the translation and also the pen and brush drawIcon leaves set; otherwise
    // the next image could be filled with this one's colour.
    p.save();
    p.translate(16 * i++, 0);
    drawIcon(p, id);
    p.restore();
  }
  return strip;
}

}  // namespace waveedit
