#pragma once
// The RIFF operations the disc image file needs, over formats/riff: top-level forms created and
// closed (sizes fixed up, odd sizes padded), forms found by type from the current position, raw
// reads and writes. A written file is built as a temporary file in the target's folder and
// replaces the target only on Close(commit). One thread at a time. Internal to the image file.
#include <cstdint>
#include <memory>
#include <string>

#include "formats/riff/riff_file.h"

namespace platform {
class AtomicFile;
}

namespace engine {

constexpr std::uint32_t FourCC(const char (&s)[5]) { return riff::fourcc(s); }

// The chunk descriptor as the image's offsets table stores it (20 bytes).
struct RiffChunk {
  std::uint32_t ckid = 0;
  std::uint32_t cksize = 0;  // bytes after the size field: form type and data
  std::uint32_t fccType = 0;
  std::uint32_t dataOffset = 0;  // file offset of the form type field
  std::uint32_t flags = 0;
};

class ImageRiff {
 public:
  ImageRiff();
  ~ImageRiff();  // an uncommitted written file is removed
  ImageRiff(const ImageRiff&) = delete;
  ImageRiff& operator=(const ImageRiff&) = delete;

  bool CreateForWrite(const std::string& path);
  bool OpenForRead(const std::string& path);
  bool IsOpen() const { return riff_ != nullptr; }
  bool IsWriting() const { return out_ != nullptr; }

  // Writing: a top-level form, its data, and its end (size patched, odd length padded).
  bool CreateForm(std::uint32_t type, std::uint32_t sizeHint, RiffChunk& ck);
  bool CloseForm(RiffChunk& ck);
  bool Write(const void* data, std::size_t n);
  // As Write, with `n` bytes of file `fd` from `from` copied inside the system (no pass through
  // this process): 1 and `copied` (less only at the end of `fd`), 0 on a failure, -1 when the
  // files allow no such copy (nothing was copied; read and Write instead).
  int CopyFromFile(int fd, std::uint64_t from, std::uint64_t n, std::uint64_t& copied);

  // Reading: steps into the next top-level form of `type` from the current position, skipping
  // other chunks, and stands after its type field. False when there is none or a chunk runs past
  // the end of the file.
  bool FindForm(std::uint32_t type, RiffChunk& ck);
  // Steps out, past the form (and its pad byte).
  bool SkipForm(const RiffChunk& ck);
  bool Read(void* into, std::size_t n);  // exactly n bytes, within the current form

  std::uint64_t Position() const;
  std::uint64_t Size() const;
  bool Seek(std::uint64_t pos);

  // Writing: finishes the file and, with `commit`, puts it in place (else removes it).
  bool Close(bool commit);
  // The system's error number of the last write, creation or commit that failed; 0 when none
  // failed for a reason of the system's since CreateForWrite.
  int LastSystemError() const { return systemError_; }

 private:
  static bool toChunk(const riff::ChunkInfo& info, RiffChunk& ck);
  // Whether `r` succeeded; a failure the system gave a number is remembered.
  bool kept(const platform::Result& r);
  int systemError_ = 0;

  std::unique_ptr<platform::AtomicFile> out_;
  // Writing: where the next start of write-back begins. The image is synced before it takes its
  // name; pushing what was written towards the disk as it grows leaves that sync little to do.
  std::uint64_t writeBackFrom_ = 0;
  void startWriteBack();
  std::unique_ptr<riff::RiffFile> riff_;
};

}  // namespace engine
