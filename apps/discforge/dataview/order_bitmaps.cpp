/*
 * Paints small icons with QPainter. Two helpers draw the basic shapes, a stack of pages and a file
 * with an optional pin, and the public functions pick colours and place the shapes on a new image
 * at each call, so no state is kept between calls.
 */
#include "apps/discforge/dataview/order_bitmaps.h"

#include <QPainter>

namespace discforge::dataview {

namespace {

// A stack of pages: the family; `open` fans them out.
void drawStack(QPainter& p, QColor fill, bool open) {
  p.setPen(Qt::black);
  // The back page is drawn first so that the front one covers it. Pages further back are darker:
  // factor 140 for i = 2, 125 for i = 1.
  for (int i = 2; i >= 0; --i) {
    const int dx = open ? i * 3 : i, dy = open ? i : i;
    p.setBrush(i == 0 ? fill : fill.darker(110 + i * 15));
    p.drawRect(1 + dx, 2 + dy, 9, 10);
  }
}

void drawFileIcon(QPainter& p, int x, bool fixed) {
  p.setPen(Qt::black);
  p.setBrush(fixed ? QColor(255, 255, 192) : Qt::white);
  p.drawPolygon(
      QPolygon({QPoint(x + 3, 1), QPoint(x + 10, 1), QPoint(x + 13, 4), QPoint(x + 13, 14), QPoint(x + 3, 14)}));
  p.drawLine(x + 10, 1, x + 10, 4);
  p.drawLine(x + 10, 4, x + 13, 4);
  p.setPen(QColor(128, 128, 128));
  for (int y = 6; y <= 12; y += 2) p.drawLine(x + 5, y, x + 11, y);
  if (fixed) {
    // A pin: the file stays where it is put.
    p.setPen(QColor(128, 0, 0));
    p.setBrush(QColor(255, 0, 0));
    p.drawEllipse(QPoint(x + 6, 10), 2, 2);
    p.drawLine(x + 6, 12, x + 6, 15);
  }
}

}  // namespace

QPixmap orderTreeImage(int index) {
  QPixmap pm(16, 15);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  // Two indexes make one kind: index 5 gives 5 / 2 = 2, the normal family, and is odd, so closed.
  const bool open = (index % 2) == 0;
  switch (index / 2) {
    case 0: drawStack(p, QColor(192, 220, 255), open); break;
    case 1:
      p.setPen(Qt::black);
      p.setBrush(open ? QColor(255, 255, 192) : QColor(224, 224, 160));
      p.drawRect(3, 3, 10, 9);
      p.setPen(QColor(128, 128, 128));
      for (int y = 5; y <= 10; y += 2) p.drawLine(5, y, 11, y);
      break;
    case 2: drawStack(p, QColor(255, 255, 255), open); break;
    // Indexes 6 and 7 come here, and so does a larger one.
    default:
      drawStack(p, QColor(255, 255, 192), open);
      p.setPen(QColor(128, 0, 0));
      p.setBrush(QColor(255, 0, 0));
      p.drawEllipse(QPoint(12, 11), 2, 2);
      break;
  }
  return pm;
}

QPixmap orderListIcons(const QColor& window) {
  QPixmap pm(32, 16);
  pm.fill(window);
  QPainter p(&pm);
  drawFileIcon(p, 0, false);
  drawFileIcon(p, 16, true);
  return pm;
}

}  // namespace discforge::dataview

namespace discforge::dataview {

QPixmap orderFilePicture(unsigned id, const QColor& face) {
  QImage img(32, 32, QImage::Format_RGB32);
  img.fill(QColor(255, 0, 0));
  {
    // The painter has to end before the pixels are read and set below, hence its own block. The
    // icon is laid out on 16 units, doubled to fill the 32 pixels.
    QPainter p(&img);
    p.scale(2, 2);
    drawFileIcon(p, 0, id == 14021);
  }
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == qRgb(255, 0, 0)) img.setPixel(x, y, face.rgb());
  return QPixmap::fromImage(img);
}

}  // namespace discforge::dataview
