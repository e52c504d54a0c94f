#pragma once
// The small windows of the Add Tracks sheet: "Disc Name Required" (148), "Enter Track Name" (119),
// the question about a pre-recorded copy of a CD track (124) and the modeless "Adding..." window
// (166) with its animation and Stop button. Also the sheet's pictures, drawn here: the transport
// strip (bitmap 106: play, pause, stop, eject) and the track list's strip (bitmap 145).
// UI thread only.
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>

#include "model/engine/wave_file.h"
#include "ui/core/dialog.h"
#include "ui/core/strings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace discforge::shell {

class CBitmapPushButton;

// The title database's width of artist, disc and track names.
inline constexpr int kTitleFieldChars = 40;

// Bitmap 106: four 16 x 15 images, 0 play, 1 pause, 2 stop, 3 eject.
QPixmap TransportStrip();
// Bitmap 145: four 16 x 15 images on the window colour; the first is the audio track's note.
QPixmap TrackListStrip();
// A CBitmapPushButton showing `image` of the transport strip.
void SetTransportImage(CBitmapPushButton& button, int image);

// The warning sound of the sheet and its dialogs (MB_ICONHAND, MB_OK ...). Tests replace it;
// nullptr puts QApplication::beep back.
void setAddTracksBeep(std::function<void(unsigned)> beep);
void AddTracksBeep(unsigned type);

void addAddTracksStrings(ui::StringTable& table);

// "Disc Name Required": OK closes only with both texts given; otherwise it beeps and stays.
class CDiscNameDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CDiscNameDlg(QWidget* parent = nullptr);
  void OnOK() override;
  QString m_artist, m_discName;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit* artist_;
  QLineEdit* disc_;
};

// "Enter Track Name": the disc, artist and number are only shown; the name is typed.
class CTrackNameDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CTrackNameDlg(QWidget* parent = nullptr);
  QString m_discName, m_artist, m_trackName, m_trackNumber;
  int m_noPrompt = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLabel *disc_, *artist_, *number_;
  QLineEdit* name_;
  QCheckBox* noPrompt_;
};

// Asks whether a CD track's pre-recorded WAV copy should be used: Yes (IDOK), No (IDCANCEL), Play
// (1058) plays the copy; the end of that play arrives as a queued call.
class CPreRecordedTrackDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CPreRecordedTrackDlg(const QString& artist, const QString& discTitle, const QString& trackPath,
                       const QString& wavePath, QWidget* parent = nullptr);
  void OnOK() override;
  void OnCancel() override;
  void OnPlay();
  // The play ended by itself (device id).
  void OnMciNotify(std::uint32_t device);
  bool playing() const { return wave_.GetDevice() != 0; }
  CBitmapPushButton* playButton() const { return play_; }

 protected:
  bool OnInitDialog() override;
  void changeEvent(QEvent* e) override;

 private:
  void stopPlaying();

  QString artist_, discTitle_, trackPath_, wavePath_;
  CBitmapPushButton* play_;
  engine::CWaveFile wave_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// "Adding...": built hidden; SetText names the track being added; Stop posts the stop request to
// the parent's `stopRequested` as a queued call. The animation is a clip drawn here; when it
// cannot be set up the window still works (message 141).
class CAddingProgressDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CAddingProgressDlg(QWidget* parent, std::function<void()> stopRequested);
  ~CAddingProgressDlg() override;
  bool Create();
  void SetText(const QString& text);
  QString text() const;
  // Plays all frames, repeating until stopped.
  void PlayAnimation();
  void StopAnimation();
  bool animating() const;
  int frame() const { return frame_; }
  void OnCancel() override;

  // How the clip is made (tests make it fail): false when it cannot be loaded.
  using ClipLoader = std::function<bool(std::vector<QPixmap>& frames)>;
  static void setClipLoader(ClipLoader loader);
  // Called whenever SetText runs (tests act while the adding goes on).
  static void setTextHook(std::function<void(CAddingProgressDlg&)> hook);

 private:
  std::function<void()> stopRequested_;
  QLabel* animation_;
  QLabel* text_;
  QTimer* ticker_;
  std::vector<QPixmap> frames_;
  int frame_ = 0;
};

}  // namespace discforge::shell
