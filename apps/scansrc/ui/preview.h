#pragma once
// The prescan preview of the scanning dialog: the picture in the window's top-left corner at the
// bed's proportions, and the crop marquee with its four handles, which the user drags. The
// marquee converts between window pixels and the scan parameters' units (1/1200 inch) and every
// change is told through OnCropUnitsChanged; CExPreview routes both hooks through its owner.
// The marquee is drawn in difference mode; dragging follows mouse events (no nested loop).
// The UI thread only.
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "platform/twain/twain.h"

namespace scansrc::ui {

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

// A packed DIB (1, 4, 8 or 24 bits, bottom-up) as an image; null for what it cannot read.
QImage DibToImage(std::span<const std::uint8_t> dib);

class CPreview : public QWidget {
 public:
  explicit CPreview(QWidget* parent = nullptr);
  ~CPreview() override;

  virtual void Configure(int handleSize, Rect cropUnits, Rect bedUnits);
  virtual void SetCrop(Rect cropUnits);
  Rect GetStoredCropUnits() const { return cropUnits_; }
  Rect GetImageRect() const { return image_; }
  Rect GetCropRect() const { return crop_; }
  Rect GetConfiguredBed() const { return bed_; }
  virtual void OnTrack(int, int) {}
  virtual Rect QueryCropUnits() { return cropUnits_; }
  virtual void OnCropUnitsChanged(Rect) {}

  void SetImage(platform::twain::TW_HANDLE dib);  // takes the block; frees the one it held
  int HitTest(QPoint p) const;
  float AspectFactor() const { return aspect_; }
  int HandleSize() const { return handleSize_; }
  int HitCode() const { return hit_; }
  std::function<bool()> fixedCrop;  // the dialog's fixed crop size: only moving is offered

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void setAspect(float r);
  void unitsToPixels();
  void pixelsToUnits();
  void clampAgainst(const Rect& before);
  void moveBy(int dx, int dy);
  std::array<Rect, 4> handles() const;

  Rect image_, crop_, cropUnits_, bed_;
  float aspect_ = 17.0f / 22.0f;
  int handleSize_ = 8;
  bool dragging_ = false;
  bool hasLast_ = false;
  QPoint last_;
  int hit_ = 0;
  platform::twain::TW_HANDLE dib_ = 0;
  QImage picture_;
};

class CExPreview : public CPreview {
 public:
  using CPreview::CPreview;
  Rect QueryCropUnits() override { return ownerCrop ? ownerCrop() : CPreview::QueryCropUnits(); }
  void OnCropUnitsChanged(Rect r) override {
    if (cropChanged) cropChanged(r);
  }
  std::function<Rect()> ownerCrop;        // the crop in the scan parameters' units
  std::function<void(Rect)> cropChanged;  // the dialog's broadcast 4130
};

}  // namespace scansrc::ui
