#pragma once
// The "Layout" tab of the scanning dialog: the scan area in a unit of the user's choice, fixed
// page sizes, and the output depth, resolution, halftone, rotation and mirror. The page never
// writes a parameter set: it tells the dialog through the page broadcast and follows the
// broadcasts of the dialog, the preview and the driver. UI thread only; the dialog and its
// session outlive the page.
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "apps/scansrc/ui/broadcasts.h"
#include "apps/scansrc/ui/preview.h"
#include "apps/scansrc/ui/tab_dialog.h"

namespace scansrc {
class CSourceSession;
}

namespace scansrc::ui {

class CMainUI;

// v (1/1200 inch) in unit `unit` (0 pixels at `pixelsPerInch`, 1 inches, 2 centimetres,
// 3 millimetres, 4 points, 5 picas): "%lu" for pixels, else three decimals, truncated.
QString FormatLength(std::uint32_t v, int unit, std::uint32_t pixelsPerInch);
// A typed length in `unit` back to 1/1200 inch; a text without a number reads 0.
std::int32_t ParseLength(const QString& text, int unit, std::uint32_t pixelsPerInch);
// The position in `custom` (packed resolutions) that a typed "300x300" or "300" selects: the
// first entry of at least that, past all of them the last; 0 for an empty list.
int ParseCustomResolution(const QString& text, std::span<const std::uint32_t> custom);

struct PageSizeEntry {
  const char* name;
  std::int32_t width, height;
  std::uint16_t code;  // the supported-size code, 0 for none
};
std::span<const PageSizeEntry> PageSizes();  // A4, A5, B5, Letter, Legal, Double Letter, B4, A3
QString PageSizeName(std::uint16_t code);    // "Custom" for a code of none

class CLayoutPage : public CTABPage {
 public:
  static constexpr std::uint16_t kTemplate = 8;
  CLayoutPage(CSourceSession& session, CMainUI& dialog);
  ~CLayoutPage() override;  // keeps the unit, the resolution mode and the halftone

  void OnAfterCreate() override;
  void OnBeforeDestroy() override { created_ = false; }
  bool OnCmdMsg(int id, int code) override;
  void OnBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) override;

  Rect Crop() const { return crop_; }
  int Unit() const { return unit_; }
  const QString& CropSize() const { return cropSize_; }
  const QString& LeftText() const { return left_; }
  const QString& TopText() const { return top_; }
  const QString& WidthText() const { return width_; }
  const QString& HeightText() const { return height_; }
  int ResolutionIndex() const { return resIndex_; }
  bool FixedSize() const { return fixed_; }
  // Whether the crop may be set: inside the bed and at least 40 preview pixels each way.
  bool CheckCrop(Rect r);
  void FormatFields(const Rect* r);

 protected:
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  bool active() const;
  std::uint32_t pixelsPerInch() const;
  void fillCropSizes();
  void fillResolutions();
  void fillHalftones();
  void fillPixelTypes();
  void fillUnits();
  void onCropSizeChange();
  void onEdgeSpin(int id);
  void onEdgeEdit(int id);
  void onResolutionChange();
  void enableCustomResolution();
  void onCustomResolutionSpin();
  void onCustomResolutionEdit();
  void applyCrop(Rect r);
  void enableFields(bool on);
  void setSpinRanges(Rect bed);
  Rect bed();

  CSourceSession& session_;
  CMainUI& dialog_;
  int resIndex_ = -1;
  QString left_, top_, resolution_, height_, width_;
  QString pixelType_, halftone_, units_, cropSize_;
  int mirror_ = 0, rotation_ = 0;
  bool created_ = false;
  int useCustom_ = 0;
  int unit_ = 1;
  bool fixed_ = false;
  bool editable_ = true;
  std::vector<std::uint32_t> constrained_;
  std::span<const std::uint32_t> std_, cust_;
  bool cropSizeEnabled_ = true;
  bool first_ = true;
  Rect crop_;
};

// Writes the Layout page's template into the template table (once).
void RegisterLayoutTemplate();

}  // namespace scansrc::ui
