// Create CD, Create Disc Image and Create CD from Disc Image: the document's commands over the
// disc-creation controller.
#include "apps/discforge/shell/create_cd.h"

#include <QApplication>

#include "apps/discforge/recording_ui/setup_sheet.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "model/device/target_device.h"
#include "model/engine/disc_copy.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/engine_env.h"
#include "model/engine/vbt.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"

namespace discforge::shell {

namespace {

// The worker keeps no paused state of its own to ask: the adapter remembers its own pauses.
class VbtControl : public recording::BackgroundWorkerControl {
 public:
  explicit VbtControl(engine::CVbt& vbt) : vbt_(vbt) {}
  bool IsRunning() const override { return vbt_.IsThreadRunning(); }
  void Start() override { vbt_.StartThread(); }
  // A stop also forgets a pause, so a worker started again through this adapter reports itself as
  // not paused.
  void Stop() override {
    vbt_.StopThread();
    paused_ = false;
  }
  void Pause() override {
    vbt_.Pause();
    paused_ = true;
  }
  void Resume() override {
    vbt_.Resume();
    paused_ = false;
  }
  bool IsPaused() const override { return paused_; }
  std::uint32_t GetState() const override { return vbt_.GetState(); }
  bool IsStale() override { return vbt_.IsStale(); }

 private:
  engine::CVbt& vbt_;
  // Tracks only the pauses made through this adapter. A pause set directly on the CVbt, as the
  // jewel-case insert's PauseWorker does, leaves it false.
  bool paused_ = false;
};

}  // namespace

// Without a background worker no adapter is made and Worker() returns null, so whoever calls it
// has to allow for that.
ProgramFactoryServices::ProgramFactoryServices(engine::CVbt* worker, std::function<QWidget*()> mainWindow,
                                               recording::RecordingDialogs dialogs, engine::DiscCopyServices* discCopy)
    : worker_(worker ? std::make_unique<VbtControl>(*worker) : nullptr),
      mainWindow_(std::move(mainWindow)),
      dialogs_(std::move(dialogs)),
      discCopy_(discCopy) {}

// Qt stacks override cursors and each one needs its own restore. A wait cursor still on when the
// object goes is taken off here: with waitDepth_ at 2, two restores run.
ProgramFactoryServices::~ProgramFactoryServices() {
  while (waitDepth_ > 0) SetWaitCursor(false);
}

// Returns 1 only for OK. An unusable sheet is still shown once, then gives 0 and leaves `device`
// untouched.
int ProgramFactoryServices::RunSetupSheet(preferences::CDiscCreationPrefs& record, engine::DiscDescriptor& disc,
                                          const std::string& title, std::unique_ptr<device::TargetDevice>& device) {
  // The sheet shows its own cursor while it scans for recorders.
  recording::ui::CSetupSheet sheet(record, disc, QString::fromStdString(title), mainWindow_ ? mainWindow_() : nullptr);
  if (!sheet.IsUsable()) {
    sheet.DoModal();  // "C&lose" is all it offers
    return 0;
  }
  const int answer = sheet.DoModal();
  // The device is taken over before the sheet is destroyed, and whatever the answer was: after a
  // cancel `device` has been overwritten too, so the return value decides whether to go on.
  device = sheet.TakeDevice();
  return answer == ui::IDOK ? 1 : 0;
}

// `name` is both the suggestion and the result; a cancelled dialog leaves it unchanged.
bool ProgramFactoryServices::AskImageFileName(std::string& name) {
  const QString chosen = recording::ui::AskImageFileToSave(QString::fromStdString(name));
  if (chosen.isEmpty()) return false;
  name = chosen.toStdString();
  return true;
}

recording::BackgroundWorkerControl* ProgramFactoryServices::Worker() { return worker_.get(); }

void ProgramFactoryServices::SetWaitCursor(bool on) {
  // Override cursors need a QApplication. Without one nothing is set and nothing is counted, which
  // keeps waitDepth_ equal to the cursors really pushed.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The depth lets calls nest, and a surplus "off" at depth 0 does nothing, so a cursor pushed
    // by other code is not popped by mistake.
    ++waitDepth_;
  } else if (waitDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --waitDepth_;
  }
}

// ---- the document's requests

namespace {
// Copies track by track and session by session, so the kept contents do not depend on the factory,
// which is gone when CreateCD returns. A null source gives an empty table, not a null pointer.
void keepToc(const device::CDiscToc* from, std::unique_ptr<device::CDiscToc>& to) {
  to = std::make_unique<device::CDiscToc>();
  if (!from) return;
  for (std::uint8_t i = 0; i < from->GetTrackCount(); ++i)
    to->AddTrack(std::make_unique<device::CTocTrack>(*from->GetTrack(i)));
  for (std::uint8_t i = 0; i < from->GetSessionCount(); ++i)
    to->AddSession(std::make_unique<device::CTocSession>(*from->GetSession(i)));
}
}  // namespace

int CCDWriterDoc::CreateCD(device::TargetDevice* device) {
  if (!services_.creationPrefs) return 0;
  // A CD Plus layout without an audio track is turned away here, before the shared record is
  // changed.
  if (disc_->GetDiscType() == engine::kDiscCdPlus && CountAudioTracks() == 0) {
    ui::AfxMessageBox(QString::fromStdString(engine::EngineStrings().Text(255)), ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return 0;
  }
  preferences::CDiscCreationPrefs& record = *services_.creationPrefs;
  // The record is shared: an image made before left its output kind in it.
  record.InputType = preferences::kFromLayout;
  record.OutputType = preferences::kToRecorder;
  // Declared before the factory that is given it, so it is destroyed after the factory.
  ProgramFactoryServices services(services_.worker, services_.mainWindow, services_.recordingDialogs,
                                  services_.discCopy);
  recording::DiscFactory factory(services, GetTitle().toStdString(), disc_.get(), record, device == nullptr);
  if (device) factory.SetDevice(device);
  // Only result 2 replaces writtenToc_; after any other result it still describes the disc written
  // before, if there was one.
  const int result = factory.CreateDisc(device == nullptr);
  // The written disc's contents, for the audio-CD title database.
  if (result == 2) keepToc(factory.GetResult(), writtenToc_);
  return result;
}

// The CD Plus check and the jacket pictures belong to OnCreateDiscImage, which deals with them
// before it calls this.
int CCDWriterDoc::CreateDiscImage(bool nameGiven) {
  if (!services_.creationPrefs) return 0;
  ProgramFactoryServices services(services_.worker, services_.mainWindow, services_.recordingDialogs,
                                  services_.discCopy);
  recording::DiscFactory factory(services, GetTitle().toStdString(), disc_.get(), *services_.creationPrefs, true);
  return factory.CreateImage(nameGiven);
}

int CCDWriterDoc::CreateCDFromImage(const QString& path, device::TargetDevice* device) {
  // Stored ahead of the checks: imageToRecord() gives the last path passed in even when nothing
  // was recorded, and an empty path clears it.
  imageToRecord_ = path;
  if (!services_.creationPrefs || path.isEmpty()) return 0;
  const std::string file = path.toStdString();
  engine::CDiscImageFile image(file);
  auto box = [&](int id) {
    ui::AfxMessageBox(QString::fromStdString(engine::FormatText(engine::EngineStrings().Text(id), {file})),
                      ui::MB_OK | ui::MB_ICONEXCLAMATION);
  };
  if (!image.IsValid()) {
    box(1373);
    return 0;
  }
  // The image is read into a disc model of its own, so the open layout is not touched. The factory
  // gets a pointer to it, hence it is declared first. The shared record is changed only once the
  // image has been read; a bad file leaves it as it was.
  engine::DiscDescriptor source;
  if (!image.ReadDisc(source)) {
    box(1374);
    return 0;
  }
  source.GetTargetDisc()->blankDisc = 1;
  preferences::CDiscCreationPrefs& record = *services_.creationPrefs;
  record.InputType = preferences::kFromDiscImage;
  record.SetImageFileName(file);
  record.OutputType = preferences::kToRecorder;
  ProgramFactoryServices services(services_.worker, services_.mainWindow, services_.recordingDialogs,
                                  services_.discCopy);
  recording::DiscFactory factory(services, std::string(), &source, record, device == nullptr);
  if (device) factory.SetDevice(device);
  // The result goes straight back: unlike CreateCD, neither this nor CopyDisc updates writtenToc_.
  return factory.CreateDisc(device == nullptr);
}

int CCDWriterDoc::CopyDisc(const std::string& drive, const std::string& sourceName, device::TargetDevice* device) {
  if (!services_.creationPrefs) return 0;
  engine::DiscCopyServices* copy = services_.discCopy;
  // Missing preferences end the copy silently, but a missing copy service is reported.
  if (!copy) {
    engine::ReportMissingService("disc copying (the CD player's drive)");
    return 0;
  }
  engine::DiscDescriptor source;
  source.SetDiscName(sourceName);
  preferences::CDiscCreationPrefs& record = *services_.creationPrefs;
  // Fills the local model from the disc in the drive, with the record's own DirectCopy setting. On
  // failure the record's input and output kinds are still unchanged.
  if (!source.ReadSourceToc(*copy, drive, copy->DiscIdentity(drive), record.DirectCopy)) return 0;
  source.GetTargetDisc()->blankDisc = 1;
  record.InputType = preferences::kFromSourceDisc;
  record.OutputType = preferences::kToRecorder;
  ProgramFactoryServices services(services_.worker, services_.mainWindow, services_.recordingDialogs,
                                  services_.discCopy);
  recording::DiscFactory factory(services, std::string(), &source, record, device == nullptr);
  if (device) factory.SetDevice(device);
  return factory.CreateDisc(device == nullptr);
}

int CCDWriterDoc::OnCreateCD() { return CreateCD(nullptr); }

int CCDWriterDoc::OnCreateDiscImage() {
  // A CD Plus image carries the jackets' information files as a recorded disc does.
  if (disc_->GetDiscType() == engine::kDiscCdPlus) {
    if (CountAudioTracks() == 0) {
      ui::AfxMessageBox(QString::fromStdString(engine::EngineStrings().Text(255)), ui::MB_OK | ui::MB_ICONEXCLAMATION);
      return 0;
    }
    // A failure here ends the command with 0 before any file name is asked for.
    if (!disc_->PrepareJacketPicturesForImage()) return 0;
  }
  return CreateDiscImage(false);
}

// Without a suggestion the dialog starts at the record's image file, which CreateCDFromImage sets
// each time it has read an image. Cancelling returns 0 and leaves imageToRecord_ alone.
int CCDWriterDoc::OnCreateCDFromImage(const QString& suggested) {
  QString start = suggested;
  if (start.isEmpty() && services_.creationPrefs)
    start = QString::fromStdString(services_.creationPrefs->GetImageFileName());
  const QString path = recording::ui::AskImageFileToOpen(start);
  return path.isEmpty() ? 0 : CreateCDFromImage(path, nullptr);
}

}  // namespace discforge::shell
