#pragma once
// CDiscdup: the duplication wizard and discdup's main window. It owns the CD player over the
// source drives, reads its settings from the registry, takes the command line and dropped paths,
// and polls the disc every 600 ms while the disc page is shown. UI thread.
#include <QMimeData>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/discdup/app/pages.h"
#include "apps/discdup/core/command_line.h"
#include "apps/discdup/core/dup_player.h"
#include "apps/discdup/core/image_check.h"
#include "apps/discdup/core/source_disc.h"
#include "platform/automation/dispatch_driver.h"
#include "ui/wizard/halvane_wizard.h"

namespace discdup::app {

// What the wizard is given from outside; tests replace the back-end, the clock and the drive type.
struct DiscdupServices {
  CDPlayer::BackendFactory backend;     // empty: the driver back-end
  SpeedClock* clock = nullptr;          // empty: the steady clock
  DriveTypeProbe driveType;             // empty: the system's volume facts
  std::function<void(unsigned)> pause;  // the wait before the wizard closes; empty: sleeps
};

inline constexpr unsigned kPollTimer = 1;
inline constexpr unsigned kPollPeriodMs = 600;
// Finish found another disc in the reader than the one the disc page judged.
inline constexpr unsigned kDiscChangedText = 180;

class CDiscdup : public wizard::CHalvaneWizard {
  Q_OBJECT
 public:
  explicit CDiscdup(DiscdupServices services = {}, CommandLine commandLine = {});
  ~CDiscdup() override;

  CDPlayer* player() const { return player_.get(); }
  const DiscdupServices& services() const { return services_; }
  ReadServices readServices(SpeedTestView* view) const;

  // Sheet data the pages hand over.
  int GetMode() const { return mode_; }
  void SetMode(int mode);
  QString imageFile;
  std::string sourceDrive;
  bool directCopy = true;
  QString discName;
  long readerSpeed = 0;
  int copies = 1;
  int simulation = 0;
  int writingSpeed = 0;
  bool enforceSafeCopies = true;
  bool requireFasterReader = false;
  int lastDiscState = 0;

  bool IsReaderTooSlow() const;
  bool IsSpeedAllowed(int code) const;

  // ---- the link to discforge ----
  using Driver = platform::automation::CDispatchDriver;
  // True when discforge's document exists afterwards; a failed start shows 150-153 and closes.
  bool ConnectToDiscforge();
  bool HasDiscforge() const { return document_.isBound(); }
  // True when discforge reported a recorder; also takes the simulation default. Throws what a
  // call raised (AutomationException, std::runtime_error).
  bool EnumerateRecorders();
  int FindDefaultRecorder(Driver& collection);
  // Records through discforge and closes; a failed call is reported and the wizard stays.
  void OnFinish() override;
  bool IsReaderRecorder(Driver& recorder);
  void ReleaseDiscforge();
  // The chosen recorder, else the default one; nullptr without either.
  Driver* GetRecorder();
  std::vector<Driver> recorders;
  int defaultRecorder = -1, chosenRecorder = -1;  // indices into `recorders`
  // The recording method answered true.
  bool recorded() const { return recorded_; }
  // The wizard closed itself (after a message, or after recording).
  bool closedItself() const { return closed_; }
  void CloseSheet();
  bool busy() const { return busy_ > 0; }

  CFirstPage& firstPage() { return *first_; }
  CSelectSourcePage& sourcePage() { return *source_; }
  CImageFilePage& imagePage() { return *image_; }
  CDiscSelectPage& discPage() { return *disc_; }
  CDevSelectPage& devicePage() { return *device_; }
  CSimulationPage& simulationPage() { return *simulation_; }

  // The drive a path names (its device, or the mount point of its disc), or "".
  std::string DriveOfPath(const std::string& path);
  void OpenDroppedPath(const std::vector<std::string>& paths);
  void OpenImageFile(const QString& path);
  void OpenDiscDrive(const std::string& path);
  void GoToPage(int index);
  void OnTimer();

 protected:
  void done(int result) override;
  // The window: the frame, the drop target, the poll, then the command line.
  bool OnInitDialog() override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  // The one local file a drag carries when it names something discdup opens, else "".
  std::string acceptablePath(const QMimeData* data);

  friend class CBusyMessageFilter;
  DiscdupServices services_;
  Driver document_;
  bool recorded_ = false;
  bool closed_ = false;
  int busy_ = 0;
  CommandLine commandLine_;
  int mode_ = 2;
  bool dragAccepted_ = false;
  // The pages are the wizard's Qt children and go with it.
  CFirstPage* first_;
  CSelectSourcePage* source_;
  CImageFilePage* image_;
  CDiscSelectPage* disc_;
  CDiscRedbookPage* redbook_;
  CDevSelectPage* device_;
  CSimulationPage* simulation_;
  CFinalPage* final_;
  std::unique_ptr<CDPlayer> player_;
};

}  // namespace discdup::app
