// The document window's clipboard commands: Copy puts a record naming this window and its
// selection on the clipboard; Paste and Mix Paste move the named range into this document at the
// cursor. The record is meaningful only inside this process: another process's record, a closed
// window's or a record of another sample format is refused.
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "apps/waveedit/app/command_ids.h"
#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/overview_ruler.h"
#include "apps/waveedit/app/wave_view.h"
#include "platform/core/handle_table.h"
#include "ui/core/message_box.h"

namespace waveedit {

namespace {
// Lets the update handler decide without decoding the clipboard. It does not follow what other
// programs put there, so OnEditPaste examines the record itself.
bool samplesCopied = false;  // process-wide: set by Copy, cleared when the named window closes

std::uint32_t processId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace

// Empty both when the clipboard holds no record and when the bytes do not decode; OnEditPaste
// tells the two apart by asking for the format again.
std::optional<ClipRecord> SampleRecordOnClipboard() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasFormat(kSamplesMimeType)) return std::nullopt;
  const QByteArray bytes = data->data(kSamplesMimeType);
  return DecodeClipRecord(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

// The process id is compared first because a handle is an entry in this process's own table: the
// same number written by another process could name an unrelated window here.
CWAVEMDIChildWnd* ClipSourceWindow(const ClipRecord& record) {
  return record.processId == processId() ? platform::HandleTable::process().get<CWAVEMDIChildWnd>(record.view)
                                         : nullptr;
}

bool SamplesCopied() { return samplesCopied; }

void CWAVEMDIChildWnd::BindClipboardCommands() {
  onCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
  onUpdate(ID_EDIT_COPY, [this](ui::CCmdUI& ui) {
    CRiffWaveFile* source = doc_->GetSequence() ? doc_->GetSequence()->GetSourceFile() : nullptr;
    ui.Enable(state_->selection && source && source->GetDataSize() != 0);
  });
  onCommand(ID_EDIT_PASTE, [this] { OnEditPaste(PasteMode::over); });
  onCommand(ID_MIX_PASTE, [this] { OnEditPaste(PasteMode::mix); });
  for (unsigned id : {unsigned(ID_EDIT_PASTE), unsigned(ID_MIX_PASTE)})
    onUpdate(id, [this](ui::CCmdUI& ui) {
      // Pasting changes the sequence, so it is greyed while a progress job is busy or the
      // transport is in use.
      ui.Enable(samplesCopied && doc_->GetSequence() && !doc_->GetSequence()->IsReadOnly() &&
                !(progress_ && progress_->Busy()) && Transport().Free());
    });
}

void CWAVEMDIChildWnd::OnEditCopy() {
  if (!state_->selection) {
    ui::AfxMessageBox(132);
    return;
  }
  // Only the window handle and the selection bounds are stored, not samples, so a paste takes what
  // the source range contains at that later moment.
  const auto record = EncodeClipRecord({handle_, processId(), state_->selStart, state_->selEnd});
  auto* data = new QMimeData;
  data->setData(kSamplesMimeType,
                QByteArray(reinterpret_cast<const char*>(record.data()), static_cast<qsizetype>(record.size())));
  // The clipboard takes ownership of the mime data, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(data);
  samplesCopied = true;
}

int CWAVEMDIChildWnd::OnEditPaste(PasteMode mode) {
  const std::optional<ClipRecord> record = SampleRecordOnClipboard();
  // Having no record at all reports 126, while a record that is present but does not decode
  // reports 122. The return value is the number of the message shown.
  if (!QGuiApplication::clipboard()->mimeData() ||
      !QGuiApplication::clipboard()->mimeData()->hasFormat(kSamplesMimeType)) {
    ui::AfxMessageBox(126);
    return 126;
  }
  if (!record) {
    ui::AfxMessageBox(122);
    return 122;
  }
  CWAVEMDIChildWnd* source = ClipSourceWindow(*record);
  if (!source || !source->doc_->GetSequence() || !doc_->GetSequence()) {
    ui::AfxMessageBox(126);
    return 126;
  }
  // The record may name this very window; src and dst are then the same sequence.
  CAudioSequence& src = *source->doc_->GetSequence();
  CAudioSequence& dst = *doc_->GetSequence();
  if (!(src.CurrentFormat() == dst.CurrentFormat())) {
    ui::AfxMessageBox(126);
    return 126;
  }
  // Paired with StartOverview below, which runs whatever the paste returned. A return added
  // between the two would leave the overview stopped.
  StopOverview(pyramid_);
  // PasteSamples takes a reference, so a window without a progress service passes the null object
  // instead.
  ProgressService& progress = progress_ ? *progress_ : NullProgress::instance();
  const int result = PasteSamples(src, dst, record->first, record->last, state_->cursor, mode, progress);
  if (result == kPasteDiskFull) {
    doc_->SetModifiedFlag(false);
    ui::AfxMessageBox(121);
  } else {
    doc_->SetModifiedFlag();
    if (doc_->IsNewDocument() && dst.GetFrameCount() != 0) doc_->ClearNewDocument();
    state_->RecomputeZoom(state_->displayWidth, std::max<std::uint32_t>(state_->zoom, 1));
    fitZoom_ = state_->fitZoom;
  }
  StartOverview(pyramid_, *this, background_);
  if (result == 0) {
    view_->OnUpdate(doc_->IsNewDocument(), progress_);
    ruler_->update();
    overview_->update();
    UpdatePanes();
  }
  return result;
}

// Clears the clipboard only if the record was written by this process for this window. A record
// from another window or program stays.
void CWAVEMDIChildWnd::WithdrawClipboardRecord() {
  const std::optional<ClipRecord> record = SampleRecordOnClipboard();
  if (record && record->processId == processId() && record->view == handle_) {
    samplesCopied = false;
    QGuiApplication::clipboard()->clear();
  }
}

}  // namespace waveedit
