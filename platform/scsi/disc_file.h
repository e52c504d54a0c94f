#pragma once
// The disc of a simulated drive: a description (capacity, sessions, tracks, the program memory
// area) in "NAME" and every recorded sector as a raw 2352-byte sector in "NAME.sectors", at
// offset LBA x 2352 (unrecorded stretches between sessions are holes).
//
// Description layout, little-endian, offsets from 0:
//    0  8  magic "DFDISC1\n"
//    8  4  total length of the description in bytes, checksum included
//   12  4  capacity in blocks
//   16  1  finalized (no further session may be added)
//   17  1  session count (0..99)     18  1  track count (0..99)     19  1  reserved
//   20  4  program memory area length in bytes (at most kMaxPmaBytes)
//   24     sessions, 8 bytes each: number, disc type (0x00, 0x10, 0x20), 2 reserved, lead-out LBA
//          tracks, 12 bytes each: number, session, mode (TrackMode), control, start LBA, length
//          the program memory area
//  end  4  EDC of every byte before it
//
// Writers put sectors first and replace the description last (atomically), so a reader sees the
// disc as it was before a write or after it, never tracks whose sectors are missing.
// Every count, offset and size read from a file is checked; a bad file is refused with a reason.
// A DiscFile object is used by one thread at a time, but for writeRaw(), which several threads may
// call at once while nothing else uses the object.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/unique_fd.h"
#include "platform/scsi/sector.h"

namespace platform {
class AtomicFile;
}

namespace scsi {

using platform::Errc;
using platform::Result;

inline constexpr std::uint32_t kMaxCapacity = 449850;  // 99:59:74 less the 2-second offset
inline constexpr std::uint32_t kMaxPmaBytes = 65536;
inline constexpr std::uint32_t kFirstLeadOutBlocks = 11400;  // lead-out, next lead-in and pre-gap
inline constexpr std::uint32_t kLaterLeadOutBlocks = 6900;
// The pre-gap of a session's first track: the next program area (a full TOC's B0 point, where a
// recorder writes next) starts that much before where the session's first track starts.
inline constexpr std::uint32_t kSessionPregapBlocks = 150;

struct DiscTrack {
  std::uint8_t number = 1;
  std::uint8_t session = 1;
  TrackMode mode = TrackMode::mode1;
  std::uint8_t control = 4;  // Q control nibble: 4 data, 0 audio (plus copy, pre-emphasis)
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t end() const { return start + length; }
};

struct DiscSession {
  std::uint8_t number = 1;
  std::uint8_t discType = 0;  // 0x00 CD-DA or CD-ROM, 0x10 CD-I, 0x20 CD-ROM XA
  std::uint32_t leadOut = 0;  // first block of the session's lead-out
};

struct DiscDescription {
  std::uint32_t capacity = 359849;  // 80 minutes
  bool finalized = false;
  std::vector<DiscSession> sessions;
  std::vector<DiscTrack> tracks;
  std::vector<std::uint8_t> pma;

  bool blank() const { return sessions.empty(); }
  // Where the next session's first track starts, or capacity when none may follow.
  std::uint32_t nextWritable() const;
  // The track holding `lba`, or nullptr.
  const DiscTrack* trackAt(std::uint32_t lba) const;
  // The track whose pause (index 0) holds `lba`: the blocks between the end of the track before it
  // in its session and its start. nullptr outside such a pause.
  const DiscTrack* pauseBefore(std::uint32_t lba) const;
  // Blocks of the sectors file the tracks need (end of the last track).
  std::uint32_t recordedEnd() const;
};

// Checks the description's own rules: counts, numbering, order, bounds.
Result validate(const DiscDescription& d);
std::vector<std::uint8_t> formatDescription(const DiscDescription& d);
Result parseDescription(std::span<const std::uint8_t> bytes, DiscDescription& out);

class DiscFile {
 public:
  DiscFile();
  ~DiscFile();
  DiscFile(DiscFile&&) noexcept;
  DiscFile& operator=(DiscFile&&) noexcept;

  // A blank disc of `capacity` blocks; an existing disc file there is replaced.
  static Result createBlank(const std::filesystem::path& path, std::uint32_t capacity, DiscFile& out);
  // A new disc that takes the place of any disc at `path` only at its first commit(): until then
  // its sectors go to a temporary file beside it, so a load that fails leaves that place as it was.
  static Result createAside(const std::filesystem::path& path, std::uint32_t capacity, DiscFile& out);
  // Opens a disc file; its sectors file must hold every block of every track.
  static Result open(const std::filesystem::path& path, DiscFile& out);
  static std::filesystem::path sectorsPath(const std::filesystem::path& path);

  bool isOpen() const { return fd_.valid(); }
  const std::filesystem::path& path() const { return path_; }
  const DiscDescription& description() const { return desc_; }

  // Raw sectors, `out` a whole number of 2352-byte sectors. Blocks outside every track are
  // refused with Errc::outOfRange.
  Result readRaw(std::uint32_t lba, std::span<std::uint8_t> out) const;
  // Raw sectors as written, in a track or not yet (a recorder reading back the closed tracks of
  // its open session); blocks past the capacity are refused.
  Result readWritten(std::uint32_t lba, std::span<std::uint8_t> out) const;
  // Appends `count` raw sectors from `lba` to the file open as `outFd` at its current offset, in
  // the kernel where it can. The same blocks as readRaw() are refused.
  Result copyRawTo(int outFd, std::uint32_t lba, std::uint32_t count) const;
  // Writes raw sectors anywhere below the capacity; the description is not changed.
  Result writeRaw(std::uint32_t lba, std::span<const std::uint8_t> raw);
  // Makes `d` the disc's description: checked, sectors synced, then the description replaced.
  Result commit(const DiscDescription& d);
  // True when the description at path() is no longer the one this object read or wrote: another
  // program (discimg, a test) made a new disc there.
  bool replacedOnDisk() const;

 private:
  Result readSectors(std::uint32_t lba, std::span<std::uint8_t> out) const;
  void takeStamp();

  // The description file as this object last read or wrote it.
  struct Stamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };

  class WriteBack;  // starts the write-back of written parts of the sectors file on a thread of its own

  std::filesystem::path path_;
  std::unique_ptr<platform::AtomicFile> aside_;  // the sectors of a disc made aside, until its commit
  platform::UniqueFd fd_;
  DiscDescription desc_;
  Stamp stamp_;
  std::unique_ptr<WriteBack> writeBack_;  // goes before fd_ closes
};

}  // namespace scsi
