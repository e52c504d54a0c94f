#pragma once
// CMasterView: the "Audio Tracks" tab. One list of the first session's audio tracks in disc order
// and the commands on them: delete, play, properties, merge, split, rename and pause editing,
// pre-recording, the clipboard, adding WAV files, printing the track list. The view keeps no
// layout data: items point at the document's tracks, every change goes through the document
// (AudioDocument) and the list is rebuilt from it afterwards.
//
// Update hints: 0 or odd rebuilds the list, 2 repaints it, 4 empties it. UI thread only.
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/discforge/audioview/track_item_delegate.h"
#include "ui/core/document.h"

class QAction;
class QMenu;
class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace engine {
class TrackDescriptor;
}

namespace discforge::dataview {
class CCueCardWnd;
}

namespace discforge::audioview {

class AudioDocument;
class CAudioTrackListBox;
class CTrackDropSource;
class CTrackTitleEdit;

inline constexpr char kTrackListFormat[] = "application/x-discforge-tracklist";

class CMasterView : public ui::CView {
  Q_OBJECT
 public:
  explicit CMasterView(QWidget* parent = nullptr);
  ~CMasterView() override;

  CAudioTrackListBox* listBox() const { return list_; }
  CTrackDropSource& dropSource() { return *dropSource_; }
  dataview::CCueCardWnd* cueCard() const { return cueCard_; }
  AudioDocument* audioDocument() const;

  void OnUpdate(ui::CView* sender, long hint, platform::CObject* hintObject) override;
  // Refills the list from the document; tracks in the reselection set come back selected.
  void RebuildList();

  // Adds a WAV file as a new last track (or at the insertion mark) and selects only it. 0, or
  // the string id of the document's reason, which is shown with the path.
  int AddWavTrack(const std::string& path);
  virtual int InsertWavTrack(const std::string& path);

  // The commands (also called without the event loop by automation).
  void OnDeleteTracks();
  void OnPlay();
  void OnTrackProperties();
  void OnCDPlusInfo();
  void OnMergeTracks();
  void OnSplitTracks();
  void OnEditCopy();
  void OnEditCut();
  void OnEditPaste();
  void OnAddTracks();
  void OnPreRecordToWave();
  void OnPreRecordToCache();
  void OnUnlinkPreRecorded();
  void OnEditWaveFile();

  // The list's slow click (mode 0: by where the mouse was last), Rename (1) and pause editing (2):
  // opens the title or pause editor over the caret item, or runs Track properties where neither
  // fits. Announced first (inPlaceEditRequested).
  virtual void BeginInPlaceEdit(int mode);
  // Play with Shift, else Track properties.
  virtual void OnListDoubleClick();
  bool InPlaceEditorOpen() const { return editor_ != nullptr; }
  CTrackTitleEdit* inPlaceEditor() const { return editor_; }
  // Editors over item `row` in view coordinates; an open one is committed (or put back) first.
  void OpenTitleEditor(int row, const QRect& rect, int maxWidth);
  void OpenPauseEditor(int row, const QRect& rect, int maxWidth);
  // The editor committed: it goes away.
  void OnInPlaceEditDone();
  const TrackItemMetrics& itemMetrics() const { return metrics_; }
  // Runs a drag of the selected tracks; the effect (none unless it ended over this view).
  Qt::DropAction StartDrag(bool rightButton);
  // The context menu "_audio_" at a global point; the chosen command goes to SendCommand.
  void ShowContextMenu(const QPoint& global);
  QMenu* makeContextMenu(QWidget* parent);
  // The right-button drop menu "_dragdrop_": Move Here, Copy Here, Cancel.
  QMenu* makeDragDropMenu(QWidget* parent, bool moveOffered);
  // Commands the list raises go through the frame's routing when a sink is set.
  void setCommandSink(std::function<void(unsigned)> sink) { commandSink_ = std::move(sink); }
  void SendCommand(unsigned id);

  // Printing: lines per page and pages for the first session's tracks; one page drawn.
  static constexpr int kLinesPerPage = 56;
  int PageCount() const;
  void OnPrint(QPainter& painter, int page);
  // Prints every page on the printer; false when it could not start.
  bool PrintTo(QPrinter& printer);

  // Tests replace the popup loop: the runner gets the menu and answers the chosen action.
  using PopupRunner = std::function<QAction*(QMenu&, const QPoint&)>;
  static void setPopupRunner(PopupRunner runner);

 signals:
  void inPlaceEditRequested(int mode);
  void listDoubleClicked();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void bindCommands();
  void bindPrintCommands();
  int profileInt(const char* section, const char* entry, int def) const;
  void updateCueCard();
  void updateOthers(long hint);
  std::vector<engine::TrackDescriptor*> selectedTracks() const;
  engine::TrackDescriptor* caretTrack() const;
  // Removes the given rows (ascending) from the highest down and puts the caret on `caretRow`.
  void removeRows(const std::vector<int>& rows, int caretRow);
  bool clipboardHasTracks() const;
  int finishAdd(int code, engine::TrackDescriptor* added, const std::string& path);
  // The drag feedback of a point in view coordinates: autoscroll and the insertion mark.
  void dragOver(const QPoint& at);
  void endDragOver();
  void autoscroll(const QPoint& inList);
  // Inserts transferred tracks before `before` (appends without one); the ones the session takes,
  // in order, with null where it refused one.
  std::vector<engine::TrackDescriptor*> insertTracks(std::vector<std::unique_ptr<engine::TrackDescriptor>>& tracks,
                                                     engine::TrackDescriptor* before, bool copy);

  CAudioTrackListBox* list_ = nullptr;
  dataview::CCueCardWnd* cueCard_ = nullptr;
  std::set<const engine::TrackDescriptor*> reselect_;
  std::vector<engine::TrackDescriptor*> dragList_;  // the tracks of this view's running drag
  std::unique_ptr<CTrackDropSource> dropSource_;
  bool dragOverView_ = false;
  bool dropSeen_ = false;  // this view took the drop of the running drag
  bool rightDrag_ = false;
  int scrollDirection_ = 0;  // -1 up, 0 none, 1 down
  std::uint32_t scrollTick_ = 0;
  std::function<void(unsigned)> commandSink_;
  TrackItemMetrics metrics_;
  CTrackTitleEdit* editor_ = nullptr;
  void openEditor(int row, const QRect& rect, int maxWidth, int mode);
  void closeEditor();
};

}  // namespace discforge::audioview
