/*
 * Exercises the file side of the list reader with lists built in memory. A helper builds valid
 * records and a small source hands their bytes out in pieces, so the tests can place record
 * borders anywhere relative to the buffer, then damage a list and check the code that comes back.
 */
#include "plugins/trackio/file_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ntkernel/kernel_io.h"

namespace trackio {
namespace {

// The record length counts the 24 fixed bytes, the name and its terminating zero, so the name "a"
// gives 26.
std::vector<std::uint8_t> record(const std::string& name, std::uint32_t end) {
  std::vector<std::uint8_t> r(24 + name.size() + 1, 0);
  kio::put16(r.data(), std::uint16_t(r.size()));
  kio::put32(&r[6], end);
  std::memcpy(&r[24], name.data(), name.size());
  return r;
}

// Reads a list file held in memory through a buffer of `unit` bytes.
struct ListFile {
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  // The returned reader points back to this object, which must stay in place while the list is in
  // use.
  FileList::ReadPart reader() {
    return [this](std::uint8_t* p, std::size_t n) {
      n = std::min(n, bytes.size() - at);
      std::memcpy(p, bytes.data() + at, n);
      at += n;
      return long(n);
    };
  }
};

TEST(FileList, RecordsCrossingTheLoadedPartAreCompletedFromTheFile) {
  ListFile f;
  std::vector<std::vector<std::uint8_t>> recs;
  // Records grow from 42 to 120 bytes in a cycle of seven. The first four take 246 bytes, so the
  // fifth, 94 long, already crosses the 300-byte buffer.
  for (int i = 0; i < 40; ++i) {
    recs.push_back(record("/tmp/source-file-" + std::string(std::size_t(i % 7) * 13, 'x'), std::uint32_t(i)));
    f.bytes.insert(f.bytes.end(), recs.back().begin(), recs.back().end());
  }
  FileList list;
  ASSERT_EQ(list.openFile(f.bytes.size(), 300, f.reader()), 0);
  std::vector<std::uint8_t> r;
  for (const auto& expected : recs) {
    ASSERT_EQ(list.next(r), 0);
    EXPECT_EQ(r, expected);
  }
  EXPECT_EQ(list.next(r), 1);
}

TEST(FileList, BadListsAreRefusedWithTheirCodes) {
  FileList list;
  ListFile empty;
  EXPECT_EQ(list.openFile(0, 300, empty.reader()), 32714);
  ListFile f;
  f.bytes = record("a", 1);
  EXPECT_EQ(list.openFile(f.bytes.size(), 100, f.reader()), 32717);
  FileList bad;
  ListFile g;
  g.bytes = std::vector<std::uint8_t>(40, 0);  // record length 0
  ASSERT_EQ(bad.openFile(g.bytes.size(), 300, g.reader()), 0);
  std::vector<std::uint8_t> r;
  EXPECT_EQ(bad.next(r), 32711);
  FileList big;
  ListFile h;
  h.bytes = std::vector<std::uint8_t>(400, 0);
  // 281 is one above the longest allowed record.
  kio::put16(h.bytes.data(), 281);
  ASSERT_EQ(big.openFile(h.bytes.size(), 300, h.reader()), 0);
  EXPECT_EQ(big.next(r), 32711);
  FileList cut;
  ListFile c;
  c.bytes = record("truncated", 5);
  // The 34-byte record loses 3 bytes but keeps its stated length, and nothing is left to load.
  c.bytes.resize(c.bytes.size() - 3);
  ASSERT_EQ(cut.openFile(c.bytes.size(), 300, c.reader()), 0);
  EXPECT_EQ(cut.next(r), 32710);
}

}  // namespace
}  // namespace trackio
