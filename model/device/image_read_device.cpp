/*
 * Serves block reads and disc queries from an image that is either an open file or a byte vector,
 * chosen by the constructor. Both forms share size_, from which Read takes its bounds and the
 * media information its block count. The list of session starts is never empty after construction,
 * and ReadToc makes one track and one session from each start.
 */
#include "model/device/image_read_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/files.h"

namespace device {

ImageReadDevice::ImageReadDevice(const std::filesystem::path& image, std::vector<std::uint32_t> sessionStarts)
    : TargetDevice(false), sessions_(std::move(sessionStarts)) {
  // If the size cannot be read, the descriptor is closed too, so IsValid answers false and size_
  // stays 0.
  struct stat st {};
  if (platform::openRegularFile(image, O_RDONLY, fd_) && ::fstat(fd_.get(), &st) == 0) {
    size_ = static_cast<std::uint64_t>(st.st_size);
  } else {
    fd_.reset();
  }
  if (sessions_.empty()) sessions_.push_back(0);
}

// Members are initialized in declaration order, bytes_ before size_, so size_ counts the bytes
// already moved in.
ImageReadDevice::ImageReadDevice(std::vector<std::uint8_t> bytes, std::vector<std::uint32_t> sessionStarts)
    : TargetDevice(false),
      bytes_(std::move(bytes)),
      memory_(true),
      size_(bytes_.size()),
      sessions_(std::move(sessionStarts)) {
  if (sessions_.empty()) sessions_.push_back(0);
}

bool ImageReadDevice::Read(std::uint32_t firstBlock, std::uint32_t count, void* buffer) {
  ++readCalls_;
  if (!IsValid() || !buffer) return false;
  const std::uint64_t begin = std::uint64_t(firstBlock) * kBlockSize;
  const std::uint64_t length = std::uint64_t(count) * kBlockSize;
  // Testing begin first keeps size_ - begin from wrapping. In a 5000-byte image, block 2 begins at
  // 4096 with 904 bytes left: one block (2048 <= 904 + 2047) passes and gets 1144 zeros behind it,
  // two blocks (4096) fail.
  if (begin >= size_ || length > size_ - begin + (kBlockSize - 1)) return false;
  const std::uint64_t available = std::min(length, size_ - begin);
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (memory_) {
    std::memcpy(out, bytes_.data() + begin, available);
  } else {
    std::uint64_t done = 0;
    while (done < available) {
      const ssize_t got = ::pread(fd_.get(), out + done, available - done, static_cast<off_t>(begin + done));
      if (got < 0 && errno == EINTR) continue;
      // pread may deliver less than asked, hence the loop; 0 means the file ended before the size
      // taken at opening.
      if (got <= 0) return false;
      done += static_cast<std::uint64_t>(got);
    }
  }
  std::memset(out + available, 0, length - available);
  return true;
}

void ImageReadDevice::GetDriveCaps(DriveCaps& out) {
  out = DriveCaps{};
  out.flags = kCapSessionClose;
  out.moreFlags = 0x0002;
}

void ImageReadDevice::GetMediaInfo(CMediaInfo& out) {
  out = CMediaInfo{};
  out.blocks = imageBlocks();
  out.firstTrack = out.firstSession = 1;
  out.lastTrack = out.lastSession = static_cast<std::uint8_t>(std::min<std::size_t>(sessions_.size(), 99));
  out.discKind = 1;
}

int ImageReadDevice::ConfirmMedia(CMediaInfo& out, std::uint32_t, int) {
  GetMediaInfo(out);
  return IsValid() ? 0 : 1;
}

bool ImageReadDevice::ReadToc(CDiscToc& out) {
  out.Clear();
  if (!IsValid()) return false;
  std::uint8_t number = 1;
  for (std::uint32_t start : sessions_) {
    auto track = std::make_unique<CTocTrack>();
    track->number = number;
    track->control = 0x40;
    track->start = start;
    auto session = std::make_unique<CTocSession>();
    session->byte0 = number;
    session->value0 = start;
    if (!out.AddTrack(std::move(track)) || !out.AddSession(std::move(session))) break;
    ++number;
  }
  return true;
}

}  // namespace device
