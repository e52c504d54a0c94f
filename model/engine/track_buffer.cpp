/*
 * Sets aside one file on disk, appends source files to it and gives it back afterwards. Create
 * picks a size from the volume's free space and makes the file; CopyFileToBuffer then writes at
 * writeOffset_, and padZeros goes on from there when a source is shorter than expected; Release
 * clears the name and the offset. Create and each copy open the file anew, so fileName_ and
 * writeOffset_ are what links one call to the next. The free-space function and the music cache
 * sit in one process-wide record shared by all managers.
 */
#include "model/engine/track_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <new>
#include <vector>

#include "model/engine/engine_messages.h"
#include "model/engine/subheaders.h"
#include "platform/core/files.h"
#include "platform/core/unique_fd.h"
#include "platform/core/volume.h"

namespace engine {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;
IMPLEMENT_SERIAL(CTrackbufferMgr, CObject, 1)

namespace {

struct BufferServices {
  FreeSpaceFunction freeSpace;
  TrackBufferCacheSpace* cache = nullptr;
};
BufferServices& bufferServices() {
  static BufferServices s;
  return s;
}

// The volume of a path that may not exist yet: its nearest existing parent's.
std::uint64_t volumeFreeBytes(const std::string& path) {
  std::filesystem::path p = path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
  std::error_code ec;
  // Climbs until something exists. A relative path can shrink to nothing, which counts as "."
  // below, and the root is its own parent, so the test inside ends the loop there.
  while (!p.empty() && !std::filesystem::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  platform::VolumeInfo info;
  return platform::volumeInfo(p.empty() ? std::filesystem::path(".") : p, info).isOk() ? info.freeBytes : 0;
}

std::uint64_t freeBytesOf(const std::string& path) {
  const FreeSpaceFunction& fn = bufferServices().freeSpace;
  return fn ? fn(path) : volumeFreeBytes(path);
}

bool writeAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Reads until `count` bytes are in or the file ends.
bool readRetrying(int fd, std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  // A short read is no error here: the loop asks for the rest, and each round has three attempts
  // of its own. Success with `got` below `count` therefore means that the file ended.
  while (got < count) {
    std::size_t n = 0;
    if (!ReadWithRetry(fd, buffer + got, count - got, n)) return false;
    if (n == 0) break;
    got += n;
  }
  return true;
}

}  // namespace

bool ReadWithRetry(int fd, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A retry first goes back to where the read began; a seek that fails uses up the attempt. On a
    // descriptor that cannot seek, position is -1 and the retry reads without seeking.
    if (attempt > 0 && position >= 0 && ::lseek(fd, position, SEEK_SET) < 0) continue;
    ssize_t n;
    do {
      n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return true;
    }
  }
  return false;
}

CTrackbufferMgr::CTrackbufferMgr()
    : threshold_(static_cast<std::uint32_t>(ProfileInt("Advanced", "TrackBufferThresholdInKB", 100)) * 1024u) {}

void CTrackbufferMgr::SetFreeSpaceFunction(FreeSpaceFunction fn) { bufferServices().freeSpace = std::move(fn); }
void CTrackbufferMgr::SetMusicCache(TrackBufferCacheSpace* cache) { bufferServices().cache = cache; }

void CTrackbufferMgr::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << std::uint16_t{0} << archivedSize_ << threshold_;
    return;
  }
  std::uint16_t version = 0;
  ar >> version;
  if (version != 0) throw CArchiveException(CArchiveException::badSchema, "CTrackbufferMgr");
  ar >> archivedSize_ >> threshold_;
}

int CTrackbufferMgr::Create(std::uint32_t need, std::uint32_t& sizeOut, bool ask) {
  TempFileService& temp = *CurrentEnvironment().temp;
  const std::string where = fileName_.empty() ? temp.GetDirectory() : fileName_;
  // Only nine tenths are counted on. Dividing first keeps the product from overflowing, at the
  // cost of a few bytes.
  std::uint64_t free = freeBytesOf(where) / 10 * 9;

  if (free < need) {
    TrackBufferCacheSpace* cache = bufferServices().cache;
    const std::uint64_t extra = cache && cache->OnSameVolume(where) ? cache->UnlockedBytes() : 0;
    // Example: need 1000, free 600 and extra 300 reach only 900. With `ask` the user is told and
    // nothing is reserved; without it the cache is asked to give up its 300 and the file gets 900
    // bytes.
    if (free + std::min<std::uint64_t>(need - free, extra) < need && ask) {
      ShowMessage(kMsgTempSpaceShort, {FormatByteSize(need), FormatByteSize(free)});
      return kNotEnoughSpace;
    }
    if (extra != 0) {
      if (!cache->FreeSpace(extra)) return kNotEnoughSpace;
      free += extra;
    }
  }

  // At least two bytes, because the tail below is written at size - 2, which must not be negative.
  // Taking the minimum with `need` also keeps the 64-bit free count within 32 bits.
  const std::uint32_t size =
      std::max<std::uint32_t>(2, static_cast<std::uint32_t>(std::min<std::uint64_t>(need, free)));
  if (fileName_.empty()) {
    fileName_ = temp.MakeNewFileName();
    if (fileName_.empty()) {
      ShowMessage(kMsgTempFileNotCreated, {""});
      return kNotCreated;
    }
    // Set before the file is opened, so that Release hands the name back to the temp service even
    // when the open fails.
    fromTempDir_ = 1;
  }
  platform::UniqueFd fd(::open(fileName_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  static const std::uint8_t tail[2] = {'0', 0};
  // Writing the last two bytes stretches the file to its full length without filling it: for a
  // size of 4096 they land at offsets 4094 and 4095.
  if (fd.get() < 0 || ::pwrite(fd.get(), tail, 2, static_cast<off_t>(size) - 2) != 2) {
    ShowMessage(kMsgTempFileNotCreated, {fileName_});
    return kNotCreated;
  }
  created_ = 1;
  size_ = size;
  sizeOut = size;
  return kCreated;
}

int CTrackbufferMgr::Release() {
  if (!fileName_.empty()) {
    // A name from the temp service goes back to that service. A file without that mark is removed
    // only for kKindDeleteOnRelease and otherwise stays on disk.
    if (fromTempDir_) {
      CurrentEnvironment().temp->ReleaseFile(fileName_, ProfileInt("Advanced", "RetainTrackBuffer", 0) != 0);
    } else if (kind_ == kKindDeleteOnRelease) {
      std::error_code ec;
      std::filesystem::remove(fileName_, ec);
    }
  }
  fileName_.clear();
  size_ = kDefaultSize;
  writeOffset_ = 0;
  created_ = 0;
  fromTempDir_ = 0;
  return 1;
}

int CTrackbufferMgr::CopyFileToBuffer(const std::string& path, std::uint32_t expectedSize, ProgressWindow* window,
                                      std::uint32_t fillBytes, DataMode mode, std::uint32_t /*dataBlockSize*/,
                                      bool addSubheaders) {
  // Errors below leave through `fail`, which puts the offset back. Bytes already written stay in
  // the file, and the next copy starts over them.
  const std::uint32_t kept = writeOffset_;
  auto fail = [&](int code) {
    writeOffset_ = kept;
    return code;
  };

  platform::UniqueFd src;

  (void)platform::openRegularFile(path, O_RDONLY, src);
  struct stat st {};
  if (src.get() < 0 || ::fstat(src.get(), &st) != 0) return fail(kCopySourceNotOpened);
  // No O_TRUNC here, since the file may already hold earlier copies; the seek puts this one right
  // after them.
  platform::UniqueFd dst(::open(fileName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (dst.get() < 0 || ::lseek(dst.get(), static_cast<off_t>(writeOffset_), SEEK_SET) < 0)
    return fail(kCopyBufferNotOpened);

  const std::uint64_t actual = static_cast<std::uint64_t>(st.st_size);
  const std::uint32_t copySize = static_cast<std::uint32_t>(std::min<std::uint64_t>(actual, expectedSize));
  // Form 2 data is cut into 2324-byte steps, as its size was counted; each read holds whole steps.
  const bool form2 = mode == kMode2Form2;
  const SubheaderForm form = form2 ? SubheaderForm::form2 : SubheaderForm::form1;
  const std::size_t step = SubheaderStep(form);
  // With 2048-byte steps a read is the full 49152 bytes (24 steps); with 2324-byte steps it is 21
  // steps, 48804 bytes. Only the last read can then end inside a step.
  const std::size_t readSize = kReadSize / step * step;

  std::vector<std::uint8_t> in, converted;
  try {
    in.resize(kReadSize);
    if (addSubheaders) converted.resize(kConversionSize);
  } catch (const std::bad_alloc&) {
    return fail(kCopyNoMemory);
  }

  // The setting is cut to 16 bits and 0 becomes 1, so each round below makes at least one read
  // before it looks at the message queue again.
  const int chunks =
      std::max(1, static_cast<int>(static_cast<std::uint16_t>(ProfileInt("Advanced", "NumberOfChunks", 20))));
  const bool showProgress = window && copySize >= static_cast<std::uint64_t>(chunks) * kReadSize * 2;
  std::uint32_t blocksLeft = (copySize + 2047) / 2048;
  auto report = [&] {
    const std::uint32_t v[1] = {blocksLeft};
    return window->Send(ProgressMessage::kBlocksToCopy, v);
  };

  std::uint32_t copied = 0;
  std::size_t stepUsed = 0;  // bytes of the last step written so far
  int error = kCopyOk;
  while (copied < copySize && error == kCopyOk) {
    // The inner loop copies round after round until a message waits; the outer one pumps it and
    // comes back. Without a window the copy runs through in one go.
    while (copied < copySize && error == kCopyOk && !(window && window->MessageWaiting())) {
      if (showProgress && report() != 0) {
        error = kCopyStopped;
        break;
      }
      for (int i = 0; i < chunks && copied < copySize && error == kCopyOk; ++i) {
        const std::size_t want = std::min<std::size_t>(readSize, copySize - copied);
        std::size_t got = 0;
        if (!readRetrying(src.get(), in.data(), want, got) || got < want) {
          error = kCopyReadFailed;  // also a file that shrank while it was copied
          break;
        }
        copied += static_cast<std::uint32_t>(got);
        const std::uint8_t* data = in.data();
        std::size_t n = got;
        if (addSubheaders) {
          // The end of the file is marked only where the file really ends; a short source goes on
          // in zeros below.
          const bool last = copied == copySize && copySize == expectedSize;
          n = AddSubheaders({in.data(), got}, converted.data(), last, form);
          data = converted.data();
        }
        // Nonzero only after a last read that ends inside a step: 5000 bytes in 2048-byte steps
        // leave 904. padZeros needs it to finish that step before it starts a new one.
        stepUsed = got % step;
        if (!writeAll(dst.get(), data, n)) {
          error = kCopyWriteFailed;
          break;
        }
        // The offset counts what went into the file, subheaders included, while `copied` counts
        // source bytes.
        writeOffset_ += static_cast<std::uint32_t>(n);
      }
      blocksLeft = (copySize - copied) / 2048;
    }
    if (error == kCopyOk && copied < copySize && window && window->MessageWaiting()) window->PumpMessage();
  }
  if (error != kCopyOk) return fail(error);
  blocksLeft = 0;
  if (showProgress) (void)report();
  in = {};
  converted = {};

  if (actual < expectedSize && !padZeros(dst.get(), expectedSize - copySize, addSubheaders, step, stepUsed, form2))
    return fail(kCopyWriteFailed);
  // The fill goes in raw, without subheaders, whatever addSubheaders says.
  if (fillBytes != 0) {
    std::vector<std::uint8_t> zeros;
    try {
      zeros.assign(fillBytes, 0);
    } catch (const std::bad_alloc&) {
      return fail(kCopyNoMemory);
    }
    if (!writeAll(dst.get(), zeros.data(), zeros.size())) return fail(kCopyWriteFailed);
    writeOffset_ += fillBytes;
  }
  return kCopyOk;
}

bool CTrackbufferMgr::padZeros(int fd, std::uint32_t count, bool addSubheaders, std::size_t step, std::size_t stepUsed,
                               bool form2) {
  static const std::uint8_t zeros[kForm2SubheaderStep + kSubheaderSize] = {};
  auto put = [&](const std::uint8_t* data, std::size_t n) {
    if (!writeAll(fd, data, n)) return false;
    writeOffset_ += static_cast<std::uint32_t>(n);
    return true;
  };
  std::uint32_t left = count;
  if (!addSubheaders) {
    while (left > 0) {
      const std::size_t n = std::min<std::size_t>(left, sizeof zeros);
      if (!put(zeros, n)) return false;
      left -= static_cast<std::uint32_t>(n);
    }
    return true;
  }
  // The open step already has its subheader, so only its missing bytes are added. With step 2048,
  // stepUsed 500 and count 3000, 1548 zeros finish it and 1452 remain, which the loop below writes
  // as one short step behind a new subheader.
  if (stepUsed != 0) {
    const std::size_t n = std::min<std::size_t>(left, step - stepUsed);
    if (!put(zeros, n)) return false;
    left -= static_cast<std::uint32_t>(n);
  }
  std::uint8_t block[kForm2SubheaderStep + kSubheaderSize] = {};
  while (left > 0) {
    const std::size_t n = std::min<std::size_t>(left, step);
    MakeSubheader(block, form2 ? SubheaderForm::form2 : SubheaderForm::form1, n < step);
    if (!put(block, kSubheaderSize + n)) return false;
    left -= static_cast<std::uint32_t>(n);
  }
  return true;
}

}  // namespace engine
