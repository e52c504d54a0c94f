/*
 * Reads and writes xBase tables through a single record buffer. open() checks the header against
 * the file size and derives each field's offset; create() writes an empty table and then goes
 * through open() as well. go() fills the buffer, the field readers and assign calls work on it in
 * place, and append(), replace() and remove() write it to the file and then pass it to the index,
 * if one is open. Assigned values stay in memory until one of those three runs. Index keys live in
 * memory too, so openIndex() reads all records once, and a tag must be selected before seek().
 */
#include "formats/xbase/table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>

#include "platform/core/atomic_file.h"
#include "platform/core/byte_order.h"
#include "platform/core/files.h"
#include "platform/core/ini_file.h"
#include "platform/core/text.h"

namespace xbase {
namespace {

using platform::Errc;

constexpr std::uint8_t kVersion = 0x03;
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kDescriptorBytes = 32;
constexpr char kEndMark = 0x1A;

// Reads errno, so it has to be called before any other call that could change it. The system's
// message is kept and the caller's table error number is attached.
Result ioFail(const std::filesystem::path& p, int legacy, const char* what) {
  Result r = Result::ioError(p.string(), errno);
  return Result::error(r.code(), std::string(what) + ": " + r.message(), legacy);
}

// One pread may return fewer bytes than asked for, so it loops until the buffer is full. Reaching
// the end of the file counts as failure, which makes a short file an error rather than a
// half-filled buffer.
bool preadAll(int fd, void* buf, std::size_t n, std::uint64_t off) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, static_cast<off_t>(off));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    off += static_cast<std::uint64_t>(got);
  }
  return true;
}

// The same loop for writing. On failure part of the data may already be in the file, so callers
// order their writes with that in mind.
bool pwriteAll(int fd, const void* buf, std::size_t n, std::uint64_t off) {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
    off += static_cast<std::uint64_t>(put);
  }
  return true;
}

// At most 10 characters, so a name leaves at least one zero byte in the 11-byte slot of a
// descriptor. The cast matters because isalnum is undefined for negative char values.
bool validFieldName(std::string_view n) {
  if (n.empty() || n.size() > 10) return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

void putDate(std::uint8_t* p) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900, so 2024 is stored as 124; tm_mon counts from 0, hence the 1 added to
  // the month.
  p[0] = static_cast<std::uint8_t>(tm.tm_year);
  p[1] = static_cast<std::uint8_t>(tm.tm_mon + 1);
  p[2] = static_cast<std::uint8_t>(tm.tm_mday);
}

}  // namespace

Table::~Table() {
  if (fd_ >= 0) ::close(fd_);
  if (memoFd_ >= 0) ::close(memoFd_);
}

Result Table::create(const std::filesystem::path& path, const std::vector<FieldDef>& fields,
                     std::unique_ptr<Table>& out) {
  out.reset();
  if (fields.empty() || fields.size() > kMaxFields)
    return Result::error(Errc::invalidArgument, "a table needs 1 to 128 fields", kErrField);
  // Starts at 1 for the deleted-flag byte in front of the fields. parseHeader() starts its offsets
  // the same way, and the two must agree.
  std::size_t recordLength = 1;
  for (const FieldDef& f : fields) {
    if (!validFieldName(f.name) || (f.type != 'C' && f.type != 'N') || f.width == 0 ||
        (f.type == 'N' && (f.width > 20 || f.decimals != 0)))
      return Result::error(Errc::invalidArgument, "bad field '" + f.name + "'", kErrField);
    recordLength += f.width;
  }
  if (recordLength > kMaxRecordLength) return Result::error(Errc::invalidArgument, "record too long", kErrField);
  // The last 1 is the 0x0D that ends the field list: two fields give 32 + 64 + 1 = 97 bytes.
  const std::size_t headerLength = kHeaderBytes + kDescriptorBytes * fields.size() + 1;
  // One byte more than the header, for the end mark. The zero fill also pads the field names and
  // sets the bytes not written below.
  std::string bytes(headerLength + 1, '\0');
  auto* h = reinterpret_cast<std::uint8_t*>(bytes.data());
  h[0] = kVersion;
  putDate(h + 1);
  platform::le::put32(h + 4, 0);
  // Both lengths fit 16 bits: 128 fields make a header of 4129 bytes, and a record is limited to
  // 4000.
  platform::le::put16(h + 8, static_cast<std::uint16_t>(headerLength));
  platform::le::put16(h + 10, static_cast<std::uint16_t>(recordLength));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::uint8_t* d = h + kHeaderBytes + i * kDescriptorBytes;
    std::string name = fields[i].name;
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // Cannot run into the type byte at d[11], since validFieldName() has limited the name to 10
    // bytes.
    std::memcpy(d, name.data(), name.size());
    d[11] = static_cast<std::uint8_t>(fields[i].type);
    d[16] = fields[i].width;
    d[17] = fields[i].decimals;
  }
  h[headerLength - 1] = 0x0D;
  bytes[headerLength] = kEndMark;

  platform::UniqueFd made;
  // O_EXCL makes an existing file an error, so the removal after a failed write can only delete a
  // file that this call made.
  if (Result r = platform::openRegularFile(path, O_RDWR | O_CREAT | O_EXCL, made); !r)
    return Result::error(r.code(), "cannot create the table: " + r.message(),
                         r.code() == Errc::alreadyExists ? kErrWrite : kErrOpen);
  const int fd = made.release();
  if (!pwriteAll(fd, bytes.data(), bytes.size(), 0) || ::fsync(fd) != 0) {
    // Built before close and remove, which could change errno.
    Result r = ioFail(path, kErrWrite, "cannot write the table");
    ::close(fd);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return r;
  }
  ::close(fd);
  // Opening the new file again puts it through the same header checks as any other table.
  return open(path, out);
}

Result Table::open(const std::filesystem::path& path, std::unique_ptr<Table>& out) {
  out.reset();
  platform::UniqueFd opened;
  Result r = platform::openRegularFile(path, O_RDWR, opened);
  // Where writing is not permitted the table is opened read-only: reads work, while append(),
  // replace() and remove() fail with kErrWrite.
  if (!r && (r.legacyCode() == EACCES || r.legacyCode() == EROFS))
    r = platform::openRegularFile(path, O_RDONLY, opened);
  if (!r)
    return Result::error(r.code(), "cannot open the table: " + r.message(),
                         r.code() == Errc::notFound ? kErrNoFile : kErrOpen);
  const int fd = opened.release();
  // The constructor is private, so make_unique cannot be used. Once fd_ is set, the destructor
  // closes the descriptor on each early return below.
  std::unique_ptr<Table> t(new Table);
  t->fd_ = fd;
  t->path_ = path;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ioFail(path, kErrOpen, "cannot read the table");
  if (!S_ISREG(st.st_mode)) return Result::error(Errc::corrupt, path.string() + ": not a file", kErrOpen);
  if (Result r = t->parseHeader(static_cast<std::uint64_t>(st.st_size)); !r) return r;
  out = std::move(t);
  return Result::ok();
}

// Sets up all that the record calls rely on. Once it succeeds, each field lies inside the record
// and each counted record inside the file, so go() and raw() need only check their arguments and
// the buffer.
Result Table::parseHeader(std::uint64_t fileSize) {
  auto corrupt = [&](const std::string& why) {
    return Result::error(Errc::corrupt, path_.string() + ": " + why, kErrCorrupt);
  };
  std::uint8_t h[kHeaderBytes];
  if (fileSize < kHeaderBytes + 1 || !preadAll(fd_, h, kHeaderBytes, 0)) return corrupt("shorter than a table header");
  version_ = h[0];
  // The low three bits are 3 in 0x03, 0x83 and 0x8B alike; 0xF5 and 0x30 do not fit that pattern
  // and are named separately.
  if ((version_ & 0x07) != 0x03 && version_ != 0xF5 && version_ != 0x30) return corrupt("not a dBASE III table");
  const std::uint32_t count = platform::le::get32(h + 4);
  headerLength_ = platform::le::get16(h + 8);
  recordLength_ = platform::le::get16(h + 10);
  // The smallest header holds one descriptor: 32 + 32 + 1 = 65 bytes. The upper bound also keeps
  // the subtraction from fileSize further down from wrapping.
  if (headerLength_ < kHeaderBytes + kDescriptorBytes + 1 || headerLength_ > fileSize)
    return corrupt("header length outside the file");
  if (recordLength_ < 2 || recordLength_ > kMaxRecordLength) return corrupt("bad record length");

  std::string header(headerLength_, '\0');
  if (!preadAll(fd_, header.data(), header.size(), 0)) return corrupt("header cannot be read");
  std::size_t at = kHeaderBytes;
  std::uint32_t offset = 1;
  for (;;) {
    // The end byte must come within the stated header length, so a list without 0x0D is refused
    // instead of running on into the records.
    if (at >= header.size()) return corrupt("field list not ended");
    if (header[at] == 0x0D) break;
    if (at + kDescriptorBytes > header.size()) return corrupt("field descriptor past the header");
    if (fields_.size() >= kMaxFields) return corrupt("too many fields");
    const auto* d = reinterpret_cast<const std::uint8_t*>(header.data() + at);
    FieldDef f;
    // A name that fills all 11 bytes without a zero comes out 11 long, and validFieldName() then
    // refuses it.
    std::size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    f.name.assign(reinterpret_cast<const char*>(d), n);
    f.type = static_cast<char>(d[11]);
    f.width = d[16];
    f.decimals = d[17];
    if (!validFieldName(f.name)) return corrupt("bad field name");
    // strchr also matches the string's own terminating zero, so type 0 needs its own test.
    if (std::strchr("CNDLFM", f.type) == nullptr || f.type == 0) return corrupt("field type not supported");
    if (f.width == 0) return corrupt("field of width 0");
    // Memo fields only where the version byte announces a memo file.
    if (f.type == 'M' && version_ != 0x83 && version_ != 0x8B && version_ != 0xF5 && version_ != 0x30)
      return corrupt("memo field without a memo file");
    // With widths 10 and 5 the offsets are 1 and 11, and the sum ends at 16, which must equal the
    // stated record length.
    offsets_.push_back(offset);
    offset += f.width;
    fields_.push_back(std::move(f));
    at += kDescriptorBytes;
  }
  if (fields_.empty()) return corrupt("no fields");
  if (offset != recordLength_) return corrupt("record length is not the sum of the field widths");
  // Multiplied in 64 bits, as a large count times the record length would wrap in 32. Extra bytes
  // after the last record are accepted, and the end mark is not required.
  if (std::uint64_t{count} * recordLength_ > fileSize - headerLength_)
    return corrupt("records past the end of the file");
  count_ = count;
  return Result::ok();
}

int Table::fieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (platform::equalsNoCaseAscii(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
}

Result Table::go(std::uint32_t recno) {
  if (recno == 0 || recno > count_)
    return Result::error(Errc::outOfRange, "no record " + std::to_string(recno), kErrRecord);
  // Read into a local buffer first, so a failed read leaves the current record and its number as
  // they were. Deleted records are read like others; deleted() tells them apart.
  std::string buf(recordLength_, ' ');
  if (!preadAll(fd_, buf.data(), buf.size(), recordOffset(recno)))
    return ioFail(path_, kErrOpen, "cannot read a record");
  buffer_ = std::move(buf);
  recno_ = recno;
  return Result::ok();
}

std::string_view Table::raw(int field) const {
  // The buffer is empty until go(), blank() or an assign call fills it, and then the result is
  // empty too. The view points into the buffer, so use it before the next call that changes the
  // buffer.
  if (field < 0 || static_cast<std::size_t>(field) >= fields_.size() || buffer_.size() != recordLength_) return {};
  return std::string_view(buffer_).substr(offsets_[static_cast<std::size_t>(field)],
                                          fields_[static_cast<std::size_t>(field)].width);
}

std::string Table::text(int field) const {
  std::string_view v = raw(field);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return std::string(v);
}

long Table::number(int field) const {
  std::string_view v = raw(field);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  bool neg = !v.empty() && v.front() == '-';
  if (neg) v.remove_prefix(1);
  long n = 0;
  // Stops at the first character that is no digit, so " -12.5" gives -12. The limit of 18 digits
  // keeps the value within a 64-bit long.
  for (std::size_t i = 0; i < v.size() && i < 18 && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10 + (v[i] - '0');
  return neg ? -n : n;
}

// Finds the block number in the field, opens the memo file on first use, then reads the block in
// the layout that the version byte selects: FoxPro, dBASE IV or dBASE III.
Result Table::memo(int field, std::vector<std::uint8_t>& out, std::size_t maxBytes) {
  out.clear();
  if (field < 0 || static_cast<std::size_t>(field) >= fields_.size() || fields_[field].type != 'M')
    return Result::error(Errc::invalidArgument, path_.string() + ": not a memo field", kErrField);
  if (recno_ == 0) return Result::error(Errc::invalidArgument, path_.string() + ": no current record", kErrRecord);
  const std::string_view v = raw(field);
  std::uint64_t block = 0;
  // In version 0x30 a 4-byte field holds the block number in binary, little-endian. Otherwise it
  // is decimal text, of which at most 10 digits are read, so the products with the block size
  // below cannot overflow 64 bits.
  if (v.size() == 4 && version_ == 0x30) {
    block = platform::le::get32(reinterpret_cast<const std::uint8_t*>(v.data()));
  } else {
    std::string_view t = v;
    while (!t.empty() && (t.front() == ' ' || t.front() == 0)) t.remove_prefix(1);
    for (std::size_t i = 0; i < t.size() && i < 10 && t[i] >= '0' && t[i] <= '9'; ++i)
      block = block * 10 + (t[i] - '0');
  }
  // Block 0 means the record has no memo. This comes before the file is opened, so such records
  // succeed even when the memo file is missing.
  if (block == 0) return Result::ok();
  const bool fox = version_ == 0xF5 || version_ == 0x30;
  if (!memoOpened_) {
    // Set before the attempt, so a missing file is looked for once; one that appears later is not
    // noticed until the table is opened again.
    memoOpened_ = true;
    // The memo file beside the table, its extension in either case.
    static const char* const kFox[] = {".fpt", ".FPT"};
    static const char* const kDbase[] = {".dbt", ".DBT"};
    for (int i = 0; i < 2; ++i) {
      std::filesystem::path p = path_;
      p.replace_extension(fox ? kFox[i] : kDbase[i]);
      platform::UniqueFd memo;
      if (!platform::openRegularFile(p, O_RDONLY, memo)) continue;
      memoFd_ = memo.release();
      break;
    }
  }
  auto corrupt = [&](const std::string& why) {
    return Result::error(Errc::corrupt, path_.string() + ": memo " + why, kErrCorrupt);
  };
  if (memoFd_ < 0) return Result::error(Errc::notFound, path_.string() + ": no memo file", kErrOpen);
  struct stat st {};
  if (::fstat(memoFd_, &st) != 0) return corrupt("file cannot be read");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint8_t h[8];
  if (fox) {
    if (!preadAll(memoFd_, h, 8, 0)) return corrupt("header cannot be read");
    // Stored big-endian, unlike the table header: bytes 0x00 0x40 mean 64, which puts block 8 at
    // offset 512.
    const std::uint32_t blockSize = std::uint32_t(h[6]) << 8 | h[7];
    if (blockSize == 0) return corrupt("block size 0");
    const std::uint64_t at = block * blockSize;
    // Once at + 8 is known to be within the file, the subtraction in the length check cannot wrap.
    if (at + 8 > size || !preadAll(memoFd_, h, 8, at)) return corrupt("block past the end of the file");
    const std::uint32_t length =
        std::uint32_t(h[4]) << 24 | std::uint32_t(h[5]) << 16 | std::uint32_t(h[6]) << 8 | h[7];
    if (length > size - at - 8) return corrupt("data past the end of the file");
    // Tested before the resize, so a length field cannot make the vector grow beyond the caller's
    // limit.
    if (length > maxBytes) return Result::error(Errc::outOfRange, path_.string() + ": memo too large", kErrCorrupt);
    out.resize(length);
    if (length && !preadAll(memoFd_, out.data(), length, at + 8)) return corrupt("data cannot be read");
    return Result::ok();
  }
  // These formats are read with fixed blocks of 512 bytes.
  const std::uint64_t at = block * 512;
  if (at >= size) return corrupt("block past the end of the file");
  if (version_ == 0x8B) {
    // dBASE IV: a block header with the length, itself included.
    if (at + 8 > size || !preadAll(memoFd_, h, 8, at)) return corrupt("block header cannot be read");
    const std::uint32_t length = platform::le::get32(h + 4);
    // The length counts its own 8-byte header, so 108 means 100 bytes of data. A value below 8
    // would wrap in the subtractions.
    if (length < 8 || length - 8 > size - at - 8) return corrupt("data past the end of the file");
    if (length - 8 > maxBytes) return Result::error(Errc::outOfRange, path_.string() + ": memo too large", kErrCorrupt);
    out.resize(length - 8);
    if (!out.empty() && !preadAll(memoFd_, out.data(), out.size(), at + 8)) return corrupt("data cannot be read");
    return Result::ok();
  }
  // dBASE III: text up to two end marks, or the end of the file.
  std::vector<std::uint8_t> data(
      static_cast<std::size_t>(std::min<std::uint64_t>(size - at, std::uint64_t(maxBytes) + 2)));
  // The window is maxBytes + 2, enough to show a text of exactly maxBytes with both its end marks,
  // and to notice one that is longer.
  if (!preadAll(memoFd_, data.data(), data.size(), at)) return corrupt("data cannot be read");
  // A lone 0x1A inside the text is kept; it ends the memo only when followed by a second one or
  // when it is the last byte read.
  std::size_t end = 0;
  while (end < data.size() && !(data[end] == 0x1A && (end + 1 == data.size() || data[end + 1] == 0x1A))) ++end;
  if (end > maxBytes) return Result::error(Errc::outOfRange, path_.string() + ": memo too large", kErrCorrupt);
  data.resize(end);
  out = std::move(data);
  return Result::ok();
}

// The blank in the first byte also means "not deleted". recno_ is left alone.
void Table::blank() { buffer_.assign(recordLength_, ' '); }

Result Table::assign(int field, std::string_view value) {
  if (field < 0 || static_cast<std::size_t>(field) >= fields_.size())
    return Result::error(Errc::invalidArgument, "no such field", kErrField);
  // With no record loaded yet, the assignment starts from a blank one.
  if (buffer_.size() != recordLength_) blank();
  const FieldDef& f = fields_[static_cast<std::size_t>(field)];
  std::string v;
  if (f.type == 'N') {
    std::string_view t = value;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.size() > f.width) return Result::error(Errc::outOfRange, "number too wide for " + f.name, kErrField);
    // In a field of width 5, "42" is stored as three blanks and "42". An empty value leaves the
    // field blank.
    v = std::string(f.width - t.size(), ' ') + std::string(t);
  } else {
    v = platform::cutUtf8(value, f.width);
    v.resize(f.width, ' ');
  }
  // The new text is exactly f.width bytes, so the buffer keeps its length and the offsets of later
  // fields stay right.
  buffer_.replace(offsets_[static_cast<std::size_t>(field)], f.width, v);
  return Result::ok();
}

Result Table::assign(int field, long value) { return assign(field, std::to_string(value)); }

Result Table::assignBytes(int field, std::string_view bytes) {
  if (field < 0 || static_cast<std::size_t>(field) >= fields_.size())
    return Result::error(Errc::invalidArgument, "no such field", kErrField);
  if (buffer_.size() != recordLength_) blank();
  const FieldDef& f = fields_[static_cast<std::size_t>(field)];
  // Too many bytes are refused, not cut as text is, so stored bytes are complete.
  if (bytes.size() > f.width) return Result::error(Errc::outOfRange, "too many bytes for " + f.name, kErrField);
  std::string v(bytes);
  v.resize(f.width, '\0');
  buffer_.replace(offsets_[static_cast<std::size_t>(field)], f.width, v);
  return Result::ok();
}

// Rewrites the first 8 bytes in one go: version, three date bytes and the count. The version set
// here is replaced by the one read back from the file.
Result Table::writeHeaderCount(std::uint32_t count) {
  std::uint8_t h[8];
  h[0] = kVersion;
  putDate(h + 1);
  platform::le::put32(h + 4, count);
  // Keep the version byte a reader wrote; only date and count change.
  if (!preadAll(fd_, h, 1, 0) || !pwriteAll(fd_, h, sizeof h, 0))
    return ioFail(path_, kErrWrite, "cannot write the header");
  return Result::ok();
}

Result Table::writeRecord(std::uint32_t recno) {
  if (!pwriteAll(fd_, buffer_.data(), buffer_.size(), recordOffset(recno)))
    return ioFail(path_, kErrWrite, "cannot write a record");
  // The index reads its keys from the buffer through raw(), so the buffer must still hold the
  // record just written. The header's date and count are not touched on this path.
  if (index_) index_->update(recno, deleted(), [this](int f) { return raw(f); });
  return Result::ok();
}

Result Table::append() {
  if (buffer_.size() != recordLength_) blank();
  // One more would wrap the record number to 0, which stands for no record.
  if (count_ == UINT32_MAX) return Result::error(Errc::noSpace, "table full", kErrWrite);
  const std::uint32_t recno = count_ + 1;
  // The record and the end mark first, the count last: a crash in between leaves the old table.
  std::string bytes = buffer_;
  bytes += kEndMark;
  // The new record overwrites the old end mark: with a 65-byte header and two records of 11 bytes,
  // it starts at 87 and the new mark lands at 98.
  if (!pwriteAll(fd_, bytes.data(), bytes.size(), recordOffset(recno)))
    return ioFail(path_, kErrWrite, "cannot append");
  // Forces the record to disk before the header is written; without it the system could store the
  // raised count first.
  if (::fdatasync(fd_) != 0) return ioFail(path_, kErrWrite, "cannot append");
  if (Result r = writeHeaderCount(recno); !r) return r;
  // Raised only after the header write succeeded, so after a failure the next append() uses the
  // same position again.
  count_ = recno;
  recno_ = recno;
  if (index_) index_->update(recno, deleted(), [this](int f) { return raw(f); });
  return Result::ok();
}

Result Table::replace() {
  if (recno_ == 0 || buffer_.size() != recordLength_)
    return Result::error(Errc::invalidArgument, "no current record", kErrRecord);
  return writeRecord(recno_);
}

Result Table::remove() {
  if (recno_ == 0 || buffer_.size() != recordLength_)
    return Result::error(Errc::invalidArgument, "no current record", kErrRecord);
  // The whole buffer is written, so values assigned since the record was read go to the file
  // together with the flag. The count does not change.
  buffer_[0] = '*';
  return writeRecord(recno_);
}

Result Table::openIndex(const std::filesystem::path& path) {
  // The old index and selection go first, so a failure below leaves the table without an index,
  // and a new one starts with no tag selected.
  index_.reset();
  selected_ = -1;
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return Result::error(Errc::notFound, path.string() + ": " + ec.message(), kErrNoFile);
  if (size > TagIndex::kMaxFileBytes)
    return Result::error(Errc::corrupt, path.string() + ": tag list too large", kErrCorrupt);
  std::string text;
  if (Result r = platform::readRegularFile(path, TagIndex::kMaxFileBytes, text); !r)
    return Result::error(r.code(), r.message(), r.code() == Errc::notFound ? kErrNoFile : kErrCorrupt);
  std::unique_ptr<TagIndex> index;
  if (Result r = TagIndex::parse(text, fields_, index); !r)
    return Result::error(r.code(), path.string() + ": " + r.message(), kErrCorrupt);
  index_ = std::move(index);
  // Building the keys moves through the table with go(), so the current record and its buffer,
  // unsaved values included, are kept and put back afterwards.
  const std::uint32_t current = recno_;
  const std::string saved = buffer_;
  for (std::uint32_t n = 1; n <= count_; ++n) {
    if (Result r = go(n); !r) {
      // An index that covers only some of the records would miss keys in seek(), so it is dropped.
      index_.reset();
      return r;
    }
    index_->update(n, deleted(), [this](int f) { return raw(f); });
  }
  recno_ = current;
  buffer_ = saved;
  return Result::ok();
}

Result Table::createIndex(const std::filesystem::path& path, const std::vector<TagDef>& tags) {
  std::unique_ptr<TagIndex> index;
  // The tags are checked before the file is written, so a bad list leaves an existing file as it
  // was. The file is then read back by openIndex(), which builds the keys.
  if (Result r = TagIndex::make(tags, fields_, index); !r) return r;
  if (Result r = platform::writeFileAtomically(path, index->text()); !r)
    return Result::error(r.code(), r.message(), kErrWrite);
  return openIndex(path);
}

int Table::tagIndex(std::string_view name) const { return index_ ? index_->find(name) : -1; }

Result Table::selectTag(std::string_view name) {
  int t = tagIndex(name);
  if (t < 0) return Result::error(Errc::notFound, "no tag '" + std::string(name) + "'", kErrTag);
  selected_ = t;
  return Result::ok();
}

std::string Table::selectedTag() const {
  return index_ && selected_ >= 0 ? index_->def(static_cast<std::size_t>(selected_)).name : std::string();
}

int Table::seek(std::string_view key) {
  if (!index_ || selected_ < 0) return kErrTag;
  std::uint32_t recno = index_->seek(static_cast<std::size_t>(selected_), key);
  // Record numbers start at 1, so 0 from the index means no match; the current record then stays
  // as it was.
  if (recno == 0) return 1;
  if (!go(recno)) return kErrOpen;
  return 0;
}

}  // namespace xbase
