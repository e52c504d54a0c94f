// The title database's tables as outside readers see them: python3-dbfread and dbview read what
// we write, and a disc table that python3-dbf writes opens here.
#include <sstream>

#include <gtest/gtest.h>

#include "formats/audiodb/audio_title_db.h"
#include "platform/core/testing/test_env.h"

namespace audiodb {
namespace {

using platform::testing::runTool;
using platform::testing::TempDir;

// Both tests assert that this path exists, so a host without it fails instead of skipping.
constexpr char kPython[] = "/usr/bin/python3";

// Prints each field as "field NAME TYPE LENGTH DECIMALS" and each live record as "rec" followed by
// its values, text values hex-encoded (dbfread strips trailing blanks and zero bytes of texts).
constexpr char kDbfreadDump[] = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='latin-1', load=True)
for f in t.fields:
    print('field', f.name, f.type, f.length, f.decimal_count)
for r in t.records:
    vals = []
    for k, v in r.items():
        vals.append(v.encode('latin-1').hex() if isinstance(v, str) else str(v))
    print('rec', ' '.join(vals) if vals else '')
)";

// Two lower-case digits per byte, high half first, to match what Python's bytes.hex() prints. The
// loop variable is unsigned so that a byte such as 0xF7 indexes d with 15 and 7, not with a
// negative number.
std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}
// A text as dbfread gives it back.
std::string dbfText(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  // Trimming has to come before this step, since a trailing blank would otherwise show up as "20".
  // Leading blanks stay: " 0" becomes "2030".
  return hex(s);
}

// getline drops the line ends, so a final newline adds no empty entry, while an empty line in the
// middle is kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// This list is only ever saved here, not loaded, so a findTrack that finds nothing is enough.
struct Program : ProgramList {
  std::vector<std::pair<unsigned, bool>> items;
  unsigned itemCount() const override { return static_cast<unsigned>(items.size()); }
  unsigned trackNumberAt(unsigned p) const override { return items[p].first; }
  bool selectedAt(unsigned p) const override { return items[p].second; }
  void setSelectedAt(unsigned p, bool s) override { items[p].second = s; }
  int findTrack(unsigned) const override { return -1; }
  void swapItems(unsigned a, unsigned b) override { std::swap(items[a], items[b]); }
};

TEST(TitleDbOracle, DbfreadAndDbviewReadTheThreeTables) {
  REQUIRE_TOOL(dbview, "dbview");
  ASSERT_TRUE(std::filesystem::exists(kPython));
  TempDir dir;
  CAudioTitleDB::InitEngine();
  // One track more than the 40 bytes of a PLAYLIST field, so that the program needs a second
  // record.
  std::vector<std::uint32_t> lengths(41, 4500);
  PlainTitleDisc d = PlainTitleDisc::withTracks(lengths);
  d.setArtist("The Artist");
  d.setTitle("The Title");
  // NAME holds 40 characters: 95 take three records (40, 40, 15) and the 45 of track 41 take two.
  // The first save thus makes 41 + 2 + 1 = 44 track records, which the later save has to bring
  // down to 41.
  d.setTrackName(2, std::string(40, 'a') + std::string(40, 'b') + std::string(15, 'c'));
  d.setTrackName(41, std::string(45, 'z'));
  Program prog;
  for (unsigned i = 1; i <= 41; ++i) prog.items.push_back({i, i != 4});
  {
    CAudioTitleDB db(&d);
    ASSERT_EQ(db.OpenOrCreate(dir / "caudiodb.cdb"), 0);
    ASSERT_EQ(db.AddTitles(), 0);
    ASSERT_EQ(db.SaveProgram(d, prog), 0);
    // Replaced with fewer records: the two continuations go.
    d.setTrackName(2, "short");
    d.setTrackName(41, "last");
    ASSERT_EQ(db.SaveTitles(), 0);
  }
  // The scope above has already ended the database object; the engine closes next, and only then
  // do the other programs read the files.
  CAudioTitleDB::CloseEngine();
  char sig[16];
  // The tables keep numbers of this kind as upper-case hex, padded on the left with blanks to
  // eight characters.
  std::snprintf(sig, sizeof sig, "%8lX", static_cast<unsigned long>(d.computeSignature()));

  struct Table {
    const char* file;
    std::vector<std::string> fields;
  } tables[] = {
      {"CDAUDIOD.DBF", {"DISK_SIG C 8 0", "TRACKS N 3 0", "TOTAL C 8 0", "ARTIST C 40 0", "DISK C 40 0"}},
      {"CDAUDIOT.DBF", {"TRACK_SIG C 8 0", "TRACK N 3 0", "MODE C 3 0", "START C 8 0", "LENGTH C 8 0", "NAME C 40 0"}},
      {"CDAUDIOP.DBF", {"PROG_SIG C 8 0", "INDEX N 3 0", "EXCLUDE C 13 0", "PLAYLIST C 40 0"}},
  };
  std::vector<std::vector<std::string>> records;
  for (const Table& t : tables) {
    std::string out;
    ASSERT_EQ(runTool({kPython, "-c", kDbfreadDump, (dir / t.file).string()}, &out), 0) << out;
    std::vector<std::string> fields, recs;
    for (const std::string& l : lines(out)) {
      // Each prefix includes its blank, and substr cuts exactly that length: 6 for "field ", 4 for
      // "rec ". Lines with neither prefix are dropped.
      if (l.rfind("field ", 0) == 0) fields.push_back(l.substr(6));
      if (l.rfind("rec ", 0) == 0) recs.push_back(l.substr(4));
    }
    EXPECT_EQ(fields, t.fields) << t.file;
    records.push_back(recs);
  }
  // Disc: one record.
  char total[16];
  // The play length is end minus first start: 184649 - 150 = 184499, stored as "   2D0B3".
  std::snprintf(total, sizeof total, "%8lX", static_cast<unsigned long>(d.playLength()));
  ASSERT_EQ(records[0].size(), 1u);
  // Numeric fields arrive as plain decimal text, so 41 is compared as it stands; only the
  // character fields go through dbfText.
  EXPECT_EQ(records[0][0],
            dbfText(sig) + " 41 " + dbfText(total) + " " + dbfText("The Artist") + " " + dbfText("The Title"));
  // Tracks: one record per track, no stale continuation.
  ASSERT_EQ(records[1].size(), 41u);
  for (unsigned n = 1; n <= 41; ++n) {
    const std::string name = n == 2 ? "short" : n == 41 ? "last" : "Track " + std::to_string(n);
    char start[16], length[16];
    // Tracks follow each other from block 150, so track 2 starts at 4650, stored as "    122A".
    std::snprintf(start, sizeof start, "%8lX", static_cast<unsigned long>(150 + 4500 * (n - 1)));
    std::snprintf(length, sizeof length, "%8lX", 4500ul);
    EXPECT_EQ(records[1][n - 1], dbfText(sig) + " " + std::to_string(n) + " " + dbfText(" 0") + " " + dbfText(start) +
                                     " " + dbfText(length) + " " + dbfText(name));
  }
  // Programs: INDEX 0 and 1; the bitmap with track 4 unselected, the play list as bytes.
  std::string list0, list1(1, '\x29');
  // The play list holds one byte per track number: 1 to 40 fill record 0, and 41 (0x29) is alone
  // in record 1.
  for (int i = 1; i <= 40; ++i) list0 += static_cast<char>(i);
  ASSERT_EQ(records[2].size(), 2u);
  // One bit per position, lowest bit first, set when selected. Track 4 sits at position 3, so the
  // first byte is 0xFF - 0x08 = 0xF7.
  EXPECT_EQ(records[2][0], dbfText(sig) + " 0 " + dbfText("\xf7\xff\xff\xff\xff") + " " + dbfText(list0));
  // Record 1 repeats the five bitmap bytes of record 0 and adds a sixth, whose bit 0 is position
  // 40.
  EXPECT_EQ(records[2][1], dbfText(sig) + " 1 " + dbfText("\xf7\xff\xff\xff\xff\x01") + " " + dbfText(list1));

  // dbview: the disc record, and no deleted track record among the live ones.
  std::string out;
  ASSERT_EQ(runTool({dbview, "-b", "-t", "-d", "|", (dir / "CDAUDIOD.DBF").string()}, &out), 0) << out;
  std::string sigText = sig, totalText = total;
  // dbview is expected to print the values without their padding, so the leading blanks go from
  // the expected texts too.
  sigText.erase(0, sigText.find_first_not_of(' '));
  totalText.erase(0, totalText.find_first_not_of(' '));
  EXPECT_EQ(out, sigText + "|41|" + totalText + "|The Artist|The Title|\n");
  ASSERT_EQ(runTool({dbview, "-b", "-t", "-d", "|", (dir / "CDAUDIOT.DBF").string()}, &out), 0) << out;
  auto trackLines = lines(out);
  // A deleted continuation listed as live would raise this count above 41.
  ASSERT_EQ(trackLines.size(), 41u);
  EXPECT_NE(trackLines[1].find("|2|0|"), std::string::npos) << trackLines[1];
  EXPECT_NE(trackLines[1].find("|short|"), std::string::npos) << trackLines[1];
}

TEST(TitleDbOracle, ADiscTableWrittenByPythonDbfOpensAndIsSought) {
  ASSERT_TRUE(std::filesystem::exists(kPython));
  TempDir dir;
  std::vector<std::uint32_t> lengths(12, 15000);
  PlainTitleDisc d = PlainTitleDisc::withTracks(lengths);
  char sig[16];
  std::snprintf(sig, sizeof sig, "%8lX", static_cast<unsigned long>(d.computeSignature()));
  ASSERT_EQ(std::string(sig).find(' '), std::string::npos);  // twelve tracks: eight digits
  // The first row has another signature, so the search must pick the second one and not just take
  // the first record. 2BF20 is 180000, the twelve lengths of 15000 added up.
  const std::string script = R"(
import sys, dbf
t = dbf.Table(sys.argv[1], 'DISK_SIG C(8); TRACKS N(3,0); TOTAL C(8); ARTIST C(40); DISK C(40)', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('11111111', 3, '    1000', 'Someone', 'Else'))
t.append((sys.argv[2], 12, '   2BF20', 'Written', 'Elsewhere'))
t.close()
)";
  std::string out;
  ASSERT_EQ(runTool({kPython, "-c", script, (dir / "CDAUDIOD.DBF").string(), sig}, &out), 0) << out;
  CAudioTitleDB::InitEngine();
  CAudioTitleDB db(&d);
  ASSERT_EQ(db.OpenOrCreate(dir / "caudiodb.cdb"), 0);
  // A .BAK file would mean that the table was judged unusable and replaced by an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir / "CDAUDIOD.BAK"));
  // An answer of 0 means found; reading the record afterwards overwrites the disc's empty artist
  // and title.
  ASSERT_EQ(db.FindDisc(d), 0);
  ASSERT_EQ(db.ReadDiscRecord(d, true), 0);
  EXPECT_EQ(d.artist(), "Written");
  EXPECT_EQ(d.title(), "Elsewhere");
  EXPECT_EQ(d.trackCount(), 12u);
  CAudioTitleDB::CloseEngine();
}

}  // namespace
}  // namespace audiodb
