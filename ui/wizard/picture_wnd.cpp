/*
 * Loads pictures from the resources, swaps colours in them and paints one centred on the button
 * face colour. The widget's loaders all end in take(), which replaces the picture only by one that
 * is not null. render() composes the whole widget as an image from the current size, palette and
 * edge flag, and paintEvent just copies that image to the screen.
 */
#include "ui/wizard/picture_wnd.h"

#include <QPainter>

namespace wizard {

namespace {
// The Active group is named so that the colours stay the same when the window is inactive.
QColor face(const QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Button); }
QColor shadow(const QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Dark); }
QColor light(const QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Light); }
}  // namespace

QString bitmapResource(unsigned bitmapId) { return QStringLiteral(":/discforge/bitmaps/%1.png").arg(bitmapId); }

QImage LoadRemappedBitmap(const QString& resource, const std::vector<ColorMapping>& mappings) {
  QImage img(resource);
  if (img.isNull()) return img;
  if (img.format() == QImage::Format_Indexed8 || img.format() == QImage::Format_Mono ||
      img.format() == QImage::Format_MonoLSB) {
    // Changing the table recolours the picture without touching its pixels.
    QList<QRgb> table = img.colorTable();
    for (QRgb& entry : table) {
      for (const auto& m : mappings) {
        if ((entry & 0xFFFFFF) == (m.from & 0xFFFFFF)) {
          entry = m.to.rgb();
          // Stops at the first match, so mappings do not chain: with A to B and B to C, A ends as
          // B.
          break;
        }
      }
    }
    img.setColorTable(table);
    return img;
  }
  if (mappings.empty()) return img;
  // Gives every pixel the QRgb layout that the loop below reads and writes.
  img = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      for (const auto& m : mappings) {
        // Only opaque pixels match here: for 0xC0C0C0, 0xFFC0C0C0 is replaced and 0x80C0C0C0
        // stays.
        if ((line[x] & 0xFFFFFF) == (m.from & 0xFFFFFF) && qAlpha(line[x]) == 255) {
          line[x] = m.to.rgb();
          break;
        }
      }
    }
  }
  return img;
}

QImage LoadRemappedBitmap(unsigned bitmapId, const std::vector<ColorMapping>& mappings) {
  return LoadRemappedBitmap(bitmapResource(bitmapId), mappings);
}

CPictureWnd::CPictureWnd(QWidget* parent) : QWidget(parent) {}

bool CPictureWnd::take(QImage img) {
  if (img.isNull()) return false;
  picture_ = std::move(img);
  update();
  return true;
}

bool CPictureWnd::LoadBitmapFrom(const QString& resource) { return take(LoadRemappedBitmap(resource)); }

bool CPictureWnd::LoadBitmap(unsigned bitmapId) { return take(LoadRemappedBitmap(bitmapId)); }

bool CPictureWnd::LoadBitmapReplacing(unsigned bitmapId, QRgb from, const QColor& to) {
  return take(LoadRemappedBitmap(bitmapId, {{from, to}}));
}

QImage CPictureWnd::render() const {
  QImage out(size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(face(this));
  if (picture_.isNull()) return out;
  QPainter p(&out);
  // Negative for a picture larger than the widget, which crops both sides: 140 in 100 starts at
  // -20.
  int x0 = (width() - picture_.width()) / 2, y0 = (height() - picture_.height()) / 2;
  p.drawImage(x0, y0, picture_);
  if (edge_) {
    // The edge covers the picture's own outermost pixels, dark at top and left, light at bottom
    // and right.
    QRect r(x0, y0, picture_.width(), picture_.height());
    p.setPen(shadow(this));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(light(this));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  }
  return out;
}

void CPictureWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, render());
}

}  // namespace wizard
