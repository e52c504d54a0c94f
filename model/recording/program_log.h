#pragma once
// The program's disc-creation log: the one instance of the process, reading its settings from
// the application profile on first use. The shell's disc-creation preferences drive it through
// DiscCreationLogPort; the driver wrapper hands its file name to the recorder driver, whose trace
// lines then land in the same file. Made on first use, destroyed at exit; the user-interface
// thread uses it.
#include <string>

#include "model/common/disc_creation_log.h"
#include "model/preferences/preference_services.h"

namespace recording {

class CProgramDiscCreationLog final : public common::CDiscCreationLog,
                                      public discforge::preferences::DiscCreationLogPort {
 public:
  CProgramDiscCreationLog() : CDiscCreationLog(Settings::applicationProfile) {}

  void Enable(bool on) override { CDiscCreationLog::Enable(on); }
  std::string MakePathAbsolute(const std::string& name) const override {
    return CDiscCreationLog::MakePathAbsolute(name);
  }
  void SetFileName(const std::string& fullPath) override { CDiscCreationLog::SetFileName(fullPath); }
};

CProgramDiscCreationLog& GetDiscCreationLog();

}  // namespace recording
