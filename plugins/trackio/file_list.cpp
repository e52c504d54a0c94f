/*
 * Walks a chain of length-prefixed records, taken from memory through a resolver or from a file
 * through one fixed buffer. An open call selects the source; each read then copies out one record
 * and advances by its length. For a file, the unread tail slides to the front and new bytes are
 * loaded behind it, so a record split between two parts becomes contiguous before it is copied.
 */
#include "plugins/trackio/file_list.h"

#include <cstring>

#include "platform/ntkernel/kernel_io.h"

namespace trackio {

void FileList::openMemory(std::uint32_t address, Resolve resolve) {
  memory_ = true;
  cursor_ = address;
  resolve_ = std::move(resolve);
}

int FileList::openFile(std::uint64_t fileSize, std::size_t unit, ReadPart read) {
  memory_ = false;
  read_ = std::move(read);
  // A smaller buffer could not hold the longest record whole, and no refill would ever complete
  // it.
  if (unit < kio::tfe::kMaxRecord) return 32717;
  buffer_.assign(unit, 0);
  begin_ = end_ = 0;
  left_ = fileSize;
  if (fileSize == 0) return 32714;
  return load() ? 0 : 32715;
}

bool FileList::load() {
  // Keep the unread tail, then fill the rest of the buffer from the file.
  std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  std::size_t want = std::size_t(std::min<std::uint64_t>(left_, buffer_.size() - end_));
  if (want == 0) return true;
  long got = read_(buffer_.data() + end_, want);
  if (got != long(want)) return false;
  end_ += want;
  left_ -= want;
  return true;
}

int FileList::next(std::vector<std::uint8_t>& record) {
  if (memory_) {
    // The length is resolved first, then the whole record. An unresolvable address here ends the
    // list, whereas a record that resolves only in part is an error.
    const std::uint8_t* p = resolve_ ? resolve_(cursor_, 2) : nullptr;
    if (!p) return 1;
    std::uint16_t len = kio::get16(p);
    if (len == 0 || len > kio::tfe::kMaxRecord) return 32711;
    p = resolve_(cursor_, len);
    if (!p) return 32711;
    record.assign(p, p + len);
    cursor_ += len;
    return 0;
  }
  if (end_ - begin_ < 2 && left_ && !load()) return 32710;
  // With the file used up, a single leftover byte also counts as the end of the list.
  if (end_ - begin_ < 2) return 1;
  std::uint16_t len = kio::get16(&buffer_[begin_]);
  if (len == 0 || len > kio::tfe::kMaxRecord) return 32711;
  if (end_ - begin_ < len) {
    // If a record is still short after a refill, the file ends inside it.
    if (!left_ || !load() || end_ - begin_ < len) return 32710;
  }
  record.assign(buffer_.begin() + std::ptrdiff_t(begin_), buffer_.begin() + std::ptrdiff_t(begin_ + len));
  begin_ += len;
  return 0;
}

}  // namespace trackio
