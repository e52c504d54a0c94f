#pragma once
// The insert's DrawContext on a QPainter. Lengths are logical units of 0.1 mm, y downwards; the
// painter's transform maps them to its device (PrepareJewelPainter gives the view's mapping), and
// fonts are sized in logical units without hinting, so every measurement is the same on the
// screen, on an image and on a printer, at any zoom. UI thread (or any one thread per context).
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <functional>
#include <memory>

#include "model/jewel/jewel_draw.h"

namespace discforge::jewel {

// The Qt font for a stored description. The faces the insert's defaults name resolve to their
// metric-compatible Liberation faces (Arial, Times New Roman, Courier New and their kin); any
// other face is asked for by name with the Liberation face of its pitch and family behind it.
// Height 0 is 12 points (42); the size is chosen so that the line (ascent + descent) is the
// height, as a positive LOGFONT height means.
QFont FontFromLogFont(const LogFont& lf);

// A colour stored as 0x00BBGGRR.
QColor ColorFromRef(std::uint32_t colour);

// Maps logical units to the painter's device at the zoom (percent), the device's resolution
// giving the size of 0.1 mm, with the logical point `topLeft` at the device's top-left corner.
void PrepareJewelPainter(QPainter& painter, double zoomPercent, Point topLeft = {});

class QtDrawContext : public DrawContext {
 public:
  // The painter must be active and outlive the context; its transform is the mapping.
  explicit QtDrawContext(QPainter& painter);

  LogFont SelectFont(const LogFont& lf) override;
  Size GetTextExtent(std::string_view text) override;
  // The widths of ASCII characters; false for a byte of a multi-byte character.
  bool GetCharBearings(unsigned char ch, std::int32_t& a, std::int32_t& c) override;
  bool SetTransparent(bool transparent) override;
  std::uint32_t SetBkColor(std::uint32_t colour) override;
  std::uint32_t SetTextColor(std::uint32_t colour) override;
  // Escapements other than 0, 900, 1800 and 2700 draw nothing. An opaque context fills the
  // text's cell with the background colour first.
  void TextOutClipped(Point origin, std::int32_t escapement, const Rect& clip, std::string_view text) override;
  // Decoded as a bitmap file by Qt's reader (every depth, compression and row order it holds), up
  // to a gigabyte decoded; a picture it cannot draw goes to the picture failure reporter.
  int StretchDib(const Rect& dst, std::span<const std::uint8_t> dib, const Rect& src) override;

 private:
  QPainter& painter_;
  LogFont lf_;
  QFont font_;
  QFontMetricsF metrics_;
  bool transparent_ = false;
  std::uint32_t bk_ = 0xFFFFFF, text_ = 0;
};

// Told once per picture (until the reporter is set again) when a picture cannot be drawn: its
// width and height in pixels and why, a sentence. Called on the drawing thread, in the middle of
// a paint; a reporter that shows a window does so later.
using PictureFailureReporter = std::function<void(int width, int height, const QString& reason)>;
void SetPictureFailureReporter(PictureFailureReporter reporter);

// A context prepared like the view's that needs no window: it measures (and draws) on a small
// image of its own. What the insert uses to build and lay out objects, also before the view was
// shown, and what headless callers measure with. Needs a QGuiApplication.
std::unique_ptr<DrawContext> CreateMeasuringContext();

}  // namespace discforge::jewel
