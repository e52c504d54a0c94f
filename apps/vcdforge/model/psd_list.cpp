/*
 * Keeps the graph of play lists and selection lists: links between lists are 16-bit ids, and
 * CPSDListArray owns the lists, hands out the ids and finds lists by them. Selection lists extend
 * the three base links with a default, a timeout and a sorted set of numbered selections. Removing
 * a list clears the links to it in the others, and removing a play item requires the stored
 * indexes to be shifted. The array's archive form puts a kind byte before each list so that
 * loading can create the right class.
 */
#include "apps/vcdforge/model/psd_list.h"

#include <algorithm>

namespace vcdforge {

using platform::CObject;

IMPLEMENT_SERIAL(CPSDList, CObject, 0)
IMPLEMENT_SERIAL(CPSDPlayList, CPSDList, 0)
IMPLEMENT_SERIAL(CPSDSelList, CPSDList, 0)

using platform::CArchive;
using platform::CArchiveException;

namespace {
// An entry packs the target id in the high word and the selection number in the low word: target 7
// under number 3 is 0x00070003.
std::uint16_t selNumber(std::uint32_t entry) { return static_cast<std::uint16_t>(entry & 0xFFFF); }
std::uint16_t selTarget(std::uint32_t entry) { return static_cast<std::uint16_t>(entry >> 16); }
// True for 6 to 104, which are selections 1 to 99; kLinkSelection itself (5) would be number 0 and
// is not one.
bool isSelectionType(int type) { return type > kLinkSelection && type <= kLinkSelection + 99; }
}  // namespace

// ---- CPSDList

bool CPSDList::SetLink(std::uint16_t id, int type) {
  switch (type) {
    case kLinkPrevious: prevList = id; return true;
    case kLinkNext: nextList = id; return true;
    case kLinkReturn: returnList = id; return true;
    default: return false;
  }
}

bool CPSDList::GetLinkMask(PSDLinkMask* mask) const {
  if (!mask) return false;
  mask->Clear();
  if (prevList) mask->Set(kLinkPrevious);
  if (nextList) mask->Set(kLinkNext);
  if (returnList) mask->Set(kLinkReturn);
  return mask->Any();
}

std::uint16_t CPSDList::GetLink(int type) const {
  switch (type) {
    case kLinkPrevious: return prevList;
    case kLinkNext: return nextList;
    case kLinkReturn: return returnList;
    default: return 0;
  }
}

// With a mask, `type` is ignored and the mask receives each base link that equals `id`. Without
// one, a type of 0 or less asks about all the links together and a positive type about that link
// alone.
bool CPSDList::HasLinkTo(std::uint16_t id, PSDLinkMask* mask, int type) const {
  if (mask) {
    mask->Clear();
    if (prevList == id) mask->Set(kLinkPrevious);
    if (nextList == id) mask->Set(kLinkNext);
    if (returnList == id) mask->Set(kLinkReturn);
    return mask->Any();
  }
  if (type <= 0) return prevList == id || nextList == id || returnList == id;
  // GetLink answers 0 for types it does not know, which would match an `id` of 0, so they are
  // turned away first.
  if (type > kLinkReturn) return false;
  return GetLink(type) == id;
}

void CPSDList::RemoveLinksTo(std::uint16_t id) {
  if (prevList == id) prevList = 0;
  if (nextList == id) nextList = 0;
  if (returnList == id) returnList = 0;
}

// Derived lists call this first, so these fields lead every list's record; reading must keep the
// order of writing.
void CPSDList::Serialize(CArchive& ar) {
  if (ar.IsStoring())
    ar << name << listId << prevList << nextList << returnList;
  else
    ar >> name >> listId >> prevList >> nextList >> returnList;
}

// ---- CPSDPlayList

int CPSDPlayList::MoveItem(int from, int after) {
  const int count = static_cast<int>(playItems.size());
  if (from < 0 || from >= count || after >= count || after < -1) return -1;
  const std::uint16_t item = playItems[static_cast<std::size_t>(from)];
  playItems.erase(playItems.begin() + from);
  // `after` counts positions before the erase, so it drops by one when the moved entry stood ahead
  // of it. In A B C D, moving 0 behind 2 gives position 2 (B C A D); moving 3 behind 0 gives
  // position 1 (A D B C).
  const int at = after < 0 ? 0 : (after < from ? after : after - 1) + 1;
  playItems.insert(playItems.begin() + at, item);
  return at;
}

void CPSDPlayList::Serialize(CArchive& ar) {
  CPSDList::Serialize(ar);
  if (ar.IsStoring())
    ar << playTimeWord << waitTime << autoPauseWait;
  else
    ar >> playTimeWord >> waitTime >> autoPauseWait;
  platform::SerializeWordArray(ar, playItems);
}

// ---- CPSDSelList

bool CPSDSelList::SetLink(std::uint16_t id, int type) {
  switch (type) {
    case kLinkDefault: defaultList = id; return true;
    case kLinkPrevious: prevList = id; return true;
    case kLinkNext: nextList = id; return true;
    case kLinkReturn: returnList = id; return true;
    case kLinkTimeout: timeoutList = id; return true;
    default: break;
  }
  if (type == kLinkSelection || type > kLinkSelection + 99) return false;
  if (!isSelectionType(type)) return true;
  // Type 8 becomes selection number 3.
  const auto n = static_cast<std::uint16_t>(type - kLinkSelection);
  const std::uint32_t entry = (std::uint32_t(id) << 16) | n;
  for (std::size_t i = 0; i < selections.size(); ++i) {
    if (selNumber(selections[i]) == n) {
      selections[i] = entry;
      return true;
    }
    // Inserting before the first larger number keeps the entries ascending and, with the
    // replacement above, each number set here unique.
    if (selNumber(selections[i]) > n) {
      selections.insert(selections.begin() + static_cast<std::ptrdiff_t>(i), entry);
      return true;
    }
  }
  selections.push_back(entry);
  return true;
}

bool CPSDSelList::GetLinkMask(PSDLinkMask* mask) const {
  if (!mask) return false;
  // The base call clears the mask, so it has to come before the bits set here.
  CPSDList::GetLinkMask(mask);
  if (defaultList) mask->Set(kLinkDefault);
  if (timeoutList) mask->Set(kLinkTimeout);
  // Entries with target 0 lead nowhere and are left out of the mask, as are numbers outside 1 to
  // 99.
  for (auto e : selections)
    if (selTarget(e) && selNumber(e) >= 1 && selNumber(e) <= 99) mask->Set(kLinkSelection + selNumber(e));
  return mask->Any();
}

std::uint16_t CPSDSelList::GetLink(int type) const {
  if (type == kLinkTimeout) return timeoutList;
  if (isSelectionType(type)) {
    for (auto e : selections)
      if (selNumber(e) == type - kLinkSelection) return selTarget(e);
    return 0;
  }
  return CPSDList::GetLink(type);
}

bool CPSDSelList::HasLinkTo(std::uint16_t id, PSDLinkMask* mask, int type) const {
  if (mask) {
    CPSDList::HasLinkTo(id, mask, 0);
    if (defaultList == id) mask->Set(kLinkDefault);
    if (timeoutList == id) mask->Set(kLinkTimeout);
    for (auto e : selections)
      if (selTarget(e) == id && selNumber(e) >= 1 && selNumber(e) <= 99) mask->Set(kLinkSelection + selNumber(e));
    return mask->Any();
  }
  if (type <= 0) {
    if (CPSDList::HasLinkTo(id, nullptr, 0) || defaultList == id || timeoutList == id) return true;
    return std::any_of(selections.begin(), selections.end(), [id](std::uint32_t e) { return selTarget(e) == id; });
  }
  // Types 1 to 4 and the selection types go through GetLink; anything else is refused, since
  // GetLink's 0 for an unknown type would match an `id` of 0.
  if (type <= kLinkTimeout || isSelectionType(type)) return GetLink(type) == id;
  return false;
}

void CPSDSelList::RemoveLinksTo(std::uint16_t id) {
  CPSDList::RemoveLinksTo(id);
  if (defaultList == id) defaultList = 0;
  if (timeoutList == id) timeoutList = 0;
  // Fixed links are zeroed, but a selection loses its whole entry. Going backwards means an erase
  // shifts only entries that have already been checked.
  for (std::size_t i = selections.size(); i-- > 0;)
    if (selTarget(selections[i]) == id) selections.erase(selections.begin() + static_cast<std::ptrdiff_t>(i));
}

std::uint16_t CPSDSelList::GetSelection(int i, std::uint16_t& number) const {
  // A return of 0 can also come from an entry whose target is 0; `number` is set in that case.
  if (i < 0 || i >= static_cast<int>(selections.size())) return 0;
  number = selNumber(selections[static_cast<std::size_t>(i)]);
  return selTarget(selections[static_cast<std::size_t>(i)]);
}

void CPSDSelList::RemoveSelection(std::uint16_t number) {
  for (std::size_t i = selections.size(); i-- > 0;)
    if (selNumber(selections[i]) == number) selections.erase(selections.begin() + static_cast<std::ptrdiff_t>(i));
}

void CPSDSelList::Serialize(CArchive& ar) {
  CPSDList::Serialize(ar);
  if (ar.IsStoring())
    ar << playItem << defaultList << timeoutList << waitTime << loopCount;
  else
    ar >> playItem >> defaultList >> timeoutList >> waitTime >> loopCount;
  platform::SerializeDWordArray(ar, selections);
}

// ---- CPSDListArray

int CPSDListArray::AddList(std::unique_ptr<CPSDList> list) {
  if (!list) return -1;
  // A list already held keeps its id and position. The parameter must let go of the pointer, or it
  // would delete the list that the array still owns.
  if (int i = IndexOfList(list.get()); i >= 0) {
    (void)list.release();  // already ours
    return i;
  }
  if (nextListId_ == 0 || nextListId_ > kMaxListId) return -1;
  // Ids count upwards and are not reused after a removal; only RemoveAll starts them again at 1.
  list->listId = nextListId_++;
  lists_.push_back(std::move(list));
  return GetSize() - 1;
}

int CPSDListArray::IndexOfList(const CPSDList* list) const {
  for (std::size_t i = 0; i < lists_.size(); ++i)
    if (lists_[i].get() == list) return static_cast<int>(i);
  return -1;
}

int CPSDListArray::FindListById(std::uint16_t id) const {
  // Ids at or above nextListId_ have not been given out, so no search is needed.
  if (id == 0 || id >= nextListId_) return -1;
  for (std::size_t i = 0; i < lists_.size(); ++i)
    if (lists_[i] && lists_[i]->listId == id) return static_cast<int>(i);
  return -1;
}

int CPSDListArray::FindListByName(const std::string& name) const {
  for (std::size_t i = 0; i < lists_.size(); ++i)
    if (lists_[i] && lists_[i]->name == name) return static_cast<int>(i);
  return -1;
}

std::string CPSDListArray::GetListName(int index) const {
  const CPSDList* l = GetAt(index);
  return l ? l->name : std::string();
}

std::unique_ptr<CPSDList> CPSDListArray::RemoveList(CPSDList* list) {
  if (!list || lists_.empty()) return nullptr;
  // The links are cleared while `list` is still in the array; its own links, including any to
  // itself, stay as they were.
  for (auto& l : lists_)
    if (l && l.get() != list) l->RemoveLinksTo(list->listId);
  const int i = IndexOfList(list);
  if (i < 0) return nullptr;
  std::unique_ptr<CPSDList> out = std::move(lists_[static_cast<std::size_t>(i)]);
  lists_.erase(lists_.begin() + i);
  return out;
}

bool CPSDListArray::IsListReferenced(int id) const {
  // Checked before the narrowing cast below, which would turn 65537 into 1. A list's links to
  // itself do not count as references.
  if (id <= 0 || id > 0xFFFF) return false;
  for (auto& l : lists_)
    if (l && l->listId != id && l->HasLinkTo(static_cast<std::uint16_t>(id), nullptr, 0)) return true;
  return false;
}

bool CPSDListArray::IsPlayItemUsed(int itemIndex) const {
  for (auto& l : lists_) {
    // Play lists hold the plain index while selection lists hold index + 1, so item 0 is looked
    // for as 0 in the first and as 1 in the second.
    if (auto* p = dynamic_cast<const CPSDPlayList*>(l.get())) {
      if (std::find(p->playItems.begin(), p->playItems.end(), itemIndex) != p->playItems.end()) return true;
    } else if (auto* s = dynamic_cast<const CPSDSelList*>(l.get())) {
      if (s->playItem == itemIndex + 1) return true;
    }
  }
  return false;
}

// Closes the gap in the stored indexes after a removal. With item 2 removed, a play list's 3
// becomes 2 and a selection list's 4 (index 3) becomes 3. References to the removed index itself
// are left unchanged, so IsPlayItemUsed has to be asked before the removal.
void CPSDListArray::OnPlayItemRemoved(int itemIndex) {
  for (auto& l : lists_) {
    if (auto* p = dynamic_cast<CPSDPlayList*>(l.get())) {
      for (auto& item : p->playItems)
        if (item > itemIndex) --item;
    } else if (auto* s = dynamic_cast<CPSDSelList*>(l.get())) {
      if (s->playItem && s->playItem - 1 > itemIndex) --s->playItem;
    }
  }
}

CPSDSelList* CPSDListArray::GetSelList(int n) const {
  if (n < 0) return nullptr;
  for (auto& l : lists_)
    if (auto* s = dynamic_cast<CPSDSelList*>(l.get()); s && n-- == 0) return s;
  return nullptr;
}

void CPSDListArray::RemoveAll() {
  while (!lists_.empty()) lists_.pop_back();
  nextListId_ = 1;
}

void CPSDListArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint16_t>(lists_.size());
    for (auto& l : lists_) {
      if (!l) {
        // A null slot is written as a blank base list, so the count written above still matches
        // the records.
        ar << std::uint8_t('?');
        CPSDList empty;
        empty.Serialize(ar);
        continue;
      }
      const std::uint8_t kind = dynamic_cast<CPSDPlayList*>(l.get())  ? 'P'
                                : dynamic_cast<CPSDSelList*>(l.get()) ? 'S'
                                                                      : '?';
      ar << kind;
      l->Serialize(ar);
    }
    return;
  }
  // Also puts nextListId_ back to 1, from where the loop raises it above the ids it reads. If a
  // later record throws, the lists read before it stay in the array.
  RemoveAll();
  std::uint16_t count = 0;
  ar >> count;
  // A kind byte, an empty name and four words at the least.
  ar.RequireRemaining(std::uint64_t(count) * 10);
  lists_.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint8_t kind = 0;
    ar >> kind;
    std::unique_ptr<CPSDList> l;
    switch (kind) {
      case '?': l = std::make_unique<CPSDList>(); break;
      case 'P': l = std::make_unique<CPSDPlayList>(); break;
      case 'S': l = std::make_unique<CPSDSelList>(); break;
      default: throw CArchiveException(CArchiveException::badIndex, "unknown list kind");
    }
    l->Serialize(ar);
    // 65535 would make the next id wrap to 0, "no list".
    if (l->listId > kMaxListId) throw CArchiveException(CArchiveException::badIndex, "list id out of range");
    // Keeps the next id above every loaded one, whatever their order: after ids 5 and 2 it is 6.
    // FindListById and AddList both rely on this.
    if (l->listId >= nextListId_) nextListId_ = static_cast<std::uint16_t>(l->listId + 1);
    lists_.push_back(std::move(l));
  }
}

}  // namespace vcdforge
