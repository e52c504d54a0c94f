/*
 * Turns packed bitmaps, stored by id, into pixmaps and paints pictures in two widgets. A bitmap
 * goes from CBitmapResources through LoadMappedBitmap, which recolours a private copy of the
 * bytes, to CPictureCtrl, which centres it at its own size. CFramedPicture instead owns a CDib and
 * scales it to its frame while painting, so a paint event can change the picture it holds.
 */
#include "apps/pcdforge/ui/bitmaps.h"

#include <QPainter>
#include <QPalette>

#include <cstring>

namespace photocd {
namespace {

// The top byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a
// signed int.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

}  // namespace

// The result points into the map, so a later Add for the same id changes the vector behind it.
const std::vector<std::uint8_t>* CBitmapResources::Find(int id) const {
  const auto it = bitmaps_.find(id);
  return it == bitmaps_.end() ? nullptr : &it->second;
}

CBitmapResources& ProgramBitmaps() {
  static CBitmapResources resources;
  return resources;
}

std::uint32_t ColourValue(const QColor& c) {
  return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
}

QPixmap LoadMappedBitmap(const CBitmapResources& resources, int id, const ColourPair* pairs, int pairCount,
                         QList<QRgb>* palette) {
  const std::vector<std::uint8_t>* res = resources.Find(id);
  // The order matters: the null test guards the dereference, and the length test comes before the
  // compression field at offset 16 is read. Compressed bitmaps are refused.
  if (!res || !DibFits(res->data(), res->size()) || le32(res->data() + 16) != 0) return {};
  std::vector<std::uint8_t> copy(*res);
  const int bits = copy[14] | copy[15] << 8;
  const int entries = DibColourEntries(bits);
  for (int i = 0; i < entries; ++i) {
    std::uint8_t* e = copy.data() + 40 + 4 * i;
    // Bytes 80 00 00, a dark blue, read as 0x000080. A to-colour of 0x00FF00 then writes back 00
    // FF 00, which is green.
    const std::uint32_t value = e[0] | e[1] << 8 | std::uint32_t(e[2]) << 16;
    for (int p = 0; pairs && p < pairCount; ++p) {
      if (pairs[p].from != value) continue;
      // The colour value's red, green, blue into the table's blue, green, red.
      e[0] = static_cast<std::uint8_t>(pairs[p].to >> 16);
      e[1] = static_cast<std::uint8_t>(pairs[p].to >> 8);
      e[2] = static_cast<std::uint8_t>(pairs[p].to);
      break;
    }
  }
  // At other depths the caller's list is left untouched. A used-colours field of zero stands for
  // the full table.
  if (bits == 8 && palette) {
    const std::uint32_t used = le32(copy.data() + 32);
    const int colours = used ? static_cast<int>(used) : entries;
    palette->clear();
    for (int i = 0; i < colours; ++i) {
      const std::uint8_t* e = copy.data() + 40 + 4 * i;
      palette->push_back(qRgb(e[2], e[1], e[0]));
    }
  }
  const QImage img = DibToImage(copy.data(), copy.size());
  return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

CPictureCtrl::CPictureCtrl(QWidget* parent) : QWidget(parent) {}

// A failed load also drops the previous bitmap, so the control then paints plain button face.
bool CPictureCtrl::LoadBitmap(int id, const CBitmapResources& resources) {
  QList<QRgb> palette;
  bitmap_ = LoadMappedBitmap(resources, id, nullptr, 0, &palette);
  palette_ = palette;
  update();
  return !bitmap_.isNull();
}

void CPictureCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor face = palette().color(QPalette::Button);
  if (bitmap_.isNull()) {
    p.fillRect(rect(), face);
    return;
  }
  // A 5 x 2 bitmap in a 15 x 12 control lands at (5, 5). QRect::bottom() is the last row inside,
  // here 6, so the lower band starts at 7.
  const int x = (width() - bitmap_.width()) / 2, y = (height() - bitmap_.height()) / 2;
  const QRect pic(x, y, bitmap_.width(), bitmap_.height());
  p.fillRect(QRect(0, 0, width(), y), face);
  p.fillRect(QRect(0, pic.bottom() + 1, width(), height() - pic.bottom() - 1), face);
  p.fillRect(QRect(0, y, x, pic.height()), face);
  p.fillRect(QRect(pic.right() + 1, y, width() - pic.right() - 1, pic.height()), face);
  p.drawPixmap(x, y, bitmap_);
}

CFramedPicture::CFramedPicture(QWidget* parent) : QWidget(parent) {
  // The parent dialog's background shows around the frame.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

void CFramedPicture::SetPicture(std::unique_ptr<CDib> picture) {
  picture_ = std::move(picture);
  update();
}

void CFramedPicture::paintEvent(QPaintEvent*) {
  if (!picture_ || picture_->Length() == 0) return;
  const int pw = picture_->Width(), ph = picture_->Height();
  // The frame takes two pixels on each side.
  const int w = width() - 4, h = height() - 4;
  if (w <= 0 || h <= 0) return;
  int nw, nh;
  // Compares aspect ratios by cross-multiplying in 64 bits. For 100 x 40 in a 50 x 30 space, 3000
  // is not below 2000, so the width limits: 50 x 20.
  if (std::int64_t(h) * pw < std::int64_t(w) * ph) {
    nh = h;
    nw = static_cast<int>(std::int64_t(h) * pw / ph);
  } else {
    nw = w;
    nh = static_cast<int>(std::int64_t(w) * ph / pw);
  }
  if (nw <= 0 || nh <= 0) return;
  const int bits = picture_->BitCount();
  // Once replaced, the copy matches the target size, so another paint at the same widget size does
  // not resample again. If the copy comes out empty, the old picture stays and Draw scales it.
  if (nw != pw && nh != ph && (bits == 8 || bits == 24) && picture_->Compression() == 0) {
    auto copy = std::make_unique<CDib>(nw, nh, bits, bits == 8 ? picture_->Data() + 40 : nullptr, false);
    if (copy->Length()) {
      copy->StretchCopyFrom(*picture_, nullptr);
      picture_ = std::move(copy);
    }
  }
  const int x = (width() - nw - 4) / 2 + 2, y = (height() - nh - 4) / 2 + 2;
  const int left = x, top = y, right = x + nw, bottom = y + nh;
  QPainter p(this);
  const QPalette pal = palette();
  // Lines end one pixel short of their end point.
  auto vline = [&p](int x0, int from, int to, const QColor& c) {
    // Going from 28 up to 5 fills rows 6 to 28, leaving out the end pixel.
    p.fillRect(QRect(x0, from > to ? to + 1 : from, 1, from > to ? from - to : to - from), c);
  };
  auto hline = [&p](int y0, int from, int to, const QColor& c) {
    p.fillRect(QRect(from < to ? from : to + 1, y0, from < to ? to - from : from - to, 1), c);
  };
  const QColor shadow = pal.color(QPalette::Dark), light = pal.color(QPalette::Light);
  // Each outer line starts on the corner the previous one left out, so the four close without
  // overlapping.
  vline(left - 2, bottom + 1, top - 2, shadow);
  hline(top - 2, left - 2, right + 1, shadow);
  vline(right + 1, top - 2, bottom + 1, light);
  hline(bottom + 1, right + 1, left - 2, light);
  vline(left - 1, bottom, top - 1, Qt::black);
  hline(top - 1, left - 1, right, Qt::black);
  picture_->Draw(p, x, y, nw, nh);
}

}  // namespace photocd
