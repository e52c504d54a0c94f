#pragma once
// The "Custom" option page of the scanning dialog: the preview's depth and halftone, the sheet
// feeder, flatbed batch scanning and the feeder's page size. It tells the dialog through the page
// broadcast; the dialog's handler changes the parameter sets. UI thread only; the session and the
// prescan set must outlive the page.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

#include "apps/scansrc/ui/base_page.h"
#include "apps/scansrc/ui/broadcasts.h"
#include "apps/scansrc/ui/preview.h"

namespace scansrc {
class CSourceSession;
class CScanParameters;
class ScannerDS;
}  // namespace scansrc

namespace scansrc::ui {

// The depth names of the dialog's lists.
inline constexpr const char* kDepth24 = "16 Million";
inline constexpr const char* kDepth256Colors = "256 Colors";
inline constexpr const char* kDepth256Grays = "256 Grays";
inline constexpr const char* kDepthBW = "B/W";

// True on a screen of 256 colours or fewer, where a 24-bit preview cannot be shown.
bool IsPaletteScreen();

// The depth names the scanner offers, in list order; "16 Million" only when `withTrueColour`.
QStringList DepthNames(ScannerDS* driver, bool withTrueColour = true);
// The halftone list for a depth: "None", then for "256 Colors" "Ordered" (without a native 8-bit
// colour depth) and the driver's colour names, for "B/W" the driver's black-and-white names.
QStringList HalftoneNames(ScannerDS* driver, const QString& depth);

// Template 5, tab "Custom".
class CCustomPage : public CBasePage {
 public:
  static constexpr std::uint16_t kTemplate = 5;
  // `prescanDepth`: the dialog's current prescan depth name. Sends the preview depth, the feeder
  // and the page size (4114, 4132, 4133).
  CCustomPage(CSourceSession& owner, CScanParameters& prescan, std::string prescanDepth, CTabDialog* parent,
              bool paletteScreen = IsPaletteScreen());
  ~CCustomPage() override;  // keeps the preview halftone and "Match O/P" in the profile

  // The crop rectangle (1/1200 inch) the dialog computes for a feeder page size, sent with 4130.
  std::function<Rect(int pageSize)> cropForPageSize;

  const QString& PreviewDepth() const { return depth_; }
  const QString& PreviewHalftone() const { return halftone_; }
  const QString& PageSize() const { return pageSize_; }
  int Adf() const { return adf_; }
  int Batch() const { return batch_; }
  int MatchOutput() const { return match_; }
  int FixedCrop() const { return fixedCrop_; }

  void OnAfterCreate() override;
  bool OnCmdMsg(int id, int code) override;
  void OnBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) override;

 protected:
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  void fillDepths();
  void fillHalftones();
  void fillPageSizes();
  void applyScannerType();
  void onFeeder();
  void onPageSize();
  void saveHalftone();
  bool feederTypeEnabled() const;
  bool current() const;

  CSourceSession& owner_;
  CScanParameters& prescan_;
  const bool palette_;
  QString depth_, halftone_, pageSize_;
  int adf_ = 0, batch_ = 0, match_ = 1;
  int lastPageSize_ = -1;
  int fixedCrop_ = 0;
  bool firstFill_ = true;
};

// Writes the Custom page's template into the template table (once).
void RegisterCustomTemplate();

}  // namespace scansrc::ui
