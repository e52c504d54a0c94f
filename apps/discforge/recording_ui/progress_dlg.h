#pragma once
// The recording progress dialog (CDiscProgressDlg, dialog 2051): the modal window in front of the
// user for a whole disc creation. It is a view: it never writes anything itself and decides no
// step. The output's run (RecordingRun, made with the dialog by progress_runner's
// RecordingProgress) runs the steps, ends the generation, counts and stops, keeps the window
// timers, checks the recorder's disc and tells the dialog, which updates its texts, table, pie,
// bar and animation and answers the run's questions. The progress messages of engine_env.h
// (engine::ProgressMessage) reach the run (the output's progress window) and come to the dialog
// as RecordingRunObserver's Show calls, the recorder's progress as WritingTick (the window timer)
// and WriterReport (the driver's callback). The dialog calls the run only to read its getters and
// to pass on the user's Stop; the run's pump (run_pump.h) starts it when the dialog opens
// (`opened`) and drives it.
//
// Window timers keep their ids: 1 polls the background file-system worker while it generates, 406
// (started by the output) polls the recorder while a track is written or fixated. The run keeps
// them on the replaceable clock; its pump fires them.
// Beeps go to the system's beep unless a test records them (SetRecordingBeep).
//
// User-interface thread. The attached run, its output, disc and device last while the dialog is
// open.
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/discforge/recording_ui/creation_dialogs.h"
#include "model/engine/engine_env.h"
#include "model/engine/vbt.h"
#include "model/recording/disc_output.h"
#include "model/recording/recording_run.h"
#include "ui/core/dialog.h"

namespace recording::ui {

// A beep of the given kind (MB_OK, MB_ICONEXCLAMATION, MB_ICONASTERISK ...).
void MessageBeep(unsigned type);
// Where the recording dialogs' beeps go; empty: the system's beep.
void SetRecordingBeep(std::function<void(unsigned type)> beep);
// The dialogs' texts by string number ("" for an unknown one); %1, %2 filled by FormatString.
QString progressText(unsigned id);
// A message box of those texts, under the recording dialogs' caption.
int progressBox(unsigned id, const QStringList& args, unsigned flags);

// The program's worker (the one the file-system binding holds), or nullptr when there is none.
std::unique_ptr<GenerationControl> ProgramGenerationControl();

// The screen saver while a copy runs: inhibited through org.freedesktop.ScreenSaver when the
// session bus offers it. Replaceable for tests.
class ScreenSaver {
 public:
  virtual ~ScreenSaver() = default;
  // Inhibits it; false when there is none to inhibit.
  virtual bool Inhibit() = 0;
  virtual void Restore() = 0;
};
void SetScreenSaver(ScreenSaver* saver);  // nullptr: the session bus's

// The pie: each track a slice of a ring, done slices coloured, the current one shaded.
class CDiscPieCtrl : public QPushButton {
  Q_OBJECT
 public:
  struct CTrackProps {
    std::int16_t end = 0;
    std::int16_t start = 0;
    std::uint32_t kind = 0;  // 0 not yet done, 1 skipped
  };
  explicit CDiscPieCtrl(QWidget* parent = nullptr);
  // Slices of the disc's tracks over `totalBlocks`, the ring for `capacity` blocks.
  void Setup(engine::DiscDescriptor* disc, std::uint32_t totalBlocks, std::uint32_t capacity, int full);

  int outerRadius = 125;
  int innerRadius = 25;
  int trackCount = 0;
  int slicesDone = 0;
  bool redraw = false;
  std::vector<CTrackProps> slices;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// "Disc creation has been paused at your request ..." with its one button "Resume".
class CPauseDlg : public ::ui::CDialog {
  Q_OBJECT
 public:
  explicit CPauseDlg(QWidget* parent = nullptr);
  QPushButton* resumeButton() const { return resume_; }

 protected:
  bool OnInitDialog() override;

 private:
  QPushButton* resume_;
};

// The animation over control 2092: clips by their resource ids, frames from Qt resources.
class ProgressAnimation {
 public:
  explicit ProgressAnimation(QLabel* target) : target_(target) {}
  // Closes the current clip, opens `clip` and plays it (repeat -1: without end). Messages 141
  // (cannot open) and 143 (cannot play) when that fails; the dialog goes on without it.
  void Play(unsigned clip, int repeat);
  void Pause();   // stops on the first frame
  void Resume();  // plays again without end
  void Close();
  unsigned clip() const { return clip_; }
  bool playing() const { return movie_ && movie_->state() == QMovie::Running; }

 private:
  QLabel* target_;
  std::unique_ptr<QMovie> movie_;
  unsigned clip_ = 0;
};

class CDiscProgressDlg : public ::ui::CDialog, public RecordingRunHandler, public RecordingRunObserver {
  Q_OBJECT
 public:
  using Mode = RunPhase;
  static constexpr Mode kIdle = RunPhase::kIdle, kGenerating = RunPhase::kGenerating, kPreparing = RunPhase::kPreparing,
                        kWriting = RunPhase::kWriting, kFixating = RunPhase::kFixating;

  explicit CDiscProgressDlg(const QString& title, QWidget* parent = nullptr);
  ~CDiscProgressDlg() override;
  // The run the dialog shows and answers (made over this dialog as its handler and observer).
  // Without one the dialog cancels itself as it opens.
  void Attach(RecordingRun& run);

  // The output's labels (speed 2174, mode 2176).
  void SetSpeedLabel(const QString& text);
  void SetModeLabel(const QString& text);
  // An image output's target (1320, shortened to fit) in place of the copy counter.
  void SetImageName(const QString& path);
  // The data come from an image or a disc, not from a layout.
  void SetFromImageOrDisc(bool on) { fromImageOrDisc_ = on; }

  // Buttons and commands.
  void OnOK() override;
  void OnCancel() override;
  void OnViewErrors();
  void OnRightClick();
  // The session's end: refused while the dialog is open (message 1190); answers false.
  bool OnQueryEndSession();

  // ---- for the program's outputs and for tests ----
  Mode mode() const { return run_ ? run_->phase() : kIdle; }
  bool cancelRequested() const { return run_ && run_->stopRequested(); }
  bool busy() const { return run_ && run_->copyRunning(); }
  bool succeeded() const { return run_ && run_->succeeded(); }
  std::uint16_t copyIndex() const { return run_ ? run_->copyIndex() : 0; }
  QString statusText() const { return status_; }
  // The output's error list as the errors dialog lists it.
  std::vector<ErrorEntry> errorEntries() const;
  QString percentText() const { return percent_; }
  QString copyText() const { return copyCounter_; }
  QString imageNameText() const { return imageName_; }
  QString bufferText() const { return bufferLevel_; }
  QString blocksToCopyText() const { return blocksToCopy_; }
  // Table cells: row 0 tracks, row 1 files; column 0 total, 1 written, 2 skipped.
  QString cellText(int row, int column) const { return cells_[row * 3 + column]; }
  int progressValue() const { return bar_->value(); }
  CDiscPieCtrl* pie() const { return pie_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* stopButton() const { return stop_; }
  QPushButton* viewErrorsButton() const { return viewErrors_; }
  QLabel* hintLabel() const { return hint_; }
  QLabel* copyLabel() const { return copyLabel_; }
  QLabel* bufferLabel() const { return bufferLabel_; }
  QLabel* blocksLabel() const { return blocksLabel_; }
  ProgressAnimation& animation() { return animation_; }
  const QString& currentFileName() const { return fileName_; }
  const QString& currentFileSource() const { return fileSource_; }
  const QString& currentFileSize() const { return fileSize_; }
  std::uint32_t totalBlocks() const { return totalBlocks_; }

  // ---- RecordingRunHandler and RecordingRunObserver: the run's questions and news ----
  bool KeepSkippedTracksOut() override;
  bool ConfirmStop(unsigned question) override;
  long LocateFile(engine::LocateFileRequest& request) override;
  long ConfirmSkip(const std::vector<engine::TrackDescriptor*>& tracks) override;
  void RunStarted() override;
  long ShowMessage(engine::ProgressMessage message, std::span<const std::uint32_t> values) override;
  long ShowFile(engine::ProgressMessage message, const std::string& name, const std::string& path,
                std::uint32_t size) override;
  long ShowText(engine::ProgressMessage message, const char* text) override;
  void ShowModeLabels(const std::string& speed, const std::string& mode) override {
    SetSpeedLabel(QString::fromStdString(speed));
    SetModeLabel(QString::fromStdString(mode));
  }
  void ShowImageName(const std::string& path) override { SetImageName(QString::fromStdString(path)); }
  void TrackTooShort(unsigned message, const std::string& text) override;
  void DiscCheckStarting() override;
  void DiscCheckPassed() override;
  void GenerationOver() override;
  void WritingTick(std::uint32_t blocks, std::uint16_t level) override;
  void WriterReport(std::uint32_t blocks, std::uint16_t level, bool recovering) override;
  void GenerationEnded(const GenerationEnd& end) override;
  void CopyStarting(std::uint16_t copyIndex) override;
  void PassStarting() override;
  void TrackDone(engine::TrackDescriptor* track, bool written) override;
  void NextTrack() override;
  void FixationDone() override;
  void CopyEnded(const CopyEnd& end) override;
  void NextCopyStarting(std::uint16_t copyIndex) override;

 signals:
  // The dialog opens: whoever drives the attached run starts it now (the run then says
  // RunStarted).
  void opened();

 protected:
  bool OnInitDialog() override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void onWriterState(WriterState state);
  long onProgress(std::span<const std::uint32_t> record);
  void onEnableStop(bool on);
  long onStatusText(const char* text);
  long onBlocksToCopy(std::span<const std::uint32_t> record);
  void onRefresh();
  void onFileSkipped();
  void showBlocks(std::uint32_t blocks);
  void countLayout();
  void refreshTable();
  void resetCells();
  void refreshControls();
  void setStatus(const QString& text);
  void setBar(int value);
  bool discHasFileSystem() const;
  engine::TrackDescriptor* outputTrack() const;
  std::size_t errorCount() const;

  RecordingRun* run_ = nullptr;
  CDiscOutput* output_ = nullptr;  // the run's
  engine::DiscDescriptor* disc_ = nullptr;
  QString title_;

  // Controls.
  QPushButton* ok_;
  QPushButton* stop_;
  QPushButton* help_;
  QPushButton* viewErrors_;
  QLabel* cellLabels_[6];
  CDiscPieCtrl* pie_;
  QLabel* percentLabel_;
  QLabel* statusLabel_;
  QProgressBar* bar_;
  QLabel* hint_;
  QLabel* modeLabel_;
  QLabel* speedLabel_;
  QLabel* animationLabel_;
  QLabel* copyLabel_;
  QLabel* imageNameLabel_;
  QLabel* blocksLabel_;
  QLabel* bufferLabel_;
  ProgressAnimation animation_;

  // The exchanged texts.
  QString cells_[6];
  QString status_, percent_, copyCounter_, imageName_, blocksToCopy_, bufferLevel_;
  // The current file.
  QString fileName_, fileSource_, fileSize_;

  std::uint32_t totalBlocks_ = 0, blocksDone_ = 0;
  bool hintShown_ = false, fromImageOrDisc_ = false;
  bool screenSaverInhibited_ = false;
  // What the writing timer last showed: the block text, the buffer level (none: the first is shown).
  QString lastStatus_;
  std::optional<std::uint16_t> shownLevel_;
};

}  // namespace recording::ui
