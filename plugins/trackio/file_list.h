#pragma once
// The file list of a write: `TrkFileEntry` records one after the other, in memory or in a list
// file read one read unit at a time. Records are copied out whole (a record that crosses the end
// of the loaded part is completed from the next part). One thread.
#include <cstdint>
#include <functional>
#include <vector>

namespace trackio {

class FileList {
 public:
  // Reads up to `n` bytes of the list file into `p`; the count read, or -1 on failure.
  using ReadPart = std::function<long(std::uint8_t* p, std::size_t n)>;

  // A list in memory; `next` reads records through `resolve(address, length)`.
  using Resolve = std::function<const std::uint8_t*(std::uint32_t address, std::size_t length)>;
  void openMemory(std::uint32_t address, Resolve resolve);
  // A list file of `fileSize` bytes through a buffer of `unit` bytes: 0, or 32714 (empty) / 32715
  // (first part unreadable) / 32717 (no usable buffer size).
  int openFile(std::uint64_t fileSize, std::size_t unit, ReadPart read);

  // The next record: 0, 1 when the list has no more, 32711 for a bad record length, 32710 when the
  // next part could not be read.
  int next(std::vector<std::uint8_t>& record);

 private:
  bool memory_ = true;
  std::uint32_t cursor_ = 0;
  Resolve resolve_;
  ReadPart read_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // loaded, unread bytes of buffer_
  std::uint64_t left_ = 0;           // bytes of the file not yet loaded
  bool load();
};

}  // namespace trackio
