// The record store: record numbers, pages, commit steps, refusals and its raw layout.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "model/database/record_manager.h"
#include "test_support.h"

using namespace layoutdb;
using dbtest::makeImage;

namespace {

// Sets the record size and the expected key table before Initialize, which commits the first step
// of the region. With withIndexes false, Initialize gets zero entries and a null table, so the
// tests that insert one image thousands of times run without any index. The check is an EXPECT
// because a fatal ASSERT needs a function that returns void.
std::unique_ptr<RecordManager> newStore(bool withIndexes = true, std::size_t regionSize = RecordManager::kRegionSize) {
  auto s = std::make_unique<RecordManager>(0, regionSize);
  s->SetRecordSize(rec::kRecordSize);
  s->SetExpectedKeyTable(kLayoutKeyTable, kLayoutKeyEntries);
  EXPECT_EQ(s->Initialize(withIndexes ? kLayoutKeyEntries : 0, withIndexes ? kLayoutKeyTable : nullptr), 1);
  return s;
}

// Returns the new record's number, or a negative value when the store refuses. The image dies with
// this call, so the store has to hold its own copy of the bytes.
int insertFile(RecordManager& s, int parent, const std::string& name, int volume = 0, int size = 0) {
  auto img = makeImage('F', parent, name, volume, size);
  return s.InsertRecord(img.data());
}

}  // namespace

// Slot 5 is freed before slot 3, yet 3 is handed out first. Only when both holes are filled does
// the store extend to record 10.
TEST(RecordStore, RecordNumbersAreReusedLowestFirst) {
  auto s = newStore();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(insertFile(*s, 0, "F" + std::to_string(i)), i);
  EXPECT_EQ(s->DeleteRecord(5), 1);
  EXPECT_EQ(s->DeleteRecord(3), 1);
  EXPECT_EQ(insertFile(*s, 0, "X"), 3);
  EXPECT_EQ(insertFile(*s, 0, "Y"), 5);
  EXPECT_EQ(insertFile(*s, 0, "Z"), 10);
  // Deleting the highest lowers the bound by exactly one, even over free slots below it.
  EXPECT_EQ(s->DeleteRecord(9), 1);
  // Record 9 is already free here, but the bound moves from 10 to 9 and not on to 8. Eleven
  // records less two leaves nine in use.
  EXPECT_EQ(s->DeleteRecord(10), 1);
  EXPECT_EQ(s->HighestRecord(), 9);
  EXPECT_NE(s->GetRecordPtr(9), nullptr);  // a freed slot below the bound still reads
  EXPECT_EQ(s->GetRecordPtr(10), nullptr);
  EXPECT_EQ(s->RecordsInUse(), 9);
}

// The region is committed in steps of 0x80000 bytes (512 KB). A new step is needed when the end of
// a record passes the committed size, not its start: record 4288 starts at 524,184, still inside
// 524,288, but ends at 524,306.
TEST(RecordStore, PagesAndCommitSteps) {
  auto s = newStore(false);
  struct Step {
    int record;
    std::size_t committed;
    // -1 marks rows where page 1 is not open yet, so its count is not read.
    int page1Count;
  };
  // Records are inserted in order up to each row's record number.
  const Step steps[] = {
      {0, 0x80000, -1},                                // first step committed by Initialize
      {4287, 0x80000, -1},                             // ends at 524,306 - 122: still inside
      {4288, 0x100000, -1},                            // reaches 512 KB: second step
      {8191, 0x100000, -1},                            // page 0 full
      {8192, 0x100000, 1},                             // page 1 opens; its first slot lies inside the second step
      {8576, 0x100000, 385},   {8577, 0x180000, 386},  // reaches 1 MB
      {12874, 0x180000, 4683}, {12875, 0x200000, 4684},
  };
  // Carries over from row to row, so each row inserts only the records that follow the previous
  // row's.
  int next = 0;
  auto img = makeImage('F', 0, "A");
  for (const Step& st : steps) {
    for (; next <= st.record; ++next) ASSERT_EQ(s->InsertRecord(img.data()), next);
    EXPECT_EQ(s->CommittedSize(), st.committed) << "after record " << st.record;
    EXPECT_EQ(s->HighestPage(), st.record >= 8192 ? 1 : 0);
    if (st.page1Count >= 0) {
      EXPECT_EQ(s->PageUsedCount(1), st.page1Count);
    }
  }
  // 1048 is the 20-byte store header plus the 1028-byte page header: a 4-byte used count and a
  // bitmap of 8192 bits (1024 bytes). A page is therefore 1028 + 8192 * 122 = 1,000,452 bytes, and
  // the store header is not repeated in page 1.
  EXPECT_EQ(s->RecordOffset(0), 1048u);
  EXPECT_EQ(s->RecordOffset(8191), 1048u + 8191u * 122u);
  EXPECT_EQ(s->RecordOffset(8192), 20u + 1000452u + 1028u);
  EXPECT_EQ(s->PageBytes(), 1000452u);
}

TEST(RecordStore, FullPagesAreSkippedUntilASlotFrees) {
  auto s = newStore(false);
  auto img = makeImage('F', 0, "A");
  // These 8193 inserts fill page 0 and put record 8192 in page 1. The next insert must pass over
  // page 0, and return to it once record 100 is deleted.
  for (int i = 0; i <= 8192; ++i) ASSERT_EQ(s->InsertRecord(img.data()), i);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(s->UpdateRecord(17, img.data()), 1);
  EXPECT_EQ(s->PageUsedCount(0), 8192);  // updates never count
  EXPECT_EQ(s->InsertRecord(img.data()), 8193);
  EXPECT_EQ(s->DeleteRecord(100), 1);
  EXPECT_EQ(s->PageUsedCount(0), 8191);
  EXPECT_EQ(s->InsertRecord(img.data()), 100);
  EXPECT_EQ(s->PageUsedCount(0), 8192);
  // Pages 0 and 1 full: slots freed in both come back lowest first, then the store grows on.
  for (int i = 8194; i <= 2 * 8192; ++i) ASSERT_EQ(s->InsertRecord(img.data()), i);
  EXPECT_EQ(s->DeleteRecord(8192 + 7), 1);
  EXPECT_EQ(s->DeleteRecord(5), 1);
  EXPECT_EQ(s->InsertRecord(img.data()), 5);
  EXPECT_EQ(s->InsertRecord(img.data()), 8192 + 7);
  EXPECT_EQ(s->InsertRecord(img.data()), 2 * 8192 + 1);
}

// Records 0, 2 and 3 are in use and 1 is freed. The cases cover a freed slot, a negative number,
// the first number past the highest record and one far beyond it.
TEST(RecordStore, RefusesChangesToFreeOrUnknownRecords) {
  auto s = newStore();
  for (int i = 0; i < 4; ++i) insertFile(*s, 0, "N" + std::to_string(i));
  ASSERT_EQ(s->DeleteRecord(1), 1);
  auto img = makeImage('F', 0, "Q");
  struct Case {
    int record;
  } cases[] = {{1}, {-1}, {4}, {1000000}};
  for (const Case& c : cases) {
    EXPECT_EQ(s->UpdateRecord(c.record, img.data()), 0) << c.record;
    EXPECT_EQ(s->DeleteRecord(c.record), 0) << c.record;
  }
  EXPECT_EQ(s->RecordsInUse(), 3);
  EXPECT_EQ(s->PageUsedCount(0), 3);
  // A refused update or delete must not disturb the indexes either: each still holds one entry per
  // record in use.
  for (int i = 0; i < s->IndexCount(); ++i) EXPECT_EQ(s->Index(i)->EntryCount(), 3);
  EXPECT_TRUE(s->IsRecordFree(1));
  // A number that was never handed out counts as free, just like the deleted record 1.
  EXPECT_TRUE(s->IsRecordFree(77));
  EXPECT_FALSE(s->IsRecordFree(2));
  char buf[8];
  EXPECT_EQ(s->ReadRecord(4, buf, 8), -1);
  // A zero-length read of a used record still succeeds and returns 3, so a result above zero does
  // not mean that bytes were copied.
  EXPECT_EQ(s->ReadRecord(3, buf, 0), 3);
}

// The limit follows from the layout. 62 pages and the store header take 62,028,044 bytes, and the
// next page header brings that to 62,029,072. The 885,488 bytes left of 62,914,560 hold 7258 whole
// records of 122 bytes.
TEST(RecordStore, OutgrowingTheRegionFailsCleanly) {
  constexpr std::size_t k60MB = 0x3C00000;
  auto s = newStore(false, k60MB);
  auto img = makeImage('F', 0, "A");
  int n = 0;
  while (s->InsertRecord(img.data()) >= 0) {
    ++n;
    // IsFull has to turn true with the insert that takes the last slot, not with the refusal that
    // follows it.
    ASSERT_EQ(s->IsFull(), n == 62 * 8192 + 7258) << n;
  }
  // 62 full pages and the slots of a 63rd that fit in 60 MB.
  EXPECT_EQ(n, 62 * 8192 + 7258);
  EXPECT_EQ(s->RecordsInUse(), n);
  EXPECT_LE(s->CommittedSize(), k60MB);
  EXPECT_LE(s->RecordOffset(n - 1) + 122, k60MB);
  EXPECT_EQ(s->InsertRecord(img.data()), -1);  // refused again, nothing changed
  EXPECT_EQ(s->RecordsInUse(), n);
  // This makes 1234 the only free slot, so the next insert must return it and fill the store
  // again.
  ASSERT_EQ(s->DeleteRecord(1234), 1);
  EXPECT_FALSE(s->IsFull());
  EXPECT_EQ(s->InsertRecord(img.data()), 1234);  // still usable
  EXPECT_TRUE(s->IsFull());
  // A store bigger than this one's region is refused on loading, not cut.
  const dbtest::Bytes bytes = dbtest::store(*s);
  // A 16 MB region cannot hold the stored bytes, which come from a store of nearly 60 MB.
  auto small = std::make_unique<RecordManager>(0, 0x1000000);
  small->SetRecordSize(rec::kRecordSize);
  EXPECT_THROW(dbtest::load(*small, bytes), platform::CArchiveException);
}

TEST(RecordStore, TheDefaultRegionHoldsMillionsOfRecords) {
  // Past the 515,162 records a 60 MB region held: the store still takes them, and a store of
  // more than 60 MB saves and loads.
  auto s = newStore(false);
  auto img = makeImage('F', 0, "A");
  constexpr int kRecords = 520000;
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(s->InsertRecord(img.data()), i);
  EXPECT_FALSE(s->IsFull());
  EXPECT_GT(s->CommittedSize(), std::size_t(0x3C00000));
  // Writes straight into the region instead of going through UpdateRecord. No index exists here
  // that could fall out of step with the new name.
  rec::putName(s->GetRecordPtr(kRecords - 1), "LAST");
  // 2,000,000 records fit in the address space reserved.
  EXPECT_LE(s->RecordOffset(2000000) + rec::kRecordSize, s->RegionSize());
  const dbtest::Bytes bytes = dbtest::store(*s);
  // This store is given no record size or key table before loading, yet it must find the last
  // record at the right offset afterwards.
  auto loaded = std::make_unique<RecordManager>(0);
  dbtest::load(*loaded, bytes);
  // Initialize comes after the load and must keep what was loaded. The insert below then continues
  // at 520,000.
  ASSERT_EQ(loaded->Initialize(0, nullptr), 1);
  EXPECT_EQ(loaded->RecordsInUse(), kRecords);
  EXPECT_EQ(rec::name(loaded->GetRecordPtr(kRecords - 1)), "LAST");
  EXPECT_EQ(loaded->InsertRecord(img.data()), kRecords);
}

TEST(RecordStore, StoredBytesHaveTheRegionLayout) {
  auto s = newStore();
  const int a = insertFile(*s, 0, "ALPHA", 3, 0x01020304);
  const int b = insertFile(*s, 0, "BETA");
  ASSERT_EQ(s->DeleteRecord(b), 1);
  const dbtest::Bytes bytes = dbtest::store(*s);
  // Only the committed part of the region is stored, so this word also tells where the index list
  // begins.
  const std::size_t committed = dbtest::le32(bytes, 0);
  ASSERT_EQ(committed, 0x80000u);
  const std::size_t r = 4;                     // region bytes follow the committed-size word
  EXPECT_EQ(dbtest::le32(bytes, r + 0), 0u);   // highest page
  EXPECT_EQ(dbtest::le32(bytes, r + 4), 1u);   // records in use
  EXPECT_EQ(dbtest::le32(bytes, r + 8), 0u);   // highest record: lowered by one on deleting 1
  EXPECT_EQ(dbtest::le32(bytes, r + 12), 0u);  // no unique index
  EXPECT_EQ(dbtest::le32(bytes, r + 16), 122u);
  EXPECT_EQ(dbtest::le32(bytes, r + 20), 1u);  // page 0 used count
  EXPECT_EQ(dbtest::le32(bytes, r + 24), 1u);  // bitmap word 0: slot 0 only
  // Records start 1048 bytes into the region, and the region itself starts at r. Within a record
  // the size is big-endian while the volume label is little-endian.
  const std::size_t rec0 = r + 1048 + std::size_t(a) * 122;
  EXPECT_EQ(bytes[rec0 + rec::kType], 'F');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[rec0 + rec::kName])), "ALPHA");
  EXPECT_EQ(bytes[rec0 + rec::kSize], 0x01);  // big-endian size
  EXPECT_EQ(bytes[rec0 + rec::kSize + 3], 0x04);
  EXPECT_EQ(dbtest::le32(bytes, rec0 + rec::kVolLabel), 3u);
  // The freed slot keeps its bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[r + 1048 + 122 + rec::kName])), "BETA");
  // Then the index list: a count and four tagged IndexManager objects.
  const std::size_t list = r + committed;
  // The count is a 16-bit little-endian word. Six bytes then precede the first class name, which
  // gives the offset list + 2 + 6.
  EXPECT_EQ(bytes[list] | bytes[list + 1] << 8, 4);
  EXPECT_EQ(dbtest::find(bytes, "IndexManager", list), list + 2 + 6);
}

TEST(RecordStore, StoreLoadStoreIsByteIdentical) {
  auto s = newStore();
  // 10007 is prime, so i * 7919 % 10007 gives a different name for each i below 9000, in scattered
  // order. 9000 records also reach into page 1.
  for (int i = 0; i < 9000; ++i) insertFile(*s, i % 7, "N" + std::to_string(i * 7919 % 10007), i % 3, i);
  // Starts at 0, which makes record 0 the lowest free number for the insert at the end.
  for (int i = 0; i < 9000; i += 13) ASSERT_EQ(s->DeleteRecord(i), 1);
  const dbtest::Bytes first = dbtest::store(*s);
  RecordManager loaded(rec::kRecordSize);
  loaded.SetExpectedKeyTable(kLayoutKeyTable, kLayoutKeyEntries);
  dbtest::load(loaded, first);
  ASSERT_EQ(loaded.Initialize(0, nullptr), 1);
  EXPECT_EQ(loaded.RecordsInUse(), s->RecordsInUse());
  EXPECT_EQ(loaded.HighestRecord(), s->HighestRecord());
  EXPECT_EQ(loaded.PageUsedCount(1), s->PageUsedCount(1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(loaded.Index(i)->Entries(), s->Index(i)->Entries());
  EXPECT_EQ(dbtest::store(loaded), first);
  // The loaded store keeps working: the lowest free number comes back first.
  EXPECT_EQ(insertFile(loaded, 1, "NEW"), 0);
}

// Each case damages one property of a good store and expects the load to throw. Of the 20 records
// 19 and 4 are deleted, so 18 are in use, the highest is 18 and slot 4 is a hole below it. The
// damaged values are chosen around these numbers.
TEST(RecordStore, LoadingRefusesInconsistentStores) {
  auto s = newStore();
  for (int i = 0; i < 20; ++i) insertFile(*s, 0, "N" + std::to_string(i), i % 2);
  ASSERT_EQ(s->DeleteRecord(19), 1);
  ASSERT_EQ(s->DeleteRecord(4), 1);
  const dbtest::Bytes good = dbtest::store(*s);
  const std::size_t r = 4;
  const std::size_t list = r + dbtest::le32(good, 0);
  // find returns the start of the class name; its 12 characters are skipped to reach the fields of
  // the first index.
  const std::size_t index0 = dbtest::find(good, "IndexManager", list) + 12;    // first field
  // Skips the 9 characters of the name and 4 more bytes. Record numbers follow as 4-byte words, so
  // chunk0 + 40 is the eleventh.
  const std::size_t chunk0 = dbtest::find(good, "CIntArray", index0) + 9 + 4;  // first record number
  struct Case {
    const char* what;
    std::function<void(dbtest::Bytes&)> damage;
  } cases[] = {
      {"committed size above the region", [](auto& b) { dbtest::putLe32(b, 0, 0x3C00001); }},
      {"committed size below a page header", [](auto& b) { dbtest::putLe32(b, 0, 100); }},
      {"record size", [&](auto& b) { dbtest::putLe32(b, r + 16, 64); }},
      {"highest page past the end", [&](auto& b) { dbtest::putLe32(b, r, 3); }},
      {"highest record past its page", [&](auto& b) { dbtest::putLe32(b, r + 8, 9000); }},
      {"highest record below a used slot", [&](auto& b) { dbtest::putLe32(b, r + 8, 10); }},
      {"records in use", [&](auto& b) { dbtest::putLe32(b, r + 4, 19); }},
      {"page count against bitmap", [&](auto& b) { dbtest::putLe32(b, r + 20, 17); }},
      {"bitmap bit without index entry",
       [&](auto& b) {
         // Sets bit 4, the freed slot. The page count and the records in use are both raised to 19
         // to agree with the bitmap, which leaves the missing index entry as the only
         // contradiction.
         b[r + 24] |= 0x10;
         dbtest::putLe32(b, r + 20, 19);
         dbtest::putLe32(b, r + 4, 19);
       }},
      {"unique flag", [&](auto& b) { dbtest::putLe32(b, r + 12, 1); }},
      {"index names a free record", [&](auto& b) { dbtest::putLe32(b, chunk0, 4); }},
      {"index names an unknown record", [&](auto& b) { dbtest::putLe32(b, chunk0, 5000); }},
      {"index lists a record twice", [&](auto& b) { dbtest::putLe32(b, chunk0 + 4, dbtest::le32(b, chunk0)); }},
      {"index out of order",
       [&](auto& b) {
         // Both record numbers stay valid and unique after the swap; only their order against the
         // keys is wrong.
         const auto x = dbtest::le32(b, chunk0), y = dbtest::le32(b, chunk0 + 40);
         dbtest::putLe32(b, chunk0, y);
         dbtest::putLe32(b, chunk0 + 40, x);
       }},
      {"index entry count", [&](auto& b) { dbtest::putLe32(b, index0 + 8, 17); }},
      {"index record size", [&](auto& b) { dbtest::putLe32(b, index0, 120); }},
      {"index key part", [&](auto& b) { b[index0 + 20] = 33; }},
      {"index key part past the record", [&](auto& b) { b[index0 + 20] = 122; }},
      {"truncated", [&](auto& b) { b.resize(b.size() - 3); }},
  };
  for (const Case& c : cases) {
    dbtest::Bytes bad = good;
    c.damage(bad);
    RecordManager loaded(rec::kRecordSize);
    loaded.SetExpectedKeyTable(kLayoutKeyTable, kLayoutKeyEntries);
    EXPECT_THROW(dbtest::load(loaded, bad), platform::CArchiveException) << c.what;
  }
  // The undamaged bytes must load under the same setup, otherwise the refusals above would prove
  // nothing.
  RecordManager loaded(rec::kRecordSize);
  loaded.SetExpectedKeyTable(kLayoutKeyTable, kLayoutKeyEntries);
  EXPECT_NO_THROW(dbtest::load(loaded, good));
}
