// CDib on Qt's paint devices: drawing, thumbnail cells, device bitmaps and reading a device's
// bitmap back.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSize>

#include <cstring>

#include "apps/pcdforge/picture/dib.h"

#include "platform/core/byte_order.h"

namespace photocd {
namespace {

using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

// The 16 colours a 4-bit device bitmap is read back in.
const QList<QRgb>& vgaColours() {
  // A colour's position in this list is the 4-bit value stored for it, and the same list becomes
  // the bitmap's table, so it needs exactly the 16 entries that depth has.
  static const QList<QRgb> t = {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
                                qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
                                qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
                                qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
  return t;
}

// The program's icon, drawn: a framed landscape.
const QImage& programIcon() {
  // Painted on the first call and shared afterwards; the 32 by 32 size is repeated in
  // DrawThumbnailCell's centring arithmetic.
  static const QImage icon = [] {
    QImage i(32, 32, QImage::Format_RGB32);
    i.fill(qRgb(255, 255, 255));
    QPainter p(&i);
    p.fillRect(3, 5, 26, 22, QColor(0, 0, 128));
    p.fillRect(5, 7, 22, 12, QColor(96, 160, 224));
    p.fillRect(5, 19, 22, 6, QColor(32, 128, 32));
    p.fillRect(20, 9, 4, 4, QColor(255, 224, 0));
    return i;
  }();
  return icon;
}

}  // namespace

// DibFits has to come first: only after it passes may the header fields, table and rows be read
// without going past the block. Every depth is decoded to 32-bit colour, so the drawing code
// handles one format.
QImage DibToImage(const std::uint8_t* d, std::size_t length) {
  if (!DibFits(d, length) || get32(d + 16) != 0) return {};
  const auto width = static_cast<int>(get32(d + 4)), height = static_cast<int>(get32(d + 8));
  const int bits = d[14] | d[15] << 8;
  const int entries = DibColourEntries(bits);
  const std::uint8_t* table = d + 40;
  // A 24-bit picture has no table, so its rows start at byte 40; at 8 bits they start at 40 + 4 *
  // 256 = 1064.
  const std::uint8_t* rows = table + 4 * entries;
  const std::uint32_t stride = DibStride(width, bits);
  QImage img(width, height, QImage::Format_RGB32);
  if (img.isNull()) return {};
  // Table entries are stored blue, green, red, so the bytes are picked in reverse for qRgb.
  auto entry = [&](unsigned i) {
    if (i >= static_cast<unsigned>(entries)) return qRgb(0, 0, 0);
    return qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]);
  };
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* r = rows + std::size_t(height - 1 - y) * stride;  // bottom row first
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x) {
      switch (bits) {
        case 24: out[x] = qRgb(r[3 * x + 2], r[3 * x + 1], r[3 * x]); break;
        case 8: out[x] = entry(r[x]); break;
        // The left pixel of a pair sits in the high half: byte 0xA3 gives index 10, then index 3.
        case 4: out[x] = entry(x % 2 ? r[x / 2] & 0x0F : r[x / 2] >> 4); break;
        // The leftmost pixel is the top bit: pixel 10 is in byte 1, shifted right by 5.
        default: out[x] = entry((r[x / 8] >> (7 - x % 8)) & 1); break;
      }
    }
  }
  return img;
}

// A null image is how the drawing methods below recognise a picture they can't show.
QImage CDib::ToImage() const { return DibToImage(Data(), data_.size()); }

// Everything is built in a separate picture and assigned at the end, so a failure on the way
// leaves this one empty with only its status set.
CDib::CDib(const QImage& device, int bitCount, bool compress) {
  (void)compress;  // the device answers no compressed size, so rows stay as they are
  if (device.isNull()) {
    status_ = badArguments;
    return;
  }
  // This must precede the size constructor, which rounds odd counts up: 5 would become 8 there,
  // while here it becomes the device's own depth, 24 for a 32-bit image.
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24)
    bitCount = device.depth() == 1 ? 1 : device.depth() == 8 ? 8 : 24;
  const int w = device.width(), h = device.height();
  CDib made(w, h, bitCount, nullptr, false);
  if (made.Length() == 0) {
    status_ = made.status_;
    return;
  }
  std::uint8_t* b = made.data_.data();
  // An image size of zero is allowed for uncompressed rows.
  put32(b + 20, 0);
  QImage src;
  // No dithering: a pixel takes the nearest table colour whatever its neighbours are.
  const Qt::ImageConversionFlags exact = Qt::ThresholdDither | Qt::AvoidDither;
  switch (bitCount) {
    // Even 1-bit output goes through one byte per pixel, so the loop below can pack it; black
    // first makes index 1 white.
    case 1: src = device.convertToFormat(QImage::Format_Indexed8, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, exact); break;
    case 4: src = device.convertToFormat(QImage::Format_Indexed8, vgaColours(), exact); break;
    case 8: src = device.convertToFormat(QImage::Format_Indexed8, exact); break;
    default: src = device.convertToFormat(QImage::Format_RGB32); break;
  }
  if (src.isNull()) {
    status_ = noMemory;
    return;
  }
  if (bitCount <= 8) {
    const auto table = src.colorTable();
    const int entries = DibColourEntries(bitCount);
    // Qt's table may be shorter than the bitmap's, so both lengths bound the copy.
    for (int i = 0; i < entries && i < table.size(); ++i) {
      b[40 + 4 * i] = static_cast<std::uint8_t>(qBlue(table[i]));
      b[41 + 4 * i] = static_cast<std::uint8_t>(qGreen(table[i]));
      b[42 + 4 * i] = static_cast<std::uint8_t>(qRed(table[i]));
    }
    // Capped because a header claiming more than 256 colours is refused when the block is loaded
    // again.
    if (bitCount == 8) put32(b + 32, static_cast<std::uint32_t>(std::min<qsizetype>(table.size(), 256)));
  }
  const std::uint32_t stride = DibStride(w, bitCount);
  std::uint8_t* rows = made.Bits();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* r = rows + std::size_t(h - 1 - y) * stride;
    const uchar* s = src.constScanLine(y);
    for (int x = 0; x < w; ++x) {
      switch (bitCount) {
        case 24: {
          const QRgb c = reinterpret_cast<const QRgb*>(s)[x];
          r[3 * x] = static_cast<std::uint8_t>(qBlue(c));
          r[3 * x + 1] = static_cast<std::uint8_t>(qGreen(c));
          r[3 * x + 2] = static_cast<std::uint8_t>(qRed(c));
          break;
        }
        case 8: r[x] = s[x]; break;
        // The OR keeps the neighbour already in the byte, so the rows have to start zeroed.
        // Indexes 5 and 12 become 0x5C.
        case 4: r[x / 2] |= static_cast<std::uint8_t>(x % 2 ? s[x] & 0x0F : (s[x] & 0x0F) << 4); break;
        default:
          if (s[x]) r[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
          break;
      }
    }
  }
  // One colour plane; the catalogue writer multiplies this field by the bit count.
  put16(b + 12, 1);
  *this = std::move(made);
}

bool CDib::Draw(QPainter& dc, int x, int y, int width, int height) const {
  const QImage img = ToImage();
  if (img.isNull()) return false;
  // A zero width replaces the height as well, whatever the caller passed for it.
  if (width == 0) width = img.width(), height = img.height();
  dc.drawImage(QRect(x, y, width, height), img);
  return true;
}

// Fills the background as up to four bands around the picture, then draws the picture, its frame
// and last the cell border. An empty picture counts as cell-sized, which makes both offsets zero.
int CDib::DrawThumbnailCell(QPainter& dc, int x, int y, int cw, int ch, int centre, bool selected) const {
  const QImage img = ToImage();
  const bool empty = img.isNull();
  const int pw = empty ? cw : img.width(), ph = empty ? ch : img.height();
  // The odd pixel goes to the left: a 61-pixel picture in a 100-pixel cell gets 20 before it and
  // 19 after.
  const int ox = centre & 1 ? (cw - pw + 1) / 2 : 0;
  const int oy = centre & 2 ? (ch - ph + 1) / 2 : 0;
  const QPalette pal;
  const QColor back = selected ? QColor(166, 202, 240) : pal.color(QPalette::Button);
  const QColor shadow = pal.color(QPalette::Dark), light = pal.color(QPalette::Light);
  const int px = x + ox, py = y + oy;
  const int in = x + 1, inRight = x + cw - 1, inBottom = y + ch - 1;  // inside the cell border
  auto band = [&](int l, int t, int r, int b) {
    if (r > l && b > t) dc.fillRect(QRect(l, t, r - l, b - t), back);
  };
  // The cell border and the picture's frame take one pixel each, so an offset of 3 is the first
  // that leaves a gap to fill.
  if (oy > 2) band(in, y + 1, inRight, py - 1);
  band(in, py + ph + 1, inRight, inBottom);
  if (ox > 2) band(in, py - 1, px - 1, py + ph + 1);
  if (px + pw + 1 < inRight) band(px + pw + 1, py - 1, inRight, py + ph + 1);
  if (empty) {
    // With no picture the whole inside of the cell is filled again, and the icon goes on top.
    band(in, y + 1, inRight, inBottom);
    dc.drawImage(x + (cw - 32) / 2, y + (ch - 32) / 2, programIcon());
  } else {
    dc.drawImage(px, py, img);
    // Sunken frame one pixel outside the picture.
    dc.fillRect(QRect(px - 1, py - 1, pw + 2, 1), shadow);
    dc.fillRect(QRect(px - 1, py - 1, 1, ph + 2), shadow);
    dc.fillRect(QRect(px - 1, py + ph, pw + 2, 1), light);
    dc.fillRect(QRect(px + pw, py - 1, 1, ph + 2), light);
  }
  // Drawn last so that the raised border stays visible where a picture reaches the cell's edge.
  dc.fillRect(QRect(x, y, cw, 1), light);
  dc.fillRect(QRect(x, y, 1, ch), light);
  dc.fillRect(QRect(x, y + ch - 1, cw, 1), shadow);
  dc.fillRect(QRect(x + cw - 1, y, 1, ch), shadow);
  return 1;
}

QPixmap CDib::CreateDeviceBitmap(QSize* size) const {
  const QImage img = ToImage();
  // The size is written even on failure, as 0 by 0, so the caller's variable is set either way.
  if (size) *size = img.isNull() ? QSize(0, 0) : img.size();
  if (img.isNull()) return {};
  // A 1-bit picture keeps black and white whatever its table says.
  if (bitCount_ == 1) {
    // Reads the bits directly, a set bit being white; a table listing white first would otherwise
    // swap the two. ToImage has already checked that the rows fit.
    QImage mono(img.size(), QImage::Format_RGB32);
    const std::uint8_t* rows = Bits();
    const std::uint32_t stride = DibStride(img.width(), 1);
    for (int yy = 0; yy < img.height(); ++yy)
      for (int xx = 0; xx < img.width(); ++xx)
        mono.setPixel(xx, yy,
                      (rows[std::size_t(img.height() - 1 - yy) * stride + xx / 8] >> (7 - xx % 8)) & 1
                          ? qRgb(255, 255, 255)
                          : qRgb(0, 0, 0));
    return QPixmap::fromImage(mono);
  }
  return QPixmap::fromImage(img);
}

}  // namespace photocd
