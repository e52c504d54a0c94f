/*
 * Works out and edits the chain of menu pages, which refer to each other by 16-bit list ids.
 * BuildPageChain follows the ids into an ordered vector; LinkNewPage and RemovePage take that
 * vector, rewrite the links around one page and shift the choice numbers of the pages behind it.
 * The vector is a snapshot, so it has to be built again after either of them.
 */
#include "apps/vcdforge/panes/menu_pages.h"

#include <algorithm>

namespace vcdforge::panes {
namespace {

// Null for id 0 and for a list that is no selection list, which is what ends the walks in
// BuildPageChain.
CPSDSelList* pageById(const CPSDListArray& lists, std::uint16_t id) {
  if (id == 0) return nullptr;
  return dynamic_cast<CPSDSelList*>(lists.GetAt(lists.FindListById(id)));
}

// A list by id, the start sequence (list 0) never counting.
CPSDList* listById(const CPSDListArray& lists, std::uint16_t id) {
  if (id == 0) return nullptr;
  int index = lists.FindListById(id);
  return index > 0 ? lists.GetAt(index) : nullptr;
}

bool contains(const std::vector<CPSDSelList*>& chain, const CPSDSelList* page) {
  return std::find(chain.begin(), chain.end(), page) != chain.end();
}

// Every choice of `page` moved from number s to s + delta.
void renumberChoices(CPSDSelList* page, int delta) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> choices;  // number, target
  for (int i = 0;; ++i) {
    std::uint16_t number = 0;
    std::uint16_t target = page->GetSelection(i, number);
    if (i >= static_cast<int>(page->selections.size())) break;
    choices.push_back({number, target});
  }
  // All old numbers go before a new one is set. Moving 1, 2, 3 up by 1 one at a time would write
  // the new 2 while the old 2 still stood.
  for (auto [number, target] : choices) page->RemoveSelection(number);
  for (auto [number, target] : choices) page->SetLink(target, kLinkSelection + number + delta);
}

}  // namespace

int FirstPageIndex(const CPSDListArray& lists) {
  for (int i = 0; i < lists.GetSize(); ++i)
    if (dynamic_cast<CPSDSelList*>(lists.GetAt(i))) return i;
  return -1;
}

std::vector<CPSDSelList*> BuildPageChain(const CPSDListArray& lists, int start) {
  std::vector<CPSDSelList*> chain;
  auto* first = dynamic_cast<CPSDSelList*>(lists.GetAt(start));
  if (!first) return chain;
  chain.push_back(first);
  // The id comparison finds the front of a ring. With pages 5, 6, 7 in a ring and a start at 6,
  // page 5 goes in front; its previous page is 7, above 6, so the walk stops. The forward walk
  // then adds 7 and ends at 5, giving 5, 6, 7.
  for (CPSDSelList* p = pageById(lists, first->prevList); p && !contains(chain, p) && first->listId >= p->listId;
       p = pageById(lists, p->prevList))
    chain.insert(chain.begin(), p);
  for (CPSDSelList* n = pageById(lists, first->nextList); n && !contains(chain, n); n = pageById(lists, n->nextList))
    chain.push_back(n);
  return chain;
}

int NextChoiceNumber(const CPSDSelList* page) {
  if (!page) return 1;
  int highest = 0;
  // An entry holds the choice number in its low 16 bits and the target list's id in the high 16:
  // 0x00050003 is choice 3 leading to list 5.
  for (std::uint32_t e : page->selections) highest = std::max(highest, static_cast<int>(e & 0xFFFF));
  return highest + 1;
}

void LinkNewPage(CPSDListArray& lists, const std::vector<CPSDSelList*>& chain, int newIndex) {
  auto* page = dynamic_cast<CPSDSelList*>(lists.GetAt(newIndex));
  if (!page) return;
  CPSDList* last = chain.empty() ? lists.GetAt(0) : chain.back();
  if (!last) return;
  // Read before the next line overwrites it.
  std::uint16_t formerNext = last->nextList;
  last->SetLink(page->listId, kLinkNext);
  page->SetLink(last->listId, kLinkPrevious);
  CPSDSelList* following = chain.empty() ? nullptr : pageById(lists, formerNext);
  if (!following || following == chain.front() || following == page) {
    // The last page of the chain: the pages close into a ring.
    page->SetLink(chain.empty() ? page->listId : chain.front()->listId, kLinkNext);
    return;
  }
  page->SetLink(formerNext, kLinkNext);
  following->SetLink(page->listId, kLinkPrevious);
  // If the last page ends at choice 3 and the new one at 5, the pages behind move up by 6 - 4 = 2.
  int shift = NextChoiceNumber(page) - NextChoiceNumber(dynamic_cast<CPSDSelList*>(last));
  auto at = std::find(chain.begin(), chain.end(), following);
  for (; at != chain.end(); ++at) renumberChoices(*at, shift);
}

void RemovePage(CPSDListArray& lists, std::vector<CPSDSelList*>& chain, CPSDSelList* page) {
  if (!page) return;
  if (chain.size() > 1) {
    CPSDList* p = listById(lists, page->prevList);
    CPSDList* n = listById(lists, page->nextList);
    if (p && n) {
      p->SetLink(n->listId, kLinkNext);
      if (n->prevList != 1) n->SetLink(p->listId, kLinkPrevious);
    }
    int removedChoices = static_cast<int>(page->selections.size());
    auto at = std::find(chain.begin(), chain.end(), page);
    if (at != chain.end())
      for (++at; at != chain.end(); ++at) renumberChoices(*at, -removedChoices);
  }
  std::vector<std::uint16_t> targets;
  for (std::uint32_t e : page->selections) targets.push_back(static_cast<std::uint16_t>(e >> 16));
  // The page leaves the lists before its targets are checked, so that its own choices no longer
  // count as links to them. `gone` keeps it alive until the function returns.
  std::unique_ptr<CPSDList> gone = lists.RemoveList(page);
  for (std::uint16_t id : targets) {
    CPSDList* target = listById(lists, id);
    // A target used by two choices is gone when its id comes up again, and the null check skips
    // it.
    if (target && target->IsEmpty() && !lists.IsListReferenced(id)) lists.RemoveList(target);
  }
  chain.clear();
}

}  // namespace vcdforge::panes
