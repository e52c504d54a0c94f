#pragma once
// vcdforge's pictures on Qt's paint devices: the bitmap as a QImage, drawn plain or scaled, and
// drawn in a framed thumbnail cell.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

#include "apps/vcdforge/model/dib.h"

class QPainter;

namespace vcdforge {

// The picture's pixels, top row first; a null image for an empty or compressed picture.
QImage DibToQImage(const CDib& dib);

// Unscaled at (x, y) when width is 0, else scaled into the rectangle. False without pixels.
bool DrawDib(QPainter& dc, const CDib& dib, int x, int y, int width, int height);

// The colours of three-dimensional frames.
struct FrameColours {
  QColor face{192, 192, 192};
  QColor shadow{128, 128, 128};
  QColor highlight{255, 255, 255};
};

// A sunken frame just outside `r`: shadow on the left and top, highlight on the right and bottom,
// a black line inside them.
void DrawSunkenFrame(QPainter& dc, const QRect& r, const FrameColours& colours = {});

// Cell centring flags.
constexpr int kCentreHorizontally = 1;
constexpr int kCentreVertically = 2;

// The picture in a cell of width x height: fitted into the cell less 9 pixels when larger, placed
// as the flags say, framed, the rest of the cell in the face colour (a light blue when
// highlighted); the program's icon instead of an empty picture.
bool DrawInFrame(QPainter& dc, const CDib& dib, int x, int y, int width, int height, int flags, bool highlighted,
                 const FrameColours& colours = {});

// A copy for the screen and its size (0 x 0 and a null image without pixels); a 1-bit picture comes
// out in black and white, whatever its own two colours, which it keeps.
QImage CreateDeviceBitmap(const CDib& dib, QSize* size);

// The program's icon, 32 x 32: what a cell shows for an empty picture.
const QImage& ProgramIcon();
// The background of a highlighted cell.
inline QColor HighlightedCellColour() { return QColor(0xA6, 0xCA, 0xF0); }

}  // namespace vcdforge
