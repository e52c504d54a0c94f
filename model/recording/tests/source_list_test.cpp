// Both source-list stores over one table of cases: the packed entry, the byte total, growth, the
// cached read position, Reset, and entries a reader must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/engine/tests/engine_test_support.h"
#include "model/recording/source_list.h"
#include "platform/core/handle_table.h"
#include "platform/core/testing/test_env.h"

namespace recording {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using engine::SourceDescriptor;

// Reads a little-endian value of up to four bytes, walking from the highest byte down so that each
// step shifts the earlier ones up. The bytes 1E 00 with width 2 give 0 first, then 30.
std::uint32_t le(const std::uint8_t* p, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Sets just the name and the three positions. The other fields keep the descriptor's defaults, so
// a test that depends on flags or subheader bytes has to set them itself.
SourceDescriptor piece(std::string name, std::uint32_t start, std::uint32_t end, std::uint32_t padTo) {
  SourceDescriptor d(std::move(name));
  d.start = start, d.end = end, d.padTo = padTo;
  return d;
}

// Compares every field the packed entry carries, so a store that drops or swaps one on the way
// through its bytes fails the round trip.
bool same(const SourceDescriptor& a, const SourceDescriptor& b) {
  return a.fileName == b.fileName && a.start == b.start && a.end == b.end && a.padTo == b.padTo && a.flags == b.flags &&
         a.sourceBlockSize == b.sourceBlockSize && a.file == b.file && a.channel == b.channel &&
         a.submode == b.submode && a.coding == b.coding;
}

class SourceListTest : public ::testing::Test {
 protected:
  // A factory rather than an instance, so each test that loops over the kinds starts from a fresh,
  // empty store.
  struct Store {
    const char* kind;
    std::function<std::unique_ptr<CDumpStream>()> make;
  };
  std::vector<Store> stores() {
    return {{"memory", [] { return std::make_unique<CMemSourceList>(0); }},
            {"file", [this] { return std::make_unique<CFileSourceList>(env_.temp); }}};
  }
  // The packed bytes as the driver will read them.
  static Bytes bytesOf(CDumpStream& s) {
    // The memory store is read directly. The other kind is read from disk by name, usually while
    // the store is still open, so an appended entry must have reached the file by the time Append
    // returns. A third kind of store would throw from the reference cast below.
    if (auto* m = dynamic_cast<CMemSourceList*>(&s)) return Bytes(m->Bytes().begin(), m->Bytes().end());
    auto& f = dynamic_cast<CFileSourceList&>(s);
    return platform::testing::readFile(f.GetFileName());
  }
  engine::testing::ScopedEnvironment env_;
};

TEST_F(SourceListTest, PackedEntryAndByteTotal) {
  for (const Store& store : stores()) {
    SCOPED_TRACE(store.kind);
    auto s = store.make();
    ASSERT_TRUE(s->IsValid());
    // Each byte of the numeric fields has its own value, from 01 up to 16 in hex, so a field at
    // the wrong offset or in the wrong byte order can't match by chance.
    SourceDescriptor d = piece("A.BIN", 0x01020304, 0x05060708, 0x090A0B0C);
    d.flags = 0x0D0E0F10, d.sourceBlockSize = 0x1112, d.file = 0x13, d.channel = 0x14, d.submode = 0x15,
    d.coding = 0x16;
    // The entry goes in through the PieceSink base, the interface by which a producer of pieces
    // sees the store. The other tests call Append directly.
    engine::PieceSink& sink = *s;
    ASSERT_TRUE(sink.AddSource(d));
    const Bytes b = bytesOf(*s);
    // 2 bytes of length, four 4-byte fields, 2 bytes of block size and 4 single bytes make 24. The
    // name's 5 characters and its zero byte bring the entry to 30.
    ASSERT_EQ(b.size(), 30u);
    EXPECT_EQ(le(&b[0], 2), 30u);
    EXPECT_EQ(le(&b[2], 4), 0x01020304u);
    EXPECT_EQ(le(&b[6], 4), 0x05060708u);
    EXPECT_EQ(le(&b[10], 4), 0x090A0B0Cu);
    EXPECT_EQ(le(&b[14], 4), 0x0D0E0F10u);
    EXPECT_EQ(le(&b[18], 2), 0x1112u);
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 24), (Bytes{0x13, 0x14, 0x15, 0x16}));
    // The explicit count of 6 keeps the terminating zero in the expected string; without it the
    // literal would stop at 5 characters.
    EXPECT_EQ(std::string(b.begin() + 24, b.end()), std::string("A.BIN\0", 6));
    SourceDescriptor back;
    ASSERT_EQ(s->ReadFirst(back), 1);
    EXPECT_TRUE(same(back, d));
    EXPECT_FALSE(sink.WasMemoryFailure());

    s->Reset();
    // A piece counts from its start to the larger of its end and its padding position. Here that
    // is 4096 - 100 = 3996, although just 2048 bytes come from the source.
    ASSERT_TRUE(s->Append(piece("x", 100, 2148, 4096)));
    EXPECT_EQ(s->GetByteTotal(), 3996u);
    ASSERT_TRUE(s->Append(piece("y", 0, 5000, 4096)));  // the end counts when it is larger
    EXPECT_EQ(s->GetByteTotal(), 3996u + 5000u);

    s->Reset();
    EXPECT_EQ(s->GetCount(), 0);
    EXPECT_EQ(s->GetByteTotal(), 0u);
    EXPECT_EQ(s->ReadFirst(back), 0);
    EXPECT_EQ(s->ReadEntry(0, back), 0);
    EXPECT_TRUE(bytesOf(*s).empty());
    // After Reset the next entry must land at offset 0 again. A store that kept its old write
    // position would not end up with exactly 30 bytes here.
    ASSERT_TRUE(s->Append(d));
    EXPECT_EQ(bytesOf(*s).size(), 30u);
  }
}

// The pieces the sources make, in the disc's bytes, against the writer's model of the stream it
// produces from the packed entry (trackio's expected_stream.py): the writer reads no byte past a
// named file's end and makes exactly the bytes the list's total announces as the track length.
TEST_F(SourceListTest, WriterMakesTheBytesTheListAnnounces) {
  const fs::path dir = env_.tempFolder;
  // Fills a file with a pattern that repeats after 256 bytes, so data shifted by a subheader's
  // length shows up in the comparisons below. Each case needs its own name, because the whole
  // table and its files are built before the first case runs.
  auto file = [&](const char* name, std::size_t size) {
    const fs::path p = dir / name;
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = std::uint8_t(i * 7 + 3);
    platform::testing::writeFile(p, b);
    return p.string();
  };
  // Replaces the flags outright instead of adding to them, so it must not be applied after a
  // lambda or call whose flags should survive.
  auto mode2 = [](SourceDescriptor d, std::uint8_t submode) {
    d.flags = engine::kPieceMode2Run;
    d.submode = submode;
    return d;
  };
  // In the table below mode 2 goes with blocks of 2056 bytes and mode 3 with blocks of 2332; the
  // third argument is true for the pieces that are padding alone, where start equals end.
  auto form = [](SourceDescriptor d, std::uint32_t mode, bool empty) {
    d.SetForm(mode, empty);
    return d;
  };
  // Every piece must span a whole number of its track's blocks. For the audio case, 795020 - 44 =
  // 794976, which is 338 blocks of 2352.
  struct Case {
    const char* what;
    SourceDescriptor piece;
    std::uint32_t block;  // of the track
  } cases[] = {
      {"Mode 1 file with its fill", piece(file("m1", 5000), 0, 5000, 6144), 2048},
      {"audio samples after the header, padded to a block", piece(file("a.wav", 793844), 44, 793844, 795020), 2352},
      // 70,000 bytes: 35 subheaders counted into the end, the fill to 35 blocks of 2056.
      {"Mode 2 Form 1 file, subheaders from the writer", form(piece(file("f1", 70000), 0, 70280, 71960), 2, false),
       2056},
      {"Mode 2 Form 1 file of whole blocks", form(piece(file("f1w", 4096), 0, 4112, 4112), 2, false), 2056},
      // 5,000 bytes: 3 blocks of 2324 user bytes in 2332.
      {"Mode 2 Form 2 file, subheaders from the writer", form(piece(file("f2", 5000), 0, 5024, 6996), 3, false), 2332},
      {"Mode 2 padding with the form marking", form(piece(file("tb0", 5024), 5024, 5024, 5024 + 251 * 2056), 2, true),
       2056},
      {"Mode 2 Form 2 padding", form(piece(file("tb1", 10), 10, 10, 10 + 4 * 2332), 3, true), 2332},
      {"track buffer with subheaders, the last block filled", mode2(piece(file("tb2", 5024), 0, 5024, 6168), 8), 2056},
      {"file-system image padded to 300 blocks", mode2(piece(file("img", 21 * 2056), 0, 21 * 2056, 300 * 2056), 8),
       2056},
      {"Form 2 run of a real-time file", mode2(piece(file("rt", 3 * 2332), 0, 3 * 2332, 3 * 2332), 40), 2332},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMemSourceList list(0);
    ASSERT_TRUE(list.Append(c.piece));
    SourceDescriptor entry;
    ASSERT_EQ(list.ReadFirst(entry), 1);
    EXPECT_LE(entry.end - entry.start, fs::file_size(entry.fileName) - entry.start);
    EXPECT_EQ(list.GetByteTotal() % c.block, 0u);

    const bool xa = (entry.flags & engine::kPieceMode2Run) != 0;
    const fs::path json = dir / "list.json", out = dir / "stream.bin";
    {
      // The stream lives in its own scope so that it is flushed and closed before the script opens
      // the list.
      std::ofstream j(json);
      // The four subheader fields are cast to int because a byte-sized integer would be streamed
      // as a character and spoil the JSON.
      j << "{\"xa\": " << (xa ? "true" : "false") << ", \"ext\": 0, \"entries\": [{\"path\": \"" << entry.fileName
        << "\", \"start\": " << entry.start << ", \"end\": " << entry.end << ", \"pad\": " << entry.padTo
        << ", \"flags\": " << entry.flags << ", \"sub\": [" << int(entry.file) << ", " << int(entry.channel) << ", "
        << int(entry.submode) << ", " << int(entry.coding) << "]}]}";
    }
    std::string text;
    ASSERT_EQ(platform::testing::runTool(
                  {"/usr/bin/python3", std::string(DISCFORGE_SOURCE_DIR) + "/plugins/trackio/tests/expected_stream.py",
                   json.string(), out.string()},
                  &text),
              0)
        << text;
    const Bytes stream = platform::testing::readFile(out);
    EXPECT_EQ(stream.size(), list.GetByteTotal());
    // Padding pieces are left out, since with start equal to end there is no file data to look
    // for.
    if (xa && (entry.flags & kWriterInsertsSubheaders) && entry.end > entry.start) {
      // The file's bytes follow the first block's subheader, the last ones end its last data block.
      const Bytes data = platform::testing::readFile(entry.fileName);
      // For the 70,000-byte file a block holds 2048 user bytes, so lastAt is 69999 / 2048 * 2048 =
      // 69632 and the last block carries 368 bytes. The subtraction of 1 keeps a file of whole
      // blocks from pointing past its last one: 4096 bytes give 2048, not 4096.
      const std::size_t piece = c.block - kSubheaderBytes, lastAt = (data.size() - 1) / piece * piece;
      ASSERT_GE(stream.size(), c.block);
      EXPECT_TRUE(std::equal(data.begin(), data.begin() + std::ptrdiff_t(std::min(piece, data.size())),
                             stream.begin() + kSubheaderBytes));
      // Index of the block that holds the byte at lastAt. 70,000 bytes give 34 with a remainder,
      // so 34 stands; 4096 bytes divide evenly into 2, so the last block is 1.
      const std::size_t lastBlock = data.size() / piece - (data.size() % piece ? 0 : 1);
      EXPECT_TRUE(std::equal(data.begin() + std::ptrdiff_t(lastAt), data.end(),
                             stream.begin() + std::ptrdiff_t(lastBlock * c.block + kSubheaderBytes)));
    }
  }
}

TEST_F(SourceListTest, CachedReadPosition) {
  for (const Store& store : stores()) {
    SCOPED_TRACE(store.kind);
    auto s = store.make();
    std::vector<SourceDescriptor> all;
    for (int i = 0; i < 8; ++i) {
      // Names grow from 1 to 22 characters, so the entries differ in size and an offset worked out
      // from a fixed entry size would land in the wrong place.
      all.push_back(piece(std::string(std::size_t(1 + i * 3), char('a' + i)), std::uint32_t(i), 1000u + i, 0));
      ASSERT_TRUE(s->Append(all.back()));
    }
    // A read at or after the last index continues from there, and a read before it starts over at
    // entry 0. So 5 after 3 costs 2 steps, 6 after 6 costs none, and 3 after 5 costs 3.
    const struct {
      std::uint16_t index;
      std::uint16_t steps;  // entries stepped over
    } reads[] = {{5, 5}, {3, 3}, {5, 2}, {6, 1}, {6, 0}, {7, 1}, {0, 0}, {2, 2}};
    for (const auto& r : reads) {
      SourceDescriptor d;
      ASSERT_EQ(s->ReadEntry(r.index, d), 1) << r.index;
      EXPECT_TRUE(same(d, all[r.index])) << r.index;
      EXPECT_EQ(s->LastWalkSteps(), r.steps) << "reading " << r.index;
    }
    SourceDescriptor d;
    EXPECT_EQ(s->ReadEntry(8, d), 0);
  }
}

TEST_F(SourceListTest, MemoryStoreGrowsInWholeUnits) {
  CMemSourceList s(0);
  EXPECT_EQ(s.GetCapacity(), 256u);
  // 24 fixed bytes, 275 characters and a zero byte make 300. That is 44 more than the first 256
  // hold, and the store grows by 512 rather than by the shortfall.
  ASSERT_TRUE(s.Append(piece(std::string(300 - 25, 'n'), 0, 1, 0)));
  EXPECT_EQ(s.Bytes().size(), 300u);
  EXPECT_EQ(s.GetCapacity(), 256u + 512u);
  CMemSourceList sized(1000);
  EXPECT_EQ(sized.GetCapacity(), 1000u);

  // The record handed to the driver covers the filled bytes.
  common::TrackWriterSource source;
  s.FillSource(source);
  EXPECT_EQ(source.listKind, common::TrackWriterSource::kListInMemory);
  EXPECT_EQ(source.sourceCount, 1);
  // The handle resolves to the store's own buffer, not a copy, and covers the 300 filled bytes
  // rather than the 768 of capacity.
  const auto range = platform::HandleTable::process().range<std::uint8_t>(source.memoryList);
  EXPECT_EQ(range.data(), s.Bytes().data());
  EXPECT_EQ(range.size(), 300u);
  ASSERT_TRUE(s.Append(piece("z", 0, 1, 0)));  // the old range is withdrawn
  // The second entry needs 26 bytes and fits the existing capacity, yet the old handle stops
  // resolving. A record filled before an Append must therefore be filled again.
  EXPECT_TRUE(platform::HandleTable::process().range<std::uint8_t>(source.memoryList).empty());
}

TEST_F(SourceListTest, NameTooLongForTheEntryIsRefused) {
  for (const Store& store : stores()) {
    SCOPED_TRACE(store.kind);
    auto s = store.make();
    // The longest name makes an entry of 65535 bytes, the largest value the 16-bit length field
    // can hold.
    ASSERT_TRUE(s->Append(piece(std::string(kMaxSourceNameBytes, 'n'), 0, 10, 0)));
    EXPECT_EQ(s->Append(piece(std::string(kMaxSourceNameBytes + 1, 'n'), 0, 10, 0)), 0);
    // 70000 + 25 is 70025, which cut to 16 bits would read as 4489, a believable length. The check
    // has to come before the value is narrowed.
    EXPECT_EQ(s->Append(piece(std::string(70000, 'n'), 0, 10, 0)), 0);
    EXPECT_EQ(s->GetCount(), 1);
    EXPECT_EQ(s->GetByteTotal(), 10u);
    const Bytes b = bytesOf(*s);
    ASSERT_EQ(b.size(), 65535u);
    EXPECT_EQ(le(&b[0], 2), 65535u);
    SourceDescriptor d;
    ASSERT_EQ(s->ReadEntry(0, d), 1);
    EXPECT_EQ(d.fileName.size(), kMaxSourceNameBytes);
  }
}

// A numbered folder that hands out a name whose file still holds an older list's bytes.
class StaleTempFiles : public engine::testing::FolderTempFiles {
 public:
  using FolderTempFiles::FolderTempFiles;
  // The 100 leftover bytes are longer than one 30-byte entry, so a store that opened the file
  // without emptying it would show a wrong size after its first Append.
  std::string MakeNewFileName() override {
    const std::string name = FolderTempFiles::MakeNewFileName();
    platform::testing::writeFile(name, Bytes(100, 0x41));
    return name;
  }
};

TEST_F(SourceListTest, FileStoreStartsEmptyAndIsGivenBack) {
  StaleTempFiles temp(env_.tempFolder);
  std::string name;
  {
    CFileSourceList s(temp);
    name = s.GetFileName();
    ASSERT_TRUE(s.Append(piece("A.BIN", 0, 2048, 0)));
    EXPECT_EQ(fs::file_size(name), 30u);
    common::TrackWriterSource source;
    s.FillSource(source);
    EXPECT_EQ(source.listKind, common::TrackWriterSource::kListFile);
    EXPECT_EQ(source.listFile, name);
    EXPECT_EQ(source.sourceCount, 1);
    // Closed before the driver reads it, reopened for more.
    EXPECT_EQ(s.Close(), 1);
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.Reopen(), 1);
    ASSERT_TRUE(s.Append(piece("B.BIN", 0, 2048, 0)));
    // Reopening keeps the first entry and continues behind it: 30 + 30 bytes.
    EXPECT_EQ(fs::file_size(name), 60u);
  }
  ASSERT_EQ(temp.released.size(), 1u);
  // The second value tells the folder whether to keep the file. It is false by default, and the
  // file is gone once the store is destroyed.
  EXPECT_EQ(temp.released[0], std::make_pair(name, false));
  EXPECT_FALSE(fs::exists(name));

  env_.profile.values["Advanced/DumpSourceList"] = 1;
  {
    CFileSourceList kept(temp);
    name = kept.GetFileName();
  }
  EXPECT_EQ(temp.released.back(), std::make_pair(name, true));
  EXPECT_TRUE(fs::exists(name));

  // With no name to be had the store still constructs, but it is invalid and Append returns 0
  // instead of failing harder.
  temp.failNames = true;
  CFileSourceList none(temp);
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.Append(piece("A.BIN", 0, 1, 0)), 0);
}

TEST_F(SourceListTest, ReadersRefuseUnsoundEntries) {
  std::vector<std::uint8_t> good(30, 0);
  good[0] = 30;
  // Copies the five characters without a terminator; the zero already at offset 29 ends the name.
  std::memcpy(&good[24], "A.BIN", 5);
  // Overwrites the length, low byte first, and leaves the other fixed fields as they are. Without
  // a terminator the fill runs through the last byte, so no zero is left anywhere in the name.
  auto withEntry = [&](std::uint16_t length, std::size_t size, bool terminated) {
    Bytes b = good;
    b[0] = std::uint8_t(length), b[1] = std::uint8_t(length >> 8);
    b.resize(size, 'x');
    if (!terminated) std::fill(b.begin() + 24, b.end(), 'n');
    return b;
  };
  // An entry needs at least 25 bytes, the fixed part and the name's zero. A length of 0 would also
  // keep a walk from moving on, and 31 claims one byte more than is left.
  const struct {
    const char* what;
    Bytes second;  // follows a sound first entry
  } cases[] = {
      {"length under 25", withEntry(24, 30, true)},
      {"length 0", withEntry(0, 30, true)},
      {"length past the end", withEntry(31, 30, true)},
      {"name without its zero byte", withEntry(30, 30, false)},
      {"a cut length field", Bytes{30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes all = good;
    all.insert(all.end(), c.second.begin(), c.second.end());
    SourceDescriptor d;
    // The count claims three entries, so the refusals at 1 and 2 must come from the bytes and not
    // from the index check. Entry 2 stays out of reach because the walk has to pass the bad one.
    auto mem = CMemSourceList::FromBytes(all, 3);
    EXPECT_EQ(mem->ReadEntry(0, d), 1);
    EXPECT_EQ(mem->ReadEntry(1, d), 0);
    EXPECT_EQ(mem->ReadEntry(2, d), 0);
    auto first = CMemSourceList::FromBytes(c.second, 1);
    EXPECT_EQ(first->ReadFirst(d), 0);

    CFileSourceList file(env_.temp);
    // Three real appends bring the store's count to 3. The contents are then swapped while it is
    // closed, so the reopened store meets bytes that don't match what it wrote.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(file.Append(piece("A.BIN", 0, 0, 0)));
    file.Close();
    platform::testing::writeFile(file.GetFileName(), all);
    ASSERT_EQ(file.Reopen(), 1);
    EXPECT_EQ(file.ReadEntry(0, d), 1);
    EXPECT_EQ(d.fileName, "A.BIN");
    EXPECT_EQ(file.ReadEntry(1, d), 0);
    EXPECT_EQ(file.ReadEntry(2, d), 0);
  }
}

}  // namespace
}  // namespace recording
