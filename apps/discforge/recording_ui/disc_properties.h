#pragma once
// The Disc Properties sheet of a layout: "General" (dialog 152: title, artist, the counts, the
// file system and the CD Plus format) and "Disc Optimizer" (dialog 170: the session's recording
// preferences). Applying either page invalidates what the background worker may have prepared.
// Nothing reaches the disc before OK (or "&Save as default", which applies at once). UI thread.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <memory>
#include <string>
#include <vector>

#include "model/database/vbt_prefs.h"
#include "model/engine/installed_file_systems.h"
#include "ui/core/property_sheet.h"

namespace engine {
class CVbt;
class DiscDescriptor;
class SesnDescriptor;
}  // namespace engine

namespace recording::ui {

// What the pages do to the background worker; the program's is over engine::CVbt, tests fake it.
class DiscWorkerControl {
 public:
  virtual ~DiscWorkerControl() = default;
  virtual void StopThread() = 0;
  virtual void ResetReadyEvent() = 0;
  virtual void EnableGeneration(bool enable) = 0;
};
// nullptr: a control that does nothing.
std::unique_ptr<DiscWorkerControl> MakeWorkerControl(engine::CVbt* worker);

class CDiscGeneralPage : public ::ui::CPropertyPage {
  Q_OBJECT
 public:
  CDiscGeneralPage(engine::DiscDescriptor& disc, std::vector<fsgen::InstalledFileSystem> fileSystems,
                   DiscWorkerControl& worker);

  // Handlers of the controls (tests call them as the clicks would).
  void OnFileSystemSelected();  // a confirmed selection in the list
  void OnFileSystemDoubleClick();
  void OnFileSystemProperties();
  void OnCdPlusClicked();
  void OnCdPlusProperties();
  void OnOK() override;  // apply

  int cdPlus() const { return cdPlus_; }
  const std::string& selectedName() const { return selectedName_; }
  QLineEdit* titleEdit() const { return title_; }
  QLineEdit* artistEdit() const { return artist_; }
  QLabel* audioCountText() const { return audioCount_; }
  QLabel* dataCountText() const { return dataCount_; }
  QComboBox* fileSystemList() const { return list_; }
  QPushButton* fileSystemPropertiesButton() const { return fsProperties_; }
  QLabel* defaultNameText() const { return defaultName_; }
  QCheckBox* cdPlusBox() const { return cdPlusBox_; }
  QPushButton* cdPlusPropertiesButton() const { return cdPlusProperties_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  bool layoutEmpty() const;
  void showControls();  // members to controls without side effects

  engine::DiscDescriptor& disc_;
  engine::SesnDescriptor* session_;
  std::vector<fsgen::InstalledFileSystem> fileSystems_;
  DiscWorkerControl& worker_;
  QLineEdit* title_;
  QLineEdit* artist_;
  QLabel* audioCount_;
  QLabel* dataCount_;
  QComboBox* list_;
  QPushButton* fsProperties_;
  QLabel* defaultName_;
  QCheckBox* cdPlusBox_;
  QPushButton* cdPlusProperties_;
  QString titleText_, artistText_, audioText_, dataText_, defaultText_;
  int selection_ = -1;
  std::string selectedName_;
  int cdPlus_ = 0;
  bool asked_ = false;
};

class CVBTPreferencePage : public ::ui::CPropertyPage {
  Q_OBJECT
 public:
  // Without preferences (the factory's page) the goal is -1 and nothing can be saved.
  CVBTPreferencePage(CVBTPrefs* prefs, DiscWorkerControl& worker);

  void OnGoalClicked(int goal);
  void OnSaveAsDefault();
  void OnOK() override;  // apply

  int goal() const { return goal_; }
  QRadioButton* goalButton(int goal) const { return goals_[goal]; }
  QCheckBox* masterDiscBox() const { return master_; }
  QCheckBox* minimizeSwapBox() const { return swap_; }
  QCheckBox* postgapBox() const { return postgap_; }
  QPushButton* saveAsDefaultButton() const { return save_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  void setEnabling();

  CVBTPrefs* prefs_;
  DiscWorkerControl& worker_;
  QRadioButton* goals_[3];
  QCheckBox* master_;
  QCheckBox* swap_;
  QCheckBox* postgap_;
  QPushButton* save_;
  int goal_;
  int masterDisc_ = 0, minimizeSwap_ = 0, addPostgap_ = 0;
};

class CDiscPropertiesSheet : public ::ui::CPropertySheet {
  Q_OBJECT
 public:
  // The installable file systems come from the registry list "Installable File Systems".
  CDiscPropertiesSheet(engine::DiscDescriptor& disc, DiscWorkerControl& worker, QWidget* parent = nullptr,
                       int firstPage = 0);
  CDiscPropertiesSheet(engine::DiscDescriptor& disc, std::vector<fsgen::InstalledFileSystem> fileSystems,
                       DiscWorkerControl& worker, QWidget* parent = nullptr, int firstPage = 0);

  CDiscGeneralPage* generalPage() const { return general_; }
  CVBTPreferencePage* optimizerPage() const { return optimizer_; }

 private:
  CDiscGeneralPage* general_;
  CVBTPreferencePage* optimizer_;
};

}  // namespace recording::ui
