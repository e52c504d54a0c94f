// Draws discforge's bitmaps and icons into PNG files (run by hand after changing a picture:
// `ninja -C build discforge_draw_bitmaps && build/bin/discforge_draw_bitmaps apps/discforge/shell/res`).
// Colours that the program replaces at load time (light grey for the button face, pure red for the
// list background) are drawn exactly.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "apps/discforge/commands/command_ids.h"

using namespace discforge;  // the command ids

namespace {

// Has to stay exactly this grey to be recognised at load time. disc also fills its hole with it.
const QColor kFace(192, 192, 192);
const QColor kKeyRed(255, 0, 0);
// Set by main before the first picture is drawn; save and drawSplashPictures build their paths
// from it.
QString outDir;

void save(const QImage& img, const QString& name, bool indexed) {
  QImage out = img;
  if (indexed) out = img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  QString path = outDir + "/" + name;
  // A failed write is reported and the run goes on with the next picture.
  if (!out.save(path, "PNG")) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Everything scales with the rectangle's width, so one routine serves the 8 pixel tool picture and
// the 260 pixel splash: at 26 pixels the rim is 1.625 wide and the hole 6.5 across. The rectangle
// should be square, because the gradient's radius is half the width.
void disc(QPainter& p, QRectF r, QColor rim = QColor(96, 96, 96)) {
  QRadialGradient g(r.center(), r.width() / 2);
  g.setColorAt(0.0, QColor(250, 250, 255));
  g.setColorAt(0.6, QColor(200, 210, 230));
  g.setColorAt(0.8, QColor(230, 200, 240));
  g.setColorAt(1.0, QColor(170, 190, 220));
  p.setPen(QPen(rim, r.width() / 16.0));
  p.setBrush(g);
  p.drawEllipse(r);
  QRectF hole(0, 0, r.width() / 4, r.height() / 4);
  hole.moveCenter(r.center());
  // The hole is painted opaque, so it shows face grey even where the picture around the disc is
  // transparent or red.
  p.setBrush(kFace);
  p.drawEllipse(hole);
}

// Draws a sheet with a folded corner of 4 pixels, so w and h must be larger than that. The corner
// points are inclusive: page(p, 3, 1, 10, 13) covers columns 3 to 13 and rows 1 to 14. The black
// pen and white brush stay set for the caller.
void page(QPainter& p, int x, int y, int w, int h) {
  QPolygon poly({QPoint(x, y), QPoint(x + w - 4, y), QPoint(x + w, y + 4), QPoint(x + w, y + h), QPoint(x, y + h)});
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawPolygon(poly);
  p.drawLine(x + w - 4, y, x + w - 4, y + 4);
  p.drawLine(x + w - 4, y + 4, x + w, y + 4);
}

// Each row is a height and a length in pixels. drawLine includes both ends, hence the - 1: x0 = 1
// with length 13 covers columns 1 to 13.
void lines(QPainter& p, int x0, const std::vector<std::pair<int, int>>& rows) {
  p.setPen(QPen(Qt::black, 1));
  for (auto [y, w] : rows) p.drawLine(x0, y, x0 + w - 1, y);
}

void letterArrow(QPainter& p, const QString& letter) {
  QFont f("DejaVu Sans", 6, QFont::Bold);
  // Replaces the point size given above, so the letter has the same height whatever the screen's
  // resolution.
  f.setPixelSize(9);
  p.setFont(f);
  p.setPen(QColor(0, 0, 128));
  p.drawText(QRect(0, 0, 10, 15), Qt::AlignCenter, letter);
  p.setPen(Qt::black);
  p.drawLine(12, 2, 12, 12);
  p.drawLine(10, 10, 12, 12);
  p.drawLine(14, 10, 12, 12);
}

// The lens is centred on (6, 6), where the plus crosses. The handle is drawn after the lens and
// covers its rim at the joint.
void magnifier(QPainter& p, bool plus) {
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  p.setPen(QPen(QColor(128, 64, 0), 2.5));
  p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
  if (plus) {
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(4, 6, 8, 6);
    p.drawLine(6, 4, 6, 8);
  }
}

// The arms reach 3 pixels from the centre, so the centre must stay that far, plus the pen, from
// the cell's edge.
void plusSign(QPainter& p, int cx, int cy) {
  p.setPen(QPen(QColor(0, 128, 0), 2));
  p.drawLine(cx - 3, cy, cx + 3, cy);
  p.drawLine(cx, cy - 3, cx, cy + 3);
}

// (x, y) is the top left of an area about 8 wide and 10 high: the head lies at the bottom, the
// stem rises from its right side, and the flag falls to the right from the top.
void note(QPainter& p, int x, int y) {
  p.setPen(QPen(QColor(0, 0, 128), 1.5));
  p.setBrush(QColor(0, 0, 128));
  p.drawEllipse(QRectF(x, y + 7, 4, 3));
  p.drawLine(QPointF(x + 4, y + 8), QPointF(x + 4, y));
  p.drawLine(QPointF(x + 4, y), QPointF(x + 8, y + 2));
}

// Draws thirteen columns from x = 2 to 14, mirrored about y0. The tallest bar reaches 6 pixels
// each way, so y0 = 7 fills rows 1 to 13.
void wave(QPainter& p, int y0, QColor c) {
  p.setPen(QPen(c, 1));
  // Needs as many entries as the loop has steps.
  int amp[] = {1, 3, 5, 2, 6, 4, 2, 5, 3, 1, 4, 2, 1};
  for (int i = 0; i < 13; ++i) p.drawLine(2 + i, y0 - amp[i], 2 + i, y0 + amp[i]);
}

// With the pen's width the case covers columns 1 to 14 and rows 2 to 12. The strips, columns 1 to
// 3 and 12 to 14, end exactly on its outer edges.
void jewelRect(QPainter& p, bool left, bool right) {
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(1, 2, 13, 10);
  p.setBrush(QColor(0, 0, 160));
  if (left) p.drawRect(1, 2, 2, 10);
  if (right) p.drawRect(12, 2, 2, 10);
}

using Painter = std::function<void(QPainter&)>;

// Maps a command id to a routine that draws its picture in a cell of 16 x 15 pixels with the
// origin at the top left. Toolbars that share a command share the picture. A routine may leave any
// pen, brush or font behind, since drawToolStrip restores the painter after each cell.
std::map<unsigned, Painter> toolPainters() {
  std::map<unsigned, Painter> m;
  m[ID_FILE_NEW] = [](QPainter& p) { page(p, 3, 1, 10, 13); };
  m[ID_FILE_OPEN] = [](QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(QColor(240, 200, 60));
    p.drawPolygon(QPolygon({QPoint(1, 4), QPoint(5, 4), QPoint(6, 5), QPoint(13, 5), QPoint(13, 13), QPoint(1, 13)}));
    // The lighter front is drawn second, over the lower part of the folder's back.
    p.setBrush(QColor(255, 230, 120));
    p.drawPolygon(QPolygon({QPoint(3, 8), QPoint(15, 8), QPoint(13, 13), QPoint(1, 13)}));
  };
  m[ID_FILE_SAVE] = [](QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(QColor(0, 64, 160));
    p.drawRect(1, 1, 13, 13);
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 7, 5);
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(4, 9, 7, 5);
  };
  m[ID_FILE_PRINT] = [](QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 7, 6);
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(1, 7, 13, 5);
    p.setBrush(Qt::white);
    p.drawRect(4, 10, 7, 4);
  };
  m[ID_CREATE_CD] = [](QPainter& p) {
    disc(p, QRectF(0.5, 0.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 0, 0));
    p.drawEllipse(QRectF(10, 9, 5.5, 5.5));
  };
  m[ID_ADD_ITEMS] = [](QPainter& p) {
    page(p, 1, 1, 9, 12);
    plusSign(p, 11, 10);
  };
  m[ID_VIEW_LIST] = [](QPainter& p) {
    p.setPen(Qt::black);
    for (int r = 0; r < 3; ++r) {
      // The squares start at rows 2, 6 and 10, and each text line runs through the middle of its
      // square, one row below the top.
      p.fillRect(1, 2 + r * 4, 3, 3, QColor(0, 0, 160));
      p.drawLine(5, 3 + r * 4, 13, 3 + r * 4);
    }
  };
  m[ID_VIEW_DETAILS] = [](QPainter& p) {
    p.setPen(Qt::black);
    // The line on top is the column header. Below it three rows at a pitch of 3 pixels each get a
    // square and three column entries.
    p.drawLine(1, 2, 14, 2);
    for (int r = 0; r < 3; ++r) {
      p.fillRect(1, 4 + r * 3, 2, 2, QColor(0, 0, 160));
      p.drawLine(4, 5 + r * 3, 7, 5 + r * 3);
      p.drawLine(9, 5 + r * 3, 10, 5 + r * 3);
      p.drawLine(12, 5 + r * 3, 14, 5 + r * 3);
    }
  };
  // The letters follow the order of the sort ids, which must be consecutive from ID_SORT_NAME: i =
  // 3 puts D at ID_SORT_NAME + 3. Each lambda owns a copy of its letter, as i has moved on by the
  // time it runs.
  const char* letters = "NTSDP";
  for (unsigned i = 0; i < 5; ++i)
    m[ID_SORT_NAME + i] = [l = QString(QChar(letters[i]))](QPainter& p) { letterArrow(p, l); };
  m[ID_HELP_FINDER] = [](QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(QColor(255, 255, 160));
    p.drawEllipse(1, 0, 13, 13);
    QFont f("DejaVu Sans");
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0, 0, 160));
    p.drawText(QRect(1, 0, 14, 14), Qt::AlignCenter, "?");
  };
  m[ID_CONTEXT_HELP] = [](QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // The first point is the pointer's tip; the question mark goes into the free space to its
    // right.
    p.drawPolygon(QPolygon(
        {QPoint(1, 1), QPoint(1, 11), QPoint(4, 8), QPoint(6, 12), QPoint(7, 11), QPoint(5, 7), QPoint(9, 7)}));
    QFont f("DejaVu Sans");
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0, 0, 160));
    p.drawText(QRect(8, 2, 8, 12), Qt::AlignCenter, "?");
  };
  m[ID_FIND_FILES] = [](QPainter& p) { magnifier(p, false); };
  m[ID_REORDER_FILES] = [](QPainter& p) {
    p.setPen(QPen(QColor(0, 0, 160), 1));
    p.setBrush(QColor(0, 0, 160));
    // The blue arrow points up on the left and the green one down on the right; each triangle is
    // the head for the bar drawn after it.
    p.drawPolygon(QPolygon({QPoint(4, 1), QPoint(8, 6), QPoint(0, 6)}));
    p.drawRect(3, 6, 2, 6);
    p.setBrush(QColor(0, 128, 0));
    p.setPen(QColor(0, 128, 0));
    p.drawPolygon(QPolygon({QPoint(11, 14), QPoint(15, 9), QPoint(7, 9)}));
    p.drawRect(10, 2, 2, 7);
  };
  m[ID_ADD_TRACKS] = [](QPainter& p) {
    note(p, 1, 2);
    plusSign(p, 11, 10);
  };
  m[ID_TRACK_PLAY] = [](QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(QColor(0, 160, 0));
    p.drawPolygon(QPolygon({QPoint(4, 1), QPoint(13, 7), QPoint(4, 13)}));
  };
  m[ID_PRERECORD_TO_WAV] = [](QPainter& p) {
    disc(p, QRectF(0.5, 0.5, 8, 8));
    // Centred at row 11, the tallest bar would reach row 17; the cell's clip cuts it off at row
    // 14.
    wave(p, 11, QColor(0, 0, 160));
  };
  m[ID_EDIT_WAV_FILE] = [](QPainter& p) {
    wave(p, 7, QColor(0, 128, 0));
    p.setPen(QPen(QColor(200, 120, 0), 2));
    p.drawLine(8, 13, 14, 4);
  };
  m[ID_EDIT_CUT] = [](QPainter& p) {
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(5, 1, 9, 9);
    p.drawLine(10, 1, 6, 9);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(2, 9, 4, 4);
    p.drawEllipse(9, 9, 4, 4);
  };
  m[ID_EDIT_COPY] = [](QPainter& p) {
    page(p, 1, 1, 8, 9);
    page(p, 6, 5, 8, 9);
  };
  m[ID_EDIT_PASTE] = [](QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(QColor(190, 140, 70));
    p.drawRect(1, 2, 10, 12);
    p.setBrush(QColor(128, 128, 128));
    p.drawRect(4, 1, 4, 2);
    page(p, 6, 5, 8, 9);
  };
  m[ID_PAGE_JEWEL_FRONT] = [](QPainter& p) {
    jewelRect(p, false, false);
    // fillRect covers exactly 6 x 9 pixels, columns 8 to 13 and rows 3 to 11, so the outline at
    // column 14 and row 12 stays visible.
    p.fillRect(8, 3, 6, 9, QColor(0, 0, 160));
  };
  m[ID_PAGE_JEWEL_BACK] = [](QPainter& p) { jewelRect(p, true, true); };
  m[ID_PAGE_DISC_PRINTER] = [](QPainter& p) { disc(p, QRectF(1, 0.5, 13, 13), QColor(0, 0, 160)); };
  m[ID_ALIGN] = [](QPainter& p) {
    p.setPen(Qt::black);
    p.drawLine(2, 0, 2, 14);
    p.fillRect(3, 2, 9, 3, QColor(0, 0, 160));
    p.fillRect(3, 8, 5, 3, QColor(0, 128, 0));
  };
  // The blue square is the chosen object. Here it is drawn last and lies on top; in the next
  // picture the white one is drawn last and covers it.
  m[ID_ORDER_TO_FRONT] = [](QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(1, 1, 8, 8);
    p.setBrush(QColor(0, 0, 160));
    p.drawRect(5, 5, 8, 8);
  };
  m[ID_ORDER_TO_BACK] = [](QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(QColor(0, 0, 160));
    p.drawRect(1, 1, 8, 8);
    p.setBrush(Qt::white);
    p.drawRect(5, 5, 8, 8);
  };
  m[ID_LEFT_JUSTIFY] = [](QPainter& p) { lines(p, 1, {{2, 13}, {5, 8}, {8, 11}, {11, 6}}); };
  m[ID_CENTER] = [](QPainter& p) {
    p.setPen(Qt::black);
    // Odd widths lie evenly about column 8: 13 covers columns 2 to 14 and 7 covers 5 to 11.
    for (auto [y, w] : std::vector<std::pair<int, int>>{{2, 13}, {5, 7}, {8, 11}, {11, 5}})
      p.drawLine(8 - w / 2, y, 8 - w / 2 + w - 1, y);
  };
  m[ID_RIGHT_JUSTIFY] = [](QPainter& p) {
    p.setPen(Qt::black);
    // Each line ends at column 13, so its start moves with its length: 13 begins at column 1 and 6
    // at column 8.
    for (auto [y, w] : std::vector<std::pair<int, int>>{{2, 13}, {5, 8}, {8, 11}, {11, 6}})
      p.drawLine(14 - w, y, 13, y);
  };
  m[ID_ONE_COLUMN] = [](QPainter& p) { lines(p, 2, {{2, 11}, {5, 11}, {8, 11}, {11, 11}}); };
  m[ID_TWO_COLUMNS] = [](QPainter& p) {
    // The columns take pixels 1 to 6 and 9 to 14, with a gap of two between them.
    lines(p, 1, {{2, 6}, {5, 6}, {8, 6}, {11, 6}});
    lines(p, 9, {{2, 6}, {5, 6}, {8, 6}, {11, 6}});
  };
  m[ID_ZOOM_TOOL] = [](QPainter& p) { magnifier(p, true); };
  m[ID_GRID_BUTTON] = [](QPainter& p) {
    p.setPen(QColor(0, 0, 128));
    // Gives lines at 1, 5, 9 and 13 in both directions, each ending on the outermost line across
    // it.
    for (int i = 1; i < 15; i += 4) {
      p.drawLine(i, 1, i, 13);
      p.drawLine(1, i, 13, i);
    }
  };
  return m;
}

// Puts the pictures side by side in the order of `ids`, which must therefore be the order in which
// the strip's cells are used. An id of 0 takes no cell. Fourteen ids give a strip of 224 x 15
// pixels.
void drawToolStrip(const QString& name, const std::vector<unsigned>& ids) {
  auto painters = toolPainters();
  std::vector<unsigned> buttons;
  for (unsigned id : ids)
    if (id) buttons.push_back(id);
  QImage img(int(buttons.size()) * 16, 15, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // Saving and restoring undoes the shift, the clip and the routine's pen and brush, so each
    // cell starts from the same state. The clip is set after the shift because it is given in the
    // cell's own coordinates.
    p.save();
    p.translate(int(i) * 16, 0);
    p.setClipRect(0, 0, 16, 15);
    // An id without a picture leaves its cell transparent, and the cells after it keep their
    // places.
    if (auto it = painters.find(buttons[i]); it != painters.end()) it->second(p);
    p.restore();
  }
  // The painter is ended before the image is saved, as it must not be active on an image in use
  // elsewhere.
  p.end();
  save(img, name, false);
}

// Draws three cells of 32 x 32: a disc with a tick on green, an exclamation mark on amber, and a
// cross on red. The cell's index picks both the badge colour and the mark, so the two must be
// reordered together.
void drawStatusPictures() {
  QImage img(96, 32, QImage::Format_RGB32);
  img.fill(kFace);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor marks[3] = {QColor(0, 160, 0), QColor(230, 180, 0), QColor(210, 0, 0)};
  for (int i = 0; i < 3; ++i) {
    disc(p, QRectF(i * 32 + 2, 2, 26, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(marks[i]);
    // In the last cell the badge spans x = 81 to 95 and y = 17 to 31, just inside the 96 x 32
    // image.
    QRectF badge(i * 32 + 17, 17, 14, 14);
    p.drawEllipse(badge);
    p.setPen(QPen(Qt::white, 2.2));
    // The marks are offsets of at most 4 from this centre and stay within the badge's radius of 7.
    QPointF c = badge.center();
    if (i == 0) {
      p.drawPolyline(QPolygonF({c + QPointF(-4, 0), c + QPointF(-1, 3), c + QPointF(4, -3)}));
    } else if (i == 1) {
      p.drawLine(c + QPointF(0, -4), c + QPointF(0, 1));
      p.drawPoint(c + QPointF(0, 4));
    } else {
      p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
      p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
    }
  }
  p.end();
  // Antialiased: kept in true colour; the background pixels stay exact face grey.
  save(img, "109.png", false);
}

void drawPattern() {
  // 8x8 two-tone pattern for the Disc Info Bar's segments: 1 bits take the segment colour.
  QImage img(8, 8, QImage::Format_Mono);
  img.setColor(0, qRgb(255, 255, 255));
  img.setColor(1, qRgb(0, 0, 0));
  // A quarter of the pixels are 0, forming diagonals: row 0 has them at x = 0 and 4, row 1 at 3
  // and 7. As 8 is a multiple of 4, the diagonals continue unbroken from tile to tile.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) img.setPixel(x, y, ((x + y) % 4 == 0) ? 0 : 1);
  save(img, "116.png", false);
}

void drawListBitmaps() {
  // Images of the layout lists on a pure red background (replaced by the window or highlight
  // colour): closed folder, open folder, file, locked file, disc, audio track.
  QImage img(6 * 16, 15, QImage::Format_RGB32);
  img.fill(kKeyRed);
  // Antialiasing stays off: blended edge pixels would no longer be pure red and would remain as a
  // fringe after the background is replaced.
  QPainter p(&img);
  // An open folder is the closed one with a lighter front drawn over it. The front reaches x + 15,
  // the last column of the cell.
  auto folder = [&](int x, bool open) {
    p.setPen(Qt::black);
    p.setBrush(QColor(240, 200, 60));
    p.drawPolygon(QPolygon({QPoint(x + 1, 3), QPoint(x + 5, 3), QPoint(x + 6, 4), QPoint(x + 13, 4), QPoint(x + 13, 12),
                            QPoint(x + 1, 12)}));
    if (open) {
      p.setBrush(QColor(255, 230, 120));
      p.drawPolygon(QPolygon({QPoint(x + 3, 7), QPoint(x + 15, 7), QPoint(x + 13, 12), QPoint(x + 1, 12)}));
    }
  };
  folder(0, false);
  folder(16, true);
  // Cell n starts at 16 * n, so 32 + 3 is three pixels into the third cell. The cell order is the
  // image index and must not change without the lists that use it.
  page(p, 32 + 3, 1, 9, 12);
  page(p, 48 + 3, 1, 9, 12);
  // The locked file is the same page with an olive block over its lower right corner.
  p.fillRect(48 + 8, 8, 6, 5, QColor(128, 128, 0));
  disc(p, QRectF(64 + 1, 1, 13, 13));
  note(p, 80 + 3, 2);
  p.end();
  save(img, "107.png", false);
}

void drawAppIcons() {
  // `kind` selects the drawing: 1 is the page, and 0 and 2 share the large disc and differ in what
  // is laid over it.
  auto icon = [](const QString& name, int kind) {
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == 1) {  // layout document: a page with a disc
      p.setPen(QPen(Qt::black, 1.5));
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({QPointF(8, 2), QPointF(32, 2), QPointF(42, 12), QPointF(42, 46), QPointF(8, 46)}));
      disc(p, QRectF(12, 16, 26, 26));
    } else {
      disc(p, QRectF(3, 3, 42, 42));
      if (kind == 0) {  // the program: a disc with a hammer
        p.setPen(QPen(QColor(110, 60, 20), 4));
        p.drawLine(QPointF(26, 38), QPointF(42, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 70));
        p.save();
        p.translate(42, 12);
        // The handle rises 26 over a run of 16, about 58 degrees. Turning by -58 puts the local x
        // axis along the handle, so the head's long side of 18 lies across it, centred on the
        // handle's end.
        p.rotate(-58);
        p.drawRect(QRectF(-4, -9, 8, 18));
        p.restore();
      } else {  // disc image: a disc in a box
        p.setPen(QPen(QColor(0, 0, 128), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(2, 2, 44, 44));
      }
    }
    p.end();
    save(img, name, false);
  };
  icon("discforge.png", 0);
  icon("layout.png", 1);
  icon("discimage.png", 2);
}

}  // namespace

// The splash pictures 135, 140 and 141: one 400 x 400 drawing in 256, 16 and 2 colours. Qt writes
// 140 with 8-bit indices; it is stored repacked to 4 bits:
// `convert 140.png -define png:bit-depth=4 -define png:color-type=3 PNG8:140.png`.
void drawSplashPictures() {
  // The picture is painted once in true colour, and each file is converted from that image, so the
  // coarser versions do not inherit the dithering of the finer ones.
  QImage img(400, 400, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 400);
  sky.setColorAt(0.0, QColor(20, 30, 90));
  sky.setColorAt(1.0, QColor(120, 40, 110));
  p.fillRect(img.rect(), sky);
  // The disc is centred across the width (70 + 130 = 200) and ends at y = 300, above the title
  // that starts at 310.
  disc(p, QRectF(70, 40, 260, 260));
  QFont title(QStringLiteral("Sans Serif"));
  title.setStyleHint(QFont::SansSerif);
  title.setPixelSize(34);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 310, 400, 44), Qt::AlignCenter, QStringLiteral("Halvane Discforge"));
  // The same font object is reused for the smaller line; the painter has its own copy, so setFont
  // has to be called again.
  title.setPixelSize(16);
  title.setBold(false);
  p.setFont(title);
  p.drawText(QRect(0, 352, 400, 30), Qt::AlignCenter, QStringLiteral("CD layout and mastering"));
  p.end();
  QString path = outDir + "/135.png";
  // No colour table is given here, so Qt chooses the palette. The error is spread to neighbouring
  // pixels, which softens bands in the sky's gradient.
  if (!img.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither).save(path, "PNG"))
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  // The sixteen colours of the standard palette.
  const QList<QRgb> vga = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                           0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                           0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
  path = outDir + "/140.png";
  // With this table every index is below 16, which is what allows the later repacking to 4 bits
  // without losing a colour.
  if (!img.convertToFormat(QImage::Format_Indexed8, vga, Qt::DiffuseDither).save(path, "PNG"))
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  path = outDir + "/141.png";
  if (!img.convertToFormat(QImage::Format_Mono, Qt::DiffuseDither).save(path, "PNG"))
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Takes the output folder as its optional argument, the current folder by default, and draws all
// pictures in one run. The exit code is 0 even after a failed write, so the messages on stderr
// have to be read.
int main(int argc, char** argv) {
  // The final 0 keeps a platform that is already set. Otherwise the offscreen one lets the tool
  // run without a display. It must precede QGuiApplication, which loads the platform plugin when
  // constructed, and which the text drawing needs.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  // Creates missing parent folders too, since saving an image does not create them.
  QDir().mkpath(outDir);
  // In these lists the position of an id is the position of its picture in the strip; moving one
  // shifts the cells between.
  drawToolStrip("toolbar_4.png", {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_CREATE_CD, ID_ADD_ITEMS, ID_VIEW_LIST,
                                  ID_VIEW_DETAILS, ID_SORT_NAME, ID_SORT_TYPE, ID_SORT_SIZE, ID_SORT_DATE,
                                  ID_SORT_PRIORITY, ID_HELP_FINDER, ID_CONTEXT_HELP});
  drawToolStrip("toolbar_5.png", {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_CREATE_CD, ID_FIND_FILES,
                                  ID_REORDER_FILES, ID_HELP_FINDER, ID_CONTEXT_HELP});
  drawToolStrip("toolbar_2.png",
                {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_CREATE_CD, ID_ADD_TRACKS, ID_TRACK_PLAY,
                 ID_PRERECORD_TO_WAV, ID_EDIT_WAV_FILE, ID_FILE_PRINT, ID_HELP_FINDER, ID_CONTEXT_HELP});
  // The longest strip: 23 ids make it 368 pixels wide.
  drawToolStrip("toolbar_3.png", {ID_FILE_NEW,         ID_FILE_OPEN,       ID_FILE_SAVE,         ID_FILE_PRINT,
                                  ID_CREATE_CD,        ID_EDIT_CUT,        ID_EDIT_COPY,         ID_EDIT_PASTE,
                                  ID_PAGE_JEWEL_FRONT, ID_PAGE_JEWEL_BACK, ID_PAGE_DISC_PRINTER, ID_ALIGN,
                                  ID_ORDER_TO_FRONT,   ID_ORDER_TO_BACK,   ID_LEFT_JUSTIFY,      ID_CENTER,
                                  ID_RIGHT_JUSTIFY,    ID_ONE_COLUMN,      ID_TWO_COLUMNS,       ID_ZOOM_TOOL,
                                  ID_GRID_BUTTON,      ID_HELP_FINDER,     ID_CONTEXT_HELP});
  drawStatusPictures();
  drawPattern();
  drawListBitmaps();
  drawAppIcons();
  drawSplashPictures();
  return 0;
}
