/*
 * Reads a stock photo library and offers one block of 100 pictures at a time. The constructor
 * opens the tables, maps picture numbers to QVPICT records, lists the series and selects one.
 * SelectSeries moves seriesBase_, and picture n is then QVBMP record seriesBase_ + n; its number
 * leads on to size and title in QVPICT. Each table has one current record, which const methods
 * move too, so a method must position the table before reading from it.
 */
#include "apps/pcdforge/source/stock_library.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "apps/pcdforge/helpers/helpers.h"
#include "formats/xbase/table.h"

namespace photocd {
namespace {

// Character fields are padded to their full width; without the padding, keys from different tables
// can be compared.
std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Null covers both an empty path and a failed open, so a FindNoCase result can be passed straight
// in.
std::unique_ptr<xbase::Table> openTable(const std::string& path) {
  std::unique_ptr<xbase::Table> t;
  if (path.empty() || !xbase::Table::open(path, t).isOk()) return nullptr;
  return t;
}

}  // namespace

CStockLibraryDisc::CStockLibraryDisc(const std::string& root, const std::string& path, CDiscSelector* selector,
                                     CStatusProgress* progress, const VolumeFacts& facts)
    : selector_(selector) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  created_ = st.st_mtime;
  auto step = [progress](int n) {
    if (progress) progress->Step(static_cast<std::uint16_t>(n), 7);
  };
  step(1);
  // Keeps the last slash: "/cd/LIBRARY/QVBMP.DBF" gives "/cd/LIBRARY/". Without any slash npos + 1
  // wraps to 0 and the folder is empty.
  const std::string dir = path.substr(0, path.find_last_of('/') + 1);
  thumbs_ = openTable(path);
  step(2);
  pictures_ = openTable(FindNoCase(dir, "QVPICT.DBF"));
  step(3);
  seriesTable_ = openTable(FindNoCase(dir, "QVSERIES.DBF"));
  step(4);
  if (!thumbs_ || !pictures_ || !seriesTable_ || thumbs_->fieldIndex("qvfile") < 0 ||
      thumbs_->fieldIndex("Qvbitmp") < 0 || pictures_->fieldIndex("qvfile") < 0) {
    // All three go together, so a null thumbs_ alone tells the other methods that the library did
    // not open.
    thumbs_.reset(), pictures_.reset(), seriesTable_.reset();
    return;
  }
  // The "qvfile" key of QVPICT, first record of a key kept.
  const int key = pictures_->fieldIndex("qvfile");
  // Records count from 1. Deleted and unreadable ones get no key, so pictureRecord cannot reach
  // them.
  for (std::uint32_t r = 1; r <= pictures_->recordCount(); ++r)
    if (pictures_->go(r).isOk() && !pictures_->deleted()) pictureKeys_.emplace(trimRight(pictures_->text(key)), r);
  // Fixed, even if the last block is shorter; goPicture then fails for the numbers that have no
  // record.
  imageCount = 100;
  kind = stockLibrary;
  formatName = "Halvane Stock Photo Library Database";
  infoDirectory = ".";
  infoFile = path;
  imageDirectory = "HALVANE/";
  rootPath = root.empty() || root.back() == '/' ? root : root + "/";
  takeVolumeFacts(facts);
  maxThumbnailSide = 124;
  // Must come before SelectSeries, which looks up the title and the selector's position in
  // series_.
  fillSeries();
  step(5);
  // Starts with the block whose first number lies in 1000 to 1099, or with the first block if
  // there is none.
  SelectSeries(1000);
  step(6);
  if (selector_) selector_->Show(true);
}

CStockLibraryDisc::~CStockLibraryDisc() {
  // Without thumbs_ the constructor never filled or showed the selector, so it is left alone.
  if (selector_ && thumbs_) {
    selector_->Show(false);
    selector_->ResetContent();
  }
}

void CStockLibraryDisc::fillSeries() {
  if (selector_) selector_->ResetContent();
  const int title = seriesTable_->fieldIndex("cstitle"), key = seriesTable_->fieldIndex("csseriekey");
  if (title < 0 || key < 0) return;
  for (std::uint32_t r = 1; r <= seriesTable_->recordCount(); ++r) {
    if (!seriesTable_->go(r).isOk()) break;
    const std::string text = seriesTable_->text(title);
    const int value = static_cast<int>(seriesTable_->number(key));
    // A refused item ends the list before it reaches series_, so both lists hold the same items
    // and a position in series_ can serve SetCurSel.
    if (selector_ && selector_->AddString(text, value) < 0) break;
    series_.emplace_back(text, value);
  }
}

void CStockLibraryDisc::SelectSeries(int key) {
  seriesBase_ = 0;
  seriesTitle_.clear();
  if (!thumbs_) return;
  const int field = thumbs_->fieldIndex("qvfile");
  std::uint32_t base = 0;
  // Only the first record of each block is compared. For key 2300, a block starting with number
  // 2345 matches, as both give 23. Running past the last record falls back to base 0.
  for (;;) {
    if (!thumbs_->go(base + 1).isOk()) {
      base = 0;
      break;
    }
    if (thumbs_->number(field) / 100 == key / 100) break;
    base += 100;
  }
  seriesBase_ = base;
  // The title needs the exact key, unlike the block: key 2350 can select the block of 2300 and
  // still leave the title empty.
  for (std::size_t i = 0; i < series_.size(); ++i)
    if (series_[i].second == key) {
      seriesTitle_ = series_[i].first;
      if (selector_) selector_->SetCurSel(static_cast<int>(i));
      break;
    }
}

bool CStockLibraryDisc::goPicture(int n) const {
  if (!thumbs_ || n < 1 || n > 100) return false;
  return thumbs_->go(seriesBase_ + static_cast<std::uint32_t>(n)).isOk();
}

// Reads the current QVBMP record, so a successful go must come just before.
std::string CStockLibraryDisc::pictureNumber() const { return trimRight(thumbs_->text(thumbs_->fieldIndex("qvfile"))); }

bool CStockLibraryDisc::GetImageName(int n, std::string& out) const {
  if (!goPicture(n)) return false;
  const std::string name = pictureNumber() + ".PCD";
  // A blank number would give the bare name ".PCD", which is refused.
  if (!IsSafeImageName(name) || name == ".PCD") return false;
  out = name;
  return true;
}

std::unique_ptr<CDib> CStockLibraryDisc::GetThumbnail(int n) {
  if (!goPicture(n)) return nullptr;
  std::vector<std::uint8_t> memo;
  if (!thumbs_->memo(thumbs_->fieldIndex("Qvbitmp"), memo).isOk()) return nullptr;
  // A picture without a stored thumbnail still gets a 32 by 32 dib; null is kept for failures.
  if (memo.empty()) return std::make_unique<CDib>(32, 32, 24, nullptr, false);
  // The bitmap may start a little way into the memo, so its "BM" mark is looked for near the front
  // and the first one found decides. The 14-byte file header is skipped: with the mark at 8 in a
  // memo of 3000 bytes, the dib gets 2978 bytes from offset 22.
  for (std::size_t k = 0; k < 254 && k + 1 < memo.size(); ++k) {
    if (memo[k] != 'B' || memo[k + 1] != 'M') continue;
    if (memo.size() <= k + 14) return nullptr;
    // The dib takes a 16-bit length; without the cap a longer memo would wrap to a small number.
    const std::size_t length = std::min<std::size_t>(memo.size() - k - 14, 65535);
    auto dib = std::make_unique<CDib>(memo.data() + k + 14, static_cast<std::uint16_t>(length));
    return dib->Length() ? std::move(dib) : nullptr;
  }
  return nullptr;
}

int CStockLibraryDisc::pictureRecord(int n) const {
  if (!goPicture(n) || !pictures_) return 0;
  const std::string number = pictureNumber();
  // Without a space find gives npos and the whole number is the word.
  const std::string word = number.substr(0, number.find(' '));
  // The first key that begins with the picture's first word, as a partial seek finds it.
  const auto it = pictureKeys_.lower_bound(word);
  // lower_bound gives the smallest key not below the word, so if any key begins with it, this one
  // does: "1001" finds "1001 A".
  if (it == pictureKeys_.end() || it->first.compare(0, word.size(), word) != 0) return 0;
  return static_cast<int>(it->second);
}

std::uint64_t CStockLibraryDisc::GetImageSize(int n) const {
  const int r = pictureRecord(n);
  if (r == 0 || !pictures_->go(static_cast<std::uint32_t>(r)).isOk()) return 0;
  const int size = pictures_->fieldIndex("qvsize");
  // A negative size would turn into a huge unsigned number, so it becomes 0.
  return size < 0 ? 0 : static_cast<std::uint64_t>(std::max(0L, pictures_->number(size)));
}

std::string CStockLibraryDisc::GetImageTitle(int n) const {
  const int r = pictureRecord(n);
  if (r == 0 || !pictures_->go(static_cast<std::uint32_t>(r)).isOk()) return {};
  const int title = pictures_->fieldIndex("qvtitle");
  return title < 0 ? std::string() : pictures_->text(title);
}

// Answers the present moment for any picture that can be reached, so two calls may differ.
std::time_t CStockLibraryDisc::GetImageTime(int n) const { return goPicture(n) ? std::time(nullptr) : 0; }

std::string CStockLibraryDisc::GetSeriesVolumeName() const {
  if (!thumbs_ || !thumbs_->go(seriesBase_ + 1).isOk()) return "HALVANE";
  const std::string number = pictureNumber();
  // Three digits are cut off below, so at least four are needed to leave something for the name.
  if (number.size() < 4) return "HALVANE";
  std::string name = "HALVANE_" + number.substr(0, number.size() - 3);
  // The third digit from the end: "12345" gives "HALVANE_12_3", while "12045" gives just
  // "HALVANE_12".
  const char hundreds = number[number.size() - 3];
  if (hundreds != '0') name += std::string("_") + hundreds;
  return name;
}

std::uint32_t CStockLibraryDisc::GetDiscInfo(int item, std::string& out) const {
  // The creation time is the thumbnail table's modification time, cut to 32 bits.
  if (item == 1) return static_cast<std::uint32_t>(created_);
  if (item == 0 || item == 2 || item == 3) out = GetSeriesVolumeName();
  return 0;
}

}  // namespace photocd
