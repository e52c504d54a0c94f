/*
 * Holds the objects and settings of a jewel-case insert with three pages: front, back and disc.
 * Each page has its own list of owned objects and its own origin, and m_nCurrentPage selects which
 * of them the current-page methods work on. Starting margins, colours and fonts come from a
 * profile; Serialize, when loading, gathers everything in locals before changing a member. Adding
 * or removing an object and setting an origin are reported to the layout document through
 * setModified.
 */
#include "discforge/jewelcase/jewel_doc.h"

#include <algorithm>

#include "discforge/jewelcase/jewel_profile.h"

namespace discforge::jewel {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;

IMPLEMENT_SERIAL(CJewelDoc, CObject, kJewelSchema)

namespace {

void storeList(CArchive& ar, const CJewelDoc::ObjectList& list) {
  ar.WriteCount(static_cast<std::uint32_t>(list.size()));
  for (const auto& obj : list) ar.WriteObject(obj.get());
}

// Each object is owned by exactly one list, so a reference back to an object read earlier is
// refused; a null entry is dropped.
CJewelDoc::ObjectList loadList(CArchive& ar) {
  const std::uint32_t count = ar.ReadCount(2);  // every element takes at least its 16-bit tag
  CJewelDoc::ObjectList list;
  for (std::uint32_t i = 0; i < count; ++i) {
    bool isNew = true;
    CObject* obj = ar.ReadObject(RUNTIME_CLASS(CObject), &isNew);
    // Thrown while obj is still a bare pointer: an earlier unique_ptr already owns the object, and
    // wrapping it again would delete it twice.
    if (obj && !isNew)
      throw CArchiveException(CArchiveException::badIndex, "a jewel-case object stored twice");
    if (!obj) continue;
    // Ownership is taken before the class check, so a refused object is freed as the exception
    // passes.
    std::unique_ptr<CObject> owned(obj);
    if (owned->IsKindOf(RUNTIME_CLASS(CJewelDoc)))
      throw CArchiveException(CArchiveException::badClass, "an insert inside an insert");
    list.push_back(std::move(owned));
  }
  return list;
}

void append(CJewelDoc::ObjectList& to, CJewelDoc::ObjectList& from) {
  for (auto& obj : from) to.push_back(std::move(obj));
}

}  // namespace

CJewelDoc::CJewelDoc() : CJewelDoc(shell::MemoryProfile{}) {}

CJewelDoc::CJewelDoc(const shell::ProfileStore& profile) {
  auto origin = [&](const char* x, const char* y) {
    return Point{static_cast<std::int32_t>(ReadMarginSetting(profile, x)),
                 static_cast<std::int32_t>(ReadMarginSetting(profile, y))};
  };
  m_ptBackOrigin = origin("Margin\\BackX", "Margin\\BackY");
  m_ptFrontOrigin = origin("Margin\\FrontX", "Margin\\FrontY");
  m_ptDiscOrigin = origin("Margin\\DiscPrinterX", "Margin\\DiscPrinterY");
  m_crInsideJacket = ReadColorProfile(profile, "Color\\InsideJacket");
  m_crFrontCover = ReadColorProfile(profile, "Color\\FrontCover");
  m_crBackCover = ReadColorProfile(profile, "Color\\BackCover");
  m_crDiscPrinter = ReadColorProfile(profile, "Color\\DiscPrinter");
  ReadFontProfile(profile, "Font\\Track", m_lfTrack);
  ReadFontProfile(profile, "Font\\Title", m_lfTitle);
  ReadFontProfile(profile, "Font\\BoxEdge", m_lfBoxEdge);
  ReadFontProfile(profile, "Font\\Artist", m_lfArtist);
}

// The order and widths written here are the file format, and the loading half must read them
// alike: schema, three lists, fonts, switches as bytes, colours, created flags as 16-bit words,
// origins.
void CJewelDoc::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kJewelSchema;
    storeList(ar, m_frontList);
    storeList(ar, m_backList);
    storeList(ar, m_discList);
    for (LogFont* f : {&m_lfTrack, &m_lfTitle, &m_lfBoxEdge, &m_lfArtist}) f->Serialize(ar);
    for (int sw : {m_bFrontOneColumn, m_bBackOneColumn, m_bShowTrackNumbers, m_bShowTrackTimes})
      ar << static_cast<std::uint8_t>(sw);
    ar << m_crInsideJacket << m_crFrontCover << m_crBackCover << m_crDiscPrinter;
    for (int flag : m_bCreated) ar << static_cast<std::uint16_t>(flag);
    for (const Point& p : {m_ptBackOrigin, m_ptFrontOrigin, m_ptDiscOrigin}) ar << p.x << p.y;
    return;
  }

  std::uint16_t schema = 0;
  ar >> schema;
  if (schema > kJewelSchema)
    throw CArchiveException(CArchiveException::badSchema, "jewel-case insert schema " + std::to_string(schema));
  ObjectList front = loadList(ar), back = loadList(ar), disc = loadList(ar);
  // Seeded with the present fonts: an archive of an older schema has none, so copying these back
  // below then changes nothing.
  std::array<LogFont, 4> fonts = {m_lfTrack, m_lfTitle, m_lfBoxEdge, m_lfArtist};
  if (schema >= kJewelSchema)
    for (LogFont& f : fonts) f.Serialize(ar);
  std::array<std::uint8_t, 4> switches{};
  for (auto& sw : switches) ar >> sw;
  std::array<std::uint32_t, 4> colours{};
  for (auto& c : colours) ar >> c;
  std::array<std::uint16_t, kCreatedCount> created{};
  for (auto& flag : created) ar >> flag;
  std::array<Point, 3> origins{};
  for (Point& p : origins) ar >> p.x >> p.y;

  // Everything was read: only now does the insert change.
  append(m_frontList, front);
  // Loaded objects go behind those already in the lists, while switches, colours, flags and
  // origins are overwritten. With 2 objects on the back page and 3 loaded, the page ends with 5.
  append(m_backList, back);
  append(m_discList, disc);
  m_lfTrack = fonts[0];
  m_lfTitle = fonts[1];
  m_lfBoxEdge = fonts[2];
  m_lfArtist = fonts[3];
  m_bFrontOneColumn = switches[0];
  m_bBackOneColumn = switches[1];
  m_bShowTrackNumbers = switches[2];
  m_bShowTrackTimes = switches[3];
  m_crInsideJacket = colours[0];
  m_crFrontCover = colours[1];
  m_crBackCover = colours[2];
  m_crDiscPrinter = colours[3];
  std::copy(created.begin(), created.end(), m_bCreated.begin());
  m_ptBackOrigin = origins[0];
  m_ptFrontOrigin = origins[1];
  m_ptDiscOrigin = origins[2];
}

// Not const because it keeps the result in m_rcSheet. The disc page takes the sheet with its long
// and short sides swapped.
Rect CJewelDoc::GetSheetRect() {
  switch (m_nCurrentPage) {
    case kFront:
    case kBack: m_rcSheet = {0, 0, kSheetLong, kSheetShort}; break;
    case kDisc: m_rcSheet = {0, 0, kSheetShort, kSheetLong}; break;
    default: m_rcSheet = {}; break;
  }
  return m_rcSheet;
}

// The spine is a strip of kSpineWidth inside the left edge of the back rectangle, so it overlaps
// the back area rather than adding to it.
Rect CJewelDoc::GetLeftSpineRect() const {
  Rect r = GetBackRect();
  r.right = r.left + kSpineWidth;
  return r;
}

Rect CJewelDoc::GetRightSpineRect() const {
  Rect r = GetBackRect();
  r.left = r.right - kSpineWidth;
  return r;
}

Rect CJewelDoc::GetCurrentInsertRect() const {
  switch (m_nCurrentPage) {
    case kFront: return GetFrontRect();
    case kBack: return GetBackRect();
    case kDisc: return GetDiscRect();
    default: return {};
  }
}

Point CJewelDoc::GetCurrentOrigin() const {
  switch (m_nCurrentPage) {
    case kFront: return m_ptFrontOrigin;
    case kBack: return m_ptBackOrigin;
    case kDisc: return m_ptDiscOrigin;
    default: return {};
  }
}

void CJewelDoc::SetCurrentOrigin(std::int32_t x, std::int32_t y) {
  switch (m_nCurrentPage) {
    case kFront: m_ptFrontOrigin = {x, y}; break;
    case kBack: m_ptBackOrigin = {x, y}; break;
    case kDisc: m_ptDiscOrigin = {x, y}; break;
    default: break;
  }
  setModified();
}

CJewelDoc::ObjectList* CJewelDoc::GetCurrentPageList() {
  switch (m_nCurrentPage) {
    case kFront: return &m_frontList;
    case kBack: return &m_backList;
    case kDisc: return &m_discList;
    default: return nullptr;
  }
}

// The list owns the object; the returned pointer is good only while the object stays there. A null
// obj adds nothing and leaves the document unmarked.
CObject* CJewelDoc::add(ObjectList& list, std::unique_ptr<CObject> obj) {
  if (!obj) return nullptr;
  list.push_back(std::move(obj));
  setModified();
  return list.back().get();
}

CObject* CJewelDoc::AddFrontObject(std::unique_ptr<CObject> obj) { return add(m_frontList, std::move(obj)); }
CObject* CJewelDoc::AddBackObject(std::unique_ptr<CObject> obj) { return add(m_backList, std::move(obj)); }
CObject* CJewelDoc::AddDiscObject(std::unique_ptr<CObject> obj) { return add(m_discList, std::move(obj)); }

CObject* CJewelDoc::AddObjectToCurrentPage(std::unique_ptr<CObject> obj) {
  ObjectList* list = GetCurrentPageList();
  // With no list for the page, obj still owns the object, which is destroyed with the parameter.
  return list ? add(*list, std::move(obj)) : nullptr;
}

// Matches by address and destroys the object found, so pointers to it must not be used afterwards.
void CJewelDoc::RemoveObject(ObjectList& list, const CObject* obj) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& o) { return o.get() == obj; });
  if (it != list.end()) list.erase(it);
  setModified();
}

void CJewelDoc::RemoveObjectFromCurrentPage(const CObject* obj) {
  if (ObjectList* list = GetCurrentPageList()) RemoveObject(*list, obj);
}

// Neither this nor ClearForNewLayout calls setModified, so marking the document is up to the
// caller.
void CJewelDoc::DeleteAllObjects() {
  m_frontList.clear();
  m_backList.clear();
  m_discList.clear();
}

// Fonts, origins, switches and the disc colour keep their values.
void CJewelDoc::ClearForNewLayout() {
  DeleteAllObjects();
  m_bCreated.fill(0);
  m_crInsideJacket = m_crFrontCover = m_crBackCover = 0xFFFFFF;
}

// An insert may stand without a layout document; its edits are then not reported.
void CJewelDoc::setModified() {
  if (m_pLayoutDoc) m_pLayoutDoc->SetModifiedFlag();
}

}  // namespace discforge::jewel
