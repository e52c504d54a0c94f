/*
 * Checks the jewel-case insert document through its public fields and calls. Records are built by
 * hand with Le or taken from store(), loaded into a second document, and compared as bytes,
 * because two documents that store alike agree on everything archived. Refused input is tested by
 * storing the target before and after the failed load. The later tests cover profile settings,
 * page geometry, the modified mark sent to the owner, and the reset for a new layout.
 */
#include "model/jewel/jewel_doc.h"

#include <cstring>

#include <gtest/gtest.h>

#include "model/jewel/jewel_object.h"
#include "model/jewel/jewel_profile.h"
#include "platform/core/testing/archive_io.h"

namespace discforge::jewel {

// A stand-in for the jewel-case objects: a run-time-typed record with one value.
class TestShape : public platform::CObject {
  // The class name goes into the archive as text, so the expected bytes further down spell out its
  // nine letters; renaming the class changes them.
  DECLARE_SERIAL(TestShape)
 public:
  TestShape() = default;
  explicit TestShape(std::int32_t v) : value(v) {}
  // One signed 32-bit value is the whole payload, so each object adds exactly four bytes after its
  // tag.
  void Serialize(platform::CArchive& ar) override {
    if (ar.IsStoring())
      ar << value;
    else
      ar >> value;
  }
  std::int32_t value = 0;
};
// The last argument is the class schema, the zero that follows 0xFFFF in the object tag.
IMPLEMENT_SERIAL(TestShape, CObject, 0)

namespace {

using platform::CArchive;
using platform::CArchiveException;
using platform::MemoryArchiveStream;
using Bytes = std::vector<std::uint8_t>;

using platform::testing::load;
using platform::testing::store;

// Little-endian byte builder for expected records.
struct Le {
  // Each call appends and returns the builder, so a record reads as one chain in file order. Take
  // b at the end of the chain.
  Bytes b;
  Le& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Low byte first: 41 becomes 29 00 in hex. u32 does the same with two halves, so 0x00112233
  // becomes 33 22 11 00.
  Le& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Le& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Fixed width without a length: short text is padded with zeros, and text as long as the width
  // gets no terminator. The nine-letter class name relies on the second case.
  Le& text(const char* s, std::size_t width) {
    std::size_t n = std::strlen(s);
    for (std::size_t i = 0; i < width; ++i) u8(i < n ? static_cast<std::uint8_t>(s[i]) : 0);
    return *this;
  }
};

// Five 32-bit values, eight single bytes and 32 bytes of face name make 60 bytes. Height 42,
// weight 400 and Arial are what a new document must hold in each of its four fonts.
Bytes defaultFont() {
  return Le{}.u32(42).u32(0).u32(0).u32(0).u32(400).u8(0).u8(0).u8(0).u8(0).u8(7).u8(1).u8(1).u8(2).text("Arial", 32).b;
}

// Counts the calls instead of keeping a flag, so a test can tell one mark from two and can see
// when none was sent.
struct CountingOwner : JewelDocOwner {
  int modified = 0;
  void SetModifiedFlag() override { ++modified; }
};

TEST(JewelDoc, EmptyInsertStoresSchema41AndEveryFieldInOrder) {
  CJewelDoc doc;
  Le want;
  want.u16(41).u16(0).u16(0).u16(0);  // schema, three empty lists
  // The same font four times, since a new document starts with equal fonts; a changed default in
  // one of them breaks the comparison.
  const Bytes font = defaultFont();
  for (int i = 0; i < 4; ++i) want.b.insert(want.b.end(), font.begin(), font.end());
  want.u8(1).u8(1).u8(1).u8(1);  // track-list switches
  for (int i = 0; i < 4; ++i) want.u32(0xFFFFFF);
  for (int i = 0; i < 10; ++i) want.u16(0);
  for (int i = 0; i < 6; ++i) want.u32(100);
  EXPECT_EQ(store(doc), want.b);
  // Guards the hand-written record itself: with 60 bytes for a font the sum is 2 + 6 + 240 + 4 +
  // 16 + 20 + 24 = 312.
  EXPECT_EQ(want.b.size(), 2 + 6 + 4 * kLogFontSize + 4 + 16 + 20 + 24);

  CJewelDoc again;
  // Moved off its default of 1 first, so the check after the load proves that the value came from
  // the record.
  again.m_bFrontOneColumn = 0;
  load(again, want.b);  // an insert with no objects is complete
  EXPECT_EQ(again.m_bFrontOneColumn, 1);
  EXPECT_EQ(store(again), want.b);
}

// A filled insert: objects on every page, fonts, switches, colours, flags and origins off their
// defaults.
void fill(CJewelDoc& doc) {
  doc.AddFrontObject(std::make_unique<TestShape>(1));
  doc.AddFrontObject(std::make_unique<TestShape>(2));
  doc.AddBackObject(std::make_unique<TestShape>(3));
  // A negative value, like the negative origin below, shows that the sign survives the trip
  // through the unsigned bytes.
  doc.AddDiscObject(std::make_unique<TestShape>(-4));
  doc.m_lfTitle.lfHeight = 77;
  doc.m_lfTitle.lfItalic = 1;
  doc.m_lfTitle.setFaceName("Times New Roman");
  doc.m_lfArtist.lfWeight = 700;
  doc.m_bBackOneColumn = 0;
  doc.m_bShowTrackTimes = 0;
  doc.m_crInsideJacket = 0x00112233;
  doc.m_crDiscPrinter = 0x00ABCDEF;
  doc.m_bCreated[CJewelDoc::kArtist] = 1;
  doc.m_bCreated[CJewelDoc::kBibliographicFile] = 1;
  doc.m_ptBackOrigin = {-5, 7};
  doc.m_ptFrontOrigin = {250, 300};
  doc.m_ptDiscOrigin = {0, 1};
}

std::vector<std::int32_t> values(const CJewelDoc::ObjectList& list) {
  std::vector<std::int32_t> v;
  // The cast is unchecked, so use this only on lists that hold nothing but TestShape objects.
  for (const auto& o : list) v.push_back(static_cast<const TestShape&>(*o).value);
  return v;
}

TEST(JewelDoc, FilledInsertRoundTripsByteForByte) {
  CJewelDoc doc;
  fill(doc);
  const Bytes first = store(doc);
  // The object lists use the framework's tags: a new class once, then the class by index.
  const Bytes firstObject = Le{}.u16(2).u16(0xFFFF).u16(0).u16(9).text("TestShape", 9).u32(1).b;
  // Offset 2 skips the schema word. What follows is the count 2, the new-class mark 0xFFFF, class
  // schema 0, name length 9, the name and the value 1, 21 bytes in all. The size is asserted first
  // because the slice would otherwise run past the end.
  ASSERT_GT(first.size(), 2 + firstObject.size());
  EXPECT_EQ(Bytes(first.begin() + 2, first.begin() + 2 + firstObject.size()), firstObject);

  CJewelDoc copy;
  // Set before the load, so that a load that touched the current page would show in the last
  // check.
  copy.m_nCurrentPage = CJewelDoc::kDisc;
  load(copy, first);
  EXPECT_EQ(store(copy), first);
  EXPECT_EQ(values(copy.m_frontList), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(values(copy.m_backList), std::vector<std::int32_t>{3});
  EXPECT_EQ(values(copy.m_discList), std::vector<std::int32_t>{-4});
  EXPECT_EQ(copy.m_lfTitle, doc.m_lfTitle);
  EXPECT_EQ(copy.m_lfTitle.faceName(), "Times New Roman");
  EXPECT_EQ(copy.m_bBackOneColumn, 0);
  EXPECT_EQ(copy.m_crDiscPrinter, 0x00ABCDEFu);
  EXPECT_EQ(copy.m_bCreated, doc.m_bCreated);
  EXPECT_EQ(copy.m_ptBackOrigin, (Point{-5, 7}));
  EXPECT_EQ(copy.m_nCurrentPage, CJewelDoc::kDisc);  // not archived
}

TEST(JewelDoc, LoadingAppendsToTheListsAndReadsSwitchBytesWhole) {
  CJewelDoc doc;
  fill(doc);
  // 0x1FE keeps only 0xFE in the one-byte field. The load must hand back 254 as it stands and not
  // turn it into 1.
  doc.m_bShowTrackNumbers = 0x1FE;  // stored as its low byte
  Bytes bytes = store(doc);

  CJewelDoc target;
  // The object already present has to stay in front of the loaded ones, which gives 9, 1, 2.
  target.AddFrontObject(std::make_unique<TestShape>(9));
  load(target, bytes);
  EXPECT_EQ(values(target.m_frontList), (std::vector<std::int32_t>{9, 1, 2}));
  EXPECT_EQ(target.m_bShowTrackNumbers, 0xFE);
}

TEST(JewelDoc, SchemaAbove41IsRefusedAnd40LoadsWithoutFonts) {
  CJewelDoc doc;
  fill(doc);
  Bytes bytes = store(doc);

  Bytes newer = bytes;
  // Byte 0 is the low byte of the schema word, so this one change turns 41 into 42.
  newer[0] = 42;
  CJewelDoc refused;
  // The refused load must leave the document storing these same bytes, which rules out a
  // half-applied record.
  const Bytes before = store(refused);
  try {
    load(refused, newer);
    FAIL() << "schema 42 was accepted";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
  }
  EXPECT_EQ(store(refused), before);

  // Schema 40: the same record without the four fonts, which then keep their values.
  CJewelDoc empty;
  // Counted back from the end, because the lists vary in length while the 304 bytes after them do
  // not.
  const std::size_t listsEnd = bytes.size() - (4 * kLogFontSize + 4 + 16 + 20 + 24);
  Bytes older(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(listsEnd));
  // Resumes after the four fonts, so the switches directly follow the lists. With the fonts still
  // in place, a schema 40 load would read their bytes as switches and colours.
  older.insert(older.end(), bytes.begin() + static_cast<std::ptrdiff_t>(listsEnd + 4 * kLogFontSize), bytes.end());
  older[0] = 40;
  CJewelDoc old;
  // A face that no record contains; finding it after the load shows that the title font was left
  // alone.
  old.m_lfTitle.setFaceName("Kept");
  load(old, older);
  EXPECT_EQ(old.m_lfTitle.faceName(), "Kept");
  EXPECT_EQ(old.m_lfArtist, empty.m_lfArtist);
  EXPECT_EQ(values(old.m_frontList), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(old.m_crDiscPrinter, 0x00ABCDEFu);
  EXPECT_EQ(old.m_ptDiscOrigin, (Point{0, 1}));
}

// Positions past any page are damage: drawing with them overflowed. The farthest stored value loads.
TEST(JewelDoc, PositionsFarOffTheInsertAreRefused) {
  // The far-left rectangle has edges that each fit in 32 bits while its width does not: 220 +
  // 2147483628 = 2147483848, above 2147483647. The limit itself is inclusive, and one unit more is
  // refused. Origins are held to a limit as well as object rectangles.
  struct Case {
    const char* what;
    Rect rect;
    Point origin;
    bool loads;
  } cases[] = {
      {"on the insert", {100, 200, 300, 400}, {0, 1}, true},
      {"at the limit", {-kMaxStoredCoordinate, 0, kMaxStoredCoordinate, 10}, {kMaxStoredCoordinate, 0}, true},
      {"object far left", {-2147483628, 0, 220, 10}, {0, 1}, false},
      {"object past the limit", {0, 0, 10, kMaxStoredCoordinate + 1}, {0, 1}, false},
      {"origin far off", {100, 200, 300, 400}, {0, -2147483647}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CJewelDoc doc;
    auto text = std::make_unique<CJewelTextObject>("text", nullptr);
    text->m_rect = c.rect;
    doc.m_frontList.push_back(std::move(text));
    doc.m_ptDiscOrigin = c.origin;
    const Bytes bytes = store(doc);
    CJewelDoc target;
    // Gives the target some content, so a refused load that cleared or extended a list would
    // change its stored bytes.
    target.AddBackObject(std::make_unique<TestShape>(5));
    const Bytes before = store(target);
    if (c.loads) {
      load(target, bytes);
      EXPECT_EQ(target.m_ptDiscOrigin, c.origin);
      continue;
    }
    try {
      load(target, bytes);
      ADD_FAILURE() << "loaded";
    } catch (const CArchiveException& e) {
      // Damaged coordinates report generic, which keeps them apart from the badSchema of a record
      // that is too new.
      EXPECT_EQ(e.m_cause, CArchiveException::generic);
    }
    EXPECT_EQ(store(target), before);
  }
}

TEST(JewelDoc, CutRecordChangesNothing) {
  CJewelDoc doc;
  fill(doc);
  const Bytes bytes = store(doc);
  CJewelDoc target;
  target.AddBackObject(std::make_unique<TestShape>(5));
  const Bytes before = store(target);
  // Tries each length from zero to one byte short. The same target takes all the failed loads, so
  // the single comparison at the end also catches a change left by an early cut.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(load(target, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))), CArchiveException)
        << "cut at " << n;
  }
  EXPECT_EQ(store(target), before);
}

TEST(JewelDoc, SharedOrNestedInsertObjectsAreRefusedAndNullEntriesDropped) {
  // Written by hand: the same object referenced from the front and the back list.
  TestShape shared(8);
  MemoryArchiveStream s;
  {
    CArchive ar(s, CArchive::store);
    ar << std::uint16_t{41};
    ar.WriteCount(1);
    ar.WriteObject(&shared);
    ar.WriteCount(1);
    ar.WriteObject(&shared);
  }
  CJewelDoc doc;
  try {
    load(doc, s.take());
    FAIL() << "a shared object was accepted";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
  }
  // The front list had been read in full before the error, yet nothing of it may reach the
  // document.
  EXPECT_TRUE(doc.m_frontList.empty());

  // An insert is no object of an insert.
  CJewelDoc inner;
  MemoryArchiveStream nested;
  {
    CArchive ar(nested, CArchive::store);
    ar << std::uint16_t{41};
    ar.WriteCount(1);
    // The insert is itself a serializable object, so the archive writes it without complaint; it
    // is the load that must reject the class.
    ar.WriteObject(&inner);
  }
  try {
    load(doc, nested.take());
    FAIL() << "an insert was accepted as an object";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badClass);
  }

  CJewelDoc good;
  // An empty insert has its front count in bytes 2 and 3. Those two bytes give way to a count of 1
  // and a null object tag of 0, and the rest of the record stays valid.
  Bytes bytes = store(good);
  // Front list: one null entry instead of none.
  bytes.erase(bytes.begin() + 2, bytes.begin() + 4);
  const Bytes nullEntry = Le{}.u16(1).u16(0).b;
  bytes.insert(bytes.begin() + 2, nullEntry.begin(), nullEntry.end());
  // The same document that refused two records accepts this one, so a refusal leaves it usable.
  load(doc, bytes);
  EXPECT_TRUE(doc.m_frontList.empty());
}

TEST(JewelDoc, ProfileGivesColoursOriginsAndFonts) {
  preferences::MemoryProfile profile;
  profile.writeInt("Color", "Color\\FrontCover", 0x123456);
  // Written in other letter case than the entry above, and still found: the printer colour comes
  // out as 0 and not as a default.
  profile.writeInt("color", "COLOR\\DISCPRINTER", 0);
  profile.writeInt("Margin", "Margin\\BackX", 12345);  // 123.45 -> 123
  profile.writeInt("Margin", "Margin\\FrontY", 5);     // 0.05 -> 0
  // The sign is dropped on reading, so the document holds 80.
  profile.writeInt("Font\\Title", "Height", -80);
  profile.writeInt("Font\\Title", "Weight", 700);
  profile.writeInt("Font\\Title", "Italic", 1);
  profile.writeInt("Font\\Title", "PitchAndFamily", 49);
  // The face field has 32 bytes including the terminator, so 31 characters remain and the name
  // ends at "Face N".
  profile.writeString("Font\\Title", "FaceName", "An Exceedingly Long Font Face Name Indeed");
  profile.writeInt("Font\\Artist", "Height", 60);  // no face: "System"

  CJewelDoc doc(profile);
  EXPECT_EQ(doc.m_crFrontCover, 0x123456u);
  EXPECT_EQ(doc.m_crDiscPrinter, 0u);
  EXPECT_EQ(doc.m_crBackCover, kWhite);
  // X is stored in hundredths and cut to 123, while Y has no entry and takes the default of 100.
  EXPECT_EQ(doc.m_ptBackOrigin, (Point{123, 100}));
  EXPECT_EQ(doc.m_ptFrontOrigin, (Point{100, 0}));
  EXPECT_EQ(doc.m_ptDiscOrigin, (Point{100, 100}));
  EXPECT_EQ(doc.m_lfTitle.lfHeight, 80);
  EXPECT_EQ(doc.m_lfTitle.lfWeight, 700);
  EXPECT_EQ(doc.m_lfTitle.lfItalic, 1);
  EXPECT_EQ(doc.m_lfTitle.lfPitchAndFamily, 2);  // a stored value has no effect
  EXPECT_EQ(doc.m_lfTitle.lfOutPrecision, 7);
  EXPECT_EQ(doc.m_lfTitle.faceName(), "An Exceedingly Long Font Face N");
  EXPECT_EQ(doc.m_lfTitle.lfFaceName[31], 0);
  EXPECT_EQ(doc.m_lfArtist.faceName(), "System");
  // No entry exists for the track font, so it keeps Arial at 42. The artist font differs because
  // it has a height without a face.
  EXPECT_EQ(doc.m_lfTrack.faceName(), "Arial");
  EXPECT_EQ(doc.m_lfTrack.lfHeight, 42);

  // Neither entry was written, so these are the defaults built into the reader.
  EXPECT_DOUBLE_EQ(ReadMarginSetting(profile, "Margin\\InnerRadius"), 225);
  EXPECT_DOUBLE_EQ(ReadMarginSetting(profile, "Margin\\OuterRadius"), 590);
}

TEST(JewelDoc, FontsAndMarginsWriteBackAsTheyAreRead) {
  preferences::MemoryProfile profile;
  LogFont font;
  font.lfHeight = 55;
  font.lfWeight = 600;
  font.lfUnderline = 1;
  font.lfPitchAndFamily = 2;
  font.setFaceName("Courier");
  WriteFontProfile(profile, "Font\\Track", font);
  std::vector<std::string> written;
  // The profile logs each write in order, repeats included, which is how the double Height becomes
  // visible.
  for (const auto& w : profile.writes()) written.push_back(w.entry);
  EXPECT_EQ(written, (std::vector<std::string>{"Height", "Height", "Weight", "Italic", "Underline", "PitchAndFamily",
                                               "FaceName"}));
  LogFont back;
  ReadFontProfile(profile, "Font\\Track", back);
  // The precisions and the quality are not among the written entries. The reader fills in 7, 1 and
  // 1, so the expected font is adjusted to match before the comparison.
  font.lfOutPrecision = 7;
  font.lfClipPrecision = 1;
  font.lfQuality = 1;
  EXPECT_EQ(back, font);

  profile.clearWrites();
  // A default font takes one write in place of the seven above. The log is cleared first so that
  // the count covers this call alone.
  WriteFontProfile(profile, "Font\\BoxEdge", LogFont{});
  EXPECT_EQ(profile.writes().size(), 1u);

  // Stored in hundredths and cut, not rounded: 12.349 gives 1234.
  WriteMarginProfile(profile, "Margin\\DiscPrinterX", 12.349);
  EXPECT_EQ(profile.getInt("Margin", "Margin\\DiscPrinterX", 0), 1234);
  WriteColorProfile(profile, "Color\\BackCover", 0x00FF00);
  EXPECT_EQ(ReadColorProfile(profile, "Color\\BackCover"), 0x00FF00u);
}

TEST(JewelDoc, PageGeometryFollowsTheOrigins) {
  CJewelDoc doc;
  doc.m_ptFrontOrigin = {10, 20};
  doc.m_ptBackOrigin = {30, 40};
  doc.m_ptDiscOrigin = {50, 60};
  // The sizes follow by subtraction: front 2440 by 1209, each front panel 1220 wide, back 1505 by
  // 1180, spines 60 wide, disc 1180 square. An origin moves its page without resizing it.
  EXPECT_EQ(doc.GetFrontRect(), (Rect{10, 20, 2450, 1229}));
  EXPECT_EQ(doc.GetInsideJacketRect(), (Rect{10, 20, 1230, 1229}));
  EXPECT_EQ(doc.GetFrontRightPanelRect(), (Rect{1230, 20, 2450, 1229}));
  EXPECT_EQ(doc.GetBackRect(), (Rect{30, 40, 1535, 1220}));
  EXPECT_EQ(doc.GetLeftSpineRect(), (Rect{30, 40, 90, 1220}));
  EXPECT_EQ(doc.GetRightSpineRect(), (Rect{1475, 40, 1535, 1220}));
  EXPECT_EQ(doc.GetDiscRect(), (Rect{50, 60, 1230, 1240}));

  struct Case {
    std::uint16_t page;
    Rect sheet, insert;
    Point origin;
    bool hasList;
  };
  // The disc sheet is the other two turned on its side. Page 3 does not exist and must give empty
  // rectangles, a zero origin and a null list.
  const Case cases[] = {
      {0, {0, 0, 2797, 2160}, doc.GetFrontRect(), {10, 20}, true},
      {1, {0, 0, 2797, 2160}, doc.GetBackRect(), {30, 40}, true},
      {2, {0, 0, 2160, 2797}, doc.GetDiscRect(), {50, 60}, true},
      {3, {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    doc.m_nCurrentPage = c.page;
    EXPECT_EQ(doc.GetSheetRect(), c.sheet) << c.page;
    // Must come after the call above, which also leaves its result in this field.
    EXPECT_EQ(doc.m_rcSheet, c.sheet) << c.page;
    EXPECT_EQ(doc.GetCurrentInsertRect(), c.insert) << c.page;
    EXPECT_EQ(doc.GetCurrentOrigin(), c.origin) << c.page;
    EXPECT_EQ(doc.GetCurrentPageList() != nullptr, c.hasList) << c.page;
  }

  CountingOwner owner;
  doc.SetOwner(&owner);
  doc.m_nCurrentPage = CJewelDoc::kBack;
  // Changes the origin of the current page and marks the layout once; the direct field assignments
  // before it send no mark.
  doc.SetCurrentOrigin(1, 2);
  EXPECT_EQ(doc.m_ptBackOrigin, (Point{1, 2}));
  EXPECT_EQ(owner.modified, 1);
}

TEST(JewelDoc, ObjectChangesMarkTheLayoutModified) {
  CJewelDoc doc;
  CountingOwner owner;
  doc.SetOwner(&owner);
  doc.m_nCurrentPage = CJewelDoc::kDisc;
  // A borrowed pointer: the disc list owns the object, so it must not be used after the removal
  // further down.
  platform::CObject* a = doc.AddObjectToCurrentPage(std::make_unique<TestShape>(1));
  doc.AddFrontObject(std::make_unique<TestShape>(2));
  // A null object is neither added nor counted as a change, so the mark count stays at 2.
  EXPECT_EQ(doc.AddBackObject(nullptr), nullptr);
  EXPECT_EQ(doc.m_discList.size(), 1u);
  EXPECT_EQ(owner.modified, 2);

  TestShape stranger(3);
  doc.RemoveObjectFromCurrentPage(&stranger);  // not in the list: nothing deleted, still marked
  EXPECT_EQ(doc.m_discList.size(), 1u);
  EXPECT_EQ(owner.modified, 3);
  doc.RemoveObjectFromCurrentPage(a);
  EXPECT_TRUE(doc.m_discList.empty());
  EXPECT_EQ(owner.modified, 4);

  // No list belongs to page 7, so the object is dropped, null comes back and no mark is sent.
  doc.m_nCurrentPage = 7;
  EXPECT_EQ(doc.AddObjectToCurrentPage(std::make_unique<TestShape>(4)), nullptr);
  EXPECT_EQ(owner.modified, 4);
}

TEST(JewelDoc, NewLayoutEmptiesTheInsertButKeepsItsSetup) {
  CJewelDoc doc;
  fill(doc);
  // Both cover colours move off white, as fill already did for the inside jacket, so the reset of
  // all three can be seen. The disc printer colour was changed too and has to survive.
  doc.m_crFrontCover = doc.m_crBackCover = 0x010203;
  const LogFont title = doc.m_lfTitle;
  doc.ClearForNewLayout();
  EXPECT_TRUE(doc.m_frontList.empty() && doc.m_backList.empty() && doc.m_discList.empty());
  EXPECT_EQ(doc.m_bCreated, (std::array<int, CJewelDoc::kCreatedCount>{}));
  EXPECT_EQ(doc.m_crInsideJacket, kWhite);
  EXPECT_EQ(doc.m_crFrontCover, kWhite);
  EXPECT_EQ(doc.m_crBackCover, kWhite);
  EXPECT_EQ(doc.m_crDiscPrinter, 0x00ABCDEFu);
  EXPECT_EQ(doc.m_ptFrontOrigin, (Point{250, 300}));
  EXPECT_EQ(doc.m_lfTitle, title);
  EXPECT_EQ(doc.m_bBackOneColumn, 0);
}

TEST(JewelDoc, HasARunTimeClassWithAFactory) {
  // Looked up by name, as a class read from an archive has to be.
  const platform::CRuntimeClass* cls = platform::CRuntimeClass::Find("CJewelDoc");
  ASSERT_NE(cls, nullptr);
  // CreateObject returns a raw pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<platform::CObject> made(cls->CreateObject());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CJewelDoc)));
  // The default origin shows that the factory ran the normal constructor.
  EXPECT_EQ(static_cast<CJewelDoc&>(*made).m_ptDiscOrigin, (Point{100, 100}));
}

}  // namespace
}  // namespace discforge::jewel
