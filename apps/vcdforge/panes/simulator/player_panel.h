#pragma once
// The simulator's remote control: the LED-style display over the item playing and the buttons
// Play, Pause, Stop, Ret, Prev, Next, the digits and "10+", on the navigation of LayoutPlayer.
// Video goes to the playback window given as a media surface. UI thread only.
#include <QFont>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <functional>

#include "apps/vcdforge/model/media_window.h"
#include "apps/vcdforge/panes/simulator/layout_player.h"
#include "apps/vcdforge/panes/tab_window.h"

namespace vcdforge::panes {

class CLayoutPlayerDlg;

// The display: title, time, state and progress of the item playing.
class CCDDisp : public QWidget {
 public:
  CCDDisp(CLayoutPlayerDlg& dlg, QWidget* parent);
  void SetTitle(const QString& title) { title_ = title; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CLayoutPlayerDlg& dlg_;
  QString title_;
};

class CLayoutPlayerDlg : public QWidget, public PlayerHost {
 public:
  // `playback` (may be null) is the playback window the video shows in.
  CLayoutPlayerDlg(CReelfxDoc& doc, MediaWindow* playback, QWidget* parent = nullptr,
                   const platform::Clock* clock = nullptr);
  ~CLayoutPlayerDlg() override;

  LayoutPlayer& Player() { return player_; }
  // PlayLayout and PlayItem of the player, with the buttons following.
  void PlayLayout(int listIndex, bool stopFirst);
  void PlayItem(CVideoResource* resource, int outputFormat);
  CCDDisp* Display() const { return display_; }
  CToolButton* Button(int id) const;        // 1045 Play ... 1055 Next
  QPushButton* NumberButton(int id) const;  // 1056 .. 1066
  // The button strip's images, drawn in the current colours (counts how often it was made).
  QPixmap ButtonStrip();
  int StripLoads() const { return stripLoads_; }
  // Called once the player stopped and the panel goes.
  void SetClosed(std::function<void()> closed) { closed_ = std::move(closed); }
  // The program's one player, wherever it is hosted; null when none exists.
  static CLayoutPlayerDlg* Current();

  // PlayerHost
  bool SourceAvailable(CVideoResource& resource) override;
  int Play(CVideoResource& resource, int width, int height) override;
  void ShowError(const std::string& text) override;
  void PostItemFinished() override;
  void Stopped() override;

 protected:
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void reloadButtons();
  void refreshButtons();
  void tick();

  CReelfxDoc& doc_;
  MediaWindow* playback_;
  LayoutPlayer player_;
  CCDDisp* display_;
  std::array<CToolButton*, 6> buttons_{};
  std::array<QPushButton*, 11> numbers_{};
  int stripLoads_ = 0;
  std::function<void()> closed_;
  static CLayoutPlayerDlg* current_;
};

// The small captioned window ("MPEG Playback") the main frame opens to play the layout: it hosts
// the player given (the running one) or a new one, and goes when that player stops.
class CMiniPreviewWnd : public QWidget {
 public:
  CMiniPreviewWnd(CReelfxDoc& doc, MediaWindow* playback, QWidget* owner, CLayoutPlayerDlg* player = nullptr);
  CLayoutPlayerDlg* Player() const { return player_; }

 private:
  CLayoutPlayerDlg* player_;
};

}  // namespace vcdforge::panes
