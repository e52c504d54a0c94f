#pragma once
// The RIFF operations the disc image file needs: top-level forms created and closed (sizes fixed
// up, odd sizes padded), forms found by type from the current position, raw reads and writes.
// A written file is built under a temporary name in the same folder and replaces the target only
// on Close(commit). One thread at a time.
//
// Internal to the disc image file; to be carried by platform/riff once that library exists.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// The chunk descriptor as the image's offsets table stores it (20 bytes).
struct RiffChunk {
  std::uint32_t ckid = 0;
  std::uint32_t cksize = 0;      // bytes after the size field: form type and data
  std::uint32_t fccType = 0;
  std::uint32_t dataOffset = 0;  // file offset of the form type field
  std::uint32_t flags = 0;
};

class ImageRiff {
 public:
  ImageRiff() = default;
  ~ImageRiff();  // an uncommitted written file is removed
  ImageRiff(const ImageRiff&) = delete;
  ImageRiff& operator=(const ImageRiff&) = delete;

  bool CreateForWrite(const std::string& path, std::size_t bufferSize);
  bool OpenForRead(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  bool IsWriting() const { return writing_; }

  // Writing.
  bool CreateForm(std::uint32_t type, std::uint32_t sizeHint, RiffChunk& ck);
  bool CloseForm(RiffChunk& ck);
  bool Write(const void* data, std::size_t n);

  // Reading: finds the next top-level form of `type` from the current position, skipping other
  // chunks, and stands after its type field. False when there is none or a chunk runs past the
  // end of the file.
  bool FindForm(std::uint32_t type, RiffChunk& ck);
  // Stands after the form (and its pad byte).
  bool SkipForm(const RiffChunk& ck);
  bool Read(void* into, std::size_t n);  // exactly n bytes

  std::uint64_t Position() const { return pos_; }
  std::uint64_t Size() const { return size_; }
  bool Seek(std::uint64_t pos);

  // Writing: flushes, syncs and, with `commit`, renames the file into place (else removes it).
  bool Close(bool commit);

 private:
  bool flush();

  int fd_ = -1;
  bool writing_ = false;
  std::string path_, tempPath_;
  std::uint64_t pos_ = 0;   // logical position
  std::uint64_t size_ = 0;  // file size (reading) or high-water mark (writing)
  std::vector<std::uint8_t> buf_;  // write buffer; holds bytes from bufStart_
  std::uint64_t bufStart_ = 0;
  std::size_t bufCap_ = 0;
};

}  // namespace engine
