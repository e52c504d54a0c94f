/*
 * Writes and reads picture catalogues: a RIFF file of form TQLz with a cath header chunk, then a
 * cate chunk per image holding its name, file facts and thumbnail. CatalogBytes builds one in
 * memory and WriteCatalog saves it. For reading, the constructors fill bytes_ and parse turns the
 * chunks into records_; titles come separately, from INI text searched by FindIniValue, and then
 * fill the selector. Records hold only offsets into bytes_ for thumbnails, so bytes_ must not
 * change after parsing. Image numbers start at 1.
 */
#include "apps/pcdforge/source/catalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "apps/pcdforge/helpers/helpers.h"
#include "formats/riff/riff_file.h"
#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace photocd {

namespace {

constexpr riff::FourCC kTqlz = riff::fourcc("TQLz"), kCath = riff::fourcc("cath"), kCate = riff::fourcc("cate");
// Catalogues are small (about a hundred thumbnails); anything far larger is not one.
constexpr std::uintmax_t kMaxCatalogBytes = 256u << 20;

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v)), b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened before the shift so that it can't land in an int's sign bit.
std::uint32_t get32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// Text, a zero byte and a second one when needed for an even length; its length first.
void putText(std::vector<std::uint8_t>& b, const std::string& text) {
  // Adding 2 and clearing the low bit leaves room for one or two zeros: 3 letters take 4 bytes, 4
  // letters take 6 and empty text takes 2. The cap keeps the sum within 16 bits.
  const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFC) + 2) & ~1u;
  put16(b, static_cast<std::uint16_t>(length));
  const std::size_t start = b.size();
  b.insert(b.end(), text.begin(), text.begin() + std::min<std::size_t>(text.size(), length - 1));
  b.resize(start + length, 0);
}

std::vector<std::uint8_t> headerBytes() {
  std::vector<std::uint8_t> h;
  put16(h, 88), put16(h, 88);
  for (int i = 0; i < 6; ++i) put16(h, 0), put32(h, 0);
  put16(h, 128);
  const char text[] = "\033 Created by Halvane Photoforge, Version 2.0, 1995.";
  h.insert(h.end(), text, text + sizeof text - 1);
  // Pads the text to the 128 bytes announced before it. The terminating zero isn't copied, so it
  // is left out of the count.
  h.resize(h.size() + 128 - (sizeof text - 1), 0);
  put16(h, 26), put16(h, 32);
  const std::size_t slots = h.size();
  h.resize(slots + 26 * 32, 0);
  h[slots + 3 * 32] = 15;
  return h;
}

}  // namespace

std::vector<std::uint8_t> CatalogBytes(const std::vector<CatalogImage>& images, const std::tm& when) {
  auto stream = std::make_unique<riff::MemoryStream>();
  // The RIFF file owns the stream, so this pointer is good only while file lives.
  riff::MemoryStream* memory = stream.get();
  riff::RiffFile file(std::move(stream));
  // The header chunk has to be first, since parse looks for it right after the form type.
  bool ok = file.createForm(riff::kRiff, kTqlz).isOk() && file.createChunk(kCath).isOk() &&
            file.write(headerBytes()).isOk() && file.ascend().isOk();
  // DOS time: hours from bit 11, minutes from bit 5, seconds halved. 13:30:20 gives 26624 + 960 +
  // 10 = 27594.
  const auto time = static_cast<std::uint16_t>(when.tm_hour * 2048 + when.tm_min * 32 + when.tm_sec / 2);
  // DOS date, with years from 1980 while tm_year counts from 1900: 15 June 1995 gives 7680 + 192 +
  // 15 = 7887.
  const auto date =
      static_cast<std::uint16_t>((when.tm_year + 1900 - 1980) * 512 + (when.tm_mon + 1) * 32 + when.tm_mday);
  for (const CatalogImage& image : images) {
    std::vector<std::uint8_t> r;
    // parse reads this word as the deleted mark; zero keeps the record.
    put16(r, 0);
    putText(r, image.name);
    putText(r, "D:\\HALVANE\\");
    // From here through the thumbnail length the fields make 36 bytes, which parse steps over as
    // one block. Adding or resizing one means changing parse too.
    put32(r, image.fileSize);
    put16(r, time), put16(r, date);
    put32(r, 0), put32(r, 0), put32(r, 24);
    // Anything shorter than a bitmap header counts as no thumbnail, because header fields are read
    // from it below.
    const CDib* t = image.thumbnail && image.thumbnail->Length() >= 40 ? image.thumbnail : nullptr;
    std::vector<std::uint8_t> thumb;
    if (t) {
      // The header's image size is what the rows hold, as a reader computes it.
      thumb.assign(t->Data(), t->Data() + t->Length());
      const std::uint32_t compression = get32(&thumb[16]);
      const std::uint32_t pixels =
          compression ? get32(&thumb[20]) : std::uint32_t(t->Height()) * DibStride(t->Width(), t->BitCount());
      // Cuts off bytes beyond the rows; the minimum keeps a large size field from growing the
      // block.
      thumb.resize(std::min<std::size_t>(thumb.size(), t->BitsOffset() + pixels));
      if (!compression)
        for (int i = 0; i < 4; ++i) thumb[20 + i] = static_cast<std::uint8_t>(pixels >> (8 * i));
    }
    put32(r, t ? static_cast<std::uint32_t>(t->Width()) : 0);
    put32(r, t ? static_cast<std::uint32_t>(t->Height()) : 0);
    put32(r, t ? static_cast<std::uint32_t>(get16(t->Data() + 12) * t->BitCount()) : 0);
    // The length includes the two-byte type after it, so a record without a thumbnail says 2.
    put32(r, static_cast<std::uint32_t>(thumb.size() + 2));
    put16(r, t ? 3 : 0);
    r.insert(r.end(), thumb.begin(), thumb.end());
    put32(r, 0);
    ok = ok && file.createChunk(kCate).isOk() && file.write(r).isOk() && file.ascend().isOk();
  }
  // close() stands first so that it runs even after an earlier failure. Any failure gives an empty
  // result.
  ok = file.close().isOk() && ok;
  return ok ? memory->bytes() : std::vector<std::uint8_t>{};
}

// Answers 1 on success and 0 otherwise. The catalogue is complete in memory before the output is
// opened, so a failed build never gets that far.
int WriteCatalog(const std::vector<CatalogImage>& images, const std::string& path, const std::tm& when) {
  const std::vector<std::uint8_t> bytes = CatalogBytes(images, when);
  if (bytes.empty()) return 0;
  platform::AtomicFile out(path);
  if (!out.write(bytes.data(), bytes.size()).isOk()) return 0;
  return out.commit().isOk() ? 1 : 0;
}

int WriteCatalogMarker(const std::vector<CatalogImage>& images, const std::string& path,
                       const std::string& volumeLabel) {
  std::string text = "[" + volumeLabel + "]\r\nCatalog=1\r\n";
  for (const CatalogImage& image : images) text += image.name + "=" + image.title + "\r\n";
  platform::AtomicFile out(path);
  if (!out.write(text).isOk()) return 0;
  return out.commit().isOk() ? 1 : 0;
}

// Looks from *from to the end, then wraps round to the part before it. Lookups in file order
// therefore find their line at once, while a miss reads the whole text and leaves *from alone.
// Section lines get no special treatment.
std::string FindIniValue(const std::string& text, const std::string& key, std::size_t* from) {
  const std::string wanted = platform::upperAscii(key);
  // The position can lie past the end: after a hit on a last line without a newline it is the
  // text's size plus 1.
  std::size_t start = from ? std::min(*from, text.size()) : 0;
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t stop = pass == 0 ? text.size() : start;
    std::size_t at = pass == 0 ? start : 0;
    while (at < stop) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
      const std::size_t eq = line.find('=');
      const std::string k = eq == std::string::npos ? line : line.substr(0, eq);
      if (platform::upperAscii(k) == wanted) {
        if (from) *from = end + 1;
        // A line without an equals sign is a key with an empty value, which looks the same to the
        // caller as a key not found.
        return eq == std::string::npos ? std::string() : line.substr(eq + 1);
      }
      at = end + 1;
    }
  }
  return {};
}

CCatalogDisc::CCatalogDisc(const std::string& root, const std::string& path, CDiscSelector* selector,
                           CStatusProgress* progress, const VolumeFacts& facts)
    : selector_(selector) {
  struct stat st {};
  std::ifstream in;
  // The size is checked before anything is read, so an oversized file never reaches memory.
  if (!platform::openRegularStream(path, in) || ::stat(path.c_str(), &st) != 0 ||
      static_cast<std::uintmax_t>(st.st_size) > kMaxCatalogBytes)
    return;
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  created_ = st.st_mtime;
  sourcePath = platform::upperAscii(path);
  kind = catalog;
  formatName = "Halvane Pictorum";
  infoDirectory = ".";
  infoFile = path;
  imageDirectory = "HALVANE/";
  // The lookup of the INI file below joins a relative path to this, hence the closing slash; an
  // empty root stays empty.
  rootPath = root.empty() || root.back() == '/' ? root : root + "/";
  takeVolumeFacts(facts);
  parse(progress);
  if (!recognised_) {
    ShowSourceMessage(0, "Unknown format of catalog TQL file\n");
    return;
  }
  if (imageCount) {
    std::string ini;
    if (const std::string p = FindNoCase(rootPath, "UTILS/INFO.INI"); !p.empty()) {
      std::ifstream t;
      if (platform::openRegularStream(p, t))
        ini.assign(std::istreambuf_iterator<char>(t), std::istreambuf_iterator<char>());
    }
    // Called even when the INI file is missing: the titles are then empty and the selector is
    // cleared.
    SetTitles(ini);
  }
}

// Parses bytes already in memory, with no progress, message or titles; unrecognised ones simply
// yield no records.
CCatalogDisc::CCatalogDisc(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
  kind = catalog;
  formatName = "Halvane Pictorum";
  parse(nullptr);
}

// Uses the selector one last time, so it has to outlive this object.
CCatalogDisc::~CCatalogDisc() {
  if (selector_) {
    selector_->Show(false);
    selector_->ResetContent();
  }
}

// Records follow the header chunk while they start below the RIFF size; one that is not a
// "cate" chunk, or does not fit its chunk, ends the list.
void CCatalogDisc::parse(CStatusProgress* progress) {
  // 20 bytes cover the RIFF header, the form type and the first chunk's header. The second
  // comparison checks the form and the first chunk's name together.
  if (bytes_.size() < 20 || std::memcmp(bytes_.data(), "RIFF", 4) != 0 || std::memcmp(&bytes_[8], "TQLzcath", 8) != 0)
    return;
  recognised_ = true;
  const std::uint64_t end =
      std::max<std::uint64_t>(12, std::min<std::uint64_t>(bytes_.size(), std::uint64_t(get32(&bytes_[4])) + 8));
  // The chunks after the form type, bounded by the RIFF size and the file.
  riff::RiffFile file(std::make_unique<riff::MemoryStream>(
      std::vector<std::uint8_t>(bytes_.begin() + 12, bytes_.begin() + static_cast<std::ptrdiff_t>(end)), false));
  riff::ChunkInfo header;
  if (!file.descend(&header).isOk() || header.id != kCath || !file.ascend().isOk()) return;
  for (;;) {
    if (progress) progress->Step(static_cast<std::uint16_t>(std::min<std::size_t>(records_.size(), 102)), 102);
    riff::ChunkInfo chunk;
    if (!file.descend(&chunk).isOk() || chunk.id != kCate) break;
    // Chunk offsets count from the copy handed to the reader, which starts at byte 12 of the file.
    const std::uint8_t* d = bytes_.data() + 12 + chunk.dataOffset;
    const std::uint32_t size = chunk.size;
    std::size_t at = 0;
    // The subtraction is unsigned and would wrap if at passed size, which the second half rejects.
    auto need = [&](std::size_t n) { return size - at >= n && at <= size; };
    bool fits = need(4);
    std::uint16_t deleted = fits ? get16(d) : 0;
    Record r;
    std::uint16_t l1 = 0, l2 = 0;
    if (fits) l1 = get16(d + 2), at = 4, fits = need(l1);
    if (fits) {
      const auto* name = reinterpret_cast<const char*>(d + at);
      // The stored length includes the padding zeros, so the name ends at the first zero, or at l1
      // if there is none.
      r.name = platform::upperAscii(std::string(name, strnlen(name, l1)));
      at += l1;
      fits = need(2);
    }
    // Asks at once for the second text, the 36 fixed bytes and the type word, so the reads below
    // need no further checks.
    if (fits) l2 = get16(d + at), at += 2, fits = need(std::size_t(l2) + 36 + 2);
    if (fits) {
      at += l2 + 36;
      r.thumbLength = get32(d + at - 4);
      r.thumbType = get16(d + at);
      at += 2;
      r.thumbOffset = 12 + chunk.dataOffset + at;
      // A thumbnail length that can't be right costs the record only its thumbnail; the image is
      // still listed.
      if (r.thumbLength < 2 || r.thumbLength - 2 > size - at)
        r.thumbLength = 0, r.thumbType = 0;
      else
        r.thumbLength -= 2;
    }
    if (!fits) break;
    if (!file.ascend().isOk()) break;
    // Skipped records don't end the walk and don't take a number: if the first is deleted, the
    // second becomes image 1.
    if (deleted || !IsSafeImageName(r.name)) continue;
    if (r.thumbType == 3 && r.thumbLength >= 12) {
      const std::uint8_t* h = bytes_.data() + r.thumbOffset;
      const auto w = static_cast<std::int32_t>(get32(h + 4)), ht = static_cast<std::int32_t>(get32(h + 8));
      maxThumbnailSide = std::max({maxThumbnailSide, std::min(w, 65535), std::min(ht, 65535)});
    }
    records_.push_back(std::move(r));
    // imageCount has 16 bits, so the list stops at 65535.
    if (records_.size() == 0xFFFF) break;
  }
  imageCount = static_cast<std::uint16_t>(records_.size());
}

void CCatalogDisc::SetTitles(const std::string& ini) {
  std::size_t from = 0;
  // The position carries over from name to name, so titles stored in catalogue order are found
  // without rescanning.
  for (Record& r : records_) r.title = FindIniValue(ini, r.name, &from);
  fillSelector();
}

void CCatalogDisc::fillSelector() {
  if (!selector_) return;
  selector_->ResetContent();
  bool first = true;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    // Untitled images are left out, so a row's place can differ from the image number; that is why
    // the number is stored with it.
    if (records_[i].title.empty()) continue;
    const int index = selector_->AddString(records_[i].title, static_cast<int>(i + 1));
    if (index < 0) {
      // A list that can't be completed is emptied rather than left partly filled.
      selector_->ResetContent();
      return;
    }
    if (first) selector_->SetCurSel(index), first = false;
  }
}

std::unique_ptr<CDib> CCatalogDisc::GetThumbnail(int n) {
  if (!InRange(n)) return nullptr;
  const Record& r = records_[n - 1];
  if (r.thumbType != 3 || r.thumbLength == 0) return nullptr;
  // Catalogue thumbnails keep unpadded rows; the stream constructor pads them.
  std::string block(reinterpret_cast<const char*>(bytes_.data() + r.thumbOffset), r.thumbLength);
  std::istringstream in(block);
  auto dib = std::make_unique<CDib>(in, r.thumbLength);
  // The bitmap constructor leaves a block it refuses empty; callers get null for that, as for a
  // missing thumbnail.
  return dib->Length() ? std::move(dib) : nullptr;
}

bool CCatalogDisc::GetImageName(int n, std::string& out) const {
  if (!InRange(n)) return false;
  out = records_[n - 1].name;
  return true;
}

int CCatalogDisc::FindImage(const std::string& name) const {
  // Compares exactly, and the stored names are upper case, so callers must pass upper case. The
  // first of two equal names wins.
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].name == name) return static_cast<int>(i + 1);
  return -1;
}

std::string CCatalogDisc::GetImageTitle(int n) const { return InRange(n) ? records_[n - 1].title : std::string(); }

std::uint32_t CCatalogDisc::GetDiscInfo(int item, std::string& out) const {
  // Item 1 answers through the return value and leaves out untouched; the items below fill out and
  // return 0.
  if (item == 1) return static_cast<std::uint32_t>(created_);
  if (item == 3) {
    out = volumeLabel;
  } else if (item == 0 || item == 2) {
    // The catalogue's name without the folder and ".TQL"; text after the extension stays.
    std::string name =
        sourcePath.substr(sourcePath.find_last_of('/') == std::string::npos ? 0 : sourcePath.find_last_of('/') + 1);
    // sourcePath was made upper case, so this matches the extension however it was typed:
    // /disc/pics.tql gives PICS.
    const std::size_t ext = name.find(".TQL");
    if (ext != std::string::npos) name.erase(ext, 4);
    out = name;
  }
  return 0;
}

}  // namespace photocd
