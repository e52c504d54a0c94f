/*
 * Brings a scan from the scanner to the application as a file, a packed DIB or strips of memory.
 * Prepare settles window, depth and transforms with the scanner and records in flags_ what is left
 * for software. With no flag set, NativeTransfer reads straight from the scanner, and so does
 * MemoryTransfer if the row order allows it. Otherwise AcquireToFile fills a temporary file, which
 * softReduce and softTransform rework before the result is handed on. The transfers call Prepare
 * themselves when no scan is running.
 */
#include "apps/scansrc/image_info.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "apps/scansrc/dib_util.h"
#include "apps/scansrc/image_errors.h"
#include "apps/scansrc/progress.h"
#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/scanner_ds.h"
#include "apps/scansrc/temp_paths.h"
#include "platform/core/memory_info.h"

namespace scansrc {

namespace {

enum : int { kBW = 0, kGray = 1, kRGB = 2, kPalette = 3 };
constexpr std::uint64_t kMaxBytes = 0xFFFFFFFFull;

}  // namespace

// Rounds grey and palette widths up to a multiple of 4, so 5 becomes 8. For RGB the bytes are
// rounded and a part pixel dropped: 3 pixels are 9 bytes, rounded to 12, which gives 4 pixels,
// while 5 pixels are 15 bytes, rounded to 16, and stay 5. An RGB line can therefore still need
// padding.
std::uint32_t PrepareWidth(std::uint32_t w, int type) {
  switch (type) {
    case kRGB: return ((3 * w + 3) & ~3u) / 3;
    case kGray:
    case kPalette: return (w + 3) & ~3u;
    case kBW: return (((w >> 3) + 3) & ~3u) << 3;
    default: return w;
  }
}

CImageInfo::CImageInfo(CErrorLog* log) : log_(log), image_(log) {}

// A handle still in result_ was never handed out, so it is freed here. The path is plain
// concatenation, with no separator added. If the scan was moved to its destination, the unlink
// finds nothing and its failure is ignored.
CImageInfo::~CImageInfo() {
  if (result_) platform::twain::TwainFree(result_);
  if (!fileName_.empty() && !directory_.empty()) ::unlink((directory_ + fileName_).c_str());
}

void CImageInfo::raise(std::uint32_t code, const char* location) const {
  CCImageInfoException e(this, code, location, log_);
  e.Log();
  throw e;
}

// Runs `f`, turning what the parts below raise into this object's codes.
template <class F>
auto CImageInfo::mapped(const char* location, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const CCImageInfoException&) {
    // An error already in this object's codes passes unchanged, so nested calls, such as
    // AcquireToFile inside MemoryTransfer, keep the first code and location and are not logged
    // twice.
    throw;
  } catch (const CCImageException&) {
    raise(EX_IMAGE_FILE, location);
  } catch (const CCScannerDSException&) {
    raise(EX_SCANNER, location);
  } catch (const CCPathHelpException&) {
    raise(EX_FILE, location);
  } catch (const std::bad_alloc&) {
    raise(EX_MEMORY, location);
  } catch (const CCDIBUtilException& e) {
    raise(e.GetCode() == EX_MEMORY ? EX_MEMORY : 0xFFFFFFFFu, location);
  }
}

// The codes are single bits, so they can be tested against the scanner's capabilities and combined
// with the mirror bit 0x80. The third quarter turn is therefore 4, not 3. Missing parameters or an
// index outside 0 to 3 mean no rotation.
std::uint32_t CImageInfo::rotationCode() const {
  static constexpr std::uint32_t codes[] = {0, 1, 2, 4};
  const int r = parameters_ ? parameters_->GetRotation() : 0;
  return r >= 0 && r < 4 ? codes[r] : 0;
}

std::uint32_t CImageInfo::mirrorCode() const { return parameters_ && parameters_->GetMirror() ? 0x80 : 0; }

// A quarter turn swaps the sides, so an output line then spans the picture's length instead of its
// width.
std::uint32_t CImageInfo::OutLineBytes() const {
  const int r = parameters_ ? parameters_->GetRotation() : 0;
  return r == 1 || r == 3 ? rotatedOutLineBytes_ : outLineBytes_;
}

void CImageInfo::Prepare() {
  if (!scanner_ || !parameters_) raise(EX_SCANNER, "Loc_2_3");
  mapped("Loc_2_3", [&] {
    CScanParameters& p = *parameters_;
    ScannerDS& s = *scanner_;
    memStarted_ = false;
    transferBufferSize_ = bytesRead_ = imageBytes_ = 0;
    nativeDepth_ = false;
    s.SetProgressObject(scanProgress_ ? scanProgress_->Handle() : 0, progressCallback_);
    DriverOr([&] { return s.SetADFMode(p.GetSheetFeeder()); }, 0);
    const auto xres = static_cast<std::uint32_t>(p.GetXResolution());
    const auto yres = static_cast<std::uint32_t>(p.GetYResolution());
    // units below divides by both resolutions, so zero has to be refused first.
    if (xres == 0 || yres == 0) raise(EX_SCANNER, "Loc_2_3");
    // Y goes in the high half and X in the low one: 300 by 600 gives 0x0258012C. X must stay below
    // 65536 or it would spill into Y.
    s.SetRes(yres << 16 | xres);
    // Bit 1 marks colour data in interleave 2, 4 or 0x20, bit 2 a rotation or mirroring left to
    // software, bit 4 a reduction to 8 bits left to software. A new flag also closes the direct
    // paths, which require flags_ to be 0.
    flags_ = 0;
    p.SetOrientedView(false);
    p.SetPixelView(true);
    const int type = p.GetPixelType();
    const int rot = p.GetRotation();
    std::uint32_t w = PrepareWidth(static_cast<std::uint32_t>(std::max(0, p.GetWidth())), type);
    std::uint32_t h = static_cast<std::uint32_t>(std::max(0, p.GetHeight()));
    // After a quarter turn the height becomes the line, so it needs the same rounding.
    if (rot == 1 || rot == 3) h = PrepareWidth(h, type);
    paramBpp_ = static_cast<std::uint32_t>(p.GetBitsPerPixel());
    switch (type) {
      case kRGB: colorMode_ = 2, samplesPerPixel_ = 3, depthMask_ = 0x1000000; break;
      case kPalette: colorMode_ = 2, samplesPerPixel_ = 3, depthMask_ = 0x100; break;
      case kGray: colorMode_ = 1, samplesPerPixel_ = 1, depthMask_ = 0x100; break;
      default: colorMode_ = 0, samplesPerPixel_ = 1, depthMask_ = 2; break;
    }
    // The scanner offers no 8-bit colour, so the palette picture is scanned at 24 bits and reduced
    // afterwards. paramBpp_ keeps the depth that was asked for.
    if (colorMode_ == 2 && depthMask_ == 0x100 && !(s.GetColorDepth() & 0x100)) {
      nativeDepth_ = false;
      s.SetColorMode(2, 0x1000000);
      bitsPerPixel_ = 24;
      flags_ |= 4;
    } else {
      nativeDepth_ = true;
      bitsPerPixel_ = paramBpp_;
      s.SetColorMode(static_cast<std::uint16_t>(colorMode_), depthMask_);
    }
    const std::uint32_t caps = s.GetTransformCaps();
    rotation_ = rotationCode();
    mirror_ = mirrorCode();
    // Rotation and mirroring are done together, either by the scanner or by software. If it can
    // mirror but not rotate as asked, both codes are cleared and softTransform does both.
    if ((rotation_ || mirror_) && ((rotation_ && !(caps & rotation_)) || (mirror_ && !(caps & mirror_)))) {
      rotation_ = mirror_ = 0;
      flags_ |= 2;
    }
    s.SetTransform(rotation_ | mirror_);
    // The window in bed units (1/1200 inch), wide enough for the rounded pixel counts.
    p.SetPixelView(false);
    const std::int32_t left = p.GetXOrigin(), top = p.GetYOrigin();
    // Rounds up because the way back to pixels truncates. 10 pixels at 700 dpi give 18 units, and
    // 18 * 700 / 1200 is 10 again; 17 units would give only 9.
    const auto units = [](std::uint32_t px, std::uint32_t res) {
      return static_cast<std::int32_t>((std::uint64_t(px) * 1200 + res - 1) / res);
    };
    s.SetWindow(left, top, left + units(w, xres), top + units(h, yres));
    s.StartScan();
    // The window the scanner reports after the start replaces the one requested, and the pixel
    // sizes come from it. The parameters must still be in bed units while they take these values.
    const auto win = s.GetWindow();
    p.SetXOrigin(win[0]);
    p.SetYOrigin(win[1]);
    p.SetWidth(win[2] - win[0]);
    p.SetHeight(win[3] - win[1]);
    width_ = static_cast<std::uint32_t>(std::int64_t(std::max(0, win[2] - win[0])) * xres / 1200);
    length_ = static_cast<std::uint32_t>(std::int64_t(std::max(0, win[3] - win[1])) * yres / 1200);
    p.SetPixelView(true);
    interleave_ = s.GetColorInterleave();
    interleaveBase_ = interleave_ & ~0x80u;
    if (colorMode_ == 2 && (interleaveBase_ == 2 || interleaveBase_ == 4 || interleaveBase_ == 0x20)) flags_ |= 1;
    // From here on interleave bit 0x80 selects lineBytes_ as the size of an arriving line, and its
    // absence packedLineBytes_.
    const std::uint64_t line =
        (interleave_ & (1 | 8 | 0x10)) == 0 ? PackedLine(width_, bitsPerPixel_) : PaddedLine(width_, bitsPerPixel_);
    // Sizes in 64 bits: a picture a BMP file cannot hold is refused here, before any read.
    const std::uint64_t image = line * length_;
    const std::uint32_t outBits = !(flags_ & 1) ? paramBpp_ : !(flags_ & 4) ? bitsPerPixel_ : 8;
    const std::uint64_t outLine = PaddedLine(width_, outBits), rotatedLine = PaddedLine(length_, outBits);
    // 1078 bytes are the 14-byte file header, the 40-byte info header and 256 palette entries of 4
    // bytes. The turned picture is checked too because its padding differs: 1 by 4 pixels at 8
    // bits take 16 bytes upright but 4 when turned. The casts to 32 bits below rely on this check.
    if (width_ == 0 || length_ == 0 || image + 1078 > kMaxBytes || outLine * length_ + 1078 > kMaxBytes ||
        rotatedLine * width_ + 1078 > kMaxBytes)
      raise(EX_SCANNER, "Loc_2_3");
    lineBytes_ = static_cast<std::uint32_t>(line);
    packedLineBytes_ = static_cast<std::uint32_t>(std::uint64_t(width_) * bitsPerPixel_ / 8);
    colorLineBytes_ = static_cast<std::uint32_t>((std::uint64_t(width_) * (bitsPerPixel_ / 3) + 7) / 8);
    imageBytes_ = static_cast<std::uint32_t>(image);
    outLineBytes_ = static_cast<std::uint32_t>(outLine);
    rotatedOutLineBytes_ = static_cast<std::uint32_t>(rotatedLine);
    outImageBytes_ = static_cast<std::uint32_t>(outLine * length_);
    if (!(flags_ & 2)) p.SetOrientedView(true);
  });
}

// Halves the request until it fits, so the caller must look at buffer_.size() afterwards. A size
// of 0 ends in bad_alloc, which mapped turns into EX_MEMORY.
void CImageInfo::allocBuffer(std::uint64_t size) {
  for (; size > 0; size /= 2) {
    try {
      buffer_.assign(static_cast<std::size_t>(size), 0);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  throw std::bad_alloc();
}

std::string CImageInfo::newTempName() {
  if (directory_.empty()) raise(EX_NO_IMAGE_FILE_NAME, "Loc_2_1");
  return MakeTempFileName(directory_);
}

// `from` must be a finished, closed scan file, because the fallback opens it with OpenForRead. If
// the copy throws, the source is still there.
void CImageInfo::moveOver(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (!ec) return;
  // Another file system: copy (whole or not at all), then drop the source.
  CImage copy(log_);
  copy.OpenForRead(from);
  copy.CopyToFile(to);
  copy.Close();
  ::unlink(from.c_str());
}

// Returns 1 or throws. Depending on xferMode_, the picture ends up at destination_ (0), in the
// temporary file (1) or in result_ (2).
int CImageInfo::AcquireToFile() {
  progress_.reset();
  try {
    return mapped("Loc_2_1", [&] {
      if (!scanner_ || !scanner_->IsScanning()) Prepare();
      if (fileName_.empty()) fileName_ = newTempName();
      buffer_.clear();
      if (fileName_.empty()) raise(EX_NO_IMAGE_FILE_NAME, "Loc_2_1");
      scanPath_ = directory_ + fileName_;
      image_.OpenForWrite(scanPath_);
      // Outside interleaves 2, 4 and 0x20 the reduction runs while the file is being filled, so
      // the flag is dropped and softReduce is skipped. In those three it has to wait until the
      // file is complete.
      if (!nativeDepth_ && interleaveBase_ != 2 && interleaveBase_ != 4 && interleaveBase_ != 0x20) {
        image_.SetColorReduction(true, reduceMode_);
        flags_ &= ~4u;
      } else {
        image_.SetColorReduction(false, 0);
      }
      image_.UseMemory(true);
      const std::uint32_t code = interleaveBase_ == 1 || interleaveBase_ == 8 ? interleave_ : interleaveBase_;
      image_.SetInterleave(static_cast<std::uint16_t>(samplesPerPixel_), static_cast<std::uint16_t>(code));
      parameters_->SetOrientedView(!(flags_ & 2));
      image_.SetRotation(0);
      image_.SetMirror(0);
      parameters_->SetPixelView(true);
      image_.SetResolution(static_cast<std::uint32_t>(parameters_->GetXResolution()),
                           static_cast<std::uint32_t>(parameters_->GetYResolution()));
      image_.Create(width_, length_, static_cast<std::uint16_t>(bitsPerPixel_));
      image_.Reserve();

      // 64 MB are assumed when the free memory is unknown. The minimum with imageBytes_ also keeps
      // the value within 32 bits.
      const std::uint64_t avail = platform::availableMemory().value_or(std::uint64_t(64) << 20);
      transferBufferSize_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(avail, imageBytes_));
      progress_ = std::make_unique<ProgressModel>();
      const bool whole = imageBytes_ <= transferBufferSize_;
      const bool planes = interleaveBase_ == 4 || interleaveBase_ == 0x20;
      if (!whole) {
        image_.SetProgressMode(0);
        // Planes are read one whole colour at a time if a third of the picture fits in memory,
        // otherwise in at most five colour lines. Other data goes in pieces of up to 1 MB.
        if (planes && imageBytes_ / 3 < avail) {
          image_.SetProgressDialog(progress_.get());
          transferBufferSize_ = imageBytes_ / 3;
        } else if (planes) {
          transferBufferSize_ = std::min(transferBufferSize_, 5 * colorLineBytes_);
        } else {
          transferBufferSize_ = std::min<std::uint32_t>(transferBufferSize_, 1048576);
        }
      } else {
        image_.SetProgressDialog(progress_.get());
      }
      const bool byColour = interleaveBase_ == 2 || planes;
      const std::uint32_t unit = byColour ? colorLineBytes_ : (interleave_ & 0x80) ? lineBytes_ : packedLineBytes_;
      if (unit == 0) raise(EX_SCANNER, "Loc_2_1");
      // Each read must end on a unit boundary: with units of 300 bytes, 1048576 becomes 1048500.
      // At least one unit is kept, and a unit of 0, which would divide by zero, was refused above.
      transferBufferSize_ = std::max(unit, transferBufferSize_ / unit * unit);
      allocBuffer(transferBufferSize_);
      // allocBuffer may have halved the size in the middle of a unit: 524250 bytes hold 1747 units
      // of 300, so 524100 are used. If not even one unit fits, the next line raises EX_MEMORY.
      transferBufferSize_ = static_cast<std::uint32_t>(std::max<std::size_t>(unit, buffer_.size() / unit * unit));
      if (buffer_.size() < transferBufferSize_) raise(EX_MEMORY, "Loc_2_1");
      if (scanProgress_)
        scanProgress_->SetPasses(
            static_cast<std::int32_t>((imageBytes_ + transferBufferSize_ - 1) / transferBufferSize_));

      const std::uint64_t total = (interleave_ & 0x80) ? imageBytes_ : std::uint64_t(length_) * packedLineBytes_;
      const std::uint32_t blockUnit = (interleave_ & 0x80) ? lineBytes_ : packedLineBytes_;
      std::uint64_t done = 0;
      blockLeft_ = 0;
      while (done < total) {
        if (blockLeft_ == 0) {
          // Blocks hold whole lines where possible. When the buffer is shorter than a line, as it
          // can be with single colour lines, fit is 0 and the buffer size is taken.
          const std::uint32_t fit = blockUnit ? transferBufferSize_ / blockUnit * blockUnit : transferBufferSize_;
          blockLeft_ =
              static_cast<std::uint32_t>(std::min<std::uint64_t>(fit ? fit : transferBufferSize_, total - done));
        }
        if (scanProgress_) scanProgress_->NextPass();
        bytesRead_ = scanner_->Read(buffer_.data(), std::min(transferBufferSize_, blockLeft_));
        // The loop still expects data here, so an empty read means a picture cut short, not a
        // normal end.
        if (bytesRead_ == 0) raise(EX_SCANNER, "Loc_2_1");
        if (bytesRead_ % unit != 0) raise(EX_NO_INTEGRAL_LINE_READ, "Loc_2_1");
        // Keeps the unsigned blockLeft_ from wrapping below zero if the driver reports more than
        // was asked for.
        bytesRead_ = std::min(bytesRead_, blockLeft_);
        done += bytesRead_;
        blockLeft_ -= bytesRead_;
        image_.Append(buffer_.data(), bytesRead_);
        if (progress_) progress_->SetPos(0);
      }
      scanner_->StopScan();
      // The DIB is taken here only if neither reduction nor transform is pending; otherwise
      // softReduce or softTransform makes it.
      if (xferMode_ == 2 && !(flags_ & 6)) result_ = image_.GetImage();
      buffer_.clear();
      buffer_.shrink_to_fit();
      // With a reduction pending the image stays open, because softReduce reads from it and closes
      // it.
      if (!(flags_ & 4)) {
        image_.Close();
      } else {
        bitsPerPixel_ = 8;
        samplesPerPixel_ = 1;
        softReduce();
      }
      image_.UseMemory(false);
      reduceMode_ = 0;
      softTransform();
      // Nothing left to change: the scan becomes the application's file whole, in one step.
      if (xferMode_ == 0 && !destination_.empty() && !(flags_ & 6)) moveOver(scanPath_, destination_);
      image_.SetProgressMode(0);
      image_.SetProgressDialog(nullptr);
      progress_.reset();
      return 1;
    });
  } catch (...) {
    buffer_.clear();
    // The image must let go of the progress model before the model is destroyed on the next line.
    image_.SetProgressDialog(nullptr);
    progress_.reset();
    // Removes the unfinished file. A failure in Discard is swallowed so that the caller gets the
    // original exception.
    if (image_.Mode() != 3) {
      try {
        image_.Discard();
      } catch (...) {
      }
    }
    throw;
  }
}

// Needs image_ complete and still open. Writes straight to the destination only if no transform
// follows; otherwise the reduced picture replaces the scan file, where softTransform will look for
// it. A native transfer without a transform gets its handle here.
void CImageInfo::softReduce() {
  const std::string source = directory_ + fileName_;
  if (xferMode_ == 0 || xferMode_ == 1 || (flags_ & 2)) {
    const bool straight = !destination_.empty() && !(flags_ & 2) && xferMode_ == 0;
    const std::string target = straight ? destination_ : directory_ + newTempName();
    image_.DitherToFile(target, reduceMode_);
    image_.Close();
    if (!straight) moveOver(target, source);
  } else {
    image_.UseMemory(false);
    result_ = image_.DitherToMemory(reduceMode_);
    image_.Close();
  }
}

// Reopens the closed scan file, so it has to run after any reduction. The full rotation and mirror
// codes are taken from the parameters, as Prepare cleared rotation_ and mirror_.
void CImageInfo::softTransform() {
  if (!(flags_ & 2)) return;
  const std::string source = directory_ + fileName_;
  if (scanProgress_) scanProgress_->Hide();
  image_.OpenForRead(source);
  image_.SetRotation(static_cast<std::uint16_t>(rotationCode()));
  image_.SetMirror(static_cast<std::uint16_t>(mirrorCode()));
  image_.UseMemory(false);
  if (xferMode_ == 0 || xferMode_ == 1) {
    const bool straight = !destination_.empty() && xferMode_ == 0;
    const std::string target = straight ? destination_ : directory_ + newTempName();
    image_.TransformToFile(target);
    image_.Close();
    if (!straight) moveOver(target, source);
  } else if (xferMode_ == 2) {
    result_ = image_.TransformToMemory();
    image_.Close();
  } else {
    image_.Close();
  }
}

platform::twain::TW_HANDLE CImageInfo::NativeTransfer() {
  if (!scanner_ || !scanner_->IsScanning()) Prepare();
  // Frees a handle that an earlier transfer left behind. Later the exchange passes ownership to
  // the caller, so the destructor does not free it again.
  if (result_) platform::twain::TwainFree(std::exchange(result_, 0));
  // In transfer modes 0 and 1 AcquireToFile leaves result_ empty and this returns 0, so mode 2
  // must be set for a native transfer.
  if (flags_ != 0) {
    AcquireToFile();
    return std::exchange(result_, 0);
  }
  return mapped("Loc_2_2", [&] {
    CCDIBUtil dib(log_);
    parameters_->SetOrientedView(true);
    parameters_->SetPixelView(true);
    dib.SetResolution(static_cast<std::uint32_t>(parameters_->GetXResolution()),
                      static_cast<std::uint32_t>(parameters_->GetYResolution()));
    dib.Create(width_, length_, static_cast<std::uint16_t>(paramBpp_));
    const int type = parameters_->GetPixelType();
    if (type == kBW) dib.SetBlackWhiteColorTable();
    if (type == kGray) dib.SetGreyColorTable();
    if (type == kPalette) {
      const std::vector<std::uint8_t> cube = DefaultPalette(8, 3);
      // In a packed DIB the colour table lies directly before the pixels, hence the step back by
      // its size.
      std::copy(cube.begin(), cube.end(), dib.BitsPointer() - cube.size());
    }
    if (scanProgress_) {
      scanProgress_->SetPasses(1);
      scanProgress_->NextPass();
    }
    std::uint8_t* pixels = dib.BitsPointer();
    // Room is the locked block less everything before the pixels. It is checked before the first
    // read, since the scanner writes directly into the block.
    const std::size_t room =
        platform::twain::TwainLock(dib.Handle()).size() - (pixels - platform::twain::TwainLock(dib.Handle()).data());
    const std::uint64_t want = (interleave_ & 0x80) ? imageBytes_ : std::uint64_t(length_) * packedLineBytes_;
    if (want > room) raise(EX_SCANNER, "Loc_2_2");
    // The driver may deliver the picture in several reads: all of it, or the transfer fails.
    std::uint32_t left = static_cast<std::uint32_t>(want);
    for (std::uint8_t* at = pixels; left > 0;) {
      const std::uint32_t got = scanner_->Read(at, left);
      if (got == 0) raise(EX_SCANNER, "Loc_2_2");
      at += got;
      left -= got;
    }
    scanner_->StopScan();
    const std::span<std::uint8_t> rows(pixels, room);
    // Lines that arrived packed are moved apart in place to their padded length, for example from
    // 10 to 12 bytes. This comes before the flip, which works on padded rows.
    if (!(interleave_ & 0x80)) SpreadRows(rows, length_, packedLineBytes_, OutLineBytes(), false);
    if (!(interleave_ & 0x10)) FlipRows(rows, length_, OutLineBytes(), dib.NumColors() == 0 && (interleave_ & 8));
    return dib.Detach();
  });
}

std::uint32_t CImageInfo::MemoryTransfer(std::uint8_t* buffer, std::uint32_t size) {
  if (!memStarted_) memDelivered_ = 0;
  // Direct reading needs no pending software work. Rows that arrive bottom first (0x10) can be
  // turned only when the whole picture is in the buffer, so smaller strips of such a scan go
  // through the file.
  if (flags_ == 0 && (!memStarted_ || scanner_->IsScanning()) && (size == OutImageBytes() || !(interleave_ & 0x10))) {
    return mapped("Loc_2_2", [&]() -> std::uint32_t {
      const std::uint32_t outLine = OutLineBytes();
      if (outLine == 0) raise(EX_SCANNER, "Loc_2_2");
      const std::uint32_t lines = size / outLine;
      // Packed lines are requested by their arriving size, leaving room for padding: a 1200-byte
      // strip with 12-byte output lines takes 100 lines, or 1000 bytes at 10 each.
      blockLeft_ = (interleave_ & 0x80) ? lines * outLine : lines * packedLineBytes_;
      transferBufferSize_ = size;
      if (!memStarted_) {
        if (!scanner_->IsScanning()) Prepare();
        if (scanProgress_) scanProgress_->SetPasses(static_cast<std::int32_t>((imageBytes_ + size - 1) / size));
        memStarted_ = true;
      }
      if (scanProgress_) scanProgress_->NextPass();
      // Whole lines until the strip is full or the scanner has no more.
      std::uint32_t got = 0;
      while (got < blockLeft_) {
        const std::uint32_t n = scanner_->Read(buffer + got, blockLeft_ - got);
        if (n == 0) break;
        got += n;
      }
      const std::uint32_t unit = (interleave_ & 0x80) ? outLine : packedLineBytes_;
      if (got % unit != 0) raise(EX_NO_INTEGRAL_LINE_READ, "Loc_2_2");
      bytesRead_ = got;
      memDelivered_ += got;
      const std::uint32_t rows = got / unit;
      const std::span<std::uint8_t> strip(buffer, size);
      if (!(interleave_ & 0x80))
        SpreadRows(strip, rows, packedLineBytes_, outLine, paramBpp_ == 24 && (interleave_ & 8));
      if (got == OutImageBytes() && (interleave_ & 0x10)) FlipRows(strip, rows, outLine, false);
      bytesRead_ = rows * outLine;
      // A strip that is not filled completely ends the scan as well, so size should be a multiple
      // of the output line.
      if (std::uint64_t(length_) * unit <= memDelivered_ || bytesRead_ != size) scanner_->StopScan();
      return bytesRead_;
    });
  }
  return mapped("Loc_2_2", [&]() -> std::uint32_t {
    if (!memStarted_) {
      // Mode 1 makes AcquireToFile leave the picture in the temporary file, from which the strips
      // are then read.
      SetTransferMode(1);
      AcquireToFile();
      // A value other than 0 keeps the following calls on this path. The reduction bit is dropped
      // because that work is done.
      flags_ = 2 | (flags_ & 1);
      image_.OpenForRead(directory_ + fileName_);
      memStarted_ = true;
    }
    // A closed image means everything was delivered. Calls after the end of a direct transfer
    // arrive here too and get 0.
    if (image_.Mode() == 3) return 0;
    bytesRead_ = image_.GetBytes(buffer, size);
    memDelivered_ += bytesRead_;
    if (memDelivered_ >= image_.End() - image_.Begin() || bytesRead_ == 0) image_.Close();
    return bytesRead_;
  });
}

// Builds a new DIB from the temporary file, which stays in place. Returns 0 if there is none, for
// instance after it was moved to the destination.
platform::twain::TW_HANDLE CImageInfo::LoadImage() {
  const std::string path = directory_ + fileName_;
  if (fileName_.empty() || ::access(path.c_str(), F_OK) != 0) return 0;
  return mapped("Loc_2_2", [&] {
    image_.OpenForRead(path);
    const auto h = image_.GetImage();
    image_.Close();
    return h;
  });
}

}  // namespace scansrc
