/*
 * Draws a scanned picture with a crop rectangle over it and lets the mouse move or resize that
 * rectangle. The crop is held twice, in window pixels (crop_) and in scan units (cropUnits_), with
 * image_ and bed_ as the two scales. A drag changes the pixels, which are limited and then
 * converted to units; the owner is told through OnCropUnitsChanged, and what QueryCropUnits
 * answers is stored. Configuring or resizing goes the other way, from units to pixels, and needs
 * image_ sized first.
 */
#include "apps/scansrc/ui/preview.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "platform/core/byte_order.h"

namespace le = platform::le;

namespace scansrc::ui {

QImage DibToImage(std::span<const std::uint8_t> dib) {
  if (dib.size() < 40 || le::get32(dib.data()) != 40) return {};
  const auto w = static_cast<std::int32_t>(le::get32(dib.data() + 4));
  const auto h = static_cast<std::int32_t>(le::get32(dib.data() + 8));
  const std::uint16_t bits = le::get16(dib.data() + 14);
  if (w <= 0 || h <= 0 || w > 20000 || h > 20000 || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) return {};
  std::uint32_t colours = le::get32(dib.data() + 32);
  // A colour count of zero stands for the full table, so 4 bits give 16 entries.
  if (!colours && bits != 24) colours = 1u << bits;
  // Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, rounded up to 256, so 32 bytes.
  const std::uint64_t row = ((std::uint64_t(w) * bits + 31) & ~std::uint64_t(31)) / 8;
  const std::uint64_t at = 40 + std::uint64_t(colours) * 4;
  // The sums are made in 64 bits, so large header values do not wrap. The loops below do no bounds
  // checks of their own and rely on this test.
  if (colours > 256 || at + row * h > dib.size()) return {};
  QImage img(w, h, QImage::Format_RGB32);
  const std::uint8_t* table = dib.data() + 40;
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* s = dib.data() + at + std::uint64_t(h - 1 - y) * row;
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (std::int32_t x = 0; x < w; ++x) {
      if (bits == 24) {
        d[x] = qRgb(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
        continue;
      }
      const std::int64_t bit = std::int64_t(x) * bits;
      // The leftmost pixel sits in the high bits. With 4 bits, x = 3 starts at bit 12, so byte 1
      // is shifted by 8 - 4 - 4 = 0 and its low half is taken.
      const unsigned i = (s[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      // The table may be shorter than the bit depth allows; an index past its end takes the last
      // entry. Entries are stored blue, green, red.
      const std::uint8_t* e = table + 4 * std::min<unsigned>(i, colours - 1);
      d[x] = qRgb(e[2], e[1], e[0]);
    }
  }
  return img;
}

CPreview::CPreview(QWidget* parent) : QWidget(parent) {
  // Moves have to arrive with no button down too, as the cursor shape and hit_ are set from them.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CPreview::~CPreview() {
  if (dib_) platform::twain::TwainFree(dib_);
}

void CPreview::Configure(int handleSize, Rect cropUnits, Rect bedUnits) {
  bed_ = bedUnits;
  cropUnits_ = cropUnits;  // what the query answers when no owner keeps the crop
  OnCropUnitsChanged(cropUnits);
  cropUnits_ = QueryCropUnits();
  // The image rectangle is sized before unitsToPixels, which scales by it. A bed height of zero
  // passes 0, which selects the default proportions.
  setAspect(bed_.bottom ? static_cast<float>(bed_.right) / static_cast<float>(bed_.bottom) : 0.0f);
  unitsToPixels();
  handleSize_ = handleSize >= 10 ? 10 : handleSize;
  update();
}

// The limits are measured from the old rectangle, and the result is converted back, so the stored
// units may differ from those passed in.
void CPreview::SetCrop(Rect cropUnits) {
  const Rect before = crop_;
  cropUnits_ = cropUnits;
  unitsToPixels();
  clampAgainst(before);
  pixelsToUnits();
  if (!(crop_ == before)) update();
}

void CPreview::SetImage(platform::twain::TW_HANDLE dib) {
  // Being handed the block already held must not free it; the picture is then simply decoded
  // again.
  if (dib_ && dib_ != dib) platform::twain::TwainFree(dib_);
  dib_ = dib;
  picture_ = DibToImage(platform::twain::TwainLock(dib));
  setAspect(bed_.bottom ? static_cast<float>(bed_.right) / static_cast<float>(bed_.bottom) : 0.0f);
  update();
}

// r is width over height. Up to 1 the image takes the full window height, above 1 the full width:
// a bed of 6000 by 12000 in a window 400 high is 200 wide, and one of 12000 by 6000 in a window
// 400 wide is 200 high.
void CPreview::setAspect(float r) {
  const Rect before = crop_;
  const int clientRight = width(), clientBottom = height();
  if (r > 0 && r <= 1) {
    aspect_ = r;
    image_.right = static_cast<std::int16_t>(static_cast<float>(clientBottom) * r);
    image_.bottom = clientBottom;
  } else {
    aspect_ = r == 0 ? 17.0f / 22.0f : 1.0f / r;
    image_.right = clientRight;
    image_.bottom = static_cast<std::int16_t>(static_cast<float>(clientRight) * aspect_);
  }
  image_.left = image_.top = 0;
  clampAgainst(before);
}

// Right and bottom are exclusive in units but name the last pixel in pixels, hence the 1 taken off
// here and added again in pixelsToUnits. With a bed of 1000 units on 100 pixels, 200 to 600
// becomes 20 to 59, and that converts back to 200 and 600.
void CPreview::unitsToPixels() {
  const float ir = static_cast<float>(image_.right), ib = static_cast<float>(image_.bottom);
  const float br = bed_.right ? static_cast<float>(bed_.right) : 1.0f,
              bb = bed_.bottom ? static_cast<float>(bed_.bottom) : 1.0f;
  crop_.left = static_cast<int>(ir * static_cast<float>(cropUnits_.left) / br);
  crop_.top = static_cast<int>(static_cast<float>(cropUnits_.top) * ib / bb);
  crop_.right = static_cast<int>(static_cast<float>(cropUnits_.right - 1) * ir / br);
  crop_.bottom = static_cast<int>(static_cast<float>(cropUnits_.bottom - 1) * ib / bb);
}

void CPreview::pixelsToUnits() {
  const float ir = image_.right ? static_cast<float>(image_.right) : 1.0f,
              ib = image_.bottom ? static_cast<float>(image_.bottom) : 1.0f;
  const float br = static_cast<float>(bed_.right), bb = static_cast<float>(bed_.bottom);
  Rect u;
  u.left = static_cast<int>(br * static_cast<float>(crop_.left) / ir);
  u.right = static_cast<int>(static_cast<float>(crop_.right + 1) * br / ir);
  u.bottom = static_cast<int>(static_cast<float>(crop_.bottom + 1) * bb / ib);
  u.top = static_cast<int>(static_cast<float>(crop_.top) * bb / ib);
  cropUnits_ = u;
  OnCropUnitsChanged(u);
  cropUnits_ = QueryCropUnits();
}

// Keeps each edge 40 pixels from the opposite edge of r, the crop before the change, and then
// inside the image; the image limit comes last and wins. With r.right at 220, a left edge dragged
// to 200 ends at 180.
void CPreview::clampAgainst(const Rect& r) {
  crop_.top = std::max(std::min(crop_.top, r.bottom - 40), image_.top);
  crop_.bottom = std::min(std::max(crop_.bottom, r.top + 40), image_.bottom - 1);
  crop_.right = std::min(std::max(crop_.right, r.left + 40), image_.right - 1);
  crop_.left = std::max(std::min(crop_.left, r.right - 40), image_.left);
}

// Moves without resizing: the leading edge stops at the image border and the other follows at the
// old distance. From left = 5, a dx of -8 gives left = 0.
void CPreview::moveBy(int dx, int dy) {
  const int w = crop_.right - crop_.left, h = crop_.bottom - crop_.top;
  if (dx < 1) {
    const int left = crop_.left + dx >= image_.left ? crop_.left + dx : image_.left;
    if (left != crop_.left) crop_.left = left, crop_.right = left + w;
  } else {
    const int right = image_.right - 1 >= crop_.right + dx ? crop_.right + dx : image_.right - 1;
    if (right != crop_.right) crop_.right = right, crop_.left = right - w;
  }
  if (dy < 1) {
    const int top = crop_.top + dy >= image_.top ? crop_.top + dy : image_.top;
    if (top != crop_.top) crop_.top = top, crop_.bottom = top + h;
  } else {
    const int bottom = image_.bottom - 1 >= crop_.bottom + dy ? crop_.bottom + dy : image_.bottom - 1;
    if (bottom != crop_.bottom) crop_.bottom = bottom, crop_.top = bottom - h;
  }
}

// The order is top left, top right, bottom right, bottom left; HitTest numbers its codes 1 to 4 by
// it.
std::array<Rect, 4> CPreview::handles() const {
  const int hs = handleSize_;
  const Rect& m = crop_;
  return {Rect{m.left + 1, m.top + 1, m.left + 1 + hs, m.top + 1 + hs},
          Rect{m.right - hs - 1, m.top + 1, m.right - 1, m.top + 1 + hs},
          Rect{m.right - hs - 1, m.bottom - hs - 1, m.right - 1, m.bottom - 1},
          Rect{m.left + 1, m.bottom - hs - 1, m.left + 1 + hs, m.bottom - 1}};
}

// Answers 6 outside the window, 0 beside the image, 5 on the image outside the crop, 1 to 4 on a
// handle, 7 to 10 on the top, bottom, left or right edge, and 11 inside the crop. mouseMoveEvent
// uses the code as cursor index and drag case, so the numbers must stay in step. Handles are
// tested last and so win over the edges they overlap.
int CPreview::HitTest(QPoint p) const {
  const int x = p.x(), y = p.y();
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 6;
  if (x < image_.left || y < image_.top || x >= image_.right || y >= image_.bottom) return 0;
  int code = 5;
  const Rect& m = crop_;
  if (x >= m.left && x < m.right && y >= m.top && y < m.bottom) {
    if (m.left - 8 < x && x < m.left + 8)
      code = 9;
    else if (m.right - 8 < x && x < m.right + 8)
      code = 10;
    else if (m.top - 8 < y && y < m.top + 8)
      code = 7;
    else if (m.bottom - 8 < y && y < m.bottom + 8)
      code = 8;
    else
      code = 11;
  }
  const auto hs = handles();
  static constexpr int codes[] = {1, 2, 3, 4};
  for (int i = 0; i < 4; ++i)
    if (x >= hs[i].left && x < hs[i].right && y >= hs[i].top && y < hs[i].bottom) return codes[i];
  return code;
}

void CPreview::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (!dragging_) {
    hit_ = HitTest(p);
    if (hit_ != 11 && fixedCrop && fixedCrop()) hit_ = 0;
    static const Qt::CursorShape shapes[] = {Qt::ArrowCursor,     Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                             Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::CrossCursor,
                                             Qt::ArrowCursor,     Qt::SizeVerCursor,   Qt::SizeVerCursor,
                                             Qt::SizeHorCursor,   Qt::SizeHorCursor,   Qt::SizeAllCursor};
    setCursor(shapes[hit_]);
    return;
  }
  // The first move after a press has no earlier point, so it shifts the crop by nothing.
  const int dx = hasLast_ ? p.x() - last_.x() : 0, dy = hasLast_ ? p.y() - last_.y() : 0;
  hasLast_ = true;
  last_ = p;
  const Rect before = crop_;
  switch (hit_) {
    case 1: crop_.left = p.x(), crop_.top = p.y(); break;
    case 2: crop_.right = p.x(), crop_.top = p.y(); break;
    case 3: crop_.right = p.x(), crop_.bottom = p.y(); break;
    case 4: crop_.left = p.x(), crop_.bottom = p.y(); break;
    case 7: crop_.top = p.y(); break;
    case 8: crop_.bottom = p.y(); break;
    case 9: crop_.left = p.x(); break;
    case 10: crop_.right = p.x(); break;
    case 11: moveBy(dx, dy); break;
    // Codes 0, 5 and 6 offer nothing to drag, so a press there is given up at the first move.
    default: dragging_ = false; return;
  }
  // moveBy keeps the size and the image limits itself; only resizing needs the clamp.
  if (hit_ != 11) clampAgainst(before);
  if (!(crop_ == before)) update();
  OnTrack(p.x(), p.y());
  pixelsToUnits();
}

void CPreview::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = true;
  hasLast_ = false;
}

void CPreview::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && dragging_) {
    dragging_ = false;
    pixelsToUnits();
  }
}

void CPreview::resizeEvent(QResizeEvent*) {
  // Before Configure there is no bed to scale by. Afterwards the pixels are made anew from the
  // units, so repeated resizing does not add up rounding errors in the crop.
  if (bed_.right || bed_.bottom) {
    setAspect(bed_.bottom ? static_cast<float>(bed_.right) / static_cast<float>(bed_.bottom) : 0.0f);
    unitsToPixels();
  }
}

void CPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  // The pattern brush paints only its lines, so the white fill before it is needed.
  p.fillRect(rect(), QBrush(Qt::black, Qt::BDiagPattern));
  const QRect img(image_.left, image_.top, image_.right - image_.left, image_.bottom - image_.top);
  p.fillRect(img, Qt::white);
  p.setPen(Qt::black);
  p.drawLine(image_.right - 1, image_.top, image_.right - 1, image_.bottom - 1);
  p.drawLine(image_.right - 1, image_.bottom - 1, image_.left - 1, image_.bottom - 1);
  p.drawLine(width() - 1, 0, width() - 1, height() - 1);
  p.drawLine(width() - 1, height() - 1, 0, height() - 1);
  if (!picture_.isNull()) p.drawImage(img, picture_);
  // The marquee and its handles invert what lies under them.
  p.setCompositionMode(QPainter::CompositionMode_Difference);
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(QPoint(crop_.left, crop_.top), QPoint(crop_.right - 1, crop_.bottom - 1)));
  for (const Rect& h : handles()) p.fillRect(QRect(h.left, h.top, h.right - h.left, h.bottom - h.top), Qt::white);
}

}  // namespace scansrc::ui
