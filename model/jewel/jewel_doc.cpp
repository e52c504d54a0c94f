/*
 * Builds, edits, stores and loads a jewel-case insert, whose objects lie in three lists for the
 * front, back and disc pages. The lists own the objects; callers and the saved track-line
 * positions hold plain pointers into them. The Add methods join in one helper that sets owner and
 * area, and removal also drops the saved positions of the removed line. The owning layout supplies
 * tracks, texts and a drawing context, but may be absent. Call RememberTrackLines before
 * LayoutTrackLines if UndoTrackLines is to put the lines back.
 */
#include "model/jewel/jewel_doc.h"

#include <algorithm>
#include <tuple>

#include "model/jewel/jewel_object.h"
#include "model/jewel/jewel_profile.h"

namespace discforge::jewel {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;

IMPLEMENT_SERIAL(CJewelDoc, CObject, kJewelSchema)

namespace {

// Writes the count, then the objects in list order, which is the layout loadList reads back.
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
    // This test must come before the pointer is wrapped: an object that is not new already has an
    // owner, and a second unique_ptr would delete it twice.
    if (obj && !isNew) throw CArchiveException(CArchiveException::badIndex, "a jewel-case object stored twice");
    if (!obj) continue;
    std::unique_ptr<CObject> owned(obj);
    // The object is already held by `owned`, so throwing here frees it together with the part of
    // the list read so far.
    if (owned->IsKindOf(RUNTIME_CLASS(CJewelDoc)))
      throw CArchiveException(CArchiveException::badClass, "an insert inside an insert");
    list.push_back(std::move(owned));
  }
  return list;
}

// Moves the objects behind those already in `to`. `from` is left with null entries, so the caller
// must not use it again.
void append(CJewelDoc::ObjectList& to, CJewelDoc::ObjectList& from) {
  for (auto& obj : from) to.push_back(std::move(obj));
}

}  // namespace

CJewelDoc::CJewelDoc() : CJewelDoc(preferences::MemoryProfile{}) {}

CJewelDoc::CJewelDoc(const preferences::ProfileStore& profile) {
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

// Storing and loading must keep the same field order, since the record carries no field names.
// Loading reads into locals first, so an exception part way leaves the insert as it was.
void CJewelDoc::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kJewelSchema;
    storeList(ar, m_frontList);
    storeList(ar, m_backList);
    storeList(ar, m_discList);
    // Track, title, box edge, artist: the loading branch relies on this order when it hands out
    // fonts[0] to fonts[3].
    for (LogFont* f : {&m_lfTrack, &m_lfTitle, &m_lfBoxEdge, &m_lfArtist}) f->Serialize(ar);
    // Each switch is cut to its low byte, which keeps 0 and 1 as they are.
    for (int sw : {m_bFrontOneColumn, m_bBackOneColumn, m_bShowTrackNumbers, m_bShowTrackTimes})
      ar << static_cast<std::uint8_t>(sw);
    ar << m_crInsideJacket << m_crFrontCover << m_crBackCover << m_crDiscPrinter;
    for (int flag : m_bCreated) ar << static_cast<std::uint16_t>(flag);
    // The back origin goes first, then front and disc, unlike the object lists, which begin with
    // the front.
    for (const Point& p : {m_ptBackOrigin, m_ptFrontOrigin, m_ptDiscOrigin}) ar << p.x << p.y;
    return;
  }

  std::uint16_t schema = 0;
  ar >> schema;
  // Only a newer schema is refused; an older one is read on, without its fonts.
  if (schema > kJewelSchema)
    throw CArchiveException(CArchiveException::badSchema, "jewel-case insert schema " + std::to_string(schema));
  // The three declarators are evaluated from left to right, so the lists are read in the order
  // they were stored.
  ObjectList front = loadList(ar), back = loadList(ar), disc = loadList(ar);
  // Starts from the current fonts, so that a record of an older schema, which holds none, leaves
  // them unchanged at the end.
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
  for (Point& p : origins) {
    ar >> p.x >> p.y;
    if (!IsStorableCoordinate(p.x) || !IsStorableCoordinate(p.y))
      throw CArchiveException(CArchiveException::generic, "jewel-case origin far off the insert");
  }

  // Everything was read: only now does the insert change.
  for (ObjectList* list : {&front, &back, &disc})
    for (auto& obj : *list)
      if (auto* jo = dynamic_cast<CJewelObject*>(obj.get())) jo->m_pDocument = m_pLayoutDoc;
  // Loaded objects are added to those already present, not put in their place; to get only the
  // record's objects, load into an empty insert.
  append(m_frontList, front);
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

// Also keeps the answer in m_rcSheet, which is why the method is not const. The disc page swaps
// the two side lengths used for front and back; an unknown page gives an empty rectangle.
Rect CJewelDoc::GetSheetRect() {
  switch (m_nCurrentPage) {
    case kFront:
    case kBack: m_rcSheet = {0, 0, kSheetLong, kSheetShort}; break;
    case kDisc: m_rcSheet = {0, 0, kSheetShort, kSheetLong}; break;
    default: m_rcSheet = {}; break;
  }
  return m_rcSheet;
}

// The spines are strips of kSpineWidth inside the back rectangle, at its left and right ends, so
// they follow it if its size changes.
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

// Null when the current page is none of the three, so callers must test the result.
CJewelDoc::ObjectList* CJewelDoc::GetCurrentPageList() {
  switch (m_nCurrentPage) {
    case kFront: return &m_frontList;
    case kBack: return &m_backList;
    case kDisc: return &m_discList;
    default: return nullptr;
  }
}

// Takes ownership and returns a plain pointer that stays good until the object is removed. A null
// object changes nothing and gives null.
CObject* CJewelDoc::add(ObjectList& list, std::unique_ptr<CObject> obj, int area) {
  if (!obj) return nullptr;
  if (auto* jo = dynamic_cast<CJewelObject*>(obj.get())) {
    jo->m_pDocument = m_pLayoutDoc;
    // `area` is only a default: an object that arrives with an area of its own keeps it.
    if (jo->m_nArea == kAreaNone) jo->m_nArea = area;
  }
  list.push_back(std::move(obj));
  setModified();
  return list.back().get();
}

CObject* CJewelDoc::AddFrontObject(std::unique_ptr<CObject> obj) {
  return add(m_frontList, std::move(obj), kAreaFrontLeft);
}
CObject* CJewelDoc::AddBackObject(std::unique_ptr<CObject> obj) { return add(m_backList, std::move(obj), kAreaBack); }
CObject* CJewelDoc::AddDiscObject(std::unique_ptr<CObject> obj) { return add(m_discList, std::move(obj), kAreaDisc); }

// On an unknown page the object is destroyed on return, because it was passed by value and no list
// took it.
CObject* CJewelDoc::AddObjectToCurrentPage(std::unique_ptr<CObject> obj) {
  switch (m_nCurrentPage) {
    case kFront: return AddFrontObject(std::move(obj));
    case kBack: return AddBackObject(std::move(obj));
    case kDisc: return AddDiscObject(std::move(obj));
    default: return nullptr;
  }
}

// Destroys the object if the list holds it. Afterwards `obj` serves only as an address to compare
// and must not be followed.
void CJewelDoc::RemoveObject(ObjectList& list, const CObject* obj) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& o) { return o.get() == obj; });
  if (it != list.end()) list.erase(it);
  // A later object may take a deleted one's address.
  std::erase_if(m_trackLinesBefore, [obj](const SavedTrackLine& saved) { return saved.line == obj; });
  setModified();
}

void CJewelDoc::RemoveObjectFromCurrentPage(const CObject* obj) {
  if (ObjectList* list = GetCurrentPageList()) RemoveObject(*list, obj);
}

// The saved track lines go first, as they point into the lists being emptied.
void CJewelDoc::DeleteAllObjects() {
  m_trackLinesBefore.clear();
  m_frontList.clear();
  m_backList.clear();
  m_discList.clear();
}

// Clearing m_bCreated lets SyncWithLayout make the automatic texts again for the new layout.
// Fonts, column switches, origins and the disc printer colour are kept.
void CJewelDoc::ClearForNewLayout() {
  DeleteAllObjects();
  m_bCreated.fill(0);
  m_crInsideJacket = m_crFrontCover = m_crBackCover = 0xFFFFFF;
}

int JewelDocOwner::CountAudioTracks() const {
  int n = 0;
  const int count = GetTrackCount();
  for (int i = 0; i < count; ++i)
    if (auto t = GetTrack(i); t && t->type == 0) ++n;
  return n;
}

CJewelObject* CJewelDoc::FindObjectAt(Point pt) {
  ObjectList* list = GetCurrentPageList();
  if (!list) return nullptr;
  // A rectangle one unit wide and high stands for the point: {150, 150} becomes {150, 150, 151,
  // 151}.
  const Rect probe{pt.x, pt.y, pt.x + 1, pt.y + 1};
  // Runs from the end of the list, so where objects overlap the one added last is found.
  for (auto it = list->rbegin(); it != list->rend(); ++it)
    if (auto* jo = dynamic_cast<CJewelObject*>(it->get()); jo && jo->Intersects(probe)) return jo;
  return nullptr;
}

// Never gives null: without an owner, or when the owner has no context to give, a NullDrawContext
// takes its place. Callers use the result without a test.
std::unique_ptr<DrawContext> CJewelDoc::PreparedContext() {
  std::unique_ptr<DrawContext> dc = m_pLayoutDoc ? m_pLayoutDoc->CreatePreparedContext() : nullptr;
  if (!dc) dc = std::make_unique<NullDrawContext>();
  return dc;
}

// Counts tracks from index 0 up to the first of type 0 or the first that GetTrack does not give.
// Types 1, 1, 0, 1 give 2; the later data track is not counted.
int CJewelDoc::CountLeadingDataTracks() const {
  int n = 0;
  if (!m_pLayoutDoc) return 0;
  for (auto t = m_pLayoutDoc->GetTrack(n); t && t->type != 0; t = m_pLayoutDoc->GetTrack(++n)) {
  }
  return n;
}

// Adds each automatic text at most once, with m_bCreated as the memory. The flags are stored with
// the insert, so a text the user deleted does not return at the next call.
void CJewelDoc::SyncWithLayout() {
  if (!m_pLayoutDoc) return;
  JewelDocOwner& owner = *m_pLayoutDoc;
  auto dc = PreparedContext();
  auto make = [&](const std::string& text, int placement, int kind) {
    return std::make_unique<CJewelDiscInfo>(text, *this, *dc, placement, kind);
  };
  const std::string artist = owner.GetArtistName(), title = owner.GetDiscTitle();
  // Must run before the loop below, which sets both flags. Artist "A" and title "B" give the spine
  // text "A - B"; with only one of them known, that one stands alone.
  if (!m_bCreated[kArtist] && !m_bCreated[kTitle]) {
    std::string spine = artist;
    if (!artist.empty() && !title.empty())
      spine += " - " + title;
    else if (artist.empty())
      spine = title;
    if (!spine.empty()) {
      AddBackObject(make(spine, kPlaceLeftSpine, 2));
      AddBackObject(make(spine, kPlaceRightSpine, 3));
    }
  }
  for (auto [flag, kind, text] : {std::tuple{kArtist, 0, &artist}, std::tuple{kTitle, 1, &title}}) {
    // An empty text leaves its flag at 0, so a later call can still add it once the layout has
    // one.
    if (m_bCreated[flag] || text->empty()) continue;
    AddFrontObject(make(*text, kPlaceFrontRight, kind));
    AddBackObject(make(*text, kPlaceBack, kind));
    AddFrontObject(make(*text, kPlaceFrontLeft, kind));
    m_bCreated[flag] = 1;
  }
  // The rest comes from the first session, which a layout may lack.
  if (!owner.HasFirstSession()) return;
  auto frontAndDisc = [&](const std::string& text, int kind, int flag) {
    AddFrontObject(make(text, kPlaceFrontRight, kind));
    AddDiscObject(make(text, kPlaceDisc, kind));
    m_bCreated[flag] = 1;
  };
  for (auto [kind, flag] :
       {std::pair{4, kVolumeLabel}, std::pair{7, kPublisher}, std::pair{8, kPreparer}, std::pair{9, kCopyrightFile},
        std::pair{10, kAbstractFile}, std::pair{11, kBibliographicFile}}) {
    if (m_bCreated[flag]) continue;
    auto text = owner.GetFileSystemString(kind);
    if (text && !text->empty()) frontAndDisc(*text, kind, flag);
  }
  // A size of 0 leaves the flag unset, so the text appears at the first call after the layout has
  // content.
  if (!m_bCreated[kFileSize]) {
    if (const std::uint32_t size = owner.GetTotalSizeBlocks(); size != 0)
      frontAndDisc("File size: " + owner.FormatSize(size), 6, kFileSize);
  }
  if (!m_bCreated[kTotalFiles]) {
    if (const std::uint32_t files = owner.GetTotalFileCount(); files != 0)
      frontAndDisc("Total files: " + std::to_string(files), 5, kTotalFiles);
  }
}

void CJewelDoc::AddTrackLines(const std::string& title, std::uint32_t lengthBlocks) {
  // The set of lines is about to change, so the positions remembered for the old arrangement are
  // given up.
  m_trackLinesBefore.clear();
  auto dc = PreparedContext();
  AddFrontObject(std::make_unique<CJewelTrackLine>(title, lengthBlocks, *this, *dc, kPlaceFrontLeft));
  AddBackObject(std::make_unique<CJewelTrackLine>(title, lengthBlocks, *this, *dc, kPlaceBack));
  SyncWithLayout();
  if (m_pLayoutDoc) m_pLayoutDoc->UpdateAllViews(kHintTrackLines, nullptr);
}

void CJewelDoc::RemoveTrackLines(int trackNumber) {
  m_trackLinesBefore.clear();
  const int number = trackNumber - CountLeadingDataTracks();
  for (ObjectList* list : {&m_frontList, &m_backList, &m_discList}) {
    for (std::size_t i = 0; i < list->size();) {
      auto* line = dynamic_cast<CJewelTrackLine*>((*list)[i].get());
      if (line && line->m_nNumber == number) {
        RemoveObject(*list, line);
        // Keeps the index, as the next object has moved into this place, and skips the code below,
        // which would use the deleted line.
        continue;
      }
      if (line && line->m_nNumber > number) --line->m_nNumber;
      ++i;
    }
  }
}

// Closes gaps in the numbering. The current page decides which numbers are in use, and each change
// is made on all three lists so the pages stay in step. Numbers 2, 5, 7 with count 3 become 1, 2,
// 3.
void CJewelDoc::RenumberTrackLines(int count) {
  auto lines = [](ObjectList& list) {
    std::vector<CJewelTrackLine*> out;
    for (auto& obj : list)
      if (auto* line = dynamic_cast<CJewelTrackLine*>(obj.get())) out.push_back(line);
    return out;
  };
  ObjectList* current = GetCurrentPageList();
  for (int i = 1; i <= count; ++i) {
    int smallest = 99;
    if (current)
      for (CJewelTrackLine* line : lines(*current))
        if (line->m_nNumber >= i) smallest = std::min(smallest, line->m_nNumber);
    if (smallest <= i) continue;
    for (ObjectList* list : {&m_frontList, &m_backList, &m_discList})
      for (CJewelTrackLine* line : lines(*list))
        if (line->m_nNumber == smallest) line->m_nNumber = i;
  }
}

// Spreads the lines of one page evenly below a 400-unit head, in one or two columns. The place
// comes from the line's number, not from its position in the list, so list order does not matter.
void CJewelDoc::LayoutTrackLines(int front) {
  const int n = m_pLayoutDoc ? m_pLayoutDoc->GetTrackCount() : 0;
  if (n <= 0) return;  // no rows to share the page
  const Rect r = front ? GetInsideJacketRect() : GetBackRect();
  const bool oneColumn = (front ? m_bFrontOneColumn : m_bBackOneColumn) != 0;
  ObjectList& list = front ? m_frontList : m_backList;
  // At least 1, since n is positive here, so the division below cannot be by zero. Two columns of
  // 11 tracks take 11 / 2 + 1 = 6 rows.
  const int rows = oneColumn ? n : n / 2 + 1;
  // Held at 0 or more, so a rectangle lower than the 400-unit head cannot stack the rows upwards.
  const std::int32_t pitch = std::max<std::int32_t>(0, (r.height() - 400) / rows);
  // The left column takes the odd line: of 11 lines, 1 to 6 stand left and 7 to 11 right.
  const int half = (n + 1) / 2;
  auto dc = PreparedContext();
  // The width of one "W" is the gap between the columns; each column gives up half of it.
  const std::int32_t w = dc->GetTextExtent("W").cx;
  for (auto& obj : list) {
    auto* line = dynamic_cast<CJewelTrackLine*>(obj.get());
    if (!line) continue;
    const int k = line->m_nNumber;
    Rect& lr = line->m_rect;
    line->m_attr.m_lf.lfEscapement = 0;
    if (oneColumn) {
      lr.top = (k - 1) * pitch + r.top + 400;
      lr.left = r.left + 100;
      lr.right = r.right - 100;
    } else if (k <= half) {
      lr.top = (k - 1) * pitch + r.top + 400;
      lr.left = r.left;
      lr.right = r.left + r.width() / 2 - w / 2;
    } else {
      lr.top = (k - half - 1) * pitch + r.top + 400;
      lr.left = r.left + r.width() / 2 + w / 2;
      lr.right = r.right;
    }
    lr.bottom = lr.top + static_cast<std::int32_t>(pitch * 0.9);
    auto fresh = PreparedContext();
    line->FitFontToRect(*fresh);
    // A row of a short list is tall: the line's type must not outgrow its width as well.
    line->FitFontToLength(*fresh);
  }
}

// Keeps one arrangement only, replacing the one before. The disc list is left out because
// LayoutTrackLines does not touch it.
void CJewelDoc::RememberTrackLines() {
  m_trackLinesBefore.clear();
  for (ObjectList* list : {&m_frontList, &m_backList})
    for (auto& obj : *list)
      if (auto* line = dynamic_cast<CJewelTrackLine*>(obj.get()))
        m_trackLinesBefore.push_back({line, line->m_rect, line->m_attr.m_lf});
}

// Restores rectangle and font, not line numbers. The memory is used up, so a second call returns
// false.
bool CJewelDoc::UndoTrackLines() {
  if (m_trackLinesBefore.empty()) return false;
  for (const SavedTrackLine& saved : m_trackLinesBefore)
    for (ObjectList* list : {&m_frontList, &m_backList})
      for (auto& obj : *list)
        if (obj.get() == saved.line) {
          // Reached only when the saved address was found in a list, so the pointer is not
          // followed for a line that has gone.
          saved.line->m_rect = saved.rect;
          saved.line->m_attr.m_lf = saved.font;
        }
  m_trackLinesBefore.clear();
  setModified();
  return true;
}

// `front` must be exactly 1 or 0; other values give false. A line that ends exactly on the limit
// still fits.
bool CJewelDoc::TrackLinesOverflow(int front) const {
  const ObjectList& list = front == 1 ? m_frontList : m_backList;
  const std::int32_t limit = front == 1 ? GetInsideJacketRect().bottom : GetBackRect().bottom;
  if (front != 0 && front != 1) return false;
  for (const auto& obj : list)
    if (auto* line = dynamic_cast<const CJewelTrackLine*>(obj.get()); line && line->m_rect.bottom > limit) return true;
  return false;
}

// Changes one kind only. The spine texts are kinds 2 and 3, so a new artist (kind 0) or title
// (kind 1) does not reach them without calls of their own.
void CJewelDoc::SetDiscInfoText(const std::string& text, int kind) {
  for (ObjectList* list : {&m_frontList, &m_backList, &m_discList}) {
    auto dc = PreparedContext();
    for (auto& obj : *list)
      if (auto* info = dynamic_cast<CJewelDiscInfo*>(obj.get()); info && info->m_nKind == kind) {
        info->m_text = text;
        info->SizeToText(*dc);
      }
  }
  if (m_pLayoutDoc) m_pLayoutDoc->InvalidateView();
}

// The m_bCreated flags stay set, so SyncWithLayout does not bring back a text removed here.
void CJewelDoc::RemoveDiscInfoObjects(int kind) {
  for (ObjectList* list : {&m_frontList, &m_backList, &m_discList}) {
    for (std::size_t i = 0; i < list->size();) {
      auto* info = dynamic_cast<CJewelDiscInfo*>((*list)[i].get());
      if (info && info->m_nKind == kind)
        RemoveObject(*list, info);
      else
        ++i;
    }
  }
  if (m_pLayoutDoc) m_pLayoutDoc->InvalidateView();
}

// Without an owner there is nothing to mark, which lets an insert be built and edited on its own.
void CJewelDoc::setModified() {
  if (m_pLayoutDoc) m_pLayoutDoc->SetModifiedFlag();
}

}  // namespace discforge::jewel
