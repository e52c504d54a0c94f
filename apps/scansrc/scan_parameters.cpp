/*
 * Holds the scan window, resolution, pixel type and feeder settings and fits them to what the
 * driver reports. The window is kept unrotated in bed units, of which 1200 match xRes_ pixels;
 * getters and setters translate to the turned and mirrored picture while orientedView_ is set, and
 * to pixels while pixelView_ is. The least extents follow from the resolution and an extent is cut
 * by its origin, so resolution has to come first, then origins, then extents. Load and Save work
 * with both views off, so the profile holds the plain window.
 */
#include "apps/scansrc/scan_parameters.h"

#include <span>

#include "apps/scansrc/exceptions.h"
#include "apps/scansrc/scanner_ds.h"
#include "apps/scansrc/session.h"

namespace scansrc {

namespace {

// The entry before the first one above r (the first entry when it is above r, the last when none
// is), compared by the low halves.
int snap(std::span<const std::uint32_t> list, int r) {
  // Needs an ascending list that is not empty. With 75, 150, 300 and 600, asking for 200 gives
  // 150, 50 gives 75 and 900 gives 600.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (static_cast<int>(list[i] & 0xFFFF) > r) return static_cast<int>(list[i == 0 ? 0 : i - 1] & 0xFFFF);
  return static_cast<int>(list.back() & 0xFFFF);
}
}  // namespace

CScanParameters::CScanParameters(CSourceSession* session, std::string prefix) : session_(session) {
  profile_.SetPrefix(std::move(prefix));
}

ScannerDS* CScanParameters::driver() const {
  ScannerDS* d = session_ ? session_->Driver() : nullptr;
  return d && d->IsInitialized() ? d : nullptr;
}

std::int32_t CScanParameters::BedWidth() {
  ScannerDS* d = driver();
  // GetBedSize packs the width into the high 16 bits and the height into the low 16; without a
  // driver both are 0.
  return d ? static_cast<std::int32_t>(DriverOr([&] { return d->GetBedSize(); }, 0u) >> 16) : 0;
}
std::int32_t CScanParameters::BedHeight() {
  ScannerDS* d = driver();
  return d ? static_cast<std::int32_t>(DriverOr([&] { return d->GetBedSize(); }, 0u) & 0xFFFF) : 0;
}
// Ten pixels in bed units: at a resolution of 300 that is 40, and 40 * 300 / 1200 = 10. A
// resolution of 0 gives no minimum instead of a division by zero.
std::int32_t CScanParameters::MinWidth() const { return xRes_ ? 12000 / xRes_ : 0; }
std::int32_t CScanParameters::MinHeight() const { return yRes_ ? 12000 / yRes_ : 0; }

int CScanParameters::setResolution(int r) {
  ScannerDS* d = driver();
  if (!session_) return 0;
  std::span<const std::uint32_t> custom, standard;
  if (d) {
    custom = DriverOr([&] { return d->GetCustRes(); }, std::span<const std::uint32_t>());
    standard = DriverOr([&] { return d->GetStdRes(); }, std::span<const std::uint32_t>());
  }
  // Without either list there is nothing to choose from: the resolution stays.
  int chosen = xRes_;
  unsigned distance = static_cast<unsigned>(r);
  if (!custom.empty()) {
    chosen = snap(custom, r);
    // When even the lowest custom entry is above r the difference is negative and wraps: 50 - 100
    // becomes 65486, so the standard entry wins below.
    distance = static_cast<std::uint16_t>(r - chosen);
  }
  if (!standard.empty()) {
    // The custom choice stays unless the standard one is nearer; a tie keeps it. For 400, a custom
    // list of 100, 250 and 500 gives 250 at distance 150, a standard list of 75, 150, 300 and 600
    // gives 300 at distance 100, so 300 is taken.
    const int s = snap(standard, r);
    if (s > r || static_cast<unsigned>(r - s) < distance || custom.empty()) chosen = s;
  }
  // Both directions share one value, which lets toPixels and fromPixels use xRes_ for heights too.
  // The answer says whether r was met exactly; the choice is stored either way.
  xRes_ = yRes_ = chosen;
  return chosen == r;
}

std::int32_t CScanParameters::toPixels(std::int32_t v) const {
  return pixelView_ ? static_cast<std::int32_t>(std::int64_t{v} * xRes_ / 1200) : v;
}

std::int32_t CScanParameters::fromPixels(std::int32_t p) const {
  if (xRes_ <= 0) return p;
  // This division rounds down and so does toPixels, so n is raised until its pixel value reaches
  // p: at a resolution of 500, p = 1 gives 2, which would read back as 0, so 3 is taken.
  std::int64_t n = std::int64_t{p} * 1200 / xRes_;
  while (n * xRes_ / 1200 < p) ++n;
  return static_cast<std::int32_t>(n);
}

template <class F>
int CScanParameters::inBedUnits(std::int32_t v, F&& set) {
  if (!session_) return 0;
  if (!pixelView_) return set(v);
  const std::int32_t n = fromPixels(v);
  // Off while set runs, because SetRight and SetBottom call the public getters and setters again
  // from inside it, and those would convert a second time.
  pixelView_ = false;
  const int ok = set(n);
  pixelView_ = true;
  return ok;
}

std::int32_t CScanParameters::GetXOrigin() {
  if (!session_) return 0;
  std::int32_t v = x0_;
  // Finds where the window's left edge appears in the turned picture. On a bed 10200 wide with x0_
  // 1000 and w_ 4000, the mirrored picture has it at 10200 - 5000 = 5200. At rotation 1, a quarter
  // turn counter-clockwise, the bed's top becomes the left side, so y0_ serves.
  if (orientedView_) {
    const std::int32_t bw = BedWidth(), bh = BedHeight();
    const bool m = mirror_ != 0;
    switch (rotation_) {
      case 0: v = m ? bw - (x0_ + w_) : x0_; break;
      case 1: v = y0_; break;
      case 2: v = m ? x0_ : bw - (x0_ + w_); break;
      default: v = bh - (y0_ + h_); break;
    }
  }
  return toPixels(v);
}

std::int32_t CScanParameters::GetYOrigin() {
  if (!session_) return 0;
  std::int32_t v = y0_;
  if (orientedView_) {
    const std::int32_t bw = BedWidth(), bh = BedHeight();
    const bool m = mirror_ != 0;
    switch (rotation_) {
      case 0: v = y0_; break;
      case 1: v = m ? x0_ : bw - (x0_ + w_); break;
      case 2: v = bh - (y0_ + h_); break;
      default: v = m ? bw - (x0_ + w_) : x0_; break;
    }
  }
  return toPixels(v);
}

std::int32_t CScanParameters::GetWidth() {
  if (!session_) return 0;
  return toPixels(orientedView_ && (rotation_ & 1) ? h_ : w_);
}

std::int32_t CScanParameters::GetHeight() {
  if (!session_) return 0;
  return toPixels(orientedView_ && (rotation_ & 1) ? w_ : h_);
}

// An origin that leaves less than the least extent on the bed is pulled back (answer 0), and so is
// one before the bed's corner: the extent would reach from there to the far edge, and the scanner
// would be asked for a window of any size the application names.
int CScanParameters::clipOrigin(std::int32_t& origin, std::int32_t v, std::int32_t bed, std::int32_t least) const {
  origin = v;
  // Summed in 64 bits: with a value near the top of the 32-bit range the sum would wrap to a
  // negative number and pass as lying on the bed.
  if (clipToBed_ && std::int64_t{bed} < std::int64_t{origin} + least) {
    origin = bed - least;
    return 0;
  }
  if (clipToBed_ && origin < 0) {
    origin = 0;
    return 0;
  }
  return 1;
}

// An extent is cut at the bed's edge and kept above the least extent.
int CScanParameters::clipExtent(std::int32_t& extent, std::int32_t v, std::int32_t origin, std::int32_t bed,
                                std::int32_t least) const {
  extent = v;
  if (clipToBed_) {
    if (std::int64_t{bed} < std::int64_t{origin} + extent) extent = bed - origin;
    // Done after the cut, so the minimum wins: an extent cut to 20 units at the bed's edge is
    // widened to 40 at a resolution of 300.
    if (extent <= least) extent = least;
  }
  return 1;
}

int CScanParameters::setX0(std::int32_t v) { return clipOrigin(x0_, v, BedWidth(), MinWidth()); }
int CScanParameters::setY0(std::int32_t v) { return clipOrigin(y0_, v, BedHeight(), MinHeight()); }
int CScanParameters::setW(std::int32_t v) { return clipExtent(w_, v, x0_, BedWidth(), MinWidth()); }
int CScanParameters::setH(std::int32_t v) { return clipExtent(h_, v, y0_, BedHeight(), MinHeight()); }

int CScanParameters::SetXOrigin(std::int32_t value) {
  return inBedUnits(value, [this](std::int32_t v) {
    if (!orientedView_) return setX0(v);
    const bool m = mirror_ != 0;
    switch (rotation_) {
      // In the mirrored picture the left edge is the window's right edge on the bed, so setting it
      // keeps x0_ and changes the width: with a bed of 10200 and x0_ at 1000, v = 5200 gives 4000.
      case 0: return m ? setW((BedWidth() - v) - x0_) : setX0(v);
      case 1: return setY0(v);
      case 2: return m ? setX0(v) : setW((BedWidth() - v) - x0_);
      default: return setH((BedHeight() - v) - y0_);
    }
  });
}

int CScanParameters::SetYOrigin(std::int32_t value) {
  return inBedUnits(value, [this](std::int32_t v) {
    if (!orientedView_) return setY0(v);
    const bool m = mirror_ != 0;
    switch (rotation_) {
      case 0: return setY0(v);
      case 1: return m ? setX0(v) : setW((BedWidth() - v) - x0_);
      case 2: return setH((BedHeight() - v) - y0_);
      default: return m ? setW((BedWidth() - v) - x0_) : setX0(v);
    }
  });
}

int CScanParameters::SetWidth(std::int32_t value) {
  return inBedUnits(value, [this](std::int32_t v) { return orientedView_ && (rotation_ & 1) ? setH(v) : setW(v); });
}

int CScanParameters::SetHeight(std::int32_t value) {
  return inBedUnits(value, [this](std::int32_t v) { return orientedView_ && (rotation_ & 1) ? setW(v) : setH(v); });
}

int CScanParameters::SetRight(std::int32_t value) {
  return inBedUnits(value, [this](std::int32_t v) {
    if (!orientedView_) return setW(v - x0_);
    const bool m = mirror_ != 0;
    switch (rotation_) {
      case 0:
        if (m) setX0(BedWidth() - v);
        break;
      case 1: break;
      case 2:
        if (!m) setX0(BedWidth() - v);
        break;
      default: setY0(BedHeight() - v); break;
    }
    // pixelView_ is off here, so GetXOrigin answers in bed units like v. It has to run after the
    // switch, as an origin moved there feeds into it.
    return SetWidth(v - GetXOrigin());
  });
}

int CScanParameters::SetBottom(std::int32_t value) {
  return inBedUnits(value, [this](std::int32_t v) {
    if (!orientedView_) return setH(v - y0_);
    const bool m = mirror_ != 0;
    switch (rotation_) {
      case 0: break;
      case 1:
        if (!m) setX0(BedWidth() - v);
        break;
      case 2: setY0(BedHeight() - v); break;
      default:
        if (m) setX0(BedWidth() - v);
        break;
    }
    return SetHeight(v - GetYOrigin());
  });
}

int CScanParameters::SetPixelType(int t) {
  if (!session_) return 0;
  ScannerDS* d = driver();
  // In these masks bit n stands for n bits per pixel.
  const std::uint32_t bw = d ? DriverOr([&] { return d->GetBWDepth(); }, 0u) : 0;
  const std::uint32_t gray = d ? DriverOr([&] { return d->GetGrayScaleDepth(); }, 0u) : 0;
  const std::uint32_t color = d ? DriverOr([&] { return d->GetColorDepth(); }, 0u) : 0;
  int type = t >= 0 && t <= 3 ? t : 0;
  const auto take = [&](int ty, int spp, int bps, int bpp) {
    pixelType_ = ty;
    samplesPerPixel_ = spp;
    bitsPerSample_ = bps;
    bitsPerPixel_ = bpp;
  };
  // The cascade runs 0 -> 1 -> 3 -> 2 -> 0, and stops at 0 after colour.
  for (;;) {
    if (type == 0) {
      if (bw & (1u << 1)) {
        take(0, 1, 1, 1);
        break;
      }
      type = 1;
    }
    if (type == 1) {
      // For a scanner that reports just bit 24 in its colour mask, asking for 1 fails here, moves
      // on to 3 and ends with palette, so the answer is 0.
      if (gray & (1u << 8)) {
        take(1, 1, 8, 8);
        break;
      }
      type = 3;
    }
    if (type == 3) {
      if (color & (1u << 24)) {
        take(3, 1, 8, 8);
        break;
      }
      type = 2;
    }
    if (color & (1u << 24)) {
      take(2, 3, 8, 24);
      break;
    }
    pixelType_ = 0;
    break;
  }
  return pixelType_ == t;
}

int CScanParameters::SetSheetFeeder(std::uint32_t on) {
  if (!session_) return 0;
  sheetFeeder_ = 0;
  ScannerDS* d = driver();
  const std::uint16_t type = d ? DriverOr([&] { return d->GetScannerType(); }, std::uint16_t{0}) : 0;
  if (!(type & 6)) return 0;
  // Without bit 0 there is no choice to make: mode 1 is set whatever on says.
  if (!(type & 1)) {
    DriverOr([&] { return d->SetADFMode(1); }, 0);
  } else {
    if (on && batchMode_) batchMode_ = 0;
    DriverOr([&] { return d->SetADFMode(on); }, 0);
  }
  // Read back rather than assumed, since the driver has the last word; with the feeder on, batch
  // mode goes off.
  sheetFeeder_ = DriverOr([&] { return d->GetADFMode(); }, 0u);
  if (sheetFeeder_) batchMode_ = 0;
  // The page size index sent to the driver depends on sheetFeeder_, so it has to be sent again.
  SetPaperSize(paperSize_);
  return 1;
}

int CScanParameters::SetRotation(int r) {
  if (!session_) return 0;
  rotation_ = 0;
  if (r < 0 || r > 3) return 0;
  rotation_ = r;
  return 1;
}

int CScanParameters::SetMirror(int m) {
  if (!session_) return 0;
  mirror_ = m ? 128 : 0;
  return 1;
}

int CScanParameters::SetBatchMode(std::uint32_t b) {
  if (!session_) return 0;
  // The feeder is asked off first because SetSheetFeeder may clear batchMode_; stored afterwards,
  // the new value survives.
  if (b) SetSheetFeeder(0);
  batchMode_ = b;
  return 1;
}

int CScanParameters::SetPaperSize(int n) {
  if (!session_) return 0;
  ScannerDS* d = driver();
  const int count = d ? DriverOr([&] { return d->GetADFPageSizeCount(); }, std::uint16_t{0}) : 0;
  paperSize_ = n >= 0 && n < count ? n : 0;
  if (d) {
    const auto index = static_cast<std::uint16_t>(sheetFeeder_ ? paperSize_ : 0xFFFF);
    DriverOr(
        [&] {
          d->SetADFPageSize(index);
          return 0;
        },
        0);
  }
  const bool oriented = orientedView_, pixel = pixelView_;
  // Both views go off so that w_ and h_ pass through the setters unswapped and unconverted;
  // passing them through clips them again to the bed, which is read anew.
  orientedView_ = pixelView_ = false;
  SetWidth(w_);
  SetHeight(h_);
  orientedView_ = oriented;
  pixelView_ = pixel;
  return paperSize_ == n;
}

void CScanParameters::Reset() {
  SetXResolution(0);
  SetYResolution(0);
  SetPaperSize(0);
  SetSheetFeeder(0);
  SetSamplesPerPixel(0);
  SetBitsPerSample(0);
  SetBitsPerPixel(0);
  SetPlanarMode(0);
  SetPixelType(0);
  SetCompression(0);
  SetRotation(0);
  SetMirror(0);
  orientedView_ = false;
  SetXOrigin(0);
  SetYOrigin(0);
  SetWidth(BedWidth());
  SetHeight(BedHeight());
  SetBatchMode(0);
  orientedView_ = true;
}

void CScanParameters::Load() {
  profile::Batch batch;
  Reset();
  const bool oriented = orientedView_;
  orientedView_ = pixelView_ = false;
  const auto load = [this](const char* key, int current, auto set) {
    int v = current;
    profile_.ReadInt(key, v);
    (this->*set)(v);
  };
  load("XResolution", xRes_, &CScanParameters::SetXResolution);
  load("YResolution", yRes_, &CScanParameters::SetYResolution);
  int v = static_cast<int>(batchMode_);
  profile_.ReadInt("BatchMode", v);
  SetBatchMode(static_cast<std::uint32_t>(v));
  v = static_cast<int>(sheetFeeder_);
  profile_.ReadInt("SheetFeeder", v);
  // Comes after batch mode because SetBatchMode with a nonzero value asks for the feeder off.
  // Where both are stored, a feeder that comes on clears batch mode.
  SetSheetFeeder(static_cast<std::uint32_t>(v));
  load("PaperSize", paperSize_, &CScanParameters::SetPaperSize);
  load("XOrigin", x0_, &CScanParameters::SetXOrigin);
  load("YOrigin", y0_, &CScanParameters::SetYOrigin);
  load("ImageWidth", w_, &CScanParameters::SetWidth);
  load("ImageHeight", h_, &CScanParameters::SetHeight);
  // Comes before the sample and bit keys, since SetPixelType sets those fields as well.
  load("PixelType", pixelType_, &CScanParameters::SetPixelType);
  load("SamplesPerPix", samplesPerPixel_, &CScanParameters::SetSamplesPerPixel);
  load("BitsPerSample", bitsPerSample_, &CScanParameters::SetBitsPerSample);
  load("BitsPerPix", bitsPerPixel_, &CScanParameters::SetBitsPerPixel);
  load("PlanarMode", 0, &CScanParameters::SetPlanarMode);
  load("Compression", 0, &CScanParameters::SetCompression);
  load("Rotation", rotation_, &CScanParameters::SetRotation);
  load("Mirror", mirror_, &CScanParameters::SetMirror);
  orientedView_ = oriented;
}

void CScanParameters::Save() {
  profile::Batch batch;
  orientedView_ = pixelView_ = false;
  profile_.WriteInt("XResolution", GetXResolution());
  profile_.WriteInt("YResolution", GetYResolution());
  profile_.WriteInt("XOrigin", GetXOrigin());
  profile_.WriteInt("YOrigin", GetYOrigin());
  profile_.WriteInt("ImageWidth", GetWidth());
  profile_.WriteInt("ImageHeight", GetHeight());
  profile_.WriteInt("SamplesPerPix", GetSamplesPerPixel());
  profile_.WriteInt("BitsPerSample", GetBitsPerSample());
  profile_.WriteInt("BitsPerPix", GetBitsPerPixel());
  profile_.WriteInt("PlanarMode", GetPlanarMode());
  profile_.WriteInt("PixelType", GetPixelType());
  profile_.WriteInt("Compression", GetCompression());
  profile_.WriteInt("PaperSize", GetPaperSize());
  profile_.WriteInt("SheetFeeder", static_cast<int>(GetSheetFeeder()));
  profile_.WriteInt("BatchMode", static_cast<int>(GetBatchMode()));
  profile_.WriteInt("Rotation", GetRotation());
  profile_.WriteInt("Mirror", GetMirror());
}

}  // namespace scansrc
