/*
 * Checks lists that refer to each other by number: a selection list maps selection numbers to list
 * ids, a play list holds play item indices, and an array owns both kinds, gives out the ids and
 * repairs references when a list or play item goes. Links carry ids rather than pointers, with 0
 * for no link, so a removal has to reach into the other lists. The archive cases load either
 * stored bytes or records that listsWithIds builds by hand.
 */
#include "apps/vcdforge/model/psd_list.h"

#include <gtest/gtest.h>

#include "platform/core/testing/archive_io.h"

namespace vcdforge {
namespace {

using platform::CArchiveException;
namespace pt = platform::testing;

std::vector<std::uint16_t> numbers(const CPSDSelList& s) {
  std::vector<std::uint16_t> out;
  // An entry packs the list id in the high 16 bits and the selection number in the low 16, so (2
  // << 16) | 5 gives 5 here.
  for (auto e : s.selections) out.push_back(static_cast<std::uint16_t>(e & 0xFFFF));
  return out;
}

TEST(SelectionList, SelectionsStaySortedWithOneEntryPerNumber) {
  CPSDSelList s;
  EXPECT_TRUE(s.SetLink(30, kLinkSelection + 3));
  EXPECT_TRUE(s.SetLink(10, kLinkSelection + 1));
  EXPECT_TRUE(s.SetLink(20, kLinkSelection + 2));
  // Selection 3 exists already, so its list changes from 30 to 33 and no fourth entry appears.
  EXPECT_TRUE(s.SetLink(33, kLinkSelection + 3));
  EXPECT_EQ(numbers(s), (std::vector<std::uint16_t>{1, 2, 3}));
  std::uint16_t n = 0;
  // GetSelection takes a position from 0, not a selection number: position 2 holds number 3. Past
  // the end it returns 0 and leaves n alone, which the 77 shows.
  EXPECT_EQ(s.GetSelection(2, n), 33);
  EXPECT_EQ(n, 3);
  n = 77;
  EXPECT_EQ(s.GetSelection(3, n), 0);
  EXPECT_EQ(n, 77);
  // Types 5 and above 104 are no link: nothing changes.
  EXPECT_FALSE(s.SetLink(9, 5));
  EXPECT_FALSE(s.SetLink(9, 105));
  EXPECT_EQ(s.selections.size(), 3u);
  // Here the argument is the selection number: taken as a position, 2 would have removed number 3.
  s.RemoveSelection(2);
  EXPECT_EQ(numbers(s), (std::vector<std::uint16_t>{1, 3}));
}

TEST(SelectionList, LinksMasksAndLookups) {
  CPSDSelList s;
  s.SetLink(4, kLinkSelection + 2);
  s.SetLink(7, kLinkSelection + 7);
  EXPECT_EQ(s.GetLink(kLinkSelection + 4), 0);
  EXPECT_EQ(s.GetLink(kLinkSelection + 7), 7);
  s.SetLink(8, kLinkDefault);
  EXPECT_EQ(s.GetLink(kLinkDefault), 0);  // read through the mask and the field only
  PSDLinkMask m;
  EXPECT_TRUE(s.GetLinkMask(&m));
  EXPECT_TRUE(m.Test(kLinkDefault));
  EXPECT_TRUE(m.Test(kLinkSelection + 2));
  EXPECT_TRUE(m.Test(kLinkSelection + 7));
  EXPECT_FALSE(m.Test(kLinkNext));
  EXPECT_TRUE(s.HasLinkTo(7, nullptr, 0));
  EXPECT_TRUE(s.HasLinkTo(7, nullptr, kLinkSelection + 7));
  EXPECT_FALSE(s.HasLinkTo(7, nullptr, kLinkSelection + 2));
  EXPECT_FALSE(s.GetLinkMask(nullptr));

  CPSDSelList zero;
  // A selection set to list 0 keeps its entry but counts as no link, so the mask call returns
  // false.
  zero.SetLink(0, kLinkSelection + 1);
  EXPECT_EQ(zero.selections.size(), 1u);
  EXPECT_FALSE(zero.GetLinkMask(&m));

  CPSDPlayList p;
  EXPECT_FALSE(p.SetLink(3, kLinkDefault));
  EXPECT_FALSE(p.SetLink(3, kLinkTimeout));
  EXPECT_TRUE(p.SetLink(3, kLinkReturn));
  EXPECT_EQ(p.GetLink(kLinkReturn), 3);
}

TEST(PlayList, MoveItem) {
  struct Case {
    // The index in after is the one before the move, and result is where the item ends: moving 0
    // after 2 closes the gap first, so the item lands at 2. An after of -1 means the front; other
    // indices outside the list return -1 and change nothing.
    int from, after, result;
    std::vector<std::uint16_t> expect;
  } cases[] = {
      {3, 0, 1, {0, 3, 1, 2}},   {0, 2, 2, {1, 2, 0, 3}},  {2, -1, 0, {2, 0, 1, 3}}, {1, 1, 1, {0, 1, 2, 3}},
      {-1, 0, -1, {0, 1, 2, 3}}, {4, 0, -1, {0, 1, 2, 3}}, {0, 4, -1, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    CPSDPlayList p;
    p.playItems = {0, 1, 2, 3};
    EXPECT_EQ(p.MoveItem(c.from, c.after), c.result) << c.from << "," << c.after;
    EXPECT_EQ(p.playItems, c.expect) << c.from << "," << c.after;
  }
}

TEST(ListArray, RemovingAListClearsEveryLinkToIt) {
  CPSDListArray a;
  auto* target = new CPSDPlayList;
  auto* viaNext = new CPSDPlayList;
  auto* viaReturn = new CPSDPlayList;
  auto* menu = new CPSDSelList;
  a.AddList(std::unique_ptr<CPSDList>(target));
  a.AddList(std::unique_ptr<CPSDList>(viaNext));
  a.AddList(std::unique_ptr<CPSDList>(viaReturn));
  a.AddList(std::unique_ptr<CPSDList>(menu));
  EXPECT_EQ(target->listId, 1);
  EXPECT_EQ(menu->listId, 4);
  viaNext->SetLink(1, kLinkNext);
  viaReturn->SetLink(1, kLinkReturn);
  menu->SetLink(1, kLinkSelection + 4);
  menu->SetLink(2, kLinkSelection + 5);
  EXPECT_TRUE(a.IsListReferenced(1));
  // Ownership comes back to the caller, so target stays valid for the comparison below. Next and
  // return links to it become 0, while a selection leading to it loses its whole entry.
  auto removed = a.RemoveList(target);
  ASSERT_EQ(removed.get(), target);
  EXPECT_EQ(viaNext->nextList, 0);
  EXPECT_EQ(viaReturn->returnList, 0);
  EXPECT_EQ(menu->selections, std::vector<std::uint32_t>{(2u << 16) | 5});
  EXPECT_EQ(a.GetSize(), 3);
  // Ids are never handed out twice while the document is open.
  EXPECT_EQ(a.NextListId(), 5);
  EXPECT_EQ(a.FindListById(1), -1);
  EXPECT_EQ(a.FindListById(2), 0);
  EXPECT_EQ(a.FindListById(5), -1);
  EXPECT_EQ(a.GetListName(9), "");
  EXPECT_EQ(a.GetSelList(0), menu);
  EXPECT_EQ(a.GetSelList(1), nullptr);
}

TEST(ListArray, PlayItemUseAndRemoval) {
  CPSDListArray a;
  auto* p = new CPSDPlayList;
  p->playItems = {0, 1, 3, 4};
  auto* last = new CPSDSelList;
  // A selection list counts play items from 1, a play list from 0: 5 here means item 4, and the 2
  // below means item 1. That is why item 2 is unused, and why its removal turns 5 into 4 but
  // leaves 2.
  last->playItem = 5;
  auto* first = new CPSDSelList;
  first->playItem = 2;
  a.AddList(std::unique_ptr<CPSDList>(p));
  a.AddList(std::unique_ptr<CPSDList>(last));
  a.AddList(std::unique_ptr<CPSDList>(first));
  EXPECT_FALSE(a.IsPlayItemUsed(2));
  EXPECT_TRUE(a.IsPlayItemUsed(4));
  EXPECT_TRUE(a.IsPlayItemUsed(1));
  a.OnPlayItemRemoved(2);
  EXPECT_EQ(p->playItems, (std::vector<std::uint16_t>{0, 1, 2, 3}));
  EXPECT_EQ(last->playItem, 4);
  EXPECT_EQ(first->playItem, 2);
}

TEST(ListArray, ArchiveRestoresListsAndNextId) {
  CPSDListArray a;
  auto* p = new CPSDPlayList;
  p->name = "PLAY";
  p->playItems = {2, 0};
  p->waitTime = 5;
  auto* s = new CPSDSelList;
  s->name = "MENU1_PAGE1";
  s->SetLink(1, kLinkSelection + 3);
  s->SetLink(1, kLinkTimeout);
  s->loopCount = 2;
  s->firstSelection = 3;
  a.AddList(std::unique_ptr<CPSDList>(p));
  a.AddList(std::unique_ptr<CPSDList>(s));
  auto bytes = pt::store(a);
  CPSDListArray b;
  pt::load(b, bytes);
  ASSERT_EQ(b.GetSize(), 2);
  auto* p2 = dynamic_cast<CPSDPlayList*>(b.GetAt(0));
  auto* s2 = dynamic_cast<CPSDSelList*>(b.GetAt(1));
  ASSERT_TRUE(p2 && s2);
  EXPECT_EQ(p2->playItems, p->playItems);
  EXPECT_EQ(p2->waitTime, 5);
  EXPECT_EQ(s2->selections, s->selections);
  EXPECT_EQ(s2->timeoutList, 1);
  EXPECT_EQ(s2->loopCount, 2);
  EXPECT_EQ(s2->firstSelection, 1);  // not stored
  EXPECT_EQ(b.NextListId(), 3);
  EXPECT_EQ(pt::store(b), bytes);

  CPSDListArray empty;
  pt::load(empty, {0, 0});
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_EQ(empty.NextListId(), 1);
}

// Count, then per list: kind, name, id and three zero links.
std::vector<std::uint8_t> listsWithIds(std::initializer_list<std::uint16_t> ids, std::uint8_t kind = '?') {
  std::vector<std::uint8_t> b{static_cast<std::uint8_t>(ids.size()), 0};
  for (auto id : ids) {
    // Ids are written low byte first, so 65534 becomes FE FF. The zero after the kind is an empty
    // name.
    b.insert(b.end(),
             {kind, 0, static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8), 0, 0, 0, 0, 0, 0});
  }
  return b;
}

TEST(ListArray, LoadedIdsSetTheNextIdAndNeverWrap) {
  CPSDListArray a;
  pt::load(a, listsWithIds({4, 9, 2}));
  EXPECT_EQ(a.NextListId(), 10);
  EXPECT_EQ(a.FindListById(9), 1);

  CPSDListArray wrap;
  try {
    // After id 65535 a 16-bit next id would wrap to 0, the value for no link, so loading refuses
    // it.
    pt::load(wrap, listsWithIds({3, 65535}));
    FAIL() << "list id 65535 loaded";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
  }

  CPSDListArray full;
  pt::load(full, listsWithIds({65534}));
  EXPECT_EQ(full.NextListId(), 65535);
  EXPECT_EQ(full.AddList(std::make_unique<CPSDPlayList>()), -1);
  EXPECT_EQ(full.GetSize(), 1);
}

TEST(ListArray, UnknownKindIsRefused) {
  CPSDListArray a;
  try {
    pt::load(a, listsWithIds({1}, 'X'));
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
  }
}

}  // namespace
}  // namespace vcdforge
