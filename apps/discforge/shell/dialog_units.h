#pragma once
// Dialog templates' units in pixels, at the usual 6 x 13 pixel dialog font (4 units across a
// character, 8 down), so that a template's sizes give the same pixels on every machine.
#include <QRect>

namespace discforge::shell {

inline QRect DialogUnitsRect(int x, int y, int width, int height) {
  return QRect(x * 6 / 4, y * 13 / 8, width * 6 / 4, height * 13 / 8);
}

}  // namespace discforge::shell
