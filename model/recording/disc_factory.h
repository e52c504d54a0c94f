#pragma once
// DiscFactory: the controller behind one request to create a disc or a disc image. It validates
// the sessions, runs the setup sheet, settles the background file-system worker, builds the output
// (recorder, image file, recorder fed through an image, several copies) and runs it.
//
// Qt-free: the sheet, the file dialog and the worker come through DiscFactoryServices, which the
// program implements with its windows and tests with stand-ins. User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "model/recording/disc_output.h"

namespace engine {
class DiscCopyServices;
class DiscDescriptor;
}  // namespace engine

namespace device {
class TargetDevice;
}  // namespace device
namespace recording {

// The background file-system worker as the factory handles it.
class BackgroundWorkerControl {
 public:
  static constexpr std::uint32_t kGenerating = 15;
  virtual ~BackgroundWorkerControl() = default;
  virtual bool IsRunning() const = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual bool IsPaused() const = 0;
  virtual std::uint32_t GetState() const = 0;
  // Whether the layout or its sources may have changed since the running generation began: what
  // it made is not to be written.
  virtual bool IsStale() { return false; }
};

class DiscFactoryServices {
 public:
  virtual ~DiscFactoryServices() = default;
  // The setup sheet over the record and the disc: 1 after "&Create" with the chosen recorder in
  // `device` (the factory's from then on; may be null), 0 when closed or unusable.
  virtual int RunSetupSheet(CDiscCreationPrefs& record, engine::DiscDescriptor& disc, const std::string& title,
                            std::unique_ptr<device::TargetDevice>& device) = 0;
  // The save dialog of an image file; false on Cancel.
  virtual bool AskImageFileName(std::string& name) = 0;
  // The progress dialog and the questions of the outputs the factory makes.
  virtual RecordingDialogs Dialogs() = 0;
  // The disc's background worker, or null.
  virtual BackgroundWorkerControl* Worker() { return nullptr; }
  // The CD player's drive for the diagnostic copy ("TestDiscToDiscCopy"), or null: no copy.
  virtual engine::DiscCopyServices* DiscCopy() { return nullptr; }
  virtual void SetWaitCursor(bool on) { (void)on; }
};

class DiscFactory {
 public:
  // `document` names the run (the layout's title) when the disc is the layout; empty otherwise.
  // With `ownsDevice` the factory deletes the recorder device it ends with.
  DiscFactory(DiscFactoryServices& services, std::string documentTitle, engine::DiscDescriptor* disc,
              CDiscCreationPrefs& record, bool ownsDevice);
  ~DiscFactory();
  DiscFactory(const DiscFactory&) = delete;
  DiscFactory& operator=(const DiscFactory&) = delete;

  // The whole run; 2 when a recorder output completed, else 0.
  int CreateDisc(bool showSheet);
  // Writes the layout into an image file; 1 on success. Without `nameGiven` the name is asked for.
  int CreateImage(bool nameGiven);
  // The current output's result (the written disc's table of contents), or null.
  device::CDiscToc* GetResult();

  // An automation caller's device (not owned unless `ownsDevice`).
  void SetDevice(device::TargetDevice* device) { device_ = device; }
  device::TargetDevice* GetDevice() const { return device_; }
  CDiscOutput* GetOutput() const { return output_.get(); }
  const std::string& GetImageFileName() const { return imageFileName_; }
  // The pass count of the last CreateDisc.
  std::uint16_t GetPassCount() const { return passes_; }

  // The space checks (sizes and free space in 64 bits).
  int CheckImageSpace();
  int CheckRecorderImageSpace(std::uint16_t passes);
  int PrepareTemporaryImage();
  static void ReportImageSpace(const std::string& root, std::uint64_t needed);
  // What an image of the disc takes: its blocks of `blockBytes` and the largest header.
  std::uint64_t ImageBytes(std::uint32_t blockBytes) const;

 private:
  int RunSetupSheet(const std::string& name);
  void SettleBackgroundGeneration(BackgroundWorkerControl* worker, std::uint16_t speedBefore,
                                  std::uint16_t settingBefore);
  void ReleaseImage();
  // The diagnostic copy of the disc in the CD player's drive in place of the layout.
  void SwitchToTestCopy();

  DiscFactoryServices& services_;
  std::string documentTitle_;
  engine::DiscDescriptor* disc_;
  std::unique_ptr<CDiscOutput> output_;
  device::TargetDevice* device_ = nullptr;
  std::unique_ptr<device::TargetDevice> ownedDevice_;
  std::string imageFileName_;
  CDiscCreationPrefs& record_;
  [[maybe_unused]] bool ownsDevice_;  // what the caller handed over; the device is owned through ownedDevice_
  bool deleteImageFile_ = false;
  std::uint16_t passes_ = 0;
  // The disc read by the diagnostic copy; it outlives the output that writes it.
  std::unique_ptr<engine::DiscDescriptor> testSource_;
};

}  // namespace recording
