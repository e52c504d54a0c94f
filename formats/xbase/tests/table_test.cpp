/*
 * Drives the table through real files in a temporary folder and checks both its answers and the
 * bytes it leaves behind. Most tests start from the same small table, then reopen it, change it or
 * damage a copy of its bytes. A record is written by blanking the buffer, assigning fields, then
 * appending or replacing. A seek is expected to return 0 when it finds a key and 1 when it does
 * not. ASSERT guards the steps that later lines depend on; EXPECT lets a test go on and report
 * more.
 */
#include "formats/xbase/table.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "platform/core/byte_order.h"
#include "platform/core/testing/test_env.h"

namespace {

using platform::Result;
using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;
using xbase::FieldDef;
using xbase::Table;
using xbase::TagDef;

// The widths add up to 21; with the deletion flag in front a record takes 22 bytes. Offsets and
// literal records in the tests below depend on this.
const std::vector<FieldDef> kFields = {{"SIG", 'C', 8, 0}, {"TRACK", 'N', 3, 0}, {"NAME", 'C', 10, 0}};
// One tag for each feature: a joined key, a function, a filter, and unique keys.
const std::vector<TagDef> kTags = {{"SIG_TAG", "SIG+STR(TRACK,3,0)", "", false},
                                   {"NAME", "UPPER(NAME)", "", false},
                                   {"FIRST", "NAME", "TRACK=1", false},
                                   {"ONE", "SIG", "", true}};

// Odd records get "AAAA" and even ones "BBBB", so SIG repeats while TRACK and NAME differ in each
// record. The checks use EXPECT because ASSERT needs a function that returns void.
std::unique_ptr<Table> makeTable(const TempDir& dir, int records) {
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::create(dir / "T.DBF", kFields, t).isOk());
  for (int i = 1; i <= records; ++i) {
    t->blank();
    EXPECT_TRUE(t->assign(0, i % 2 ? "AAAA" : "BBBB").isOk());
    EXPECT_TRUE(t->assign(1, static_cast<long>(i)).isOk());
    EXPECT_TRUE(t->assign(2, "name" + std::to_string(i)).isOk());
    EXPECT_TRUE(t->append().isOk());
  }
  return t;
}

TEST(XbaseTable, HeaderAndRecordsAreDbaseThree) {
  TempDir dir;
  // The returned table is dropped at once, so it is destroyed before the bytes are read.
  makeTable(dir, 2);
  auto bytes = readFile(dir / "T.DBF");
  // The header is 32 bytes, three field descriptors of 32 and a terminator, 129 in all. Two
  // records of 22 and the end mark bring the file to 174 bytes.
  const std::size_t header = 32 + 3 * 32 + 1, record = 1 + 8 + 3 + 10;
  ASSERT_EQ(bytes.size(), header + 2 * record + 1);
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(bytes[28], 0);  // no production index flag
  EXPECT_EQ(platform::le::get32(&bytes[4]), 2u);
  EXPECT_EQ(platform::le::get16(&bytes[8]), header);
  EXPECT_EQ(platform::le::get16(&bytes[10]), record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[32]), 3), "SIG");
  EXPECT_EQ(bytes[32 + 11], 'C');
  EXPECT_EQ(bytes[64 + 11], 'N');
  EXPECT_EQ(bytes[header - 1], 0x0D);
  // The leading blank is the flag of a record that is not deleted. Text is padded on the right to
  // 8 and 10 bytes, the number on the left to 3.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[header]), record), " AAAA      1name1     ");
  EXPECT_EQ(bytes.back(), 0x1A);
}

TEST(XbaseTable, ReopenSeekReplaceDelete) {
  TempDir dir;
  { makeTable(dir, 5); }
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(dir / "T.DBF", t).isOk());
  ASSERT_TRUE(t->createIndex(dir / "T.CDX", kTags).isOk());
  ASSERT_EQ(t->recordCount(), 5u);
  ASSERT_TRUE(t->selectTag("SIG_TAG").isOk());
  // SIG is stored 8 wide and STR gives 3, so four blanks of padding and two before the digit make
  // six between "BBBB" and "4".
  ASSERT_EQ(t->seek("BBBB      4"), 0);
  EXPECT_EQ(t->recno(), 4u);
  EXPECT_EQ(t->text(2), "name4");
  EXPECT_EQ(t->number(1), 4);
  // Record 5 is odd and has "AAAA", so this key does not exist. The miss has to leave record 4
  // current, because the replace below must hit that record.
  EXPECT_EQ(t->seek("BBBB      5"), 1);

  // Replace moves the record's keys.
  t->blank();
  ASSERT_TRUE(t->assign(0, "CCCC").isOk());
  ASSERT_TRUE(t->assign(1, 1L).isOk());
  ASSERT_TRUE(t->assign(2, "zed").isOk());
  ASSERT_TRUE(t->replace().isOk());
  EXPECT_EQ(t->seek("BBBB      4"), 1);
  ASSERT_EQ(t->seek("CCCC      1"), 0);
  EXPECT_EQ(t->recno(), 4u);

  // The filtered tag holds records with TRACK=1 only; UPPER folds.
  ASSERT_TRUE(t->selectTag("FIRST").isOk());
  auto first = t->index()->keys(static_cast<std::size_t>(t->tagIndex("FIRST")));
  // Record 4 now has TRACK 1 and joins record 1. The order is by NAME as stored: "name1" comes
  // before "zed".
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].second, 1u);
  EXPECT_EQ(first[1].second, 4u);
  ASSERT_TRUE(t->selectTag("NAME").isOk());
  EXPECT_EQ(t->seek("ZED"), 0);

  // Unique: the first record of a key answers.
  ASSERT_TRUE(t->selectTag("ONE").isOk());
  // Records 1, 3 and 5 share this key. The seek also makes record 1 current, which is the one
  // removed next.
  ASSERT_EQ(t->seek("AAAA"), 0);
  EXPECT_EQ(t->recno(), 1u);

  // Deleted records leave the tags; the file keeps them flagged.
  ASSERT_TRUE(t->remove().isOk());
  ASSERT_EQ(t->seek("AAAA"), 0);
  EXPECT_EQ(t->recno(), 3u);
  t.reset();
  ASSERT_TRUE(Table::open(dir / "T.DBF", t).isOk());
  // The index file lists only the tags, so the keys are built anew from the records. Record 1 must
  // stay out because of its flag, though `go` still reaches it by number.
  ASSERT_TRUE(t->openIndex(dir / "T.CDX").isOk());
  ASSERT_TRUE(t->go(1).isOk());
  EXPECT_TRUE(t->deleted());
  ASSERT_TRUE(t->selectTag("SIG_TAG").isOk());
  EXPECT_EQ(t->seek("AAAA      1"), 1);
  EXPECT_EQ(t->seek("CCCC      1"), 0);
}

TEST(XbaseTable, TextsAreCutAtCharacterBoundariesAndNumbersMustFit) {
  TempDir dir;
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::create(dir / "T.DBF", kFields, t).isOk());
  t->blank();
  // Ten bytes: "abcdefghé" is 10 bytes; one more two-byte character does not fit.
  ASSERT_TRUE(t->assign(2, "abcdefghé\xc3\xa9").isOk());
  EXPECT_EQ(t->text(2), "abcdefghé");
  // Nine letters leave one byte free and the euro sign needs three, so the cut falls back to nine
  // bytes instead of filling the tenth.
  ASSERT_TRUE(t->assign(2, "abcdefghi\xe2\x82\xac").isOk());  // the euro sign would be cut
  EXPECT_EQ(t->text(2), "abcdefghi");
  // 1000 needs four digits and TRACK has three.
  EXPECT_FALSE(t->assign(1, 1000L).isOk());
  ASSERT_TRUE(t->assign(1, 999L).isOk());
  EXPECT_EQ(t->raw(1), "999");
  // The explicit length keeps the zero byte inside the string. Raw bytes are filled up to the
  // field's 8 with zeros, not blanks.
  ASSERT_TRUE(t->assignBytes(0, std::string("\0\x01 ", 3)).isOk());
  EXPECT_EQ(t->raw(0), std::string("\0\x01 \0\0\0\0\0", 8));
}

TEST(XbaseTable, CrashBeforeTheCountLeavesTheOldTable) {
  TempDir dir;
  { makeTable(dir, 2); }
  auto before = readFile(dir / "T.DBF");
  // What an append writes first: the record where the third one goes, then the end mark.
  auto torn = before;
  // The old end mark goes, then a whole record and a new mark follow, while the header still
  // counts 2. That count must decide, so the extra bytes are no error.
  torn.pop_back();
  std::string rec = " XXXX      3name3     ";
  torn.insert(torn.end(), rec.begin(), rec.end());
  torn.push_back(0x1A);
  writeFile(dir / "T.DBF", torn);
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(dir / "T.DBF", t).isOk());
  EXPECT_EQ(t->recordCount(), 2u);
  ASSERT_TRUE(t->go(2).isOk());
  EXPECT_EQ(t->text(2), "name2");
  // The next append takes the place of the torn one.
  t->blank();
  ASSERT_TRUE(t->assign(2, "new").isOk());
  ASSERT_TRUE(t->append().isOk());
  EXPECT_EQ(t->recordCount(), 3u);
  // 174 + 22 = 196 bytes, the same as the torn file: the new record overwrote the torn one and was
  // not added behind it.
  EXPECT_EQ(readFile(dir / "T.DBF").size(), before.size() + rec.size());
}

// Each hostile table is refused with an error; ASan sees no read outside what the file holds.
TEST(XbaseTable, HostileTablesAreRefused) {
  TempDir dir;
  { makeTable(dir, 3); }
  const auto good = readFile(dir / "T.DBF");
  // Each case spoils its own copy of a valid file with 3 records, 196 bytes long. The offsets are
  // those of the header: count at 4, header length at 8, record length at 10, first field
  // descriptor at 32 with its type at +11 and width at +16. Cutting 10 bytes leaves 186, too few
  // for 129 + 66.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
  } cases[] = {
      {"empty file", [](auto& b) { b.clear(); }},
      {"header only part", [](auto& b) { b.erase(b.begin() + 20, b.end()); }},
      {"header length past the end", [&](auto& b) { platform::le::put16(&b[8], 60000); }},
      {"header length too small", [&](auto& b) { platform::le::put16(&b[8], 40); }},
      {"record length not the fields' sum", [&](auto& b) { platform::le::put16(&b[10], 23); }},
      {"record length zero", [&](auto& b) { platform::le::put16(&b[10], 0); }},
      {"count past the end", [&](auto& b) { platform::le::put32(&b[4], 4); }},
      {"huge count", [&](auto& b) { platform::le::put32(&b[4], 0xFFFFFFFF); }},
      {"truncated records", [&](auto& b) { b.erase(b.end() - 10, b.end()); }},
      {"no field terminator", [&](auto& b) { b[32 + 3 * 32] = 'X'; }},
      {"field of width 0", [&](auto& b) { b[32 + 16] = 0; }},
      {"memo field", [&](auto& b) { b[32 + 11] = 'M'; }},
      {"not dBASE", [&](auto& b) { b[0] = 0x02; }},
      {"field name of garbage", [&](auto& b) { b[32] = 0x01; }},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    c.spoil(bytes);
    writeFile(dir / "H.DBF", bytes);
    std::unique_ptr<Table> t;
    Result r = Table::open(dir / "H.DBF", t);
    EXPECT_FALSE(r.isOk()) << c.what;
    EXPECT_EQ(t, nullptr) << c.what;
  }
}

TEST(XbaseTable, BrokenTagListsAreRefused) {
  TempDir dir;
  auto t = makeTable(dir, 3);
  const char* lists[] = {
      "",
      "something else\n",
      "discforge tag list 1\nA\tU\tSIG\n",                 // too few columns
      "discforge tag list 1\nA\tX\tSIG\t\n",               // bad flag
      "discforge tag list 1\nA\t-\tNOSUCH\t\n",            // unknown field
      "discforge tag list 1\nA\t-\tSTR(NAME,3,0)\t\n",     // STR of text
      "discforge tag list 1\nA\t-\tUPPER(SIG\t\n",         // unclosed
      "discforge tag list 1\nA\t-\tSIG\tTRACK=\t\n",       // filter without value
      "discforge tag list 1\nA\t-\tSIG\t\nA\t-\tSIG\t\n",  // twice
      "discforge tag list 1\nTOOLONGTAGNAME\t-\tSIG\t\n",
  };
  for (const char* text : lists) {
    writeFile(dir / "T.CDX", std::vector<std::uint8_t>(text, text + std::strlen(text)));
    EXPECT_FALSE(t->openIndex(dir / "T.CDX").isOk()) << text;
    // The same table is used for all lists, so a refused one must leave no index behind for the
    // next.
    EXPECT_FALSE(t->hasIndex());
  }
  // The expression is 1403 characters long, so the limit of 220 refuses it before any nesting is
  // parsed.
  std::string deep = "discforge tag list 1\nA\t-\t";
  for (int i = 0; i < 200; ++i) deep += "UPPER(";
  deep += "SIG";
  for (int i = 0; i < 200; ++i) deep += ")";
  deep += "\t\n";
  writeFile(dir / "T.CDX", std::vector<std::uint8_t>(deep.begin(), deep.end()));
  EXPECT_FALSE(t->openIndex(dir / "T.CDX").isOk());
}

}  // namespace

// A FIFO, a folder or a device named as a table or a tag list is refused at open.
TEST(XbaseTable, WhatIsNoFileIsRefused) {
  TempDir dir;
  std::unique_ptr<Table> t = makeTable(dir, 1);
  for (const auto& [kind, path] : platform::testing::notFiles(dir.path())) {
    std::unique_ptr<Table> opened;
    const platform::Result r = Table::open(path, opened);
    EXPECT_FALSE(r.isOk()) << kind << " " << path;
    EXPECT_EQ(r.legacyCode(), xbase::kErrOpen) << r.message();
    // `t` is a working table, so only the path can make this fail.
    EXPECT_FALSE(t->openIndex(path).isOk()) << path;
  }
}
