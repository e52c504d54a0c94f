/*
 * Checks the objects placed on the insert: their stored records, their geometry, the drawing of
 * track lines, and how the document keeps them in step with the session. FakeOwner stands in for
 * the session, with tracks, artist, title and disc properties set directly by a test, while FakeDC
 * measures text and records what is drawn. Most tests attach the owner to a document, fill the
 * session, call the document and then look at its lists. FakeDC makes each character ten units
 * wide whatever the font height, which the expected rectangles rely on; ScalingDC replaces it
 * where width must follow the font.
 */
#include "model/jewel/jewel_object.h"

#include <cstring>

#include <gtest/gtest.h>

#include "model/jewel/jewel_doc.h"
#include "model/jewel/tests/fake_jewel.h"
#include "platform/core/testing/archive_io.h"

namespace discforge::jewel {
namespace {

using platform::CArchive;
using platform::CArchiveException;
using platform::MemoryArchiveStream;
using platform::testing::load;
using platform::testing::store;
using testing::FakeDC;
using testing::FakeOwner;
using Bytes = std::vector<std::uint8_t>;

// Same low-byte-first chain as the builder in the document test, with two forms of text added.
struct ObjectBytes {
  Bytes b;
  ObjectBytes& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  ObjectBytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  ObjectBytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  ObjectBytes& bytes(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  // One length byte, then the characters without a terminator: "Song" takes five bytes. Good for
  // short strings only, since the length has a single byte.
  ObjectBytes& str(const std::string& s) {
    u8(static_cast<std::uint8_t>(s.size()));
    for (char c : s) u8(c);
    return *this;
  }
  // Always 32 bytes with zeros after the name, unlike str, whose size follows the text.
  ObjectBytes& face(const char* s) {
    std::size_t n = std::strlen(s);
    for (std::size_t i = 0; i < 32; ++i) u8(i < n ? s[i] : 0);
    return *this;
  }
};

// The shared part: rectangle (20, -5, 300, 40), area 4.
Bytes shared() { return ObjectBytes{}.u32(20).u32(static_cast<std::uint32_t>(-5)).u32(300).u32(40).u16(4).b; }
// A CTextAttr record: Times New Roman 70 bold at 900, opaque red on blue.
Bytes attrRecord() {
  // A font of 60 bytes, two colours of four each and a two-byte switch add up to 70. Height 70 and
  // the face are never set by fill, so this record also pins the defaults of the text attributes.
  return ObjectBytes{}
      .u32(70)
      .u32(0)
      .u32(900)
      .u32(0)
      .u32(700)
      .u8(0)
      .u8(0)
      .u8(0)
      .u8(0)
      .u8(7)
      .u8(1)
      .u8(1)
      .u8(2)
      .face("Times New Roman")
      .u32(0xFF0000)
      .u32(0x0000FF)
      .u16(0)
      .b;
}

// Works for any class with a rectangle, an area and text attributes. It must give the values that
// shared() and attrRecord() spell out, so change them together.
template <class T>
void fill(T& obj) {
  obj.m_rect = {20, -5, 300, 40};
  obj.m_nArea = 4;
  obj.m_attr.m_lf.lfWeight = 700;
  obj.m_attr.m_lf.lfEscapement = 900;
  obj.m_attr.m_crBackground = 0xFF0000;
  obj.m_attr.m_crText = 0x0000FF;
  obj.m_attr.m_bTransparent = 0;
}

TEST(JewelRecords, EachTextClassWritesTheSharedPartTheAttributesAndItsOwnFields) {
  CJewelCDObject bare;
  fill(bare);
  // This text must not show up: the record of the base text class ends after the attributes.
  bare.m_text = "not stored";
  CJewelTextObject text;
  fill(text);
  text.m_text = "Hello";
  CJewelDiscInfo info;
  fill(info);
  info.m_text = "Artist";
  info.m_nKind = 11;
  CJewelTrackLine line;
  fill(line);
  line.m_title = "Song";
  line.m_time = "03:05";
  line.m_nNumber = 12;
  EXPECT_EQ(attrRecord().size(), 70u);
  EXPECT_EQ(store(bare), ObjectBytes{}.bytes(shared()).bytes(attrRecord()).b);
  // The free text class puts its string before the attributes, while the disc information and
  // track line classes put theirs after. Changing either order makes existing records unreadable.
  EXPECT_EQ(store(text), ObjectBytes{}.bytes(shared()).str("Hello").bytes(attrRecord()).b);
  EXPECT_EQ(store(info), ObjectBytes{}.bytes(shared()).bytes(attrRecord()).str("Artist").u16(11).b);
  EXPECT_EQ(store(line), ObjectBytes{}.bytes(shared()).bytes(attrRecord()).str("Song").str("03:05").u16(12).b);

  // Loading reads the same fields back; the identifier is not part of the record.
  CJewelTrackLine back;
  back.m_strObjectID = "kept?";
  load(back, store(line));
  EXPECT_EQ(back.m_rect, line.m_rect);
  EXPECT_EQ(back.m_nArea, 4);
  EXPECT_EQ(back.m_title, "Song");
  EXPECT_EQ(back.m_nNumber, 12);
  EXPECT_EQ(back.m_attr.m_lf, line.m_attr.m_lf);
  CJewelTrackLine copy(line);
  line.m_strObjectID = "id";
  // Copying a line leaves the identifier behind, so the copy starts with an empty one although the
  // source holds "id".
  CJewelTrackLine copy2(line);
  EXPECT_TRUE(copy2.m_strObjectID.empty());
}

// WriteObject puts the class tag in front of the fields, whereas store() in the test above gives
// the bare fields.
Bytes storeObject(const platform::CObject& obj) {
  MemoryArchiveStream s;
  CArchive ar(s, CArchive::store);
  ar.WriteObject(&obj);
  return s.take();
}

TEST(JewelRecords, ClassesCarrySchemaOneForTheBaseAndZeroForTheTextFamily) {
  CJewelObject base;
  CJewelTextObject text;
  const Bytes b = storeObject(base), t = storeObject(text);
  // The first word marks a new class and the second is its schema, so four bytes are enough to
  // compare.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (ObjectBytes{}.u16(0xFFFF).u16(1).b));
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 4), (ObjectBytes{}.u16(0xFFFF).u16(0).b));
}

TEST(JewelRecords, ALayoutWithEveryTextClassRoundTripsByteForByte) {
  CJewelDoc doc;
  FakeOwner owner(doc);
  auto text = std::make_unique<CJewelTextObject>("Free text", &owner);
  text->m_rect = {5, 6, 7, 8};
  doc.AddFrontObject(std::move(text));
  FakeDC dc;
  doc.AddBackObject(std::make_unique<CJewelDiscInfo>("An artist", doc, dc, kPlaceBack, 0));
  // The session gets its track before the line for it is built, the order used by the other track
  // tests too.
  owner.tracks = {{0, "One", 630}};
  doc.AddBackObject(std::make_unique<CJewelTrackLine>("One", 630, doc, dc, kPlaceBack));
  doc.AddDiscObject(std::make_unique<CJewelCDObject>());
  // The front list already holds an object of this class, so here the archive refers to the class
  // by index; the round trip covers that path across two lists.
  doc.AddDiscObject(std::make_unique<CJewelTextObject>("Second of its class", nullptr));
  const Bytes once = store(doc);

  CJewelDoc again;
  FakeOwner other(again);
  load(again, once);
  EXPECT_EQ(store(again), once);
  ASSERT_EQ(again.m_backList.size(), 2u);
  auto* info = dynamic_cast<CJewelDiscInfo*>(again.m_backList[0].get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->m_text, "An artist");
  // The pointer is not part of a record, so it has to be set again after the load, to the owner of
  // the loading document and not that of the stored one.
  EXPECT_EQ(info->m_pDocument, &other);  // loaded objects know their document

  // The text object's class record carries schema 0; a file that says 1 is refused untouched.
  const std::string name = "CJewelTextObject";
  auto at = std::search(once.begin(), once.end(), name.begin(), name.end());
  ASSERT_NE(at, once.end());
  Bytes wrong = once;
  // The search finds the name inside the class record. Two bytes of name length stand directly
  // before it and two bytes of schema before those, so the schema starts four bytes back.
  const std::size_t schemaAt = static_cast<std::size_t>(at - once.begin()) - 4;
  ASSERT_EQ(wrong[schemaAt], 0);
  wrong[schemaAt] = 1;
  CJewelDoc refused;
  const Bytes before = store(refused);
  try {
    load(refused, wrong);
    FAIL() << "loaded a record of the wrong schema";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
  }
  EXPECT_EQ(store(refused), before);
}

TEST(JewelRecords, ForeignKindsNumbersAndEscapementsLoadAndNeitherMatchNorDraw) {
  CJewelDoc doc;
  FakeOwner owner(doc);
  auto info = std::make_unique<CJewelDiscInfo>();
  // No kind from 0 to 11 has this value, so the renaming loop and the removal below must both pass
  // the object by.
  info->m_nKind = 0xFFFF;
  info->m_text = "odd";
  // An eighth of a turn, in tenths of a degree. Objects are placed and drawn in quarter turns, so
  // this value is kept but has no drawing.
  info->m_attr.m_lf.lfEscapement = 450;
  auto* raw = info.get();
  doc.AddFrontObject(std::move(info));
  for (int kind = 0; kind <= 11; ++kind) doc.SetDiscInfoText("new", kind);
  doc.RemoveDiscInfoObjects(0);
  EXPECT_EQ(raw->m_text, "odd");
  ASSERT_EQ(doc.m_frontList.size(), 1u);
  FakeDC dc;
  // Draw still returns true for an object it cannot show, and the empty output list at the end
  // proves that nothing was drawn.
  EXPECT_TRUE(raw->Draw(dc, raw->m_rect));
  CJewelTrackLine line;
  // Far beyond the tracks of the session, so a lookup by this number must find none instead of
  // reading outside the list.
  line.m_nNumber = 60000;
  line.m_attr.m_lf.lfEscapement = 450;
  line.m_pDocument = &owner;
  EXPECT_TRUE(line.Draw(dc, line.m_rect));
  EXPECT_TRUE(dc.outs.empty());
}

// ---- geometry

TEST(JewelGeometry, HitTestsNormaliseMissTheFarEdgesAndPreferTheTail) {
  CJewelDoc doc;
  auto add = [&](Rect r) {
    auto o = std::make_unique<CJewelTextObject>("x", nullptr);
    o->m_rect = r;
    return static_cast<CJewelObject*>(doc.AddFrontObject(std::move(o)));
  };
  // Right and bottom are smaller than left and top, so a hit depends on the rectangle being put in
  // order first.
  CJewelObject* insideOut = add({300, 300, 100, 100});
  CJewelObject* under = add({500, 500, 600, 600});
  CJewelObject* over = add({550, 550, 700, 700});
  struct Case {
    Point pt;
    CJewelObject* want;
  };
  // Near edges count and far edges do not: (100, 100) hits while (300, 200) misses. (560, 560)
  // lies in both overlapping rectangles and goes to the one added last.
  for (const Case& c :
       {Case{{200, 200}, insideOut}, Case{{100, 100}, insideOut}, Case{{300, 200}, nullptr}, Case{{200, 300}, nullptr},
        Case{{520, 520}, under}, Case{{560, 560}, over}, Case{{699, 699}, over}, Case{{700, 650}, nullptr}})
    EXPECT_EQ(doc.FindObjectAt(c.pt), c.want) << c.pt.x << "," << c.pt.y;
  doc.m_nCurrentPage = 7;
  EXPECT_EQ(doc.FindObjectAt({200, 200}), nullptr);
}

TEST(JewelGeometry, DiscInformationGoesWherePlacementAndKindSay) {
  CJewelDoc doc;  // origins (100, 100); default fonts 42 high; other kinds 70
  FakeDC dc;
  struct Case {
    int placement, kind;
    Rect want;
    int area;
  };
  // The columns are placement, kind, rectangle and area. Kinds 4 and up stack from the bottom edge
  // on the front, in rows of 70: with the bottom at 1309, kind 5 takes the last row and kind 4 the
  // eighth from below. On the disc, whose centre is 690, a 70-high line in the middle starts at
  // 690 - 35 = 655, and the 30 units of "abc" centred across it start at 675.
  const Case cases[] = {
      {2, 0, {200, 200, 240, 242}, 3},          {3, 0, {1420, 200, 1460, 242}, 1},
      {3, 1, {1420, 242, 1460, 284}, 1},  // the title one line lower
      {4, 1, {200, 242, 240, 284}, 2},          {3, 4, {1420, 1309 - 8 * 70, 1460, 1309 - 7 * 70}, 1},
      {3, 5, {1420, 1309 - 70, 1460, 1309}, 1}, {3, 11, {1420, 1309 - 3 * 70, 1460, 1309 - 2 * 70}, 1},
      {5, 2, {110, 1190, 152, 1230}, 4},  // left spine, turned 900
      {6, 3, {1553, 150, 1595, 190}, 5},  // right spine, turned 2700
      {7, 5, {110, 655, 150, 725}, 6},    // the middle line
      {7, 6, {110, 725, 150, 795}, 6},    // one line lower
      {7, 4, {675, 310, 715, 380}, 6},    // centred, third line
      {7, 8, {675, 450, 715, 520}, 6},          {7, 9, {675, 1000, 715, 1070}, 6},
      {7, 11, {675, 1140, 715, 1210}, 6},
  };
  for (const Case& c : cases) {
    // The rectangle gets one character more than the text needs: three characters of ten plus ten
    // make 40, both at height 42 and at 70.
    CJewelDiscInfo info("abc", doc, dc, c.placement, c.kind);
    EXPECT_EQ(info.m_rect, c.want) << "placement " << c.placement << " kind " << c.kind;
    EXPECT_EQ(info.m_nArea, c.area);
  }
  CJewelDiscInfo left("abc", doc, dc, 5, 2);
  EXPECT_EQ(left.m_attr.m_lf.lfEscapement, 900);
  // Spine text takes its face from the box edge font, not from the artist or title font.
  EXPECT_EQ(left.m_attr.m_lf.faceName(), doc.m_lfBoxEdge.faceName());
}

TEST(JewelGeometry, SizeToTextKeepsTheStartingCornerAndLeaves450Alone) {
  struct Case {
    std::int32_t esc;
    Rect want;
  };
  // Text at 0 starts top left, at 900 bottom left, at 1800 bottom right and at 2700 top right.
  // That corner stays while the others move in: at 900 the corner (100, 500) stays, and the 40 by
  // 42 text, now upright, gives (100, 460, 142, 500).
  for (const Case& c :
       {Case{0, {100, 100, 140, 142}}, Case{900, {100, 460, 142, 500}}, Case{1800, {460, 458, 500, 500}},
        Case{2700, {458, 100, 500, 140}}, Case{450, {100, 100, 500, 500}}}) {
    CJewelTextObject t("abc", nullptr);
    t.m_attr.m_lf.lfHeight = -42;  // stored negative: used and kept positive
    t.m_attr.m_lf.lfEscapement = c.esc;
    t.m_rect = {100, 100, 500, 500};
    FakeDC dc;
    t.SizeToText(dc);
    EXPECT_EQ(t.m_rect, c.want) << c.esc;
    EXPECT_EQ(t.m_attr.m_lf.lfHeight, 42);
  }
}

TEST(JewelGeometry, FitFontToRectShrinksToTheRectangleButNotBelowEightPoints) {
  struct Case {
    Rect rect;
    std::int32_t esc, leading, want;
  };
  // The row height is the target, and 28 is the floor. With 5 units of leading, a 20-high row
  // starts at 28, measures 33, and ends at 23, where the line measures 28. The 100-high row gives
  // 95, as 95 + 5 fills it. At 900 the line stands upright, so the width of 60 is the limit.
  for (const Case& c : {Case{{0, 0, 500, 20}, 0, 0, 28},  // starts at 28, which measures 28: done
                        Case{{0, 0, 500, 20}, 0, 5, 23},  // stops once the line measures 28
                        Case{{0, 0, 500, 100}, 0, 5, 95}, Case{{0, 0, 60, 500}, 900, 0, 60}}) {
    CJewelTextObject t("abc", nullptr);
    t.m_attr.m_lf.lfEscapement = c.esc;
    t.m_rect = c.rect;
    // Makes a line measure taller than its font, as leading does. The plain FakeDC returns exactly
    // the font height, which would hide the difference.
    struct Leading : FakeDC {
      std::int32_t extra = 0;
      Size GetTextExtent(std::string_view s) override {
        Size z = FakeDC::GetTextExtent(s);
        z.cy += extra;
        return z;
      }
    } dc;
    dc.extra = c.leading;
    t.FitFontToRect(dc);
    EXPECT_EQ(t.m_attr.m_lf.lfHeight, c.want);
  }
}

TEST(JewelGeometry, RotateRectMovesTheOriginCornerAndSwapsTheExtents) {
  CJewelTrackLine line;
  line.m_rect = {100, 200, 150, 600};
  line.m_attr.m_lf.lfEscapement = 0;
  // The font already holds the new escapement, 0, and the argument is the one the rectangle was
  // made for. Upright text starts at its bottom left, (100, 600), so the new rectangle begins
  // there, with the 50 by 400 extents swapped to 400 by 50.
  line.RotateRect(900);
  EXPECT_EQ(line.m_rect, (Rect{100, 600, 500, 650}));
  line.RotateRect(0);  // unchanged escapement
  EXPECT_EQ(line.m_rect, (Rect{100, 600, 500, 650}));
  // The two escapements differ now, but 450 is no quarter turn, so the rectangle stays as it is.
  line.m_attr.m_lf.lfEscapement = 450;
  line.RotateRect(0);
  EXPECT_EQ(line.m_rect, (Rect{100, 600, 500, 650}));
}

// ---- track lines

TEST(JewelTrackLines, TimesAreBuiltShortAndDrawnWithHundredths) {
  // Lengths are in frames, 75 to the second: 630 / 75 = 8.4 seconds. The short form keeps the
  // hundredths here but drops them for the longer times below.
  EXPECT_EQ(TrackTimeText(630), "00:08.40");
  EXPECT_EQ(TrackTimeDrawText(630), "00:08.40");
  EXPECT_EQ(TrackTimeText((3 * 60 + 5) * 75), "03:05");
  EXPECT_EQ(TrackTimeDrawText((3 * 60 + 5) * 75), "03:05.00");
  // 824 frames are nearly eleven seconds; the fraction is cut, not rounded up.
  EXPECT_EQ(TrackTimeText(10 * 75 + 74), "00:10");
}

TEST(JewelTrackLines, TwoColumnCreationAlternatesLeftAndRight) {
  CJewelDoc doc;
  FakeOwner owner(doc);
  doc.m_bFrontOneColumn = 0;
  for (int i = 1; i <= 3; ++i) {
    owner.tracks.push_back({0, "T" + std::to_string(i), 750});
    // One call adds a line to the front and another to the back, which is why both lists are
    // examined below.
    doc.AddTrackLines(owner.tracks.back().title, 750);
  }
  ASSERT_EQ(doc.m_frontList.size(), 3u);
  // Jacket (100, 100, 1320, 1309), lines 42 high, "W" 10 wide.
  const Rect want[] = {{100, 500, 705, 542}, {715, 500, 1320, 542}, {100, 542, 705, 584}};
  for (int i = 0; i < 3; ++i) {
    auto* line = dynamic_cast<CJewelTrackLine*>(doc.m_frontList[i].get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->m_nNumber, i + 1);
    EXPECT_EQ(line->m_rect, want[i]);
    EXPECT_EQ(line->m_nArea, kAreaFrontLeft);
  }
  auto* back = dynamic_cast<CJewelTrackLine*>(doc.m_backList.back().get());
  ASSERT_NE(back, nullptr);
  // The sides lie 50 inside the spines: 160 + 50 = 210 and 1545 - 50 = 1495. As the third line it
  // sits two rows below 500, at 584.
  EXPECT_EQ(back->m_rect, (Rect{210, 584, 1495, 626}));  // one column inside the spines
  EXPECT_EQ(back->m_text, "3. T3        00:10");
  // The owner's latest hint names the track lines, which is how a view learns that they changed.
  EXPECT_EQ(owner.hints.back(), kHintTrackLines);

  // On the front's right panel two columns have no place: the line keeps the default rectangle,
  // one line high; one column puts it in its row of the panel.
  FakeDC dc;
  CJewelTrackLine right("T", 750, doc, dc, kPlaceFrontRight);
  EXPECT_EQ(right.m_rect, (Rect{20, 20, 220, 62}));
  EXPECT_EQ(right.m_nArea, kAreaFrontRight);
  doc.m_bFrontOneColumn = 1;
  CJewelTrackLine row("T", 750, doc, dc, kPlaceFrontRight);
  // The panel runs from 1320 to 2540. The row starts 100 in from its left edge and stops 50 short
  // of its right one.
  EXPECT_EQ(row.m_rect, (Rect{1420, 100 + 2 * 42 + 400, 2490, 100 + 3 * 42 + 400}));
}

TEST(JewelTrackLines, LayoutSharesThePageBetweenTwoColumns) {
  CJewelDoc doc;
  FakeOwner owner(doc);
  for (int i = 1; i <= 5; ++i) {
    owner.tracks.push_back({0, "T", 750});
    doc.AddTrackLines("T", 750);
  }
  // Set after the lines were added, so the new column count takes effect only through the layout
  // call. Its argument 0 stands for the back; the front is 1.
  doc.m_bBackOneColumn = 0;
  doc.LayoutTrackLines(0);
  // Back (100, 100, 1605, 1280): rows 3, pitch (1180 - 400) / 3 = 260, half 3.
  const Rect want[] = {
      {100, 500, 847, 734}, {100, 760, 847, 994}, {100, 1020, 847, 1254}, {857, 500, 1605, 734}, {857, 760, 1605, 994}};
  // Unlike creation, the layout fills the left column downwards before the right one. Five lines
  // need three rows, and a line takes nine tenths of the pitch: 260 * 9 / 10 = 234. The columns
  // are 747 wide, (1505 - 10) / 2 cut to a whole number, and the right one runs on to the page
  // edge.
  for (int i = 0; i < 5; ++i) {
    auto* line = dynamic_cast<CJewelTrackLine*>(doc.m_backList[i].get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->m_rect, want[i]) << i;
    // FakeDC's widths do not grow with the font, so the row height alone decides the size.
    EXPECT_EQ(line->m_attr.m_lf.lfHeight, 234);
  }
  EXPECT_FALSE(doc.TrackLinesOverflow(0));

  // Without tracks nothing moves; a page under 400 high gets pitch 0.
  const Rect before = doc.m_backList[0].get() ? dynamic_cast<CJewelObject*>(doc.m_backList[0].get())->m_rect : Rect{};
  // The line objects stay on the page; it is the empty session that makes the next layout call
  // leave them where they are.
  owner.tracks.clear();
  doc.LayoutTrackLines(0);
  EXPECT_EQ(dynamic_cast<CJewelObject*>(doc.m_backList[0].get())->m_rect, before);
}

// A face whose characters are half as wide as the font is high, as real faces are about.
class ScalingDC : public FakeDC {
 public:
  // The division comes last, so widths are cut only once: 25 characters at height 81 give 2025 / 2
  // = 1012. The absolute value allows for fonts with a negative height.
  Size GetTextExtent(std::string_view text) override {
    return {static_cast<std::int32_t>(text.size()) * std::abs(font.lfHeight) / 2, std::abs(font.lfHeight)};
  }
};

class ScalingOwner : public FakeOwner {
 public:
  using FakeOwner::FakeOwner;
  // The layout measures with a context obtained from its owner, so replacing it here is enough to
  // make the fitting depend on width.
  std::unique_ptr<DrawContext> CreatePreparedContext() override { return std::make_unique<ScalingDC>(); }
};

// Two tracks share the inside jacket: the rows are tall, the type fits the row's width as well,
// so the whole line (number, title, time) has room; Undo gives back places and fonts, once.
TEST(JewelTrackLines, LaidOutLinesFitTheirWidthAndUndoGivesThemBack) {
  CJewelDoc doc;
  ScalingOwner owner(doc);
  for (const char* title : {"t1_sine_440", "t2_sine_660"}) {
    owner.tracks.push_back({0, title, 375});
    doc.AddTrackLines(title, 375);
  }
  std::vector<std::pair<Rect, std::int32_t>> before;
  for (auto& obj : doc.m_frontList)
    if (auto* line = dynamic_cast<CJewelTrackLine*>(obj.get()))
      before.push_back({line->m_rect, line->m_attr.m_lf.lfHeight});
  ASSERT_EQ(before.size(), 2u);
  // Nothing has been remembered yet, so there is nothing to undo and the call must report that.
  EXPECT_FALSE(doc.CanUndoTrackLines());
  EXPECT_FALSE(doc.UndoTrackLines());

  // Has to come before the layout call: Undo restores the state saved here, not the state before
  // the last change.
  doc.RememberTrackLines();
  doc.LayoutTrackLines(1);
  // One column (200, 500, 1220, 863): "88. t1_sine_440  00:05.00" is 25 characters, so the
  // largest height whose width stays under 1020 is 81 (81 * 25 / 2 = 1012), not the row's 363.
  std::size_t i = 0;
  for (auto& obj : doc.m_frontList) {
    auto* line = dynamic_cast<CJewelTrackLine*>(obj.get());
    if (!line) continue;
    // The two rows share 1209 - 400 = 809, which gives a pitch of 404, and nine tenths of that is
    // 363.
    EXPECT_EQ(line->m_rect, (Rect{200, 500 + std::int32_t(i) * 404, 1220, 500 + std::int32_t(i) * 404 + 363})) << i;
    // One step higher would be too wide: 82 * 25 / 2 = 1025, over the 1020 available.
    EXPECT_EQ(line->m_attr.m_lf.lfHeight, 81) << i;
    ++i;
  }
  // A line that cannot fit keeps eight points.
  auto* first = dynamic_cast<CJewelTrackLine*>(doc.m_frontList[0].get());
  // Even at 28 the line needs 350 units, far more than these 100, so the floor decides and the
  // text stays too long.
  first->m_rect.right = first->m_rect.left + 100;
  ScalingDC dc;
  first->FitFontToLength(dc);
  EXPECT_EQ(first->m_attr.m_lf.lfHeight, 28);

  EXPECT_TRUE(doc.CanUndoTrackLines());
  // This also takes back the narrowed rectangle and the font of 28 set by hand on the first line,
  // as the saved values replace whatever is there now.
  EXPECT_TRUE(doc.UndoTrackLines());
  i = 0;
  for (auto& obj : doc.m_frontList)
    if (auto* line = dynamic_cast<CJewelTrackLine*>(obj.get())) {
      EXPECT_EQ(line->m_rect, before[i].first) << i;
      EXPECT_EQ(line->m_attr.m_lf.lfHeight, before[i].second) << i;
      ++i;
    }
  // The first Undo used up the saved state.
  EXPECT_FALSE(doc.UndoTrackLines());

  // A line added or removed since makes the remembered places meaningless.
  doc.RememberTrackLines();
  owner.tracks.push_back({0, "t3", 375});
  doc.AddTrackLines("t3", 375);
  EXPECT_FALSE(doc.CanUndoTrackLines());
  // Saved afresh with three lines, so that the removal below is tested by itself and not hidden by
  // the earlier addition.
  doc.RememberTrackLines();
  doc.RemoveTrackLines(3);
  EXPECT_FALSE(doc.CanUndoTrackLines());
}

TEST(JewelTrackLines, NumbersShiftPastNineAndTitlesStartAfterTheWidestNumber) {
  CJewelDoc doc;
  FakeOwner owner(doc);
  // Twelve equal tracks, so both numbers tried below refer to an existing one.
  owner.tracks.assign(12, {0, "Title", 750});
  struct Case {
    int number;
    std::int32_t numberAt;
  };
  // A one-digit number moves right by one character, from 100 to 110, so its point lines up with
  // that of 11.
  for (const Case& c : {Case{3, 110}, Case{11, 100}}) {
    CJewelTrackLine line;
    line.m_pDocument = &owner;
    line.m_nNumber = c.number;
    line.m_attr.m_lf.lfHeight = 42;
    FakeDC dc;
    ASSERT_TRUE(line.Draw(dc, {100, 100, 1000, 142}));
    ASSERT_EQ(dc.outs.size(), 3u);
    EXPECT_EQ(dc.outs[0].text, std::to_string(c.number) + ".");
    EXPECT_EQ(dc.outs[0].at.x, c.numberAt);
    EXPECT_EQ(dc.outs[1].text, "Title");
    EXPECT_EQ(dc.outs[1].at.x, 140);  // the width of "88.8"
    EXPECT_EQ(dc.outs[2].text, "00:10.00");
    // The time ends at the right edge: eight characters of ten units, counted back from 1000.
    EXPECT_EQ(dc.outs[2].at.x, 1000 - 80);
  }
}

TEST(JewelTrackLines, ALineTooLongForItsRectangleShowsNoTimeAndAMissingTrackKeepsItsText) {
  CJewelDoc doc;
  FakeOwner owner(doc);
  // The first field is 1 for a data track, so no audio track has number 1 and the line must fall
  // back on the title and time it holds itself.
  owner.tracks = {{1, "data", 100}};  // a data-only session
  CJewelTrackLine line;
  line.m_pDocument = &owner;
  line.m_nNumber = 1;
  line.m_title = "Stored";
  line.m_time = "01:00.00";
  line.m_attr.m_lf.lfHeight = 42;
  FakeDC dc;
  // The number column takes 40 and "Stored" takes 60, which fills the 100 units; no room is left
  // for the 80 of the time. With 1000 units the time appears.
  ASSERT_TRUE(line.Draw(dc, {0, 0, 100, 42}));
  ASSERT_EQ(dc.outs.size(), 2u);  // "1." and the title, no time
  EXPECT_EQ(dc.outs[1].text, "Stored");
  dc.outs.clear();
  ASSERT_TRUE(line.Draw(dc, {0, 0, 1000, 42}));
  ASSERT_EQ(dc.outs.size(), 3u);
  EXPECT_EQ(dc.outs[2].text, "01:00.00");
}

// ---- the document following the layout

class JewelFollowing : public ::testing::Test {
 protected:
  // Objects that are not track lines are passed over, so these two helpers work on mixed lists.
  int linesNumbered(const CJewelDoc::ObjectList& list, int n) {
    int count = 0;
    for (auto& o : list)
      if (auto* l = dynamic_cast<CJewelTrackLine*>(o.get()); l && l->m_nNumber == n) ++count;
    return count;
  }
  std::vector<int> numbers(const CJewelDoc::ObjectList& list) {
    std::vector<int> out;
    for (auto& o : list)
      if (auto* l = dynamic_cast<CJewelTrackLine*>(o.get())) out.push_back(l->m_nNumber);
    return out;
  }
  CJewelDoc doc;
  // Declared after the document because its constructor needs it; members are built in this order
  // and destroyed in reverse.
  FakeOwner owner{doc};
};

TEST_F(JewelFollowing, DeletingATrackRemovesItsLinesAndRenumbersTheRest) {
  owner.tracks.push_back({1, "data", 100});  // a leading data track shifts the numbers
  for (int i = 1; i <= 5; ++i) {
    owner.tracks.push_back({0, "T", 750});
    doc.AddTrackLines("T", 750);
  }
  EXPECT_EQ(numbers(doc.m_frontList), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(numbers(doc.m_backList), (std::vector<int>{1, 2, 3, 4, 5}));
  // Put straight into the list, since AddTrackLines fills the front and back only. It shows that
  // the removal searches the disc page as well.
  doc.m_discList.push_back(std::make_unique<CJewelTrackLine>(CJewelTrackLine{}));
  dynamic_cast<CJewelTrackLine*>(doc.m_discList[0].get())->m_nNumber = 3;
  doc.RemoveTrackLines(4);  // the fourth track of the session is audio track 3
  for (auto* list : {&doc.m_frontList, &doc.m_backList}) EXPECT_EQ(numbers(*list), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(doc.m_discList.empty());
}

TEST_F(JewelFollowing, RenumberingClosesTheGapsOnEveryPage) {
  // Number 3 is left out, so 4 and 5 have to move down by one while 1 and 2 stay.
  for (int n : {1, 2, 4, 5}) {
    for (auto* list : {&doc.m_frontList, &doc.m_backList}) {
      auto line = std::make_unique<CJewelTrackLine>();
      line->m_nNumber = n;
      list->push_back(std::move(line));
    }
  }
  doc.RenumberTrackLines(5);
  EXPECT_EQ(numbers(doc.m_frontList), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(numbers(doc.m_backList), (std::vector<int>{1, 2, 3, 4}));
}

// Counts by kind, the number that says what a disc information object shows, whatever its text.
int kindCount(const CJewelDoc::ObjectList& list, int kind) {
  int n = 0;
  for (auto& o : list)
    if (auto* i = dynamic_cast<CJewelDiscInfo*>(o.get()); i && i->m_nKind == kind) ++n;
  return n;
}

TEST_F(JewelFollowing, SpinesTakeTheArtistAloneAndATitleEnteredLaterNeverReachesThem) {
  // With neither artist nor title the sync creates no empty objects.
  doc.SyncWithLayout();
  EXPECT_TRUE(doc.m_backList.empty());
  owner.artist = "Artist";
  doc.SyncWithLayout();
  ASSERT_EQ(kindCount(doc.m_backList, 2), 1);
  EXPECT_EQ(dynamic_cast<CJewelDiscInfo*>(doc.m_backList[0].get())->m_text, "Artist");
  EXPECT_EQ(kindCount(doc.m_frontList, 0), 2);
  EXPECT_EQ(kindCount(doc.m_backList, 0), 1);
  // The title arrives after the artist was placed. The spine kinds 2 and 3 stay at one object
  // each, while the front gains its two title objects.
  owner.title = "Title";
  doc.SyncWithLayout();
  EXPECT_EQ(kindCount(doc.m_backList, 2), 1);
  EXPECT_EQ(kindCount(doc.m_backList, 3), 1);
  EXPECT_EQ(kindCount(doc.m_frontList, 1), 2);
  // Renames each artist object of kind 0 on both pages and sizes it again: seven characters of ten
  // plus ten make the 80 checked below.
  doc.SetDiscInfoText0("Renamed");
  for (auto* list : {&doc.m_frontList, &doc.m_backList})
    for (auto& o : *list)
      if (auto* i = dynamic_cast<CJewelDiscInfo*>(o.get()); i && i->m_nKind == 0) {
        EXPECT_EQ(i->m_text, "Renamed");
        EXPECT_EQ(i->m_rect.width(), 80);  // sized to the new text
      }
}

TEST_F(JewelFollowing, ADeletedKindComesBackOnlyAfterANewLayout) {
  owner.hasProperties = true;
  owner.volumeLabel = "VOL";
  // 300 sectors of 2048 bytes are 614400 bytes, which is exactly 600 KB in the text below.
  owner.sizeBytes = 300 * 2048;
  owner.files = 7;
  doc.SyncWithLayout();
  EXPECT_EQ(kindCount(doc.m_frontList, 4), 1);
  EXPECT_EQ(kindCount(doc.m_discList, 4), 1);
  EXPECT_EQ(kindCount(doc.m_discList, 7), 0);  // empty publisher: nothing
  // Returns the first text of that kind on the disc, or an empty string if there is none, so a
  // missing object fails the comparison instead of crashing.
  auto text = [&](int kind) {
    for (auto& o : doc.m_discList)
      if (auto* i = dynamic_cast<CJewelDiscInfo*>(o.get()); i && i->m_nKind == kind) return i->m_text;
    return std::string();
  };
  EXPECT_EQ(text(6), "File size: 600KB");
  EXPECT_EQ(text(5), "Total files: 7");
  // The volume label is still set, yet the next sync must not put the object back, or a deletion
  // would last only until the next update.
  doc.RemoveDiscInfoObjects(4);
  doc.SyncWithLayout();
  EXPECT_EQ(kindCount(doc.m_frontList, 4), 0);
  // Zeroes the created flags, as the document test checks, and the sync after it places the label
  // again.
  doc.ClearForNewLayout();  // what update hint 4 does
  doc.SyncWithLayout();
  EXPECT_EQ(kindCount(doc.m_frontList, 4), 1);
}

TEST_F(JewelFollowing, ALayoutWithoutASessionOrWithDataOnlyDoesNotBreak) {
  // Without a session the volume label is not placed even though the properties are there, while
  // the artist still is.
  owner.hasSession = false;
  owner.hasProperties = true;
  owner.volumeLabel = "VOL";
  owner.artist = "A";
  doc.SyncWithLayout();
  EXPECT_EQ(kindCount(doc.m_frontList, 4), 0);
  EXPECT_EQ(kindCount(doc.m_frontList, 0), 2);
  // No track list stands behind this call or the two after it; they must return without touching
  // one.
  doc.RemoveTrackLines(1);
  doc.RenumberTrackLines(3);
  doc.LayoutTrackLines(1);
  owner.hasSession = true;
  // Data tracks only: the leading count covers the whole list, so track 2 has no audio number and
  // the removal finds nothing to match.
  owner.tracks = {{1, "d", 10}, {1, "d", 10}};
  EXPECT_EQ(doc.CountLeadingDataTracks(), 2);
  doc.RemoveTrackLines(2);
  CJewelDoc alone;  // no owner at all
  // With no owner there is nothing to sync from or to notify, but a line can still be added to the
  // front.
  alone.SyncWithLayout();
  alone.AddTrackLines("x", 1);
  EXPECT_EQ(alone.m_frontList.size(), 1u);
}

}  // namespace
}  // namespace discforge::jewel
