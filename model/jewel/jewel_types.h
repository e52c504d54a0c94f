#pragma once
// Small value types of the jewel-case insert. Lengths are integers in 0.1 mm, x to the right and
// y downwards.
#include <array>
#include <cstdint>
#include <string>

namespace platform {
class CArchive;
}

namespace discforge::jewel {

// The farthest a stored position may lie from the insert's origin (100 m): what a file holds past
// it is damage, and the drawing arithmetic stays far from overflow.
inline constexpr std::int32_t kMaxStoredCoordinate = 1000000;
inline bool IsStorableCoordinate(std::int32_t v) { return v >= -kMaxStoredCoordinate && v <= kMaxStoredCoordinate; }

struct Point {
  std::int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  Rect moved(Point by) const { return {left + by.x, top + by.y, right + by.x, bottom + by.y}; }
};

// A font description as the layout file stores it: 60 bytes, the Windows LOGFONT layout (five
// 32-bit integers, eight bytes, a 32-byte face name), little-endian.
struct LogFont {
  static constexpr std::size_t kFaceSize = 32;
  std::int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  std::uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0;
  std::uint8_t lfOutPrecision = 0, lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  std::array<char, kFaceSize> lfFaceName{};  // kept byte for byte; read it through faceName()

  bool operator==(const LogFont&) const = default;
  // The face name up to its terminator, or all 32 bytes when a stored name has none.
  std::string faceName() const;
  // At most 31 bytes, cut at a character boundary; the rest is zero.
  void setFaceName(std::string_view name);
  void Serialize(platform::CArchive& ar);
};
inline constexpr std::size_t kLogFontSize = 60;

}  // namespace discforge::jewel
