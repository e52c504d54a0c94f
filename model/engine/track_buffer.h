#pragma once
// The disc's track-buffer file (CTrackbufferMgr): one temporary file per disc into which files
// that cannot be streamed straight from their source are copied before the recorder reads them
// from there. It reserves the file with enough free space before the generation plans the write,
// copies and pads files into it (with CD-XA subheaders for Mode 2 data), and gives the file back
// when the generated tracks are discarded or the disc is written. It also keeps the small-file
// threshold that the layout archives and the database takes as its file-size limit.
//
// Threads: Create runs on the background worker (through the write plan); copies, padding and
// Release on the user-interface thread; the worker is stopped before Release (see CVbt). The
// process-wide free-space function and music cache are set before either runs.
#include <cstdint>
#include <functional>
#include <string>

#include "model/engine/engine_env.h"
#include "model/engine/engine_types.h"
#include "platform/core/archive.h"

namespace engine {

// The music cache as the track buffer sees it when space runs short: the bytes its unlocked
// entries use on the same volume can be given up.
class TrackBufferCacheSpace {
 public:
  virtual ~TrackBufferCacheSpace() = default;
  // The cache lies on the volume of `path`.
  virtual bool OnSameVolume(const std::string& path) const = 0;
  virtual std::uint64_t UnlockedBytes() const = 0;
  // Frees the cache's own free space plus `extra` bytes; false when it cannot.
  virtual bool FreeSpace(std::uint64_t extra) = 0;
};

// Free bytes of the volume that holds `path` (a file or a folder); 0 when unknown.
using FreeSpaceFunction = std::function<std::uint64_t(const std::string& path)>;

class CTrackbufferMgr : public platform::CObject {
  DECLARE_SERIAL(CTrackbufferMgr)
 public:
  static constexpr std::uint32_t kDefaultSize = 6291456;
  static constexpr std::size_t kReadSize = 49152;        // one read of a copy (0xC000)
  static constexpr std::size_t kConversionSize = 57344;  // one read with its subheaders (0xE000)

  // Kinds of the file: the delivery it belongs to, or 3 for a file deleted directly on release.
  enum : std::uint32_t { kKindNone = 0, kKindFirstTrack = 1, kKindLaterTrack = 2, kKindDeleteOnRelease = 3 };

  // Results of Create (ISORETURN values).
  enum : int { kCreated = 0, kNotEnoughSpace = 8, kNotCreated = 11 };
  // Results of CopyFileToBuffer.
  enum : int {
    kCopyOk = 0,
    kCopyNoMemory = 3,
    kCopyBufferNotOpened = 4,
    kCopySourceNotOpened = 5,
    kCopyReadFailed = 6,
    kCopyWriteFailed = 7,
    kCopyStopped = 8,
  };

  // threshold = "Advanced"/"TrackBufferThresholdInKB" (100) x 1024.
  CTrackbufferMgr();
  // Never writes the threshold back to the profile: the user's setting stays.
  ~CTrackbufferMgr() override = default;

  // u16 0, u32 archivedSize, u32 threshold; another word on loading throws badSchema.
  void Serialize(platform::CArchive& ar) override;

  // Reserves the file: `need` bytes when 9/10 of the volume's free space (plus what the music
  // cache can give up) allows, else less. 0 ok (`sizeOut` the bytes reserved); 8 not enough space
  // (message 1282 when `ask`); 11 the file could not be made (message 1302).
  int Create(std::uint32_t need, std::uint32_t& sizeOut, bool ask);
  // Gives the file back (deleted unless "Advanced"/"RetainTrackBuffer"); the size returns to
  // 6 MB. Answers 1.
  int Release();

  // Appends `expectedSize` bytes of `path` at the write offset, then `fillBytes` zeros. With
  // subheaders each step of the data (2048 bytes, 2324 for Form 2, mode 3) gets a CD-XA subheader.
  // A source shorter than expected is padded with zeros as if it had its expected size. On any
  // error the write offset goes back to where it was. `window` (may be null) gets kBlocksToCopy with
  // the blocks left for a large copy and is pumped when it has messages.
  int CopyFileToBuffer(const std::string& path, std::uint32_t expectedSize, ProgressWindow* window,
                       std::uint32_t fillBytes, DataMode mode, std::uint32_t dataBlockSize, bool addSubheaders);

  void SetName(const std::string& path) { fileName_ = path; }
  const std::string& GetName() const { return fileName_; }
  std::uint32_t GetSize() const { return size_; }
  void SetSize(std::uint32_t size) { size_ = size; }
  std::uint32_t GetThreshold() const { return threshold_; }
  void SetThreshold(std::uint32_t bytes) { threshold_ = bytes; }
  std::uint32_t GetArchivedSize() const { return archivedSize_; }
  std::uint32_t GetKind() const { return kind_; }
  void SetKind(std::uint32_t kind) { kind_ = kind; }
  std::uint32_t GetWriteOffset() const { return writeOffset_; }
  void SetWriteOffset(std::uint32_t n) { writeOffset_ = n; }
  bool IsCreated() const { return created_ != 0; }
  bool IsFromTempDir() const { return fromTempDir_ != 0; }

  // Process-wide services (nullptr / empty: the volume's real free space, no music cache).
  static void SetFreeSpaceFunction(FreeSpaceFunction fn);
  static void SetMusicCache(TrackBufferCacheSpace* cache);

 private:
  // Writes `count` zeros at the write offset. With subheaders the zeros continue the step in
  // progress (`stepUsed` bytes of it written), then fill whole steps, each with its subheader;
  // the final short step is marked as the end of the file.
  bool padZeros(int fd, std::uint32_t count, bool addSubheaders, std::size_t step, std::size_t stepUsed, bool form2);

  std::string fileName_;
  std::uint32_t kind_ = kKindNone;
  std::uint32_t size_ = kDefaultSize;
  std::uint32_t archivedSize_ = kDefaultSize;
  std::uint32_t threshold_ = 0;
  std::uint32_t fromTempDir_ = 0;
  std::uint32_t writeOffset_ = 0;
  std::uint32_t created_ = 0;
};

// Reads up to `count` bytes at the file's position, trying three times from the same position.
// The read's success; `got` the bytes read.
bool ReadWithRetry(int fd, void* buffer, std::size_t count, std::size_t& got);

}  // namespace engine
