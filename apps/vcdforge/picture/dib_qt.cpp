/*
 * Turns a bitmap into a 32-bit QImage and paints it plain, scaled or sunk into a raised cell. The
 * pictures all pass through DibToQImage, and its null result is the one sign that there is nothing
 * to draw: DrawDib answers false, CreateDeviceBitmap reports 0 x 0, and DrawInFrame shows the icon
 * instead. Both framing functions save the painter and restore it, so the caller's pen and hints
 * survive. Only the icon is kept between calls.
 */
#include "apps/vcdforge/picture/dib_qt.h"

#include <QPainter>

#include <cstdlib>
#include <cstring>

#include "apps/vcdforge/model/drives.h"

namespace vcdforge {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
  // Copied rather than read through a cast pointer, since p need not be aligned for a 32-bit read.
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The program's icon, drawn: a strip of film.
const QImage& programIcon() {
  // Drawn once, at the first call; later calls get a reference to the same image.
  static const QImage icon = [] {
    QImage i(32, 32, QImage::Format_RGB32);
    i.fill(qRgb(255, 255, 255));
    QPainter p(&i);
    p.fillRect(2, 6, 28, 20, QColor(32, 32, 32));
    for (int x = 4; x < 28; x += 6) {
      p.fillRect(x, 8, 3, 2, QColor(255, 255, 255));
      p.fillRect(x, 22, 3, 2, QColor(255, 255, 255));
    }
    p.fillRect(5, 12, 22, 8, QColor(96, 160, 224));
    return i;
  }();
  return icon;
}

}  // namespace

const QImage& ProgramIcon() { return programIcon(); }

QImage DibToQImage(const CDib& dib) {
  const std::uint8_t* h = dib.Header();
  // Offset 16 of the header is the compression field, where 0 means plain pixels; the loop below
  // can read no other kind.
  if (!h || !dib.Bits() || le32(h + 16) != 0) return {};
  // A top-down bitmap carries a negative height, so the sign is dropped here and Row(y) is left to
  // find the row.
  const int width = dib.Width(), height = std::abs(dib.Height()), bits = dib.BitCount();
  QImage img(width, height, QImage::Format_RGB32);
  if (img.isNull()) return {};
  const int entries = static_cast<int>(dib.ColorTableSize() / 4);
  auto entry = [&](int i) {
    // A pixel may name a colour beyond a short table: index 200 with 16 entries comes out black
    // instead of reading past the end.
    if (i >= entries) return qRgb(0, 0, 0);
    const RgbQuad q = dib.TableEntry(i);
    return qRgb(q.red, q.green, q.blue);
  };
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* r = dib.Row(y);
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x) {
      switch (bits) {
        case 32: out[x] = qRgb(r[4 * x + 2], r[4 * x + 1], r[4 * x]); break;
        case 24: out[x] = qRgb(r[3 * x + 2], r[3 * x + 1], r[3 * x]); break;
        case 16: {
          const int v = r[2 * x] | r[2 * x + 1] << 8;
          // Five bits per colour, red highest. 0x7C00 gives red 31, and 31 << 3 is 248, so full
          // brightness comes out as 248, not 255.
          out[x] = qRgb(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
          break;
        }
        case 8: out[x] = entry(r[x]); break;
        // The left pixel of each pair is in the high half of the byte: 0x1F gives entry 1, then
        // entry 15.
        case 4: out[x] = entry(x % 2 ? r[x / 2] & 0x0F : r[x / 2] >> 4); break;
        // The leftmost pixel is the top bit: x = 9 reads byte 1, shifted right by 6.
        default: out[x] = entry((r[x / 8] >> (7 - x % 8)) & 1); break;
      }
    }
  }
  return img;
}

QImage CreateDeviceBitmap(const CDib& dib, QSize* size) {
  QImage img;
  if (dib.BitCount() == 1) {
    CDib mono(dib);
    // Set on the copy, so the bit alone decides black or white. With its own colours, a dark red
    // and a dark green could both fall on the black side of the threshold.
    mono.SetColors(RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0});
    img = DibToQImage(mono);
    if (!img.isNull()) img = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  } else {
    img = DibToQImage(dib);
  }
  if (size) *size = img.isNull() ? QSize(0, 0) : img.size();
  return img;
}

bool DrawDib(QPainter& dc, const CDib& dib, int x, int y, int width, int height) {
  const QImage img = DibToQImage(dib);
  if (img.isNull()) return false;
  // Only the width is tested; with 0 the height is ignored.
  if (width == 0)
    dc.drawImage(x, y, img);
  else
    dc.drawImage(QRect(x, y, width, height), img);
  return true;
}

void DrawSunkenFrame(QPainter& dc, const QRect& r, const FrameColours& colours) {
  // Windows-style rectangle: right and bottom lie just outside.
  const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, false);
  dc.setPen(QPen(colours.shadow, 0));
  dc.drawLine(left - 2, bottom + 1, left - 2, top - 2);
  dc.drawLine(left - 2, top - 2, right + 1, top - 2);
  // Drawn after the shadow, so the two corners that the lines share, bottom left and top right,
  // take the highlight.
  dc.setPen(QPen(colours.highlight, 0));
  dc.drawLine(right + 1, top - 2, right + 1, bottom + 1);
  dc.drawLine(right + 1, bottom + 1, left - 2, bottom + 1);
  dc.setPen(QPen(Qt::black, 0));
  dc.drawLine(left - 1, bottom, left - 1, top - 1);
  dc.drawLine(left - 1, top - 1, right, top - 1);
  dc.restore();
}

bool DrawInFrame(QPainter& dc, const CDib& dib, int x, int y, int width, int height, int flags, bool highlighted,
                 const FrameColours& colours) {
  const bool empty = DibToQImage(dib).isNull();
  int pw = empty ? 32 : dib.Width();
  int ph = empty ? 32 : std::abs(dib.Height());
  bool scaled = false;
  // A cell 40 wide leaves 31 for the picture; one of exactly 31 is not scaled.
  if (!empty && (pw > width - 9 || ph > height - 9)) {
    Size fit;
    FitSize(fit, Size{pw, ph}, Size{width - 9, height - 9});
    pw = fit.cx;
    ph = fit.cy;
    scaled = true;
  }
  // An odd remainder rounds up: 9 spare pixels put the picture 5 from the edge. Without the flag
  // it starts 4 pixels in, which leaves room for the three lines around it.
  const int px = (flags & kCentreHorizontally) ? x + (width - pw + 1) / 2 : x + 4;
  const int py = (flags & kCentreVertically) ? y + (height - ph + 1) / 2 : y + 4;
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, false);
  dc.fillRect(QRect(x, y, width, height), highlighted ? HighlightedCellColour() : colours.face);
  if (empty)
    dc.drawImage(px, py, programIcon());
  else if (scaled)
    DrawDib(dc, dib, px, py, pw, ph);
  else
    DrawDib(dc, dib, px, py, 0, 0);
  // The picture sunk into the cell, the cell raised by a face line inside a black one.
  dc.setPen(QPen(colours.shadow, 0));
  dc.drawLine(px - 1, py + ph, px - 1, py - 1);
  dc.drawLine(px - 1, py - 1, px + pw, py - 1);
  dc.setPen(QPen(colours.highlight, 0));
  dc.drawLine(px + pw, py - 1, px + pw, py + ph);
  dc.drawLine(px + pw, py + ph, px - 1, py + ph);
  dc.setPen(QPen(colours.face, 0));
  dc.drawRect(x + 1, y + 1, width - 3, height - 3);
  dc.setPen(QPen(Qt::black, 0));
  // A one-pixel pen covers one pixel more than the given size, so width - 1 ends on the cell's
  // last column.
  dc.drawRect(x, y, width - 1, height - 1);
  dc.restore();
  return !empty;
}

}  // namespace vcdforge
