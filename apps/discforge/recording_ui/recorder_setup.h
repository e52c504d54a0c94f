#pragma once
// "CD Recorder Setup" (dialog 2007): the recorders the bus scanner finds, the default recorder,
// and the "Recorder Properties" sheet with its "Configuration" page (dialog 2048): the read and
// write sizes of the track writer's buffers for each speed the recorder offers, and its default
// speed, stored per recorder in HKEY_LOCAL_MACHINE below the product key, in the key named by the
// device's drive name, where the recorder driver reads them. UI thread only.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "model/recording/recorder_list.h"
#include "platform/core/registry.h"
#include "ui/core/dialog.h"
#include "ui/core/property_sheet.h"

namespace recording::ui {

class CRecorderSetupDlg : public ::ui::CDialog {
  Q_OBJECT
 public:
  // The prompt is shown above the list; the select mode (callers that choose a recorder) changes
  // the caption to "Select Recorder".
  CRecorderSetupDlg(const QString& prompt, bool selectMode, QWidget* parent = nullptr);
  ~CRecorderSetupDlg() override;

  // Whether the scanner lists the simulated recorder ("Advanced"/"SimulateTwoSpeed").
  void SetSimulateTwoSpeed(int value);
  bool IsScannerReady() const { return scanner_ && scanner_->IsReady(); }
  // A new device for the entry chosen with OK (the caller owns it), or nullptr.
  std::unique_ptr<device::TargetDevice> CreateSelectedRecorder() const;
  const CDeviceListEntry* chosenEntry() const { return chosen_; }

  void OnOK() override;
  void OnSelChange();
  void OnDoubleClick(int row);
  void OnProperties();

  QListWidget* list() const { return list_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* propertiesButton() const { return properties_; }
  QString defaultText() const { return defaultText_; }
  QLabel* defaultLabel() const { return default_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  void fillList();

  QListWidget* list_;
  QPushButton* properties_;
  QPushButton* ok_;
  QLabel* default_;
  QLabel* prompt_;
  QString defaultText_;
  int selection_ = -1;
  std::unique_ptr<CBusScanner> scanner_;
  const CDeviceListEntry* chosen_ = nullptr;
  bool selectMode_;
};

// The "Configuration" page of one recorder.
class CDeviceConfig : public ::ui::CPropertyPage {
  Q_OBJECT
 public:
  static constexpr int kSpeeds = 4;
  static constexpr std::uint16_t kSpeedCodes[kSpeeds] = {1, 2, 4, 8};
  static constexpr int kValueNumbers[kSpeeds] = {1, 2, 4, 6};
  static constexpr std::uint32_t kLargestSize = 63488;

  explicit CDeviceConfig(device::TargetDevice* device);

  // The list entry a stored size preselects: clamped to 2048..63488, then down to a multiple of 2048.
  static std::uint32_t PreselectedSize(std::uint32_t stored);
  // Writes the default speed and the sizes chosen since the page opened.
  void Save();
  void OnOK() override;

  QComboBox* readList(int row) const { return read_[std::size_t(row)]; }
  QComboBox* writeList(int row) const { return write_[std::size_t(row)]; }
  QLabel* speedLabel(int row) const { return labels_[std::size_t(row)]; }
  QComboBox* defaultSpeedList() const { return defaultSpeed_; }
  QLabel* firmwareText() const { return firmware_; }
  QLabel* deviceText() const { return deviceName_; }
  QLabel* driverText() const { return driver_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  platform::RegistryKey recorderKey() const;
  void sizeChosen(int row, bool write);

  device::TargetDevice* device_;
  std::array<QLabel*, kSpeeds> labels_{};
  std::array<QComboBox*, kSpeeds> read_{}, write_{};
  QComboBox* defaultSpeed_;
  QLabel* firmware_;
  QLabel* deviceName_;
  QLabel* driver_;
  QString firmwareText_, defaultSpeedText_, deviceText_, driverText_;
  std::array<std::uint16_t, kSpeeds> chosenRead_{}, chosenWrite_{};
  bool initialising_ = false;
};

class CDeviceSheet : public ::ui::CPropertySheet {
  Q_OBJECT
 public:
  CDeviceSheet(device::TargetDevice* device, const QString& caption, QWidget* parent = nullptr, int firstPage = 0);
  CDeviceConfig* page() const { return page_; }

 private:
  device::TargetDevice* device_;
  CDeviceConfig* page_;
};

// The driver text of a driver device: the library's file in the installation's library folder
// (full path) when it is there, else the library's file name in capitals.
QString DriverLibraryText(const std::string& library);

}  // namespace recording::ui
