#pragma once
// One process's session with the data source: the protocol state and condition code, the
// source's and the application's identities, the driver binding, the final parameter set, the
// triplet handlers and the capability object, and the frame, unit and resolution arithmetic
// they share. Made by Register, removed after a successful MSG_CLOSEDS.
// The application's thread only; the log and the trace must outlive the session.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "apps/scansrc/source_profile.h"
#include "platform/twain/twain.h"

namespace scansrc {

class CErrorLog;
class CTwainTrace;
class ScannerDS;
class CScanParameters;
class CControlTriplets;
class CImageTriplets;
class CScannerCapabilities;
class CImageInfo;
class ProgressModel;

using platform::twain::TW_FIX32;
using platform::twain::TW_FRAME;
using platform::twain::TW_IDENTITY;

// The source's own scanning dialog, made by the library's user interface; builds without one
// scan only without the dialog.
class SourceDialog {
 public:
  virtual ~SourceDialog() = default;
  virtual void EnableControls() = 0;
  virtual void DisableControls() = 0;
  // Scan, Cancel and Prescan off while the user is asked about the next page.
  virtual void DisableScanButtons() = 0;
  // Acquires the next image as the Scan button does.
  virtual void OnScan() = 0;
};

// Message box styles and answers the session's questions use, as the message box service knows them.
enum : unsigned { kMbOkCancel = 0x1, kMbIconStop = 0x10, kMbIconQuestion = 0x20 };
enum : int { kIdOk = 1, kIdCancel = 2 };

class CSourceSession {
 public:
  // What makes the dialog for a session; null when none can be shown (no user interface, or an
  // application without a running Qt application object).
  using DialogFactory = std::unique_ptr<SourceDialog> (*)(CSourceSession&);
  static void SetDialogFactory(DialogFactory f);
  // What shows a message box to the user (owner the active window) and answers the button
  // pressed; without one nobody can be asked and every box answers kIdCancel.
  using MessageBoxFn = int (*)(const std::string& text, const std::string& caption, unsigned style);
  static void SetMessageBox(MessageBoxFn f);
  static int MessageBox(const std::string& text, const std::string& caption, unsigned style);

  CSourceSession(CErrorLog& log, CTwainTrace& trace, std::string driverName, const std::string& productName);
  ~CSourceSession();
  CSourceSession(const CSourceSession&) = delete;
  CSourceSession& operator=(const CSourceSession&) = delete;

  CErrorLog& Log() const { return log_; }
  CTwainTrace& Trace() const { return trace_; }
  std::uint16_t GetState() const { return state_; }
  void SetState(std::uint16_t state);
  std::uint16_t ConditionCode() const { return condition_; }
  void SetConditionCode(std::uint16_t cc) { condition_ = cc; }

  CControlTriplets& ControlHandler();  // made at the first use
  CImageTriplets& ImageHandler();
  CScannerCapabilities& Capabilities();
  void CreateControlHandler();
  void CreateImageHandler();
  void CreateCapabilities();
  ScannerDS* Driver() const { return driver_.get(); }
  CScanParameters* Parameters() const { return parameters_.get(); }
  bool InitDriverObject();
  // The image information object (made at the first open, with the scan files' folder from
  // "TempPath", the private default written back when empty) and the scanning progress model of
  // one transfer, which the driver reports into.
  CImageInfo* ImageInfo() const { return imageInfo_.get(); }
  void CreateImageInfo();
  ProgressModel& NewScanProgress();
  void DeleteScanProgress();
  std::uint32_t progressCallbackHandle = 0;  // what the driver calls back through; set by the application object

  const std::string& DriverName() const { return driverName_; }
  void SetDriverName(std::string name) { driverName_ = std::move(name); }
  TW_IDENTITY& SourceIdentity() { return source_; }
  const TW_IDENTITY* AppIdentity() const { return app_.get(); }
  void SetAppIdentity(const TW_IDENTITY& id);
  void SetSourceIdentity(const std::string& productName);
  void NotifyXferReady();
  void NotifyCloseRequest();
  // The message last told to the application, until it collects it through MSG_PROCESSEVENT.
  std::uint16_t TakePendingMessage();
  // Makes and shows the dialog (a dialog of an earlier enable goes first); false without one.
  bool OpenDialog();
  void CloseDialog();
  SourceDialog* Dialog() const { return dialog_.get(); }

  void ToFix32(std::int32_t value, TW_FIX32& out) const;
  std::int32_t FromFix32(const TW_FIX32& x) const;
  void GetFrame(TW_FRAME& f);
  void GetDefaultFrame(TW_FRAME& f);
  bool SetFrame(const TW_FRAME& f);
  bool ResetFrame(TW_FRAME& f);

  std::span<const std::uint32_t> StandardResolutions() const { return stdRes_; }
  std::span<const std::uint32_t> CustomResolutions() const { return custRes_; }
  std::uint16_t FindCustomResIndex(std::uint32_t v) const;
  std::uint16_t FindStandardResIndex(std::uint32_t v) const;
  std::uint16_t LowestXResolution() const;
  std::uint16_t HighestXResolution() const;
  std::uint16_t LowestYResolution() const;
  std::uint16_t HighestYResolution() const;
  bool PageSizeFits(std::uint16_t code);
  bool SetPageSize(std::uint16_t code);

  // Free memory and free bytes on the volume of `path`, saturated at 0xFFFFFFFF; 0 when unknown.
  static std::uint32_t AvailableMemory();
  static std::uint32_t FreeDiskSpace(const std::string& path);

  bool ReadInt(std::string_view key, int& value) { return profile_.ReadInt(key, value); }
  bool WriteInt(std::string_view key, int value) { return profile_.WriteInt(key, value); }

  // Fields the triplets and the capabilities read and write.
  std::uint16_t transferCount = 0xFFFF;
  std::uint32_t feederDisabled = 0;
  std::uint32_t indicators = 1;
  std::uint16_t units = 0;
  std::uint16_t transferMechanism = 1;
  std::vector<std::uint16_t> allowedOrientations, allowedXResolutions, allowedYResolutions, allowedPixelTypes,
      allowedSizes;
  std::uint16_t supportedSize = 0;
  std::string fileTransferName;
  std::uint32_t cancelFlag = 0;
  std::uint32_t notifyFlag = 1;

 private:
  void notify(std::uint16_t msg, bool toState6);

  CErrorLog& log_;
  CTwainTrace& trace_;
  CProfileItem profile_;
  std::unique_ptr<ScannerDS> driver_;  // before everything that may call into the driver
  std::unique_ptr<CControlTriplets> control_;
  std::unique_ptr<CImageTriplets> image_;
  std::unique_ptr<CScannerCapabilities> capabilities_;
  std::unique_ptr<CScanParameters> parameters_;
  std::unique_ptr<ProgressModel> scanProgress_;
  std::unique_ptr<CImageInfo> imageInfo_;  // after what it points to
  std::uint16_t condition_ = 0;
  std::string driverName_;
  TW_IDENTITY source_{};
  std::unique_ptr<TW_IDENTITY> app_;
  std::span<const std::uint32_t> stdRes_, custRes_;  // the driver's, valid while it is bound
  std::uint16_t state_ = 3;
  std::uint16_t pendingMessage_ = 0;
  std::unique_ptr<SourceDialog> dialog_;  // last: goes first, while everything it uses is there
};

}  // namespace scansrc
