/*
 * Places, measures, draws and archives the text on the insert's pages: free text, disc information
 * and numbered track lines. The placing constructors choose a font, measure the text and derive
 * the rectangle; drawing later starts from the rectangle and the stored font, so escapement and
 * rectangle have to change together, as RotateRect does for track lines. Measurements depend on
 * the font selected at that moment, hence the scope helpers that select one and put the old one
 * back. Track lines look up their track again through the owner before they draw or fit their
 * length.
 */
#include "model/jewel/jewel_object.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "model/jewel/jewel_doc.h"
#include "platform/core/disc_time.h"

namespace discforge::jewel {

using platform::CArchive;

IMPLEMENT_SERIAL(CJewelObject, CObject, 1)
IMPLEMENT_SERIAL(CTextAttr, CObject, 0)
IMPLEMENT_SERIAL(CJewelCDObject, CJewelObject, 0)
IMPLEMENT_SERIAL(CJewelTextObject, CJewelCDObject, 0)
IMPLEMENT_SERIAL(CJewelDiscInfo, CJewelCDObject, 0)
IMPLEMENT_SERIAL(CJewelTrackLine, CJewelCDObject, 0)

namespace {

Rect normalised(Rect r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

bool knownEscapement(std::int32_t e) { return e == 0 || e == 900 || e == 1800 || e == 2700; }

// Where text starts inside a rectangle, `offset` along the baseline; false for other escapements.
bool startCorner(const Rect& r, std::int32_t escapement, std::int32_t offset, Point& at) {
  // The corner turns with the text: for {0, 0, 400, 50} and offset 10 it is (10, 0) at 0, (0, 40)
  // at 900, (390, 50) at 1800 and (400, 10) at 2700. With any other escapement `at` is left as it
  // was.
  switch (escapement) {
    case 0: at = {r.left + offset, r.top}; return true;
    case 900: at = {r.left, r.bottom - offset}; return true;
    case 1800: at = {r.right - offset, r.bottom}; return true;
    case 2700: at = {r.right, r.top + offset}; return true;
    default: return false;
  }
}

std::int32_t firstA(DrawContext& dc, const std::string& s) {
  std::int32_t a = 0, c = 0;
  // front() on an empty string is undefined, so emptiness is tested first. The sign of the width
  // is dropped: a first character that overhangs to the left still moves the start inwards, away
  // from the clip edge.
  if (s.empty() || !dc.GetCharBearings(static_cast<unsigned char>(s.front()), a, c)) return 0;
  return std::abs(a);
}

std::int32_t lastC(DrawContext& dc, const std::string& s) {
  std::int32_t a = 0, c = 0;
  if (s.empty() || !dc.GetCharBearings(static_cast<unsigned char>(s.back()), a, c)) return 0;
  return std::abs(c);
}

// Restores what drawing changed when it goes out of scope.
class TextState {
 public:
  TextState(DrawContext& dc, const CTextAttr& attr) : dc_(dc) {
    transparent_ = dc.SetTransparent(attr.m_bTransparent != 0);
    setBk_ = attr.m_bTransparent == 0;
    if (setBk_) bk_ = dc.SetBkColor(attr.m_crBackground);
    text_ = dc.SetTextColor(attr.m_crText);
    font_ = dc.SelectFont(attr.m_lf);
  }
  ~TextState() {
    dc_.SelectFont(font_);
    dc_.SetTextColor(text_);
    // Without a colour change bk_ is still 0, and restoring it would overwrite the context's own
    // background colour.
    if (setBk_) dc_.SetBkColor(bk_);
    dc_.SetTransparent(transparent_);
  }

 private:
  DrawContext& dc_;
  bool transparent_, setBk_;
  std::uint32_t bk_ = 0, text_;
  LogFont font_;
};

class FontScope {
 public:
  FontScope(DrawContext& dc, const LogFont& lf) : dc_(dc), old_(dc.SelectFont(lf)) {}
  ~FontScope() { dc_.SelectFont(old_); }

 private:
  DrawContext& dc_;
  LogFont old_;
};

void splitBlocks(std::uint32_t blocks, int& min, int& sec, int& hundredths) {
  const platform::Msf m = platform::Msf::fromBlocks(blocks);
  min = static_cast<int>(m.minute);
  sec = static_cast<int>(m.second);
  hundredths = static_cast<int>(m.hundredths());
}

std::string format(const char* fmt, int a, int b, int c = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

}  // namespace

bool RectsIntersect(Rect a, Rect b) {
  a = normalised(a);
  b = normalised(b);
  // The comparisons are strict: rectangles that only share an edge, such as 0..10 and 10..20, do
  // not intersect, nor does one with zero width or height.
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

std::string TrackTimeText(std::uint32_t lengthBlocks) {
  int m, s, h;
  splitBlocks(lengthBlocks, m, s, h);
  return m != 0 || s >= 10 ? format("%2.2d:%2.2d", m, s) : format("%2.2d:%2.2d.%2.2d", m, s, h);
}

std::string TrackTimeDrawText(std::uint32_t lengthBlocks) {
  int m, s, h;
  splitBlocks(lengthBlocks, m, s, h);
  // takeTrack stores this form while the constructor stores that of TrackTimeText, so a track of 3
  // min 25 s goes from "03:25" to "03:25.00" once its line has looked up the track.
  return m != 0 || s > 9 ? format("%2.2d:%2.2d.00", m, s) : format("%2.2d:%2.2d.%2.2d", m, s, h);
}

// ---- CJewelObject

void CJewelObject::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << m_rect.left << m_rect.top << m_rect.right << m_rect.bottom << static_cast<std::uint16_t>(m_nArea);
  } else {
    std::uint16_t area = 0;
    Rect r;
    ar >> r.left >> r.top >> r.right >> r.bottom >> area;
    // Loaded values go to locals first and reach the members only after this check, so a rejected
    // record leaves the object as it was.
    for (std::int32_t v : {r.left, r.top, r.right, r.bottom})
      if (!IsStorableCoordinate(v))
        throw platform::CArchiveException(platform::CArchiveException::generic, "jewel-case object far off the insert");
    m_rect = r;
    m_nArea = area;
  }
}

void CJewelObject::invalidateSelf() {
  if (m_pDocument) m_pDocument->UpdateAllViews(kHintObject, this);
}

CJewelDoc* CJewelObject::insert() const { return m_pDocument ? m_pDocument->GetJewelDoc() : nullptr; }

// ---- CTextAttr

CTextAttr::CTextAttr() {
  m_lf.lfHeight = 70;
  m_lf.lfWeight = 400;
  m_lf.lfOutPrecision = 7;
  m_lf.lfClipPrecision = 1;
  m_lf.lfQuality = 1;
  m_lf.lfPitchAndFamily = 2;
  m_lf.setFaceName("Times New Roman");
}

void CTextAttr::Serialize(CArchive& ar) {
  m_lf.Serialize(ar);
  if (ar.IsStoring())
    ar << m_crBackground << m_crText << m_bTransparent;
  else
    ar >> m_crBackground >> m_crText >> m_bTransparent;
}

// ---- CJewelCDObject

void CJewelCDObject::Serialize(CArchive& ar) {
  CJewelObject::Serialize(ar);
  m_attr.Serialize(ar);
}

bool CJewelCDObject::drawText(DrawContext& dc, const Rect& rect) {
  if (m_text.empty()) return true;
  positiveHeight();
  // The font must be selected before firstA runs, since bearings belong to the selected font. An
  // unknown escapement draws nothing, yet the result is still true.
  TextState state(dc, m_attr);
  Point at;
  if (startCorner(rect, m_attr.m_lf.lfEscapement, firstA(dc, m_text), at))
    dc.TextOutClipped(at, m_attr.m_lf.lfEscapement, rect, m_text);
  return true;
}

void CJewelCDObject::SizeToText(DrawContext& dc) {
  Invalidate();
  positiveHeight();
  FontScope font(dc, m_attr.m_lf);
  const Size w = dc.GetTextExtent("W"), t = dc.GetTextExtent(m_text);
  Rect& r = m_rect;
  // One W is added to the length as a margin. With a text of 300 x 60 and a W 50 wide, a rectangle
  // starting at (100, 200) becomes {100, 200, 450, 260} at escapement 0; at 900 the bottom left
  // corner stays and the length goes upwards.
  switch (m_attr.m_lf.lfEscapement) {
    case 0:
      r.right = r.left + t.cx + w.cx;
      r.bottom = r.top + t.cy;
      break;
    case 900:
      r.top = r.bottom - t.cx - w.cx;
      r.right = r.left + t.cy;
      break;
    case 1800:
      r.left = r.right - t.cx - w.cx;
      r.top = r.bottom - t.cy;
      break;
    case 2700:
      r.bottom = r.top + t.cx + w.cx;
      r.left = r.right - t.cy;
      break;
    default: break;
  }
}

void CJewelCDObject::FitFontToRect(DrawContext& dc) {
  positiveHeight();
  const std::int32_t esc = m_attr.m_lf.lfEscapement;
  const std::int32_t extent = (esc == 900 || esc == 2700) ? m_rect.width() : m_rect.height();
  LogFont& lf = m_attr.m_lf;
  lf.lfHeight = std::max(extent, kMinFontHeight);
  FontScope font(dc, lf);
  // The height is lowered one unit at a time until the measured line fits. For a font that
  // measures 6 more than its height, an extent of 60 starts at height 60, measures 66 and ends at
  // height 54.
  std::int32_t measured = dc.GetTextExtent(m_text).cy;
  // A font that never measures smaller must not take the height below one.
  while (kMinFontHeight < measured && extent < measured && lf.lfHeight > 1) {
    --lf.lfHeight;
    dc.SelectFont(lf);
    measured = dc.GetTextExtent(m_text).cy;
  }
}

// ---- CJewelTextObject

CJewelTextObject::CJewelTextObject(std::string text, JewelDocOwner* doc) : CJewelCDObject(doc) {
  m_text = std::move(text);
  m_attr.m_lf.lfWeight = 700;
}

void CJewelTextObject::Serialize(CArchive& ar) {
  // CJewelCDObject's version is passed over on purpose: here the text stands between the rectangle
  // and the attributes, while disc information has the attributes before the text. Both orders are
  // part of the stored format.
  CJewelObject::Serialize(ar);
  if (ar.IsStoring())
    ar << m_text;
  else
    ar >> m_text;
  m_attr.Serialize(ar);
}

// ---- CJewelDiscInfo

namespace {

int areaOf(int placement) {
  switch (placement) {
    case kPlaceBack: return kAreaBack;
    case kPlaceFrontRight: return kAreaFrontRight;
    case kPlaceFrontLeft: return kAreaFrontLeft;
    case kPlaceLeftSpine: return kAreaLeftSpine;
    case kPlaceRightSpine: return kAreaRightSpine;
    case kPlaceDisc: return kAreaDisc;
    default: return kAreaNone;
  }
}

// Lines above the front page's bottom edge for the file-system kinds 4 to 11.
int linesFromBottom(int kind) {
  // Index 0 is kind 4, so kind 9 stands 7 lines above the edge. The values 1 to 8 occur once each,
  // which keeps the eight kinds on separate lines. The caller checks the range; another kind would
  // read outside the table.
  static constexpr int d[] = {8, 1, 2, 6, 5, 7, 4, 3};
  return d[kind - 4];
}

}  // namespace

CJewelDiscInfo::CJewelDiscInfo(std::string text, CJewelDoc& doc, DrawContext& dc, int placement, int kind)
    : CJewelCDObject(doc.m_pLayoutDoc) {
  m_text = std::move(text);
  m_nKind = kind;
  switch (kind) {
    case 0: m_attr.m_lf = doc.m_lfArtist; break;
    case 1: m_attr.m_lf = doc.m_lfTitle; break;
    case 2:
    case 3: m_attr.m_lf = doc.m_lfBoxEdge; break;
    default: break;
  }
  m_nArea = areaOf(placement);
  FontScope font(dc, m_attr.m_lf);
  const Size w = dc.GetTextExtent("W");
  Size t = dc.GetTextExtent(m_text);
  const std::int32_t cy = t.cy;
  const Rect front = doc.GetFrontRect(), back = doc.GetBackRect(), disc = doc.GetDiscRect();
  Rect& r = m_rect;
  // The escapement is stored in the object too, so that drawing uses the rotation the rectangle
  // was made for. The caller's font still comes back, because FontScope saved it before this
  // selection.
  auto remeasure = [&](std::int32_t escapement) {
    m_attr.m_lf.lfEscapement = escapement;
    dc.SelectFont(m_attr.m_lf);
    t = dc.GetTextExtent(m_text);
  };
  auto centred = [&] { return disc.left + (disc.right - t.cx - disc.left) / 2; };
  switch (placement) {
    case kPlaceBack:
      r.left = back.left + 100;
      r.top = back.top + 100;
      break;
    case kPlaceFrontRight:
      r.left = front.left + 1220 + 100;
      r.top = (kind >= 4 && kind <= 11) ? front.bottom - linesFromBottom(kind) * cy : front.top + 100;
      break;
    case kPlaceFrontLeft:
      r.left = front.left + 100;
      r.top = front.top + 100;
      break;
    case kPlaceLeftSpine:
      // Text at 900 runs upwards, so it starts at the bottom edge; that edge is fixed 50 above the
      // page's and the top follows from the length. The right spine is the reverse, running down
      // from the top.
      remeasure(900);
      r.left = back.left + 10;
      r.right = r.left + t.cy;
      r.bottom = back.bottom - 50;
      r.top = r.bottom - t.cx - w.cx;
      break;
    case kPlaceRightSpine:
      remeasure(2700);
      r.right = back.right - 10;
      r.left = r.right - t.cy;
      r.top = back.top + 50;
      r.bottom = r.top + t.cx + w.cx;
      break;
    case kPlaceDisc:
      // Vertically centred first; kind 5 keeps this line and kind 6 goes one below it. The other
      // file-system kinds count lines from the top (3, 4, 5) or from the bottom (4, 3, 2).
      r.top = disc.top + (disc.bottom - cy - disc.top) / 2;
      r.left = disc.left;
      switch (kind) {
        case 5: r.left = disc.left + 10; break;
        case 6:
          r.left = disc.left + 10;
          r.top += cy;
          break;
        case 4:
        case 7:
        case 8:
          r.left = centred();
          r.top = disc.top + (kind == 4 ? 3 : kind == 7 ? 4 : 5) * cy;
          break;
        case 9:
        case 10:
        case 11:
          r.left = centred();
          r.top = disc.bottom - (kind == 9 ? 4 : kind == 10 ? 3 : 2) * cy;
          break;
        default: break;
      }
      break;
    default: break;
  }
  // On a page the title would start where the artist does, so it moves down by one of its own
  // lines.
  if (kind == 1) r.top += cy;
  // The spine cases have already set all four edges, with length and height exchanged; the upright
  // form would overwrite them.
  if (placement != kPlaceLeftSpine && placement != kPlaceRightSpine) {
    r.right = r.left + t.cx + w.cx;
    r.bottom = r.top + cy;
  }
}

void CJewelDiscInfo::Serialize(CArchive& ar) {
  CJewelCDObject::Serialize(ar);
  if (ar.IsStoring()) {
    ar << m_text << static_cast<std::uint16_t>(m_nKind);
  } else {
    std::uint16_t kind = 0;
    ar >> m_text >> kind;
    m_nKind = kind;
  }
}

// ---- CJewelTrackLine

CJewelTrackLine::CJewelTrackLine(const std::string& title, std::uint32_t lengthBlocks, CJewelDoc& doc, DrawContext& dc,
                                 int placement)
    : CJewelCDObject(doc.m_pLayoutDoc) {
  m_title = title;
  // The number is the layout's audio track count at this moment: a line built when five are
  // counted is number 5, and its row below follows from that.
  m_nNumber = doc.m_pLayoutDoc ? doc.m_pLayoutDoc->CountAudioTracks() : 0;
  m_time = TrackTimeText(lengthBlocks);
  m_text = std::to_string(m_nNumber) + ". " + m_title + "        " + m_time;
  m_attr.m_lf = doc.m_lfTrack;
  FontScope font(dc, m_attr.m_lf);
  const Size w = dc.GetTextExtent("W");
  Size t = dc.GetTextExtent(m_text);
  t.cx += 2 * firstA(dc, m_text);
  const int n = m_nNumber;
  const bool oneColumn = (placement == kPlaceBack ? doc.m_bBackOneColumn : doc.m_bFrontOneColumn) != 0;
  const Rect jacket = doc.GetInsideJacketRect(), back = doc.GetBackRect(), front = doc.GetFrontRect();
  const std::int32_t cy = t.cy;
  Rect& r = m_rect;
  m_nArea = placement == kPlaceFrontLeft    ? kAreaFrontLeft
            : placement == kPlaceBack       ? kAreaBack
            : placement == kPlaceFrontRight ? kAreaFrontRight
                                            : kAreaNone;
  if (oneColumn) {
    switch (placement) {
      case kPlaceFrontLeft: r = {jacket.left + 100, jacket.top + (n - 1) * cy + 400, jacket.right - 100, 0}; break;
      case kPlaceBack: r = {back.left + 60 + 50, back.top + (n - 1) * cy + 400, back.right - 60 - 50, 0}; break;
      case kPlaceFrontRight: r = {front.left + 1220 + 100, front.top + (n - 1) * cy + 400, front.right - 50, 0}; break;
      default: break;
    }
  } else {
    // Odd numbers go left and even ones right: 1 and 2 share row 0, 3 and 4 share row 1.
    const std::int32_t row = (n + 1) / 2 - 1;
    const bool left = n % 2 != 0;
    switch (placement) {
      case kPlaceFrontLeft:
        r.top = jacket.top + row * cy + 400;
        if (left) {
          r.left = jacket.left;
          // The columns end and begin half a W from the middle, which leaves a gap about one W
          // wide.
          r.right = jacket.left + jacket.width() / 2 - w.cx / 2;
        } else {
          r.left = jacket.left + jacket.width() / 2 + w.cx / 2;
          r.right = jacket.right;
        }
        break;
      case kPlaceBack:
        r.top = back.top + row * cy + 400;
        if (left) {
          r.left = back.left + 60;
          r.right = back.left + back.width() / 2 - w.cx / 2;
        } else {
          r.left = back.left + back.width() / 2 + w.cx / 2;
          r.right = back.right - 60;
        }
        break;
      default: break;
    }
  }
  r.bottom = r.top + cy;
}

void CJewelTrackLine::Serialize(CArchive& ar) {
  CJewelCDObject::Serialize(ar);
  if (ar.IsStoring()) {
    ar << m_title << m_time << static_cast<std::uint16_t>(m_nNumber);
  } else {
    std::uint16_t number = 0;
    ar >> m_title >> m_time >> number;
    m_nNumber = number;
  }
}

bool CJewelTrackLine::Draw(DrawContext& dc, Rect rect) {
  positiveHeight();
  CJewelDoc* doc = insert();
  const bool showNumbers = !doc || doc->m_bShowTrackNumbers;
  const bool showTimes = !doc || doc->m_bShowTrackTimes;
  const int audioTracks = m_pDocument ? m_pDocument->CountAudioTracks() : 0;
  // Done before anything is measured, as the offsets and widths below must belong to the title and
  // time that are drawn.
  takeTrack();
  const std::int32_t esc = m_attr.m_lf.lfEscapement;
  if (!knownEscapement(esc)) return true;
  TextState state(dc, m_attr);
  std::int32_t numberOffset = 0, titleOffset = 0;
  const std::string number = std::to_string(m_nNumber) + ".";
  if (showNumbers) {
    numberOffset = firstA(dc, "1");
    // In a list of ten or more tracks a one-digit number moves right by one digit, so that the
    // periods line up.
    if (m_nNumber < 10 && audioTracks > 9) numberOffset += dc.GetTextExtent("1").cx;
    // The offset depends on the track count and not on this line's number, so titles in the same
    // font start in one column.
    titleOffset = dc.GetTextExtent(audioTracks < 10 ? "8.8" : "88.8").cx;
  } else {
    titleOffset = firstA(dc, m_title);
  }
  Point at;
  if (showNumbers && startCorner(rect, esc, numberOffset, at)) dc.TextOutClipped(at, esc, rect, number);
  if (startCorner(rect, esc, titleOffset, at)) dc.TextOutClipped(at, esc, rect, m_title);
  // Kept in the object because SizeToText and the base FitFontToRect measure m_text; here it also
  // decides whether the time has room. When it has none, the time is left out.
  m_text = (showNumbers ? number + " " : std::string()) + m_title + (showTimes ? " " + m_time : std::string());
  if (showTimes) {
    const std::int32_t along = (esc == 0 || esc == 1800) ? rect.width() : rect.height();
    if (dc.GetTextExtent(m_text).cx < along) {
      const std::int32_t m = firstA(dc, m_time) + lastC(dc, m_time);
      const std::int32_t t = dc.GetTextExtent(m_time).cx;
      // The time ends at the far edge less its bearings: with a right edge of 1000, a width of 120
      // and m = 5 it starts at 875 and ends at 995.
      switch (esc) {
        case 0: at = {rect.right - m - t, rect.top}; break;
        case 900: at = {rect.left, rect.top + m + t}; break;
        case 1800: at = {rect.left + m + t, rect.bottom}; break;
        default: at = {rect.right, rect.bottom - m - t}; break;
      }
      dc.TextOutClipped(at, esc, rect, m_time);
    }
  }
  return true;
}

void CJewelTrackLine::takeTrack() {
  // A line without its track (a data-only session, a line pasted from a longer layout) keeps
  // what it showed last.
  CJewelDoc* doc = insert();
  if (m_pDocument && doc && m_nNumber >= 1) {
    if (auto track = m_pDocument->GetTrack(doc->CountLeadingDataTracks() + m_nNumber - 1)) {
      m_title = track->title;
      m_time = TrackTimeDrawText(track->lengthBlocks);
    }
  }
}

std::string CJewelTrackLine::lineText() const {
  const CJewelDoc* doc = insert();
  const bool showNumbers = !doc || doc->m_bShowTrackNumbers;
  const bool showTimes = !doc || doc->m_bShowTrackTimes;
  // The title starts where "88." would end: room for the number however many tracks there are.
  return (showNumbers ? std::string("88. ") : std::string()) + m_title + (showTimes ? "  " + m_time : std::string());
}

void CJewelTrackLine::FitFontToLength(DrawContext& dc) {
  positiveHeight();
  takeTrack();
  const std::int32_t esc = m_attr.m_lf.lfEscapement;
  const std::int32_t along = (esc == 0 || esc == 1800) ? m_rect.width() : m_rect.height();
  LogFont& lf = m_attr.m_lf;
  const std::string text = lineText();
  FontScope font(dc, lf);
  const auto fits = [&](std::int32_t height) {
    lf.lfHeight = height;
    dc.SelectFont(lf);
    return dc.GetTextExtent(text).cx < along;
  };
  const std::int32_t start = lf.lfHeight;
  if (start <= kMinFontHeight || fits(start)) {
    lf.lfHeight = start;
    return;
  }
  // The largest height that fits, by halving: the extent grows with the height.
  std::int32_t low = kMinFontHeight, high = start;
  // low is taken to fit and high is known not to. From 70, with 40 as the largest fit, the probes
  // are 49, 38, 43, 40 and 41, which leaves low at 40. If not even the minimum fits, the minimum
  // is still the result.
  while (high - low > 1) {
    const std::int32_t mid = low + (high - low) / 2;
    (fits(mid) ? low : high) = mid;
  }
  // The last probe may have been one that failed, 41 in the example, so the height is set once
  // more.
  lf.lfHeight = low;
}

void CJewelTrackLine::FitFontToRect(DrawContext& dc) {
  positiveHeight();
  const std::int32_t esc = m_attr.m_lf.lfEscapement;
  const std::int32_t extent = (esc == 0 || esc == 1800) ? m_rect.height() : m_rect.width();
  m_attr.m_lf.lfHeight = std::max(extent, kMinFontHeight);
  CJewelDoc* doc = insert();
  // With times shown, or without an insert, the height stays at the rectangle's extent and nothing
  // is measured.
  if (doc && !doc->m_bShowTrackTimes) CJewelCDObject::FitFontToRect(dc);
}

void CJewelTrackLine::RotateRect(std::int32_t oldEscapement) {
  Invalidate();
  const std::int32_t now = m_attr.m_lf.lfEscapement;
  if (now == oldEscapement || !knownEscapement(now) || !knownEscapement(oldEscapement)) return;
  const Rect& r = m_rect;
  Point o;
  // The start corner stays in place and the rectangle turns about it. {100, 200, 500, 250} going
  // from 0 to 900 has its corner at (100, 200), length 400 and height 50, and becomes {100, -200,
  // 150, 200}.
  startCorner(r, oldEscapement, 0, o);
  const bool wasFlat = oldEscapement == 0 || oldEscapement == 1800;
  const std::int32_t along = wasFlat ? r.width() : r.height(), across = wasFlat ? r.height() : r.width();
  switch (now) {
    case 0: m_rect = {o.x, o.y, o.x + along, o.y + across}; break;
    case 900: m_rect = {o.x, o.y - along, o.x + across, o.y}; break;
    case 1800: m_rect = {o.x - along, o.y - across, o.x, o.y}; break;
    default: m_rect = {o.x - across, o.y, o.x, o.y + along}; break;
  }
}

}  // namespace discforge::jewel
