#pragma once
// Source-list stores: one track's list of source pieces in the packed form the recorder driver's
// track writer reads unchanged, held in memory or in a file of the program's numbered temporary
// folder. A track's sources fill a store directly through the engine's PieceSink.
//
// Packed entry, little-endian, no padding; entries follow each other without gaps (end and pad-to
// in the writer's offsets, see ToWriterOffsets):
//   0 u16 entry length (24 + name bytes + 1)   2 u32 start   6 u32 end   10 u32 pad-to size
//   14 u32 flags   18 u16 source block size   20..23 CD-XA subheader (file, channel, submode,
//   coding)   24 the file name and its zero byte
// Readers trust no length: an entry shorter than 25 bytes, one reaching past the store's end and
// a name without its zero byte fail the read.
//
// A store is used by one thread at a time; the driver reads it only after the output closed it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/device/track_writer_source.h"
#include "model/engine/engine_env.h"
#include "model/engine/track_resource.h"

namespace recording {

inline constexpr std::size_t kSourceEntryHeadSize = 24;
// The longest name whose entry length still fits its u16 field.
inline constexpr std::size_t kMaxSourceNameBytes = 0xFFFF - kSourceEntryHeadSize - 1;

// A piece counts its offsets in the disc's bytes (a Mode 2 block with its 8-byte subheader). The
// track writer counts the data of an entry it inserts subheaders into, and any Mode 2 padding
// past the source's last block, in user-data bytes (2048 for Form 1, 2324 for Form 2 per block):
// the offsets the packed entry carries, so the writer makes exactly the blocks the piece fills.
inline constexpr std::uint32_t kSubheaderBytes = 8;
inline constexpr std::uint32_t kWriterInsertsSubheaders = 0x0008;
struct WriterOffsets {
  std::uint32_t end, padTo;
};
WriterOffsets ToWriterOffsets(const engine::SourceDescriptor& piece);

// The packed entry, in the writer's offsets; false (and `out` empty) when the name is too long for it.
bool PackSourceEntry(const engine::SourceDescriptor& piece, std::vector<std::uint8_t>& out);
// The entry at the start of `bytes`: its length, or 0 when it is not a sound entry.
std::size_t UnpackSourceEntry(std::span<const std::uint8_t> bytes, engine::SourceDescriptor& piece);

// The abstract store: the byte total of the list (for every entry the larger of end and pad-to
// size, less the start) and the cached read position that makes sequential reading one step per
// entry.
class CDumpStream : public engine::PieceSink {
 public:
  CDumpStream() = default;
  ~CDumpStream() override = default;
  CDumpStream(const CDumpStream&) = delete;
  CDumpStream& operator=(const CDumpStream&) = delete;

  virtual int IsValid() const = 0;
  virtual std::uint16_t GetCount() const = 0;
  // 1 and the first entry; 0 when the list is empty or unreadable.
  virtual int ReadFirst(engine::SourceDescriptor& piece) = 0;
  // 1 and entry `index` (from 0); 0 past the count or for an unreadable entry.
  virtual int ReadEntry(std::uint16_t index, engine::SourceDescriptor& piece) = 0;
  virtual int IsInMemory() const = 0;
  // 1 when the entry was taken. The base counts it into the byte total.
  virtual int Append(const engine::SourceDescriptor& piece);
  // Empties the list.
  virtual void Reset();
  virtual int Reopen() { return 1; }
  virtual int Close() { return 1; }
  // Points the track's source record at this list, with the entry count.
  virtual void FillSource(common::TrackWriterSource& source) = 0;

  std::uint32_t GetByteTotal() const { return byteTotal_; }
  // Entries the last ReadEntry stepped over before it reached its entry.
  std::uint16_t LastWalkSteps() const { return walkSteps_; }

  // PieceSink.
  bool AddSource(const engine::SourceDescriptor& piece) override { return Append(piece) != 0; }
  bool WasMemoryFailure() const override { return memoryFailure_; }

 protected:
  // The cached read position: the index and place of the entry read last (index -1: none).
  int cachedIndex_ = -1;
  std::size_t cachedPlace_ = 0;
  std::uint16_t walkSteps_ = 0;
  bool memoryFailure_ = false;

 private:
  std::uint32_t byteTotal_ = 0;
};

class CMemSourceList : public CDumpStream {
 public:
  static constexpr std::size_t kDefaultCapacity = 256;
  static constexpr std::size_t kGrowthUnit = 256;

  // A buffer of `capacity` bytes (256 for 0); not valid when it cannot be had.
  explicit CMemSourceList(std::size_t capacity);
  // A store over bytes made elsewhere, holding `count` entries (readers check them).
  static std::unique_ptr<CMemSourceList> FromBytes(std::span<const std::uint8_t> bytes, std::uint16_t count);
  ~CMemSourceList() override;

  int IsValid() const override { return buffer_ != nullptr; }
  std::uint16_t GetCount() const override { return count_; }
  int ReadFirst(engine::SourceDescriptor& piece) override;
  int ReadEntry(std::uint16_t index, engine::SourceDescriptor& piece) override;
  int IsInMemory() const override { return 1; }
  int Append(const engine::SourceDescriptor& piece) override;
  void Reset() override;
  // A memory list: the handle of the filled bytes (valid until the store changes or goes).
  void FillSource(common::TrackWriterSource& source) override;

  std::size_t GetCapacity() const { return capacity_; }
  std::span<const std::uint8_t> Bytes() const { return {buffer_.get(), fill_}; }

 private:
  void releaseHandle();

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t fill_ = 0;  // free space = capacity_ - fill_
  std::uint16_t count_ = 0;
  std::uint32_t handle_ = 0;  // of [buffer_, buffer_ + fill_) while handed out
};

class CFileSourceList : public CDumpStream {
 public:
  // A new file of the numbered temporary folder (created exclusively, owner read and write),
  // opened for reading and writing and emptied. `temp` must outlive the store. Without a name or
  // an open file the store is not valid.
  explicit CFileSourceList(engine::TempFileService& temp = *engine::CurrentEnvironment().temp);
  // Closes the file and gives it back to the folder, which deletes it, unless
  // "Advanced"/"DumpSourceList" is set: then the file stays for inspection.
  ~CFileSourceList() override;

  int IsValid() const override { return fd_ >= 0; }
  std::uint16_t GetCount() const override { return count_; }
  int ReadFirst(engine::SourceDescriptor& piece) override;
  int ReadEntry(std::uint16_t index, engine::SourceDescriptor& piece) override;
  int IsInMemory() const override { return 0; }
  int Append(const engine::SourceDescriptor& piece) override;
  void Reset() override;
  int Reopen() override;
  int Close() override;
  // A list file: its name.
  void FillSource(common::TrackWriterSource& source) override;

  const std::string& GetFileName() const { return name_; }

 private:
  bool readAt(std::size_t place, std::uint8_t* p, std::size_t n) const;

  engine::TempFileService& temp_;
  std::string name_;
  int fd_ = -1;
  std::size_t end_ = 0;  // bytes written so far
  std::uint16_t count_ = 0;
};

}  // namespace recording
