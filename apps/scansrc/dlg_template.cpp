/*
 * Converts dialog templates between bytes and the DlgTemplate structure, and builds page templates
 * from tables. Reading runs through a bounds-checked cursor whose failure flag, once set, stays
 * set, so the code reads a whole group of fields and tests the flag once before using them.
 * Writing appends the same fields in the same order, so a change to the layout has to be made on
 * both sides. Extended styles and the menu are skipped on reading and written as zero.
 */
#include "apps/scansrc/dlg_template.h"

#include <array>

namespace scansrc {
namespace {

// Strings in templates are UTF-16; texts are kept at most 256 bytes, as the pages always had.
constexpr std::size_t kMaxText = 256;

// Cursor over bytes it does not own, so the caller's buffer must outlive it. The bounds check sits
// in u16(), through which the other reads take their values.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  std::uint16_t u16() {
    if (pos_ + 2 > b_.size()) {
      // Moving to the end makes every later read fail too, and the 0 returned also ends a string
      // loop, so callers may go on reading and check ok() later.
      ok_ = false;
      pos_ = b_.size();
      return 0;
    }
    const auto v = static_cast<std::uint16_t>(b_[pos_] | b_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    // The low word is read in its own statement because the order of two u16() calls within one
    // expression would not be fixed.
    const std::uint32_t lo = u16();
    return lo | std::uint32_t(u16()) << 16;
  }
  std::string str() {
    std::u16string s;
    for (;;) {
      const std::uint16_t c = u16();
      if (!ok_ || c == 0) break;
      s.push_back(static_cast<char16_t>(c));
    }
    return toUtf8(s);
  }
  // 0xFFFF then an ordinal, or a string.
  std::string ordOrStr(std::uint16_t& ordinal) {
    ordinal = 0;
    // Peeks without moving, since these two bytes belong to the text when they are not the 0xFFFF
    // marker. An empty string is a single zero word and leaves the ordinal 0.
    if (pos_ + 2 <= b_.size() && b_[pos_] == 0xFF && b_[pos_ + 1] == 0xFF) {
      u16();
      ordinal = u16();
      return {};
    }
    return str();
  }
  void align4(std::size_t from) {
    const std::size_t rel = pos_ - from;
    // Rounds up the distance from `from`, not the absolute position: 26 bytes into a record moves
    // to 28, while 28 stays.
    const std::size_t to = from + ((rel + 3) & ~std::size_t(3));
    // Trailing padding after the last control may be missing.
    pos_ = to > b_.size() ? b_.size() : to;
  }

 private:
  static std::string toUtf8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char32_t c = s[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
      else if (c >= 0xD800 && c < 0xE000)
        c = 0xFFFD;
      std::array<char, 4> u{};
      std::size_t n;
      if (c < 0x80) {
        u[0] = char(c), n = 1;
      } else if (c < 0x800) {
        u[0] = char(0xC0 | c >> 6), u[1] = char(0x80 | (c & 0x3F)), n = 2;
      } else if (c < 0x10000) {
        u[0] = char(0xE0 | c >> 12), u[1] = char(0x80 | (c >> 6 & 0x3F)), u[2] = char(0x80 | (c & 0x3F)), n = 3;
      } else {
        u[0] = char(0xF0 | c >> 18), u[1] = char(0x80 | (c >> 12 & 0x3F)), u[2] = char(0x80 | (c >> 6 & 0x3F)),
        u[3] = char(0x80 | (c & 0x3F)), n = 4;
      }
      // str() has already consumed the source up to its terminator, so cutting the text here does
      // not disturb the reader's position. With 255 bytes held, a two-byte character ends the text
      // at 255.
      if (out.size() + n > kMaxText) break;  // never split a character
      out.append(u.data(), n);
    }
    return out;
  }

  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Little-endian counterpart of Reader, growing `out` as it goes. Only the low 16 bits of a value
// given to u16() are kept.
class Writer {
 public:
  void u16(std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void str(const std::string& s) {
    // Texts of the project's tables: UTF-8 to UTF-16.
    for (std::size_t i = 0; i < s.size();) {
      const auto c0 = static_cast<unsigned char>(s[i]);
      char32_t c = c0;
      std::size_t n = 1;
      if (c0 >= 0xF0)
        n = 4, c = c0 & 0x07;
      else if (c0 >= 0xE0)
        n = 3, c = c0 & 0x0F;
      else if (c0 >= 0xC0)
        n = 2, c = c0 & 0x1F;
      // The second condition stops a sequence cut off by the end of the string from reading past
      // it.
      for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
        c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      i += n;
      if (c >= 0x10000) {
        c -= 0x10000;
        u16(0xD800 + (c >> 10));
        u16(0xDC00 + (c & 0x3FF));
      } else {
        u16(c);
      }
    }
    u16(0);
  }
  void align4(std::size_t from) {
    while ((out.size() - from) % 4) out.push_back(0);
  }
  std::vector<std::uint8_t> out;
};

}  // namespace

// Maps by position, so the table must stay in ordinal order: 0x82 picks index 2, "static".
std::string OrdinalClassName(std::uint16_t ordinal) {
  static constexpr const char* kNames[] = {"button", "edit", "static", "listbox", "scrollbar", "combobox"};
  return ordinal >= 0x80 && ordinal <= 0x85 ? kNames[ordinal - 0x80] : "";
}

// Returns nullopt as soon as the header or any control runs past the bytes, so a caller never sees
// a partly filled template.
std::optional<DlgTemplate> ReadDlgTemplate(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  DlgTemplate t;
  t.style = r.u32();
  r.u32();  // extended style
  const std::uint16_t count = r.u16();
  t.x = static_cast<std::int16_t>(r.u16());
  t.y = static_cast<std::int16_t>(r.u16());
  t.cx = static_cast<std::int16_t>(r.u16());
  t.cy = static_cast<std::int16_t>(r.u16());
  std::uint16_t ordinal;
  r.ordOrStr(ordinal);  // menu
  t.className = r.ordOrStr(ordinal);
  t.caption = r.str();
  // Size and face are present only with this style bit. Reading them without it would consume the
  // first control's bytes.
  if (t.style & kDsSetFont) {
    t.pointSize = r.u16();
    t.faceName = r.str();
  }
  if (!r.ok()) return std::nullopt;
  r.align4(0);
  // Each control takes at least 24 bytes: a count beyond what the bytes can hold is a lie.
  if (count > (bytes.size() - r.pos()) / 18 + 1) return std::nullopt;
  // The count check above comes first so that a short input claiming 65535 controls cannot cause a
  // large reservation.
  t.items.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t start = r.pos();
    DlgItem item;
    item.style = r.u32();
    r.u32();  // extended style
    item.x = static_cast<std::int16_t>(r.u16());
    item.y = static_cast<std::int16_t>(r.u16());
    item.cx = static_cast<std::int16_t>(r.u16());
    item.cy = static_cast<std::int16_t>(r.u16());
    item.id = r.u16();
    item.className = r.ordOrStr(item.classOrdinal);
    // With an ordinal the string part came back empty, so the standard name is filled in for
    // callers that look only at className.
    if (item.classOrdinal) item.className = OrdinalClassName(item.classOrdinal);
    std::uint16_t captionOrdinal;
    item.caption = r.ordOrStr(captionOrdinal);
    r.u16();  // creation data size; creation data itself is not supported
    if (!r.ok()) return std::nullopt;
    r.align4(start);
    t.items.push_back(std::move(item));
  }
  return t;
}

std::vector<std::uint8_t> WriteDlgTemplate(const DlgTemplate& t) {
  Writer w;
  // A face name alone is enough to switch the font on. PageTemplate relies on this: its style
  // 0x40000000 is written as 0x40000040.
  const bool font = (t.style & kDsSetFont) || !t.faceName.empty();
  w.u32(t.style | (font ? kDsSetFont : 0));
  w.u32(0);
  w.u16(static_cast<std::uint32_t>(t.items.size()));
  w.u16(static_cast<std::uint16_t>(t.x));
  w.u16(static_cast<std::uint16_t>(t.y));
  w.u16(static_cast<std::uint16_t>(t.cx));
  w.u16(static_cast<std::uint16_t>(t.cy));
  w.u16(0);  // no menu
  w.str(t.className);
  w.str(t.caption);
  if (font) {
    w.u16(t.pointSize);
    w.str(t.faceName);
  }
  w.align4(0);
  for (const DlgItem& item : t.items) {
    // Padding is counted from the control's start. As the header is padded to 4 as well, every
    // control begins at a multiple of 4, as the reader expects.
    const std::size_t start = w.out.size();
    w.u32(item.style);
    w.u32(0);
    w.u16(static_cast<std::uint16_t>(item.x));
    w.u16(static_cast<std::uint16_t>(item.y));
    w.u16(static_cast<std::uint16_t>(item.cx));
    w.u16(static_cast<std::uint16_t>(item.cy));
    w.u16(item.id);
    // A non-zero ordinal wins over className, which then serves only as information.
    if (item.classOrdinal) {
      w.u16(0xFFFF);
      w.u16(item.classOrdinal);
    } else {
      w.str(item.className);
    }
    w.str(item.caption);
    w.u16(0);
    w.align4(start);
  }
  return w.out;
}

DlgItem DlgControl(std::uint16_t id, std::uint16_t ordinal, std::uint32_t style, int x, int y, int cx, int cy,
                   const char* caption) {
  DlgItem i;
  i.style = 0x50000000 | style;  // WS_CHILD | WS_VISIBLE
  i.x = static_cast<std::int16_t>(x), i.y = static_cast<std::int16_t>(y);
  i.cx = static_cast<std::int16_t>(cx), i.cy = static_cast<std::int16_t>(cy);
  i.id = id;
  i.classOrdinal = ordinal;
  // Set here so that a control built from a table looks the same as one read back from bytes.
  i.className = OrdinalClassName(ordinal);
  i.caption = caption;
  return i;
}

// Leaves x and y at 0 and does not set kDsSetFont itself; the writer adds it because of the face
// name.
DlgTemplate PageTemplate(int cx, int cy, std::vector<DlgItem> items) {
  DlgTemplate t;
  t.style = 0x40000000;  // WS_CHILD
  t.cx = static_cast<std::int16_t>(cx), t.cy = static_cast<std::int16_t>(cy);
  t.pointSize = 8;
  t.faceName = "MS Sans Serif";
  t.items = std::move(items);
  return t;
}

}  // namespace scansrc
