#pragma once
// The parameters of one scan: resolution, window, pixel type and its samples, rotation and
// mirroring, sheet feeder, batch mode and paper size. The window is kept in 1/1200 inch in the
// bed's frame; the oriented view shows it as rotation and mirroring leave it, the pixel view in
// pixels at the X resolution. Every setter checks the value against the driver's reports and
// normalises it, answering 0 when it stored something else or refused; no setter throws.
// The session's final set has the key prefix "FINAL", the dialog's prescan set "PRES".
// The application's thread only; the session must outlive the set.
#include <cstdint>
#include <string>

#include "apps/scansrc/source_profile.h"

namespace scansrc {

class CSourceSession;
class ScannerDS;

class CScanParameters {
 public:
  CScanParameters(CSourceSession* session, std::string prefix);
  CScanParameters(const CScanParameters&) = delete;
  CScanParameters& operator=(const CScanParameters&) = delete;

  int GetXResolution() const { return session_ ? xRes_ : 0; }
  int GetYResolution() const { return session_ ? yRes_ : 0; }
  std::int32_t GetXOrigin();
  std::int32_t GetYOrigin();
  std::int32_t GetRight() { return GetXOrigin() + GetWidth(); }
  std::int32_t GetBottom() { return GetYOrigin() + GetHeight(); }
  std::int32_t GetWidth();
  std::int32_t GetHeight();
  int GetSamplesPerPixel() const { return session_ ? samplesPerPixel_ : 0; }
  int GetBitsPerSample() const { return session_ ? bitsPerSample_ : 0; }
  int GetBitsPerPixel() const { return session_ ? bitsPerPixel_ : 0; }
  int GetPlanarMode() const { return 0; }
  int GetPixelType() const { return session_ ? pixelType_ : 0; }
  int GetCompression() const { return 0; }
  int GetPaperSize() const { return session_ ? paperSize_ : 0; }
  std::uint32_t GetSheetFeeder() const { return session_ ? sheetFeeder_ : 0; }
  int GetRotation() const { return session_ ? rotation_ : 0; }
  int GetMirror() const { return session_ ? mirror_ : 0; }
  std::uint32_t GetBatchMode() const { return session_ ? batchMode_ : 0; }

  int SetXResolution(int r) { return setResolution(r); }
  int SetYResolution(int r) { return setResolution(r); }
  int SetXOrigin(std::int32_t v);
  int SetYOrigin(std::int32_t v);
  int SetRight(std::int32_t v);
  int SetBottom(std::int32_t v);
  int SetWidth(std::int32_t v);
  int SetHeight(std::int32_t v);
  int SetSamplesPerPixel(int n) { return session_ && n == samplesPerPixel_; }
  int SetBitsPerSample(int n) { return session_ && n == bitsPerSample_; }
  int SetBitsPerPixel(int n) { return session_ && n == bitsPerPixel_; }
  int SetPlanarMode(int n) { return session_ && n == 0; }
  int SetCompression(int n) { return session_ && n == 0; }
  int SetPixelType(int t);
  int SetSheetFeeder(std::uint32_t on);
  int SetRotation(int r);
  int SetMirror(int m);
  int SetBatchMode(std::uint32_t b);
  int SetPaperSize(int n);

  void Reset();
  void Load();
  void Save();
  void SetOrientedView(bool on) { orientedView_ = on; }
  void SetPixelView(bool on) { pixelView_ = on; }
  bool OrientedView() const { return orientedView_; }
  bool PixelView() const { return pixelView_; }
  std::int32_t BedWidth();
  std::int32_t BedHeight();
  std::int32_t MinWidth() const;  // ten pixels; 0 without a resolution
  std::int32_t MinHeight() const;

 private:
  ScannerDS* driver() const;
  int setResolution(int r);
  std::int32_t toPixels(std::int32_t v) const;
  std::int32_t fromPixels(std::int32_t p) const;
  template <class F>
  int inBedUnits(std::int32_t v, F&& set);  // pixel view: converts v, sets with the view off
  int clipOrigin(std::int32_t& origin, std::int32_t v, std::int32_t bed, std::int32_t least) const;
  int clipExtent(std::int32_t& extent, std::int32_t v, std::int32_t origin, std::int32_t bed, std::int32_t least) const;
  int setX0(std::int32_t v);
  int setY0(std::int32_t v);
  int setW(std::int32_t v);
  int setH(std::int32_t v);

  CProfileItem profile_;
  CSourceSession* session_;
  bool orientedView_ = false;
  bool clipToBed_ = true;
  bool pixelView_ = false;
  int paperSize_ = 0;
  std::uint32_t batchMode_ = 0;
  std::uint32_t sheetFeeder_ = 0;
  int mirror_ = 0;
  int rotation_ = 0;
  int xRes_ = 0, yRes_ = 0;
  std::int32_t x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
  int samplesPerPixel_ = 0, bitsPerSample_ = 0, bitsPerPixel_ = 0;
  int pixelType_ = 0;
};

}  // namespace scansrc
