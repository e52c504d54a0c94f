#pragma once
// The menu structure the menu page view shows: a chain of menu pages (selection lists) linked by
// their previous and next ids, how a new page is linked in and how a page is removed. No windows;
// the lists belong to the document.
#include <vector>

#include "apps/vcdforge/model/psd_list.h"

namespace vcdforge::panes {

// The chain through page `start` (an index of `lists`): earlier pages by prevList while their id is
// not above the start page's, then later ones by nextList, each page once. Empty when `start` is no
// selection list.
std::vector<CPSDSelList*> BuildPageChain(const CPSDListArray& lists, int start);

// The index of the first selection list, -1 when there is none.
int FirstPageIndex(const CPSDListArray& lists);

// 1 + the highest selection number of `page` (1 without choices or without a page).
int NextChoiceNumber(const CPSDSelList* page);

// Links list `newIndex` behind the last page of `chain` (behind the start sequence, list 0, when
// the chain is empty).
void LinkNewPage(CPSDListArray& lists, const std::vector<CPSDSelList*>& chain, int newIndex);

// Takes `page` out of the chain and the lists, with the lists its choices led to when they are
// empty and nothing else links to them. The chain is emptied.
void RemovePage(CPSDListArray& lists, std::vector<CPSDSelList*>& chain, CPSDSelList* page);

}  // namespace vcdforge::panes
