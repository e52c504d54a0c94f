#pragma once
// Internal: bounded reading from a picture held in memory, buffered writing to a stream, and the
// writers' common way of making their own file stream.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "formats/imagekit/image.h"
#include "formats/imagekit/stream.h"
#include "platform/core/byte_order.h"

namespace imagekit::detail {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t size() const { return size_; }
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return size_ - pos_; }
  const std::uint8_t* data() const { return data_; }
  void seek(std::size_t p) { pos_ = p < size_ ? p : size_; }
  bool skip(std::size_t n) {
    if (n > left()) {
      pos_ = size_;
      return false;
    }
    pos_ += n;
    return true;
  }
  // Pointer to the next n bytes, or null (and the position at the end) when fewer are left.
  const std::uint8_t* take(std::size_t n) {
    if (n > left()) {
      pos_ = size_;
      return nullptr;
    }
    const std::uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  int byte() { return pos_ < size_ ? data_[pos_++] : -1; }  // -1 at the end

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint16_t be16(const std::uint8_t* p) { return platform::be::get16(p); }
inline void putLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLe32(std::uint8_t* p, std::uint32_t v) {
  putLe16(p, v);
  putLe16(p + 2, v >> 16);
}

// Collects output in an 8192-byte buffer and writes it to the stream in blocks; the first short
// write is remembered and every later call does nothing.
class OutBuffer {
 public:
  explicit OutBuffer(tStreamAble& s) : s_(s) {}
  ~OutBuffer() = default;
  void put(std::uint8_t b) {
    if (n_ == sizeof buf_) flush();
    buf_[n_++] = b;
  }
  void put(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
      if (n_ == sizeof buf_) flush();
      std::size_t k = std::min(count, sizeof buf_ - n_);
      std::memcpy(buf_ + n_, p, k);
      n_ += k;
      p += k;
      count -= k;
    }
  }
  void le16(std::uint32_t v) {
    put(static_cast<std::uint8_t>(v));
    put(static_cast<std::uint8_t>(v >> 8));
  }
  void le32(std::uint32_t v) {
    le16(v);
    le16(v >> 16);
  }
  void zeros(std::size_t count) {
    while (count-- > 0) put(0);
  }
  void flush() {
    if (n_ > 0 && !failed_ && s_.Write(buf_, static_cast<int>(n_)) != static_cast<int>(n_)) failed_ = true;
    n_ = 0;
  }
  bool failed() const { return failed_; }
  // Flushes and answers 0 or kImgErrWrite.
  int finish() {
    flush();
    return failed_ ? kImgErrWrite : kImgOk;
  }

 private:
  tStreamAble& s_;
  std::uint8_t buf_[8192];
  std::size_t n_ = 0;
  bool failed_ = false;
};

// Runs `body` on the caller's stream, or on a stream of kind S made on `path` that replaces the
// file only when `body` answered 0 and the file was completed.
template <class S, class Body>
int withOutput(const char* path, tStreamAble* stream, Body&& body) {
  if (stream) return body(*stream);
  if (!path) return kImgErrOpenWrite;
  auto own = std::make_unique<S>(path, true);
  if (!own->IsOpen()) return kImgErrOpenWrite;
  int status = body(static_cast<tStreamAble&>(*own));
  if (status == kImgOk) status = own->Commit();
  return status;
}

}  // namespace imagekit::detail
