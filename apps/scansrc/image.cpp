/*
 * Writes a scanned picture into a BMP file as its data arrives, and reads it back as lines, a
 * memory image or a file copy. mode_ governs what is allowed: 3 is closed, 0 being written, 1
 * complete, 2 partly read. Writing runs OpenForWrite, Create, then Append until the picture is
 * full; Append cuts the data into units, takeUnit collects lines and a flush method puts them in
 * place. position_ falls from end_ to begin_ in both directions, and reaching begin_ means the
 * picture is finished. Failures go through raise, which logs, dumps the state and throws.
 */
#include "apps/scansrc/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "apps/scansrc/image_errors.h"
#include "apps/scansrc/progress.h"
#include "formats/bmp/bmp_header.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byte_order.h"
#include "platform/core/files.h"

namespace le = platform::le;

namespace scansrc {

namespace {

// Each value from 0 to 63 occurs once, so over an 8 by 8 tile a remainder rounds up in proportion
// to its size.
constexpr std::uint8_t kDither[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The largest value of the header's 32-bit size field; begin_, end_ and position_ are cast to 32
// bits on the strength of this limit.
constexpr std::uint64_t kMaxFile = 0xFFFFFFFFull;

}  // namespace

// Turns one line of 24-bit pixels into indexes into the 8-bit colour palette of DefaultPalette: a
// 6 by 6 by 6 cube at 0 to 215 and 20 grays at 216 to 235. The cube's leading digit is blue, so
// redFirst swaps the outer bytes. The two must change together.
void ReduceLine(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width, std::uint16_t mode,
                std::uint32_t lineIndex, bool redFirst) {
  const std::uint8_t* row = kDither[lineIndex % 8];
  for (std::uint32_t x = 0; x < width; ++x, src += 3) {
    const int c1 = redFirst ? src[2] : src[0], c2 = src[1], c3 = redFirst ? src[0] : src[2];
    // Without dithering each component is cut down to a multiple of 51: the components 255, 102
    // and 50 give 5 * 36 + 2 * 6 + 0 = 192.
    if (mode != 1) {
      dst[x] = static_cast<std::uint8_t>((c1 / 51) * 36 + (c2 / 51) * 6 + c3 / 51);
      continue;
    }
    const int m = row[x % 8];
    // Grays use the finer gray ramp; pure black and white take the cube's own corners, 0 and 215.
    if (c1 == c2 && c2 == c3) {
      const int v = c1;
      if (v == 0) {
        dst[x] = 0;
        continue;
      }
      if (v == 255) {
        dst[x] = 215;
        continue;
      }
      int q = v / 13;
      // For v = 100, q is 7 with 9 left over, so thresholds up to 43 raise it to 8 and the rest
      // keep 7. The bound of 19 keeps the index within the ramp's last entry, 235.
      if (13 * m < 63 * (v - 13 * q) && q < 19) ++q;
      dst[x] = static_cast<std::uint8_t>(216 + q);
      continue;
    }
    // For c = 100, q is 1 with 49 left over, and thresholds up to 60 raise it to 2. At 255 nothing
    // is left over, so the level never passes 5.
    const auto level = [m](int c) {
      int q = c / 51;
      if (51 * m < 63 * (c - 51 * q)) ++q;
      return q;
    };
    dst[x] = static_cast<std::uint8_t>(level(c1) * 36 + level(c2) * 6 + level(c3));
  }
}

// Fills the 40 bytes of a BMP info header at ih. The height is stored positive, which in a BMP
// means lines run bottom first, and the fields left at zero mean no compression and a full
// palette.
void PutInfoHeader(std::uint8_t* ih, std::uint32_t width, std::uint32_t height, std::uint16_t bpp, std::uint32_t xDpi,
                   std::uint32_t yDpi) {
  std::memset(ih, 0, 40);
  le::put32(ih, 40);
  le::put32(ih + 4, width);
  le::put32(ih + 8, height);
  le::put16(ih + 12, 1);
  le::put16(ih + 14, bpp);
  le::put32(ih + 20, static_cast<std::uint32_t>(PaddedLine(width, bpp) * height));
  // Dots per inch become dots per metre at 39.37 inches to the metre: 300 gives 11811. OpenForRead
  // does the reverse.
  le::put32(ih + 24, xDpi * 3937 / 100);
  le::put32(ih + 28, yDpi * 3937 / 100);
}

// Gives 2^bpp entries of four bytes, blue first, or nothing for 24 bits. An 8-bit picture gets the
// colour cube when cpp is 3 and a plain gray ramp otherwise; entries not set stay black, as 236 to
// 255 do after the cube and its grays.
std::vector<std::uint8_t> DefaultPalette(std::uint16_t bpp, std::uint16_t cpp) {
  if (bpp == 24) return {};
  std::vector<std::uint8_t> p(std::size_t(4) << bpp, 0);
  const auto put = [&](std::size_t i, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    p[4 * i] = b;
    p[4 * i + 1] = g;
    p[4 * i + 2] = r;
  };
  if (bpp == 4) {
    for (int i = 0; i < 16; ++i)
      put(i, static_cast<std::uint8_t>(i * 0x11), static_cast<std::uint8_t>(i * 0x11),
          static_cast<std::uint8_t>(i * 0x11));
  } else if (bpp == 8 && cpp == 3) {
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 6; ++b)
        for (int c = 0; c < 6; ++c)
          put(36 * a + 6 * b + c, static_cast<std::uint8_t>(51 * a), static_cast<std::uint8_t>(51 * b),
              static_cast<std::uint8_t>(51 * c));
    // Twenty grays from 0 to 255 in steps of about 13, the divisor ReduceLine uses for gray
    // pixels.
    for (int i = 0; i < 20; ++i) {
      const auto g = static_cast<std::uint8_t>(i * 255 / 19);
      put(216 + i, g, g, g);
    }
  } else if (bpp == 8) {
    for (int i = 0; i < 256; ++i)
      put(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i));
  } else {
    // One bit per pixel: 0 stays black and 1 is white.
    put(1, 255, 255, 255);
  }
  return p;
}

CImage::CImage(CErrorLog* log) : log_(log) {
  try {
    buffer_.resize(kImageBufferSize);
  } catch (const std::bad_alloc&) {
    raise(EX_MEMORY, "CImage::CImage");
  }
  log_.Log("--IMGMSG: Allocated ", kImageBufferSize);
}

// An image still open here loses its file, because Discard unlinks it; call Close first to keep
// it. Exceptions stop here, since one leaving a destructor would end the program.
CImage::~CImage() {
  try {
    if (mode_ != 3) Discard();
    if (log_.Target()) {
      log_.Log("--IMGMSG: Releasing image:");
      Info();
    }
  } catch (...) {
  }
}

// The dump shows the fields as they stand at the failure, so raise before resetting them. Dump
// must not raise in turn, or the two would call each other.
void CImage::raise(std::uint32_t code, const char* where) const {
  CCImageException e(this, code, where, log_.Target());
  e.Log();
  if (log_.Target()) Dump();
  throw e;
}

void CImage::openFile(const std::string& path, int flags) {
  if (!platform::openRegularFile(path, flags, fd_, 0600)) raise(EX_FILE, "CImage::Open");
}

// Writes all n bytes or raises. A short write goes on from where it stopped, an interrupted one is
// repeated, and a write of zero bytes counts as a failure so that the loop cannot spin.
void CImage::writeAt(std::uint64_t offset, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd_.get(), p, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) raise(EX_FILE_WRITE, "CImage::Write");
    p += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
}

void CImage::readAt(std::uint64_t offset, std::uint8_t* p, std::size_t n) const {
  while (n > 0) {
    const ssize_t r = ::pread(fd_.get(), p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    // A file that shrank under us reads as an error, never as stale buffer bytes.
    if (r <= 0) raise(EX_FILE_SEEK, "CImage::Read");
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
}

void CImage::resizeBuffer(std::uint64_t size) {
  try {
    // At least one byte, because CopyToFile advances by the buffer's size and would never finish
    // with an empty one.
    buffer_.resize(std::max<std::uint64_t>(size, 1));
    buffer_.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    raise(EX_MEMORY, "CImage::AllocBuffer");
  }
  log_.Log("--IMGMSG: Allocated ", buffer_.size());
}

// CopyToFile is what acts on this flag. OpenForRead clears it, so set it after opening.
void CImage::UseMemory(bool on) {
  useMemory_ = on;
  log_.Log(on ? "-IMGMSG: Using available memory." : "-IMGMSG: Using minimum memory.");
}

void CImage::SetProgressDialog(ProgressModel* dialog) {
  progress_ = dialog;
  // A dialog turns progress on if it was off, but leaves mode 2 (large jobs only) as it is.
  if (dialog) progressMode_ = std::max<std::uint16_t>(progressMode_, 1);
}

// Without force the first caption set wins. It lasts for one job, since endProgress clears it.
void CImage::SetCaption(const std::string& text, bool force) {
  if (force || caption_.empty()) caption_ = text;
}

// Callers set large_ first, since it decides whether mode 2 shows the job at all. In mode 1 a
// small job gets a title and range, but setProgress moves the position for large jobs only.
void CImage::startProgress(const char* text, std::int32_t range) {
  if (!progress_ || progressMode_ == 0 || (progressMode_ == 2 && !large_)) return;
  progress_->SetTitle(caption_.empty() ? text : caption_);
  progress_->SetRange(range);
}

void CImage::setProgress(std::int64_t value) {
  if (progress_ && progressMode_ != 0 && large_) progress_->SetPos(static_cast<std::int32_t>(value));
}

void CImage::endProgress() { caption_.clear(); }

// A complete image is closed first, keeping its file, while one still being written must be closed
// or discarded by the caller.
void CImage::OpenForWrite(const std::string& path) {
  if (mode_ == 1 || mode_ == 2) Close();
  need(mode_ == 3, "CImage::OpenForWrite");
  // Opened for reading as well, because flushPlane reads lines back to add further components and
  // a finished image can be read without reopening.
  openFile(path, O_RDWR | O_CREAT | O_TRUNC);
  mode_ = 0;
  fileName_ = path;
  // A zero width marks that Create has not run yet: Append refuses to work, and SetInterleave
  // leaves the unit layout to Create.
  width_ = length_ = lineSize_ = begin_ = end_ = position_ = 0;
  carry_.clear();
  partial_.clear();
  pending_.clear();
  pendingCount_ = rowsDone_ = 0;
  planesDone_ = 0;
  log_.Log("--IMGMSG: Opened image for write.");
}

void CImage::OpenForRead(const std::string& path) {
  if (mode_ == 1 || mode_ == 2) Close();
  need(mode_ == 3, "CImage::OpenForRead");
  openFile(path, O_RDONLY);
  struct stat st {};
  std::uint8_t head[54];
  bmp::BmpHeader h;
  // Everything the reader takes from the file is checked against the file before it is used.
  const bool ok = ::fstat(fd_.get(), &st) == 0 && st.st_size >= 54 &&
                  ::pread(fd_.get(), head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                  bmp::parseHeader(head, 0x7FFFFFFF, h) == bmp::HeaderStatus::ok &&
                  bmp::isPlainLayout(h, static_cast<std::uint64_t>(st.st_size)) &&
                  std::uint64_t(h.dataOffset) + h.pixelBytes() <= kMaxFile;
  // The table's size is taken from the header only once the header has passed its checks.
  std::vector<std::uint8_t> palette(ok ? h.tableBytes() : 0);
  if (!ok || (!palette.empty() &&
              ::pread(fd_.get(), palette.data(), palette.size(), 54) != static_cast<ssize_t>(palette.size()))) {
    // The mode is still 3 here, so dropping the descriptor leaves the image properly closed and
    // another open can follow.
    fd_ = platform::UniqueFd();
    raise(EX_FILE, "CImage::OpenForRead");
  }
  begin_ = h.dataOffset;
  width_ = h.width;
  length_ = h.height;
  bpp_ = h.bits;
  bytesPerPixel_ = static_cast<std::uint16_t>((bpp_ + 7) / 8);
  // Dots per metre back to dots per inch, so 11811 gives 300; a negative value counts as 0.
  xRes_ = static_cast<std::uint32_t>(std::max(0, h.xPelsPerMeter)) * 100 / 3937 & 0xFFFF;
  yRes_ = static_cast<std::uint32_t>(std::max(0, h.yPelsPerMeter)) * 100 / 3937 & 0xFFFF;
  // A palette whose entries are all gray makes the picture one component per pixel. A single
  // coloured entry, or no palette at all, makes it three.
  cpp_ = 3;
  if (!palette.empty()) {
    cpp_ = 1;
    for (std::size_t i = 0; i + 3 < palette.size(); i += 4)
      if (palette[i] != palette[i + 1] || palette[i + 1] != palette[i + 2]) {
        cpp_ = 3;
        break;
      }
  }
  interleave_ = 1;
  lineSize_ = static_cast<std::uint32_t>(h.rowBytes());
  end_ = static_cast<std::uint32_t>(begin_ + h.pixelBytes());
  writeBytes_ = position_ = 0;
  transform_ = 0;
  useMemory_ = false;
  mode_ = 1;
  fileName_ = path;
  log_.Log("--IMGMSG: Opened image for read.");
}

// Keeps the file on disk even if the picture is incomplete; Discard is the one that removes it.
void CImage::Close() {
  need(mode_ != 3, "CImage::Close");
  fd_ = platform::UniqueFd();
  fileName_.clear();
  mode_ = 3;
}

// Closes and deletes the file. If the deletion fails, the name and mode stay as they were, so a
// later Discard, or the destructor, tries again.
void CImage::Discard() {
  need(mode_ != 3, "CImage::Discard");
  fd_ = platform::UniqueFd();
  if (!fileName_.empty() && ::unlink(fileName_.c_str()) != 0) {
    // Saved at once, since building and logging the exception may overwrite errno.
    const int err = errno;
    CCImageException e(this,
                       err == ENOENT                   ? EX_FILE_NOT_FOUND
                       : err == EACCES || err == EPERM ? EX_FILE_READ_ONLY
                                                       : EX_FILE,
                       "CImage::Discard", log_.Target());
    e.Log();
    throw e;
  }
  fileName_.clear();
  mode_ = 3;
}

// The low seven bits choose the layout, and 0x80 says that each line comes padded. Layouts 2, 4
// and 0x20 deliver components apart and switch colour reduction off.
void CImage::SetInterleave(std::uint16_t cpp, std::uint16_t interleave) {
  need(mode_ == 0, "CImage::SetInterleave");
  cpp_ = cpp;
  interleave_ = interleave;
  const std::uint16_t base = interleave & 0x7F;
  if (base == 2 || base == 4 || base == 0x20) {
    reduceColors_ = false;
    reduceMode_ = 0;
  }
  // Layout 0x20 delivers its components in reverse, so the first one goes to byte 2 of each pixel
  // instead of byte 0.
  plane_ = base == 0x20 ? 2 : 0;
  log_.LogIndented("Input color interleave: ", interleave);
  if (width_) setupFill();
}

// Call this before Create, which writes the resolution into the file's header.
void CImage::SetResolution(std::uint32_t x, std::uint32_t y) {
  xRes_ = x & 0xFFFF;
  yRes_ = y & 0xFFFF;
}

// Builds everything that precedes the pixels, with or without the 14-byte file header. With it,
// the vector's own size is the offset of the pixels: 14 + 40 + 1024 = 1078 for an 8-bit picture.
std::vector<std::uint8_t> CImage::headerBytes(std::uint32_t width, std::uint32_t height, std::uint16_t bpp,
                                              const std::vector<std::uint8_t>& palette, bool fileHeader) const {
  const std::uint64_t line = PaddedLine(width, bpp);
  const std::size_t at = fileHeader ? 14 : 0;
  std::vector<std::uint8_t> b(at + 40 + palette.size(), 0);
  if (fileHeader) {
    b[0] = 'B';
    b[1] = 'M';
    le::put32(&b[2], static_cast<std::uint32_t>(b.size() + line * height));
    le::put32(&b[10], static_cast<std::uint32_t>(b.size()));
  }
  std::uint8_t* ih = b.data() + at;
  PutInfoHeader(ih, width, height, bpp, xRes_, yRes_);
  std::copy(palette.begin(), palette.end(), ih + 40);
  return b;
}

void CImage::Create(std::uint32_t width, std::uint32_t length, std::uint16_t bpp) {
  need(mode_ == 0, "CImage::Create");
  // Only 24-bit colour input is reduced. The file is then an 8-bit one, while setupFill goes on
  // measuring the input at 24 bits.
  reducing_ = reduceColors_ && bpp == 24 && cpp_ == 3;
  if (reducing_) bpp = 8;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) raise(EX_BAD_DATA_TYPE, "CImage::Create");
  const std::vector<std::uint8_t> palette = DefaultPalette(bpp, cpp_);
  // Sizes are worked out in 64 bits: a picture whose file would pass 4 GiB cannot be a BMP.
  const std::uint64_t line = PaddedLine(width, bpp);
  // An 8-bit picture of 1000 by 1000 ends at 54 + 1024 + 1000000 = 1001078.
  const std::uint64_t end = 54 + palette.size() + line * length;
  if (width == 0 || length == 0 || end > kMaxFile) raise(EX_ILLEGAL_SIZE, "CImage::Create");
  width_ = width;
  length_ = length;
  bpp_ = bpp;
  bytesPerPixel_ = static_cast<std::uint16_t>((bpp + 7) / 8);
  lineSize_ = static_cast<std::uint32_t>(line);
  log_.Log("    palette size: ", palette.size());
  begin_ = static_cast<std::uint32_t>(54 + palette.size());
  end_ = static_cast<std::uint32_t>(end);
  const std::vector<std::uint8_t> head = headerBytes(width, length, bpp, palette, true);
  // The header carries the final sizes from the start, so nothing in it needs changing once the
  // lines are in.
  writeAt(0, head.data(), head.size());
  position_ = end_;
  setupFill();
  log_.Log("--IMGMSG: Creating a new image.");
  Info();
}

// Stretches the file to its final size before the data comes; lines not yet written read as zeros.
// Returns 0 when Create has not yet set a size.
int CImage::Reserve() {
  need(mode_ == 0, "CImage::Reserve");
  if (end_ == 0) return 0;
  if (::ftruncate(fd_.get(), static_cast<off_t>(end_)) != 0) raise(EX_FILE_WRITE, "CImage::Reserve");
  return 1;
}

// Chooses how Append's data is cut up: unitSize_ is the number of input bytes takeUnit gets per
// call, and fill_ says what they mean. It depends on the width, depth and interleave, so both
// Create and SetInterleave run it.
void CImage::setupFill() {
  const std::uint16_t base = interleave_ & 0x7F;
  const std::uint32_t inBpp = reducing_ ? 24 : bpp_;
  swapRedBlue_ = false;
  if (base == 0x10) {
    fill_ = Fill::stored;
    unitSize_ = static_cast<std::uint32_t>(PaddedLine(width_, inBpp));
  } else if (inBpp != 24 || base == 1 || base == 8) {
    fill_ = Fill::lines;
    swapRedBlue_ = inBpp == 24 && base == 8;
    // A 24-bit line of 10 pixels is 30 bytes packed and 32 padded; the unit must match what the
    // sender delivers, or each line would shift against the last.
    const bool padded = (interleave_ & 0x80) && (base == 1 || base == 8);
    unitSize_ = static_cast<std::uint32_t>(padded ? PaddedLine(width_, inBpp) : PackedLine(width_, inBpp));
  } else if (base == 2) {
    fill_ = Fill::lineInterleaved;
    unitSize_ = width_;
  } else if ((base == 4 || base == 0x20) && !reducing_) {
    fill_ = Fill::planes;
    unitSize_ = width_;
  } else {
    fill_ = Fill::bad;
    unitSize_ = 0;
  }
}

// Takes pieces of any size and keeps an incomplete unit in carry_ for the next call. With units of
// 30 bytes, a piece of 50 gives one unit and carries 20; a second piece of 50 completes that unit,
// gives another and carries 10.
void CImage::Append(const std::uint8_t* data, std::uint32_t n) {
  log_.Log("--IMGMSG: Trying to append ", n);
  need(mode_ == 0 && width_ != 0, "CImage::Append");
  // This must come before the loop below: a bad layout has a unit size of 0, with which the loop
  // would never end.
  if (fill_ == Fill::bad) raise(EX_BAD_DATA_TYPE, "CImage::Append");
  if (fill_ == Fill::stored && !reducing_) {
    appendStored(data, n);
  } else {
    large_ = (reducing_ && end_ - begin_ > 100000) || end_ - begin_ > 1000000;
    startProgress(reducing_ ? (reduceMode_ == 1 ? "Dithering..." : "Reducing colors...") : "Processing...",
                  static_cast<std::int32_t>(length_));
    const std::uint8_t* p = data;
    std::uint32_t left = n;
    if (!carry_.empty()) {
      const std::uint32_t take = std::min<std::uint32_t>(left, unitSize_ - static_cast<std::uint32_t>(carry_.size()));
      carry_.insert(carry_.end(), p, p + take);
      p += take;
      left -= take;
      if (carry_.size() == unitSize_) {
        takeUnit(carry_.data());
        carry_.clear();
      }
    }
    for (; left >= unitSize_ && mode_ == 0; p += unitSize_, left -= unitSize_) takeUnit(p);
    if (mode_ == 0 && left > 0) carry_.assign(p, p + left);
    // Complete lines are written out before returning, so between calls position_ is exact and
    // only carry_ or a line's missing components are outstanding.
    if (fill_ == Fill::planes)
      flushPlane();
    else if (fill_ == Fill::stored)
      flushStored();
    else
      flushLines();
    endProgress();
  }
  // The last line is in, so the image becomes readable and takes no more data.
  if (position_ == begin_ && mode_ == 0) mode_ = 1;
  log_.Log("--IMGMSG: Appended ", n);
}

// Stores one unit as a pending line, or as part of one, and flushes when the block is full. Units
// beyond the picture's last line are dropped.
void CImage::takeUnit(const std::uint8_t* unit) {
  // The number of lines that fit the buffer: 64000 bytes and lines of 1000 make blocks of 64. A
  // line longer than the buffer is flushed by itself.
  const std::size_t capacity = std::max<std::size_t>(1, buffer_.size() / lineSize_);
  // Call this before rowsDone_ moves on, as it notes the block's first row. The pointer holds only
  // until the next call, which may move pending_.
  const auto newLine = [&]() -> std::uint8_t* {
    if (pendingCount_ == 0) pendingFirst_ = rowsDone_;
    pending_.resize(std::size_t(pendingCount_ + 1) * lineSize_);
    return pending_.data() + std::size_t(pendingCount_++) * lineSize_;
  };
  // Clearing the line first leaves its padding bytes zero, whatever the input's own padding held.
  const auto storeLine = [&](const std::uint8_t* src, std::uint32_t row, bool redFirst) {
    std::uint8_t* dst = newLine();
    std::memset(dst, 0, lineSize_);
    if (reducing_) {
      ReduceLine(dst, src, width_, reduceMode_, row, redFirst);
    } else if (swapRedBlue_) {
      for (std::uint32_t x = 0; x < width_; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    } else {
      std::memcpy(dst, src, std::min<std::size_t>(lineSize_, PackedLine(width_, bpp_)));
    }
  };
  switch (fill_) {
    case Fill::lines:
      if (rowsDone_ >= length_) return;
      storeLine(unit, rowsDone_, swapRedBlue_ || (reducing_ && (interleave_ & 0x7F) == 8));
      ++rowsDone_;
      if (pendingCount_ >= capacity) flushLines();
      return;
    case Fill::lineInterleaved: {
      if (rowsDone_ >= length_) return;
      if (partial_.empty()) partial_.assign(std::size_t(width_) * 3, 0);
      for (std::uint32_t x = 0; x < width_; ++x) partial_[3 * std::size_t(x) + plane_] = unit[x];
      // Three units make one line. plane_ and partial_ outlast the call, so a line's components
      // may arrive in different Append calls.
      if (++plane_ < 3) return;
      plane_ = 0;
      storeLine(partial_.data(), rowsDone_, false);
      ++rowsDone_;
      if (pendingCount_ >= capacity) flushLines();
      return;
    }
    case Fill::planes: {
      if (planesDone_ >= 3) return;
      if (pendingCount_ == 0) pendingFirst_ = rowsDone_;
      // Pending lines are width_ bytes here, one per pixel; flushPlane spreads them into full
      // lines.
      pending_.resize(std::size_t(pendingCount_ + 1) * width_);
      std::memcpy(pending_.data() + std::size_t(pendingCount_++) * width_, unit, width_);
      ++rowsDone_;
      // Flushing at the end of a plane keeps two planes out of one block, because the next one
      // starts again at row 0.
      if (pendingCount_ >= capacity || rowsDone_ == length_) flushPlane();
      return;
    }
    case Fill::stored: {
      if (rowsDone_ >= length_) return;
      std::uint8_t* dst = newLine();
      std::memset(dst, 0, lineSize_);
      // These lines come in the file's own order, bottom first, so the dither row counts from the
      // bottom of the picture.
      ReduceLine(dst, unit, width_, reduceMode_, rowsDone_, false);
      ++rowsDone_;
      if (pendingCount_ >= capacity) flushStored();
      return;
    }
    case Fill::bad: return;
  }
}

// With 100 lines in the picture and rows 0 to 9 pending, the block starts 90 lines into the
// pixels: row 9 goes there and row 0 goes to the very end.
void CImage::flushLines() {
  if (pendingCount_ == 0) return;
  // Lines arrive top first; the file holds them bottom first, so the block is written reversed.
  const std::uint64_t first = begin_ + std::uint64_t(length_ - (pendingFirst_ + pendingCount_)) * lineSize_;
  std::vector<iovec> iov;
  for (std::uint32_t i = pendingCount_; i-- > 0;)
    iov.push_back({pending_.data() + std::size_t(i) * lineSize_, lineSize_});
  std::uint64_t offset = first;
  for (std::size_t at = 0; at < iov.size();) {
    // One call accepts at most IOV_MAX pieces, so a longer block takes several.
    const std::size_t count = std::min<std::size_t>(iov.size() - at, IOV_MAX);
    std::size_t bytes = count * lineSize_;
    const ssize_t w = ::pwritev(fd_.get(), iov.data() + at, static_cast<int>(count), static_cast<off_t>(offset));
    // A failed call lands here as well. Writing the lines again at the same offsets is harmless,
    // and writeAt raises if the error persists.
    if (w != static_cast<ssize_t>(bytes)) {
      // A short vector write: finish line by line.
      for (std::size_t i = at; i < at + count; ++i)
        writeAt(offset + (i - at) * lineSize_, static_cast<const std::uint8_t*>(iov[i].iov_base), lineSize_);
    }
    offset += bytes;
    at += count;
  }
  writeBytes_ = pendingCount_ * lineSize_;
  position_ = static_cast<std::uint32_t>(first);
  pendingCount_ = 0;
  pending_.clear();
  setProgress((end_ - position_) / lineSize_);
}

// The lines are already bottom first, so blocks go upwards from begin_ without reversal. Here
// position_ is not a file offset but keeps count: its distance from begin_ is what is still to
// come.
void CImage::flushStored() {
  if (pendingCount_ == 0) return;
  const std::uint64_t at = begin_ + std::uint64_t(pendingFirst_) * lineSize_;
  writeAt(at, pending_.data(), std::size_t(pendingCount_) * lineSize_);
  position_ -= pendingCount_ * lineSize_;
  pendingCount_ = 0;
  pending_.clear();
  setProgress((end_ - position_) / lineSize_);
}

// Merges one component of the pending lines into the file: it reads the lines back, sets every
// third byte and writes them again. The first plane starts from zeros instead.
void CImage::flushPlane() {
  if (pendingCount_ > 0) {
    const std::uint64_t first = begin_ + std::uint64_t(length_ - (pendingFirst_ + pendingCount_)) * lineSize_;
    const std::size_t bytes = std::size_t(pendingCount_) * lineSize_;
    if (buffer_.size() < bytes) resizeBuffer(bytes);
    // Later planes keep the components already stored.
    if (planesDone_ > 0)
      readAt(first, buffer_.data(), bytes);
    else
      std::memset(buffer_.data(), 0, bytes);
    for (std::uint32_t i = 0; i < pendingCount_; ++i) {
      // The first pending line is the topmost, so it goes last in the block.
      std::uint8_t* line = buffer_.data() + std::size_t(pendingCount_ - 1 - i) * lineSize_;
      const std::uint8_t* src = pending_.data() + std::size_t(i) * width_;
      for (std::uint32_t x = 0; x < width_; ++x) line[3 * std::size_t(x) + plane_] = src[x];
    }
    writeAt(first, buffer_.data(), bytes);
    position_ = static_cast<std::uint32_t>(first);
    pendingCount_ = 0;
    pending_.clear();
    // Each plane counts for a third. With 300 lines, halfway through the second plane, this is 300
    // / 3 + 150 / 3 = 150.
    setProgress(std::int64_t(end_ - begin_) * planesDone_ / lineSize_ / 3 + (end_ - position_) / lineSize_ / 3);
  }
  // The next plane starts at the top again, with plane_ going 0, 1, 2 or, for layout 0x20, 2, 1,
  // 0; the limit of 2 keeps it inside the pixel after the last plane.
  if (rowsDone_ == length_) {
    rowsDone_ = 0;
    ++planesDone_;
    const bool reverse = (interleave_ & 0x7F) == 0x20;
    plane_ = static_cast<std::uint16_t>(reverse ? 2 - std::min<int>(planesDone_, 2) : std::min<int>(planesDone_, 2));
    // After the first two planes position_ must go back to end_, or Append would take the picture
    // for complete.
    position_ = planesDone_ >= 3 ? begin_ : end_;
  }
}

// Data already in the file's form needs no cutting into lines, so any number of bytes will do.
void CImage::appendStored(const std::uint8_t* data, std::uint32_t n) {
  large_ = end_ - begin_ > 2000000;
  startProgress("Processing...", static_cast<std::int32_t>(length_));
  // Bytes beyond the picture have no place in the file.
  const std::uint32_t take = std::min<std::uint32_t>(n, position_ - begin_);
  // With begin_ 54, end_ 1054 and position_ 654, 400 bytes are in and the next go to offset 454.
  writeAt(begin_ + std::uint64_t(end_ - position_), data, take);
  position_ -= take;
  setProgress((end_ - position_) / lineSize_);
  endProgress();
}

// Delivers whole lines only, top first, and returns the bytes stored: 1000 bytes of room and lines
// of 300 give 900, and room for less than a line gives 0.
std::uint32_t CImage::GetBytes(std::uint8_t* dest, std::uint32_t n) {
  need(mode_ == 1 || mode_ == 2, "CImage::GetBytes");
  log_.Log("--IMGMSG: Getting ", n);
  if (mode_ == 1) {
    mode_ = 2;
    position_ = end_;
  }
  const std::uint32_t k = std::min(n / lineSize_, (position_ - begin_) / lineSize_);
  // The k lines lie together in the file, bottom first: one read, then top first in place.
  position_ -= k * lineSize_;
  readAt(position_, dest, std::size_t(k) * lineSize_);
  std::vector<std::uint8_t> tmp(k > 1 ? lineSize_ : 0);
  // The lines swap from both ends towards the middle; taking 0 for j when k is 0 keeps the
  // unsigned index from wrapping.
  for (std::uint32_t i = 0, j = k ? k - 1 : 0; i < j; ++i, --j) {
    std::uint8_t* a = dest + std::size_t(i) * lineSize_;
    std::uint8_t* b = dest + std::size_t(j) * lineSize_;
    std::memcpy(tmp.data(), a, lineSize_);
    std::memcpy(a, b, lineSize_);
    std::memcpy(b, tmp.data(), lineSize_);
  }
  // Back to mode 1 after the last line, so the next call starts again at the top; a caller must
  // count its lines and not wait for a 0.
  if (position_ == begin_) mode_ = 1;
  log_.Log("--IMGMSG: Got bytes.");
  return k * lineSize_;
}

// Returns the picture as a memory block without the 14-byte file header: info header, palette,
// lines. The caller owns the handle. A picture partly read through GetBytes is refused.
platform::twain::TW_HANDLE CImage::GetImage() {
  need(mode_ == 1, "CImage::GetImage");
  log_.Log("--IMGMSG: Getting image.");
  if (transform_ != 0) return TransformToMemory();
  const platform::twain::TW_HANDLE h = platform::twain::TwainAlloc(end_ - 14);
  if (!h) raise(EX_MEMORY, "CImage::GetImage");
  // Nobody else knows the handle yet, so a failed read has to free it here.
  try {
    readAt(14, platform::twain::TwainLock(h).data(), end_ - 14);
  } catch (...) {
    platform::twain::TwainFree(h);
    throw;
  }
  log_.Log("--IMGMSG: Got image.");
  return h;
}

void CImage::CopyToFile(const std::string& path) {
  log_.Log("--IMGMSG: Copying image to file " + path);
  need(mode_ == 1, "CImage::CopyToFile");
  platform::AtomicFile out(path, 0600);
  if (!out.status().isOk()) raise(EX_FILE, "CImage::CopyToFile");
  large_ = end_ > 200000;
  startProgress("Copying...", 100);
  // With the flag set the buffer grows to at most 512 KiB, or just the file's size if that is
  // less; the usual size returns after the copy.
  if (useMemory_) resizeBuffer(std::min<std::uint32_t>(end_, 524288));
  for (std::uint64_t done = 0; done < end_;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - done));
    readAt(done, buffer_.data(), piece);
    if (!out.write(buffer_.data(), piece).isOk()) raise(EX_FILE, "CImage::CopyToFile");
    done += piece;
    // The range set above is 100, so this is a percentage; done has 64 bits, which keeps the
    // product from overflowing.
    setProgress(static_cast<std::int64_t>(done * 100 / end_));
  }
  if (!out.commit().isOk()) raise(EX_FILE, "CImage::CopyToFile");
  endProgress();
  if (useMemory_) resizeBuffer(kImageBufferSize);
  log_.Log("--IMGMSG: Copied image.");
}

void CImage::Info() const {
  if (!log_.Target()) return;
  log_.Log("Image Info:");
  log_.Log(fileName_);
  log_.LogIndented("width:", width_);
  log_.LogIndented("length:", length_);
  log_.LogIndented("bpp:", bpp_);
  log_.LogIndented("interleave:", interleave_);
  log_.LogIndented("transform:", transform_);
}

// The fuller counterpart of Info, which raise writes after the exception's report; the offsets and
// the mode show how far the work had come.
void CImage::Dump() const {
  if (!log_.Target()) return;
  log_.Log("Image Dump:");
  log_.Log(fileName_);
  log_.LogIndented("width:", width_);
  log_.LogIndented("length:", length_);
  log_.LogIndented("line size:", lineSize_);
  log_.LogIndented("bpp:", bpp_);
  log_.LogIndented("cpp:", cpp_);
  log_.LogIndented("interleave:", interleave_);
  log_.LogIndented("plane:", plane_);
  log_.LogIndented("begin:", begin_);
  log_.LogIndented("end:", end_);
  log_.LogIndented("position:", position_);
  log_.LogIndented("write_bytes:", writeBytes_);
  log_.LogIndented("transform:", transform_);
  log_.LogIndented("mode:", mode_);
  log_.LogIndented("use memory:", useMemory_);
  log_.LogIndented("buffer size:", buffer_.size());
}

}  // namespace scansrc
