// The recorder test's write loop on the simulated recorder, whose writes fail as each case scripts:
// source shortages and a drained recorder buffer in the records the recorder driver gives, hard
// errors, a recorder that never calls back, a missing disc, and Stop pressed during a write. The
// loop runs as the program runs it, directly or on a writer thread, judged by the sizes and the
// default speed it leaves in the recorder's key and by the results it shows.
#include "apps/discforge/recording_ui/recorder_check.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "model/device/null_device.h"
#include "model/recording/media_check.h"
#include "platform/core/handle_table.h"
#include "platform/core/testing/test_env.h"
#include "platform/core/volume.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {

enum class Fault { shortage, drained, hard };

platform::RegistryKey recorderKey() {
  return platform::RegistryKey(platform::Hive::localMachine, std::string(platform::kDiscforgeProductKey))
      .subKey("Null Device");
}

void clearRecorderKey() {
  (void)platform::deleteKeyTree(platform::Hive::localMachine,
                                std::string(platform::kDiscforgeProductKey) + "\\Null Device");
}

// What each write was given.
struct Write {
  std::uint16_t speed, blockSize;
  std::uint32_t trackType, simulation, trackLength;
  std::uint32_t readBuf, writeBuf;  // the speed's sizes when it began
  bool operator==(const Write&) const = default;
};

// What a recorder saw; it outlives the recorder, which the test deletes when it ends.
struct Journal {
  mutable std::mutex m;
  std::vector<Write> writes;  // guarded by m
  std::vector<Write> get() const {
    std::scoped_lock guard(m);
    return writes;
  }
};

// The simulated recorder with a speed mask of the case's and a script of faults per write.
class ScriptedRecorder : public device::CNullDevice {
 public:
  ScriptedRecorder(std::uint16_t mask, std::deque<std::vector<Fault>> script)
      : mask_(mask), script_(std::move(script)) {
    SetSleeper([](std::chrono::milliseconds) {});
  }
  void GetDriveCaps(common::DriveCaps& out) override {
    device::CNullDevice::GetDriveCaps(out);
    out.flags |= 0x0002;
    out.speedMask = mask_;
  }
  void GetMediaInfo(common::CMediaInfo& out) override {
    device::CNullDevice::GetMediaInfo(out);
    std::scoped_lock guard(m_);
    if (!discIn_) out.lastTrack = 99;  // no free track
  }
  bool EjectMedia(int) override {
    std::scoped_lock guard(m_);
    discIn_ = true;  // the user puts the test disc back
    return true;
  }
  int GetErrorCount() override {
    std::scoped_lock guard(m_);
    return int(errors_.size());
  }
  std::unique_ptr<device::CRecorderError> GetError(int i) override {
    std::scoped_lock guard(m_);
    if (i < 0 || std::size_t(i) >= errors_.size()) return nullptr;
    auto e = std::make_unique<device::CScsiError>();
    e->code = 256;
    switch (errors_[std::size_t(i)]) {
      case Fault::shortage:  // the track writer's "no data available" time-out
        e->asc = 0x7F;
        e->sense = 0xE6;
        break;
      case Fault::drained:  // the recorder's buffer ran dry, as the driver records it
        e->sense = 11;
        e->asc = 0xAD;
        break;
      case Fault::hard:
        e->sense = 3;
        e->asc = 0x0C;
        break;
    }
    return e;
  }
  void ClearErrors() override {
    std::scoped_lock guard(m_);
    errors_.clear();
  }
  bool WriteTrack() override {
    common::TrackAttributes track;
    GetTrackAttributes(track);
    const std::string number = std::to_string(source_.speedCode == 8 ? 6 : source_.speedCode) + "X";
    std::function<void()> hook;
    {
      std::scoped_lock guard(m_);
      std::scoped_lock journalGuard(journal->m);
      journal->writes.push_back({source_.speedCode, track.blockSize(), track.trackType(), source_.simulation,
                                 source_.trackLength, recorderKey().getDword("ReadBuf_" + number, 0),
                                 recorderKey().getDword("WriteBuf_" + number, 0)});
      if (!script_.empty()) {
        errors_ = script_.front();
        script_.pop_front();
      }
      if (onWrite) hook = [this, n = journal->writes.size()] { onWrite(n); };
    }
    if (hook) hook();
    if (!levels.empty()) {
      // The recorder's buffer as the case gives it, block by block, in the writer's block.
      std::vector<std::uint8_t> block(kParamsSize);
      auto& handles = platform::HandleTable::process();
      const auto* progress = handles.get<device::TrackProgressCallback>(source_.progressCallback);
      for (const auto& [blocks, level] : levels) {
        const std::uint32_t offset = blocks * track.blockSize();
        for (int i = 0; i < 4; ++i) block[kTrackOffsetAt + std::size_t(i)] = std::uint8_t(offset >> (8 * i));
        block[kLevelAt] = std::uint8_t(level);
        block[kLevelAt + 1] = std::uint8_t(level >> 8);
        if (progress && *progress) (*progress)(0, source_.progressValue, block.data());
      }
      levels.clear();
    }
    if (!callsBack) return true;
    return device::CNullDevice::WriteTrack();
  }
  bool CheckWriterMemory(device::WriterMemoryInfo& info) override {
    if (memoryShort) info.answerFlags |= 0x0010;
    return true;
  }
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  bool callsBack = true;
  bool memoryShort = false;                                     // every speed answers that the memory is short
  std::vector<std::pair<std::uint32_t, std::uint16_t>> levels;  // for the first write: blocks done, level
  bool discIn_ = true;                                          // guarded by m_ once the test runs
  std::function<void(std::size_t writeNumber)> onWrite;         // on the writing thread

 private:
  std::uint16_t mask_;
  mutable std::mutex m_;
  std::deque<std::vector<Fault>> script_;  // guarded by m_
  std::vector<Fault> errors_;              // guarded by m_
};

class DiscWait : public recording::MediaCheckDialogs {
 public:
  bool RunCheckMedia(std::uint32_t mode, device::TargetDevice&, const std::string& message) override {
    prompts.push_back(std::to_string(mode) + " " + message);
    return answer;
  }
  int RunUnfixatedSession(bool) override { return 0; }
  std::vector<std::string> prompts;
  bool answer = true;
};

class RecorderWriteLoop : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    env.tempDir = temp.path().string();
    env.profile = [this](const std::string&, const std::string& entry, int def) {
      auto it = profile.find(entry);
      return it != profile.end() ? it->second : def;
    };
    setSystemTestLog([this](const std::string& line, bool) { log.push_back(line); });
    env.mediaCheck = &discWait;
    ::ui::CDialog::setModalRunner([this](::ui::CDialog& d) {
      if (auto* progress = dynamic_cast<CRecorderTestDlg*>(&d)) {
        QEventLoop loop;
        QObject::connect(progress, &QDialog::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, [&loop] {
          ADD_FAILURE() << "the recorder test did not end";
          loop.quit();
        });
        loop.exec();
        return int(::ui::IDOK);
      }
      if (auto* results = dynamic_cast<CRecorderTestResultsDlg*>(&d)) {
        shownResults << results->defaultSpeedText();
        if (shownResults.size() == 1)
          ::ui::testing::saveScreenshot(::ui::testing::grabImage(results), "recorder_test_loop_results");
      }
      return int(::ui::IDOK);
    });
    (void)platform::RegistryKey(platform::Hive::currentUser,
                                std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
        .subKey(platform::volumeRoot(temp.path()).string())
        .setDword("Rate", 500);
  }
  void TearDown() override {
    ::ui::CDialog::setModalRunner(nullptr);
    setSystemTestLog({});
    HomeFixture::TearDown();
  }
  void setRate(std::uint32_t rate) {
    (void)platform::RegistryKey(platform::Hive::currentUser,
                                std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
        .subKey(platform::volumeRoot(temp.path()).string())
        .setDword("Rate", rate);
  }
  // Runs the test on `recorder`, which it hands over.
  std::array<unsigned, 4> run(std::unique_ptr<ScriptedRecorder> recorder) {
    CRecorderTest test(env, [&recorder] { return std::unique_ptr<device::TargetDevice>(std::move(recorder)); });
    EXPECT_EQ(test.Run(1), 1);
    return test.results();
  }
  static std::uint32_t value(const char* name) { return recorderKey().getDword(name, 0); }

  platform::testing::TempDir temp;
  SystemTestEnv env;
  std::map<std::string, int> profile{{"TestFileSizeInMB", 1}};
  ::ui::ScriptedMessageBoxes boxes;
  DiscWait discWait;
  std::vector<std::string> log;
  QStringList shownResults;
};

constexpr std::uint32_t kMB = 1 << 20;
constexpr std::uint32_t kAudioLength = (kMB + 2351) / 2352 * 2352;

TEST_F(RecorderWriteLoop, SpeedsAreTriedFastestFirstAndTheFirstToPassBecomesTheDefault) {
  struct Case {
    std::uint16_t mask;
    std::uint32_t rate;
    std::array<unsigned, 4> results;
    std::vector<std::uint16_t> speeds;  // each tried in a data and an audio write
    std::uint32_t defaultSpeed;
    const char* defaultText;
  } cases[] = {
      {0x0003, 500, {8037, 8037, 8040, 8040}, {2, 1}, 2, "X2 (300 KB/sec)"},
      {0x000F, 900, {8038, 8038, 8040, 8040}, {2, 1}, 2, "X2 (300 KB/sec)"},
      {0x000F, 1351, {8040, 8040, 8040, 8040}, {8, 4, 2, 1}, 8, "X6 (900 KB/sec)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    clearRecorderKey();
    shownResults.clear();
    setRate(c.rate);
    auto recorder = std::make_unique<ScriptedRecorder>(c.mask, std::deque<std::vector<Fault>>{});
    const std::shared_ptr<Journal> journal = recorder->journal;
    std::vector<Write> writes;
    const auto results = [&] {
      CRecorderTest test(env, [&recorder] { return std::unique_ptr<device::TargetDevice>(std::move(recorder)); });
      EXPECT_EQ(test.Run(1), 1);
      writes = journal->get();
      return test.results();
    }();
    EXPECT_EQ(results, c.results);
    std::vector<Write> expected;
    for (std::uint16_t s : c.speeds) {
      expected.push_back({s, 2048, 1, 1, kMB, 32768, 32768});
      expected.push_back({s, 2352, 0, 1, kAudioLength, 32768, 32768});
    }
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(value("DefaultSpeed"), c.defaultSpeed);
    EXPECT_EQ(value("SleepTime"), 50u);
    EXPECT_EQ(shownResults, QStringList{c.defaultText});
    EXPECT_TRUE(boxes.shown().empty());
  }
  // The test file made for the test is gone.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(RecorderWriteLoop, ShortagesGrowTheReadSizeAndADrainedBufferTheWriteSize) {
  using F = std::vector<Fault>;
  struct Case {
    const char* what;
    std::uint32_t presetRead;  // 0: none
    int trialCount;
    std::deque<F> script;
    std::vector<std::uint32_t> reads, writes;  // the sizes each write began with
    std::uint32_t finalRead, finalWrite;
    unsigned result;
    std::vector<unsigned> boxes;
  } cases[] = {
      {"four shortages",
       0,
       15,
       {F{Fault::shortage}, F{Fault::shortage}, F{Fault::shortage}, F{Fault::shortage}},
       {32768, 34816, 36864, 38912, 49152, 49152},
       {32768, 32768, 32768, 32768, 32768, 32768},
       49152,
       32768,
       8040,
       {}},
      {"a drained buffer",
       0,
       15,
       {F{Fault::drained}},
       {32768, 32768, 32768},
       {32768, 34816, 34816},
       32768,
       34816,
       8040,
       {}},
      {"a shortage in the audio write",
       0,
       15,
       {F{}, F{Fault::shortage}},
       {32768, 32768, 34816},
       {32768, 32768, 32768},
       34816,
       32768,
       8040,
       {}},
      {"shortages until the trials run out",
       0,
       3,
       {F{Fault::shortage}, F{Fault::shortage}, F{Fault::shortage}},
       {32768, 34816, 36864},
       {32768, 32768, 32768},
       32768,
       32768,
       8039,
       {}},
      {"no room to grow", 63488, 15, {F{Fault::shortage}}, {63488}, {32768}, 63488, 32768, 8039, {}},
      {"a hard error", 0, 15, {F{Fault::hard}}, {32768}, {32768}, 32768, 32768, 8039, {8050}},
      {"a hard error after a shortage",
       0,
       15,
       {F{Fault::hard, Fault::shortage}},
       {32768, 34816, 34816},
       {32768, 32768, 32768},
       34816,
       32768,
       8040,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearRecorderKey();
    boxes.clear();
    profile["TrialCount"] = c.trialCount;
    if (c.presetRead) (void)recorderKey().setDword("ReadBuf_2X", c.presetRead);
    auto recorder = std::make_unique<ScriptedRecorder>(0x0002, c.script);
    const std::shared_ptr<Journal> journal = recorder->journal;
    std::vector<Write> writes;
    std::array<unsigned, 4> results{};
    {
      CRecorderTest test(env, [&recorder] { return std::unique_ptr<device::TargetDevice>(std::move(recorder)); });
      EXPECT_EQ(test.Run(1), 1);
      writes = journal->get();
      results = test.results();
    }
    std::vector<std::uint32_t> reads, writeSizes;
    for (const Write& w : writes) {
      reads.push_back(w.readBuf);
      writeSizes.push_back(w.writeBuf);
    }
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(writeSizes, c.writes);
    EXPECT_EQ(value("ReadBuf_2X"), c.finalRead);
    EXPECT_EQ(value("WriteBuf_2X"), c.finalWrite);
    EXPECT_EQ(results[2], c.result);
    EXPECT_EQ(value("DefaultSpeed"), c.result == 8040 ? 2u : 0u);
    EXPECT_EQ(boxes.shownIds(), c.boxes);
  }
  // Each error was logged.
  EXPECT_NE(std::find(log.begin(), log.end(), "T7FE6: Timeout with no data available while writing a track"),
            log.end());
}

// Memory too short for a speed: the attempt fails with 8049, told in terms a Linux system has (no
// DOS memory), and nothing is written.
TEST_F(RecorderWriteLoop, ShortMemoryFailsTheAttemptWithAMessageTrueHere) {
  profile["TrialCount"] = 1;
  auto recorder = std::make_unique<ScriptedRecorder>(0x0002, std::deque<std::vector<Fault>>{});
  recorder->memoryShort = true;
  const std::shared_ptr<Journal> journal = recorder->journal;
  run(std::move(recorder));
  EXPECT_TRUE(journal->get().empty());
  ASSERT_FALSE(boxes.shown().empty());
  for (const ::ui::MessageBoxRequest& r : boxes.shown()) {
    EXPECT_EQ(r.stringId, 8049u);
    EXPECT_EQ(r.text, "There is not enough memory on your system to continue the test at this speed.");
  }
}

// Away from the track's ends, a buffer level that keeps falling below 90 % grows the read size as a
// shortage would; one that stays high, rises or falls only near an end changes nothing.
TEST_F(RecorderWriteLoop, AFallingBufferGrowsTheReadSize) {
  using L = std::vector<std::pair<std::uint32_t, std::uint16_t>>;
  struct Case {
    const char* what;
    L levels;
    std::vector<std::uint32_t> reads;
  } cases[] = {
      {"falling", {{100, 80}, {200, 70}, {300, 60}}, {32768, 34816, 34816}},
      {"high", {{100, 95}, {200, 92}, {300, 91}}, {32768, 32768}},
      {"rising", {{100, 60}, {200, 70}, {300, 80}}, {32768, 32768}},
      {"falling then recovering", {{100, 80}, {200, 70}, {300, 95}}, {32768, 32768}},
      {"near the ends", {{10, 80}, {20, 70}, {500, 60}}, {32768, 32768}},
  };
  // A recorder buffer of 64 KB keeps 32 blocks at each end of the 512-block track out.
  ASSERT_TRUE(platform::RegistryKey(platform::Hive::localMachine, std::string(platform::kDiscforgeProductKey))
                  .subKey("advanced")
                  .setDword("VxdBufSize", 64)
                  .isOk());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearRecorderKey();
    auto recorder = std::make_unique<ScriptedRecorder>(0x0002, std::deque<std::vector<Fault>>{});
    recorder->levels = c.levels;
    const std::shared_ptr<Journal> journal = recorder->journal;
    CRecorderTest test(env, [&recorder] { return std::unique_ptr<device::TargetDevice>(std::move(recorder)); });
    EXPECT_EQ(test.Run(1), 1);
    std::vector<std::uint32_t> reads;
    for (const Write& w : journal->get()) reads.push_back(w.readBuf);
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(test.results()[2], 8040u);
  }
}

// Stop during the second speed's first write: that speed stays untested with its sizes as they
// were, the rest is not tried, and no results are shown; directly and on a writer thread.
TEST_F(RecorderWriteLoop, StopEndsTheTestAtTheEndOfTheAttempt) {
  for (const int useThread : {0, 1}) {
    SCOPED_TRACE(useThread);
    clearRecorderKey();
    boxes.clear();
    shownResults.clear();
    profile["UseThread"] = useThread;
    (void)recorderKey().setDword("WriteBuf_1X", 40960);
    auto recorder =
        std::make_unique<ScriptedRecorder>(0x0003, std::deque<std::vector<Fault>>{{}, {}, {Fault::shortage}});
    const std::shared_ptr<Journal> journal = recorder->journal;
    CRecorderTest test(env, [&recorder] { return std::unique_ptr<device::TargetDevice>(std::move(recorder)); });
    recorder->onWrite = [&test](std::size_t n) {
      if (n != 3) return;
      CRecorderTestDlg* dlg = test.progressDialog();
      // The click reaches the window as the user's would, whichever thread writes.
      QMetaObject::invokeMethod(
          dlg, [dlg] { dlg->stopButton()->click(); }, Qt::QueuedConnection);
    };
    EXPECT_EQ(test.Run(1), 1);
    EXPECT_EQ(test.results(), (std::array<unsigned, 4>{8037, 8037, 8040, 8004}));
    EXPECT_EQ(journal->get().size(), 3u);
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{8105});
    EXPECT_TRUE(shownResults.isEmpty());
    EXPECT_EQ(value("DefaultSpeed"), 2u);
    EXPECT_EQ(value("ReadBuf_1X"), 32768u);
    EXPECT_EQ(value("WriteBuf_1X"), 40960u);
  }
}

TEST_F(RecorderWriteLoop, ARecorderThatNeverCallsBackEndsEachAttemptOnce) {
  for (const int useThread : {0, 1}) {
    SCOPED_TRACE(useThread);
    clearRecorderKey();
    profile["UseThread"] = useThread;
    auto recorder = std::make_unique<ScriptedRecorder>(0x0003, std::deque<std::vector<Fault>>{{Fault::drained}});
    recorder->callsBack = false;
    const std::shared_ptr<Journal> journal = recorder->journal;
    CRecorderTest test(env, [&recorder] { return std::unique_ptr<device::TargetDevice>(std::move(recorder)); });
    EXPECT_EQ(test.Run(1), 1);
    EXPECT_EQ(test.results(), (std::array<unsigned, 4>{8037, 8037, 8040, 8040}));
    EXPECT_EQ(journal->get().size(), 5u);
    EXPECT_EQ(value("WriteBuf_2X"), 34816u);
  }
}

// Without a free track the disc goes out and the test waits for it in Check Media, whose Cancel
// stops the test.
TEST_F(RecorderWriteLoop, TheWaitForTheTestDiscCanBeCancelled) {
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    clearRecorderKey();
    shownResults.clear();
    discWait.prompts.clear();
    discWait.answer = answer;
    profile["TurnOffMediaCheck"] = 1;
    auto recorder = std::make_unique<ScriptedRecorder>(0x0002, std::deque<std::vector<Fault>>{});
    recorder->discIn_ = false;
    const std::shared_ptr<Journal> journal = recorder->journal;
    CRecorderTest test(env, [&recorder] { return std::unique_ptr<device::TargetDevice>(std::move(recorder)); });
    EXPECT_EQ(test.Run(1), 1);
    EXPECT_EQ(discWait.prompts, std::vector<std::string>{
                                    "1 To proceed with the test, please insert the test disc into the CD recorder."});
    EXPECT_EQ(test.results()[2], answer ? 8040u : 8004u);
    EXPECT_EQ(journal->get().size(), answer ? 2u : 0u);
    EXPECT_EQ(shownResults.size(), answer ? 1 : 0);
  }
}

}  // namespace
}  // namespace recording::ui
