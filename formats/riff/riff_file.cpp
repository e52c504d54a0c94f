/*
 * Walks, reads and writes nested RIFF chunks over a Stream. Two things are shared by the methods:
 * the position `pos_` and the stack `open_`, innermost chunk last. Descending or creating pushes a
 * chunk, ascending pops it and moves behind it, so calls must nest. A chunk that was read limits
 * what can be read or written inside it, while a created one grows with the writes, tracked in
 * `highWater`, and gets its final size on ascending. close() finishes the chunks still open and
 * flushes.
 */
#include "formats/riff/riff_file.h"

#include <algorithm>
#include <cstdio>

namespace riff {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  // The top byte is widened first, because 0x80 or more shifted by 24 does not fit in an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::string at(std::uint64_t off) { return std::to_string(off); }

platform::Result readError(std::string msg) {
  return platform::Result::error(platform::Errc::corrupt, std::move(msg), kMmioErrCannotRead);
}

}  // namespace

// Takes the low byte first, the order in which the id is stored. Bytes that do not print become
// four characters, so a zero byte shows as \x00.
std::string fourccText(FourCC id) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(id >> (8 * i));
    if (c >= 0x20 && c < 0x7F) {
      s.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s.append(buf);
    }
  }
  return s;
}

platform::Result RiffFile::open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<RiffFile>& out) {
  std::unique_ptr<FileStream> fs;
  // Keeps the stream's code and message and adds the matching mmio error number.
  if (platform::Result r = FileStream::open(path, mode, fs); !r.isOk()) {
    return platform::Result::error(r.code(), r.message(),
                                   r.code() == platform::Errc::notFound ? kMmioErrFileNotFound : kMmioErrCannotOpen);
  }
  out = std::make_unique<RiffFile>(std::move(fs));
  return platform::Result::ok();
}

RiffFile::RiffFile(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

// A destructor cannot report a failed write. Callers who need to know must call close()
// themselves.
RiffFile::~RiffFile() { (void)close(); }

// The end of the innermost chunk that was read, or of the file if there is none. Created chunks
// are passed over because their size is not settled until ascend().
std::uint64_t RiffFile::readLimit() const {
  const std::uint64_t size = stream_->size();
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (!it->created) return std::min(size, it->info.end());
  }
  return size;
}

// Looks at siblings from the current position on and does not search inside them. An id or form
// type of 0 matches anything. Position and stack change only on a match, so a failed search can be
// followed by another from the same place.
platform::Result RiffFile::descend(ChunkInfo* out, Find find) {
  const std::uint64_t limit = readLimit();
  const std::string parentName = open_.empty() ? std::string("the file") : "'" + fourccText(open_.back().info.id) + "'";
  std::uint64_t p = pos_;
  while (true) {
    // With fewer than 8 bytes left no header fits. That is the ordinary end of a list, so it is
    // reported as not found and not as damage, and loops over siblings rely on the difference.
    if (p + 8 > limit) {
      std::string what = find.id ? "'" + fourccText(find.id) + "' chunk" : std::string("chunk");
      if (find.formType) what += " of form '" + fourccText(find.formType) + "'";
      return platform::Result::error(platform::Errc::notFound, "no " + what + " in " + parentName,
                                     kMmioErrChunkNotFound);
    }
    std::uint8_t head[12];
    std::size_t got = 0;
    if (platform::Result r = stream_->readAt(p, std::span(head, 8), got); !r.isOk()) return r;
    if (got < 8) return readError("chunk header at offset " + at(p) + " cut short");
    ChunkInfo c;
    c.id = le32(head);
    c.size = le32(head + 4);
    c.dataOffset = p + 8;
    // Checked before the match, so a skipped sibling with an impossible size is reported too.
    if (c.end() > limit) {
      return readError("chunk '" + fourccText(c.id) + "' at offset " + at(p) + " (" + std::to_string(c.size) +
                       " bytes) runs past the end of " + parentName + " at offset " + at(limit));
    }
    if (c.isList()) {
      // The form type is counted in the chunk's size, so a list smaller than 4 has no room for it.
      if (c.size < 4)
        return readError("chunk '" + fourccText(c.id) + "' at offset " + at(p) + " is too small for its form type");
      if (platform::Result r = stream_->readAt(c.dataOffset, std::span(head + 8, 4), got); !r.isOk()) return r;
      if (got < 4) return readError("form type at offset " + at(c.dataOffset) + " cut short");
      c.formType = le32(head + 8);
    }
    const bool match =
        (find.id == 0 || find.id == c.id) && (find.formType == 0 || (c.isList() && c.formType == find.formType));
    if (match) {
      open_.push_back(Open{c, false, c.size, 0});
      // Children of a list start behind its form type, at data offset + 4.
      pos_ = c.dataOffset + (c.isList() ? 4 : 0);
      if (out) *out = c;
      return platform::Result::ok();
    }
    // Next sibling: past the data and its pad byte (a missing pad at the very end is forgiven).
    p = c.end() + (c.size & 1);
  }
}

// Closes the innermost chunk. On an error the chunk stays on the stack, which close() has to allow
// for.
platform::Result RiffFile::ascend(ChunkInfo* out) {
  if (open_.empty()) return platform::Result::error(platform::Errc::invalidArgument, "not inside a chunk");
  Open o = open_.back();
  std::uint64_t next = 0;
  if (o.created) {
    // Everything from the data offset to the furthest byte written. A form with nothing in it has
    // 4, its form type.
    const std::uint64_t size = o.highWater - o.info.dataOffset;
    if (size > 0xFFFFFFFFu) {
      return platform::Result::error(platform::Errc::outOfRange,
                                     "chunk '" + fourccText(o.info.id) + "' grew past 4 GB, the most a RIFF size holds",
                                     kMmioErrCannotWrite);
    }
    o.info.size = static_cast<std::uint32_t>(size);
    // The size field is the 4 bytes in front of the data. It is rewritten only when the size hint
    // given at creation turned out wrong.
    if (o.info.size != o.headerSize) {
      std::uint8_t b[4];
      putLe32(b, o.info.size);
      if (platform::Result r = stream_->writeAt(o.info.dataOffset - 4, b); !r.isOk()) return r;
    }
    next = o.info.end();
    // Chunks start at even distances, so odd data gets a zero byte that its size does not count: 3
    // bytes from offset 20 end at 23, the zero goes there, and the next chunk starts at 24.
    if (o.info.size & 1) {
      const std::uint8_t zero = 0;
      if (platform::Result r = writeAt(next, std::span(&zero, 1)); !r.isOk()) return r;
      ++next;
    }
    o.info.flags &= ~kChunkDirty;
  } else {
    next = o.info.end();
    // Taken off for a moment so that readLimit() answers for the parent. With the chunk still on
    // the stack the limit would be its own end and the pad byte would not be skipped.
    open_.pop_back();
    if ((o.info.size & 1) && next + 1 <= readLimit()) ++next;
    open_.push_back(o);
  }
  open_.pop_back();
  // A created parent has to cover the child and its pad byte.
  if (!open_.empty() && open_.back().created) open_.back().highWater = std::max(open_.back().highWater, next);
  // Goes behind the chunk no matter how much of its data was read.
  pos_ = next;
  if (out) *out = o.info;
  return platform::Result::ok();
}

platform::Result RiffFile::create(FourCC id, FourCC formType, bool form, std::uint32_t sizeHint, ChunkInfo* out) {
  if (!stream_->writable())
    return platform::Result::error(platform::Errc::invalidArgument, "RIFF file opened for reading only",
                                   kMmioErrCannotWrite);
  // The form type adds 4 to the hint, which must not wrap around in 32 bits.
  if (form && sizeHint > 0xFFFFFFFFu - 4)
    return platform::Result::error(platform::Errc::outOfRange, "size hint too large");
  const std::uint32_t headerSize = form ? sizeHint + 4 : sizeHint;
  std::uint8_t head[12];
  putLe32(head, id);
  putLe32(head + 4, headerSize);
  putLe32(head + 8, formType);
  const std::uint64_t start = pos_;
  // Written before the chunk is pushed, so the header counts towards created parents, must fit in
  // a parent that was read, and a failure leaves nothing open.
  if (platform::Result r = writeAt(start, std::span(head, form ? 12 : 8)); !r.isOk()) return r;
  ChunkInfo c;
  c.id = id;
  c.size = headerSize;
  c.formType = form ? formType : 0;
  c.dataOffset = start + 8;
  c.flags = kChunkDirty;
  // `highWater` starts behind the form type, so an empty form still counts those 4 bytes.
  open_.push_back(Open{c, true, headerSize, c.dataOffset + (form ? 4 : 0)});
  pos_ = open_.back().highWater;
  if (out) *out = c;
  return platform::Result::ok();
}

platform::Result RiffFile::createChunk(FourCC id, std::uint32_t sizeHint, ChunkInfo* out) {
  return create(id, 0, false, sizeHint, out);
}

platform::Result RiffFile::createForm(FourCC listId, FourCC formType, std::uint32_t sizeHint, ChunkInfo* out) {
  if (listId != kRiff && listId != kList)
    return platform::Result::error(platform::Errc::invalidArgument,
                                   "a form is a RIFF or LIST chunk, not '" + fourccText(listId) + "'");
  return create(listId, formType, true, sizeHint, out);
}

// May deliver less than asked without an error: with 30 bytes before the limit, a request for 100
// gets 30, and at the limit `got` is 0.
platform::Result RiffFile::read(std::span<std::uint8_t> into, std::size_t& got) {
  got = 0;
  const std::uint64_t limit = readLimit();
  if (pos_ >= limit) return platform::Result::ok();
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), limit - pos_));
  if (platform::Result r = stream_->readAt(pos_, into.first(n), got); !r.isOk()) return r;
  pos_ += got;
  return platform::Result::ok();
}

platform::Result RiffFile::readExact(std::span<std::uint8_t> into) {
  std::size_t got = 0;
  if (platform::Result r = read(into, got); !r.isOk()) return r;
  if (got < into.size()) {
    const std::string where =
        open_.empty() ? std::string("the file") : "chunk '" + fourccText(open_.back().info.id) + "'";
    // read() has already advanced by `got`, so it is subtracted to name the offset where the
    // reading began.
    return readError(where + " ends before " + std::to_string(into.size()) + " more bytes at offset " + at(pos_ - got));
  }
  return platform::Result::ok();
}

// The size is compared with `maxBytes` before the buffer is allocated, and `out` is replaced only
// after a full read.
platform::Result RiffFile::readRest(std::vector<std::uint8_t>& out, std::size_t maxBytes) {
  const std::uint64_t limit = readLimit();
  const std::uint64_t n = pos_ < limit ? limit - pos_ : 0;
  if (n > maxBytes)
    return platform::Result::error(platform::Errc::outOfRange,
                                   "chunk data of " + std::to_string(n) + " bytes is more than expected",
                                   kMmioErrOutOfMemory);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(n));
  if (platform::Result r = readExact(data); !r.isOk()) return r;
  out = std::move(data);
  return platform::Result::ok();
}

// The data, chunk headers and pad bytes pass through here. It leaves `pos_` alone; write() moves
// it.
platform::Result RiffFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (!stream_->writable())
    return platform::Result::error(platform::Errc::invalidArgument, "RIFF file opened for reading only",
                                   kMmioErrCannotWrite);
  // Inside a chunk that was read, stay within it: it cannot grow without overwriting what follows.
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (it->created) continue;
    if (offset < it->info.dataOffset || offset + data.size() > it->info.end())
      return platform::Result::error(platform::Errc::outOfRange,
                                     "write outside chunk '" + fourccText(it->info.id) + "'", kMmioErrCannotWrite);
    // The innermost chunk that was read is enough, since descend() made sure it lies inside the
    // outer ones.
    break;
  }
  if (platform::Result r = stream_->writeAt(offset, data); !r.isOk())
    return platform::Result::error(r.code(), r.message(), kMmioErrCannotWrite);
  // Bytes in a child belong to its created parents as well, so all of them are raised. Taking the
  // maximum keeps a chunk from shrinking when earlier bytes are rewritten after a seek.
  for (Open& o : open_) {
    if (o.created) o.highWater = std::max(o.highWater, offset + data.size());
  }
  return platform::Result::ok();
}

platform::Result RiffFile::write(std::span<const std::uint8_t> data) {
  if (platform::Result r = writeAt(pos_, data); !r.isOk()) return r;
  pos_ += data.size();
  return platform::Result::ok();
}

// Does what write() does, with the bytes coming from another file, so it repeats the bounds check
// of writeAt() and the update of `highWater`.
platform::Result RiffFile::copyFromFile(int fd, std::uint64_t from, std::uint64_t n, std::uint64_t& copied) {
  copied = 0;
  if (!stream_->writable())
    return platform::Result::error(platform::Errc::invalidArgument, "RIFF file opened for reading only",
                                   kMmioErrCannotWrite);
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (it->created) continue;
    if (pos_ < it->info.dataOffset || pos_ + n > it->info.end())
      return platform::Result::error(platform::Errc::outOfRange,
                                     "write outside chunk '" + fourccText(it->info.id) + "'", kMmioErrCannotWrite);
    break;
  }
  const platform::Result r = stream_->copyFromFile(fd, from, pos_, n, copied);
  // Part of the data may have arrived even when the call failed. Position and sizes follow what
  // was really copied, and `copied` tells the caller where to go on.
  if (copied > 0) {
    for (Open& o : open_)
      if (o.created) o.highWater = std::max(o.highWater, pos_ + copied);
    pos_ += copied;
  }
  // An unsupported copy is handed back unchanged, so that the caller can tell it from a failed
  // write.
  if (!r.isOk() && r.code() != platform::Errc::unsupported)
    return platform::Result::error(r.code(), r.message(), kMmioErrCannotWrite);
  return r;
}

// Takes an absolute offset and checks nothing. From a position at or past the limit read() returns
// no bytes, and writes are checked when they happen.
platform::Result RiffFile::seek(std::uint64_t offset) {
  pos_ = offset;
  return platform::Result::ok();
}

// Works from the innermost chunk outwards, since a parent's size depends on its children. After a
// failure it carries on with the rest and returns the first error.
platform::Result RiffFile::close() {
  if (closed_) return platform::Result::ok();
  platform::Result first;
  while (!open_.empty()) {
    if (open_.back().created) {
      if (platform::Result r = ascend(); !r.isOk()) {
        if (first.isOk()) first = r;
        // The failed ascend() left the chunk on the stack, and without this the loop would not
        // end.
        open_.pop_back();
      }
    } else {
      open_.pop_back();
    }
  }
  if (stream_->writable()) {
    if (platform::Result r = stream_->flush(); !r.isOk() && first.isOk()) first = r;
  }
  // Set even after an error, so a second call, such as the destructor's, does nothing and returns
  // ok.
  closed_ = true;
  return first;
}

}  // namespace riff
