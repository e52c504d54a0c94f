#pragma once
// CJewelZoomDialog ("Zoom"): 100 %, 200 %, 75 %, the page's width, the whole page, or a custom
// zoom between 24 and 1600 %. UI thread only.
#include <QRadioButton>

#include <array>

#include "ui/core/dialog.h"

class QLineEdit;
class QToolButton;

namespace discforge::jewel {

// The zooms the view can show, in percent.
inline constexpr int kZoomMin = 24, kZoomMax = 1600;

class CJewelZoomDialog : public ui::CDialog {
  Q_OBJECT
 public:
  // `scale` is the view's (100 / zoom); the ratios are the sheet's size in pixels at that zoom
  // over the client area's size.
  CJewelZoomDialog(double scale, double ratioX, double ratioY, QWidget* parent = nullptr);

  enum Choice { k100, k200, k75, kPageWidth, kWholePage, kChoices };
  QRadioButton* radio(Choice c) const { return radios_[c]; }
  QLineEdit* customEdit() const { return edit_; }
  void stepCustom(int delta);  // the up-down control
  double wholePage() const { return wholePage_; }
  double pageWidth() const { return pageWidth_; }
  // The scale chosen with OK.
  double scale() const { return scale_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void choose(Choice c);
  double percent(Choice c) const;

  double scale_;
  double wholePage_, pageWidth_;
  unsigned custom_;
  std::array<QRadioButton*, kChoices> radios_{};
  QLineEdit* edit_ = nullptr;
};

}  // namespace discforge::jewel
