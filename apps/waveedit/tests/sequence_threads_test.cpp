// A reader thread walks the blocks under the sequence's mutex, as the overview thread does, while
// the UI thread writes and saves.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "apps/waveedit/model/audio_sequence.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

class SequenceThreads : public platform::testing::HomeFixture {};

TEST_F(SequenceThreads, AReaderAndAWriterShareTheSequence) {
  platform::testing::TempDir work, files;
  CWAVESettings settings;
  settings.m_workingDirectory = (work.path() / "").string();
  testing::writeWave(files / "t.wav", 1, 2, 8000, 16 * 512);
  CAudioSequence seq((files / "t.wav").string(), 1024, 4, settings);
  ASSERT_TRUE(seq.OpenExisting());
  seq.CreateCopy(settings.m_workingDirectory + "t.WRK", 0, seq.CurrentFormat());
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    CDataBlock b(0, {}, 1024);
    while (!done) {
      std::lock_guard<std::recursive_mutex> hold(seq.Mutex());
      for (std::uint32_t i = 0; i <= seq.GetLastBlockIndex(); ++i) {
        b.m_index = i;
        seq.ReadBlock(b);
        EXPECT_EQ(b.length_, 1024u);
        // A block is the original or all one byte, never a mixture.
        if (b.data()[0] == 0x5A) {
          EXPECT_EQ(b.data()[1023], 0x5A);
        }
        ++reads;
      }
    }
  });
  for (int round = 0; round < 20; ++round) {
    CDataBlock b(static_cast<std::uint32_t>(round % 16), {8000, 2, 1}, 1024);
    std::fill(b.data(), b.data() + 1024, 0x5A);
    b.length_ = 1024;
    seq.WriteBlock(b);
    if (round % 5 == 4) {
      EXPECT_TRUE(seq.Save()) << seq.LastError();
    }
  }
  while (reads < 64) std::this_thread::yield();
  done = true;
  reader.join();
  seq.DeleteCopy(0);
  seq.Close();
}

}  // namespace
}  // namespace waveedit
