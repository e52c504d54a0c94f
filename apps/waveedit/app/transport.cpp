// Playback in the document window: two blocks of the document circulate through the one wave
// output of the process; each returned buffer arrives here as a queued call on the user-interface
// thread and is refilled with the block two places further on. A played document's timer moves
// the play line and feeds the frame's level meter; a recording and the clipboard's playback do
// not use the meter.
#include <algorithm>
#include <array>

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "apps/waveedit/app/command_ids.h"
#include "apps/waveedit/app/level_meter.h"
#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/overview_ruler.h"
#include "apps/waveedit/app/wave_view.h"
#include "apps/waveedit/model/play_level.h"
#include "ui/core/message_box.h"

namespace waveedit {

// One state for the whole process, made on the first call: the windows share it, so a transport
// running in one of them is seen by the others.
TransportState& Transport() {
  static TransportState state;
  return state;
}

void CWAVEMDIChildWnd::BindTransportCommands() {
  onCommand(ID_PLAY, [this] { OnPlay(); });
  onUpdate(ID_PLAY, [](ui::CCmdUI& ui) { ui.Enable(Transport().Free()); });
  onCommand(ID_PLAY_CLIPBOARD, [this] { OnPlayClipboard(); });
  // This looks at the clipboard alone, so the command stays available during playback and
  // OnPlayClipboard answers with a message.
  onUpdate(ID_PLAY_CLIPBOARD, [](ui::CCmdUI& ui) { ui.Enable(SamplesCopied()); });
  onCommand(ID_RECORD, [this] { OnRecord(); });
  onUpdate(ID_RECORD, [this](ui::CCmdUI& ui) {
    // The same conditions are tested again in OnRecord before anything is changed.
    ui.Enable(Transport().Free() && doc_->GetSequence() && !doc_->GetSequence()->IsReadOnly());
  });
  onCommand(ID_PAUSE, [this] { OnPause(); });
  onUpdate(ID_PAUSE, [](ui::CCmdUI& ui) { ui.Enable(Transport().device && Transport().device->IsOutput()); });
  onCommand(ID_STOP, [this] { OnStopTransport(); });
  // Stop is unavailable while paused, so playback has to be resumed first. With nothing running it
  // stays enabled and OnStopTransport returns at once.
  onUpdate(ID_STOP, [](ui::CCmdUI& ui) { ui.Enable(!Transport().paused); });
  playTimer_ = new QTimer(this);
  playTimer_->setInterval(100);
  connect(playTimer_, &QTimer::timeout, this, [this] {
    if (!Transport().device) return;
    // The device counts from the start of this playback, so the starting frame is added: 22050
    // samples played from frame 44100 put the line at 66150.
    const std::uint32_t position = Transport().device->GetPosition(kTimeSamples) + playStart_;
    view_->SetPlayPosition(position);
    overview_->SetPlayPosition(position);
    if (meter_ && playing_) {
      const std::array<int, 2> level = PlayLevels(*playing_, position);
      meter_->SetLevel(level[0], 0);
      meter_->SetLevel(level[1], 1);
    }
  });
}

// Plays the selection if there is one, else from the cursor to the document's end, which the
// missing end value stands for.
void CWAVEMDIChildWnd::OnPlay() {
  CAudioSequence* seq = doc_->GetSequence();
  if (!Transport().Free() || !seq || doc_->IsNewDocument()) return;
  if (state_->selection)
    StartPlayback(*seq, std::min(state_->selStart, state_->selEnd), std::max(state_->selStart, state_->selEnd), true);
  else
    StartPlayback(*seq, state_->cursor, std::nullopt, true);
}

void CWAVEMDIChildWnd::OnPlayClipboard() {
  if (!Transport().Free()) {
    ui::AfxMessageBox(123);
    return;
  }
  if (!SamplesCopied()) {
    ui::AfxMessageBox(124);
    return;
  }
  if (!QGuiApplication::clipboard()) {
    ui::AfxMessageBox(125);
    return;
  }
  // The source window's document and range, whatever that window shows now.
  const std::optional<ClipRecord> record = SampleRecordOnClipboard();
  CWAVEMDIChildWnd* source = record ? ClipSourceWindow(*record) : nullptr;
  if (!source || !source->doc_->GetSequence()) {
    ui::AfxMessageBox(122);
    return;
  }
  // The range belongs to the source window's document, so this window's timer, play line and meter
  // are left out.
  StartPlayback(*source->doc_->GetSequence(), std::min(record->first, record->last),
                std::max(record->first, record->last), false);
}

// Opens the output if needed, turns the frame range into blocks and byte offsets, and hands them
// to playback_. After a successful open, failures go through EndTransport, which undoes the whole
// state.
void CWAVEMDIChildWnd::StartPlayback(CAudioSequence& seq, std::uint32_t start, std::optional<std::uint32_t> end,
                                     bool timer) {
  TransportState& t = Transport();
  idle_ = false;
  if (!t.device) {
    // The guarded pointer turns null when the window is destroyed, so a buffer call still in the
    // queue then does nothing.
    QPointer<CWAVEMDIChildWnd> self(this);
    t.device = std::make_unique<CWaveOutDevice>(seq.GetBlockSize(), [self](WaveHeader* h) {
      // The device's thread: hand the buffer to the window's thread and nothing else.
      QMetaObject::invokeMethod(
          self.data(),
          [self, h] {
            if (self) self->OnOutputDone(h);
          },
          Qt::QueuedConnection);
    });
    // Nothing but the device and idle_ has changed so far, so these two are all that a failed open
    // has to put back.
    if (!t.device->Open(seq.CurrentFormat())) {
      t.device.reset();
      idle_ = true;
      return;
    }
  }
  active_ = true;
  t.busy = true;
  playSelection_ = end.has_value();
  playStart_ = start;
  // Playing from a cursor at or behind the last frame has no data to queue, so no buffer would
  // ever come back to end the transport.
  if (!end && start >= seq.GetFrameCount()) {
    EndTransport();
    return;
  }
  if (timer) {
    playTimer_->start();
    playing_ = &seq;
    if (meter_) meter_->SetRange(0, PlayLevelMaximum(seq.CurrentFormat().bitsPerSample));
  }
  // The 64-bit type keeps the byte positions from overflowing: frame 1500000000 at 4 bytes is byte
  // 6000000000.
  const std::uint64_t frame = seq.CurrentFormat().blockAlign, block = seq.GetBlockSize();
  playEnd_ = end.value_or(0);
  // With 4-byte frames and blocks of 65536 bytes, start 20000 is byte 80000: block 1, offset
  // 14464. An end of 50000 is byte 200000: block 3, cut at 3392.
  const auto first = static_cast<std::uint32_t>(start * frame / block);
  const std::uint32_t last = end ? static_cast<std::uint32_t>(*end * frame / block) : seq.GetLastBlockIndex();
  const std::int32_t startOffset = static_cast<std::int32_t>(start * frame - block * first);
  // The value -1 means no cut in the last block; 0 is a real cut, for a selection that ends
  // exactly on a block boundary.
  const std::int32_t lastEnd = end ? static_cast<std::int32_t>(*end * frame - block * last) : -1;
  // A range within a single block needs one buffer; a second would have no block of its own.
  if (!playback_.Start(*t.device, seq, first, last, first < last ? 2 : 1, startOffset, lastEnd)) EndTransport();
}

void CWAVEMDIChildWnd::OnOutputDone(WaveHeader* header) {
  TransportState& t = Transport();
  const PlayRequest* r = header->user;
  std::int32_t lastEnd = -1;
  // The end is worked out again from playEnd_ and the request's last block. It is held at 0 or
  // above, because a negative result would read as "no cut".
  if (playSelection_)
    lastEnd = std::max<std::int32_t>(
        0, static_cast<std::int32_t>(std::uint64_t{playEnd_} * r->sequence->CurrentFormat().blockAlign -
                                     std::uint64_t{r->sequence->GetBlockSize()} * r->lastIndex));
  // After a stop t.busy is false, so the buffer is not refilled; a true result means that playback
  // is over.
  if (playback_.Returned(t.device.get(), header, t.busy, lastEnd)) EndTransport();
}

// The common end of playback, whether it ran out, was stopped or failed to start. The device is
// closed before it is destroyed.
void CWAVEMDIChildWnd::EndTransport() {
  TransportState& t = Transport();
  if (t.device) t.device->Close();
  t.device.reset();
  active_ = false;
  t.busy = false;
  playSelection_ = false;
  playTimer_->stop();
  playStart_ = 0;
  view_->SetPlayPosition(std::nullopt);
  overview_->SetPlayPosition(std::nullopt);
  ResetMeter();
  idle_ = true;
}

void CWAVEMDIChildWnd::ResetMeter() {
  // With playing_ cleared, a later timer tick cannot light the meter again.
  playing_ = nullptr;
  if (meter_) meter_->Reset();
}

void CWAVEMDIChildWnd::OnRecord() {
  TransportState& t = Transport();
  CAudioSequence* seq = doc_->GetSequence();
  if (!t.Free() || !seq || seq->IsReadOnly()) return;
  idle_ = false;
  if (!t.device) {
    QPointer<CWAVEMDIChildWnd> self(this);
    t.device = std::make_unique<CWaveInDevice>(seq->GetBlockSize(), [self](WaveHeader* h) {
      QMetaObject::invokeMethod(
          self.data(),
          [self, h] {
            if (self) self->OnInputDone(h);
          },
          Qt::QueuedConnection);
    });
    if (!t.device->Open(seq->CurrentFormat())) {
      t.device.reset();
      idle_ = true;
      return;
    }
  }
  // The overview must not read the document while recording overwrites it; EndRecording starts it
  // again.
  StopOverview(pyramid_);
  doc_->SetModifiedFlag();
  active_ = true;
  t.busy = true;
  t.recording = true;
  // Recording writes from the first frame on: inside an undo recording, so Undo brings it back.
  seq->BeginUndo();
  const WaveFormat f = seq->CurrentFormat();
  const BlockFormat bf{f.samplesPerSec, static_cast<std::uint16_t>(f.bitsPerSample / 8), f.channels};
  inFlight_ = 0;
  // Two buffers with a step of 2 share the blocks between them: one takes 0, 2, 4, the other 1, 3,
  // 5.
  for (std::uint32_t i = 0; i < 2; ++i) {
    auto* b = new CDataBlock(i, bf, seq->GetBlockSize());
    auto* r = new PlayRequest{seq, b, i, 2, kRecordLastIndex, 0, 0};
    // A refused buffer will not come back through OnInputDone, so it is freed here and not
    // counted.
    if (!t.device->Queue(*b, r)) {
      delete b;
      delete r;
      continue;
    }
    ++inFlight_;
    lastQueued_ = i;
  }
  t.device->Start();
  // With no buffer accepted, no callback will come to finish the recording, so it ends here.
  if (inFlight_ == 0) EndRecording();
}

void CWAVEMDIChildWnd::OnInputDone(WaveHeader* header) {
  TransportState& t = Transport();
  PlayRequest* r = header->user;
  CDataBlock& block = *r->block;
  // The recorded length is taken over before the header is released just below.
  block.length_ = header->recorded;
  if (t.device)
    t.device->UnprepareHeader(header);
  else
    delete header;
  --inFlight_;
  CAudioSequence& seq = *r->sequence;
  if (block.length_ != 0) {
    try {
      // Read first: the undo copy keeps what the block held; a short block keeps the rest.
      CDataBlock old(block.m_index, block.format_, block.capacity_);
      const bool had = seq.ReadBlock(old);
      CRiffWaveFile* target = seq.GetWorkCopy() ? seq.GetWorkCopy() : seq.GetSourceFile();
      // With blocks of 65536 bytes, 10000 bytes recorded into block 3 end at byte 206608; if the
      // file's data goes on beyond that, the rest of the old block is kept.
      if (had && block.length_ < block.capacity_ &&
          std::uint64_t{block.capacity_} * block.m_index + block.length_ < target->GetDataSize())
        block.TakeTail(old);
      seq.WriteBlock(block);
    } catch (const CFileException&) {
      // The stop is queued so that it runs after this function has finished with the block and the
      // buffer count.
      QMetaObject::invokeMethod(
          this, [this] { OnStopTransport(); }, Qt::QueuedConnection);
    }
    r->index += r->step;
    block.m_index = r->index;
    block.length_ = 0;
  }
  // While recording goes on, the same block and request are queued again for their next place.
  // Otherwise they are freed, and the last one out ends the recording.
  if (r->index + r->step < r->lastIndex + 1 && t.busy && t.device && t.device->Queue(block, r)) {
    ++inFlight_;
    lastQueued_ = r->index;
    return;
  }
  delete r->block;
  delete r;
  if (inFlight_ == 0) EndRecording();
}

void CWAVEMDIChildWnd::EndRecording() {
  TransportState& t = Transport();
  if (t.device) t.device->Close();
  t.device.reset();
  active_ = false;
  t.busy = false;
  t.recording = false;
  idle_ = true;
  CAudioSequence& seq = *doc_->GetSequence();
  // Closes the undo step opened in OnRecord.
  seq.EndUndo();
  CRiffWaveFile& target = seq.GetWorkCopy() ? *seq.GetWorkCopy() : *seq.GetSourceFile();
  target.SeekData(target.GetDataSize());
  try {
    seq.FinishFile(target);
  } catch (const CFileException&) {
  }
  // An empty recording leaves the document new, and OnPlay refuses new documents; recorded frames
  // make it playable.
  if (doc_->IsNewDocument() && seq.GetFrameCount() != 0) doc_->ClearNewDocument();
  // The length may have changed, so the zoom is worked out again, from a value of at least 1.
  state_->RecomputeZoom(state_->displayWidth, std::max<std::uint32_t>(state_->zoom, 1));
  fitZoom_ = state_->fitZoom;
  StartOverview(pyramid_, *this, background_);
  view_->OnUpdate(doc_->IsNewDocument(), progress_);
  ruler_->update();
  overview_->update();
  UpdatePanes();
}

// Toggles between pause and resume. The timer stops with the device, as the position does not move
// meanwhile.
void CWAVEMDIChildWnd::OnPause() {
  TransportState& t = Transport();
  if (!t.busy || !t.device) return;
  if (t.paused) {
    t.device->Start();
    playTimer_->start();
  } else {
    t.device->Pause();
    playTimer_->stop();
    if (meter_) meter_->Reset();  // dark while paused; the timer feeds it again on resume
  }
  t.paused = !t.paused;
}

void CWAVEMDIChildWnd::OnStopTransport() {
  TransportState& t = Transport();
  if (!t.busy || !t.device) return;
  t.busy = false;  // before the reset: the returned buffers end the transport, not refill
  active_ = false;
  playTimer_->stop();
  playStart_ = 0;
  view_->SetPlayPosition(std::nullopt);
  overview_->SetPlayPosition(std::nullopt);
  ResetMeter();
  // The reset hands back the outstanding buffers. Their queued calls find busy false and finish
  // through EndTransport or EndRecording, so the device has to stay alive here.
  t.device->Reset();
}

}  // namespace waveedit
