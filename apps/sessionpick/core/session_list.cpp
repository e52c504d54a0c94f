/*
 * Finds the sessions of a disc, describes each by its volume descriptor and tells the driver which
 * one to present. List opens the drive, remembers the presented session, and fills sessions_ from
 * the driver's session records or, failing that, from the table of contents. It ends by calling
 * Present, which works on that listing, so List must come first. While the disc is read the driver
 * is switched to start 0, so the paths after that switch must select a session again. ChooseDrive
 * stands apart and yields the names and the index of the drive to show.
 */
#include "apps/sessionpick/core/session_list.h"

#include <array>
#include <cstring>

#include "platform/core/disc_time.h"

namespace sessionpick {

namespace {

std::string text(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Two characters each, as the descriptor holds them; a NUL would end the text early.
std::string dateText(const std::uint8_t* month, const std::uint8_t* day, const std::uint8_t* year,
                     const std::uint8_t* hour, const std::uint8_t* minute) {
  std::string d =
      text(month, 2) + "-" + text(day, 2) + "-" + text(year, 2) + " " + text(hour, 2) + ":" + text(minute, 2);
  if (const auto nul = d.find('\0'); nul != std::string::npos) d.resize(nul);
  return d;
}

}  // namespace

bool DescribeVolume(const std::uint8_t* s, std::string& date, std::string& label) {
  // Type 1, the identifier and version 1 must all match. A type 2 descriptor with the same
  // identifier is refused.
  if (s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1) {
    // The date field starts at 813 with a four-digit year, of which only the last two digits are
    // taken: "19980327140530..." gives "03-27-98 14:05".
    date = dateText(s + 817, s + 819, s + 815, s + 821, s + 823);
    label = text(s + 40, 14);
  } else if (s[8] == 1 && std::memcmp(s + 9, "CDROM", 5) == 0 && s[14] == 1) {
    date = dateText(s + 794, s + 796, s + 792, s + 798, s + 800);
    label = text(s + 48, 14);
  } else {
    return false;
  }
  if (const auto nul = label.find('\0'); nul != std::string::npos) label.resize(nul);
  // Runs after the cut at the NUL, so a label that starts with a NUL is empty here and is replaced
  // too. An accepted descriptor therefore has a label that is not empty.
  if (label.find_first_not_of(' ') == std::string::npos) label = "(NO LABEL)";
  return true;
}

bool SessionLister::describe(std::uint32_t start, int firstTrack, Session& s) {
  std::array<std::uint8_t, 2048> sector{};
  // The first 16 sectors of a volume are the system area, so its descriptor is at start + 16.
  if (cd_.ReadSectors(start + 16, 1, sector.data()) == 0) return DescribeVolume(sector.data(), s.date, s.label);
  // Unreadable: a data track is a failure, and so is an audio track (audio sessions never list).
  int trackStart = 0;
  std::uint8_t control = 0;
  (void)cd_.GetTrackToc(firstTrack, &trackStart, &control);
  return false;
}

bool SessionLister::readSessions() {
  cdrom::SessionToc first{};
  int flags = 0;
  // The second call is made only when the first fails, which gives the driver one retry.
  if (cd_.GetSessionToc(1, &first, &flags) != 0 && cd_.GetSessionToc(1, &first, &flags) != 0) return false;
  // The disc may count up to 255 sessions; the listing holds 40.
  const int count = std::min<int>(first.lastSession, kMaxSessions);
  for (int n = 1; n <= count; ++n) {
    Session s;
    // A session that fails twice is skipped and the rest are still read, so an index in sessions_
    // need not be the session number less one.
    if (cd_.GetSessionToc(n, &s.record, &flags) != 0 && cd_.GetSessionToc(n, &s.record, &flags) != 0) continue;
    if (describe(s.record.firstDataStart, static_cast<int>(s.record.firstTrack), s)) sessions_.push_back(std::move(s));
  }
  return true;
}

// Takes each track with a volume descriptor as the start of a session. Tracks without one are
// counted to the session before them.
bool SessionLister::searchTracks() {
  sessions_.clear();
  if (cd_.ReadDiscInfo() != 0) return false;
  std::uint8_t tracks = 0;
  int firstStart = 0, playLength = 0;
  cd_.GetTocSummary(&tracks, &firstStart, &playLength);
  if (tracks > 100) return false;
  int offset = 0;
  for (int t = 1; t <= tracks && sessions_.size() < kMaxSessions; ++t) {
    int start = 0, length = 0;
    std::uint8_t control = 0;
    cd_.GetTrackEntry(t, &start, &length, &control);
    // Only a first track at exactly this offset shifts the starts: with tracks at 150 and 650, the
    // sessions start at 0 and 500.
    if (t == 1 && start == platform::kMsfOffset) offset = platform::kMsfOffset;
    start -= offset;
    Session s;
    if (!describe(static_cast<std::uint32_t>(start), t, s)) continue;
    // A session's last track is known only when the next session is found, so it is filled in one
    // step late.
    if (!sessions_.empty()) sessions_.back().record.lastTrack = static_cast<std::uint32_t>(t - 1);
    s.record.session = static_cast<std::uint8_t>(sessions_.size() + 1);
    s.record.firstSession = 1;
    s.record.firstTrack = static_cast<std::uint32_t>(t);
    s.record.firstDataStart = static_cast<std::uint32_t>(start);
    sessions_.push_back(std::move(s));
  }
  if (sessions_.empty()) return false;
  // The last session takes all remaining tracks. On a disc of 45 data tracks the listing stops at
  // 40 sessions and the last one covers tracks 40 to 45.
  sessions_.back().record.lastTrack = tracks;
  int lengthValue = 0;
  if (cd_.GetUnitDescriptorCount(&lengthValue) != 0) {
    sessions_.clear();
    return false;
  }
  // Needs a second pass, as the final count is known only now. Present sends extra as the length
  // value, so it must be set in every record.
  for (Session& s : sessions_) {
    s.record.extra = static_cast<std::uint32_t>(lengthValue);
    s.record.lastSession = static_cast<std::uint8_t>(sessions_.size());
  }
  return true;
}

void SessionLister::restore(int start, int length) {
  (void)cd_.SelectSessionRequest(static_cast<std::uint32_t>(length), 0, static_cast<std::uint32_t>(start));
}

bool SessionLister::List(int position, const std::string& driveName) {
  // Cleared before anything can fail, so a failed listing does not show the sessions of an earlier
  // disc.
  volumeId.clear();
  sessions_.clear();
  cd_.CloseDrive();
  if (cd_.OpenDrive(position) != 0) {
    report_(20, driveName);
    return false;
  }
  // The driver checks a changed disc before it answers for the disc's sessions.
  (void)cd_.CheckMedia();
  std::uint16_t disc = 0;
  int audio = 0;
  if (cd_.GetStatus(&disc, &audio) != 0 && cd_.GetStatus(&disc, &audio) != 0) {
    report_(20, driveName);
    return false;
  }
  if (disc == 2) {
    report_(3, driveName);
    return false;
  }
  int presented = 0, presentedLength = 0;
  // Must be read before the start 0 request below replaces it. The values serve both to restore
  // the session and to choose the marked one.
  if (cd_.GetPresentedSessionStart(&presented) != 0 || cd_.GetUnitDescriptorCount(&presentedLength) != 0) {
    report_(20, driveName);
    return false;
  }
  // Start 0 shows the whole disc while it is read, without a media change report.
  (void)cd_.SelectSessionRequest(0, 1, 0);

  bool listed = false;
  if (!trackSearch) {
    listed = readSessions() && !sessions_.empty();
    if (!listed) {
      listed = searchTracks();
      // The switch stays on, so later listings with this object go straight to the track search.
      if (listed) forcedTrackSearch = trackSearch = true;
    }
  } else {
    listed = searchTracks();
  }
  if (!listed) {
    restore(presented, presentedLength);
    report_(4, driveName);
    return false;
  }

  // The last session is the default when no start equals the presented one. With starts 1000 apart
  // and 7000 presented, index 7 is marked.
  std::size_t marked = sessions_.size() - 1;
  for (std::size_t i = 0; i < sessions_.size(); ++i)
    if (sessions_[i].record.firstDataStart == static_cast<std::uint32_t>(presented)) {
      marked = i;
      break;
    }
  // A refusal does not undo the listing: the answer is still true, but no session is marked and
  // volumeId stays empty.
  if (!Present(marked)) restore(presented, presentedLength);
  return true;
}

bool SessionLister::Present(std::size_t index) {
  if (index >= sessions_.size()) return false;
  const cdrom::SessionToc& r = sessions_[index].record;
  // The marks and volumeId change only after the driver accepts, so a refusal leaves them as they
  // were.
  if (cd_.SelectSessionRequest(r.extra, 0, r.firstDataStart) != 0) return false;
  for (Session& s : sessions_) s.presented = false;
  sessions_[index].presented = true;
  volumeId = sessions_[index].label;
  return true;
}

DriveChoice ChooseDrive(cdrom::cCdromio& drive, const std::string& requested, const Report& report) {
  DriveChoice c;
  std::uint16_t count = 0;
  drive.CountDriverDrives(&count);
  std::array<std::uint8_t, 26> letters{};
  drive.EnumDriverDrives(letters.data());
  // The count comes from the driver, so the loop is also bounded by the 26 letters the array
  // holds.
  for (std::size_t i = 0; i < count && i < letters.size(); ++i) c.names.push_back(drive.NameOfLetter(letters[i]));
  if (!requested.empty()) {
    for (std::size_t i = 0; i < c.names.size(); ++i)
      if (c.names[i] == requested) c.current = static_cast<int>(i);
    if (c.current < 0) report(7, requested);
  }
  // Reached with no request or an unknown one. After message 7 the first managed drive is still
  // chosen.
  if (c.current < 0 && !c.names.empty()) c.current = 0;
  std::uint16_t others = 0;
  drive.CountOtherCdroms(&others);
  if (others > 0) report(12, {});
  if (c.current < 0) report(1, {});
  return c;
}

}  // namespace sessionpick
