#pragma once
// The editor's main window: the multi-document area, the standard and transport tool bars (buttons
// named "cmd_<id>"), the level meter, and a status bar with the format panes of the active
// document and, during long operations, a progress bar and Stop. It is the storage's progress
// service. UI thread.
#include <QLabel>
#include <QMainWindow>

#include <functional>
#include <memory>

#include "apps/waveedit/model/low_res.h"
#include "apps/waveedit/model/progress.h"
#include "apps/waveedit/model/sample_paste.h"
#include "apps/waveedit/model/wave_devices.h"
#include "apps/waveedit/model/wave_doc.h"
#include "apps/waveedit/model/wave_view_state.h"
#include "ui/core/command.h"
#include "ui/core/command_bars.h"

class QMdiArea;
class QMenu;
class QMdiSubWindow;
class QProgressBar;
class QScrollBar;
class QPushButton;
class QTimer;

namespace ui {
class CommandBars;
}

namespace waveedit {

class CProgressStatusBar;
class CZoomSlider;

class CLevelMeterBar;
class COverviewWnd;
class CTimeRuler;
class CWAVEView;

// One document window: the view over its document, the overview builder, and a status bar with
// the selection, cursor and zoom panes and the zoom slider. It answers the document's commands;
// those that would touch the storage again are disabled while a long operation runs.
// The private clipboard type of the sample record; "CF_WAVEBLOCKS" is registered and never offered.
inline constexpr const char* kSamplesMimeType = "application/x-waveedit-cf-samples";
inline constexpr const char* kWaveBlocksMimeType = "application/x-waveedit-cf-waveblocks";
// The one transport of the process: flags and the device (one runs at a time).
struct TransportState {
  bool busy = false;
  bool paused = false;
  bool recording = false;
  std::unique_ptr<CWaveDevice> device;
  // Stop clears `busy` at once, but the device goes on handing back its buffers (a recording
  // writes its last blocks) until it is gone: only then is the device, and the storage it wrote,
  // free for anything else.
  bool Free() const { return !busy && !device; }
};
TransportState& Transport();

// Whether Copy placed a record that still names an open window (process-wide).
bool SamplesCopied();
class CWAVEMDIChildWnd;
// The record on the clipboard, and the window of this process it names (null: none, or gone).
std::optional<ClipRecord> SampleRecordOnClipboard();
CWAVEMDIChildWnd* ClipSourceWindow(const ClipRecord& record);

class CWAVEMDIChildWnd : public QWidget, public OverviewOwner, public ui::CCmdTarget {
  Q_OBJECT
 public:
  CWAVEMDIChildWnd(std::unique_ptr<CWAVEDoc> doc, int displayWidth, const CWAVESettings& settings,
                   QWidget* parent = nullptr);
  ~CWAVEMDIChildWnd() override;
  CWAVEDoc& document() { return *doc_; }
  CWAVEView& view() { return *view_; }
  WaveViewState& state() { return *state_; }
  CLowResPyramid& pyramid() { return pyramid_; }
  COverviewWnd& overview() { return *overview_; }
  CTimeRuler& ruler() { return *ruler_; }
  QScrollBar& scrollBar() { return *scroll_; }
  CZoomSlider& zoomSlider() { return *zoom_; }
  // The view's scroll handling: moves the first shown frame and, unless the box is being
  // dragged, recomputes the display.
  void OnHScroll(WaveViewState::ScrollCode code, int position);
  void UpdatePanes();
  // Undo with the overview builder stopped, rebuilt afterwards.
  void OnEditUndo();
  // The zoom slider: each step sets the zoom, the end of the move recomputes the display.
  void OnZoomStep(int position);
  void OnZoomEnd();
  void SetProgress(ProgressService* progress) { progress_ = progress; }
  // The frame's level meter (borrowed; it outlives the window), fed while this window plays.
  void SetLevelMeter(CLevelMeterBar* meter) { meter_ = meter; }
  // Clipboard: Copy names this window and its selection; Paste and Mix Paste answer 0 or the
  // message shown (121, 122, 126).
  void OnEditCopy();
  int OnEditPaste(PasteMode mode);
  // Transport: Play (the selection, else from the cursor to the end), Pause and Stop.
  void OnPlay();
  // Plays the clipboard's range of its source document; 123, 124, 125 or 122 when it cannot.
  void OnPlayClipboard();
  // Records from the first frame on until Stop, or by itself after 499 blocks.
  void OnRecord();
  static constexpr std::uint32_t kRecordLastIndex = 500;
  void OnPause();
  void OnStopTransport();
  // An Effects command (32779 ... 32800): the sheet, then the effect or the conversion; answers 0
  // or the message shown (121).
  int OnEffect(unsigned id);
  std::uint16_t PreviewLength() const { return previewLength_; }
  bool TransportIdle() const { return idle_; }
  int BuffersQueued() const { return playback_.QueueAttempts(); }

  bool IsNewDocument() override { return doc_->IsNewDocument(); }
  std::uint32_t FitZoom() override { return fitZoom_.load(); }
  CAudioSequence& Sequence() override { return *doc_->GetSequence(); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BindCommands();
  void BindClipboardCommands();
  void WithdrawClipboardRecord();
  void BindTransportCommands();
  void BindEffectCommands();
  std::uint16_t previewLength_ = 5;
  void OnOutputDone(WaveHeader* header);
  // Frames start..end-1 of `seq`, or from start to its end; the timer moves the play line.
  void StartPlayback(CAudioSequence& seq, std::uint32_t start, std::optional<std::uint32_t> end, bool timer);
  void EndTransport();
  void ResetMeter();
  void OnInputDone(WaveHeader* header);
  void EndRecording();
  bool active_ = false, idle_ = true, playSelection_ = false;
  std::uint32_t playStart_ = 0, playEnd_ = 0, lastQueued_ = 0;
  int inFlight_ = 0;  // recording's buffers out
  PlaybackBuffers playback_;
  QTimer* playTimer_ = nullptr;
  CLevelMeterBar* meter_ = nullptr;
  CAudioSequence* playing_ = nullptr;  // the document the meter reads; null when not fed
  std::uint32_t handle_ = 0;           // this window in the process's handle table, for clipboard records
  void FitRatioPane(const QString& text);
  bool background_;
  ProgressService* progress_ = nullptr;
  std::unique_ptr<CWAVEDoc> doc_;
  CLowResPyramid pyramid_;
  std::unique_ptr<WaveViewState> state_;
  CWAVEView* view_;
  COverviewWnd* overview_;
  CTimeRuler* ruler_;
  CZoomSlider* zoom_;
  QScrollBar* scroll_;
  QLabel *start_, *size_, *cursor_, *ratio_;
  std::atomic<std::uint32_t> fitZoom_{1};
};

class CMainFrame : public QMainWindow, public ProgressService, public ui::CCmdTarget, public ui::CommandRoute {
  Q_OBJECT
 public:
  explicit CMainFrame(const CWAVESettings& settings);
  ~CMainFrame() override;  // closes the document windows while it is still a frame
  static constexpr const char* kBarLayoutEntry = "BarLayout";
  // Adds a document window a third of the client height tall.
  CWAVEMDIChildWnd* AddDocument(std::unique_ptr<CWAVEDoc> doc);
  CWAVEMDIChildWnd* ActiveChild() const;
  void UpdatePanes();
  CLevelMeterBar* GetLevelMeter() const { return meter_; }
  QMdiArea* mdiArea() const { return mdi_; }
  // The width the views size their display to: the screen's available width unless set.
  void SetDisplayWidth(int w) { displayWidth_ = w; }
  ui::CommandBars& commandBars() { return *bars_; }
  // Routing: the active document window, the frame, then the application's target if set.
  std::vector<ui::CCmdTarget*> commandTargets() override;
  void SetAppTarget(ui::CCmdTarget* target) { appTarget_ = target; }
  // Fills the File menu's recent-file entries; run now, whenever the menu changes and before it opens.
  void SetFileMenuHook(std::function<void(ui::CommandBars&, QMenu* file)> hook);
  // Files dropped on the frame (from a file manager) go here, each a path, in the order dropped;
  // without a handler the frame takes no drops.
  void SetDropHandler(std::function<void(const QString& path)> handler);
  // Runs the update handlers of the bars' commands at once.
  void RefreshCommands();
  // The document windows' and the frame's titles, after the documents' names.
  void UpdateTitles();
  void SaveBarLayout();
  void LoadBarLayout();

  void BeginProgress(std::uint32_t steps) override;
  void StepProgress() override;
  void EndProgress() override;
  bool ContinueFlag() override { return continue_; }
  bool PumpMessages() override;
  bool Busy() const override { return busy_; }
  void AllowStop(bool allow) override;
  bool StopAllowed() const { return stopAllowed_; }
  void OnStop();  // 59395
  bool QuitRequested() const { return quit_; }
  // The menu of resource 128 without a document window, 129 with one.
  void SetMenuFor(CWAVEMDIChildWnd* child);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // A document window at its working size: two thirds of the client area wide, a third high.
  void placeDocumentWindow(QMdiSubWindow* sub);
  void BindPanes();
  void BindFrameCommands();
  ui::CommandBars* bars_;
  ui::CCmdTarget* appTarget_ = nullptr;
  std::function<void(ui::CommandBars&, QMenu*)> fileMenuHook_;
  std::function<void(const QString&)> dropHandler_;
  QMetaObject::Connection fileMenuShown_;  // the File menu now on the bar, before it opens
  void hookFileMenu();
  QTimer* idle_;
  CProgressStatusBar* status_;
  bool quit_ = false;
  const CWAVESettings& settings_;
  QMdiArea* mdi_;
  CLevelMeterBar* meter_;
  const ui::MenuDef* menu_ = nullptr;
  QPushButton* stop_;
  bool stopAllowed_ = true;
  QProgressBar* progress_;
  bool continue_ = true;
  bool busy_ = false;
  int displayWidth_ = 0;
};

}  // namespace waveedit
