#pragma once
// dBASE III tables (.DBF, version byte 0x03) with C and N fields, and the tags of their index
// (tag_index.h). Other readers see a plain table: the header carries no production-index flag.
// Tables of other writers are read too: dBASE III and IV with memo files (.DBT; version bytes 0x83
// and 0x8B) and FoxPro with memo files (.FPT; 0xF5, 0x30), their memo fields as bytes.
//
// A table is a file of a 32-byte header, 32-byte field descriptors ended by 0x0D, then fixed-size
// records (a deleted-flag byte, ' ' or '*', and the fields' text) and a 0x1A end mark. Everything
// in a file is outside data: header, descriptors, counts and lengths are bounded by the file before
// use, and a table that does not add up is refused.
//
// Writes go straight to the file: an appended record is written before the header's count is
// raised, so a crash leaves the table readable with the records it had.
// Texts are UTF-8; a text longer than its field is cut at a character boundary.
// One thread at a time per table; the table owns its file descriptor.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xbase/tag_index.h"
#include "platform/core/result.h"

namespace xbase {

using platform::Result;

struct FieldDef {
  std::string name;        // up to 10 ASCII characters
  char type = 'C';         // 'C' character, 'N' numeric (others read as text)
  std::uint8_t width = 1;  // bytes
  std::uint8_t decimals = 0;
};

// Error codes kept for callers that report a table engine's number.
constexpr int kErrNoFile = -60;   // the table file does not exist
constexpr int kErrOpen = -10;     // cannot be opened or read
constexpr int kErrCorrupt = -20;  // not a table we can read, or its index is broken
constexpr int kErrWrite = -30;    // a write failed
constexpr int kErrField = -40;    // no such field, or a value that does not fit
constexpr int kErrTag = -50;      // no such tag
constexpr int kErrRecord = -70;   // no current record

class Table {
 public:
  static constexpr std::size_t kMaxFields = 128;
  static constexpr std::size_t kMaxRecordLength = 4000;

  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Creates a new table file (refused when it exists).
  static Result create(const std::filesystem::path& path, const std::vector<FieldDef>& fields,
                       std::unique_ptr<Table>& out);
  static Result open(const std::filesystem::path& path, std::unique_ptr<Table>& out);

  const std::filesystem::path& path() const { return path_; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  // Index of the field of that name (compared without regard to ASCII case), -1 when none.
  int fieldIndex(std::string_view name) const;
  std::uint32_t recordCount() const { return count_; }

  // The record buffer: the current record, or a new one after blank().
  // Reads record `recno` (1-based) into the buffer.
  Result go(std::uint32_t recno);
  std::uint32_t recno() const { return recno_; }  // 0: none
  bool deleted() const { return !buffer_.empty() && buffer_[0] == '*'; }
  // The field's bytes as stored, all `width` of them.
  std::string_view raw(int field) const;
  // Text without trailing blanks.
  std::string text(int field) const;
  // A numeric reading of the field's text (leading blanks skipped); 0 when it is no number.
  long number(int field) const;
  // The current record's memo (field type 'M') as bytes: empty for a record without one. Every
  // block number and length is bounded by the memo file; refused above `maxBytes`.
  Result memo(int field, std::vector<std::uint8_t>& out, std::size_t maxBytes = 16u << 20);

  // Blanks every field and clears the deleted flag; the current record stays current, so
  // blank() then replace() rewrites it.
  void blank();
  // Text padded with blanks; cut at a character boundary when too long. Numeric fields take
  // digits right-aligned and refuse a number that does not fit.
  Result assign(int field, std::string_view text);
  Result assign(int field, long value);
  // Exactly these bytes (any values), padded with zero bytes to the width.
  Result assignBytes(int field, std::string_view bytes);

  // Writes the buffer as a new last record, which becomes current.
  Result append();
  // Writes the buffer over the current record.
  Result replace();
  // Marks the current record deleted (it stays in the file; other readers skip it).
  Result remove();

  // The index: tags whose keys are built in memory from the records.
  // Reads the tag list from `path` (refused when broken or naming unknown fields).
  Result openIndex(const std::filesystem::path& path);
  // Writes a new tag list to `path` (replaced atomically) and builds its keys.
  Result createIndex(const std::filesystem::path& path, const std::vector<TagDef>& tags);
  bool hasIndex() const { return index_ != nullptr; }
  const TagIndex* index() const { return index_.get(); }
  int tagIndex(std::string_view name) const;  // -1 when none
  Result selectTag(std::string_view name);
  std::string selectedTag() const;
  // Seeks `key` in the selected tag; 0 found (the record becomes current), 1 not found,
  // negative an error.
  int seek(std::string_view key);

 private:
  Table() = default;
  Result writeRecord(std::uint32_t recno);
  Result writeHeaderCount(std::uint32_t count);
  Result parseHeader(std::uint64_t fileSize);
  std::uint64_t recordOffset(std::uint32_t recno) const {
    return headerLength_ + std::uint64_t{recno - 1} * recordLength_;
  }

  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<FieldDef> fields_;
  std::vector<std::uint32_t> offsets_;  // of each field within a record (after the flag byte)
  std::uint32_t count_ = 0;
  std::uint16_t headerLength_ = 0;
  std::uint16_t recordLength_ = 0;
  std::uint32_t recno_ = 0;
  std::string buffer_;
  std::unique_ptr<TagIndex> index_;
  int selected_ = -1;
  std::uint8_t version_ = 0x03;
  int memoFd_ = -1;
  bool memoOpened_ = false;
};

}  // namespace xbase
