#pragma once
// The System Tests' recorder test: it needs the large-file rate of the temporary folder's volume
// and the recorder's transport libraries before anything is written.
#include <string>
#include <vector>

#include "discforge/recording_ui/system_tests.h"

namespace recording::ui {

// "Test CD Recorder": a transport library that would not load.
class CMissingLibraryDlg : public platform::ui::CDialog {
 public:
  CMissingLibraryDlg(const std::string& name, QWidget* parent);
};

class CRecorderTest : public CSystemTest {
 public:
  explicit CRecorderTest(SystemTestEnv env);
  int Run(int flag) override;
  void AddPage(platform::ui::CPropertySheet& sheet) override;
  bool CheckLibraries();
  std::uint32_t tempRate() const { return tempRate_; }

 private:
  SystemTestEnv env_;
  std::vector<std::string> libraries_;
  std::uint32_t tempRate_ = 0;
};

}  // namespace recording::ui
