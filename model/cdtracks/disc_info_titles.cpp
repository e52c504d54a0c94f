/*
 * Passes the title database's reads and writes on to the attached disc info record, looking tracks
 * up by number on each call. Without a record, or for a track the record does not have, writes are
 * dropped and reads give 0, false or an empty string.
 */
#include "model/cdtracks/disc_info_titles.h"

namespace cdtracks {

void DiscInfoTitles::setTrackCount(unsigned n) {
  if (!info_) return;
  // Limited before the narrowing to eight bits: 300 becomes 99, where the cast alone would give
  // 44.
  info_->trackCount = static_cast<std::uint8_t>(n > 99 ? 99 : n);
  info_->SetTrackCount(1);
}

void DiscInfoTitles::resetTrackNames() {
  if (info_) info_->SetTrackCount(0);
}

void DiscInfoTitles::setAddresses(std::uint32_t firstStart, std::uint32_t playLength, std::uint32_t endAddress) {
  if (!info_) return;
  info_->firstStart = firstStart;
  info_->playLength = playLength;
  info_->endAddress = endAddress;
}

std::uint32_t DiscInfoTitles::trackStart(unsigned n) const {
  const cdrom::trackInfo_cl* t = info_ ? info_->Track(static_cast<int>(n)) : nullptr;
  return t ? t->start : 0;
}

std::uint32_t DiscInfoTitles::trackLength(unsigned n) const {
  const cdrom::trackInfo_cl* t = info_ ? info_->Track(static_cast<int>(n)) : nullptr;
  return t ? t->length : 0;
}

bool DiscInfoTitles::isDataTrack(unsigned n) const {
  const cdrom::trackInfo_cl* t = info_ ? info_->Track(static_cast<int>(n)) : nullptr;
  // Any non-zero control counts as data, so the 0x40 that setTrackAddresses stores reads back as
  // true and its 0 as false.
  return t && t->control != 0;
}

void DiscInfoTitles::setTrackAddresses(unsigned n, std::uint32_t start, std::uint32_t length, bool data) {
  cdrom::trackInfo_cl* t = info_ ? info_->Track(static_cast<int>(n)) : nullptr;
  if (!t) return;
  t->start = start;
  t->length = length;
  t->control = data ? 0x40 : 0;
}

std::string DiscInfoTitles::trackName(unsigned n) const {
  const cdrom::trackInfo_cl* t = info_ ? info_->Track(static_cast<int>(n)) : nullptr;
  return t ? t->name : std::string();
}

void DiscInfoTitles::setTrackName(unsigned n, const std::string& s) {
  cdrom::trackInfo_cl* t = info_ ? info_->Track(static_cast<int>(n)) : nullptr;
  if (t) t->name = s;
}

}  // namespace cdtracks
