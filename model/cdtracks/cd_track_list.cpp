/*
 * Keeps the play order and selection of a disc's tracks, while names, starts and lengths stay in
 * the attached disc info record. AttachDiscInfo comes first; FillFromToc then builds the items and
 * lets the title database apply a stored program to them. The database reaches the record through
 * titles_ and the items through the ProgramList overrides. SaveTitles sends changes back, and
 * notInDatabase, set by the last fill, decides there between adding an entry and replacing one.
 */
#include "model/cdtracks/cd_track_list.h"

namespace cdtracks {

CDTrackList::~CDTrackList() {
  Clear();
  if (titleDatabase) titleDatabase->Close();
  // Destroyed here rather than with the other members: the database was given a pointer to
  // titles_, which is declared after it and so would be destroyed first. It also goes before the
  // engine closes.
  titleDatabase.reset();
  audiodb::CAudioTitleDB::CloseEngine();
}

int CDTrackList::AttachDiscInfo(cdrom::discInfo_cl* info, const std::string& path, bool reopen) {
  discInfo = info;
  titles_.attach(info);
  // A new record needs no reopening, since the database works through titles_, which has just been
  // pointed at it.
  if (titleDatabase && !reopen) return 0;
  if (titleDatabase)
    titleDatabase->Close();
  else
    titleDatabase = std::make_unique<audiodb::CAudioTitleDB>(&titles_);
  databasePath = path;
  return titleDatabase->OpenOrCreate(audiodb::descriptionPath(path));
}

void CDTrackList::Clear() { items_.clear(); }

const CDTrackItem* CDTrackList::GetItem(int position) const {
  return position >= 0 && position < GetSize() ? items_[static_cast<std::size_t>(position)].get() : nullptr;
}

const cdrom::trackInfo_cl* CDTrackList::entry(int position) const {
  const CDTrackItem* item = GetItem(position);
  // Looks up by track number, not position, because swapItems can reorder the items: with track 3
  // at position 0, entry(0) reads Track(3).
  return item && discInfo ? discInfo->Track(static_cast<int>(item->GetTrackNumber())) : nullptr;
}

std::uint32_t CDTrackList::FillFromToc(cdrom::cdrom_cl& backend) {
  Clear();
  std::uint8_t count = 0;
  int firstStart = 0, playLength = 0;
  if (backend.GetTocSummary(&count, &firstStart, &playLength) == 0) {
    for (int t = 1; t <= count; ++t) {
      int start = 0, length = 0;
      std::uint8_t control = 0;
      backend.GetTrackEntry(t, &start, &length, &control);
      // A non-zero control makes a data track, which starts unselected. The start and length read
      // above are dropped; GetTrackStart and GetTrackLength take theirs from the disc info record.
      items_.push_back(std::make_unique<CDTrackItem>(static_cast<unsigned>(t), control));
    }
  }
  if (titleDatabase && titleDatabase->IsOpen() && discInfo) {
    notInDatabase = titleDatabase->LookupDisc();
    // 0 means the disc was found, and only then is a stored program applied to the items.
    if (notInDatabase == 0) (void)titleDatabase->LoadProgram(titles_, *this);
  } else {
    notInDatabase = 1;
  }
  // Summed last, because the loaded program can change which tracks are selected.
  selectedLength = SumSelectedLength();
  return selectedLength;
}

std::uint32_t CDTrackList::GetTrackStart(int position) const {
  const auto* e = entry(position);
  return e ? e->start : 0;
}
std::uint32_t CDTrackList::GetTrackLength(int position) const {
  const auto* e = entry(position);
  return e ? e->length : 0;
}
std::string CDTrackList::GetTrackName(int position) const {
  const auto* e = entry(position);
  return e ? e->name : std::string();
}
bool CDTrackList::IsAudioTrack(int position) const {
  const CDTrackItem* item = GetItem(position);
  return item && item->IsAudio();
}
void CDTrackList::SetTrackSelected(int position, bool on) {
  if (position >= 0 && position < GetSize()) items_[static_cast<std::size_t>(position)]->SetSelected(on);
}
void CDTrackList::SetTrackName(int position, const std::string* text) {
  const CDTrackItem* item = GetItem(position);
  if (item && discInfo)
    if (auto* e = discInfo->Track(static_cast<int>(item->GetTrackNumber()))) e->name = text ? *text : std::string();
}
int CDTrackList::FindTrack(unsigned trackNumber) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->GetTrackNumber() == trackNumber) return static_cast<int>(i);
  return -1;
}
std::uint32_t CDTrackList::GetDiscSignature() const { return discInfo ? discInfo->signature : 0; }
std::string CDTrackList::GetArtist() const { return discInfo ? discInfo->artist : std::string(); }
std::string CDTrackList::GetDiscTitle() const { return discInfo ? discInfo->title : std::string(); }
void CDTrackList::SetArtist(const std::string* text) {
  if (discInfo) discInfo->artist = text ? *text : std::string();
}
void CDTrackList::SetDiscTitle(const std::string* text) {
  if (discInfo) discInfo->title = text ? *text : std::string();
}
std::uint32_t CDTrackList::SumSelectedLength() const {
  std::uint32_t sum = 0;
  // A data track adds nothing, even when SetTrackSelected has turned it on.
  for (int i = 0; i < GetSize(); ++i)
    if (items_[static_cast<std::size_t>(i)]->IsAudio() && items_[static_cast<std::size_t>(i)]->IsSelected())
      sum += GetTrackLength(i);
  return sum;
}

void CDTrackList::SaveTitles(bool titlesChanged, bool programChanged) {
  if (suspendSaving || !titleDatabase) return;
  bool saved = false;
  if (titlesChanged) {
    if (notInDatabase) {
      (void)titleDatabase->AddTitles();
      // With the flag cleared, the next save replaces the new entry instead of adding another.
      notInDatabase = 0;
    } else {
      (void)titleDatabase->SaveTitles();
    }
    saved = true;
  }
  if (programChanged && keepProgram == 0) {
    bool differs = false;
    // Compares with the plain program, track i + 1 at position i and all audio selected. The order
    // 2, 1, 3 already differs at position 0; an unselected data track makes no difference.
    for (int i = 0; i < GetSize(); ++i) {
      const CDTrackItem& item = *items_[static_cast<std::size_t>(i)];
      if (item.GetTrackNumber() != static_cast<unsigned>(i + 1) || (item.IsAudio() && !item.IsSelected()))
        differs = true;
    }
    if (differs) {
      if (!saved && notInDatabase) (void)titleDatabase->AddTitles();
      (void)titleDatabase->SaveProgram(titles_, *this);
    }
  }
}

int CDTrackList::StoreDisc(cdrom::discInfo_cl& disc) {
  if (!titleDatabase) return xbase::kErrOpen;
  DiscInfoTitles other(&disc);
  // A non-zero answer from FindDisc leads to adding, 0 to replacing. The temporary view leaves
  // titles_ and the attached record alone.
  return titleDatabase->FindDisc(other) != 0 ? titleDatabase->AddTitles(&other) : titleDatabase->SaveTitles(&other);
}

}  // namespace cdtracks
