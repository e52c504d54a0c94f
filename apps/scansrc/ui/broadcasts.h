#pragma once
// The page broadcast's commands: what the dialog, its pages and the scanner driver tell one
// another (a command, a 32-bit wParam and a 32-bit lParam; texts and rectangles travel as handles
// of platform/core's table that live for the call).
#include <cstdint>

namespace scansrc::ui {

enum : std::uint32_t {
  kBcBedChanged1 = 4096,  // driver: the bed changed (reported once or twice)
  kBcBedChanged2 = 4097,
  kBcLeft = 4098,  // driver: one edge of the crop, lParam in 1/1200 inch
  kBcTop = 4099,
  kBcRight = 4100,
  kBcBottom = 4101,
  kBcUnits = 4102,          // layout page: the rulers' unit index
  kBcFixedCrop = 4103,      // layout page: a fixed crop size is in force (wParam), its rectangle
  kBcResolution = 4104,     // packed resolution of the final set
  kBcOutputDepth = 4105,    // depth name of the final set
  kBcHalftoneIndex = 4112,  // the driver's black-and-white halftone index
  kBcPreviewDepth = 4114,   // depth name of the prescan set
  kBcPrescanResolution = 4115,
  kBcRotation = 4116,       // rotation code
  kBcMirror = 4117,         // mirror flag
  kBcTempDirectory = 4119,  // About page: the folder of the scan files
  kBcLogging = 4120,        // About page: log mode, file name
  kBcMarquee = 4128,        // the crop changed: redraw the marquee
  kBcInvalidate = 4129,     // driver: redraw the preview
  kBcCrop = 4130,           // the crop rectangle
  kBcFeeder = 4132,         // Custom page: the sheet feeder on or off
  kBcPaperSize = 4133,      // Custom page: the feeder's page-size index
  kBcOperationStarts = 4134,
  kBcOperationEnds = 4135,
  kBcScan = 4136,           // driver: 0 Scan, otherwise Prescan
  kBcPixelTypeIndex = 4137  // driver: a depth by index for the final (0) or the prescan set
};

}  // namespace scansrc::ui
