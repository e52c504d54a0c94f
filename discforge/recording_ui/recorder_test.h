#pragma once
// The System Tests' recorder test: it needs the large-file rate of the temporary folder's volume
// and the recorder's transport libraries before anything is written.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discforge/recording/target_device.h"

#include "discforge/recording_ui/system_tests.h"

namespace recording::ui {

// "Test CD Recorder": a transport library that would not load.
class CMissingLibraryDlg : public platform::ui::CDialog {
 public:
  CMissingLibraryDlg(const std::string& name, QWidget* parent);
};

// "Test CD Recorder": no supported recorder was found.
class CNoRecorderDlg : public platform::ui::CDialog {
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
class CRecorderTestResultsDlg : public platform::ui::CDialog {
 public:
  CRecorderTestResultsDlg(const std::array<unsigned, 4>& results, QWidget* parent);
  QString defaultSpeedText() const;

 private:
  std::array<unsigned, 4> results_;
};

class CRecorderTest : public CSystemTest {
 public:
  using RecorderChooser = std::function<std::unique_ptr<recording::TargetDevice>()>;
  // `chooser` finds the recorder to test; empty: the bus scan (SelectTestRecorder).
  explicit CRecorderTest(SystemTestEnv env, RecorderChooser chooser = {});
  std::unique_ptr<recording::TargetDevice> SelectTestRecorder();
  int Run(int flag) override;
  void AddPage(platform::ui::CPropertySheet& sheet) override;
  bool CheckLibraries();
  std::uint32_t tempRate() const { return tempRate_; }

 private:
  SystemTestEnv env_;
  std::vector<std::string> libraries_;
  std::uint32_t tempRate_ = 0;
  RecorderChooser chooser_;
};

}  // namespace recording::ui
