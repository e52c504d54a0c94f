// The stream the writer sends the recorder, against an independent python3 computation from the list.
#include <gtest/gtest.h>

#include <fstream>

#include "plugins/trackio/tests/stream_fixture.h"

namespace trackio::testing {
namespace {

class StreamOracleTest : public StreamTest {
 protected:
  Bytes expected(const std::vector<Entry>& entries, bool xa, std::uint16_t ext) {
    std::ofstream j(dir_ / "list.json");
    j << "{\"xa\": " << (xa ? "true" : "false") << ", \"ext\": " << ext << ", \"entries\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      j << (i ? "," : "") << "{\"path\": \"" << e.name << "\", \"start\": " << e.start << ", \"end\": " << e.end
        << ", \"pad\": " << e.pad << ", \"flags\": " << e.flags << ", \"sub\": [" << int(e.sub[0]) << ","
        << int(e.sub[1]) << "," << int(e.sub[2]) << "," << int(e.sub[3]) << "]}";
    }
    j << "]}";
    j.close();
    const std::string python = platform::testing::findTool("python3");
    EXPECT_FALSE(python.empty()) << "outside tool 'python3' is not installed";
    std::string out;
    EXPECT_EQ(platform::testing::runTool(
                  {python, std::string(DISCFORGE_SOURCE_DIR) + "/plugins/trackio/tests/expected_stream.py",
                   (dir_ / "list.json").string(), (dir_ / "expected.bin").string()},
                  &out),
              0)
        << out;
    return platform::testing::readFile(dir_ / "expected.bin");
  }
};

TEST_F(StreamOracleTest, RawListWithFilesPaddingAndAMissingSource) {
  const std::vector<Entry> entries = {
      {file("a", pattern(70000, 1)).string(), 100, 50000, 51200},
      {file("b", pattern(3000, 2)).string(), 0, 3000, 3000},
      {(dir_ / "missing").string(), 0, 1000, 2048},
      // Padded so that the track ends on a whole block, as the writer needs.
      {file("c", pattern(300000, 3)).string(), 4096, 300000, 302252},
  };
  const Bytes want = expected(entries, false, 0);
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(write(entries), 0);
  EXPECT_EQ(writer_->consumed(), want);
}

TEST_F(StreamOracleTest, XaListMixingInsertedSubHeadersPaddingAndForms) {
  for (std::uint16_t ext : {0, 6}) {
    SCOPED_TRACE(ext);
    // Blocks of one size for both forms: 2336 with the reserved areas, else raw Form 2 sizes.
    const std::uint16_t blockSize = ext ? 2336 : 4;
    put16(&block_[twp::kBitFlags], twp::kXa);
    put16(&block_[twp::kExtBitFlags], ext);
    put16(&block_[twp::kBlockSize], blockSize);
    put32(&block_[twp::kSizeWriteBuf], blockSize * 16u);
    put16(&block_[twp::kSizeReadBuf], std::uint16_t(blockSize * (ext ? 8u : 8000u)));
    const std::vector<Entry> entries = {
        {file("f1", pattern(10000, 4)).string(), 0, 10000, 12288, 0x000C, 0, {1, 0, 0x08, 0}},
        {file("f2", pattern(5000, 5)).string(), 0, 5000, 5000, 0x000C, 0, {1, 1, 0x20, 0}},
        {file("f3", pattern(2056 * 3, 6)).string(), 0, 2056 * 3, 2056 * 3, 0x0004, 0, {1, 0, 0x08, 0}},
        {file("f4", pattern(4096, 7)).string(), 0, 4096, 6144, 0x001C, 0, {2, 0, 0x08, 0}},
    };
    const Bytes want = expected(entries, true, ext);
    restartWriter();
    // The Form 2 entry ends inside a sector, which trackio hands over short: the writer sends the
    // bytes in sectors as the form list counts them and fails the write on the tail it cannot fill.
    // The file's whole sectors take the reserved room as inserted ones do, so only that tail is lost.
    const std::size_t tail = 240;
    EXPECT_EQ(write(entries), -1);
    const auto codes = errorCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], 32704);
    ASSERT_GT(want.size(), tail);
    EXPECT_EQ(writer_->consumed(), Bytes(want.begin(), want.end() - std::ptrdiff_t(tail)));
  }
}

}  // namespace
}  // namespace trackio::testing
