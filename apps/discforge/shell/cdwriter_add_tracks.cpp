// The document's side of the Add Tracks sheet: running the sheet and turning a CD track into a
// layout track.
#include <QApplication>

#include "apps/discforge/shell/add_tracks_dialogs.h"
#include "apps/discforge/shell/add_tracks_sheet.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "model/audio/cd_player.h"
#include "model/engine/cd_resource.h"
#include "model/engine/disc_signatures.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/wave_file.h"
#include "platform/core/profile.h"
#include "ui/core/message_box.h"

namespace discforge::shell {

// addTracksSheet_ points to the local sheet only while DoModal runs. It makes a second call return
// at once and is cleared before the sheet is destroyed.
void CCDWriterDoc::OpenAddTracksSheet(int flag) {
  if (addTracksSheet_) return;
  audio::CDPlayer* player = services_.cdPlayer ? services_.cdPlayer() : nullptr;
  QWidget* parent = services_.mainWindow ? services_.mainWindow() : nullptr;
  CEasyDupSheet sheet(player, *this, flag, parent);
  addTracksSheet_ = &sheet;
  sheet.DoModal();
  addTracksSheet_ = nullptr;
}

// Makes a layout track with a single CD source from the track at the 0-based position. Returns 0,
// or 98 when there is no session, the session is full or the insertion fails; added is then null.
int CCDWriterDoc::NewTrackFromCD(cdtracks::CDTrackList& list, engine::TrackDescriptor** added, int position) {
  if (added) *added = nullptr;
  engine::SesnDescriptor* first = disc_->GetFirstSession();
  // A full session is known before anything is registered or asked.
  if (!first || first->GetTrackCount() >= first->GetTrackLimit()) return 98;

  const std::string artist = list.GetArtist(), title = list.GetDiscTitle(), name = list.GetTrackName(position);
  const std::uint32_t signature = list.GetDiscSignature();
  auto track = std::make_unique<engine::TrackDescriptor>();
  track->SetTrackType(0);
  track->SetBlockSize(2352);
  // The artist goes in front only when it differs from the layout's own artist, giving "Artist -
  // Name"; otherwise the name stands alone.
  track->SetName(disc_->GetArtistName() != artist ? artist + " - " + name : name);
  engine::RegisterDiscSignature(signature, artist, title);

  auto cd = std::make_unique<engine::CDResource>();
  (void)cd->SetDiscSignature(signature);
  cd->SetTitle(name);
  cd->SetTrackNumber(static_cast<std::uint8_t>(position + 1));
  std::uint32_t length = list.GetTrackLength(position);
  if (searchForSilence_) {
    audio::CDPlayer* player = services_.cdPlayer ? services_.cdPlayer() : nullptr;
    // The pregap is capped at the length because the subtraction is unsigned: 300 less a measured
    // 450 gives 0 instead of wrapping to a huge length.
    if (player) length -= std::min(length, player->MeasureTrackPregap(position, muteSilenceSearch_));
  }
  cd->SetCdLength(length);

  platform::Profile store;
  const std::string key = cd->PreRecordedKey();
  const std::string copy = store.GetProfileString(engine::CDResource::kPreRecordedSection, key, "");
  // An earlier WAV copy is offered only if the file is still a wave file; otherwise its profile
  // entry is deleted. Declining the offer keeps the entry, and the track goes on using the CD.
  if (!copy.empty() && engine::CWaveFile::IsWaveFile(copy)) {
    QWidget* parent = services_.mainWindow ? services_.mainWindow() : QApplication::activeWindow();
    CPreRecordedTrackDlg ask(QString::fromStdString(artist), QString::fromStdString(title),
                             QString::fromStdString(name), QString::fromStdString(copy), parent);
    if (ask.DoModal() == ui::IDOK) cd->SetPreRecordedFile(copy, nullptr);
  } else {
    (void)store.DeleteProfileValue(engine::CDResource::kPreRecordedSection, key);
  }

  track->AddSource(std::move(cd));
  // Taken before InsertTrack, which receives the owning pointer and may empty it. The caller gets
  // a borrowed pointer, and only after success.
  engine::TrackDescriptor* raw = track.get();
  if (!InsertTrack(track, nullptr)) return 98;
  if (added) *added = raw;
  return 0;
}

}  // namespace discforge::shell
