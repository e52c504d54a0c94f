// The writer driver's requests and the validation of START_WRITE.
#include "platform/ntkernel/ntkernel.h"
#include "plugins/cdrkern/tests/writer_fixture.h"

namespace cdrkern::testing {
namespace {

TEST_F(WriterTest, RequestsAnswerTheirCodes) {
  struct Case {
    const char* what;
    std::uint32_t code, in, out, inValue;
    bool ok;
    std::uint32_t answer;
  } cases[] = {
      {"version", kIoctlCdrkernGetVersion, 4, 4, 0, true, 256},
      {"index at the device count", kIoctlCdrkernCheckIndex, 4, 4, 1, true, 0xFFFFFFFFu},
      {"index below it", kIoctlCdrkernCheckIndex, 4, 4, 0, true, 0},
      {"output of 3 bytes", kIoctlCdrkernGetVersion, 4, 3, 0, false, 0},
      {"a code beside the nine", 0xFA78281C, 4, 4, 0, false, 0},
      {"stop of no write", kIoctlCdrkernStopWrite, 4, 4, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint8_t io[4];
    put32(io, c.inValue);
    // Preset to a count no case expects, so a leftover value cannot pass the checks.
    std::uint32_t returned = 99;
    EXPECT_EQ(call(c.code, io, c.in, c.out, &returned), c.ok);
    if (c.ok) {
      EXPECT_EQ(returned, c.out);
      EXPECT_EQ(get32(io), c.answer);
    } else {
      EXPECT_EQ(returned, 0u);
    }
  }
}

// A refused start must leave no trace: no pool, no address at offset 280 of the block, and a
// target that is still free for the next start.
TEST_F(WriterTest, AStartNeedsTheMarkAndOneWriteATarget) {
  Track t;
  // The baseline is taken with the driver already up, so the comparisons see only what a start
  // allocates and a stop gives back.
  const std::size_t pool = nt::poolOutstanding();
  put16(t.b() + twp::kMarkAt, 0);
  EXPECT_FALSE(start(t));
  EXPECT_EQ(nt::poolOutstanding(), pool);  // nothing locked or allocated
  EXPECT_EQ(get32(t.b() + 280), 0u);
  EXPECT_FALSE(resume(t));
  put16(t.b() + twp::kMarkAt, twp::kMark);
  ASSERT_TRUE(start(t));
  EXPECT_EQ(get32(t.b() + 280), t.address());
  Track again;
  EXPECT_FALSE(start(again));  // the same target while the first write runs
  EXPECT_FALSE(start(t));
  Track elsewhere(5);  // no recorder there
  EXPECT_FALSE(start(elsewhere));
  EXPECT_TRUE(stop(t));
  EXPECT_EQ(get32(t.b() + 280), 0u);
  EXPECT_EQ(nt::poolOutstanding(), pool);
  // The same block that was refused above starts now, because the stop has freed target 1.
  EXPECT_TRUE(start(again));
  EXPECT_TRUE(stop(again));
}

// Each case changes one thing in a valid default block. A successful start writes the write size
// it settled on back into the block, rounded down to whole blocks: 5000 becomes 2 x 2048 = 4096,
// and 2047 becomes 0, which is refused.
TEST_F(WriterTest, StartValidatesTheSizes) {
  struct Case {
    const char* what;
    std::function<void(Track&)> set;
    std::uint16_t error;  // 0: the start succeeds
    std::uint32_t writeSize, ringSize;
  } cases[] = {
      {"plain", [](Track&) {}, 0, 8192, 64 * 1024},
      {"BlockSize 2050", [](Track& t) { put16(t.b() + twp::kBlockSize, 2050); }, 32746, 0, 0},
      {"packet 0", [](Track& t) { put16(t.b() + twp::kSizeReadBuf, 0); }, 32748, 0, 0},
      {"packet from nSizeReadBuf",
       [](Track& t) {
         // With this flag the packet size comes from the 32-bit field. The ring then keeps whole
         // packets of 20000: three fit in its 67584 bytes, which gives 60000.
         put16(t.b() + twp::kBitFlags, twp::kReadUnit32);
         put32(t.b() + twp::kNSizeReadBuf, 20000);
       },
       0, 8192, 60000},
      {"ring address 0", [](Track& t) { put32(t.b() + twp::kRingStart, 0); }, 32702, 0, 0},
      {"ring size 0", [](Track& t) { put32(t.b() + twp::kRingSize, 0); }, 32701, 0, 0},
      {"write size limited by the cache", [](Track& t) { put16(t.b() + twp::kHwCache, 1); }, 0, 4096, 64 * 1024},
      {"write size in whole blocks", [](Track& t) { put32(t.b() + twp::kSizeWriteBuf, 5000); }, 0, 4096, 64 * 1024},
      {"write size 0", [](Track& t) { put32(t.b() + twp::kSizeWriteBuf, 2047); }, 32747, 0, 0},
      {"header not below the block",
       [](Track& t) {
         put16(t.b() + twp::kBitFlags, twp::kHeaderMode);
         // The header takes 8 + 2040 = 2048 bytes, the whole block, so no payload would be left.
         put32(t.b() + twp::kTrailerSize, 2040);
       },
       32745, 0, 0},
      {"header payloads",
       [](Track& t) {
         // 2048 - (8 + 8) = 2032-byte payloads; the ring keeps its whole blocks.
         put16(t.b() + twp::kBitFlags, twp::kHeaderMode);
         put32(t.b() + twp::kTrailerSize, 8);
       },
       0, 8192, 64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new block for every case, since a start changes the block and appends to its error list.
    Track t;
    c.set(t);
    EXPECT_EQ(start(t), c.error == 0);
    if (c.error) {
      EXPECT_EQ(t.errors(), std::vector<std::uint16_t>{c.error});
    } else {
      EXPECT_TRUE(t.errors().empty());
      EXPECT_EQ(get32(t.b() + twp::kSizeWriteBuf), c.writeSize);
      Status s;
      ASSERT_TRUE(status(t, s));
      EXPECT_EQ(s.start, t.ringMap.base());
      EXPECT_EQ(s.size, c.ringSize);
      EXPECT_EQ(s.end, s.start + s.size);
      // Equal positions without a wrap mean an empty ring.
      EXPECT_EQ(s.producer, s.start);
      EXPECT_EQ(s.consumer, s.start);
    }
    EXPECT_TRUE(stop(t));  // a failed start leaves what it set up for the stop
  }
}

TEST_F(WriterTest, BufferRequestsNeedAnActiveWriteAndPositionsInsideTheRing) {
  Track t;
  Status s;
  EXPECT_FALSE(status(t, s));
  ASSERT_TRUE(start(t));
  ASSERT_TRUE(status(t, s));
  // A refused request leaves s as it was, so s.end and s.start stay usable through the refusals
  // below.
  Status bad = s;
  bad.producer = s.end;  // one past the ring
  EXPECT_FALSE(status(t, s, &bad));
  bad.producer = s.start - 1;
  EXPECT_FALSE(status(t, s, &bad));
  // Each refused position adds an error of its own, and the write stays active all the same.
  EXPECT_EQ(t.errors(), (std::vector<std::uint16_t>{32699, 32699}));
  bad.producer = s.start;
  // Producer and consumer are equal here, so the wrap alone turns an empty ring into a full one.
  bad.wrap = 1;  // a full ring, but the writer has taken nothing yet: fine
  EXPECT_TRUE(status(t, s, &bad));
  std::uint8_t io[tbs::kSize] = {};
  io[tbs::kTargetId] = 1;
  io[tbs::kHostAdapter] = 1;  // another port's adapter
  EXPECT_FALSE(call(kIoctlCdrkernGetBufferStatus, io, sizeof io, sizeof io));
  EXPECT_TRUE(stop(t));
}

}  // namespace
}  // namespace cdrkern::testing
