#pragma once
// CRecorderOutput: writes a disc model to a recorder device in one or more passes (copies, or a
// simulation followed by the real write), as the chain of steps CDiscOutput describes.
//
// Every step and every device call runs on the user-interface thread. Only the device's
// WriteTrack runs on a writer thread (TrackWriteRun), so the dialog stays painted and Stop stays
// live while a track streams; the track ends once, back on the user-interface thread, whether the
// driver called back or not. With "UseThread" the dialog polls the device's progress on timer 406
// and the process priority is raised for the track (and restored however the track ends);
// otherwise the driver reports progress through the dialog's callback.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/device/target_device.h"
#include "model/device/target_disc.h"
#include "model/recording/disc_output.h"
#include "model/recording/media_check.h"

namespace engine {
class CDiscImageFile;
class TrackResource;
}  // namespace engine

namespace recording {

class CDumpStream;
class TrackWriteRun;

inline constexpr unsigned kWritingTimerId = 406;

// What the recorder output needs of its progress dialog beyond the progress messages.
class RecorderWindow {
 public:
  virtual ~RecorderWindow() = default;
  virtual void StartTimer(unsigned id, unsigned intervalMs) = 0;
  virtual void StopTimer(unsigned id) = 0;
  // Queues `call` for the user-interface thread; callable from any thread.
  virtual void RunOnUiThread(std::function<void()> call) = 0;
  virtual void SetTrackUnits(std::uint32_t bytes) { (void)bytes; }
  virtual void SetModeLabels(const std::string& speed, const std::string& mode) { (void)speed, (void)mode; }
  // The image an image output writes ("[%1]", shortened to fit).
  virtual void SetImageName(const std::string& path) { (void)path; }
};

class CRecorderOutput : public CDiscOutput {
 public:
  CRecorderOutput(engine::DiscDescriptor* disc, std::string name, device::TargetDevice* device, std::uint16_t copies);
  // The same, copying every track of the first pass into the disc image `imageFileName`, from
  // which the later copies are then written.
  CRecorderOutput(engine::DiscDescriptor* disc, std::string name, device::TargetDevice* device, std::uint16_t copies,
                  const std::string& imageFileName);
  ~CRecorderOutput() override;

  int CanDropCurrentTrack() override;
  int SimulatesBeforeWriting() override { return simulateBeforeWriting; }
  void StartAfterGeneration() override;
  void ClearSkippedList() override { skippedTracks.clear(); }
  int HasSkippedTracks() override;
  void IncludeSkippedTracks() override;
  int AllDataWritten() override { return allDataWritten; }
  int CompareDiscInRecorder() override;
  int LengthCheckRequired() override { return lengthCheck; }
  void ShowModeLabels() override;
  void GetWriteModeText(std::string& text) override;
  int Run() override;
  void BeginPass() override;
  int PrepareTarget() override;
  device::TargetDevice* GetDevice() override { return device; }
  device::CDiscToc* GetResult() override { return &toc; }
  engine::CDiscImageFile* GetImageFile() override { return imageFile.get(); }
  void GetImageFileName(std::string& name) override;
  void BeginCopy() override;
  void TrackEnded() override;
  void NextTrack() override;
  void NextSession() override;
  void EndCopy() override;
  void FixationTimerTick(unsigned timerId) override;
  void AfterFixation() override;
  void TrackDone() override;
  void StartSession() override;
  void EndSession() override;
  void PrepareTrack() override;
  void WriteCurrentTrack() override;
  void Fixate() override;
  void NotifyNextTrack() override;
  void ReadDeviceErrors();

  // Tracks after the current one that share `source`, offered for skipping; 1 go on, 0 stop.
  int FindTracksWithMissingSource(engine::TrackResource* source);
  bool RemainingTracksToWrite() const;
  // The current source list, three log lines an entry ("Advanced"/"Dumpf").
  void DumpSourceList();

  bool IsLastPass() const { return passIndex + 1 >= copies; }

  RecorderWindow* recorderWindow = nullptr;  // the dialog, with progressWindow
  device::TargetDevice* device;
  common::TrackWriterSource source;
  std::unique_ptr<CDumpStream> sourceList;
  std::uint16_t copies;
  std::uint16_t passIndex = 0;
  std::uint32_t mediaInfoAfterTrack = 0, tracksWrittenInSession = 0;
  std::uint32_t allDataWritten = 1;
  std::uint32_t keepTrackData = 0;
  std::uint32_t lengthCheck;
  std::uint32_t sessionOpen = 0, fixationCheck = 0;
  std::uint16_t forceFixateMode;
  unsigned fixationTimer = 0;
  int fixateTimerMs, updateIntervalMs, dummyFixate, useThread, increasePriority, threadPriority;
  device::CTargetDisc targetDisc;
  device::CDiscToc toc;
  std::vector<engine::TrackDescriptor*> skippedTracks;
  std::unique_ptr<CMediaCheck> checker;  // made at the first check, with dialogs.mediaCheck
  std::uint32_t simulateBeforeWriting = 0;
  std::uint32_t trackNeedsPreparation = 0;
  std::uint32_t expectedDiscId = 0, expectedBlocks = 0;
  std::uint16_t expectedFreeTracks = 0;
  std::int32_t expectedNextAddress = 0;
  // The image for later copies; usable until writing into it failed.
  std::unique_ptr<engine::CDiscImageFile> imageFile;
  std::uint32_t imageUsable = 1;
  bool imageOpen = false;  // opened for writing, its header written
  // The disc read back from the image for the later copies; `disc` points at it then.
  std::unique_ptr<engine::DiscDescriptor> imageDisc;

 private:
  // Copies the written track into the image (opened with its header at the first track).
  bool CopyTrackIntoImage();
  std::uint32_t ExpectedDiscId(const common::CMediaInfo& info);
  // The controller gives the output its dialogs after making it: the check is made when needed.
  CMediaCheck& Checker();
  int CheckMedia(int nextCopyPrompt);
  // The result of a refused disc check: the user's abort only when the user declined.
  int RefusedDiscResult() const;
  int BuildSourceList();
  std::uint32_t DataTrackLength(std::uint16_t answer);
  std::uint32_t AudioTrackLength(std::uint16_t answer);
  void SetupTrackSource(std::uint32_t length);
  // WriteCurrentTrack's steps; may throw.
  void StartTrackWrite();
  void EndOfTrack(bool written);
  void RemountOrEject();
  void ExpectDisc(const common::CMediaInfo& info, std::uint32_t nextType);
  void StartTimer(unsigned id, unsigned ms);
  void StopTimer(unsigned id);

  std::unique_ptr<TrackWriteRun> writer_;
  std::unique_ptr<TrackWriteRun> finishedWriter_;  // ended, released at the next step
  bool writingTimer_ = false;
};

}  // namespace recording
