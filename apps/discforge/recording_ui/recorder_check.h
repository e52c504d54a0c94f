#pragma once
// The System Tests' recorder test: it needs the large-file rate of the temporary folder's volume
// and the recorder's transport libraries before anything is written.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/device/target_device.h"
#include "model/recording/source_list.h"
#include "model/recording/track_write_run.h"

#include "apps/discforge/recording_ui/system_tests.h"

class QPushButton;
class QTimer;

namespace recording::ui {

// "Test CD Recorder": a transport library that would not load.
class CMissingLibraryDlg : public ::ui::CDialog {
 public:
  CMissingLibraryDlg(const std::string& name, QWidget* parent);
};

// "Test CD Recorder": no supported recorder was found.
class CNoRecorderDlg : public ::ui::CDialog {
 public:
  explicit CNoRecorderDlg(QWidget* parent);
};

// The speeds in the order they are tried: six-fold (code 8), quad, double, single.
inline constexpr std::array<std::uint16_t, 4> kTestSpeedCodes = {8, 4, 2, 1};

// The source rate in KB/s a speed needs: 150 x n / denominator x numerator (n = 6 for code 8), the
// division first, kept to 16 bits; a denominator of 0 takes the default 2.
std::uint16_t RequiredRate(std::uint16_t code, std::uint32_t numerator, std::uint32_t denominator);
// Each speed's result before any attempt: 8037 "Not supported" when the recorder's speed mask lacks
// it, 8038 "System not fast enough" when the temporary folder's rate is not above what it needs,
// else 8004 "Not tested" (to be tried).
std::array<unsigned, 4> InitialSpeedResults(std::uint16_t speedMask, std::uint32_t tempRate, std::uint32_t numerator,
                                            std::uint32_t denominator);
// "ReadBuf_%dX" / "WriteBuf_%dX" of a speed code.
std::string SpeedValueName(bool write, std::uint16_t code);

// "Recorder test results": each speed's result and the speed selected as default.
class CRecorderTestResultsDlg : public ::ui::CDialog {
 public:
  CRecorderTestResultsDlg(const std::array<unsigned, 4>& results, QWidget* parent);
  QString defaultSpeedText() const;

 private:
  std::array<unsigned, 4> results_;
};

class CRecorderTest;

// "Recorder test progress": the whole write loop runs inside it, one posted step at a time, so the
// window keeps serving Stop between attempts.
class CRecorderTestDlg : public ::ui::CDialog {
 public:
  CRecorderTestDlg(CRecorderTest& test, QWidget* parent);
  void SetAttemptText(const QString& text);
  void SetProgress(int percent);
  // Queues `step` for this window's thread; any thread may post.
  void Post(std::function<void()> step);
  void OnCancel() override;  // Stop
  QString attemptText() const;
  int progress() const;
  QPushButton* stopButton() const { return stop_; }
  bool started = false, stopRequested = false;

 protected:
  bool OnInitDialog() override;

 private:
  CRecorderTest& test_;
  QLabel* attempt_;
  QProgressBar* bar_;
  QPushButton* stop_;
};

class CRecorderTest : public CSystemTest {
 public:
  using RecorderChooser = std::function<std::unique_ptr<device::TargetDevice>()>;
  // `chooser` finds the recorder to test; empty: the bus scan (SelectTestRecorder).
  explicit CRecorderTest(SystemTestEnv env, RecorderChooser chooser = {});
  ~CRecorderTest() override;
  std::unique_ptr<device::TargetDevice> SelectTestRecorder();
  int Run(int flag) override;
  void AddPage(::ui::CPropertySheet& sheet) override;
  bool CheckLibraries();
  std::uint32_t tempRate() const { return tempRate_; }
  const std::array<unsigned, 4>& results() const { return results_; }
  CRecorderTestDlg* progressDialog() const { return progress_; }

  // The steps, each run on the progress window's thread.
  void Prepare();
  void StartNextSpeed();
  void StartAttempt();
  void AttemptDone();
  void SpeedDone();
  void Finish();
  // One buffer reading: blocks written so far and the recorder's buffer level in percent.
  void MonitorBuffer(std::uint32_t blocksDone, std::uint16_t level);
  void PollProgress();

 private:
  int PrepareTestFile(bool& created);
  bool SelectTestFile(std::uint32_t minimum);
  bool BuildTestSources();
  void PrepareAttempt();
  bool IncreaseReadBuf() { return IncreaseBuf(false); }
  bool IncreaseWriteBuf() { return IncreaseBuf(true); }
  bool IncreaseBuf(bool write);
  bool AnalyzeErrors();
  std::uint16_t ReadSpeedValue(bool write, std::uint16_t code, std::uint32_t def);
  void WriteSpeedValue(bool write, std::uint16_t code, std::uint16_t value);
  platform::RegistryKey RecorderKey() const;
  std::uint16_t code() const { return kTestSpeedCodes[speedIndex_]; }
  recording::MediaCheckDialogs* DiscDialogs();
  void WriteDirect(const common::TrackWriterSource& source);
  void WriteOnThread(const common::TrackWriterSource& source);
  void ProgressAt(std::uint32_t position, std::uint16_t level);
  static std::int32_t OnProgress(std::int32_t phase, std::uint32_t user, std::uint8_t* block);
  static void OnComplete(std::uint32_t user);

  SystemTestEnv env_;
  std::unique_ptr<recording::MediaCheckDialogs> ownDiscDialogs_;  // without the environment's
  std::vector<std::string> libraries_;
  std::uint32_t tempRate_ = 0;
  RecorderChooser chooser_;

  std::array<unsigned, 4> results_{8004, 8004, 8004, 8004};
  std::unique_ptr<device::TargetDevice> device_;
  std::string testFilePath_;
  std::uint32_t testFileSize_ = 0;
  std::unique_ptr<recording::CMemSourceList> dataList_, audioList_;
  CRecorderTestDlg* progress_ = nullptr;
  std::string driveName_;
  std::size_t speedIndex_ = 0;
  std::uint16_t trialCount_ = 15, attempt_ = 0;
  std::uint32_t state_ = 1;  // 1 running or failed, 0 succeeded, 2 stopped
  bool audioPass_ = false, retry_ = false;
  std::uint16_t savedReadBuf_ = 0, savedWriteBuf_ = 0;
  std::uint16_t readIncrement_ = 2048, writeIncrement_ = 2048, readIncreases_ = 0, writeIncreases_ = 0;
  std::uint16_t blockSize_ = 2048, margin_ = 0, vxdBufSize_ = 4096;
  std::uint32_t totalBlocks_ = 0;
  bool falling_ = false;
  std::uint16_t lastLevel_ = 0, dips_ = 0;
  bool defaultWritten_ = false, useThread_ = false;
  std::uint32_t updateInterval_ = 2000;
  std::uint32_t handle_ = 0;  // this test in the process's handle table, for the callbacks
  bool attemptEnded_ = true;
  std::unique_ptr<recording::TrackWriteRun> run_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace recording::ui
