/*
 * Keeps an effect page's presets in memory as raw byte records of one size and moves them between
 * disk, callers and UTF-8 text. The constructor loads the file through Parse, Add and Delete
 * change the list and mark it modified, and Save, which the destructor also runs, writes it back
 * whole. A store that found no usable file needs SetHeader before Add, because Add fits the record
 * to the header's size. MakeFxRecord packs a name and parameters into a record; FxRecordName and
 * FxRecordParams unpack it.
 */
#include "apps/waveedit/model/fx_presets.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "platform/core/paths.h"

namespace waveedit {

namespace {

// 0x80..0x9F of Windows-1252; 0 where the code page has no character.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes are enough, as the highest character passed in is 0x2122 from kHigh. The euro sign
// 0x20AC becomes E2 82 AC.
void putUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

std::string Cp1252ToUtf8(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    char32_t c = b;
    // Bytes outside 0x80..0x9F equal their Unicode value and pass unchanged.
    if (b >= 0x80 && b < 0xA0) c = kHigh[b - 0x80] ? kHigh[b - 0x80] : U'?';
    putUtf8(out, c);
  }
  return out;
}

std::string Utf8ToCp1252(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t c = b;
    // The lead byte's top bits tell how many bytes follow: 110 gives 1, 1110 gives 2, 11110 gives
    // 3. A stray continuation byte gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    if (extra) c = b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(utf8[i + k]);
      ok = ok && (n & 0xC0) == 0x80;
      c = (c << 6) | (n & 0x3F);
    }
    // After a broken sequence only the lead byte is skipped, so the byte that broke it is decoded
    // afresh and an ASCII letter there survives.
    i += ok ? extra + 1 : 1;
    if (!ok) {
      out += '?';
      continue;
    }
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    const char16_t* hit = std::find(kHigh, kHigh + 32, static_cast<char16_t>(c));
    // The cast in the search drops the high bits, so without the range check U+120AC would pass
    // for the euro sign.
    out += (c <= 0xFFFF && hit != kHigh + 32) ? static_cast<char>(0x80 + (hit - kHigh)) : '?';
  }
  return out;
}

std::filesystem::path FxPresetPath(const std::string& fileName) { return platform::dataRoot() / fileName; }

CFxPresetStore::CFxPresetStore(std::filesystem::path path, std::uint16_t paramCount)
    : path_(std::move(path)), paramCount_(paramCount) {
  std::ifstream in;
  if (!platform::openRegularStream(path_, in)) return;
  // 65535 records of the largest page's size fit well below this.
  std::vector<std::uint8_t> bytes(16u << 20);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  Parse(bytes.data(), bytes.size());
}

// The magic is at offset 0, the record size at 4, the version at 6, the count at 9 and the records
// from 11. A file that ends right after the version still yields a header, with no records.
void CFxPresetStore::Parse(const std::uint8_t* data, std::size_t size) {
  records_.clear();
  header_ = false;
  recordSize_ = 0;
  if (size < 4 || (data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24)) != kMagic) return;
  if (size < 9) return;
  const std::uint16_t recordSize = get16(data + 4);
  if (recordSize != kNameLength + 4 * paramCount_) return;
  recordSize_ = recordSize;
  std::copy(data + 6, data + 9, version_.begin());
  header_ = true;
  if (size < 11) return;
  const std::uint16_t count = get16(data + 9);
  std::size_t at = 11;
  // A count larger than the data is cut to the whole records: with 46-byte records and 100 bytes
  // left, two are read even if the count says three.
  for (std::uint16_t i = 0; i < count && size - at >= recordSize_; ++i, at += recordSize_)
    records_.emplace_back(data + at, data + at + recordSize_);
}

CFxPresetStore::~CFxPresetStore() { Save(); }

int CFxPresetStore::GetHeader(std::uint16_t* recordSize, std::array<std::uint8_t, 3>* version) const {
  if (!header_) return 1;
  if (recordSize) *recordSize = recordSize_;
  if (version) *version = version_;
  return 0;
}

// Refused while records exist, since they would no longer match the size in the header. The store
// is not marked modified, so a header alone is not written.
int CFxPresetStore::SetHeader(std::uint16_t recordSize, const std::array<std::uint8_t, 3>& version) {
  if (!records_.empty()) return 2;
  recordSize_ = recordSize;
  version_ = version;
  header_ = true;
  return 0;
}

// Names that differ only from the 21st byte on count as the same preset. A record shorter than 20
// bytes matches only one of its own length.
std::uint16_t CFxPresetStore::Find(const FxRecord& record) const {
  const std::size_t n = std::min<std::size_t>(20, record.size());
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].size() >= n && std::memcmp(records_[i].data(), record.data(), n) == 0 &&
        (n == 20 || records_[i].size() == n))
      return static_cast<std::uint16_t>(i);
  return kNotFound;
}

int CFxPresetStore::Delete(std::size_t index) {
  if (index >= records_.size()) return 4;
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
  modified_ = true;
  return 0;
}

int CFxPresetStore::Add(FxRecord record) {
  record.resize(recordSize_, ' ');
  records_.push_back(std::move(record));
  modified_ = true;
  return 0;
}

bool CFxPresetStore::Save() {
  if (!modified_) return true;
  std::string bytes;
  auto put16 = [&](std::uint16_t v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  };
  put16(static_cast<std::uint16_t>(kMagic & 0xFFFF));
  put16(static_cast<std::uint16_t>(kMagic >> 16));
  put16(recordSize_);
  bytes.append(version_.begin(), version_.end());
  put16(Count());
  for (const FxRecord& r : records_) bytes.append(r.begin(), r.end());
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (!platform::writeFileAtomically(path_, bytes).isOk()) return false;
  // Cleared only after a successful write, so a later Save or the destructor tries again.
  modified_ = false;
  return true;
}

FxRecord MakeFxRecord(const std::string& utf8Name, const std::vector<std::int32_t>& params, std::uint16_t recordSize) {
  FxRecord r(recordSize, ' ');
  std::string name = Utf8ToCp1252(utf8Name);
  // Cut after the conversion, when each character is one byte, so no UTF-8 sequence is split; the
  // 30th byte stays a space.
  name.resize(std::min<std::size_t>(name.size(), CFxPresetStore::kNameLength - 1));
  std::copy(name.begin(), name.end(), r.begin());
  for (std::size_t i = 0; i < params.size() && CFxPresetStore::kNameLength + 4 * i + 4 <= r.size(); ++i) {
    const auto v = static_cast<std::uint32_t>(params[i]);
    for (int k = 0; k < 4; ++k) r[CFxPresetStore::kNameLength + 4 * i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return r;
}

std::string FxRecordName(const FxRecord& record) {
  return Cp1252ToUtf8(
      std::string(record.begin(), record.begin() + std::min<std::size_t>(record.size(), CFxPresetStore::kNameLength)));
}

std::vector<std::int32_t> FxRecordParams(const FxRecord& record, std::size_t count) {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < count && CFxPresetStore::kNameLength + 4 * i + 4 <= record.size(); ++i) {
    const std::uint8_t* p = record.data() + CFxPresetStore::kNameLength + 4 * i;
    // The top byte is widened to unsigned so that 0x80 or more is not shifted into the sign bit of
    // an int.
    out.push_back(static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24)));
  }
  return out;
}

}  // namespace waveedit
