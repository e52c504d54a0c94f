/*
 * Walks the lists of a Video CD layout and plays their items through a host that supplies the
 * windows. PlayLayout or PlayItem starts the walk, nextItem picks a resource, startItem plays it,
 * and GetProgress polls it until its end is signalled. The host then calls OnItemFinished, which
 * navigates to the next item or list, and where no way leads on StopPlayer ends the session. The
 * current list is kept by id, and position_ is the number of play list items already taken, so
 * during an item it is that item's number counted from 1.
 */
#include "apps/vcdforge/panes/simulator/layout_player.h"

#include <cstdio>
#include <thread>

namespace vcdforge::panes {

void PlayerHost::Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

LayoutPlayer::LayoutPlayer(CReelfxDoc& doc, PlayerHost& host, const platform::Clock* clock)
    : doc_(doc), host_(host), clock_(clock) {}

// Whole seconds, which is as fine as the timing of stills gets.
std::int64_t LayoutPlayer::now() const {
  auto t = clock_ ? clock_->now() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Looks the list up afresh on each call instead of keeping a pointer, so changes to the document's
// lists do not leave a stale one behind. Callers have to test for null.
CPSDList* LayoutPlayer::CurrentList() const {
  if (!hasList_) return nullptr;
  return doc_.m_lists.GetAt(doc_.m_lists.FindListById(listId_));
}

// Ends the playback but keeps the list and position and does not tell the host, so it also serves
// between two items.
void LayoutPlayer::stopCurrent() {
  if (current_) current_->StopPlayback();
  current_ = nullptr;
}

void LayoutPlayer::PlayLayout(int listIndex, bool stopFirst) {
  if (stopFirst) stopCurrent();
  CPSDList* list = doc_.m_lists.GetAt(listIndex);
  // An index without a list leaves the player in the state without a list, and nothing is started.
  hasList_ = list != nullptr;
  listId_ = list ? list->listId : 0;
  position_ = 0;
  if (CVideoResource* item = nextItem()) {
    updateButtons();
    startItem(item);
  } else if (list && list->nextList) {
    // The first list may hold no item and just point onward; its next link then leads to the first
    // picture.
    Navigate(kLinkNext);
  }
}

// Plays one resource outside any list. With hasList_ false, Navigate finds no list and stops the
// player, so the end of this item ends the session.
void LayoutPlayer::PlayItem(CVideoResource* resource, int outputFormat) {
  stopCurrent();
  hasList_ = false;
  listId_ = 0;
  stillTime_ = 0;
  // A still without a duration stays until the user moves on. For moving pictures stillTime_
  // remains 0, which tells GetProgress to count frames instead of seconds.
  if (isOneFrame(resource)) stillTime_ = resource->duration ? resource->duration : kStillForever;
  outputFormat_ = outputFormat;
  startItem(resource);
}

// Takes the next resource and sets its still time and output format. A selection list numbers its
// item from 1, with 0 for none, while play list entries are used as indexes directly. With entries
// 4 and 7 the first call returns item 4 and leaves position_ at 1.
CVideoResource* LayoutPlayer::nextItem() {
  stillTime_ = 0;
  outputFormat_ = 0;
  CPSDList* list = CurrentList();
  if (!list) return nullptr;
  int itemIndex = -1;
  if (auto* sel = dynamic_cast<CPSDSelList*>(list)) {
    if (sel->playItem > 0) itemIndex = sel->playItem - 1;
  } else if (auto* play = dynamic_cast<CPSDPlayList*>(list)) {
    if (position_ < static_cast<int>(play->playItems.size())) itemIndex = play->playItems[position_++];
  }
  if (itemIndex < 0) return nullptr;
  CVideoResource* r = doc_.GetItemResource(itemIndex);
  if (isOneFrame(r)) {
    stillTime_ = r->duration ? r->duration : kStillForever;
    if (const CPlayItem* item = doc_.m_playItems.GetAt(itemIndex)) outputFormat_ = item->itemFlags >> 4;
  }
  return r;
}

// Moves to the list behind a link. A missing link or an unknown list id sets stop and leaves the
// current list alone; otherwise the new list is entered at its start, and item may still be null
// if it has none.
void LayoutPlayer::follow(int code, CVideoResource*& item, std::uint16_t& target, bool& stop) {
  CPSDList* list = CurrentList();
  target = list ? list->GetLink(code) : 0;
  if (target == 0) {
    stop = true;
    return;
  }
  int index = doc_.m_lists.FindListById(target);
  if (index < 0) {
    updateButtons();
    stop = true;
    return;
  }
  listId_ = target;
  position_ = 0;
  item = nextItem();
}

// Steps inside a play list come first, and links are followed when no such step applies.
void LayoutPlayer::Navigate(int code) {
  CPSDList* list = CurrentList();
  if (!list) return startItem(nullptr);
  CVideoResource* item = nullptr;
  bool decided = false;
  if (auto* play = dynamic_cast<CPSDPlayList*>(list); play && !play->playItems.empty()) {
    int count = static_cast<int>(play->playItems.size());
    if (code == kLinkPrevious && position_ > 1) {
      // Back by two, because nextItem advances by one: during item 3 position_ is 3, becomes 1,
      // and nextItem returns the second entry and leaves 2.
      position_ -= 2;
      item = nextItem();
      decided = true;
    } else if (code == kLinkPrevious && position_ == 1 && play->listId == 1 && current_) {
      // At the first item of list 1, previous restarts that item instead of following a link.
      item = current_;
      decided = true;
    } else if (code == kLinkNext && position_ < count) {
      item = nextItem();
      decided = true;
    }
  }
  if (!decided) {
    std::uint16_t target = 0;
    bool stop = false;
    follow(code, item, target, stop);
    if (stop) return StopPlayer();
    if (!item && target == 1 && (code == kLinkPrevious || code == kLinkReturn)) {
      // Going back can end at list 1 when it has no item to show. Its next link is followed then,
      // so the viewer lands on a picture and the player does not stop.
      follow(kLinkNext, item, target, stop);
      if (stop) return StopPlayer();
    }
  }
  updateButtons();
  startItem(item);
}

void LayoutPlayer::updateButtons() {
  buttons_ = {};
  CPSDList* list = CurrentList();
  if (!list) return;
  PSDLinkMask mask;
  auto* play = dynamic_cast<CPSDPlayList*>(list);
  // While a play list has items left, previous and next are enabled without asking for its links;
  // the link mask is filled once the last item has been taken.
  if (play && position_ < static_cast<int>(play->playItems.size())) {
    buttons_.prev = buttons_.next = true;
  } else {
    list->GetLinkMask(&mask);
    buttons_.prev = mask.Test(kLinkPrevious);
    buttons_.next = mask.Test(kLinkNext);
  }
  bool multi = false;
  // Selection n is link n + 5, so 15 and above are selections from 10 up. If one exists, every
  // digit is enabled, as each may be part of a two-digit number.
  for (int t = 15; t < 128; ++t) multi = multi || mask.Test(t);
  buttons_.ret = mask.Test(kLinkReturn);
  buttons_.zero = buttons_.tenPlus = multi;
  for (int d = 1; d <= 9; ++d) buttons_.digit[d] = mask.Test(d + kLinkSelection) || multi;
}

void LayoutPlayer::startItem(CVideoResource* resource) {
  if (!resource) return StopPlayer();
  if (current_) current_->StopPlayback();
  current_ = nullptr;
  // The host may ask for a disc here and let events run. The flag makes OnItemFinished ignore an
  // end posted for the previous item meanwhile.
  busy_ = true;
  bool available = host_.SourceAvailable(*resource);
  busy_ = false;
  if (!available) return StopPlayer();
  int width = resource->width, height = resource->height;
  if (isOneFrame(resource)) {
    // Stills are sized by output format: 2 and 5 give 288 lines, 1, 3 and 4 give 240. Other
    // formats, and moving pictures, keep the resource's own size.
    if (outputFormat_ == 2 || outputFormat_ == 5)
      width = 352, height = 288;
    else if (outputFormat_ == 1 || outputFormat_ == 3 || outputFormat_ == 4)
      width = 352, height = 240;
  }
  if (int error = host_.Play(*resource, width, height); error != 0) {
    showingError_ = true;
    char head[32];
    std::snprintf(head, sizeof head, "Preview (%d):", error);
    host_.ShowError(std::string(head) + resource->GetErrorText(error));
    StopPlayer();
    showingError_ = false;
    return;
  }
  // Set after Play has succeeded, so a resource that failed to start is not taken for the current
  // one.
  current_ = resource;
  paused_ = false;
  // A moving picture's device may take a moment to report its first position.
  if (!isOneFrame(resource))
    for (int i = 0; i < 52 && resource->GetPosition() == 0; ++i)
      if (i >= 2) host_.Wait(5);
  // The measurement starts after the wait above, which pauses at most 50 times for 5 ms. A slow
  // start is therefore not counted as a stall.
  GetProgress(true);
  startTime_ = now();
}

void LayoutPlayer::StopPlayer() {
  stopCurrent();
  if (!stopped_) {
    // Set before the host is told, so a stop requested from within Stopped does not notify it
    // again.
    stopped_ = true;
    host_.Stopped();
  }
}

void LayoutPlayer::Play() {
  if (paused_ && current_) {
    current_->Resume();
    paused_ = false;
  }
}

// Works as a toggle, while Play just resumes a paused item.
void LayoutPlayer::Pause() {
  if (!current_) return;
  if (paused_)
    current_->Resume();
  else
    current_->Pause();
  paused_ = !paused_;
}

void LayoutPlayer::Digit(int digit) {
  if (digit < 0 || digit > 9) return;
  if (!numberMode_) {
    if (digit > 0) Navigate(digit + kLinkSelection);
    return;
  }
  // After "10+", the digits 1 and 2 build 12, and Navigate gets 17. A number below 10 waits for
  // another digit.
  number_ = static_cast<std::uint16_t>(number_ * 10 + digit);
  if (number_ >= 10) Navigate(number_ + kLinkSelection);
}

void LayoutPlayer::TenPlus() {
  numberMode_ = true;
  number_ = 0;
}

void LayoutPlayer::OnItemFinished() {
  // A posted end can arrive after the player has stopped, and is dropped then.
  if (!busy_ && !stopped_) Navigate(kLinkNext);
}

void LayoutPlayer::OnTimer() {
  if (showingError_ || !current_) return;
  GetProgress(false);
}

int LayoutPlayer::GetProgress(bool reset) {
  if (reset) {
    stall_ = 0;
    pausedElapsed_ = -1;
    lastPosition_ = 0;
    return 0;
  }
  if (!current_) return 0;
  std::uint64_t elapsed, total;
  if (stillTime_ != 0) {
    if (paused_) {
      // Frozen at the first poll after the pause. A still started at second 100 and frozen at 107
      // has 7 seconds; when it is polled running again at 130, its start moves to 123 and it
      // continues from 7.
      if (pausedElapsed_ < 0) pausedElapsed_ = now() - startTime_;
      elapsed = static_cast<std::uint64_t>(pausedElapsed_);
    } else {
      // Running again: the still goes on from where it was paused.
      if (pausedElapsed_ >= 0) startTime_ = now() - pausedElapsed_;
      pausedElapsed_ = -1;
      elapsed = static_cast<std::uint64_t>(std::max<std::int64_t>(0, now() - startTime_));
    }
    total = stillTime_;
  } else {
    std::uint32_t position = current_->GetPosition();
    elapsed = position;
    total = current_->GetFrameCount();
    if (position != lastPosition_) {
      lastPosition_ = position;
      // A stall_ of -1 means the end was already signalled, and movement must not clear that.
      if (stall_ >= 0) stall_ = 0;
    } else if (!paused_ && stall_ >= 0) {
      ++stall_;
    }
  }
  // From this value on, a hundredfold no longer fits 32 bits: 42949673 * 100 is 4294967300.
  // Dividing both numbers by 256 keeps their ratio nearly the same.
  if (elapsed >= 42949673) {
    elapsed /= 256;
    total /= 256;
  }
  int percent = total ? static_cast<int>(elapsed * 100 / total) : 0;
  // Signalled once; an item checked late (past 100) ends too.
  if (stall_ >= 0 && (percent >= 100 || stall_ > 1)) {
    // Marked before posting, so later polls stay silent until the next item resets it. Two polls
    // in a row without movement also end a moving picture, which covers one whose last position
    // falls short of its frame count.
    stall_ = -1;
    host_.PostItemFinished();
  }
  return percent;
}

std::string LayoutPlayer::GetTimeText() {
  if (!current_) return "00:00";
  std::uint64_t seconds;
  if (stillTime_ != 0) {
    seconds = pausedElapsed_ >= 0 ? pausedElapsed_ : std::max<std::int64_t>(0, now() - startTime_);
  } else {
    // The rate counts frames per 1000 seconds: at 25000, position 1500 gives 60 seconds, shown as
    // "01:00".
    seconds = current_->frameRate ? std::uint64_t(current_->GetPosition()) * 1000 / current_->frameRate : 0;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%2.2u:%2.2u", unsigned(seconds / 60 % 100), unsigned(seconds % 60));
  return text;
}

std::string LayoutPlayer::GetTitleText() const {
  if (CPSDList* list = CurrentList()) {
    int index = -1;
    if (auto* sel = dynamic_cast<CPSDSelList*>(list))
      index = sel->playItem - 1;
    else if (auto* play = dynamic_cast<CPSDPlayList*>(list);
             play && position_ >= 1 && position_ <= static_cast<int>(play->playItems.size()))
      index = play->playItems[position_ - 1];
    if (index >= 0 && index < doc_.m_playItems.GetSize())
      return list->name + ": " + doc_.m_playItems.GetItemName(index);
    return {};
  }
  if (!current_) return {};
  const std::string& path = current_->sourcePath;
  // Accepts both kinds of slash, and a path without one is shown whole.
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace vcdforge::panes
