#pragma once
// The jewel view's units and its mapping of logical units (0.1 mm) to device pixels: the zoom,
// the scroll position and the rulers on the screen, true size on a printer. Integer extents as the
// view computes them (all truncated toward zero), so that pixel positions match at every zoom.
#include <QTransform>

#include <cstdint>
#include <string>

#include "model/jewel/jewel_draw.h"

namespace discforge::jewel {

// 0.1 mm per user unit: 0 inch 254, 1 centimetre 100, 2 pica 42, 3 millimetre 10, 4 point 3; any
// other index is the centimetre.
int UnitFactor(int units);
enum UnitNameForm { kUnitSingular = 0, kUnitShort = 1, kUnitPlural = 2 };
// The unit's name; the short form wins over the plural one.
std::string GetUnitName(int units, bool shortName, bool plural);

// One mapping: device = (logical * viewportExt / windowExt) + origin, rounded to whole pixels.
struct JewelMapping {
  int viewportExtX = 1, viewportExtY = 1;
  int windowExtX = 1, windowExtY = 1;
  int originX = 0, originY = 0;  // device position of the logical origin

  // The screen form at scale s (100 / zoom), with the origin at `origin` pixels.
  static JewelMapping Screen(double dpiX, double dpiY, double scale, int originX, int originY);
  // True size: one logical unit is 0.1 mm at the device's resolution, origin at the corner.
  static JewelMapping TrueSize(double dpiX, double dpiY);

  Point LogicalToDevice(Point p) const;
  Point DeviceToLogical(Point p) const;
  Size LogicalToDeviceSize(Size s) const;
  Size DeviceToLogicalSize(Size s) const;
  QTransform transform() const;
};

// Scroll size of a sheet of `sheetWidth` by `sheetHeight` at scale s, rulers not included.
Size SheetPixels(double dpiX, double dpiY, double scale, std::int32_t sheetWidth, std::int32_t sheetHeight);

}  // namespace discforge::jewel
