#pragma once
// The System Tests' recorder test: it needs the large-file rate of the temporary folder's volume
// and the recorder's transport libraries before anything is written.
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
