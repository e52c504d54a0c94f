// The disc-creation controller.
#include "model/recording/disc_factory.h"

#include <algorithm>
#include <filesystem>

#include "model/database/vbt_prefs.h"
#include "model/device/target_device.h"
#include "model/engine/audio_services.h"
#include "model/engine/disc_copy.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/engine_env.h"
#include "model/engine/engine_messages.h"
#include "model/recording/disc_image_output.h"
#include "model/recording/program_log.h"
#include "model/recording/recorder_output.h"

namespace recording {

namespace {

constexpr std::uint32_t kDiscData = 1, kDiscAudio = 3, kDiscCdPlus = 4, kDiscVideo = 5;

std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder the image goes to: free space and drive type are those of its volume.
std::string FolderOf(const std::string& path) {
  // "/img/a.bin" gives "/img"; a bare "a.bin" gives ".", the current folder.
  const std::filesystem::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// Holds the wait cursor for a scope, so every way out of CreateDisc, the early return included,
// switches it off again.
struct WaitCursor {
  explicit WaitCursor(DiscFactoryServices& s) : s(s) { s.SetWaitCursor(true); }
  ~WaitCursor() { s.SetWaitCursor(false); }
  DiscFactoryServices& s;
};

}  // namespace

DiscFactory::DiscFactory(DiscFactoryServices& services, std::string documentTitle, engine::DiscDescriptor* disc,
                         CDiscCreationPrefs& record, bool ownsDevice)
    : services_(services),
      documentTitle_(std::move(documentTitle)),
      disc_(disc),
      record_(record),
      ownsDevice_(ownsDevice) {}

// The output goes first because it works on the disc, the device and the image file. Left to the
// members' reverse declaration order, testSource_ and ownedDevice_ would be destroyed before it.
DiscFactory::~DiscFactory() {
  output_.reset();
  ReleaseImage();
  testSource_.reset();
}

// Reads the whole source disc into a local descriptor before touching any member: with no player,
// no copy service or an unreadable table of contents the factory keeps its layout.
void DiscFactory::SwitchToTestCopy() {
  engine::CdPlayer* player = engine::CurrentAudioServices().player;
  engine::DiscCopyServices* copy = services_.DiscCopy();
  if (!player || !copy) return;
  const std::string drive = player->QueryCurrentDrive();
  auto source = std::make_unique<engine::DiscDescriptor>();
  source->SetDiscName("Test");
  if (!source->ReadSourceToc(*copy, drive, copy->DiscIdentity(drive),
                             engine::ProfileInt("Advanced", "CopyDirectly", 0)))
    return;
  source->GetTargetDisc()->blankDisc = static_cast<std::uint32_t>(engine::ProfileInt("Advanced", "UseBlankDisc", 1));
  // An output of an earlier run may still point into the old testSource_, so it is dropped before
  // that is replaced.
  output_.reset();
  testSource_ = std::move(source);
  disc_ = testSource_.get();
  // An empty title makes CreateDisc keep the InputType set here; with a title it would set
  // kFromLayout again.
  documentTitle_.clear();
  record_.InputType = kFromSourceDisc;
}

// Deletes only a file that PrepareTemporaryImage made. An image the user named has
// deleteImageFile_ false, so both the file and imageFileName_ stay. A second call does nothing.
void DiscFactory::ReleaseImage() {
  if (deleteImageFile_ && !imageFileName_.empty())
    engine::CurrentEnvironment().temp->ReleaseFile(imageFileName_, false);
  if (deleteImageFile_) imageFileName_.clear();
  deleteImageFile_ = false;
}

device::CDiscToc* DiscFactory::GetResult() { return output_ ? output_->GetResult() : nullptr; }

std::uint64_t DiscFactory::ImageBytes(std::uint32_t blockBytes) const {
  // Widened before multiplying, since 32 bits would overflow: 2,000,000 blocks of 2352 bytes are
  // 4,704,000,000, above 4,294,967,295.
  return std::uint64_t{disc_->GetTotalBlocks(false)} * blockBytes +
         engine::CDiscImageFile::EstimateImageOverhead(1, 99);
}

void DiscFactory::ReportImageSpace(const std::string& root, std::uint64_t needed) {
  // A mount point names the drive; its trailing slash is dropped as a drive root's backslash was.
  std::string drive = root;
  while (drive.size() > 1 && (drive.back() == '/' || drive.back() == '\\')) drive.pop_back();
  engine::ShowMessage(engine::kMsgImageSpaceShort, {engine::FormatByteSize(needed), drive});
}

// Needs imageFileName_ set beforehand. Free space exactly equal to the need passes; a shortage is
// reported to the user and answers 0, which leaves the caller without an output.
int DiscFactory::CheckImageSpace() {
  const std::uint64_t needed = ImageBytes(2352);
  engine::VolumeFacts& volumes = engine::CurrentVolumeFacts();
  const std::string folder = FolderOf(imageFileName_);
  if (volumes.GetFreeBytes(folder) < needed) {
    ReportImageSpace(volumes.GetRoot(folder), needed);
    return 0;
  }
  return 1;
}

// Like CheckImageSpace but with 2048 bytes a block. With several passes and the image on a fixed
// volume it also sets ImageForMultipleCopies in the record; otherwise that field is left as it
// was.
int DiscFactory::CheckRecorderImageSpace(std::uint16_t passes) {
  const std::uint64_t needed = ImageBytes(2048);
  engine::VolumeFacts& volumes = engine::CurrentVolumeFacts();
  const std::string folder = FolderOf(imageFileName_);
  if (volumes.GetFreeBytes(folder) < needed) {
    ReportImageSpace(volumes.GetRoot(folder), needed);
    return 0;
  }
  if (passes > 1 && volumes.GetDriveType(folder) == platform::DriveType::fixed) record_.ImageForMultipleCopies = 1;
  return 1;
}

// Tries to reserve a temporary image file. Failure is no error for the run: it is logged, and
// CreateDisc then writes without an image.
int DiscFactory::PrepareTemporaryImage() {
  engine::TempFileService& temp = *engine::CurrentEnvironment().temp;
  const std::string folder = temp.GetDirectory();
  // No temporary folder counts as no free space, and as the comparison below is strict, that
  // always ends in the log line.
  const std::uint64_t freeBytes = folder.empty() ? 0 : engine::CurrentVolumeFacts().GetFreeBytes(folder);
  const std::uint64_t needed = ImageBytes(2048) + disc_->GetTempSpaceRequired(freeBytes);
  if (freeBytes > needed) {
    imageFileName_ = temp.MakeNewFileName();
    if (!imageFileName_.empty()) {
      record_.ImageForMultipleCopies = 1;
      // From here ReleaseImage owns the file's removal, at the next run or in the destructor.
      deleteImageFile_ = true;
      return 1;
    }
  }
  const engine::StringTable* strings = engine::CurrentEnvironment().strings;
  GetDiscCreationLog().WriteLine((strings ? *strings : engine::EngineStrings()).Text(1356), true);
  return 0;
}

// Presets write protection by disc type, shows the sheet and takes over the chosen device. A
// closed sheet leaves the present device alone; a missing or invalid choice turns the answer into
// 0.
int DiscFactory::RunSetupSheet(const std::string& name) {
  record_.AllowWriteProtect = 1;
  const std::uint32_t type = disc_->GetDiscType();
  if (type == kDiscData) {
    // A data disc keeps a protection already set and otherwise follows the disc's own close flag.
    if (!record_.WriteProtect) record_.WriteProtect = disc_->GetCloseDisc() ? 1 : 0;
  } else if (type == kDiscAudio) {
    record_.WriteProtect = 1;
  } else {
    record_.WriteProtect = 1;
    // Audio discs start protected but may be changed; the remaining types are protected with the
    // choice locked.
    record_.AllowWriteProtect = 0;
  }
  std::unique_ptr<device::TargetDevice> chosen;
  int result = services_.RunSetupSheet(record_, *disc_, "Disc creation setup - " + name, chosen);
  if (result) {
    if (ownedDevice_ && ownedDevice_.get() != chosen.get()) ownedDevice_.reset();
    ownedDevice_ = std::move(chosen);
    device_ = ownedDevice_.get();
    if (!device_ || !device_->IsValid()) result = 0;
  }
  return result;
}

// Brings the worker in line with what the sheet left in the record. The order of the branches
// matters: staleness is tested before all else, except for video discs, which are regenerated in
// any case.
void DiscFactory::SettleBackgroundGeneration(BackgroundWorkerControl* worker, std::uint16_t speedBefore,
                                             std::uint16_t settingBefore) {
  if (!worker) return;
  const std::uint32_t type = disc_->GetDiscType();
  if (type != kDiscVideo && worker->IsRunning() && worker->IsStale()) {
    // Generated in the background from a layout or sources that changed since: laid out again,
    // so every entry has its place and a changed source is asked about before the disc is
    // written, not halfway through it.
    if (worker->IsPaused()) worker->Resume();
    worker->Stop();
    worker->Start();
  } else if (type == kDiscCdPlus) {
    worker->Start();
  } else if (type == kDiscVideo) {
    if (CVBTPrefs* prefs = disc_->GetPrefs()) {
      // Set before the restart, so that the new generation runs with these preferences.
      prefs->Goal = 0;
      prefs->SingleTrackFormat = 1;
    }
    worker->Stop();
    worker->Start();
  } else if (!worker->IsRunning()) {
    worker->Start();
  } else {
    // Paused while its state is compared, so generation does not move on meanwhile; both branches
    // below resume it.
    worker->Pause();
    // A speedBefore of 0 never counts as a change. With 8 before and 16 now, a worker still in
    // kGenerating is restarted; in another state it just carries on.
    const bool otherSpeed = speedBefore != 0 && speedBefore != record_.WritingSpeed;
    if (worker->GetState() == BackgroundWorkerControl::kGenerating &&
        (otherSpeed || settingBefore != record_.SetupValue)) {
      worker->Resume();
      worker->Stop();
      worker->Start();
    } else {
      worker->Resume();
    }
  }
}

int DiscFactory::CreateDisc(bool showSheet) {
  if (engine::ProfileInt("Advanced", "TestDiscToDiscCopy", 0) != 0) SwitchToTestCopy();
  BackgroundWorkerControl* worker = services_.Worker();
  const bool fileSystem = disc_->HasFileSystem();
  int result = 0;
  {
    WaitCursor wait(services_);
    std::string name;
    if (!documentTitle_.empty()) {
      name = documentTitle_;
      record_.InputType = kFromLayout;
    } else if (record_.InputType == kFromDiscImage) {
      name = FileNamePart(record_.GetImageFileName());
    } else if (record_.InputType == kFromSourceDisc) {
      name = "Duplicate";
    }
    // Invalid sessions end the run before the sheet is shown, and the worker is stopped.
    if (!disc_->ValidateSessions(true)) {
      if (worker) worker->Stop();
      return 0;
    }
    // Taken before the sheet, which may change the record, for the comparison in
    // SettleBackgroundGeneration.
    const std::uint16_t speedBefore = record_.PreferredSpeed, settingBefore = record_.SetupValue;
    bool go = true;
    if (showSheet && !RunSetupSheet(name)) go = false;
    // Without the sheet the device must come from SetDevice or an earlier run.
    if (go && !device_) go = false;
    if (go) {
      if (fileSystem) SettleBackgroundGeneration(worker, speedBefore, settingBefore);
      // Zero copies count as one. A simulation followed by the real writing takes two passes,
      // whatever the number of copies, unless the device is the null device.
      passes_ = record_.NumberOfCopies ? record_.NumberOfCopies : 1;
      if (!device_->IsNullDevice() && record_.Simulate && record_.CreateDiscAfterSimulation) passes_ = 2;
      // Must come before imageFileName_ is overwritten, or the previous temporary file would lose
      // its name and never be released.
      ReleaseImage();
      imageFileName_ = record_.GetImageFileName();
      output_.reset();
      switch (record_.OutputType) {
        case kToRecorder: output_ = std::make_unique<CRecorderOutput>(disc_, name, device_, passes_); break;
        case kToImageFile:
          if (CheckImageSpace()) output_ = std::make_unique<CDiscImageOutput>(disc_, name, imageFileName_);
          break;
        case kToRecorderThroughImage:
          if (CheckRecorderImageSpace(passes_))
            output_ = std::make_unique<CRecorderOutput>(disc_, name, device_, passes_, imageFileName_);
          break;
        case kToRecorderThroughTemporaryImage:
          // The test order keeps a single pass from making a temporary file at all.
          if (passes_ > 1 && PrepareTemporaryImage())
            output_ = std::make_unique<CRecorderOutput>(disc_, name, device_, passes_, imageFileName_);
          else
            output_ = std::make_unique<CRecorderOutput>(disc_, name, device_, passes_);
          break;
        default: break;
      }
      // A failed space check leaves output_ null and the result 0. After Run the output is kept,
      // so GetResult can still ask it.
      if (output_) {
        output_->record = &record_;
        output_->dialogs = services_.Dialogs();
        result = output_->Run();
      }
    }
  }
  // Write protection and disc closing hold for one run and are cleared even when the sheet was
  // closed.
  record_.WriteProtect = 0;
  disc_->SetCloseDisc(0, 0);
  return result;
}

// Writes through an image output with the preferences switched to image generation for the time of
// the call. Cancelling the file dialog returns before anything is changed.
int DiscFactory::CreateImage(bool nameGiven) {
  BackgroundWorkerControl* worker = services_.Worker();
  CVBTPrefs* prefs = disc_->GetPrefs();
  const std::int32_t goal = prefs ? prefs->Goal : 0;
  const bool fileSystem = disc_->HasFileSystem();
  int result = 0;
  std::string name = record_.GetImageFileName();
  if (!nameGiven && !services_.AskImageFileName(name)) return 0;
  if (fileSystem) {
    // The image holds the files in their plain order, generated for an image.
    if (worker) {
      // The worker is stopped before the preferences change and started after, so no generation
      // runs on a mix of old and new values.
      if (worker->IsPaused()) worker->Resume();
      worker->Stop();
    }
    if (prefs) {
      prefs->Goal = 0;
      prefs->ImageOutput = 1;
    }
    if (worker) worker->Start();
  }
  if (disc_->ValidateSessions(false)) {
    record_.OutputType = kToImageFile;
    record_.SetImageFileName(name);
    // Also clears deleteImageFile_, so the file named by the user is not taken for a temporary one
    // later.
    ReleaseImage();
    imageFileName_ = name;
    if (CheckImageSpace()) {
      output_ = std::make_unique<CDiscImageOutput>(disc_, documentTitle_, imageFileName_);
      output_->record = &record_;
      output_->dialogs = services_.Dialogs();
      // CDiscImageOutput::Run answers 3 for a finished dialog, which becomes 1 here.
      result = output_->Run() == 3 ? 1 : 0;
      output_.reset();
    }
  }
  // Reached whether or not the image was written, so the layout gets its former goal back.
  if (fileSystem && prefs) {
    prefs->Goal = goal;
    prefs->ImageOutput = 0;
  }
  return result;
}

}  // namespace recording
