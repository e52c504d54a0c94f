#pragma once
// The Add Tracks sheet (CEasyDupSheet): audio tracks from the CD in the CD player's drive ("From
// CD-ROM"), from WAV files of one folder ("From WAV File") and from the music cache ("From Music
// Cache"). Each Add Now appends one new track of the first session per selected item and
// deselects the item; the sheet stays open until Done. Its apply button is the player's Eject,
// and timer 4 (500 ms, ui/core's window timers) polls the drive for disc changes.
//
// UI thread only. The document and the CD player must outlive the sheet; the player may be
// absent, and then the CD page lists nothing.
#include <QListWidget>
#include <QString>

#include <cstdint>

#include "ui/core/property_sheet.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace cdtracks {
class CDTrackList;
}  // namespace cdtracks
namespace audio {
class CDPlayer;
}  // namespace audio
namespace discforge::audioview {
class CCacheEntryListBox;
}

namespace discforge::shell {

class CAddingProgressDlg;
class CBitmapPushButton;
class CCDWriterDoc;
class CEasyDupSheet;

inline constexpr unsigned kDiscPollTimer = 4;
inline constexpr unsigned kDiscPollMs = 500;
inline constexpr int kEjectButton = 1149;

// The owner-drawn track list of the first two pages: with a CD track list its rows are the disc's
// tracks ("01   03:25   name", or "Data Track"), without one the rows' own texts. A press on a
// row's picture (x 1 to 15) previews that track or file instead of selecting it.
class CTrackListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CTrackListBox(QWidget* parent = nullptr);
  cdtracks::CDTrackList* trackList = nullptr;  // null on the WAV page
  const QString* waveDirectory = nullptr;      // the WAV page's folder
  // What row `row` shows.
  QString ItemText(int row) const;
  bool IsDataTrack(int row) const;
  // The row whose picture lies under `p`, else -1.
  int HitImage(const QPoint& p) const;
  // Opens the preview window (when none is open) and plays the row's track or file.
  void Preview(int row);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool imagePressed_ = false;
};

class CTrackAddPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CTrackAddPage(CCDWriterDoc& doc, audio::CDPlayer* player, CEasyDupSheet& sheet);
  // Every tick: a new disc fills the list, a gone one empties it.
  void RefreshDisc();
  // Add Now: 1 when the selected tracks were added, else 0.
  int AddSelectedTracks();
  CTrackListBox* listBox() const { return list_; }
  QString discCaption() const;
  std::uint32_t signature() const { return signature_; }
  bool discPresent() const { return discPresent_; }
  bool noAudio() const { return noAudio_; }
  bool busy() const { return busy_; }
  void ClearDiscFlags() { discPresent_ = noAudio_ = false; }

 protected:
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnCancel() override;

 private:
  void UpdateCaption();
  bool HasAudioTrack();
  bool StoreDiscNames();
  bool AskDiscName();
  // Steps of the adding loop; false ends it.
  bool AddOne(int position, bool& prompt, int& result);

  CCDWriterDoc& doc_;
  audio::CDPlayer* player_;
  CEasyDupSheet& sheet_;
  CTrackListBox* list_;
  QGroupBox* group_;
  QString title_, artist_;
  std::uint32_t signature_ = 0;
  bool busy_ = false, firstPoll_ = false, noAudio_ = false, discPresent_ = false;
};

class CWaveAddPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CWaveAddPage(CCDWriterDoc& doc, CEasyDupSheet& sheet);
  void RefreshFileList();
  void OnBrowse();
  void AddSelectedFiles();
  CTrackListBox* listBox() const { return list_; }
  QLineEdit* directoryEdit() const { return edit_; }
  const QString& directory() const { return directory_; }

 protected:
  bool OnInitDialog() override;
  bool OnSetActive() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  CCDWriterDoc& doc_;
  CEasyDupSheet& sheet_;
  CTrackListBox* list_;
  QLineEdit* edit_;
  QString directory_, lastGood_;
};

class CCacheAddPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CCacheAddPage(CCDWriterDoc& doc, CEasyDupSheet& sheet);
  void AddSelectedEntries();
  audioview::CCacheEntryListBox* listBox() const { return list_; }

 protected:
  bool OnInitDialog() override;
  bool OnSetActive() override;

 private:
  CCDWriterDoc& doc_;
  CEasyDupSheet& sheet_;
  audioview::CCacheEntryListBox* list_;
};

class CEasyDupSheet : public ui::CPropertySheet {
  Q_OBJECT
 public:
  // `captionStyle` 0: opened by the Add Tracks command (Done reads "&Done").
  CEasyDupSheet(audio::CDPlayer* player, CCDWriterDoc& doc, int captionStyle, QWidget* parent = nullptr);
  ~CEasyDupSheet() override;

  CTrackAddPage* cdPage() const { return cdPage_; }
  CWaveAddPage* wavePage() const { return wavePage_; }
  CCacheAddPage* cachePage() const { return cachePage_; }
  CBitmapPushButton* ejectButton() const { return eject_; }
  QPushButton* addNowButton() const;
  QPushButton* doneButton() const;
  CAddingProgressDlg* progress() const { return progress_; }
  audio::CDPlayer* player() const { return player_; }

  // Timer 4.
  void OnTimer();
  void OnEject();
  // Add Now: the visible page adds its selected items.
  void OnOK() override;
  // Done.
  void OnCancel() override;
  // The Stop button of "Adding...".
  void OnStopRequest();
  // The Eject button shows while the CD page does.
  void ShowEject(bool show);

  // The adding loop's view of the progress window and the buttons.
  bool stopRequested() const { return stopRequest_; }
  void ShowProgress(const QString& text);
  void EndProgress();
  void ClearStopRequest() { stopRequest_ = false; }

 protected:
  bool OnInitDialog() override;

 private:
  audio::CDPlayer* player_;
  CCDWriterDoc& doc_;
  int captionStyle_;
  CTrackAddPage* cdPage_;
  CWaveAddPage* wavePage_;
  CCacheAddPage* cachePage_;
  CAddingProgressDlg* progress_ = nullptr;
  CBitmapPushButton* eject_ = nullptr;
  bool progressShown_ = false;
  bool stopRequest_ = false;
};

}  // namespace discforge::shell
