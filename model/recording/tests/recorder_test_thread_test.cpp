// The System Tests' recorder test in thread mode ("UseThread" 1), without its windows: each attempt
// is a simulated write of a test file onto the simulated recorder through CDriverDevice and the
// real burnerdrv, trackio and cdrkern, on TrackWriteRun's writer thread at a raised priority, while
// the waiting thread polls GetProgressParams as the test's timer does and reads the device's
// errors when the attempt ends. Speed by speed, a data pass then an audio pass, as the test runs
// them. Built for ThreadSanitizer: the recorder test's own window code needs Qt, the tsan build
// has none, and everything the writer thread shares lives below it, here.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "model/recording/source_list.h"
#include "model/recording/tests/driver_fixture.h"
#include "model/recording/track_write_run.h"

namespace recording {
namespace {

using burnerdrv::testing::fs::path;

// The progress window's thread: posted steps run in order, and between them the poll timer fires.
class WaitingThread {
 public:
  void Post(std::function<void()> step) {
    {
      std::scoped_lock guard(m_);
      steps_.push_back(std::move(step));
    }
    wake_.notify_one();
  }
  // Serves steps and polls until `done` or a minute has gone.
  bool RunUntil(const std::function<bool()>& done, const std::function<void()>& poll) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::function<void()> step;
      {
        std::unique_lock lock(m_);
        wake_.wait_for(lock, std::chrono::milliseconds(2), [this] { return !steps_.empty(); });
        if (!steps_.empty()) {
          step = std::move(steps_.front());
          steps_.pop_front();
        }
      }
      if (step)
        step();
      else
        poll();
    }
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> steps_;
};

struct Attempt {
  bool written = false, ended = false;
  int ends = 0, errors = 0, polls = 0;
  std::uint32_t lastPosition = 0;
  std::string firstError;
};

class RecorderTestThreadMode : public testing::DriverDeviceFixture {
 protected:
  void SetUp() override {
    DriverDeviceFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    testFile_ = home() / "test.bin";
    std::vector<std::uint8_t> bytes(kTestBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 31 + (i >> 11));
    platform::testing::writeFile(testFile_, bytes);
    // As the test's preparation leaves the source: a simulated write, progress only through polling.
    common::TrackWriterSource source;
    device_->GetSource(source);
    source.simulation = 1;
    source.reservedWord = 50;
    source.progressCallback = 0;
    device_->SetSource(source);
  }
  // One attempt of the test at `speed`, its data or audio pass.
  Attempt attempt(std::uint16_t speed, bool audio) {
    const std::uint16_t blockSize = audio ? 2352 : 2048;
    CMemSourceList list(0);
    engine::SourceDescriptor piece(testFile_.string());
    piece.end = kTestBytes;
    piece.padTo = (kTestBytes + blockSize - 1) / blockSize * blockSize;
    EXPECT_TRUE(list.Append(piece));
    common::TrackAttributes track;
    device_->GetTrackAttributes(track);
    track.SetBlockSize(blockSize);
    track.SetTrackType(audio ? 0 : 1);
    device_->SetTrackAttributes(track);
    common::TrackWriterSource source;
    device_->GetSource(source);
    list.FillSource(source);
    source.trackLength = list.GetByteTotal();
    source.sourceCount = std::uint16_t(list.GetCount());
    source.speedCode = speed;
    device_->SetSource(source);
    device_->ClearErrors();
    device::WriterMemoryInfo memory;
    memory.requestA = blockSize;
    memory.requestB = speed;
    EXPECT_TRUE(device_->CheckWriterMemory(memory));
    common::CMediaInfo media;
    device_->GetMediaInfo(media);
    EXPECT_GE(media.GetFreeTrackCount(), 1);
    device_->LockTray(1);

    Attempt out;
    TrackWriteRun::Options options;
    options.raisePriority = true;
    options.threadPriority = platform::ThreadPriority::aboveNormal;
    auto run = std::make_unique<TrackWriteRun>(
        *device_, [this](std::function<void()> step) { window_.Post(std::move(step)); },
        [&](bool written, bool) {
          // The attempt's end: every device call on the waiting thread.
          ++out.ends;
          out.ended = true;
          out.written = written;
          device_->LockTray(0);
          out.errors = device_->GetErrorCount();
          if (out.errors > 0)
            if (auto e = device_->GetError(0)) out.firstError = e->GetText();
        },
        options);
    EXPECT_TRUE(run->Start(source));
    EXPECT_TRUE(window_.RunUntil([&] { return out.ended; },
                                 [&] {
                                   std::uint32_t position = 0;
                                   std::uint16_t level = 0;
                                   device_->GetProgressParams(&position, &level);
                                   ++out.polls;
                                   if (position <= source.trackLength) out.lastPosition = position;
                                 }));
    run.reset();
    return out;
  }

  static constexpr std::uint32_t kTestBytes = 3u << 20;
  path testFile_;
  WaitingThread window_;
};

TEST_F(RecorderTestThreadMode, EverySpeedWritesItsDataAndAudioPassesOnTheWriterThread) {
  common::DriveCaps caps;
  device_->GetDriveCaps(caps);
  ASSERT_TRUE(caps.flags & 0x0002) << "the simulated recorder simulates";
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  int speeds = 0;
  for (std::uint16_t speed : {8, 4, 2, 1}) {
    if (!(caps.speedMask & speed)) continue;
    ++speeds;
    for (bool audio : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "speed " << speed << (audio ? " audio" : " data"));
      const Attempt a = attempt(speed, audio);
      EXPECT_TRUE(a.written) << a.firstError;
      EXPECT_EQ(a.ends, 1);
      EXPECT_EQ(a.errors, 0) << a.firstError;
      EXPECT_GT(a.polls, 0);
      EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), nice);
    }
  }
  EXPECT_GE(speeds, 2);
  // A simulation leaves the disc blank.
  scsi::DiscFile disc;
  ASSERT_TRUE(scsi::DiscFile::open(discFile(), disc).isOk());
  EXPECT_TRUE(disc.description().sessions.empty());
}

// A write error during an attempt: the write fails, ends once, and the error record is read on
// the waiting thread after the writer has returned.
class RecorderTestThreadModeWriteError : public RecorderTestThreadMode {
 protected:
  void SetUp() override {
    faults_ = "write-error 300";
    RecorderTestThreadMode::SetUp();
  }
};

TEST_F(RecorderTestThreadModeWriteError, TheAttemptEndsOnceWithTheRecordersError) {
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  const Attempt a = attempt(2, false);
  EXPECT_FALSE(a.written);
  EXPECT_EQ(a.ends, 1);
  EXPECT_GE(a.errors, 1);
  EXPECT_FALSE(a.firstError.empty());
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), nice);
}

}  // namespace
}  // namespace recording
