#pragma once
// The layout playback simulator's navigation, without windows: it walks the layout's play
// sequence descriptor lists as a Video CD player would (play lists item after item, the item of a
// selection list, previous / next / return links and numbered selections), tells an item's end by
// polling its position or, for stills, the clock, and keeps the remote control's button states.
// UI thread only; the document, its resources and the host must outlive the player.
#include <chrono>
#include <cstdint>
#include <string>

#include "apps/vcdforge/model/document.h"
#include "platform/core/sync.h"

namespace vcdforge::panes {

// What the player needs of its windows and the document.
class PlayerHost {
 public:
  virtual ~PlayerHost() = default;
  // Whether the resource's source file is at hand (the document may ask for its disc).
  virtual bool SourceAvailable(CVideoResource& resource) = 0;
  // Starts the resource in the playback window sized for width x height; 0 or an error number.
  virtual int Play(CVideoResource& resource, int width, int height) {
    return resource.Play(nullptr, nullptr, width, height);
  }
  // "Preview (%d):" and the resource's error text, with the exclamation icon.
  virtual void ShowError(const std::string& text) = 0;
  // The current item ended: the host calls OnItemFinished soon after, from its event loop.
  virtual void PostItemFinished() = 0;
  // The player stopped: its window goes.
  virtual void Stopped() = 0;
  // A short pause while a device starts (tests do not wait).
  virtual void Wait(int ms);
};

struct PlayerButtons {
  bool prev = false, next = false, ret = false, zero = false, tenPlus = false;
  bool digit[10] = {};
};

class LayoutPlayer {
 public:
  // `clock` (null: the system's) gives the seconds stills are timed by.
  LayoutPlayer(CReelfxDoc& doc, PlayerHost& host, const platform::Clock* clock = nullptr);

  void PlayLayout(int listIndex, bool stopFirst);
  void PlayItem(CVideoResource* resource, int outputFormat);
  void StopPlayer();

  // The remote control.
  void Play();
  void Pause();
  void Navigate(int code);  // PSDLinkType: 1 previous, 2 next, 3 return, n + 5 selection n
  void Digit(int digit);    // 0 .. 9
  void TenPlus();
  void OnItemFinished();
  // The 500 ms timer: the display repaints, which polls the progress.
  void OnTimer();

  // Percent of the current item played; may signal its end (once).
  int GetProgress(bool reset);
  std::string GetTimeText();
  std::string GetTitleText() const;

  const PlayerButtons& Buttons() const { return buttons_; }
  CVideoResource* CurrentResource() const { return current_; }
  CPSDList* CurrentList() const;
  int Position() const { return position_; }
  bool Paused() const { return paused_; }
  bool Stopped() const { return stopped_; }
  bool NumberMode() const { return numberMode_; }
  int OutputFormat() const { return outputFormat_; }

  static constexpr std::uint32_t kStillForever = 0xFFFFFFFF;

 private:
  CVideoResource* nextItem();
  void updateButtons();
  void startItem(CVideoResource* resource);
  void stopCurrent();
  bool isOneFrame(const CVideoResource* r) const { return r && r->GetFrameCount() == 1; }
  std::int64_t now() const;
  void follow(int code, CVideoResource*& item, std::uint16_t& target, bool& stop);

  CReelfxDoc& doc_;
  PlayerHost& host_;
  const platform::Clock* clock_;
  CVideoResource* current_ = nullptr;
  std::uint16_t listId_ = 0;  // the list walked, found again by id; 0: a single item
  bool hasList_ = false;
  int position_ = 0;
  bool busy_ = false;
  bool paused_ = false;
  bool showingError_ = false;
  bool numberMode_ = false;
  std::uint16_t number_ = 0;
  std::int64_t startTime_ = 0;
  std::uint32_t stillTime_ = 0;
  std::uint32_t lastPosition_ = 0;
  std::int64_t pausedElapsed_ = -1;  // frozen seconds of a paused still, -1 when not frozen
  int outputFormat_ = 0;
  int stall_ = 0;
  bool stopped_ = false;
  PlayerButtons buttons_;
};

}  // namespace vcdforge::panes
