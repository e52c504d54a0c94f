/*
 * Shows the audio tracks of the document's first session in a list and turns menu commands,
 * in-place editing, the clipboard and drag and drop into operations on that document. The document
 * owns the tracks; rows hold bare pointers, so a row must be emptied or rebuilt once its track is
 * gone. Changes made elsewhere arrive through OnUpdate, which refills the list. Where this view
 * has already removed its rows it notifies the other views only; otherwise it updates all of them,
 * itself included. Tracks put into `reselect_` before such an update are selected by the rebuild.
 */
#include "apps/discforge/audioview/master_view.h"

#include "apps/discforge/audioview/prerecord.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QUrl>

#include "apps/discforge/audioview/audio_document.h"
#include "apps/discforge/audioview/prerecord.h"
#include "apps/discforge/audioview/track_drop_source.h"
#include "apps/discforge/audioview/track_list_box.h"
#include "apps/discforge/audioview/track_list_model.h"
#include "apps/discforge/audioview/track_title_edit.h"
#include "apps/discforge/audioview/track_transfer.h"
#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/cue_card.h"
#include "model/engine/audio_resource.h"
#include "model/engine/audio_services.h"
#include "model/engine/cd_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/preferences/profile_store.h"
#include "ui/core/clock.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace discforge::audioview {

namespace {

// The string id of the Audio Tracks cue card.
constexpr unsigned kCueCardText = 123;
constexpr unsigned kAskDelete = 135;
constexpr unsigned kPasteFull = 94;
constexpr unsigned kNotAWavName = 139;
constexpr unsigned kImportedSession = 190;
constexpr unsigned kMoveHere = ID_TRACK_MOVE_HERE, kCopyHere = ID_TRACK_COPY_HERE, kCancelDrop = ID_TRACK_DROP_CANCEL;
// Least time between two scroll steps in the same direction while a drag rests near an edge.
constexpr std::uint32_t kScrollStepMs = 40;

QString trackListMime() { return QString::fromLatin1(kTrackListFormat); }

// One runner shared by all views, made on first use. While it is empty, menus run through
// QMenu::exec.
CMasterView::PopupRunner& popupRunner() {
  static CMasterView::PopupRunner runner;
  return runner;
}

// Gates both pre-record commands, which are disabled without a player or a drive.
bool hasPlayerBackend() {
  const engine::CdPlayer* player = engine::CurrentAudioServices().player;
  return player && player->HasDrive();
}

// Null when the track has no CD source. Later CD sources are not looked at.
const engine::CDResource* firstCdSource(const engine::TrackDescriptor& t) {
  for (int i = 0; i < t.GetSourceCount(); ++i)
    if (auto* cd = dynamic_cast<const engine::CDResource*>(t.GetSourceAt(i))) return cd;
  return nullptr;
}

// False for a track without sources.
template <typename Pred>
bool anySource(const engine::TrackDescriptor& t, Pred pred) {
  for (int i = 0; i < t.GetSourceCount(); ++i)
    if (pred(t.GetSourceAt(i))) return true;
  return false;
}

// Not the opposite of isPreRecordedCd: a WAV source fails both tests.
bool isUnrecordedCd(const engine::TrackResource* s) {
  auto* cd = dynamic_cast<const engine::CDResource*>(s);
  return cd && !cd->IsPreRecorded();
}

bool isPreRecordedCd(const engine::TrackResource* s) {
  auto* cd = dynamic_cast<const engine::CDResource*>(s);
  return cd && cd->IsPreRecorded();
}

}  // namespace

void CMasterView::setPopupRunner(PopupRunner runner) { popupRunner() = std::move(runner); }

CMasterView::CMasterView(QWidget* parent) : CView(parent), dropSource_(std::make_unique<CTrackDropSource>(this)) {
  setObjectName(QStringLiteral("CMasterView"));
  list_ = new CAudioTrackListBox(this);
  list_->SetOwnerView(this);
  metrics_ = TrackItemMetrics::Standard();
  list_->setItemDelegate(new TrackItemDelegate(this));
  list_->show();
  setFocusProxy(list_);
  setAcceptDrops(true);
  bindCommands();
}

// The editor and the cue card go while the members still exist: deleting the card writes to
// `cueCard_`, which would be gone by the time the base class deletes its child widgets. The list
// is such a child and outlives this body, so it is cut off from its owner first.
CMasterView::~CMasterView() {
  delete editor_;
  delete cueCard_;
  list_->SetOwnerView(nullptr);
}

// Null without a document, or when the document does not implement AudioDocument; callers have to
// test it.
AudioDocument* CMasterView::audioDocument() const { return dynamic_cast<AudioDocument*>(GetDocument()); }

int CMasterView::profileInt(const char* section, const char* entry, int def) const {
  AudioDocument* doc = audioDocument();
  preferences::ProfileStore* p = doc ? doc->profile() : nullptr;
  return p ? p->getInt(section, entry, def) : def;
}

// A null second argument runs the command. makeContextMenu passes a CCmdUI to the same OnCmdMsg to
// ask whether the command is enabled.
void CMasterView::SendCommand(unsigned id) {
  if (commandSink_)
    commandSink_(id);
  else
    OnCmdMsg(id, nullptr);
}

// ---- the list and the document

void CMasterView::resizeEvent(QResizeEvent* e) {
  CView::resizeEvent(e);
  list_->setGeometry(rect());
  if (cueCard_) cueCard_->Reposition();
}

void CMasterView::focusInEvent(QFocusEvent* e) {
  CView::focusInEvent(e);
  list_->setFocus();
}

void CMasterView::RebuildList() {
  TrackListModel* model = list_->trackModel();
  // Only compared, never followed: the track may be gone from the document already.
  const engine::TrackDescriptor* caretWas = caretTrack();
  // From here until the loop ends the list is only partly filled, and the old rows with their
  // pointers are gone.
  model->clear();
  AudioDocument* doc = audioDocument();
  for (int i = 0; doc && i < doc->GetTrackCount(); ++i) {
    engine::TrackDescriptor* t = doc->GetTrack(i);
    // Data tracks get no row, so a row number can differ from the track's session index: with data
    // at 0 and audio at 1 and 2, the rows are 0 and 1. InsertWavTrack translates back.
    if (!t || t->trackType() != 0) continue;
    model->append(TrackListItem{t, 0, 0});
    if (reselect_.count(t))
      list_->selectionModel()->select(model->index(model->rowCount() - 1), QItemSelectionModel::Select);
  }
  // Emptied after one use, so no pointer to a track deleted later stays behind and the next
  // rebuild does not select these again.
  reselect_.clear();
  // A reset leaves no current row, and the list only takes one when it gains the focus: a list
  // rebuilt while it has the focus would leave Track > Properties and CD Plus Info with no track to
  // act on. The caret stays on its track, else goes to the first, as a list box's caret does.
  const int row = caretWas ? model->rowOf(caretWas) : -1;
  list_->setCaret(row >= 0 ? row : 0);
}

void CMasterView::OnUpdate(ui::CView* sender, long hint, platform::CObject*) {
  // This view already changed its own rows before notifying the others.
  if (sender == this) return;
  // The hint bits are tested in order and the first match wins: 1, or no hint at all, rebuilds; 2
  // repaints; 4 empties the list. A hint of 3 therefore rebuilds without a separate repaint.
  if (hint == 0 || (hint & 1)) {
    RebuildList();
  } else if (hint & 2) {
    list_->viewport()->update();
  } else if (hint & 4) {
    // Drops every track pointer the list and the pending selection hold.
    list_->trackModel()->clear();
    reselect_.clear();
  }
  updateCueCard();
}

// The card is shown only over an empty list, and unless the profile turns cue cards off. It
// receives the address of `cueCard_`, through which its deletion resets the pointer.
void CMasterView::updateCueCard() {
  if (list_->count() > 0) {
    delete cueCard_;  // clears cueCard_
    return;
  }
  if (!cueCard_ && profileInt("Settings", "bCueCards", 1) != 0)
    new dataview::CCueCardWnd(this, kCueCardText, &cueCard_);
}

// Naming this view as the sender makes its own OnUpdate return at once.
void CMasterView::updateOthers(long hint) {
  if (GetDocument()) GetDocument()->UpdateAllViews(this, hint);
}

std::vector<engine::TrackDescriptor*> CMasterView::selectedTracks() const {
  std::vector<engine::TrackDescriptor*> out;
  for (int row : list_->selectedRows())
    if (const TrackListItem* it = list_->trackModel()->item(row); it && it->track) out.push_back(it->track);
  return out;
}

engine::TrackDescriptor* CMasterView::caretTrack() const {
  const TrackListItem* it = list_->trackModel()->item(list_->caret());
  return it ? it->track : nullptr;
}

// `rows` must be ascending. Removal runs from the back so the remaining numbers stay valid: for
// rows 1 and 3, taking 1 first would move 3 to 2. Painting is held back until all are gone.
void CMasterView::removeRows(const std::vector<int>& rows, int caretRow) {
  list_->setUpdatesEnabled(false);
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) list_->trackModel()->removeAt(*r);
  list_->setUpdatesEnabled(true);
  list_->setCaret(caretRow);
}

// ---- commands

void CMasterView::bindCommands() {
  // Counts anew at every call, since the rules below run long after binding.
  auto selected = [this] { return list_->selectedRows().size(); };
  auto enableIf = [this](unsigned id, std::function<bool()> rule) {
    onUpdate(id, [rule = std::move(rule)](ui::CCmdUI& cmd) { cmd.Enable(rule()); });
  };
  onCommand(ID_ADD_TRACKS, [this] { OnAddTracks(); });
  enableIf(ID_ADD_TRACKS, [] { return true; });
  // Both ids share one handler, which also serves an open in-place editor.
  for (unsigned id : {ID_TRACK_DELETE, ID_EDIT_CLEAR}) {
    onCommand(id, [this] { OnDeleteTracks(); });
    enableIf(id, [selected] { return selected() >= 1; });
  }
  onCommand(ID_TRACK_PLAY, [this] { OnPlay(); });
  enableIf(ID_TRACK_PLAY, [selected] { return selected() >= 1; });
  onCommand(ID_TRACK_PROPERTIES, [this] { OnTrackProperties(); });
  // Acts on the caret's track, so a non-empty list is enough and no selection is needed.
  enableIf(ID_TRACK_PROPERTIES, [this] { return list_->count() > 0; });
  onCommand(ID_CD_PLUS_INFO, [this] { OnCDPlusInfo(); });
  enableIf(ID_CD_PLUS_INFO, [this] {
    AudioDocument* doc = audioDocument();
    return list_->count() > 0 && doc && doc->disc().GetDiscType() == engine::kDiscCdPlus;
  });
  onCommand(ID_MERGE_TRACKS, [this] { OnMergeTracks(); });
  enableIf(ID_MERGE_TRACKS, [selected] { return selected() >= 2; });
  onCommand(ID_SPLIT_TRACKS, [this] { OnSplitTracks(); });
  enableIf(ID_SPLIT_TRACKS, [this] {
    for (engine::TrackDescriptor* t : selectedTracks())
      if (t->GetSourceCount() > 1) return true;
    return false;
  });
  onCommand(ID_TRACK_RENAME, [this] { BeginInPlaceEdit(1); });
  enableIf(ID_TRACK_RENAME, [selected] { return selected() == 1; });
  onCommand(ID_EDIT_TRACK_PAUSE, [this] { BeginInPlaceEdit(2); });
  // Depends on the disc's disc-at-once setting alone; BeginInPlaceEdit itself insists on exactly
  // one selected row.
  enableIf(ID_EDIT_TRACK_PAUSE, [this] {
    AudioDocument* doc = audioDocument();
    return doc && doc->disc().GetUseDiscAtOnce();
  });
  onCommand(ID_PRERECORD_TO_WAV, [this] { OnPreRecordToWave(); });
  enableIf(ID_PRERECORD_TO_WAV, [this] {
    if (!hasPlayerBackend()) return false;
    for (engine::TrackDescriptor* t : selectedTracks())
      if (anySource(*t, isUnrecordedCd)) return true;
    return false;
  });
  onCommand(ID_PRERECORD_TO_CACHE, [this] { OnPreRecordToCache(); });
  // One selected track whose first CD source is not yet cached is enough. The lookup uses disc
  // signature, track number and length together.
  enableIf(ID_PRERECORD_TO_CACHE, [this] {
    engine::MusicCache* cache = engine::EnabledMusicCache();
    if (!cache || !hasPlayerBackend()) return false;
    for (engine::TrackDescriptor* t : selectedTracks()) {
      const engine::CDResource* cd = firstCdSource(*t);
      if (cd && !cache->FindTrack(cd->GetDiscSignature(), cd->GetTrackNumber(), cd->GetCdLength())) return true;
    }
    return false;
  });
  onCommand(ID_EDIT_WAV_FILE, [this] { OnEditWaveFile(); });
  // The caret can stand on an unselected row, so both are tested; OnEditWaveFile repeats the
  // check.
  enableIf(ID_EDIT_WAV_FILE, [this] {
    const engine::TrackDescriptor* t = caretTrack();
    if (!t || !list_->isItemSelected(list_->caret())) return false;
    return anySource(*t, [](const engine::TrackResource* s) {
      return dynamic_cast<const engine::WAVResource*>(s) != nullptr || isPreRecordedCd(s);
    });
  });
  onCommand(ID_UNLINK_PRERECORDED, [this] { OnUnlinkPreRecorded(); });
  enableIf(ID_UNLINK_PRERECORDED, [this] {
    for (engine::TrackDescriptor* t : selectedTracks())
      if (anySource(*t, isPreRecordedCd)) return true;
    return false;
  });
  onCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
  enableIf(ID_EDIT_COPY, [selected] { return selected() >= 1; });
  onCommand(ID_EDIT_CUT, [this] { OnEditCut(); });
  enableIf(ID_EDIT_CUT, [selected] { return selected() >= 1; });
  onCommand(ID_EDIT_PASTE, [this] { OnEditPaste(); });
  enableIf(ID_EDIT_PASTE, [this] { return clipboardHasTracks(); });
  bindPrintCommands();
}

// Looks at the offered formats only. Whether the bytes can be read or the files are WAV files
// shows at paste time.
bool CMasterView::clipboardHasTracks() const {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  return data && (data->hasFormat(QString::fromLatin1(kTrackListFormat)) || data->hasUrls());
}

void CMasterView::OnAddTracks() {
  AudioDocument* doc = audioDocument();
  if (!doc) return;
  // A session imported from the disc takes no audio tracks, so the user is told before the sheet
  // opens.
  const engine::SesnDescriptor* first = doc->disc().GetFirstSession();
  if (first && first->IsFSysImported()) {
    ui::AfxMessageBox(kImportedSession, ui::MB_ICONSTOP);
    return;
  }
  doc->OpenAddTracksSheet(0);
}

void CMasterView::OnDeleteTracks() {
  AudioDocument* doc = audioDocument();
  const std::vector<int> rows = list_->selectedRows();
  // While a name or pause is being edited, Delete belongs to the text: the key is passed to the
  // editor and no track is touched.
  if (editor_) {
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(editor_, &del);
    return;
  }
  if (!doc || rows.empty()) return;
  if (ui::AfxMessageBox(kAskDelete, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES) return;
  // Playback must end before the tracks it may be using are destroyed.
  doc->ClosePreviewWindow();
  for (int row : rows) {
    TrackListItem* it = list_->trackModel()->item(row);
    // The document destroys the track here, so the row is blanked right after and holds no dead
    // pointer until removeRows takes it out.
    doc->DeleteTrack(it->track);
    *it = TrackListItem{};
  }
  // The caret lands on the first deleted position: after deleting rows 2 and 4 it is on row 2.
  removeRows(rows, rows.front());
  // updateOthers skips this view, so its cue card has to be brought back here.
  if (list_->count() == 0) updateCueCard();
  updateOthers(1);
}

void CMasterView::OnPlay() {
  AudioDocument* doc = audioDocument();
  if (!doc) return;
  // Ends a running preview once, before the selected tracks are handed over in list order.
  doc->ClosePreviewWindow();
  for (engine::TrackDescriptor* t : selectedTracks()) doc->PreviewTrack(t);
}

void CMasterView::OnPreRecordToWave() {
  // The layout counts as modified, and the rows are repainted, only when the call reports success.
  if (PreRecordToWaveFiles(selectedTracks(), this)) {
    if (GetDocument()) GetDocument()->SetModifiedFlag();
    list_->viewport()->update();
  }
}

void CMasterView::OnPreRecordToCache() { (void)PreRecordToMusicCache(selectedTracks()); }

void CMasterView::OnUnlinkPreRecorded() {
  if (UnlinkPreRecorded(selectedTracks()) && GetDocument()) GetDocument()->SetModifiedFlag();
}

void CMasterView::OnEditWaveFile() {
  if (list_->isItemSelected(list_->caret())) EditWaveFile(caretTrack(), this);
}

void CMasterView::OnTrackProperties() {
  AudioDocument* doc = audioDocument();
  if (engine::TrackDescriptor* t = caretTrack(); doc && t) doc->ShowTrackProperties(t);
}

void CMasterView::OnCDPlusInfo() {
  AudioDocument* doc = audioDocument();
  if (engine::TrackDescriptor* t = caretTrack(); doc && t) doc->EditCDPlusTrackInfo(t);
}

// Folds the later selected tracks into the first one and joins the names: "A", "B" and "C" become
// one track "A / B / C".
void CMasterView::OnMergeTracks() {
  AudioDocument* doc = audioDocument();
  const std::vector<int> rows = list_->selectedRows();
  if (!doc || rows.size() < 2) return;
  engine::TrackDescriptor* kept = list_->trackModel()->item(rows.front())->track;
  std::string name = kept->GetName();
  for (std::size_t i = 1; i < rows.size(); ++i) {
    TrackListItem* it = list_->trackModel()->item(rows[i]);
    // The name must be read before MergeTracks, which removes the track it belongs to.
    name += " / " + it->track->GetName();
    doc->MergeTracks(kept, it->track);
    *it = TrackListItem{};
  }
  kept->SetName(name);
  // The first selected row stays, since its track was kept; only the merged ones lose their rows.
  removeRows(std::vector<int>(rows.begin() + 1, rows.end()), rows.front());
  updateOthers(1);
}

void CMasterView::OnSplitTracks() {
  AudioDocument* doc = audioDocument();
  if (!doc) return;
  bool split = false;
  for (engine::TrackDescriptor* t : selectedTracks())
    if (t->GetSourceCount() > 1 && doc->SplitTrack(t)) split = true;
  // The new tracks have no rows yet, so this view must rebuild too: no sender is named. Without
  // any successful split nothing is updated.
  if (split) GetDocument()->UpdateAllViews(nullptr, 1);
}

// Offers the tracks both as readable text for other programs and in the transfer format that
// OnEditPaste reads. The clipboard takes ownership of the data object. Without a selection its old
// content stays.
void CMasterView::OnEditCopy() {
  const std::vector<engine::TrackDescriptor*> tracks = selectedTracks();
  if (tracks.empty()) return;
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(TrackListText(tracks)));
  const std::vector<std::uint8_t> bytes = WriteTrackTransfer(tracks);
  data->setData(trackListMime(), QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  QApplication::clipboard()->setMimeData(data);
}

// The copy has to come first, while the tracks exist. Answering No to the delete question leaves
// them in place, but the clipboard already holds the copy.
void CMasterView::OnEditCut() {
  OnEditCopy();
  OnDeleteTracks();
}

void CMasterView::OnEditPaste() {
  AudioDocument* doc = audioDocument();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!doc || !data) return;
  // The view's own format wins over file names when both are offered.
  if (data->hasFormat(trackListMime())) {
    const QByteArray bytes = data->data(trackListMime());
    std::vector<std::unique_ptr<engine::TrackDescriptor>> tracks;
    if (!bytes.isEmpty() &&
        ReadTrackTransfer(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())), tracks)) {
      for (auto& t : tracks) {
        // Taken beforehand because a successful AppendTrack empties `t`.
        engine::TrackDescriptor* raw = t.get();
        // Tracks already added stay. With room for one more, the first of three is added, the
        // second brings up a single message and the third is not tried.
        if (doc->AppendTrack(t) != 1) {
          // The rest of the list is discarded with `tracks`.
          ui::AfxMessageBox(kPasteFull, ui::MB_ICONEXCLAMATION);
          break;
        }
        reselect_.insert(raw);
      }
    }
  } else if (data->hasUrls()) {
    // Addresses that are not local files are passed over, while a wrong extension or a failed add
    // ends the loop. Files added before that remain.
    for (const QUrl& url : data->urls()) {
      if (!url.isLocalFile()) continue;
      const QString name = url.toLocalFile();
      // The name is converted to the file system's encoding for the engine; the message keeps the
      // readable form.
      const std::string path = QFile::encodeName(name).toStdString();
      if (QFileInfo(name).suffix().compare(QStringLiteral("wav"), Qt::CaseInsensitive) != 0) {
        ui::messageBox(kNotAWavName, {name}, ui::MB_ICONEXCLAMATION);
        break;
      }
      if (AddWavTrack(path) != 0) break;
    }
  } else {
    return;
  }
  GetDocument()->UpdateAllViews(nullptr, 1);
}

// Mode 1 edits the title and mode 2 the pause; mode 0 chooses by the last mouse position, the
// upper half of the row for the title and the lower half for the pause. Where no editor fits the
// request, the properties open instead.
void CMasterView::BeginInPlaceEdit(int mode) {
  emit inPlaceEditRequested(mode);
  AudioDocument* doc = audioDocument();
  const int row = list_->caret();
  const TrackListItem* item = list_->trackModel()->item(row);
  if (!doc || list_->selectedRows().size() != 1 || !item || !item->track) return;
  const QRect vr = list_->visualRect(list_->trackModel()->index(row));
  // Edges as the item rectangle gives them: right and bottom exclusive.
  const int left = vr.left(), top = vr.top(), right = vr.left() + vr.width(), bottom = vr.top() + vr.height();
  const QPoint mouse = list_->lastMousePosition();
  // The name column starts behind the number and time columns. With less than about 15 pixels left
  // for it, or the mouse not to the right of it, there is no in-place editing.
  const int a = metrics_.numberWidth + metrics_.timeWidth + 4;
  if (!(a < right - 15 && a < mouse.x())) return OnTrackProperties();
  const int half = top + (bottom - top) / 2;
  const QFontMetrics fn(metrics_.normal);
  // Row rectangles are in viewport coordinates but the editor is a child of the view, so they are
  // shifted by this offset.
  const QPoint origin = list_->viewport()->mapTo(this, QPoint(0, 0));
  if (mode == 1 || (mode == 0 && top < mouse.y() && mouse.y() < half)) {
    // For a row from 0 to 40, t is 2 and b is 21; widened by 3 pixels each way, the editor covers
    // y from -1 to 23.
    const int l = left + a, t = top + 2, b = t + (bottom - t) / 2;
    const int w = fn.horizontalAdvance(QString::fromStdString(item->track->GetName())) + 25;
    // The editor starts as wide as the name plus 25 pixels but stops at the row's edge: with l
    // 100, a 60-pixel name ends at 185, or at 150 if the row ends there. The room up to that edge
    // goes along as the maximum width.
    const int r = l + w < right ? l + w : right;
    return OpenTitleEditor(row, QRect(QPoint(l, t - 3), QPoint(r - 1, b + 3 - 1)).translated(origin), right - l);
  }
  // A pause can be edited only for a disc written disc-at-once.
  if (!doc->disc().GetUseDiscAtOnce()) return OnTrackProperties();
  if (mode == 2 || (mode == 0 && half < mouse.y() && mouse.y() < bottom)) {
    const int l = item->pauseTextX - 2, t = half - 1, b = bottom;
    // Measured with the format openEditor fills in, padded to three characters, so the box fits
    // its text.
    const int w = fn.horizontalAdvance(QString::asprintf("%-3d", int(item->track->reservedWord1()))) + 25;
    const int r = l + w < right ? l + w : right;
    return OpenPauseEditor(row, QRect(QPoint(l, t - 3), QPoint(r - 1, b + 3 - 1)).translated(origin), right - l);
  }
  // Reached in mode 0 when the mouse is outside both halves or exactly on the line between them.
  OnTrackProperties();
}

void CMasterView::OnListDoubleClick() {
  emit listDoubleClicked();
  if (QApplication::keyboardModifiers() & Qt::ShiftModifier)
    OnPlay();
  else
    OnTrackProperties();
}

// openEditor numbers its modes 0 for title and 1 for pause, unlike BeginInPlaceEdit with 1 and 2.
void CMasterView::OpenTitleEditor(int row, const QRect& rect, int maxWidth) { openEditor(row, rect, maxWidth, 0); }

void CMasterView::OpenPauseEditor(int row, const QRect& rect, int maxWidth) { openEditor(row, rect, maxWidth, 1); }

void CMasterView::closeEditor() {
  if (!editor_) return;
  CTrackTitleEdit* old = editor_;
  // Cleared before Commit, so a call to OnInPlaceEditDone in the meantime finds no editor and
  // returns.
  editor_ = nullptr;
  // A replaced editor's text is kept when it can be; a blank title gets its old name back.
  if (!old->finished() && old->Commit() != 1 && old->mode() == CTrackTitleEdit::title)
    if (const TrackListItem* it = list_->trackModel()->item(old->row()); it && it->track)
      it->track->SetName(old->initialText());
  old->releaseMouse();
  old->hide();
  // Deleted later rather than now, because the call may come from within one of the editor's own
  // events.
  old->deleteLater();
}

void CMasterView::openEditor(int row, const QRect& rect, int maxWidth, int mode) {
  // Must precede reading the track: an editor already open on this row has blanked the name, and
  // closing it puts a name back.
  closeEditor();
  const TrackListItem* item = list_->trackModel()->item(row);
  if (!item || !item->track) return;
  auto* e = new CTrackTitleEdit(this, row, mode == 0 ? CTrackTitleEdit::title : CTrackTitleEdit::pause, maxWidth);
  editor_ = e;
  QString text;
  if (mode == 0) {
    // Read before the next line empties the name. From then on the track is nameless until a
    // commit or closeEditor restores one.
    text = QString::fromStdString(item->track->GetName());
    item->track->SetName(std::string());  // the title line stays empty while the editor is open
  } else {
    text = QString::asprintf("%-3d", int(item->track->reservedWord1()));
  }
  e->setFont(metrics_.normal);
  e->setFrame(true);
  e->setGeometry(rect);
  e->setText(text);
  e->selectAll();
  e->setReadOnly(false);
  e->show();
  e->raise();
  list_->viewport()->update();
  e->setFocus();
  // Sends all mouse events to the editor, clicks outside it included. Both ways of closing it
  // release the mouse again.
  e->grabMouse();
}

// Only takes the editor away and repaints; unlike closeEditor it neither commits the text nor
// restores a name.
void CMasterView::OnInPlaceEditDone() {
  if (!editor_) return;
  CTrackTitleEdit* old = editor_;
  editor_ = nullptr;
  old->releaseMouse();
  old->hide();
  old->deleteLater();
  list_->viewport()->update();
}

// ---- adding WAV files

int CMasterView::finishAdd(int code, engine::TrackDescriptor* added, const std::string& path) {
  // `code` is 0 for success or the string id of the reason, which is shown with the path as its
  // argument.
  if (code == 0) {
    list_->clearSelection();
    reselect_.insert(added);
  } else {
    ui::messageBox(unsigned(code), {QString::fromStdString(path)}, ui::MB_ICONEXCLAMATION);
  }
  // Runs after `reselect_` was filled, so the rebuild selects the new track and gives it a row for
  // the caret below.
  if (GetDocument()) GetDocument()->UpdateAllViews(nullptr, 1);
  // The caret goes with the selection to the new track.
  if (code == 0) list_->setCaret(list_->trackModel()->rowOf(added));
  return code;
}

int CMasterView::AddWavTrack(const std::string& path) {
  AudioDocument* doc = audioDocument();
  // Without a document this returns the "not a WAV file" code but shows no message.
  if (!doc) return 60;
  engine::TrackDescriptor* added = nullptr;
  const int code = doc->AddWaveTrack(path, &added);
  return finishAdd(code, added, path);
}

int CMasterView::InsertWavTrack(const std::string& path) {
  AudioDocument* doc = audioDocument();
  const int mark = list_->GetInsertionPosition();
  // Without a mark, or with one behind the last row, the file is appended.
  if (!doc || mark < 0 || mark >= list_->count()) return AddWavTrack(path);
  // The mark is a list position; data tracks before it take session places too.
  int index = mark;
  const engine::TrackDescriptor* before = list_->trackModel()->item(mark)->track;
  // With data at session index 0 and audio at 1 and 2, mark 1 stands for index 2.
  for (int i = 0; i < doc->GetTrackCount(); ++i)
    if (doc->GetTrack(i) == before) index = i;
  engine::TrackDescriptor* added = nullptr;
  const int code = doc->InsertWaveTrack(path, &added, index);
  finishAdd(code, added, path);
  // After the rebuild, so the mark may reach the item that now follows the new one.
  if (code == 0) list_->SetInsertionMark(mark + 1);
  return code;
}

// ---- context menu and drag

QMenu* CMasterView::makeContextMenu(QWidget* parent) {
  // An entry without text is a separator.
  static const std::pair<unsigned, const char*> items[] = {{ID_TRACK_PLAY, "Pl&ay"},
                                                           {0, nullptr},
                                                           {ID_EDIT_CUT, "Cu&t"},
                                                           {ID_EDIT_COPY, "&Copy"},
                                                           {ID_EDIT_PASTE, "&Paste"},
                                                           {ID_TRACK_DELETE, "&Delete"},
                                                           {0, nullptr},
                                                           {ID_MERGE_TRACKS, "&Merge Tracks"},
                                                           {ID_SPLIT_TRACKS, "&Split Tracks"},
                                                           {ID_TRACK_RENAME, "&Rename"},
                                                           {ID_EDIT_TRACK_PAUSE, "Ed&it track pause"},
                                                           {0, nullptr},
                                                           {ID_PRERECORD_TO_WAV, "Pre-record to &WAV file..."},
                                                           {ID_PRERECORD_TO_CACHE, "Pre-record to &Music Cache"},
                                                           {ID_EDIT_WAV_FILE, "&Edit WAV file"},
                                                           {ID_UNLINK_PRERECORDED, "&Unlink Pre-recorded WAV file"},
                                                           {0, nullptr},
                                                           {ID_TRACK_PROPERTIES, "&Properties"}};
  // Index of "Edit track pause" in the table, separators counted. It must be adjusted when entries
  // are added or removed above it.
  constexpr int kPausePosition = 10;
  const bool withPause = profileInt("Settings", "bUseDiscAtOnce", 0) != 0;
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("_audio_"));
  int position = 0;
  for (auto [id, text] : items) {
    // Counts before any skip, so `position` stays in step with the table.
    if (position++ == kPausePosition && !withPause) continue;
    if (!text) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromLatin1(text));
    a->setData(id);
    // Asks the rules from bindCommands, so the menu and the other command sources agree on what is
    // enabled.
    ui::CCmdUI cmd(id);
    OnCmdMsg(id, &cmd);
    a->setEnabled(cmd.enabled());
  }
  return menu;
}

void CMasterView::ShowContextMenu(const QPoint& global) {
  std::unique_ptr<QMenu> menu(makeContextMenu(this));
  QAction* chosen = popupRunner() ? popupRunner()(*menu, global) : menu->exec(global);
  // Nothing is chosen when the menu is dismissed. The command runs while the menu still exists,
  // since `chosen` belongs to it.
  if (chosen && chosen->isEnabled()) SendCommand(chosen->data().toUInt());
}

Qt::DropAction CMasterView::StartDrag(bool rightButton) {
  // Remembered so that a move dropped on this view can delete the originals.
  dragList_ = selectedTracks();
  if (dragList_.empty()) return Qt::IgnoreAction;
  auto* drag = new QDrag(list_);
  auto* data = new QMimeData;
  const std::vector<std::uint8_t> bytes = WriteTrackTransfer(dragList_);
  data->setData(trackListMime(), QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  drag->setMimeData(data);
  // Reset before Exec, which returns only after the drag is over; dropEvent sets it in between.
  dropSeen_ = false;
  rightDrag_ = rightButton;
  Qt::DropAction effect = dropSource_->Exec(*drag, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  // Only a drop this view took counts: elsewhere the drag cancels.
  if (!dropSeen_) effect = Qt::IgnoreAction;
  dropSeen_ = false;
  // Only a drop during this drag may remove them; afterwards they may be gone.
  dragList_.clear();
  // Also clears the mark and scroll state when the drag ended outside the view.
  endDragOver();
  drag->deleteLater();
  return effect;
}

void CMasterView::autoscroll(const QPoint& p) {
  const int itemHeight = std::max(1, list_->sizeHintForRow(0));
  const QRect client = list_->viewport()->rect();
  // The scroll band is a third of a row, or of the viewport when a row is taller than that. Rows
  // of 30 pixels give bands of 10: in a viewport 300 high, y up to 9 scrolls up and y from 290
  // scrolls down.
  const int zone = itemHeight > client.height() + 1 ? (client.height() + 1) / 3 : itemHeight / 3;
  const std::uint32_t now = ui::tickCount();
  auto step = [&](int direction, QAbstractSlider::SliderAction action) {
    // The first step in a direction happens at once; further ones wait until more than 40 ms have
    // passed, however often the mouse moves.
    if (scrollDirection_ != direction || now - scrollTick_ > kScrollStepMs) {
      list_->verticalScrollBar()->triggerAction(action);
      scrollDirection_ = direction;
      scrollTick_ = now;
    }
  };
  if (p.y() <= client.top() + zone - 1) {
    if (list_->verticalScrollBar()->value() > 0) step(-1, QAbstractSlider::SliderSingleStepSub);
  } else if (p.y() >= client.bottom() - zone + 1) {
    const int item = list_->ItemFromPoint(QPoint(0, client.bottom() - 1));
    // Scrolling down stops once the last row has reached the lower edge.
    if (item > 0 && item < list_->count() - 1) step(1, QAbstractSlider::SliderSingleStepAdd);
  } else {
    // Leaving the band forgets the direction, so entering it again scrolls without delay.
    scrollDirection_ = 0;
    scrollTick_ = 0;
  }
}

void CMasterView::dragOver(const QPoint& at) {
  dragOverView_ = true;
  const QPoint inList = list_->viewport()->mapFrom(this, at);
  // Scrolls first, so the mark is placed against the rows as they now stand.
  autoscroll(inList);
  list_->TrackInsertionMark(&inList);
}

// Common end of leaving, dropping and finishing a drag. It also clears `rightDrag_` and
// `dragOverView_`, so dropEvent has to read them before calling it.
void CMasterView::endDragOver() {
  dragOverView_ = false;
  scrollDirection_ = 0;
  scrollTick_ = 0;
  rightDrag_ = false;
  list_->TrackInsertionMark(nullptr);
}

void CMasterView::dragEnterEvent(QDragEnterEvent* e) {
  // Files from the desktop go on to the main frame.
  if (!e->mimeData()->hasFormat(trackListMime())) {
    e->ignore();
    return;
  }
  // Noted on entry because the button is already released when the drop arrives.
  rightDrag_ = (e->buttons() & Qt::RightButton) != 0;
  dragMoveEvent(e);
}

void CMasterView::dragMoveEvent(QDragMoveEvent* e) {
  if (!e->mimeData()->hasFormat(trackListMime())) {
    e->ignore();
    return;
  }
  dragOver(e->position().toPoint());
  e->setDropAction((e->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
  e->accept();
}

void CMasterView::dragLeaveEvent(QDragLeaveEvent*) { endDragOver(); }

QMenu* CMasterView::makeDragDropMenu(QWidget* parent, bool moveOffered) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("_dragdrop_"));
  QAction* move = menu->addAction(QStringLiteral("&Move Here"));
  move->setData(kMoveHere);
  QAction* copy = menu->addAction(QStringLiteral("&Copy Here"));
  copy->setData(kCopyHere);
  menu->addAction(QStringLiteral("&Cancel"))->setData(kCancelDrop);
  // The default follows what the drag offered: copying with Ctrl held, moving otherwise.
  menu->setDefaultAction(moveOffered ? move : copy);
  return menu;
}

std::vector<engine::TrackDescriptor*> CMasterView::insertTracks(
    std::vector<std::unique_ptr<engine::TrackDescriptor>>& tracks, engine::TrackDescriptor* before, bool copy) {
  AudioDocument* doc = audioDocument();
  // Gets one entry per track, null for a refused one, so its positions match those of `dragList_`.
  std::vector<engine::TrackDescriptor*> taken;
  for (auto& t : tracks) {
    engine::TrackDescriptor* raw = t.get();
    // A copy must not share the original's identifier; a moved track keeps its own.
    if (copy) t->SetGuid({});
    // A refused track stays in `tracks` and goes with it: never listed, never selected.
    if (doc->InsertTrack(t, before)) {
      reselect_.insert(raw);
      taken.push_back(raw);
    } else {
      taken.push_back(nullptr);
    }
  }
  return taken;
}

void CMasterView::dropEvent(QDropEvent* e) {
  AudioDocument* doc = audioDocument();
  if (!doc || !e->mimeData()->hasFormat(trackListMime()) || e->mimeData()->hasUrls()) {
    e->ignore();
    return;
  }
  // Saved now, since endDragOver clears the flag before the handler returns.
  const bool over = dragOverView_;
  Qt::DropAction effect = (e->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
  if (rightDrag_) {
    std::unique_ptr<QMenu> menu(makeDragDropMenu(this, effect == Qt::MoveAction));
    const QPoint global = mapToGlobal(e->position().toPoint());
    QAction* chosen = popupRunner() ? popupRunner()(*menu, global) : menu->exec(global, menu->defaultAction());
    // Dismissing the menu gives 0, which counts as Cancel, so nothing is inserted.
    const unsigned id = chosen ? chosen->data().toUInt() : 0;
    effect = id == kMoveHere ? Qt::MoveAction : id == kCopyHere ? Qt::CopyAction : Qt::IgnoreAction;
  }
  if (effect != Qt::IgnoreAction) {
    const QByteArray bytes = e->mimeData()->data(trackListMime());
    std::vector<std::unique_ptr<engine::TrackDescriptor>> tracks;
    if (bytes.isEmpty() ||
        !ReadTrackTransfer(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())), tracks)) {
      GetDocument()->UpdateAllViews(nullptr, 1);
      e->ignore();
      return;
    }
    // Without a row at the mark `before` is null and the tracks are appended.
    const int mark = list_->GetInsertionPosition();
    const TrackListItem* at = list_->trackModel()->item(mark);
    engine::TrackDescriptor* before = at ? at->track : nullptr;
    list_->clearSelection();
    const bool copy = effect == Qt::CopyAction;
    // Inserting comes before deleting because `before` may itself be one of the dragged tracks and
    // has to exist until all are placed.
    const std::vector<engine::TrackDescriptor*> taken = insertTracks(tracks, before, copy);
    // `dragList_` is empty unless this view started the drag, so tracks moved in from elsewhere
    // delete nothing here. If the second of three is refused, only the first and third originals
    // go and the second stays.
    if (!copy && taken.size() == dragList_.size()) {
      // A move of this view's own drag: only the dragged tracks whose copies the session took go.
      for (std::size_t i = 0; i < taken.size(); ++i)
        if (taken[i]) doc->DeleteTrack(dragList_[i]);
      dragList_.clear();
    }
    if (copy) doc->RenumberTrackLines();
    GetDocument()->UpdateAllViews(nullptr, 1);
  }
  // StartDrag reads this once Exec returns and treats the drag as cancelled when it is false.
  dropSeen_ = over;
  endDragOver();
  e->setDropAction(effect);
  e->accept();
}

}  // namespace discforge::audioview
