// The stock photo library on tables python3-dbf writes (a FoxPro table with binary memos, dBASE III
// tables, one with a .DBT memo), read back by dbfread as the judge of every field.
#include <QImage>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "apps/pcdforge/source/stock_library.h"
#include "formats/xbase/table.h"
#include "platform/core/testing/test_env.h"

using namespace photocd;
namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::runTool;

namespace {

// Series 12000 holds pictures 12001-12100, series 12100 pictures 12101-12150. Some memos carry a
// bitmap file (at offset 0, 253 or 254 after other bytes), one is empty.
const char* kWriter = R"(import dbf, struct, sys, os
os.chdir(sys.argv[1])
def bmp(w, h, seed):
    stride = (w * 3 + 3) & ~3
    rows = bytes((x * 7 + y * 13 + seed) % 256 for y in range(h) for x in range(stride))
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(rows), 0, 0, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + len(info) + len(rows), 0, 0, 54) + info + rows
os.makedirs('LIBRARY', exist_ok=True)
os.chdir('LIBRARY')
def table(name, fields, kind):
    x = dbf.Table(name, fields, dbf_type=kind)
    x.open(dbf.READ_WRITE)
    return x
t = table('QVBMP', 'qvfile C(10); qvbitmp M binary', 'fp')
p = table('QVPICT', 'qvfile C(10); qvsize C(10); qvtitle C(40)', 'db3')
s = table('QVSERIES', 'cstitle C(40); csseriekey C(10)', 'db3')
memos = {1: bmp(5, 3, 1), 2: bmp(8, 2, 2), 3: b'x' * 254 + bmp(4, 4, 3), 4: b'y' * 253 + bmp(3, 3, 4), 5: b'', 101: bmp(6, 4, 5)}
for i in range(1, 151):
    number = 12000 + i
    t.append((str(number), memos.get(i, bmp(2, 2, i))))
for i in range(150, 0, -1):
    p.append((str(12000 + i), str(1000 * i + 7), 'Picture %d' % i))
s.append(('Harbours', '12000'))
s.append(('Mountains', '12100'))
s.append(('Nowhere', '99900'))
for x in (t, p, s): x.close()
d = dbf.Table('OLD', 'qvfile C(10); note M', dbf_type='db3')
d.open(dbf.READ_WRITE)
d.append(('1', 'first memo'))
d.append(('2', ''))
d.append(('3', 'third ' * 200))
d.close()
)";

// Prints one line a record, led by a word that SetUp sorts by. Spaces in picture titles become
// underscores so that a title reads as one word, and an empty memo of the old table becomes a
// dash. Latin-1 maps each byte to one character, so binary memos survive the way through text.
const char* kReader = R"(import dbfread, sys, os
os.chdir(os.path.join(sys.argv[1], 'LIBRARY'))
for r in dbfread.DBF('QVBMP.DBF', encoding='latin-1'):
    print('bmp', r['QVFILE'], r['QVBITMP'].encode('latin-1').hex())
for r in dbfread.DBF('QVPICT.DBF'):
    print('pict', r['QVFILE'], r['QVSIZE'], r['QVTITLE'].replace(' ', '_'))
for r in dbfread.DBF('QVSERIES.DBF'):
    print('series', r['CSTITLE'], r['CSSERIEKEY'])
for r in dbfread.DBF('OLD.DBF'):
    print('old', r['QVFILE'], r['NOTE'].encode().hex() or '-')
)";

// Starts hidden, so a true value in shown proves that the disc asked for the list to appear.
struct Selector : CDiscSelector {
  void ResetContent() override { items.clear(); }
  int AddString(const std::string& t, int d) override {
    items.emplace_back(t, d);
    return int(items.size()) - 1;
  }
  void SetCurSel(int i) override { selected = i; }
  void Show(bool v) override { shown = v; }
  std::vector<std::pair<std::string, int>> items;
  int selected = -1;
  bool shown = false;
};

// Turns pairs of hex digits into bytes; an empty text gives an empty vector.
std::vector<std::uint8_t> unhex(const std::string& h) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    b.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

class StockOracle : public ::testing::Test {
 protected:
  // Runs before each test, so every test reads tables freshly written in its own folder. The
  // reader's output is then sorted into the four containers below.
  void SetUp() override {
    ASSERT_FALSE(platform::testing::findTool("/usr/bin/python3").empty());
    std::ofstream(dir_ / "w.py") << kWriter;
    std::ofstream(dir_ / "r.py") << kReader;
    std::string out;
    ASSERT_EQ(runTool({"/usr/bin/python3", (dir_ / "w.py").string(), dir_.path().string()}, &out), 0) << out;
    ASSERT_EQ(runTool({"/usr/bin/python3", (dir_ / "r.py").string(), dir_.path().string()}, &out), 0) << out;
    std::istringstream in(out);
    std::string kind, a, b, c;
    while (in >> kind) {
      if (kind == "bmp") {
        in >> a;
        // The rest of the line is taken whole, because the memo may be empty. Reading a word
        // instead would skip the line end and swallow the start of the next record.
        std::getline(in, b);
        // Drops the blank after the picture number. If nothing but blanks is left, the text is cut
        // at its end and the memo is empty.
        memo_[a] = unhex(b.substr(b.find_first_not_of(' ') == std::string::npos ? b.size() : b.find_first_not_of(' ')));
      } else if (kind == "pict") {
        in >> a >> b >> c;
        // Undoes the reader's underscores.
        std::replace(c.begin(), c.end(), '_', ' ');
        pict_[a] = {std::stoull(b), c};
      } else if (kind == "series") {
        in >> a >> b;
        series_.emplace_back(a, std::stoi(b));
      } else if (kind == "old") {
        in >> a >> b;
        old_.push_back(b == "-" ? std::vector<std::uint8_t>{} : unhex(b));
      }
    }
  }
  platform::testing::TempDir dir_;
  // Keyed by picture number as text, such as 12001.
  std::map<std::string, std::vector<std::uint8_t>> memo_;
  std::map<std::string, std::pair<std::uint64_t, std::string>> pict_;
  std::vector<std::pair<std::string, int>> series_;
  std::vector<std::vector<std::uint8_t>> old_;
};

}  // namespace

TEST_F(StockOracle, SeriesPicturesAndThumbnailsAsDbfreadReadsThem) {
  // Makes sure that the reader delivered all records, since the lookups below would quietly create
  // empty entries for missing ones.
  ASSERT_EQ(memo_.size(), 150u);
  ASSERT_EQ(series_.size(), 3u);
  std::string root = dir_.path().string() + "/";
  Selector selector;
  std::unique_ptr<CSourceDisc> src;
  ASSERT_EQ(DetectSourceDisc(root, &src, 0, &selector), CSourceDisc::stockLibrary);
  auto* lib = dynamic_cast<CStockLibraryDisc*>(src.get());
  ASSERT_NE(lib, nullptr);
  // The disc opens with the 100 pictures of the first block, before any series is selected.
  EXPECT_EQ(lib->GetImageCount(), 100);
  EXPECT_EQ(lib->maxThumbnailSide, 124);
  // The list holds the titles in table order with the series key as data value.
  EXPECT_EQ(selector.items, series_);
  EXPECT_TRUE(selector.shown);
  EXPECT_EQ(lib->SeriesBase(), 0u);  // key 1000 is in no block
  EXPECT_EQ(lib->GetSeriesVolumeName(), "HALVANE_12");

  // The base is how far a series starts into its block: 12100 gives 100 and a volume name of its
  // own. The key 99900 has no pictures and falls back to base 0 and the first volume, while its
  // title and selection still follow the key.
  struct Case {
    int key;
    std::uint32_t base;
    const char* volume;
    const char* title;
    int selected;
  } cases[] = {{12000, 0, "HALVANE_12", "Harbours", 0},
               {12100, 100, "HALVANE_12_1", "Mountains", 1},
               {99900, 0, "HALVANE_12", "Nowhere", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    lib->SelectSeries(c.key);
    EXPECT_EQ(lib->SeriesBase(), c.base);
    EXPECT_EQ(lib->GetDiscTitle(), c.title);
    EXPECT_EQ(selector.selected, c.selected);
    std::string info;
    lib->GetDiscInfo(0, info);
    EXPECT_EQ(info, c.volume);
    for (int n : {1, 2, 50}) {
      // Image numbers count from 1 within the series, so with base 100 the second picture is
      // 12102. The picture table was written in reverse order, so its record numbers can't be used
      // instead.
      const std::string number = std::to_string(12000 + c.base + n);
      std::string name;
      ASSERT_TRUE(lib->GetImageName(n, name));
      EXPECT_EQ(name, number + ".PCD");
      EXPECT_EQ(lib->GetImageSize(n), pict_[number].first);
      EXPECT_EQ(lib->GetImageTitle(n), pict_[number].second);
    }
  }
  // The second series has 50 pictures: numbers past them, and outside 1 to 100, answer nothing.
  lib->SelectSeries(12100);
  std::string name;
  // 51 is a permitted number without a record; the others are out of range. Both must answer
  // alike.
  for (int n : {51, 0, 101, -3}) {
    EXPECT_FALSE(lib->GetImageName(n, name)) << n;
    EXPECT_EQ(lib->GetThumbnail(n), nullptr) << n;
    EXPECT_EQ(lib->GetImageSize(n), 0u) << n;
    EXPECT_EQ(lib->GetImageTitle(n), "") << n;
  }

  // Thumbnails: the bitmap after its file header, wherever "BM" starts before offset 254.
  lib->SelectSeries(12000);
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE(n);
    const auto& m = memo_[std::to_string(12000 + n)];
    // The writer put 253 other bytes before the bitmap of picture 4, the last offset that still
    // counts. Picture 3 has 254 before it and is refused below.
    const std::size_t k = n == 4 ? 253 : 0;
    const auto t = lib->GetThumbnail(n);
    ASSERT_NE(t, nullptr);
    // The 14 bytes of the bitmap file header are left out. Picture 1 has rows of 16 bytes, so 54 +
    // 3 * 16 = 102 in the memo become 88.
    ASSERT_EQ(t->Length(), m.size() - k - 14);
    EXPECT_TRUE(std::equal(t->Data(), t->Data() + t->Length(), m.begin() + static_cast<std::ptrdiff_t>(k + 14)));
  }
  EXPECT_EQ(lib->GetThumbnail(3), nullptr);  // "BM" at 254
  // An empty memo yields a blank default picture and not null, unlike the memo whose bitmap starts
  // too late.
  const auto empty = lib->GetThumbnail(5);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Width(), 32);
  EXPECT_EQ(empty->BitCount(), 24);
  lib->SelectSeries(12100);
  // Number 1 is now picture 12101, for which the writer made a bitmap of 6 x 4.
  const auto t101 = lib->GetThumbnail(1);
  ASSERT_NE(t101, nullptr);
  EXPECT_EQ(t101->Width(), 6);
  EXPECT_EQ(t101->Height(), 4);

  // Destroying the disc empties and hides the list. The selector is declared before the disc and
  // so outlives it, which this last call needs.
  src.reset();
  EXPECT_FALSE(selector.shown);
  EXPECT_TRUE(selector.items.empty());
}

TEST_F(StockOracle, DbaseMemosReadAsDbfreadReadsThem) {
  std::unique_ptr<xbase::Table> t;
  ASSERT_TRUE(xbase::Table::open(dir_ / "LIBRARY" / "OLD.dbf", t).isOk());
  ASSERT_EQ(t->recordCount(), old_.size());
  // Records of the table count from 1, the collected memos from 0.
  for (std::uint32_t r = 1; r <= t->recordCount(); ++r) {
    ASSERT_TRUE(t->go(r).isOk());
    std::vector<std::uint8_t> m;
    // The three memos cover a short text, an empty one and one of 1200 bytes, which runs over
    // several 512-byte blocks of the .DBT file.
    ASSERT_TRUE(t->memo(t->fieldIndex("note"), m).isOk()) << r;
    EXPECT_EQ(m, old_[r - 1]) << r;
  }
  std::vector<std::uint8_t> m;
  ASSERT_TRUE(t->go(3).isOk());
  // The third memo has 1200 bytes against a limit of 100; the read must fail and not hand back a
  // shortened memo.
  EXPECT_FALSE(t->memo(t->fieldIndex("note"), m, 100).isOk());  // longer than allowed
  EXPECT_FALSE(t->memo(t->fieldIndex("qvfile"), m).isOk());     // not a memo
}
