#pragma once
// The preset file of one effect page: magic 0x720F1EAC, record size, three version bytes
// ("01\n"), a record count and the records (30 name bytes in Windows-1252 padded with spaces, then
// the parameters as little-endian 32-bit values). Files live in the data folder and are replaced
// through a temporary file; a file that is not well formed is read as none.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace waveedit {

using FxRecord = std::vector<std::uint8_t>;

class CFxPresetStore {
 public:
  static constexpr std::uint32_t kMagic = 0x720F1EAC;
  static constexpr std::uint16_t kNameLength = 30;
  static constexpr std::uint16_t kNotFound = 65000;
  static constexpr std::array<std::uint8_t, 3> kVersion = {'0', '1', '\n'};

  // Reads `path`; records are 30 + 4 x `paramCount` bytes, and a file that says otherwise is
  // ignored as malformed (its records could not hold the parameters).
  CFxPresetStore(std::filesystem::path path, std::uint16_t paramCount);
  // Saves when modified.
  ~CFxPresetStore();
  // The reading, from the file's bytes: what the constructor does with the file.
  void Parse(const std::uint8_t* data, std::size_t size);
  CFxPresetStore(const CFxPresetStore&) = delete;
  CFxPresetStore& operator=(const CFxPresetStore&) = delete;

  // 1 when no header is present, else 0 with the record size and version.
  int GetHeader(std::uint16_t* recordSize, std::array<std::uint8_t, 3>* version) const;
  // 2 when records are present, else 0.
  int SetHeader(std::uint16_t recordSize, const std::array<std::uint8_t, 3>& version);
  std::uint16_t Count() const { return static_cast<std::uint16_t>(records_.size()); }
  const FxRecord* Get(std::size_t index) const { return index < records_.size() ? &records_[index] : nullptr; }
  // The first record whose first 20 bytes equal the record's, or kNotFound.
  std::uint16_t Find(const FxRecord& record) const;
  int Delete(std::size_t index);
  int Add(FxRecord record);
  // Writes the file when modified, also with no record left, through a temporary file. False
  // when it could not be written (the old file then stays).
  bool Save();
  bool IsModified() const { return modified_; }
  std::uint16_t RecordSize() const { return recordSize_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::uint16_t paramCount_;
  std::uint16_t recordSize_ = 0;
  std::array<std::uint8_t, 3> version_{};
  bool header_ = false;
  bool modified_ = false;
  std::vector<FxRecord> records_;
};

// A record of the store's size: the name (UTF-8, at most 29 characters kept) as Windows-1252
// padded with spaces, then the parameters.
FxRecord MakeFxRecord(const std::string& utf8Name, const std::vector<std::int32_t>& params, std::uint16_t recordSize);
// The 30 name bytes as UTF-8, trailing spaces kept.
std::string FxRecordName(const FxRecord& record);
std::vector<std::int32_t> FxRecordParams(const FxRecord& record, std::size_t count);

// Windows-1252 <-> UTF-8; characters that have no byte become '?'.
std::string Cp1252ToUtf8(const std::string& bytes);
std::string Utf8ToCp1252(const std::string& utf8);

// Where a preset file lives: the data folder of the configuration.
std::filesystem::path FxPresetPath(const std::string& fileName);

}  // namespace waveedit
