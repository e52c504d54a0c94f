#pragma once
// The System Tests' CD-ROM drive test: whether the CD-ROM driver serves the machine's drives,
// which it does not, and how fast each served drive reads digital audio. Each rate goes into the
// profile ("AudioXferRate", by device), and the user picks the drive the CD player uses for audio.
// Its dialogs are those of the test: the insert-disc dialog and four error dialogs.
// UI thread only.
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apps/discforge/recording_ui/system_tests.h"
#include "model/audio/cd_player.h"
#include "model/cdrom/cdrom_driver.h"
#include "platform/scsi/sg_transport.h"
#include "ui/core/dialog.h"

class QLabel;

class QListWidget;

namespace discforge::shell {

// "Test CD-ROM Drive" with the error icon, OK and Help: one of the test's four error dialogs.
class CCdromErrorDlg : public ui::CDialog {
 public:
  CCdromErrorDlg(unsigned templateId, const QStringList& texts, QWidget* parent);

 protected:
  bool OnInitDialog() override;
};

// No CD-ROM drive (8001), not enough memory (8008), the CD-ROM driver missing (8042).
class CNoCdromDlg : public CCdromErrorDlg {
 public:
  explicit CNoCdromDlg(QWidget* parent);
};
class CDaeMemoryDlg : public CCdromErrorDlg {
 public:
  explicit CDaeMemoryDlg(QWidget* parent);
};
class CCdromDriverMissingDlg : public CCdromErrorDlg {
 public:
  explicit CCdromDriverMissingDlg(QWidget* parent);
};
// The drives the driver does not serve, one "Drive %1:" line each in list 8103.
class CUnsupportedCdromDlg : public CCdromErrorDlg {
 public:
  CUnsupportedCdromDlg(const std::vector<std::string>& drives, QWidget* parent);
  QListWidget* list() const { return list_; }

 protected:
  bool OnInitDialog() override;

 private:
  std::vector<std::string> drives_;
  QListWidget* list_;
};

// The test track of the disc in the open drive: the first audio track at least `wantedLength`
// blocks long (and numbered `wantedTrack` unless 0), else the last audio track seen.
struct TestTrack {
  std::uint32_t start = 0, length = 0;
  int number = 0;
};
bool FindAudioTrack(cdrom::cdrom_cl& cdrom, std::uint16_t wantedTrack, std::uint16_t wantedLength, TestTrack& out);

// "Test CD-ROM Drive": waits for a disc with an audio track in drive `device`, ejecting any disc
// without one at its 400 ms tick (window timer 2).
class CInsertAudioCdDlg : public ui::CDialog {
 public:
  CInsertAudioCdDlg(const std::string& device, cdrom::cdrom_cl& cdrom, std::function<int(const char*, int)> profile,
                    QWidget* parent);
  // 1 when an audio track was found, at once or while the dialog waited; else the dialog's result.
  int WaitForAudioCd();
  bool FindTestTrack(bool ejectWhenNone);
  void OnTimer();
  void OnOK() override;
  void OnCancel() override;
  QString promptText() const;
  TestTrack track;

 protected:
  bool OnInitDialog() override;

 private:
  std::string device_;
  cdrom::cdrom_cl& cdrom_;
  std::function<int(const char*, int)> profile_;
  QLabel* prompt_;
};

// Reads `blocks` blocks of audio from `start` and measures it with `tick` (ms). 0 and the rate in
// KB/s, or -1 when a read failed or the back-end plans chunks of no bytes.
int ExtractionTest(cdrom::cdrom_cl& cdrom, std::uint32_t start, std::uint32_t length, std::uint16_t blocks,
                   const std::function<std::uint32_t()>& tick, std::uint32_t& rate,
                   const std::function<void(int)>& progress = {});

class CCdromTest : public recording::ui::CSystemTest {
 public:
  // `sg` tells where sysfs lists the machine's drives.
  CCdromTest(recording::ui::SystemTestEnv env, audio::CDPlayer* player, scsi::SgOptions sg = {});
  int Run(int flag) override;
  void AddPage(ui::CPropertySheet& sheet) override;
  // The system's drives that `driver` does not serve (every one when `driver` is null: it serves
  // none), then the devices sysfs lists beside them.
  std::vector<std::string> UnservedDrives(cdrom::cCdromio* driver);

 private:
  void ShowUnserved(const std::vector<std::string>& drives);
  void ShowNoDrive();
  int DriveLoop(cdrom::cdrom_cl& cdrom, int count);

  recording::ui::SystemTestEnv env_;
  audio::CDPlayer* player_;
  scsi::SgOptions sg_;
  recording::ui::CTestProgressDlg* progress_ = nullptr;
};

}  // namespace discforge::shell
