#pragma once
// The objects that lie on the insert's pages: the base with its rectangle, area code and shared
// record, and the text family (free text, disc information, track lines).
#include <cstdint>
#include <string>

#include "model/jewel/jewel_draw.h"
#include "model/jewel/jewel_types.h"
#include "platform/core/archive.h"

namespace discforge::jewel {

class CJewelDoc;
class JewelDocOwner;

// Update hint with which an object asks the view to repaint its rectangle.
inline constexpr int kHintObject = 32;
// Which region of the insert an object belongs to.
enum Area : int {
  kAreaNone = 0,
  kAreaFrontRight = 1,
  kAreaFrontLeft = 2,
  kAreaBack = 3,
  kAreaLeftSpine = 4,
  kAreaRightSpine = 5,
  kAreaDisc = 6
};
// Where the disc-information and track-line constructors put an object.
enum Placement : int {
  kPlaceBack = 2,
  kPlaceFrontRight = 3,
  kPlaceFrontLeft = 4,
  kPlaceLeftSpine = 5,
  kPlaceRightSpine = 6,
  kPlaceDisc = 7
};
inline constexpr std::int32_t kMinFontHeight = 28;  // eight points

// Both rectangles normalised; true when they overlap with a non-empty intersection.
bool RectsIntersect(Rect a, Rect b);

class CJewelObject : public platform::CObject {
  DECLARE_SERIAL(CJewelObject)
 public:
  CJewelObject() = default;
  explicit CJewelObject(JewelDocOwner* doc) : m_pDocument(doc) {}
  // The identifier belongs to one automation client's view of one object: a copy has none.
  CJewelObject(const CJewelObject& o)
      : platform::CObject(),
        m_rect(o.m_rect),
        m_bEditing(o.m_bEditing),
        m_pDocument(o.m_pDocument),
        m_nArea(o.m_nArea) {}
  CJewelObject& operator=(const CJewelObject& o) {
    m_rect = o.m_rect;
    m_bEditing = o.m_bEditing;
    m_pDocument = o.m_pDocument;
    m_nArea = o.m_nArea;
    return *this;
  }

  void Serialize(platform::CArchive& ar) override;
  virtual bool Draw(DrawContext& dc, Rect rect) {
    (void)dc;
    (void)rect;
    return false;
  }
  virtual bool DrawToMetafile(DrawContext& dc, Rect rect) {
    (void)dc;
    (void)rect;
    return false;
  }
  virtual void Invalidate() {}
  bool Intersects(const Rect& r) const { return RectsIntersect(m_rect, r); }

  Rect m_rect{20, 20, 220, 220};
  int m_bEditing = 0;
  JewelDocOwner* m_pDocument = nullptr;
  int m_nArea = kAreaNone;
  std::string m_strObjectID;  // neither archived nor copied

 protected:
  void invalidateSelf();
  CJewelDoc* insert() const;
};

class CTextAttr : public platform::CObject {
  DECLARE_SERIAL(CTextAttr)
 public:
  CTextAttr();
  CTextAttr(const CTextAttr& o) : platform::CObject() { *this = o; }
  CTextAttr& operator=(const CTextAttr& o) {
    m_lf = o.m_lf;
    m_bTransparent = o.m_bTransparent;
    m_crBackground = o.m_crBackground;
    m_crText = o.m_crText;
    return *this;
  }
  // Inline record, 70 bytes: font, background, text colour, transparency.
  void Serialize(platform::CArchive& ar) override;

  LogFont m_lf;
  std::uint16_t m_bTransparent = 1;
  std::uint32_t m_crBackground = 0xFFFFFF;
  std::uint32_t m_crText = 0;
};

class CJewelCDObject : public CJewelObject {
  DECLARE_SERIAL(CJewelCDObject)
 public:
  CJewelCDObject() = default;
  explicit CJewelCDObject(JewelDocOwner* doc) : CJewelObject(doc) {}
  void Serialize(platform::CArchive& ar) override;  // no text in a bare record
  void Invalidate() override { invalidateSelf(); }
  // The rectangle follows the text, keeping the corner where the text starts.
  virtual void SizeToText(DrawContext& dc);
  // The largest font height, down to eight points, whose line fits across the rectangle.
  virtual void FitFontToRect(DrawContext& dc);

  std::string m_text;
  CTextAttr m_attr;

 protected:
  bool drawText(DrawContext& dc, const Rect& rect);
  void positiveHeight() {
    if (m_attr.m_lf.lfHeight < 0) m_attr.m_lf.lfHeight = -m_attr.m_lf.lfHeight;
  }
};

class CJewelTextObject : public CJewelCDObject {
  DECLARE_SERIAL(CJewelTextObject)
 public:
  CJewelTextObject() = default;
  CJewelTextObject(std::string text, JewelDocOwner* doc);
  void Serialize(platform::CArchive& ar) override;
  bool Draw(DrawContext& dc, Rect rect) override { return drawText(dc, rect); }
  bool DrawToMetafile(DrawContext& dc, Rect rect) override { return Draw(dc, rect); }
};

// One piece of disc information. Kinds: 0 artist, 1 title, 2 left spine, 3 right spine, 4 volume
// label, 5 total files, 6 file size, 7 publisher, 8 preparer, 9 copyright file, 10 abstract file,
// 11 bibliographic file.
class CJewelDiscInfo : public CJewelCDObject {
  DECLARE_SERIAL(CJewelDiscInfo)
 public:
  CJewelDiscInfo() = default;
  // Takes its font from the insert's default fonts and its rectangle from the placement.
  CJewelDiscInfo(std::string text, CJewelDoc& doc, DrawContext& dc, int placement, int kind);
  void Serialize(platform::CArchive& ar) override;
  bool Draw(DrawContext& dc, Rect rect) override { return drawText(dc, rect); }
  bool DrawToMetafile(DrawContext& dc, Rect rect) override { return Draw(dc, rect); }

  int m_nKind = 0;
};

// One audio track: its number among the tracks after the first session's leading data tracks,
// and the title and time last read from it.
class CJewelTrackLine : public CJewelCDObject {
  DECLARE_SERIAL(CJewelTrackLine)
 public:
  CJewelTrackLine() = default;
  CJewelTrackLine(const std::string& title, std::uint32_t lengthBlocks, CJewelDoc& doc, DrawContext& dc, int placement);
  void Serialize(platform::CArchive& ar) override;
  bool Draw(DrawContext& dc, Rect rect) override;
  bool DrawToMetafile(DrawContext& dc, Rect rect) override { return Draw(dc, rect); }
  void FitFontToRect(DrawContext& dc) override;
  // Shrinks the font until the whole line as drawn (number, title, time) fits along the rectangle,
  // down to eight points.
  void FitFontToLength(DrawContext& dc);
  // Turns the rectangle from the previous escapement to the current one.
  void RotateRect(std::int32_t oldEscapement);

  std::string m_title, m_time;
  int m_nNumber = 0;

 private:
  // The title and time of the line's layout track, where it still has one.
  void takeTrack();
  // The line as Draw writes it, with the document's number and time switches.
  std::string lineText() const;
};

// "mm:ss" from one minute or ten seconds on, else "mm:ss.hh".
std::string TrackTimeText(std::uint32_t lengthBlocks);
// "mm:ss.00" from ten seconds on, else "mm:ss.hh": what a drawn line shows.
std::string TrackTimeDrawText(std::uint32_t lengthBlocks);

}  // namespace discforge::jewel
