#pragma once
// CDiscImageOutput: writes a disc model into a disc image file (.cif) instead of onto a disc, as
// the same chain of steps the recorder output runs (disc_output.h), in one pass and without a
// recorder. The image file writes under a temporary name and replaces the target only when it is
// complete, so a stopped or failed run leaves no new file and an older file of that name as it was.
#include <memory>
#include <string>

#include "model/recording/disc_output.h"
#include "model/recording/recorder_output.h"

namespace recording {

class CDiscImageOutput : public CDiscOutput {
 public:
  CDiscImageOutput(engine::DiscDescriptor* disc, std::string name, const std::string& imageFileName);
  ~CDiscImageOutput() override;

  void StartAfterGeneration() override;
  int IsImageOutput() override { return 1; }
  void ShowModeLabels() override;
  // 3 when the image was written, else 0.
  int Run() override;
  void BeginPass() override;
  engine::CDiscImageFile* GetImageFile() override { return imageFile.get(); }
  void GetImageFileName(std::string& name) override;
  void NextTrack() override;
  void EndCopy() override;
  void EndSession() override;
  void PrepareTrack() override;
  void TrackEnded() override;

  RecorderWindow* recorderWindow = nullptr;  // the dialog's labels, with progressWindow
  std::unique_ptr<engine::CDiscImageFile> imageFile;

 private:
  // Opens the image and writes its header, then goes on to the sessions.
  void OpenImage();
};

}  // namespace recording
