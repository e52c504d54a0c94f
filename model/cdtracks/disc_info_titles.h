/*
 * Adapts a disc info record to the interface the title database reads and writes. It keeps no copy
 * of the data, so a change made through it shows in the record at once, and the other way round. A
 * null record is allowed: getters then answer 0, false or an empty string, and setters do nothing.
 */
#pragma once
// The title database's view of a CD-ROM back-end's disc info record. Borrows the record, which
// must outlive it; one thread at a time.
#include "formats/audiodb/title_disc.h"
#include "model/cdrom/cdrom_cl.h"

namespace cdtracks {

class DiscInfoTitles : public audiodb::TitleDisc {
 public:
  explicit DiscInfoTitles(cdrom::discInfo_cl* info = nullptr) : info_(info) {}
  // Switches to another record while the database keeps its pointer to this object; null detaches.
  void attach(cdrom::discInfo_cl* info) { info_ = info; }
  cdrom::discInfo_cl* record() const { return info_; }

  unsigned trackCount() const override { return info_ ? info_->trackCount : 0; }
  void setTrackCount(unsigned n) override;
  void resetTrackNames() override;
  // Worked out by the record on each call, whereas signature() below returns the stored value,
  // which setSignature can replace.
  std::uint32_t computeSignature() const override { return info_ ? info_->ComputeSignature() : 0; }
  std::uint32_t signature() const override { return info_ ? info_->signature : 0; }
  void setSignature(std::uint32_t s) override {
    if (info_) info_->signature = s;
  }
  std::uint32_t musicBoxId() const override { return info_ ? info_->ComputeMusicBoxId() : 0; }
  std::uint32_t playLength() const override { return info_ ? info_->playLength : 0; }
  void setAddresses(std::uint32_t firstStart, std::uint32_t playLength, std::uint32_t endAddress) override;
  std::string artist() const override { return info_ ? info_->artist : std::string(); }
  std::string title() const override { return info_ ? info_->title : std::string(); }
  void setArtist(const std::string& s) override {
    if (info_) info_->artist = s;
  }
  void setTitle(const std::string& s) override {
    if (info_) info_->title = s;
  }
  std::uint32_t trackStart(unsigned n) const override;
  std::uint32_t trackLength(unsigned n) const override;
  bool isDataTrack(unsigned n) const override;
  void setTrackAddresses(unsigned n, std::uint32_t start, std::uint32_t length, bool data) override;
  std::string trackName(unsigned n) const override;
  void setTrackName(unsigned n, const std::string& s) override;

 private:
  // May be null, so each access through it is checked first.
  cdrom::discInfo_cl* info_;
};

}  // namespace cdtracks
