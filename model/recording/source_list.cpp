/*
 * Stores the source pieces of a track as packed entries of varying length, in a memory buffer or
 * in a temporary file, and hands them to the track writer. Append converts a piece's offsets to
 * the writer's form, packs it and adds it at the end; ReadEntry finds an entry by walking the
 * length fields and unpacks it. Both stores share the base class's byte total and its cached
 * place, which lets reads in rising order go on from the last entry found. FillSource passes on
 * the buffer's handle or the file's name with the entry count, so it belongs after the last
 * Append.
 */
#include "model/recording/source_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/core/byte_order.h"
#include "platform/core/handle_table.h"

namespace recording {
namespace {

using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

// The shortest entry has an empty name: the head and the name's zero byte.
constexpr std::size_t kMinEntry = kSourceEntryHeadSize + 1;

// The length field of an entry at `place` of a store of `size` bytes; 0 when it is not sound.
std::size_t soundLength(const std::uint8_t* lengthField, std::size_t place, std::size_t size) {
  // `place` must not exceed `size`, or the subtraction wraps. Refusing lengths below the minimum
  // also means that every step of a walk moves forward.
  const std::size_t n = get16(lengthField);
  return n >= kMinEntry && n <= size - place ? n : 0;
}

}  // namespace

WriterOffsets ToWriterOffsets(const engine::SourceDescriptor& p) {
  WriterOffsets w{p.end, p.padTo};
  constexpr std::uint32_t kDeviceSource =
      engine::kPieceMode1FromDrive | engine::kPieceAudioFromDrive | engine::kPieceRawMode2FromDrive;
  // Offsets stay as they are for pieces outside a Mode 2 run and for pieces read from a drive. A
  // piece that ends before its start is left alone too, since the lengths below would wrap.
  if (!(p.flags & engine::kPieceMode2Run) || (p.flags & kDeviceSource) || p.end < p.start) return w;
  const std::uint32_t block = (p.submode & 0x20) ? 2332 : 2056;
  const std::uint32_t data = block - kSubheaderBytes;
  // An end of padding below the piece's end means no padding, so the larger of the two counts.
  const std::uint32_t span = std::max(p.end, p.padTo) - p.start;  // the disc bytes the piece fills
  const std::uint32_t blocks = span / block + (span % block ? 1 : 0);
  const std::uint32_t held = p.end - p.start;
  if (p.flags & kWriterInsertsSubheaders) {
    // The source holds user data only: each block's subheader is not in the file.
    const std::uint32_t rest = held % block;
    // A last block holding no more than its subheader adds no user data; the test also keeps the
    // subtraction from wrapping.
    const std::uint32_t userData = held / block * data + (rest > kSubheaderBytes ? rest - kSubheaderBytes : 0);
    const std::uint32_t dataBlocks = userData / data + (userData % data ? 1 : 0);
    // Example with 8-byte subheaders and 2056-byte blocks: start 0, end 5000 and padTo 8224 span 4
    // blocks. Two whole blocks and a rest of 888 give 2 * 2048 + 880 = 4976 bytes of user data in
    // 3 blocks, so end becomes 4976 and padTo 4976 + 2048 = 7024.
    w.end = p.start + userData;
    w.padTo = w.end + (blocks > dataBlocks ? blocks - dataBlocks : 0) * data;
    return w;
  }
  // The source holds whole sectors; zeros up to the next block boundary stay plain bytes, whole
  // blocks of padding become user data the writer wraps in subheaders.
  const std::uint32_t fill = held % block ? block - held % block : 0;
  const std::uint32_t heldBlocks = held / block + (fill ? 1 : 0);
  // The same piece here keeps its end of 5000: fill is 1168, the boundary lies at 6168, and the
  // one whole block of padding makes padTo 6168 + 2048 = 8216. Padding that stops at or before the
  // boundary is not changed.
  if (p.padTo > p.end + fill) w.padTo = p.end + fill + (blocks - heldBlocks) * data;
  return w;
}

bool PackSourceEntry(const engine::SourceDescriptor& p, std::vector<std::uint8_t>& out) {
  out.clear();
  // The entry's length must fit its 16-bit field, so the name is bounded first. A refused piece
  // leaves `out` empty.
  if (p.fileName.size() > kMaxSourceNameBytes) return false;
  // The zero fill supplies the name's closing zero byte, which the copy below leaves out and
  // UnpackSourceEntry insists on.
  out.assign(kSourceEntryHeadSize + p.fileName.size() + 1, 0);
  std::uint8_t* e = out.data();
  const WriterOffsets w = ToWriterOffsets(p);
  put16(e + 0, std::uint16_t(out.size()));
  put32(e + 2, p.start);
  put32(e + 6, w.end);
  put32(e + 10, w.padTo);
  put32(e + 14, p.flags);
  put16(e + 18, p.sourceBlockSize);
  e[20] = p.file;
  e[21] = p.channel;
  e[22] = p.submode;
  e[23] = p.coding;
  std::memcpy(e + kSourceEntryHeadSize, p.fileName.data(), p.fileName.size());
  return true;
}

// Returns the entry's length, or 0 with `p` untouched when the entry is not sound. The end and
// padTo it gives are the stored writer offsets; they are not turned back into those of the
// appended piece.
std::size_t UnpackSourceEntry(std::span<const std::uint8_t> bytes, engine::SourceDescriptor& p) {
  if (bytes.size() < kMinEntry) return 0;
  const std::size_t n = soundLength(bytes.data(), 0, bytes.size());
  if (!n) return 0;
  const auto* name = reinterpret_cast<const char*>(bytes.data() + kSourceEntryHeadSize);
  const std::size_t nameRoom = n - kSourceEntryHeadSize;
  const std::size_t nameLength = strnlen(name, nameRoom);
  if (nameLength == nameRoom) return 0;  // no zero byte inside the entry
  p.fileName.assign(name, nameLength);
  p.start = get32(bytes.data() + 2);
  p.end = get32(bytes.data() + 6);
  p.padTo = get32(bytes.data() + 10);
  p.flags = get32(bytes.data() + 14);
  p.sourceBlockSize = get16(bytes.data() + 18);
  p.file = bytes[20];
  p.channel = bytes[21];
  p.submode = bytes[22];
  p.coding = bytes[23];
  return n;
}

// ---- the abstract store

int CDumpStream::Append(const engine::SourceDescriptor& p) {
  // Counts disc bytes by the piece's own offsets, not the writer's: start 0, end 5000 and padTo
  // 8224 add 8224. The stores call this last, so a failed append leaves the total alone.
  byteTotal_ += std::max(p.end, p.padTo) - p.start;
  return 1;
}

void CDumpStream::Reset() {
  byteTotal_ = 0;
  // The cached place is an offset into the old entries and must go with them, or the next walk
  // would start in the middle of new ones.
  cachedIndex_ = -1;
  cachedPlace_ = 0;
}

// ---- memory store

CMemSourceList::CMemSourceList(std::size_t capacity) {
  capacity_ = capacity ? capacity : kDefaultCapacity;
  buffer_.reset(new (std::nothrow) std::uint8_t[capacity_]);
  if (!buffer_) {
    capacity_ = 0;
    memoryFailure_ = true;
  }
}

std::unique_ptr<CMemSourceList> CMemSourceList::FromBytes(std::span<const std::uint8_t> bytes, std::uint16_t count) {
  auto list = std::make_unique<CMemSourceList>(bytes.size());
  if (!list->IsValid()) return list;
  // The bytes are taken over unchecked; the reads test each length as they reach it. Empty input
  // still gets a buffer, of the default capacity.
  if (!bytes.empty()) std::memcpy(list->buffer_.get(), bytes.data(), bytes.size());
  list->fill_ = bytes.size();
  list->count_ = count;
  return list;
}

CMemSourceList::~CMemSourceList() { releaseHandle(); }

void CMemSourceList::releaseHandle() {
  // The handle stands for an address range inside the buffer, so it has to be removed before that
  // buffer is freed or replaced.
  if (handle_) platform::HandleTable::process().remove(handle_);
  handle_ = 0;
}

int CMemSourceList::Append(const engine::SourceDescriptor& p) {
  std::vector<std::uint8_t> entry;
  if (!buffer_ || !PackSourceEntry(p, entry)) return 0;
  if (capacity_ - fill_ < entry.size()) {
    // Rounds up to whole growth units, so one step always makes enough room: an entry one byte
    // longer than a unit adds two units.
    const std::size_t grow = (entry.size() + kGrowthUnit - 1) / kGrowthUnit * kGrowthUnit;
    std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[capacity_ + grow]);
    // The old buffer is still in place here, so a failed growth loses only the new entry.
    if (!bigger) {
      memoryFailure_ = true;
      return 0;
    }
    std::memcpy(bigger.get(), buffer_.get(), fill_);
    releaseHandle();
    buffer_ = std::move(bigger);
    capacity_ += grow;
  }
  std::memcpy(buffer_.get() + fill_, entry.data(), entry.size());
  fill_ += entry.size();
  ++count_;
  releaseHandle();  // the handed-out range no longer covers the list
  return CDumpStream::Append(p);
}

int CMemSourceList::ReadFirst(engine::SourceDescriptor& p) {
  if (!count_ || !buffer_) return 0;
  return UnpackSourceEntry(Bytes(), p) ? 1 : 0;
}

int CMemSourceList::ReadEntry(std::uint16_t index, engine::SourceDescriptor& p) {
  walkSteps_ = 0;
  if (index >= count_ || !buffer_) return 0;
  std::size_t place = 0;
  std::uint16_t at = 0;
  // Resumes at the cached entry unless the index lies before it. With entry 5 cached, reading 7
  // takes two steps, while reading 4 takes four from the start. Append leaves the cache valid
  // because earlier entries keep their offsets.
  if (cachedIndex_ >= 0 && index >= cachedIndex_) {
    place = cachedPlace_;
    at = std::uint16_t(cachedIndex_);
  }
  while (at < index) {
    if (fill_ - place < 2) return 0;
    const std::size_t n = soundLength(buffer_.get() + place, place, fill_);
    if (!n) return 0;
    place += n;
    ++at;
    ++walkSteps_;
  }
  if (!UnpackSourceEntry(Bytes().subspan(place), p)) return 0;
  // Set only after a sound read, so a failed one leaves the earlier cached place usable.
  cachedIndex_ = index;
  cachedPlace_ = place;
  return 1;
}

void CMemSourceList::Reset() {
  releaseHandle();
  buffer_.reset(new (std::nothrow) std::uint8_t[kDefaultCapacity]);
  // If the new buffer cannot be had, the capacity is 0 and Append refuses pieces.
  capacity_ = buffer_ ? kDefaultCapacity : 0;
  fill_ = 0;
  count_ = 0;
  CDumpStream::Reset();
}

void CMemSourceList::FillSource(common::TrackWriterSource& source) {
  // The handle is made once and reused until Append or Reset removes it; a source filled earlier
  // then holds a handle that is no longer valid.
  if (!handle_ && buffer_) handle_ = platform::HandleTable::process().addRange(buffer_.get(), fill_);
  source.SetBufferSource(handle_);
  source.sourceCount = count_;
}

// ---- file store

CFileSourceList::CFileSourceList(engine::TempFileService& temp) : temp_(temp) {
  name_ = temp_.MakeNewFileName();
  if (name_.empty()) return;
  // The folder has just created the file; an older file of that name must not leave its bytes
  // behind the new entries.
  fd_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

CFileSourceList::~CFileSourceList() {
  // The descriptor is closed before the file is given back to the service.
  Close();
  if (name_.empty()) return;
  temp_.ReleaseFile(name_, engine::ProfileInt("Advanced", "DumpSourceList", 0) != 0);
}

bool CFileSourceList::readAt(std::size_t place, std::uint8_t* p, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    // A read may return fewer bytes than asked for, so the loop goes on from what it has; the end
    // of the file before `n` bytes counts as failure.
    const ssize_t got = ::pread(fd_, p + done, n - done, off_t(place + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += std::size_t(got);
  }
  return true;
}

int CFileSourceList::Append(const engine::SourceDescriptor& p) {
  std::vector<std::uint8_t> entry;
  if (fd_ < 0 || !PackSourceEntry(p, entry)) return 0;
  std::size_t done = 0;
  while (done < entry.size()) {
    const ssize_t n = ::pwrite(fd_, entry.data() + done, entry.size() - done, off_t(end_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The driver reads the file to its end: no half entry may stay behind.
      (void)::ftruncate(fd_, off_t(end_));
      return 0;
    }
    done += std::size_t(n);
  }
  // Moves on only once the whole entry is written, so the next append after a failure starts at
  // the same offset.
  end_ += entry.size();
  ++count_;
  return CDumpStream::Append(p);
}

int CFileSourceList::ReadFirst(engine::SourceDescriptor& p) {
  if (!count_) return 0;
  walkSteps_ = 0;
  // Unlike the memory store's, this read moves the cached place back to the first entry.
  const int ok = ReadEntry(0, p);
  return ok;
}

int CFileSourceList::ReadEntry(std::uint16_t index, engine::SourceDescriptor& p) {
  walkSteps_ = 0;
  if (index >= count_ || fd_ < 0) return 0;
  // The bounds come from the file's present size, not from end_, so a file cut short makes the
  // read fail.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  const auto size = std::size_t(st.st_size);
  std::size_t place = 0;
  std::uint16_t at = 0;
  if (cachedIndex_ >= 0 && index >= cachedIndex_) {
    place = cachedPlace_;
    at = std::uint16_t(cachedIndex_);
  }
  std::uint8_t length[2];
  for (;;) {
    // `place` may be a cached offset beyond a file that has shrunk; testing it first keeps the
    // subtraction from wrapping.
    if (place > size || size - place < 2 || !readAt(place, length, 2)) return 0;
    const std::size_t n = soundLength(length, place, size);
    if (!n) return 0;
    if (at == index) {
      std::vector<std::uint8_t> entry(n);
      if (!readAt(place, entry.data(), n) || !UnpackSourceEntry(entry, p)) return 0;
      break;
    }
    place += n;
    ++at;
    ++walkSteps_;
  }
  cachedIndex_ = index;
  cachedPlace_ = place;
  return 1;
}

void CFileSourceList::Reset() {
  if (fd_ >= 0) (void)::ftruncate(fd_, 0);
  end_ = 0;
  count_ = 0;
  CDumpStream::Reset();
}

int CFileSourceList::Close() {
  // The count, end and name stay, so Reopen can carry on with the same list; until then Append and
  // ReadEntry answer 0.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return 1;
}

int CFileSourceList::Reopen() {
  Close();
  if (name_.empty()) return 0;
  // Opened without creating or truncating: the entries survive, and a file that has gone makes
  // this fail.
  fd_ = ::open(name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  cachedIndex_ = -1;
  return fd_ >= 0 ? 1 : 0;
}

void CFileSourceList::FillSource(common::TrackWriterSource& source) {
  // The source gets the name, not the descriptor, so this also works after Close.
  source.SetSourceFile(name_);
  source.sourceCount = count_;
}

}  // namespace recording
