#pragma once
// Output streams every writer writes through. Each operation answers the number of bytes it wrote
// (negative when nothing could be written), so writers detect short writes.
// A stream belongs to one thread at a time.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/imagekit/image.h"

namespace imagekit {

class IMAGEKIT_API tStreamAble {
 public:
  virtual ~tStreamAble();
  virtual int Write(const void* data, int count) = 0;
  virtual int PutByte(int value) = 0;  // the low byte of value
  // The text forms go through Write, so a stream need only provide Write and PutByte.
  virtual int WriteString(const char* text);  // without the terminator
  virtual int WriteLong(long value);          // as decimal text
  virtual int WriteShort(short value);        // as decimal text
  virtual int WriteChar(char value);
  virtual int IsOpen() { return 1; }
};

// Shared by the two file streams. A caller's stream writes `path` itself and keeps what was written
// (Commit only syncs it). A stream the writers make for a path they were given (`replace`) writes a
// temporary file beside `path`, which replaces `path` on Commit (flushed and synced first); without
// a successful Commit the temporary file is removed and `path` is untouched.
class IMAGEKIT_API tAtomicFile {
 public:
  explicit tAtomicFile(const char* path, bool replace = false);
  ~tAtomicFile();
  tAtomicFile(const tAtomicFile&) = delete;
  tAtomicFile& operator=(const tAtomicFile&) = delete;
  int fd() const { return fd_; }
  int commit();  // 0 or kImgErrWrite

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
};

// Buffered file stream (fwrite); it can also seek from the start of the file.
class IMAGEKIT_API tFileStream : public tStreamAble {
 public:
  explicit tFileStream(const char* path, bool replace = false);
  ~tFileStream() override;
  int Write(const void* data, int count) override;
  int PutByte(int value) override;
  int IsOpen() override { return file_ != nullptr; }
  virtual int Seek(long offset);  // 0 or -1
  int Commit();                   // 0 or kImgErrWrite; further writes fail

 private:
  tAtomicFile out_;
  FILE* file_ = nullptr;
  bool failed_ = false;
};

// Unbuffered stream on a file descriptor.
class IMAGEKIT_API tHandleStream : public tStreamAble {
 public:
  explicit tHandleStream(const char* path, bool replace = false);
  ~tHandleStream() override = default;
  int Write(const void* data, int count) override;
  int PutByte(int value) override;
  int IsOpen() override { return out_.fd() >= 0; }
  int Commit() { return out_.commit(); }

 private:
  tAtomicFile out_;
};

// Collects the bytes in memory.
class IMAGEKIT_API tMemoryStream : public tStreamAble {
 public:
  int Write(const void* data, int count) override;
  int PutByte(int value) override;
  std::vector<std::uint8_t> bytes;
};

}  // namespace imagekit
