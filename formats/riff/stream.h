#pragma once
// Byte storage under a RIFF file: positional reads and writes over a file or a memory buffer.
// One thread at a time per object.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/result.h"

namespace riff {

class Stream {
 public:
  virtual ~Stream() = default;
  // Reads up to into.size() bytes at `offset`; `got` is less only at the end of the data.
  virtual platform::Result readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) = 0;
  // Writes all of `from` at `offset`, growing the data as needed.
  virtual platform::Result writeAt(std::uint64_t offset, std::span<const std::uint8_t> from) = 0;
  // Copies up to `n` bytes of file `fd` from `from` to `offset` without passing them through this
  // process; `copied` is less only at the end of `fd`'s data. platform::Errc::unsupported when this storage
  // or the pair of files cannot: the caller then reads and writes.
  virtual platform::Result copyFromFile(int fd, std::uint64_t from, std::uint64_t offset, std::uint64_t n,
                                        std::uint64_t& copied);
  virtual std::uint64_t size() const = 0;
  virtual bool writable() const = 0;
  virtual platform::Result flush() { return platform::Result::ok(); }
};

class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> bytes, bool writable = true)
      : bytes_(std::move(bytes)), writable_(writable) {}
  platform::Result readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) override;
  platform::Result writeAt(std::uint64_t offset, std::span<const std::uint8_t> from) override;
  std::uint64_t size() const override { return bytes_.size(); }
  bool writable() const override { return writable_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool writable_ = true;
};

enum class OpenMode {
  read,       // an existing file, read only
  create,     // a new file, or an existing one emptied
  readWrite,  // an existing file, read and written in place
};

// A file through its descriptor, with a read-ahead buffer for small reads.
class FileStream : public Stream {
 public:
  static platform::Result open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<FileStream>& out);
  // Wraps a descriptor (for example an AtomicFile's); `owned` closes it on destruction.
  FileStream(int fd, bool writable, bool owned, std::filesystem::path name = {});
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  platform::Result readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) override;
  platform::Result writeAt(std::uint64_t offset, std::span<const std::uint8_t> from) override;
  platform::Result copyFromFile(int fd, std::uint64_t from, std::uint64_t offset, std::uint64_t n,
                                std::uint64_t& copied) override;
  std::uint64_t size() const override { return size_; }
  bool writable() const override { return writable_; }
  platform::Result flush() override;  // fsync
  int fd() const { return fd_; }

 private:
  int fd_;
  bool writable_;
  bool owned_;
  std::filesystem::path name_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> cache_;
  std::uint64_t cacheStart_ = 0;
  std::size_t cacheLen_ = 0;
};

}  // namespace riff
