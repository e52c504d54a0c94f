#pragma once
// RIFF files: chunks of a four-character id, a 32-bit little-endian size and the data, padded to
// an even length; "RIFF" and "LIST" chunks begin their data with a form type and hold chunks.
// In place of the multimedia file I/O's descend, ascend and create-chunk calls.
//
// A RiffFile keeps the chain of chunks it is inside. Reading: descend() steps into the next chunk
// (or the next one with a given id / form type) of the current chunk, ascend() steps out to just
// past it. Every size met is checked against the chunk around it (the file's end at the top): a
// chunk running past its parent is refused with platform::Errc::corrupt, and reads never leave the current
// chunk. Writing: createChunk()/createForm() write a header, write() adds data, ascend() patches
// the size to what was written and adds the pad byte for an odd length. A file may hold several
// top-level chunks in a row.
//
// One thread at a time. Errors carry the multimedia I/O's numbers as legacyCode().
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/riff/stream.h"
#include "platform/core/result.h"

namespace riff {

using FourCC = std::uint32_t;

constexpr FourCC makeFourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
constexpr FourCC fourcc(const char (&s)[5]) { return makeFourCC(s[0], s[1], s[2], s[3]); }
// "fmt " as text; a byte that is not printable ASCII shows as "\xNN".
std::string fourccText(FourCC id);

inline constexpr FourCC kRiff = fourcc("RIFF");
inline constexpr FourCC kList = fourcc("LIST");

// The multimedia I/O's error numbers.
inline constexpr int kMmioErrFileNotFound = 257;
inline constexpr int kMmioErrOutOfMemory = 258;
inline constexpr int kMmioErrCannotOpen = 259;
inline constexpr int kMmioErrCannotRead = 261;
inline constexpr int kMmioErrCannotWrite = 262;
inline constexpr int kMmioErrChunkNotFound = 265;

// A chunk as the multimedia I/O described it (MMCKINFO), offsets widened to 64 bits.
struct ChunkInfo {
  FourCC id = 0;
  std::uint32_t size = 0;        // bytes after the size field (for RIFF/LIST: form type and data)
  FourCC formType = 0;           // RIFF and LIST only
  std::uint64_t dataOffset = 0;  // offset just after the size field (for RIFF/LIST: the form type)
  std::uint32_t flags = 0;       // kChunkDirty while a created chunk is open
  bool isList() const { return id == kRiff || id == kList; }
  std::uint64_t end() const { return dataOffset + size; }  // without the pad byte
};
inline constexpr std::uint32_t kChunkDirty = 0x10000000;

// What descend() looks for: 0 matches anything. A form type matches only RIFF and LIST chunks.
struct Find {
  FourCC id = 0;
  FourCC formType = 0;
};

class RiffFile {
 public:
  static platform::Result open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<RiffFile>& out);
  explicit RiffFile(std::unique_ptr<Stream> stream);
  ~RiffFile();  // close(), errors ignored: call close() to see them
  RiffFile(const RiffFile&) = delete;
  RiffFile& operator=(const RiffFile&) = delete;

  // Steps into the first chunk from the current position, within the current chunk, that
  // matches `find`; the position is then at its data (after the form type for RIFF/LIST).
  // platform::Errc::notFound (kMmioErrChunkNotFound) when none matches; the position is then unchanged.
  platform::Result descend(ChunkInfo* out = nullptr, Find find = {});
  platform::Result descend(Find find, ChunkInfo* out = nullptr) { return descend(out, find); }
  // Steps out of the innermost chunk to just past it (and its pad byte). A chunk made here gets
  // its size patched and an odd length padded with one zero byte. `out` gets the final descriptor.
  platform::Result ascend(ChunkInfo* out = nullptr);

  // Start a chunk (or a RIFF/LIST form) at the current position and step into it. `sizeHint` is
  // the expected data size (for a form not counting its type); ascend() corrects it.
  platform::Result createChunk(FourCC id, std::uint32_t sizeHint = 0, ChunkInfo* out = nullptr);
  platform::Result createForm(FourCC listId, FourCC formType, std::uint32_t sizeHint = 0, ChunkInfo* out = nullptr);

  // Reads from the current position, never past the end of the current chunk (at the top, the
  // file): `got` tells how much came.
  platform::Result read(std::span<std::uint8_t> into, std::size_t& got);
  // Exactly into.size() bytes or platform::Errc::corrupt (kMmioErrCannotRead).
  platform::Result readExact(std::span<std::uint8_t> into);
  // The rest of the current chunk's data; refused with platform::Errc::outOfRange above `maxBytes`.
  platform::Result readRest(std::vector<std::uint8_t>& out, std::size_t maxBytes = 64u << 20);
  // Writes at the current position. Inside a chunk that was read (not made here) a write must
  // stay within that chunk.
  platform::Result write(std::span<const std::uint8_t> data);
  // As write, with `n` bytes of file `fd` from `from` copied by the storage (Stream::copyFromFile);
  // `copied` is less only at the end of `fd`. platform::Errc::unsupported: nothing copied, read and write.
  platform::Result copyFromFile(int fd, std::uint64_t from, std::uint64_t n, std::uint64_t& copied);

  platform::Result seek(std::uint64_t offset);  // absolute
  std::uint64_t tell() const { return pos_; }
  std::uint64_t fileSize() const { return stream_->size(); }
  int depth() const { return static_cast<int>(open_.size()); }
  const ChunkInfo* current() const { return open_.empty() ? nullptr : &open_.back().info; }

  // Ascends out of every chunk still open (so made chunks get their sizes) and flushes.
  platform::Result close();
  Stream& stream() { return *stream_; }

 private:
  struct Open {
    ChunkInfo info;
    bool created = false;
    std::uint32_t headerSize = 0;  // what the size field holds now
    std::uint64_t highWater = 0;   // end of everything written inside (created chunks)
  };
  std::uint64_t readLimit() const;
  platform::Result writeAt(std::uint64_t offset, std::span<const std::uint8_t> data);
  platform::Result create(FourCC id, FourCC formType, bool form, std::uint32_t sizeHint, ChunkInfo* out);

  std::unique_ptr<Stream> stream_;
  std::vector<Open> open_;
  std::uint64_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace riff
