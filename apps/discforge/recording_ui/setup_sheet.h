#pragma once
// The disc-creation setup sheet (CSetupSheet): the Disc page, where the recorder, the speed, the
// simulation, write protection, the copies and the volume label are chosen, and the Summary page
// of what is about to be recorded. "&Create" writes the choices into the disc-creation record and
// leaves the chosen recorder device with the caller; the sheet writes nothing to the profile, only
// the chosen speed into the recorder's configuration (its default speed, as the Recorder
// Properties keep it).
//
// Also the two image file dialogs, each checking the volume of the chosen file. UI thread only.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/recording/disc_output.h"
#include "model/recording/recorder_list.h"
#include "platform/core/registry.h"
#include "ui/core/property_sheet.h"

namespace engine {
class DiscDescriptor;
class SesnDescriptor;
}  // namespace engine

namespace recording::ui {

// Speed codes and their texts, in the list's order.
QString SpeedText(std::uint16_t code);

// The recorders the Disc page offers: by default the bus scanner's list.
class RecorderSource {
 public:
  virtual ~RecorderSource() = default;
  virtual void Scan() = 0;
  virtual std::size_t Count() const = 0;
  virtual std::string Label(std::size_t index) const = 0;
  virtual int Kind(std::size_t index) const = 0;  // 0 a SCSI recorder, 1 the simulated one
  virtual std::unique_ptr<device::TargetDevice> Create(std::size_t index) = 0;
  // The label of the recorder chosen last, "" when none.
  virtual std::string DefaultLabel() = 0;
  virtual bool HasConfiguredRecorder() const = 0;
};
std::unique_ptr<RecorderSource> BusRecorders();

class CDiscPage : public ::ui::CPropertyPage {
  Q_OBJECT
 public:
  CDiscPage(CDiscCreationPrefs& record, std::unique_ptr<device::TargetDevice>& device, engine::DiscDescriptor& disc);
  ~CDiscPage() override;

  bool OnInitDialog() override;
  bool OnKillActive() override;
  // The copies check of "&Create": false (message 1293) for 0, above 999 or not a number.
  bool CheckCopies();
  // The page's choices into the record (nothing without a device).
  void Apply();
  // The chosen speed becomes the recorder's default speed in its configuration, so that the next
  // start of the program offers it first.
  void RememberSpeed();
  void OnRecorderChosen();
  void OnSimulate();
  void OnCreateAfterSimulation();

  QComboBox* recorders() const { return recorders_; }
  QComboBox* speeds() const { return speeds_; }
  QCheckBox* simulate() const { return simulate_; }
  QCheckBox* createAfter() const { return createAfter_; }
  QCheckBox* writeProtect() const { return writeProtect_; }
  QLineEdit* copies() const { return copies_; }
  QLineEdit* volumeLabel() const { return volume_; }

 private:
  void FillRecorders();
  void FillSpeeds();
  // The chosen recorder's configuration key (none without a drive name) and its default speed.
  std::optional<platform::RegistryKey> recorderKey() const;
  std::uint32_t storedSpeed() const;

  CDiscCreationPrefs& record_;
  std::unique_ptr<device::TargetDevice>& device_;
  engine::DiscDescriptor& disc_;
  std::unique_ptr<RecorderSource> scanner_;
  QString recorderText_;
  int testMode_;
  bool createDisabled_ = false;
  bool initialized_ = false;
  QComboBox* recorders_;
  QComboBox* speeds_;
  QCheckBox* simulate_;
  QCheckBox* createAfter_;
  QCheckBox* writeProtect_;
  QLineEdit* copies_;
  QLineEdit* volume_;
  QLabel* volumeCaption_;
};

class CDiscSummary : public ::ui::CPropertyPage {
  Q_OBJECT
 public:
  CDiscSummary(engine::DiscDescriptor& disc, CDiscCreationPrefs& record);
  bool OnSetActive() override;
  bool OnKillActive() override;
  void Refresh();

  // The value of a row by its control number (2263 to 2273, 2004).
  QString value(unsigned control) const;
  QWidget* control(unsigned id) const;
  const QTimer& refreshTimer() const { return timer_; }

 private:
  QLabel* addRow(QGridLayout* grid, int row, const QString& label, unsigned labelId, unsigned valueId);
  engine::DiscDescriptor& disc_;
  std::map<unsigned, QWidget*> controls_;
  QTimer timer_;
};

class CSetupSheet : public ::ui::CPropertySheet {
  Q_OBJECT
 public:
  CSetupSheet(CDiscCreationPrefs& record, engine::DiscDescriptor& disc, const QString& caption,
              QWidget* parent = nullptr);
  ~CSetupSheet() override;
  // The recorder list had entries.
  bool IsUsable() const { return usable_; }
  // The chosen recorder, the caller's from now on.
  std::unique_ptr<device::TargetDevice> TakeDevice() { return std::move(device_); }
  void OnCreate();
  void OnOK() override { OnCreate(); }
  CDiscPage* discPage() const { return discPage_; }
  CDiscSummary* summaryPage() const { return summary_; }
  QPushButton* createButton() const { return applyButton(); }
  // Where the next sheets' Disc pages find recorders (tests); null: the bus scanner.
  static void SetRecorderSourceFactory(std::function<std::unique_ptr<RecorderSource>()> factory);

 protected:
  bool OnInitDialog() override;

 private:
  friend class CDiscPage;
  CDiscCreationPrefs& record_;
  engine::DiscDescriptor& disc_;
  std::unique_ptr<device::TargetDevice> device_;
  CDiscPage* discPage_;
  CDiscSummary* summary_;
  bool usable_ = true;
};

// The image file dialogs: the chosen path, "" on Cancel. A choice the volume check refuses asks
// again (save: 1311 no volume, 1312 read-only, 1313 RAM disk; open: 1360 Yes/No off a fixed volume).
QString AskImageFileToSave(const QString& proposed);
QString AskImageFileToOpen(const QString& proposed);

}  // namespace recording::ui
