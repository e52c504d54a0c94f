#pragma once
// The preview window: a small tool window ("Preview") over the player panel, whose buttons Play,
// Pause and Stop and CD-player-like display (CCDDisp) play audio sources one after another. The
// sources play themselves (AudioResource::Play): a WAV file through the wave output, whose end
// arrives here as a queued notification, a CD track through the drive, whose end timer 5 polls.
// At most one window exists; it closes when nothing is left to play. UI thread only.
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>

#include "apps/discforge/audioview/audio_document.h"

class QPushButton;

namespace engine {
class AudioResource;
class TrackDescriptor;
}  // namespace engine

namespace discforge::audioview {

class CPreviewPanel;

// The display: time in large or medium digits, the playing state and source kind pictures, the
// name line and a progress bar, drawn off-screen and copied.
class CCDDisp : public QWidget {
  Q_OBJECT
 public:
  enum DigitSize : int { kSmall = 0, kMedium = 1, kLarge = 2 };
  CCDDisp(CPreviewPanel* panel, QWidget* parent);

  // Mode 1 makes the fonts and pictures.
  void SetMode(int mode);
  // Remakes the fonts and pictures and repaints.
  void RefreshGdiObjects();
  // Forgets the fitted name so the next drawing fits the panel's again.
  void ClearName() { name_.clear(); }
  const QString& name() const { return name_; }

  // Where things go on a display of `size` whose name line is `textHeight` pixels high.
  struct Layout {
    QRect name;    // the name line
    QRect digits;  // the time's box
    DigitSize digitSize = kMedium;
    QRect bar;  // the progress bar
  };
  static Layout LayoutFor(QSize size, int textHeight);
  // The whole display as drawn.
  QImage Render();
  // Draws `text` ("12:34") in the box with the strip of `size`.
  void DrawDigits(QPainter& p, const QString& text, const QRect& box, DigitSize size) const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void drawInto(QPainter& p, const QRect& item);

  CPreviewPanel* panel_;
  QString name_;
  int mode_ = 0;
  QPixmap digits_[3];   // 12 cells each: blank, 0 to 9, colon
  QPixmap stateIcons_;  // 24 x 24: playing, paused
  QPixmap kindIcons_;   // 16 x 16: disc, file, wave, CD
  QPixmap pattern_;     // 8 x 8
  QFont fonts_[3];      // the system's at 20, 36 and 55 pixels
};

class CMiniPreviewWnd;

class CPreviewPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CPreviewPanel(CMiniPreviewWnd* frame);
  ~CPreviewPanel() override;
  // The one panel, or null.
  static CPreviewPanel* instance();

  // Plays `source` next, stopping (and deleting, when it was handed over) what plays now.
  void PlaySource(std::unique_ptr<engine::AudioResource> source);
  // Queues the track's WAV and CD sources, after stopping what plays and emptying the queue
  // when `flush`.
  void PlayTrackSources(engine::TrackDescriptor* track, bool flush);
  void StartNext();
  // The queued end of a WAV play; `play` tells which play it was.
  void OnMciNotify(std::uint32_t device, unsigned play);
  // Timer 5.
  void OnTimer();
  void OnPlay();
  void OnPause();
  // Stop, Escape, the close box: the window goes.
  void Close();

  // What the display shows.
  QString TimeText() const;
  QString NameText() const;
  std::uint32_t Percent() const;
  int Kind() const;  // 1 from the disc, 0 from a file, -1 nothing
  static std::uint32_t PercentOf(std::uint32_t position, std::uint32_t length);

  engine::AudioResource* current() const { return current_; }
  bool owned() const { return owned_; }
  bool paused() const { return paused_; }
  std::size_t queued() const { return queue_.size(); }
  CCDDisp* display() const { return display_; }
  QPushButton* playButton() const { return play_; }
  QPushButton* pauseButton() const { return pause_; }
  QPushButton* stopButton() const { return stop_; }

 private:
  friend class CMiniPreviewWnd;
  struct Entry {
    engine::AudioResource* source;
    bool owned;
  };
  void stopCurrent();
  void dropCurrent();
  void shutDown();

  CMiniPreviewWnd* frame_;
  std::deque<Entry> queue_;
  engine::AudioResource* current_ = nullptr;
  bool owned_ = false;
  bool paused_ = false;
  bool error_ = false;
  bool closing_ = false;
  unsigned play_no_ = 0;
  struct Token;
  std::shared_ptr<Token> token_;
  CCDDisp* display_;
  QPushButton* play_;
  QPushButton* pause_;
  QPushButton* stop_;
};

// The frame: a tool window with the caption "Preview" around the panel.
class CMiniPreviewWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CMiniPreviewWnd(QWidget* parent);
  ~CMiniPreviewWnd() override;
  static CMiniPreviewWnd* instance();
  CPreviewPanel* panel() const { return panel_; }
  // Hides the window and deletes it (later, outside the caller); the panel stops at once.
  void Destroy();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  CPreviewPanel* panel_;
  bool destroying_ = false;
};

// Opens the window when there is none (shown), under `parent`. Null when it could not be made.
CPreviewPanel* OpenPreviewWindow(QWidget* parent);
// Plays `source` in the preview window (opened when needed); the window deletes it afterwards.
void PreviewSource(QWidget* parent, std::unique_ptr<engine::AudioResource> source);
void PreviewTrack(QWidget* parent, engine::TrackDescriptor* track, bool flush = false);
void ClosePreviewWindow();

// The document's previewer: the preview window under the main window.
class PreviewWindowPreviewer : public TrackPreviewer {
 public:
  explicit PreviewWindowPreviewer(QWidget* parent) : parent_(parent) {}
  void Close() override { ClosePreviewWindow(); }
  void Play(engine::TrackDescriptor* track) override { PreviewTrack(parent_, track); }

 private:
  QWidget* parent_;
};

}  // namespace discforge::audioview
