#pragma once
// Reading the sessions of the disc in a drive the CD-ROM driver manages and telling the driver
// which one to present. No Qt: the dialog and the tests drive it. One thread at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/cdrom/cdrom_driver.h"

namespace sessionpick {

inline constexpr int kMaxSessions = 40;

// Date ("MM-DD-YY hh:mm") and label (14 characters as read, or "(NO LABEL)") of the volume
// descriptor at a session's start + 16. False for anything but an ISO 9660 primary or a High
// Sierra standard descriptor; `sector` holds 2048 bytes.
bool DescribeVolume(const std::uint8_t* sector, std::string& date, std::string& label);

struct Session {
  cdrom::SessionToc record;  // the 23-byte record: start at firstDataStart, length value at extra
  std::string date;
  std::string label;
  bool presented = false;
};

// Messages of the string table, with the drive's name for those that show it.
using Report = std::function<void(int id, const std::string& drive)>;

class SessionLister {
 public:
  SessionLister(cdrom::cCdromio& drive, Report report) : cd_(drive), report_(std::move(report)) {}

  // Lists the sessions of the managed drive at 1-based `position` of the driver's drive list,
  // then presents the marked one. On every failure the session presented before is presented
  // again. Answers whether anything was listed.
  bool List(int position, const std::string& driveName);
  // Presents session `index` of the listing; false when the driver refuses.
  bool Present(std::size_t index);

  const std::vector<Session>& sessions() const { return sessions_; }
  bool trackSearch = false;        // find sessions from the table of contents
  bool forcedTrackSearch = false;  // switched on because the driver did not report them
  std::string volumeId;

 private:
  bool describe(std::uint32_t start, int firstTrack, Session& s);
  bool readSessions();
  bool searchTracks();
  void restore(int start, int length);

  cdrom::cCdromio& cd_;
  Report report_;
  std::vector<Session> sessions_;
};

// The managed drives and the one to show: positions in the driver's list (1-based) with their
// names. `requested` (a name, may be empty) that the driver does not manage gives message 7;
// other CD-ROM drives give 12, none managed 1.
struct DriveChoice {
  std::vector<std::string> names;  // the managed drives in the driver's order
  int current = -1;                // index into names, -1 when none
};
DriveChoice ChooseDrive(cdrom::cCdromio& drive, const std::string& requested, const Report& report);

}  // namespace sessionpick
