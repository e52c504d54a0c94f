// The driver's progress callback: called on a writer thread through the handles of the track-writer
// record, it stores the values and asks for one update until the user-interface side takes them.
#include "model/recording/writer_progress.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/core/handle_table.h"

namespace recording {
namespace {

struct Block {
  alignas(4) std::array<std::uint8_t, 1072> bytes{};
  void set(std::uint32_t written, std::uint16_t level) {
    __atomic_store_n(reinterpret_cast<std::uint32_t*>(bytes.data() + WriterProgress::kTrackOffsetOffset), written,
                     __ATOMIC_SEQ_CST);
    __atomic_store_n(reinterpret_cast<std::uint16_t*>(bytes.data() + WriterProgress::kBufferLevelOffset), level,
                     __ATOMIC_SEQ_CST);
  }
};

TEST(WriterProgressTest, AWriterThreadsReportsReachTheOtherSideAsOneUpdateAtATime) {
  std::atomic<int> updates{0};
  WriterProgress progress([&] { ++updates; });
  auto* fn = platform::HandleTable::process().get<WriterProgress::Callback>(WriterProgress::CallbackHandle());
  ASSERT_NE(fn, nullptr);
  Block block;
  std::thread writer([&] {
    for (std::uint32_t i = 1; i <= 300; ++i) {
      block.set(i * 2048, static_cast<std::uint16_t>(i % 100));
      EXPECT_EQ((*fn)(0, progress.ContextHandle(), block.bytes.data()), 0);
    }
  });
  // The user-interface side takes what is there while the writer runs.
  std::uint32_t last = 0;
  while (last < 300 * 2048) {
    const WriterProgress::Reading r = progress.Take();
    if (r.progress) {
      EXPECT_GE(r.bytes, last);
      last = r.bytes;
    }
    std::this_thread::yield();
  }
  writer.join();
  EXPECT_GE(updates.load(), 1);
  EXPECT_LE(updates.load(), 300);
  // The last report's flag can land after its bytes were already taken: it is taken here.
  EXPECT_EQ(progress.Take().bytes, 300u * 2048);

  (*fn)(2, progress.ContextHandle(), block.bytes.data());
  const WriterProgress::Reading r = progress.Take();
  EXPECT_TRUE(r.recovering);
  EXPECT_FALSE(r.progress);
  // Codes other than 0 and 2, a null block and an unknown context do nothing.
  const int before = updates.load();
  (*fn)(1, progress.ContextHandle(), block.bytes.data());
  (*fn)(0, progress.ContextHandle(), nullptr);
  (*fn)(0, 0, block.bytes.data());
  EXPECT_EQ(updates.load(), before);
}

TEST(WriterProgressTest, AContextThatIsGoneIsNotCalled) {
  std::uint32_t handle = 0;
  int updates = 0;
  {
    WriterProgress progress([&] { ++updates; });
    handle = progress.ContextHandle();
  }
  Block block;
  block.set(4096, 50);
  EXPECT_EQ(WriterProgress::OnProgress(0, handle, block.bytes.data()), 0);
  EXPECT_EQ(updates, 0);
}

}  // namespace
}  // namespace recording
