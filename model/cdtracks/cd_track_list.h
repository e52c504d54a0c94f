#pragma once
// The tracks of the disc in the CD player's drive, in play order, with the disc's titles and the
// title database that names them. The disc info record belongs to the CD-ROM back-end; the list
// owns its items and its title database. User-interface thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/audiodb/audio_title_db.h"
#include "model/cdrom/cdrom_cl.h"
#include "model/cdtracks/disc_info_titles.h"

namespace cdtracks {

class CDTrackItem {
 public:
  CDTrackItem(unsigned trackNumber, std::uint32_t dataTrack)
      : trackNumber_(static_cast<std::uint8_t>(trackNumber)), dataTrack_(dataTrack), selected_(dataTrack == 0) {}
  unsigned GetTrackNumber() const { return trackNumber_; }
  bool IsAudio() const { return dataTrack_ == 0; }
  bool IsSelected() const { return selected_; }
  void SetSelected(bool on) { selected_ = on; }
  void ToggleSelected() { selected_ = !selected_; }

 private:
  std::uint8_t trackNumber_;
  std::uint32_t dataTrack_;
  bool selected_;
};

class CDTrackList : public audiodb::ProgramList {
 public:
  CDTrackList() = default;
  ~CDTrackList() override;  // closes the title database and releases its engine
  CDTrackList(const CDTrackList&) = delete;
  CDTrackList& operator=(const CDTrackList&) = delete;

  // Takes the record; opens (or creates) the title database at `databasePath` (a description
  // file; empty: the default in the data folder) unless one is open and `reopen` is false.
  int AttachDiscInfo(cdrom::discInfo_cl* discInfo, const std::string& databasePath, bool reopen);
  // One item per track of the back-end's table of contents, named from the title database, the
  // CD player's INI, or by default; answers the selected audio length.
  std::uint32_t FillFromToc(cdrom::cdrom_cl& backend);
  void Clear();
  int GetSize() const { return static_cast<int>(items_.size()); }
  const CDTrackItem* GetItem(int position) const;

  std::uint32_t GetTrackStart(int position) const;
  std::uint32_t GetTrackLength(int position) const;
  std::string GetTrackName(int position) const;
  bool IsAudioTrack(int position) const;
  void SetTrackSelected(int position, bool on);
  void SetTrackName(int position, const std::string* text);
  int FindTrack(unsigned trackNumber) const;
  std::uint32_t GetDiscSignature() const;
  std::string GetArtist() const;
  std::string GetDiscTitle() const;
  void SetArtist(const std::string* text);
  void SetDiscTitle(const std::string* text);
  std::uint32_t SumSelectedLength() const;

  // Saves what the user changed (titles, play program) unless saving is suspended.
  void SaveTitles(bool titlesChanged, bool programChanged);
  // A disc written from a layout: added, or its stored entry replaced.
  int StoreDisc(cdrom::discInfo_cl& disc);

  // The play program as the title database reads and writes it.
  unsigned itemCount() const override { return static_cast<unsigned>(items_.size()); }
  unsigned trackNumberAt(unsigned position) const override { return items_[position]->GetTrackNumber(); }
  bool selectedAt(unsigned position) const override { return items_[position]->IsSelected(); }
  void setSelectedAt(unsigned position, bool on) override { items_[position]->SetSelected(on); }
  int findTrack(unsigned trackNumber) const override { return FindTrack(trackNumber); }
  void swapItems(unsigned a, unsigned b) override { std::swap(items_[a], items_[b]); }

  std::uint32_t selectedLength = 0;
  int keepProgram = 0;
  int notInDatabase = 0;
  cdrom::discInfo_cl* discInfo = nullptr;
  std::unique_ptr<audiodb::CAudioTitleDB> titleDatabase;
  int suspendSaving = 0;
  std::string databasePath;

 private:
  const cdrom::trackInfo_cl* entry(int position) const;
  std::vector<std::unique_ptr<CDTrackItem>> items_;
  DiscInfoTitles titles_;
};

}  // namespace cdtracks
