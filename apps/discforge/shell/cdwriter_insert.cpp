// The layout document's side of the jewel-case insert: the owner questions answered from the
// disc model, and the track-line hook the track operations call.
#include <filesystem>

#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/sys_utils.h"
#include "model/engine/audio_resource.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/vbt.h"
#include "model/jewel/jewel_object.h"
#include "ui/core/message_box.h"

namespace discforge::shell {

void CCDWriterDoc::InsertOwner::UpdateAllViews(int hint, jewel::CJewelObject* obj) {
  doc_.UpdateAllViews(nullptr, hint, obj);
}

// Measured in logical units, a context prepared like the view's needs no view.
std::unique_ptr<jewel::DrawContext> CCDWriterDoc::InsertOwner::CreatePreparedContext() {
  return jewel::CreateMeasuringContext();
}

void CCDWriterDoc::InsertOwner::ShowMessage(int id) {
  ui::AfxMessageBox(static_cast<unsigned>(id), ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

std::string CCDWriterDoc::InsertOwner::GetArtistName() const { return doc_.disc_->GetArtistName(); }
std::string CCDWriterDoc::InsertOwner::GetDiscTitle() const { return doc_.disc_->GetDiscName(); }
bool CCDWriterDoc::InsertOwner::HasFirstSession() const { return doc_.disc_->GetFirstSession() != nullptr; }
int CCDWriterDoc::InsertOwner::GetTrackCount() const { return doc_.GetTrackCount(); }

namespace {
// A track still named by its WAV file's path, as a WAV is added, is titled on the insert by the
// file's name alone: a whole path would run out of its line. A name given since is the title.
std::string lineTitle(const engine::TrackDescriptor& track) {
  const std::string& name = track.GetName();
  const auto* wave = dynamic_cast<const engine::WAVResource*>(track.GetFirstSource());
  if (!wave || wave->GetName() != name) return name;
  return std::filesystem::path(name).stem().string();
}
}  // namespace

std::optional<jewel::LayoutTrack> CCDWriterDoc::InsertOwner::GetTrack(int index) const {
  const engine::TrackDescriptor* track = index >= 0 ? doc_.GetTrack(index) : nullptr;
  if (!track) return std::nullopt;
  return jewel::LayoutTrack{static_cast<int>(track->trackType()), lineTitle(*track), track->GetLength()};
}

namespace {
fsgen::CFileSystemProperties* firstSessionProperties(engine::DiscDescriptor& disc) {
  engine::SesnDescriptor* first = disc.GetFirstSession();
  auto* fs = first ? dynamic_cast<engine::GeneratorFileSystem*>(first->GetFileSystem()) : nullptr;
  return fs ? fs->GetFileSystemProperties() : nullptr;
}
}  // namespace

std::optional<std::string> CCDWriterDoc::InsertOwner::GetFileSystemString(int kind) const {
  fsgen::CFileSystemProperties* props = firstSessionProperties(*doc_.disc_);
  if (!props) return std::nullopt;
  const char* text = nullptr;
  switch (kind) {
    case 4: text = props->GetVolumeLabel(); break;
    case 7: text = props->GetPubId(); break;
    case 8: text = props->GetPrepId(); break;
    case 9: text = props->GetCopyFileId(); break;
    case 10: text = props->GetAbstFileId(); break;
    case 11: text = props->GetBiblioFileId(); break;
    default: return std::nullopt;
  }
  return std::string(text ? text : "");
}

std::uint32_t CCDWriterDoc::InsertOwner::GetTotalSizeBlocks() const {
  const engine::SesnDescriptor* first = doc_.disc_->GetFirstSession();
  return first ? first->GetTotalSizeBlocks() : 0;
}

std::uint32_t CCDWriterDoc::InsertOwner::GetTotalFileCount() const { return doc_.disc_->GetTotalFileCount(); }

std::string CCDWriterDoc::InsertOwner::FormatSize(std::uint32_t size) const { return FormatByteSize(size); }

void CCDWriterDoc::InsertOwner::SetArtistName(const std::string& name) { doc_.disc_->SetArtistName(name); }
void CCDWriterDoc::InsertOwner::SetDiscTitle(const std::string& title) { doc_.disc_->SetDiscName(title); }

bool CCDWriterDoc::InsertOwner::SetFileSystemString(int kind, const std::string& text) {
  fsgen::CFileSystemProperties* props = firstSessionProperties(*doc_.disc_);
  if (!props) return false;
  const char* t = text.c_str();
  switch (kind) {
    case 4: props->SetVolumeLabelA(t); break;
    case 7: props->SetPubId(t); break;
    case 8: props->SetPrepId(t); break;
    case 9: props->SetCopyFileId(t); break;
    case 10: props->SetAbstFileId(t); break;
    case 11: props->SetBiblioFileId(t); break;
    default: return false;
  }
  return true;
}

bool CCDWriterDoc::InsertOwner::SetTrackTitle(int index, const std::string& title) {
  engine::TrackDescriptor* track = index >= 0 ? doc_.GetTrack(index) : nullptr;
  if (!track) return false;
  track->SetName(title);
  return true;
}

void CCDWriterDoc::InsertOwner::PauseWorker() {
  if (engine::CVbt* w = doc_.worker()) w->Pause();
}

void CCDWriterDoc::InsertOwner::ResumeWorker() {
  if (engine::CVbt* w = doc_.worker()) w->Resume();
}

// Only audio tracks have lines: a data track would add a second line of the last audio track,
// and removing a leading one would shift every line's number.
void CCDWriterDoc::InsertTrackLines::AddTrackLines(engine::TrackDescriptor* track) {
  if (track && track->trackType() == 0) doc_.insert_->AddTrackLines(lineTitle(*track), track->GetLength());
}

// Called before the track leaves the session, while its number is still known.
void CCDWriterDoc::InsertTrackLines::RemoveTrackLines(engine::TrackDescriptor* track) {
  const engine::SesnDescriptor* first = doc_.disc_->GetFirstSession();
  const int at = first && track && track->trackType() == 0 ? first->FindTrack(track) : -1;
  if (at >= 0) doc_.insert_->RemoveTrackLines(at + 1);
}

void CCDWriterDoc::InsertTrackLines::RenumberTrackLines(int trackCount) {
  doc_.insert_->RenumberTrackLines(trackCount);
}

}  // namespace discforge::shell
