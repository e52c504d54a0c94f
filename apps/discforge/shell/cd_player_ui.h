#pragma once
// The application's CD player (CDPlayerUI): the CD player with its dialogs. Copying a track into a
// WAV file runs "Copying CD Track" (dialog 112) over the extraction, a missing disc is asked for
// with "Disc Insert" (dialog 110), and "CD-ROM Reader Setup" (dialog 121) picks the drive used for
// audio. Messages of the reading threads reach the user through this thread. UI thread only.
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "apps/discforge/shell/prefs_dialog.h"
#include "model/audio/cd_player.h"
#include "ui/core/dialog.h"

class QComboBox;
class QLabel;

namespace discforge::shell {

class CPercentBar;

class CDPlayerUI : public audio::CDPlayer {
 public:
  explicit CDPlayerUI(ProfileInt profileInt = {}, std::function<void(unsigned)> showMessage = {});

  // 1 when the file was written completely; 0 otherwise, and no file is left.
  std::uint16_t CopyTrackToWave(int trackIndex, std::uint32_t offset, std::uint32_t count, const std::string& path,
                                int beep) override;
  bool CheckDisc(std::uint32_t signature, const std::string& artist, const std::string& title,
                 const std::string& driveLetter) override;

  // The warning sound (MB_OK); default QApplication::beep.
  std::function<void()> beep;
};

// "Copying CD Track": watches the player's extraction once a second (timer 1).
class CCopyTrackDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CCopyTrackDlg(audio::CDPlayer& player, const QString& path, const QString& artist, const QString& disc,
                const QString& track, QWidget* parent = nullptr);
  void OnTimer();
  void OnCancel() override;
  CPercentBar* bar() const { return bar_; }
  QString progressText() const { return progress_; }

 protected:
  bool OnInitDialog() override;

 private:
  void updateDisplay();

  audio::CDPlayer& player_;
  QString trackName_, fileName_, progress_, artist_, discName_;
  QLabel* progressLabel_ = nullptr;
  CPercentBar* bar_ = nullptr;
  int asking_ = 0;
};

// "Disc Insert": waits for the disc of `signature`, ejecting any other at its 400 ms tick (timer 2).
class CDiscInsertDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CDiscInsertDlg(audio::CDPlayer& player, std::uint32_t signature, const QString& artist, const QString& title,
                 const QString& drive, QWidget* parent = nullptr);
  void OnTimer();
  void OnOK() override;
  void OnCancel() override;

 protected:
  bool OnInitDialog() override;

 private:
  int isWantedDisc(bool eject);

  audio::CDPlayer& player_;
  std::uint32_t signature_;
  QString artist_, title_, drive_;
  QLabel* texts_[3] = {};
};

// "CD-ROM Reader Setup": one text per drive in combo 1002.
class CCdromReaderSetupDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CCdromReaderSetupDlg(QWidget* parent = nullptr);
  void AddDrive(const QString& text) { drives_.push_back(text); }
  int selectedIndex = 0;
  QComboBox* combo() const { return combo_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QComboBox* combo_ = nullptr;
  std::vector<QString> drives_;
};

// "CD-ROM Reader Setup" over the player's drives by name (string 134), drive `current` (0-based)
// preselected: the chosen index, or -1 when cancelled or when there is no drive.
int RunCdromReaderSetup(audio::CDPlayer& player, QWidget* parent, int current);

// The player switches to drive `number` (1-based), which "Settings"/"CDROM_Drive" names from now on.
void SelectCdromReader(audio::CDPlayer& player, int number);

// The application's CD-ROM reader command: the drives by name (string 134), the current one
// selected; the choice is selected in the player and stored in "Settings"/"CDROM_Drive".
// False when cancelled or when there is no drive.
bool ChooseCdromReader(audio::CDPlayer& player, QWidget* parent);

// The Audio page's CD-ROM reader part over the application's player: the drives the player can
// read, its current one, "CD-ROM Reader Setup" and the switch.
class PlayerReaderService : public CdromReaderService {
 public:
  // `player` may answer null (no player yet, or gone).
  explicit PlayerReaderService(std::function<audio::CDPlayer*()> player) : player_(std::move(player)) {}
  std::vector<std::string> Drives() const override;
  int CurrentDrive() const override;
  int ChooseDrive(QWidget* parent, int current) override;
  void SelectDrive(int number) override;

 private:
  std::function<audio::CDPlayer*()> player_;
};

}  // namespace discforge::shell
