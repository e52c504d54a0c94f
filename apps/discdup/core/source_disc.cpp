/*
 * Measures how fast the source disc can be read and derives what the wizard shows and allows from
 * it. DetermineReadSpeed picks the longest track of each type, takes its speed from the registry
 * cache or has TestReadSpeed time it, and keeps the slowest. Speeds are in blocks per second and 0
 * means not known, both in the cache and as a result. The remaining functions answer questions
 * about the disc from the player's track list and session data, and compare the reader's speed
 * with recording speeds.
 */
#include "apps/discdup/core/source_disc.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "apps/discdup/core/registration.h"
#include "apps/discdup/core/texts.h"
#include "platform/core/disc_time.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"

namespace discdup {

using platform::Hive;
using platform::RegKey;

namespace {

constexpr std::uint32_t kFullTestBlocks = 7000;
// Blocks at the end of a track that the test leaves unread when the track is too short for a full
// test.
constexpr std::uint32_t kRunOutBlocks = 230;
constexpr std::uint32_t kBlocksPerRead = 10;
constexpr int kTriesPerRead = 10;
// Track starts count from 00:00:00; sector reads take logical blocks.

class SteadyClock final : public SpeedClock {
 public:
  // A steady clock never steps back, so a change of the system time cannot spoil a measurement or
  // make the elapsed time negative.
  std::uint64_t nowMs() override {
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void waitMs(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Names the registry value that holds a type's speed. For other types it is null, which turns the
// cache functions into no-ops.
const char* valueName(int type) {
  switch (type) {
    case kTypeMode1: return "Mode 1";
    case kTypeMode2: return "Mode 2";
    case kTypeAudio: return "Audio";
    default: return nullptr;
  }
}

bool multisessionCapable(cdrom::cdrom_cl& backend) { return backend.SupportsMultiSession() > 0; }

std::string replaceArgs(std::string pattern, const std::vector<std::string>& args) {
  return platform::formatMessage(pattern, args);
}

}  // namespace

SpeedClock& SteadySpeedClock() {
  static SteadyClock clock;
  return clock;
}

// Returns 0 when the drive does not answer, and then leaves form untouched, so callers set it
// beforehand.
int QueryTrackType(cdrom::cdrom_cl& backend, int number, std::uint8_t* form) {
  cdrom::SectorInfo info{};
  if (backend.GetTrackMode(number, &info) != 0) return 0;
  if (form) *form = info.form;
  return info.mode;
}

std::string SpeedCacheKey(const std::string& drive) { return std::string(kDuplicationKey) + "\\Performance\\" + drive; }

std::uint32_t ReadCachedSpeed(const std::string& drive, int type) {
  const char* name = valueName(type);
  RegKey key;
  if (!name || drive.empty() || !RegKey::open(Hive::localMachine, SpeedCacheKey(drive), key)) return 0;
  std::uint32_t v = 0;
  // A missing value and a stored 0 look the same to the caller: both call for a new measurement.
  return key.queryDword(name, v) ? v : 0;
}

void StoreCachedSpeed(const std::string& drive, int type, std::uint32_t value) {
  const char* name = valueName(type);
  RegKey key;
  if (!name || drive.empty() || !CreateOwnKey(SpeedCacheKey(drive), key)) return;
  (void)key.setDword(name, value);
}

void ForgetCachedSpeeds(const std::string& drive) {
  // Without a name the path would stop at "Performance\" and no longer name a single drive.
  if (drive.empty()) return;
  (void)platform::deleteKeyTree(Hive::localMachine, SpeedCacheKey(drive));
}

// Times sequential reads on one track and returns blocks per second, or 0 when the track cannot be
// read or timed. The position counts from 0, the drive's track numbers from 1.
std::uint32_t TestReadSpeed(CDPlayer& player, int position, const ReadServices& services) {
  cdrom::cdrom_cl* cd = player.backend();
  if (!cd) return 0;
  const int type = QueryTrackType(*cd, position + 1);
  if (type == kTypeAudio && cd->CanReadAudio() <= 0) return 0;
  if (type == kTypeMode2 && cd->CanReadMode2() <= 0) return 0;
  if (type != kTypeMode1 && type != kTypeMode2 && type != kTypeAudio) return 0;

  const std::int64_t length = player.trackList.GetTrackLength(position);
  std::int64_t blocks = kFullTestBlocks;
  bool partial = false;
  // The length is signed 64-bit, so a track shorter than the run-out gives a negative count here
  // instead of wrapping.
  if (length - kRunOutBlocks < blocks) {
    blocks = length - kRunOutBlocks;
    partial = true;
  }
  // Rounds down to whole reads and takes one off for the untimed read below. A full test gives
  // 7000 - 10 = 6990 blocks; a track of 5000 gives 4770, then 4760. Below 250 blocks nothing is
  // left.
  blocks = blocks / kBlocksPerRead * kBlocksPerRead - kBlocksPerRead;
  // A track this short leaves nothing to time.
  if (blocks <= 0) return 0;

  SpeedClock& clock = services.clock ? *services.clock : SteadySpeedClock();
  if (services.view) services.view->begin();
  // From here to the release below there must be no early return, or the drive stays held, the
  // door locked and the view open; a failed read therefore breaks out of the loop.
  player.LockDrive(true);
  std::vector<std::uint8_t> buffer(kBlocksPerRead * 2352);
  const std::uint32_t start = player.trackList.GetTrackStart(position);
  // Starts below the offset are taken as they are, since the unsigned subtraction would wrap.
  std::uint32_t address = start >= platform::kMsfOffset ? start - platform::kMsfOffset : start;
  auto read = [&](std::uint32_t at) {
    return type == kTypeMode1 ? cd->ReadSectors(at, kBlocksPerRead, buffer.data())
                              : cd->ReadRawSectors(at, kBlocksPerRead, buffer.data());
  };
  (void)cd->LockDoor(1);
  (void)read(address);
  // The first read and the pause stay outside the timing; the timed reads begin with the blocks
  // after it.
  address += kBlocksPerRead;
  clock.waitMs(1000);
  const std::uint64_t began = clock.nowMs();
  const int reads = int(blocks / kBlocksPerRead);
  if (services.view) {
    services.view->setRange(reads);
    services.view->setPosition(0);
  }
  bool failed = false;
  for (int k = 0; k < reads; ++k) {
    bool ok = false;
    // Retries count towards the elapsed time, so a disc that reads with difficulty comes out
    // slower.
    for (int attempt = 0; attempt < kTriesPerRead && !ok; ++attempt) ok = read(address) == 0;
    if (!ok) {
      failed = true;
      break;
    }
    if (k % 10 == 0 && services.view) services.view->setPosition(k);
    address += kBlocksPerRead;
  }
  const std::uint64_t ended = clock.nowMs();
  player.LockDrive(false);
  if (services.view) services.view->end();
  (void)cd->LockDoor(0);

  const std::string drive = player.CurrentDriveName();
  if (failed) {
    // Stored as 0 so that the next attempt measures again.
    StoreCachedSpeed(drive, type, 0);
    return 0;
  }
  const std::uint64_t elapsed = ended - began;
  // A test that ends within the same millisecond would divide by zero below.
  if (elapsed == 0) return 0;
  // 6990 blocks in 11650 ms give 600 blocks per second.
  const auto speed = static_cast<std::uint32_t>(std::uint64_t(blocks) * 1000 / elapsed);
  // The result of a shortened test is returned but not cached, so a later disc in this drive is
  // measured anew.
  if (!partial) StoreCachedSpeed(drive, type, speed);
  return speed;
}

ReadSpeedAnswer DetermineReadSpeed(CDPlayer& player, const ReadServices& services) {
  ReadSpeedAnswer out;
  cdrom::cdrom_cl* cd = player.backend();
  const std::string drive = player.CurrentDriveName();
  const int count = player.trackList.GetSize();
  // Indexed by track type, holding the position of the longest track of that type or -1. The range
  // check below has to come before the index is used.
  int longest[4] = {-1, -1, -1, -1};
  bool typesKnown = cd != nullptr;
  for (int p = 0; cd && p < count; ++p) {
    const int type = QueryTrackType(*cd, p + 1);
    if (type < kTypeMode1 || type > kTypeAudio) {
      if (services.message) services.message(165);
      typesKnown = false;
      break;
    }
    if (longest[type] < 0 || player.trackList.GetTrackLength(p) > player.trackList.GetTrackLength(longest[type]))
      longest[type] = p;
  }
  if (typesKnown) {
    long best = std::numeric_limits<long>::max();
    bool any = false;
    for (int type : {kTypeMode1, kTypeMode2, kTypeAudio}) {
      if (longest[type] < 0) continue;
      std::uint32_t d = ReadCachedSpeed(drive, type);
      if (d == 0) d = TestReadSpeed(player, longest[type], services);
      if (d == 0) {
        if (services.message) services.message(166);
        // One type that cannot be measured spoils the whole answer: -1 replaces any speed found so
        // far and the remaining types are not tested.
        best = -1;
        any = true;
        break;
      }
      best = std::min<long>(best, long(d));
      any = true;
    }
    // A disc without tracks leaves the starting maximum in best, so 0 is reported instead.
    out.speed = any ? best : 0;
  }
  if (out.speed == 0 || out.speed == -1) {
    out.discText = DupText(168);
    return out;
  }
  const std::string s = std::to_string(out.speed);
  // From 75 blocks per second, single speed, the text gives the multiple as well as the block
  // rate; slower readers get the block rate only and no media advice.
  if (out.speed >= 75) {
    out.discText = replaceArgs(DupText(167), {std::to_string(out.speed / platform::kBlocksPerSecond), s});
    out.setMedia = true;
    out.mediaText = DupText(GetRequiredMedia(player));
  } else {
    out.discText = replaceArgs(DupText(169), {s});
  }
  return out;
}

// Leaves first and last unchanged when it returns false, so callers must check the result before
// using them.
bool QuerySessions(CDPlayer& player, int& first, int& last) {
  cdrom::cdrom_cl* cd = player.backend();
  if (!cd || !multisessionCapable(*cd)) return false;
  cdrom::SessionToc toc{};
  if (cd->GetSessionInfo(1, &toc) != 0) return false;
  first = toc.firstSession;
  last = toc.lastSession;
  return true;
}

unsigned GetRequiredMedia(CDPlayer& player) {
  std::uint64_t total = 0;
  for (int p = 0; p < player.trackList.GetSize(); ++p) total += player.trackList.GetTrackLength(p);
  int first = 0, last = 0;
  // The later-session overhead is added once if there is more than one session, however many there
  // are; a failed query counts as a single session.
  total += QuerySessions(player, first, last) && first != last ? platform::kLaterSessionOverhead
                                                               : platform::kFirstSessionOverhead;
  // Limits are in blocks and inclusive: at 75 per second 294750 is 65 min 30 s and 344250 is 76
  // min 30 s.
  if (total <= 294750) return 173;
  if (total <= 344250) return 174;
  return 175;
}

// 300 blocks are 4 seconds of audio; a track of exactly 300 is not short.
bool HasShortTrack(CDPlayer& player) {
  for (int p = 0; p < player.trackList.GetSize(); ++p)
    if (player.trackList.GetTrackLength(p) < 300) return true;
  return false;
}

// True for exactly two sessions with an audio track first and a data track last; the tracks
// between are not looked at.
bool IsCDPlusDisc(CDPlayer& player) {
  const int count = player.trackList.GetSize();
  if (count <= 1) return false;
  int first = 0, last = 0;
  if (!QuerySessions(player, first, last) || last != first + 1) return false;
  return player.trackList.IsAudioTrack(0) && !player.trackList.IsAudioTrack(count - 1);
}

std::string DiscNameOf(CDPlayer& player) {
  const std::string title = player.trackList.GetDiscTitle();
  const std::string artist = player.trackList.GetArtist();
  // The default name is used only when both are empty.
  if (title.empty() && artist.empty()) return DupText(143);
  return title + " - " + artist;
}

unsigned SpeedCodeBlocks(int code) {
  switch (code) {
    case 1: return 75;
    case 2: return 150;
    case 4: return 300;
    case 8: return 450;
    default: return 0;
  }
}

namespace {
// Whole multiples of single speed, rounded down, less one when the reader must be faster than the
// recorder: 700 blocks per second give 9, then 8. The check for x > 0 keeps it from going below 0
// there.
long readerX(const SpeedRules& r) {
  long x = r.readerSpeed / long(platform::kBlocksPerSecond);
  if (r.requireFasterReader && x > 0) --x;
  return x;
}
}  // namespace

bool IsReaderTooSlow(const SpeedRules& r) { return readerX(r) == 0; }

bool IsSpeedAllowed(const SpeedRules& r, int code) {
  // The limit applies only to direct copies in mode 1 with safe copies enforced; otherwise every
  // speed is allowed, as are codes without a block rate.
  if (!(r.mode == 1 && r.directCopy && r.enforceSafeCopies)) return true;
  const unsigned blocks = SpeedCodeBlocks(code);
  if (blocks == 0) return true;
  // Code 4 is 300 blocks, or 4x, so the reader needs a multiple of at least 4 after the deduction
  // in readerX.
  return readerX(r) >= long(blocks / platform::kBlocksPerSecond);
}

DiscProperties BuildDiscProperties(const std::string& discName, CDPlayer& player) {
  DiscProperties out;
  out.name = discName;
  out.tracks = std::to_string(player.trackList.GetSize());
  int first = 0, last = 0;
  out.sessions = QuerySessions(player, first, last) ? std::to_string(last - first + 1) : DupText(170);
  cdrom::cdrom_cl* cd = player.backend();
  for (int p = 0; p < player.trackList.GetSize(); ++p) {
    DiscTrackEntry e;
    const cdtracks::CDTrackItem* item = player.trackList.GetItem(p);
    e.number = static_cast<std::uint8_t>(item ? item->GetTrackNumber() : unsigned(p + 1));
    e.name = player.trackList.GetTrackName(p);
    e.length = player.trackList.GetTrackLength(p);
    std::uint8_t form = 0;
    // Without a back-end, or when the drive does not answer, the type is 0 and the track is still
    // listed, with the default text.
    switch (cd ? QueryTrackType(*cd, p + 1, &form) : 0) {
      case kTypeMode1: e.type = DupText(161); break;
      case kTypeMode2: e.type = DupText(form & kForm2 ? 163 : 162); break;
      case kTypeAudio: e.type = DupText(160); break;
      default: e.type = DupText(164); break;
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

}  // namespace discdup
