#pragma once
// How the insert's objects draw and measure without knowing the toolkit. Lengths are in the
// context's logical units (0.1 mm on the view and on printers). The Qt implementation lives in a
// library beside dfjewel; tests use a fake with fixed metrics.
#include <cstdint>
#include <span>
#include <string_view>

#include "model/jewel/jewel_types.h"

namespace discforge::jewel {

struct Size {
  std::int32_t cx = 0, cy = 0;
  bool operator==(const Size&) const = default;
};

class DrawContext {
 public:
  virtual ~DrawContext() = default;
  // Makes a font from the description and selects it; the previous one is handed back so that
  // the caller can restore it.
  virtual LogFont SelectFont(const LogFont& lf) = 0;
  // Extent of the text in the selected font, unrotated.
  virtual Size GetTextExtent(std::string_view text) = 0;
  // The A and C widths of a character in the selected font; false when the context has none
  // (the widths then count as 0).
  virtual bool GetCharBearings(unsigned char ch, std::int32_t& a, std::int32_t& c) = 0;
  // Text state; each setter returns the previous value.
  virtual bool SetTransparent(bool transparent) = 0;
  virtual std::uint32_t SetBkColor(std::uint32_t colour) = 0;
  virtual std::uint32_t SetTextColor(std::uint32_t colour) = 0;
  // Draws text in the selected font, rotated by the escapement (tenths of a degree), with its
  // starting corner at `origin` and clipped to `clip`. An opaque context fills the text's cell.
  virtual void TextOutClipped(Point origin, std::int32_t escapement, const Rect& clip, std::string_view text) = 0;
  // Draws the source rectangle (pixels, y from the top) of a checked packed DIB stretched into
  // `dst`; non-zero when something was drawn. A context that cannot draw pictures draws nothing.
  virtual int StretchDib(const Rect& dst, std::span<const std::uint8_t> dib, const Rect& src) {
    (void)dst, (void)dib, (void)src;
    return 0;
  }
};

// Measures nothing and draws nothing: what the insert uses when its owner offers no context.
class NullDrawContext : public DrawContext {
 public:
  LogFont SelectFont(const LogFont& lf) override {
    LogFont old = font_;
    font_ = lf;
    return old;
  }
  Size GetTextExtent(std::string_view) override { return {}; }
  bool GetCharBearings(unsigned char, std::int32_t&, std::int32_t&) override { return false; }
  bool SetTransparent(bool t) override {
    bool o = transparent_;
    transparent_ = t;
    return o;
  }
  std::uint32_t SetBkColor(std::uint32_t c) override {
    std::uint32_t o = bk_;
    bk_ = c;
    return o;
  }
  std::uint32_t SetTextColor(std::uint32_t c) override {
    std::uint32_t o = text_;
    text_ = c;
    return o;
  }
  void TextOutClipped(Point, std::int32_t, const Rect&, std::string_view) override {}
  int StretchDib(const Rect&, std::span<const std::uint8_t>, const Rect&) override { return 0; }

 private:
  LogFont font_;
  bool transparent_ = false;
  std::uint32_t bk_ = 0xFFFFFF, text_ = 0;
};

}  // namespace discforge::jewel
