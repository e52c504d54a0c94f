#pragma once
// The Preferences property sheet (General, Disc creation, Audio) over the three preference
// records; "Disc creation" opens the System Tests' Drive Transfer Rate dialog for a tested drive.
// The pages copy the records' values, check what the user typed and push the values back through
// the records' setters; the profile is written only when all three pages accept. UI thread only.
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/preferences/global_preferences.h"
#include "model/preferences/music_cache_port.h"
#include "model/preferences/volume_info.h"
#include "ui/core/property_sheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace discforge::shell {

// The CD-ROM drives the Audio page offers for reading CD tracks, and the CD player that follows
// the choice. Drives are named by their devices ("/dev/sr0", "sim:NAME").
class CdromReaderService {
 public:
  virtual ~CdromReaderService() = default;
  virtual std::vector<std::string> Drives() const = 0;
  virtual int CurrentDrive() const = 0;  // index into Drives(), -1 for none
  // "CD-ROM Reader Setup" with `current` preselected; the chosen index, or -1 when cancelled.
  virtual int ChooseDrive(QWidget* parent, int current) = 0;
  // The player switches to the drive (1-based) and refreshes its state.
  virtual void SelectDrive(int number) = 0;
};

// "Music Cache Control".
class MusicCacheControlService {
 public:
  virtual ~MusicCacheControlService() = default;
  virtual void Run(QWidget* parent) = 0;
};

// What the pages act on besides the records. Absent services leave their controls disabled.
struct PrefsEnvironment {
  const preferences::VolumeProbe* volumes = &preferences::SystemVolumes();
  // Show (true) or close (false) the views' cue cards, after the profile has the new choice.
  std::function<void(bool show)> cueCards;
  std::function<void()> refreshDiscInfo;
  // Stops the background file-system worker so idle time starts it with the new settings.
  std::function<void()> stopWorker;
  std::function<void()> beep;  // the warning sound; default QApplication::beep
  CdromReaderService* readers = nullptr;
  MusicCacheControlService* cacheControl = nullptr;
};

// The music-cache questions and warnings as message boxes titled "Music Cache Preferences". With
// `editCache` (the Music Cache Control dialog) they offer "Edit Music Cache...": the warning opens it
// once closed, the question opens it and is asked again after it.
class QtMusicCachePrompts : public preferences::MusicCachePrompts {
 public:
  explicit QtMusicCachePrompts(std::function<void()> beep = {}, std::function<void()> editCache = {})
      : beep_(std::move(beep)), editCache_(std::move(editCache)) {}
  void ShowMusicCacheWarning(int messageId, const std::string& text) override;
  int AskMusicCacheQuestion(int messageId, const std::string& text) override;
  void ShowMessage(int messageId, const std::string& text, bool beep) override;

 private:
  std::function<void()> beep_;
  std::function<void()> editCache_;
};

class CPrefsStartupPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CPrefsStartupPage(preferences::CGeneralPreferences* prefs, PrefsEnvironment* env);
  bool Apply();  // always accepts
  // Shows or closes the cue cards by the applied choice.
  void BringCueCardsInLine();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  preferences::CGeneralPreferences* prefs_;
  PrefsEnvironment* env_;
  int showSplash_, openWizard_, showToolTips_, showCueCards_, newLayout_;
  QCheckBox *splash_, *wizard_, *toolTips_, *cueCards_;
  QRadioButton *newWizard_, *newEmpty_;
};

class CDiscPrefs : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CDiscPrefs(preferences::CDiscCreationPrefs* prefs, PrefsEnvironment* env);
  bool Apply();
  void OnBrowseTemp();
  void OnBrowseLog();
  void OnUseSystemTemp();
  void OnProperties();
  QComboBox* driveCombo() const { return drives_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void updateEnabling();

  preferences::CDiscCreationPrefs* prefs_;
  PrefsEnvironment* env_;
  QString tempPath_, logName_;
  int useSystemTemp_, useLog_, simulate_, limit_;
  int sizeMB_;
  int driveIndex_ = 0;
  QLineEdit *tempEdit_, *sizeEdit_, *logEdit_;
  QPushButton *tempBrowse_, *logBrowse_, *properties_;
  QCheckBox *systemTemp_, *limitBox_, *logBox_, *simulateBox_;
  QComboBox* drives_;
};

class CAudioPrefs : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CAudioPrefs(preferences::CAudioPreferences* prefs, PrefsEnvironment* env);
  // `withReaderAndDatabase` false: only the cache settings (the Contents button's trial).
  bool Apply(bool withReaderAndDatabase = true);
  // Checks the size and the new folder without touching the cache.
  bool Validate();
  bool OnKillActive() override;
  void OnContents();
  void OnChangeReader();
  void OnBrowseDatabase();
  void OnBrowseCache();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void updateEnabling();
  void sizeEdited(const QString& text);

  preferences::CAudioPreferences* prefs_;
  PrefsEnvironment* env_;
  QString databaseDir_, cachePath_, sizeText_, readerText_;
  int cacheEnabled_;
  std::uint32_t sizeMB_;
  bool initialised_ = false;
  int reader_ = -1, startReader_ = -1;
  QLineEdit *databaseEdit_, *sizeEdit_, *cacheEdit_;
  QCheckBox* enableBox_;
  QPushButton *databaseBrowse_, *cacheBrowse_, *contents_, *change_;
  QLabel* readerLabel_;
};

class CPrefsDlg : public ui::CPropertySheet {
  Q_OBJECT
 public:
  CPrefsDlg(preferences::CGlobalPreferences* prefs, PrefsEnvironment* env, unsigned captionId = 206,
            QWidget* parent = nullptr, int firstPage = 0);
  // 0 when every page accepted and the records were saved; else the refusing page (1 to 3).
  int ApplyPages();
  void OnOK() override;
  bool OnApplyNow();

  CPrefsStartupPage* generalPage() const { return general_; }
  CDiscPrefs* discPage() const { return disc_; }
  CAudioPrefs* audioPage() const { return audio_; }

 protected:
  bool OnInitDialog() override;

 private:
  preferences::CGlobalPreferences* prefs_;
  CPrefsStartupPage* general_;
  CDiscPrefs* disc_;
  CAudioPrefs* audio_;
};

// The "Transfer Rate Tests" key of the current user's product key.
std::string TransferRateTestsKey();

}  // namespace discforge::shell
