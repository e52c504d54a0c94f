#pragma once
// What discdup reads of the source disc before a copy: track types, the read speed of each kind
// of track (measured once per drive and kept in the registry), the blank disc the copy needs, the
// content checks, and the speed rules the recorder page applies. No windows: the disc page shows
// what these answer. User-interface thread; the speed test blocks it while it reads.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apps/discdup/core/dup_player.h"

namespace discdup {

// Track types as the back-end reports them.
enum : int { kTypeMode1 = 1, kTypeMode2 = 2, kTypeAudio = 3, kTypeOther = 4 };
// The sub-header's form bit.
inline constexpr std::uint8_t kForm2 = 0x20;

// The type of track `number` (1-based) and its form byte; 0 when the query failed.
int QueryTrackType(cdrom::cdrom_cl& backend, int number, std::uint8_t* form = nullptr);

// The speed test's clock: a steady millisecond count and a wait. Tests script it.
class SpeedClock {
 public:
  virtual ~SpeedClock() = default;
  virtual std::uint64_t nowMs() = 0;
  virtual void waitMs(unsigned ms) = 0;
};
SpeedClock& SteadySpeedClock();

// What the speed test shows while it reads (dialog 142 in the program).
class SpeedTestView {
 public:
  virtual ~SpeedTestView() = default;
  virtual void begin() {}
  virtual void setRange(int reads) { (void)reads; }
  virtual void setPosition(int read) { (void)read; }
  virtual void end() {}
};

// The read-speed cache: HKEY_LOCAL_MACHINE "...\Duplication Wizard\Performance\<drive name>",
// DWORDs "Mode 1", "Mode 2", "Audio". 0 means nothing measured.
std::uint32_t ReadCachedSpeed(const std::string& drive, int type);
void StoreCachedSpeed(const std::string& drive, int type, std::uint32_t value);
void ForgetCachedSpeeds(const std::string& drive);
std::string SpeedCacheKey(const std::string& drive);

struct ReadServices {
  SpeedClock* clock = nullptr;            // nullptr: the steady clock
  SpeedTestView* view = nullptr;          // may be null
  std::function<void(unsigned)> message;  // shows a string id (exclamation icon)
};

// Blocks per second read from track `position` of the list, or 0 (cannot be read, too short to
// time, no time measured). A full test (7000 blocks) is cached for the drive and type.
std::uint32_t TestReadSpeed(CDPlayer& player, int position, const ReadServices& services);

// The slowest speed over the kinds of track the disc holds (the longest track of each kind,
// cached speeds first); 0 when a type cannot be told, -1 when a track cannot be read.
struct ReadSpeedAnswer {
  long speed = 0;
  std::string discText;   // for control 1016
  bool setMedia = false;  // whether the media text (1018) changes
  std::string mediaText;
};
ReadSpeedAnswer DetermineReadSpeed(CDPlayer& player, const ReadServices& services);

// String id 173, 174 or 175 for the blank disc the copy needs.
unsigned GetRequiredMedia(CDPlayer& player);
bool HasShortTrack(CDPlayer& player);
bool IsCDPlusDisc(CDPlayer& player);
// First and last session of the disc when the drive reports multisession layouts.
bool QuerySessions(CDPlayer& player, int& first, int& last);

// The disc name: "title - artist" from the title database, else string 143.
std::string DiscNameOf(CDPlayer& player);

// The speed rules (reader speed in blocks per second; codes 1, 2, 4, 8).
struct SpeedRules {
  long readerSpeed = 0;
  bool requireFasterReader = false;
  bool enforceSafeCopies = true;
  int mode = 2;  // 0 image, 1 CD to CD, 2 not chosen
  bool directCopy = true;
};
bool IsReaderTooSlow(const SpeedRules& r);
bool IsSpeedAllowed(const SpeedRules& r, int code);
// Blocks per second of a writing speed code; 0 for a code not in the table.
unsigned SpeedCodeBlocks(int code);

// What the disc property sheet shows.
struct DiscTrackEntry {
  std::uint8_t number = 0;
  std::uint32_t length = 0;
  std::string name;
  std::string type;
};
struct DiscProperties {
  std::string name;
  std::string sessions;
  std::string tracks;
  std::vector<DiscTrackEntry> entries;
};
DiscProperties BuildDiscProperties(const std::string& discName, CDPlayer& player);

}  // namespace discdup
