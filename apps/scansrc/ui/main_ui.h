#pragma once
// The data source's scanning dialog: vendor and product, the preview with its crop marquee, the
// tab pages (the option pages and the scanner driver's own), the figures and Scan, Prescan,
// Cancel. Its broadcast handler is the one place where page settings reach the two parameter
// sets and the preview. Made and owned by the session's user interface on the application's
// thread; the session outlives it.
#include <QLabel>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "apps/scansrc/exceptions.h"
#include "apps/scansrc/session.h"
#include "apps/scansrc/ui/preview.h"
#include "apps/scansrc/ui/tab_dialog.h"

namespace scansrc {
class CScanParameters;
class CErrorLog;
class ProgressModel;
}  // namespace scansrc

namespace scansrc::ui {

class CCustomPage;
class CLayoutPage;
class CAboutPage;
class CProgressDlg;

enum : std::uint32_t {  // CCMainUIException
  EX_INITIALIZE = 256,
  EX_PREVIEW = 512,
  EX_IMAGE_TOO_BIG = 768,
};

class CCMainUIException : public CCException {
 public:
  CCMainUIException(const void* dialog, std::uint32_t code, std::string text, CErrorLog* log)
      : CCException(dialog, code, std::move(text)), log_(log) {}
  std::string_view GetName() const override;
  void LogCulprit() const override { LogText("   CMainUI."); }
  CErrorLog* GetLog() const override { return log_; }

 private:
  CErrorLog* log_;
};

// The prescan resolution (packed, one value in both halves) for a preview of `clientWidth`
// pixels that measures `widthHundredths` x `heightHundredths` of an inch, over `bed` (1/1200
// inch), snapped to the scanner's lists. 0 while the preview or the bed has no size.
std::uint32_t ComputePrescanResolution(int clientWidth, int widthHundredths, int heightHundredths, Rect bed,
                                       std::span<const std::uint32_t> standard, std::span<const std::uint32_t> custom);

class CMainUI : public CTabDialog {
 public:
  static constexpr unsigned kTemplate = 7;
  explicit CMainUI(CSourceSession& session, QWidget* parent = nullptr);
  ~CMainUI() override;
  void SetLog(CErrorLog* log) { log_ = log; }

  bool OnInitDialog() override;
  void OnCancel() override;  // asks the application to close the source
  void OnScan();
  void OnPrescan();
  void DisableControls();
  void EnableControls();
  void DisableScanButtons();  // Scan, Cancel and Prescan only
  void OnBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) override;
  void OnPageControlCreated(QWidget* control) override;

  Rect ReadCrop(CScanParameters& p, bool oriented);
  void WriteCrop(CScanParameters& p, Rect r, bool oriented);
  static std::uint32_t ReadResolution(const CScanParameters& p);
  static void WriteResolution(CScanParameters& p, std::uint32_t packed);
  int GetRotationCode() const;
  void ApplyRotation(int code);
  int GetMirrorFlag() const;
  void ApplyMirror(int flag);
  static void SetPixelTypeByName(const std::string& name, CScanParameters& p);
  static std::string GetPixelTypeName(const CScanParameters& p);
  Rect GetBedRect();
  void ApplyHalftone(const std::string& name, const char* colourKey, const char* bwKey);
  void UpdateMarquee();
  void RefreshPreview();
  // Rulers: the x resolution, the unit (0 pixels .. 5 picas), the lengths for a rotation code.
  void SetRulerResolution(std::uint32_t value);
  void SetRulerUnits(int unitIndex);
  void SetRulerLengths(int rotationCode);
  void PositionRulers();
  // Figures: each text is rewritten when its value changed or was 0.
  void UpdateMemoryText();
  void UpdateDiskText(const std::string& path);
  void UpdateImageSizeText();
  std::uint64_t GetScanBytes();
  void UpdateFigures();
  // The help: an HTML page named after the driver, the user's own in the data folder's "help" if
  // there is one, else the one shipped in "help" beside the driver library; the desktop's viewer
  // opens it, and a page that is missing is said.
  std::string HelpFileName() const;
  void OnHelp();
  // Context help for the control at `p` (dialog coordinates): its help context from the help
  // table of the dialog, or inside the page area of the current page (a page without a table is
  // told as WM_CONTEXTMENU); the help opens at "#context-N". Answers the context, 0 for none.
  int OnContextHelp(QPoint p);
  // Opens "path" or "path#fragment" (tests replace it).
  std::function<void(const std::string& path)> openHelp;
  // Figure sources (tests replace them).
  std::function<std::uint64_t()> availableMemory;
  std::function<std::uint64_t(const std::string&)> freeDiskSpace;

  CScanParameters* Prescan() const { return prescan_.get(); }
  CScanParameters* Final() const { return final_; }
  CExPreview& Preview() { return *preview_; }
  CLayoutPage* LayoutPage() const { return layout_.get(); }
  CCustomPage* CustomPage() const { return custom_.get(); }
  CAboutPage* AboutPage() const { return about_.get(); }
  const std::string& PreviewFileName() const { return previewFile_; }
  const std::string& TempPath() const { return tempPath_; }
  int BedRefits() const { return refits_; }
  // The preview's size in hundredths of an inch (tests set it; the screen's otherwise).
  std::function<QSize()> previewHundredths;

 protected:
  bool OnCommand(int id, int code) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void buildControls();
  void addDriverPages();
  void deleteDriverPages();
  void initPreview();
  void runPrescan();
  void onBedChanged();
  void broadcastCrop();
  [[noreturn]] void raise(std::uint32_t code, const char* text);
  QWidget* item(int id) const;

  CSourceSession& session_;
  CErrorLog* log_ = nullptr;
  CExPreview* preview_ = nullptr;
  std::string previewFile_, tempPath_, shownPreviewFile_;
  bool initialised_ = false, scanFinished_ = false, destroying_ = false;
  bool bedGuard1_ = false, bedGuard2_ = false;
  int marqueeFlag_ = 0, refits_ = 0;
  std::uint32_t bedSize_ = 0;
  std::uint64_t lastMemory_ = 0, lastDisk_ = 0, lastSize_ = 0;
  std::unique_ptr<CScanParameters> prescan_;
  CScanParameters* final_ = nullptr;
  std::unique_ptr<CLayoutPage> layout_;
  std::unique_ptr<CCustomPage> custom_;
  std::unique_ptr<CAboutPage> about_;
  std::unique_ptr<DriverPages> driverBinding_;
  std::vector<std::unique_ptr<CDriverPage>> driverPages_;
  std::unique_ptr<CProgressDlg> progress_;
};

// The session's dialog factory (CSourceSession::SetDialogFactory).
std::unique_ptr<SourceDialog> MakeMainDialog(CSourceSession& session);
// The session's message boxes (CSourceSession::SetMessageBox), through the message box service.
int ShowSourceMessage(const std::string& text, const std::string& caption, unsigned style);

}  // namespace scansrc::ui
