/*
 * Paints the view's small pictures with QPainter on transparent pixmaps. Two private painters, one
 * for a folder and one for a page, do the drawing, and the tree, list and dialog functions pick
 * between them by index or id. rowImage joins a marker strip and a list image into one icon and
 * caches it by the pair of numbers, so rows that look alike share a drawing.
 */
#include "apps/discforge/dataview/bitmaps.h"

#include <QBitmap>
#include <QPainter>

#include <map>

namespace discforge::dataview {

namespace {

void drawFolder(QPainter& p, bool open) {
  p.setPen(QColor(128, 128, 0));
  p.setBrush(QColor(255, 255, 128));
  p.drawRect(1, 3, 5, 2);
  if (open) {
    p.drawRect(1, 4, 12, 9);
    p.setBrush(QColor(255, 255, 192));
    QPolygon flap({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)});
    p.drawPolygon(flap);
  } else {
    p.drawRect(1, 4, 13, 9);
  }
}

void drawFile(QPainter& p, QColor fill) {
  p.setPen(Qt::black);
  p.setBrush(fill);
  QPolygon page({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)});
  p.drawPolygon(page);
  p.drawLine(10, 1, 10, 4);
  p.drawLine(10, 4, 13, 4);
  p.setPen(QColor(128, 128, 128));
  for (int y = 6; y <= 12; y += 2) p.drawLine(5, y, 11, y);
}

QPixmap blank(int w, int h) {
  QPixmap pm(w, h);
  pm.fill(Qt::transparent);
  return pm;
}

}  // namespace

QPixmap treeImage(int index) {
  QPixmap pm = blank(16, 15);
  QPainter p(&pm);
  // Index 0 alone gives the open folder; other values, the spare ones included, give the closed
  // one.
  drawFolder(p, index == 0);
  return pm;
}

QPixmap listImage(int index) {
  QPixmap pm = blank(16, 15);
  QPainter p(&pm);
  switch (index) {
    case 0: drawFolder(p, false); break;
    case 1: drawFile(p, Qt::white); break;
    case 2: drawFile(p, QColor(192, 192, 192)); break;
    // Any index besides 0, 1 and 2 lands here: an open folder with an upward arrow.
    default:
      drawFolder(p, true);
      p.setPen(QPen(Qt::black, 2));
      p.drawLine(8, 11, 8, 6);
      p.drawLine(8, 6, 5, 9);
      p.drawLine(8, 6, 11, 9);
      break;
  }
  return pm;
}

QPixmap markerImage(int index) {
  static const QColor colours[16] = {
      Qt::transparent,     Qt::black,           QColor(255, 255, 255), QColor(192, 192, 192),
      QColor(128, 0, 0),   QColor(0, 128, 0),   QColor(0, 0, 128),     QColor(0, 128, 128),
      QColor(128, 0, 128), QColor(128, 128, 0), QColor(255, 0, 0),     QColor(0, 255, 0),
      QColor(0, 0, 255),   QColor(0, 255, 255), QColor(255, 0, 255),   QColor(255, 255, 0)};
  QPixmap pm = blank(6, 15);
  // Index 0 and anything outside 1 to 15 leave the strip transparent, which also keeps the table
  // lookup in range.
  if (index <= 0 || index >= 16) return pm;
  QPainter p(&pm);
  p.setPen(Qt::black);
  p.setBrush(colours[index]);
  p.drawRect(0, 2, 5, 10);
  return pm;
}

QPixmap shadowPattern() {
  QPixmap pm(8, 8);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setPen(Qt::black);
  for (int y = 0; y < 8; ++y)
    for (int x = (y & 1); x < 8; x += 2) p.drawPoint(x, y);
  return pm;
}

QPixmap rowImage(int image, int marker) {
  static std::map<int, QPixmap> cache;
  // Markers run from 0 to 15, below 32, so pairs cannot collide: image 2 with marker 5 gives 69.
  const int key = image * 32 + marker;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  QPixmap pm = blank(22, 15);
  QPainter p(&pm);
  p.drawPixmap(0, 0, markerImage(marker));
  p.drawPixmap(6, 0, listImage(image));
  p.end();
  cache.emplace(key, pm);
  return pm;
}

QPixmap itemPicture(int id) {
  QPixmap pm = blank(32, 32);
  QPainter p(&pm);
  // Doubling the scale lets the 16 pixel drawings fill 32 x 32 unchanged.
  p.scale(2, 2);
  if (id == 6017) {
    drawFolder(p, false);
    return pm;
  }
  drawFile(p, id == 6018 ? QColor(192, 192, 192) : Qt::white);
  if (id == 6018) {
    // A small disc in the corner.
    p.setPen(QColor(64, 64, 64));
    p.setBrush(QColor(224, 224, 255));
    p.drawEllipse(QPoint(11, 11), 4, 4);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(11, 11), 1, 1);
  }
  return pm;
}

}  // namespace discforge::dataview
