/*
 * Keeps a WAVE file's format, chunk layout and data size in memory and does its sample I/O with
 * pread and pwrite relative to the data offset. Open fills these fields from the chunk walk,
 * Create from a fixed header. While data is written only the fields in memory grow; the sizes on
 * disk follow when FinishData runs, directly or from Close. FinishData ends the data at the
 * current position, which reads, writes and seeks all move, so the position must be right before
 * it is called.
 */
#include "apps/waveedit/model/riff_wave_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "apps/waveedit/model/temp_file_list.h"
#include "formats/riff/riff_file.h"
#include "platform/core/byte_order.h"
#include "platform/core/files.h"

namespace waveedit {
namespace le = platform::le;

namespace {
constexpr riff::FourCC kWave = riff::fourcc("WAVE");
constexpr riff::FourCC kFmt = riff::fourcc("fmt ");
constexpr riff::FourCC kData = riff::fourcc("data");

// Guards the one hook that all files share.
std::mutex faultLock;
CRiffWaveFile::WriteFault& faultHook() {
  static CRiffWaveFile::WriteFault hook;
  return hook;
}
}  // namespace

void WaveFormat::encode(std::uint8_t out[16]) const {
  le::put16(out, formatTag);
  le::put16(out + 2, channels);
  le::put32(out + 4, samplesPerSec);
  le::put32(out + 8, avgBytesPerSec);
  le::put16(out + 12, blockAlign);
  le::put16(out + 14, bitsPerSample);
}

WaveFormat WaveFormat::decode(const std::uint8_t in[16]) {
  WaveFormat f;
  f.formatTag = le::get16(in);
  f.channels = le::get16(in + 2);
  f.samplesPerSec = le::get32(in + 4);
  f.avgBytesPerSec = le::get32(in + 8);
  f.blockAlign = le::get16(in + 12);
  f.bitsPerSample = le::get16(in + 14);
  return f;
}

// The block align must be exact because all frame offsets are multiplied by it: stereo at 16 bits
// needs 2 * 16 / 8 = 4. The average byte rate is not checked.
bool WaveFormat::isEditablePcm() const {
  return formatTag == 1 && (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16) &&
         blockAlign == channels * bitsPerSample / 8 && samplesPerSec > 0;
}

// The endOfFile throws here carry error number 0, for which strerror would describe success, so
// that cause has its own text.
CFileException::CFileException(Cause cause, int osError, const std::string& path)
    : std::runtime_error(path + ": " + (cause == endOfFile ? std::string("end of file") : std::strerror(osError))),
      cause_(cause),
      osError_(osError),
      path_(path) {}

void CRiffWaveFile::setWriteFault(WriteFault fault) {
  std::lock_guard<std::mutex> g(faultLock);
  faultHook() = std::move(fault);
}

// The hook runs with the lock held and the mutex is not recursive: a hook must neither write
// through this class nor call setWriteFault.
int CRiffWaveFile::writeFault(const std::string& path) {
  std::lock_guard<std::mutex> g(faultLock);
  return faultHook() ? faultHook()(path) : 0;
}

// Opens nothing. Without a format the record has its defaults but blockAlign_ stays 0 until
// Create, Open or a setter fills it.
CRiffWaveFile::CRiffWaveFile(std::string path, const WaveFormat* format) : path_(std::move(path)) {
  if (format) SetFormat(*format);
}

CRiffWaveFile::~CRiffWaveFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The old descriptor is closed only once the new file is open, so a failed open leaves it in
// place, though the object then counts as read-only.
bool CRiffWaveFile::Create(bool exclusive) {
  readOnly_ = true;
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? (O_EXCL | O_NOFOLLOW) : O_TRUNC);
  int fd = platform::openRegularAt(AT_FDCWD, path_.c_str(), flags, exclusive ? 0600 : 0666);
  if (fd < 0) return false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  readOnly_ = false;
  // The RIFF size starts as 44 - 8 = 36 and the data size as 0; FinishData later overwrites both,
  // at offsets 4 and 40.
  std::uint8_t h[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
  format_.encode(h + 20);
  std::memcpy(h + 36, "data", 4);
  try {
    writeAt(0, h, sizeof h);
  } catch (const CFileException&) {
    return false;
  }
  blockAlign_ = format_.blockAlign;
  dataOffset_ = 44;
  dataSize_ = 0;
  dataChunkSize_ = 0;
  position_ = 0;
  riffEnd_ = 44;
  // Header offsets, not body offsets: the format body starts at 12 + 8 = 20, the samples at 36 + 8
  // = 44.
  chunks_ = {{kFmt, 12, 16}, {kData, 36, 0}};
  formatExtra_.clear();
  dataChunkOpen_ = true;
  return true;
}

bool CRiffWaveFile::Exists() const {
  struct stat st;
  return ::stat(path_.c_str(), &st) == 0;
}

// A file that is already gone counts as deleted. The list entry goes even when unlink fails, and
// the result is taken first so that this call cannot disturb errno.
bool CRiffWaveFile::Delete() {
  bool ok = ::unlink(path_.c_str()) == 0 || errno == ENOENT;
  RemoveTempFileEntries(path_);
  return ok;
}

// Only chooses between two error texts after the form could not be entered. O_NONBLOCK keeps the
// open from waiting for a writer when the path is a FIFO.
bool CRiffWaveFile::hasWaveHeader() const {
  // "RIFF", a size, "WAVE": what a WAV file starts with, whatever follows.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char head[12] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t r = ::read(fd, head + got, sizeof head - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return got == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// Collects everything in locals and assigns the members after the last check, so a failed parse
// changes nothing but openError_.
bool CRiffWaveFile::parse() {
  const auto fail = [this](const char* why) {
    openError_ = why;
    return false;
  };
  std::unique_ptr<riff::RiffFile> file;
  if (!riff::RiffFile::open(path_, riff::OpenMode::read, file)) return fail("it cannot be read");
  riff::ChunkInfo form;
  if (!file->descend(riff::Find{riff::kRiff, kWave}, &form))
    return fail(hasWaveHeader() ? "it is damaged or cut short" : "it is not a RIFF WAVE file");
  std::vector<Chunk> chunks;
  bool haveFmt = false, haveData = false;
  WaveFormat fmt;
  std::vector<std::uint8_t> extra;
  std::uint32_t dataSize = 0, dataOffset = 0;
  for (;;) {
    riff::ChunkInfo c;
    platform::Result r = file->descend(&c);
    // Running out of chunks is the normal end of the walk; any other failure means a broken file.
    if (r.code() == platform::Errc::notFound) break;
    if (!r) return fail("it is damaged or cut short");
    // A chunk header is 8 bytes, id and size, directly before the data.
    chunks.push_back({c.id, c.dataOffset - 8, c.size});
    // The first format chunk and the first data chunk count. Later ones are still listed in
    // chunks, so dataIsLast sees them.
    if (c.id == kFmt && !haveFmt) {
      if (c.size < 16) return fail("its format chunk is damaged");
      std::uint8_t body[16];
      if (!file->readExact(body)) return fail("it is damaged or cut short");
      fmt = WaveFormat::decode(body);
      extra.clear();
      if (c.size > 16 && !file->readRest(extra, 1 << 16)) return fail("its format chunk is damaged");
      haveFmt = true;
    } else if (c.id == kData && !haveData) {
      dataSize = c.size;
      dataOffset = static_cast<std::uint32_t>(c.dataOffset);
      haveData = true;
    }
    // Leaves this chunk, read or not, so that the next descend finds its sibling rather than
    // something inside it.
    if (!file->ascend()) return fail("it is damaged or cut short");
  }
  if (!haveFmt) return fail("it has no format chunk");
  if (!haveData) return fail("it has no sound data");
  if (!fmt.isEditablePcm()) return fail("its sound is not 8- or 16-bit PCM in one or two channels");
  format_ = fmt;
  blockAlign_ = fmt.blockAlign;
  dataSize_ = dataSize;
  dataChunkSize_ = dataSize;
  dataOffset_ = dataOffset;
  riffEnd_ = form.end();
  chunks_ = std::move(chunks);
  formatExtra_ = std::move(extra);
  position_ = 0;
  return true;
}

bool CRiffWaveFile::Open() {
  readOnly_ = true;
  openError_.clear();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  int fd = platform::openRegularAt(AT_FDCWD, path_.c_str(), O_RDWR);
  bool writable = fd >= 0;
  // Any failure to open for writing leads to this second try, and the error reported is the one
  // from here.
  if (!writable) fd = platform::openRegularAt(AT_FDCWD, path_.c_str(), O_RDONLY);
  if (fd < 0) {
    const int e = errno;
    openError_ = e == EINVAL || e == EISDIR ? "it is not a regular file" : std::strerror(e);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    openError_ = std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // A file without any write permission bit counts as read-only even for a user who may write it.
  readOnly_ = !writable || (st.st_mode & 0222) == 0;
  // The file already has its sizes, so Close must not rewrite them unless the chunk is opened
  // again.
  dataChunkOpen_ = false;
  if (!parse()) {
    ::close(fd_);
    fd_ = -1;
    readOnly_ = true;
    return false;
  }
  return true;
}

// An open descriptor stays usable, since it refers to the file and not to its name. An existing
// file at newPath is replaced.
bool CRiffWaveFile::Rename(const std::string& newPath) {
  if (::rename(path_.c_str(), newPath.c_str()) != 0) return false;
  path_ = newPath;
  return true;
}

// The data chunk's own header lies 8 bytes before dataOffset_, so it never counts as a follower.
bool CRiffWaveFile::dataIsLast() const {
  for (const Chunk& c : chunks_)
    if (c.headerOffset > dataOffset_) return false;
  return true;
}

void CRiffWaveFile::writeAt(std::uint64_t offset, const void* data, std::size_t n) {
  if (fd_ < 0) throw CFileException(CFileException::generic, EBADF, path_);
  // Asked once per call, before any byte is written, and mapped to the same causes as a real
  // failure.
  if (int e = writeFault(path_))
    throw CFileException(e == ENOSPC ? CFileException::diskFull : CFileException::generic, e, path_);
  const auto* p = static_cast<const std::uint8_t*>(data);
  // pwrite may take only part of the bytes, so the rest is sent from where it stopped. A throw can
  // therefore leave the first part written.
  while (n > 0) {
    ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      throw CFileException(e == ENOSPC ? CFileException::diskFull : CFileException::generic, e, path_);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
}

// Fills the whole buffer in every case. With 10 frames of 4 bytes, asking for 5 from frame 8 reads
// 8 bytes, sets the other 12 to silence and returns 2. A read error ends the loop like the end of
// the file and shows only as a smaller count.
std::uint32_t CRiffWaveFile::ReadFrames(void* buffer, std::uint32_t first, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::uint64_t want = std::uint64_t{count} * blockAlign_;
  const std::uint64_t start = std::uint64_t{first} * blockAlign_;
  // Never past the data: what follows it is other chunks, not samples.
  std::uint64_t avail = start < dataSize_ ? std::min<std::uint64_t>(want, dataSize_ - start) : 0;
  std::uint64_t got = 0;
  while (fd_ >= 0 && got < avail) {
    ssize_t r = ::pread(fd_, out + got, avail - got, static_cast<off_t>(dataOffset_ + start + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::uint64_t>(r);
  }
  // Drops a frame that was read in part; the silence below overwrites its bytes.
  got -= got % (blockAlign_ ? blockAlign_ : 1);
  std::memset(out + got, format_.bitsPerSample == 8 ? 0x80 : 0, want - got);
  position_ = start + got;
  return blockAlign_ ? static_cast<std::uint32_t>(got / blockAlign_) : 0;
}

void CRiffWaveFile::WriteFrames(const void* data, std::uint32_t first, std::uint32_t count) {
  const std::uint64_t start = std::uint64_t{first} * blockAlign_;
  const std::uint64_t bytes = std::uint64_t{count} * blockAlign_;
  try {
    // Writing may start inside the data or exactly at its end, but not leave a gap: with 100 bytes
    // of data, start 100 passes and 104 throws.
    if (appendOnly_ && start > dataSize_) throw CFileException(CFileException::endOfFile, 0, path_);
    // Growing into a chunk that follows the data would overwrite it.
    if (start + bytes > dataChunkSize_ && start + bytes > dataSize_ && !dataChunkOpen_ && !dataIsLast())
      throw CFileException(CFileException::endOfFile, 0, path_);
    // Chunk sizes are 32-bit, so the end of the data must fit too; this check also makes the
    // narrowing of dataSize_ below lossless.
    if (start + bytes > 0xFFFFFFFFull - dataOffset_) throw CFileException(CFileException::diskFull, EFBIG, path_);
    writeAt(dataOffset_ + start, data, bytes);
    // Rewriting frames inside the data never shrinks it.
    dataSize_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(dataSize_, start + bytes));
    position_ = start + bytes;
  } catch (...) {
    // Back to the end of the data known to be written, so that a FinishData after the failure does
    // not count the failed part.
    position_ = dataSize_;
    throw;
  }
}

// Is not limited to the data size and adds no silence; 0 means the end of the file.
long CRiffWaveFile::ReadRaw(void* buffer, std::uint32_t bytes) {
  if (fd_ < 0) return -1;
  ssize_t r = ::pread(fd_, buffer, bytes, static_cast<off_t>(dataOffset_ + position_));
  if (r < 0) return -1;
  position_ += static_cast<std::uint64_t>(r);
  return static_cast<long>(r);
}

// Moves the position but not dataSize_. While the data chunk is open, call FinishData before
// Close, which would go back to dataSize_ and cut these bytes off.
std::uint32_t CRiffWaveFile::WriteRaw(const void* data, std::uint32_t bytes) {
  writeAt(dataOffset_ + position_, data, bytes);
  position_ += bytes;
  return bytes;
}

// Overwrites the 16 bytes in place, so no chunk moves and any extra format bytes stay as they are.
void CRiffWaveFile::WriteFormatChunk() {
  for (const Chunk& c : chunks_)
    if (c.id == kFmt && c.size >= 16) {
      std::uint8_t body[16];
      format_.encode(body);
      writeAt(c.headerOffset + 8, body, 16);
      return;
    }
  throw CFileException(CFileException::generic, 0, path_);
}

void CRiffWaveFile::FinishData() {
  if (fd_ < 0) throw CFileException(CFileException::generic, EBADF, path_);
  // Leaves room for one pad byte below the 32-bit limit.
  const std::uint64_t size = std::min<std::uint64_t>(position_, 0xFFFFFFFFull - dataOffset_ - 1);
  const bool last = dataChunkOpen_ || dataIsLast();
  // A data chunk with chunks after it keeps its length: they cannot move here.
  if (!last && size != dataChunkSize_) throw CFileException(CFileException::endOfFile, 0, path_);
  std::uint8_t b4[4];
  le::put32(b4, static_cast<std::uint32_t>(size));
  writeAt(dataOffset_ - 4, b4, 4);
  if (last) {
    std::uint64_t end = dataOffset_ + size;
    // RIFF chunks start at even offsets. For 5 bytes at offset 44 the data ends at 49, the pad
    // makes it 50, and the RIFF size becomes 42, while the data size stays 5 without the pad.
    if (size & 1) {
      const std::uint8_t pad = 0;
      writeAt(end, &pad, 1);
      ++end;
    }
    // Removes what an earlier, longer version of the data left behind the new end.
    if (::ftruncate(fd_, static_cast<off_t>(end)) != 0) throw CFileException(CFileException::generic, errno, path_);
    le::put32(b4, static_cast<std::uint32_t>(end - 8));
    writeAt(4, b4, 4);
    riffEnd_ = end;
  }
  // The fields change only after all writes succeeded; after a throw an open chunk is still marked
  // open.
  dataSize_ = static_cast<std::uint32_t>(size);
  dataChunkSize_ = dataSize_;
  for (Chunk& c : chunks_)
    if (c.headerOffset + 8 == dataOffset_) c.size = dataSize_;
  dataChunkOpen_ = false;
}

void CRiffWaveFile::Close() {
  if (fd_ < 0) return;
  if (dataChunkOpen_) {
    // Reads and seeks may have moved the position, and FinishData would cut the file there.
    position_ = dataSize_;
    try {
      FinishData();
    } catch (...) {
      ::close(fd_);
      // The descriptor is given up even when the sizes could not be written, so nothing leaks and
      // a second Close does nothing.
      fd_ = -1;
      throw;
    }
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace waveedit
