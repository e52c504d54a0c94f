/*
 * Converts between logical units of 0.1 mm and device pixels through pairs of integer extents.
 * Screen and TrueSize build such a pair; the point, size and transform() functions work from it.
 * Products are formed in 64 bits and rounded with halves away from zero, so coordinates left of or
 * above the origin behave like those on the other side.
 */
#include "apps/discforge/jewelcase/view/jewel_mapping.h"

namespace discforge::jewel {

namespace {
// v * num / den to the nearest integer, halves away from zero.
std::int32_t mulDivRound(std::int64_t v, std::int64_t num, std::int64_t den) {
  if (den == 0) return 0;
  if (den < 0) num = -num, den = -den;
  const std::int64_t p = v * num;
  // Doubling both parts adds the half without a fraction: 5 * 1 / 2 gives (10 + 2) / 4 = 3, and -5
  // gives -3.
  return static_cast<std::int32_t>(p >= 0 ? (2 * p + den) / (2 * den) : -((-2 * p + den) / (2 * den)));
}
}  // namespace

int UnitFactor(int units) {
  switch (units) {
    case 0: return 254;
    case 2: return 42;
    case 3: return 10;
    case 4: return 3;
    default: return 100;
  }
}

std::string GetUnitName(int units, bool shortName, bool plural) {
  struct Names {
    const char* shortName;
    const char* plural;
    const char* singular;
  };
  static const Names names[] = {{"inch", "inches", "Inch"},
                                {"cm", "centimeters", "Centimeter"},
                                {"pica", "picas", "Pica"},
                                {"mm", "millimeters", "Millimeter"},
                                {"point", "points", "Point"}};
  const Names& n = names[units >= 0 && units <= 4 ? units : 1];
  return shortName ? n.shortName : plural ? n.plural : n.singular;
}

JewelMapping JewelMapping::Screen(double dpiX, double dpiY, double s, int originX, int originY) {
  JewelMapping m;
  // The scale cancels out here and acts through the window extent: at 96 dpi the viewport is 377,
  // and s = 0.5 makes the window 500, so 254 units (one inch) become 192 pixels.
  m.viewportExtX = static_cast<int>(dpiX * s * 3.9370078740157477 / s);
  m.viewportExtY = static_cast<int>(dpiY * s * 3.9370078740157477 / s);
  m.windowExtX = m.windowExtY = static_cast<int>(s * 1000);
  // A scale below 0.001 truncates to 0, by which transform() would divide.
  if (m.windowExtX == 0) m.windowExtX = m.windowExtY = 1;
  m.originX = originX;
  m.originY = originY;
  return m;
}

JewelMapping JewelMapping::TrueSize(double dpiX, double dpiY) {
  JewelMapping m;
  m.viewportExtX = static_cast<int>(dpiX * 100 * 0.39370078740157477);
  m.viewportExtY = static_cast<int>(dpiY * 100 * 0.39370078740157477);
  m.windowExtX = m.windowExtY = 10000;
  return m;
}

Point JewelMapping::LogicalToDevice(Point p) const {
  // The origin is added after rounding, so scrolling shifts a drawing by whole pixels and never
  // changes its shape.
  return {mulDivRound(p.x, viewportExtX, windowExtX) + originX, mulDivRound(p.y, viewportExtY, windowExtY) + originY};
}

Point JewelMapping::DeviceToLogical(Point p) const {
  return {mulDivRound(std::int64_t(p.x) - originX, windowExtX, viewportExtX),
          mulDivRound(std::int64_t(p.y) - originY, windowExtY, viewportExtY)};
}

Size JewelMapping::LogicalToDeviceSize(Size s) const {
  return {mulDivRound(s.cx, viewportExtX, windowExtX), mulDivRound(s.cy, viewportExtY, windowExtY)};
}

Size JewelMapping::DeviceToLogicalSize(Size s) const {
  return {mulDivRound(s.cx, windowExtX, viewportExtX), mulDivRound(s.cy, windowExtY, viewportExtY)};
}

QTransform JewelMapping::transform() const {
  return QTransform(double(viewportExtX) / windowExtX, 0, 0, double(viewportExtY) / windowExtY, originX, originY);
}

Size SheetPixels(double dpiX, double dpiY, double s, std::int32_t sheetWidth, std::int32_t sheetHeight) {
  // At 96 dpi and s = 0.5 a sheet 2100 units wide gives 4200 / 254 * 96 = 1587.4, cut to 1587
  // pixels.
  const double w = sheetWidth / s, h = sheetHeight / s;
  return {static_cast<std::int32_t>(dpiX * 1000 * 0.003937007874015748 * w * 0.001),
          static_cast<std::int32_t>(dpiY * 1000 * 0.003937007874015748 * h * 0.001)};
}

}  // namespace discforge::jewel
