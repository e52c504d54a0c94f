#pragma once
// What the audio track sources and the write plan use of the program around the engine: the CD
// player that reads audio CDs, the music cache, the automation client's callback, volume facts
// and the disc-creation log. The program installs its own (SetAudioServices); until then there is
// no CD drive, no cache, no callback, volume facts come from platform/core and the log is dropped.
// Tests install fakes. User-interface thread; installed objects must outlive their use.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "model/engine/music_cache.h"
#include "platform/core/volume.h"

namespace engine {

// Bytes of one CD audio block (1/75 s of 44.1 kHz 16-bit stereo).
inline constexpr std::uint32_t kCdBlockBytes = 2352;

class CDiscImageFile;
class CWaveFile;
class DiscDescriptor;
class ProgressWindow;

// The application's CD player and its current CD-ROM drive. Track index = track number - 1.
class CdPlayer {
 public:
  virtual ~CdPlayer() = default;
  virtual bool HasDrive() const = 0;
  virtual bool CanReadDigitalAudio() const = 0;
  virtual void LockDrive(bool on) = 0;
  // Non-zero when the disc is in the drive; the player may ask the user to insert it.
  virtual int CheckDisc(std::uint32_t signature, const std::string& artist, const std::string& title,
                        const std::string& drive) = 0;
  virtual std::string QueryCurrentDrive() = 0;
  // 1 copied, 2 the extraction could not be set up, else failed. Without a window the player
  // shows its own "Copying CD Track" dialog.
  virtual int CopyTrackToWave(int trackIndex, std::uint32_t firstBlock, std::uint32_t blocks, const std::string& path,
                              int option, ProgressWindow* window) = 0;
  // The same into the image's current track form.
  virtual int CopyTrackToImage(int trackIndex, std::uint32_t firstBlock, std::uint32_t blocks, CDiscImageFile& image,
                               int option, ProgressWindow* window) = 0;
  virtual int PlayTrack(int trackIndex, int value) = 0;
  virtual int Pause() = 0;
  virtual int Resume() = 0;
  virtual int Stop() = 0;
  virtual int GetAudioStatus() const = 0;
  // Position within the current track in blocks; `track` in/out: the track being played.
  virtual std::uint32_t GetCurrentTrackPosition(int& track) = 0;
  // Blocks at the end of a track that are not to be copied.
  virtual std::uint32_t GetTrailingBlocks(int trackIndex, int option) = 0;
};

// The automation client's callback that the document keeps: a dispatch and a method name.
class AutomationDispatch {
 public:
  virtual ~AutomationDispatch() = default;
  virtual bool GetIdOfName(const std::string& name, std::uint32_t locale, std::int32_t& id) = 0;
  // A method call without arguments.
  virtual bool Invoke(std::int32_t id) = 0;
};
struct AutomationCallback {
  AutomationDispatch* dispatch = nullptr;
  std::string method;
};

// Volume facts of the volume that holds a path.
class VolumeFacts {
 public:
  virtual ~VolumeFacts() = default;
  virtual platform::DriveType GetDriveType(const std::string& path);
  // Its mount point, "" when unknown.
  virtual std::string GetRoot(const std::string& path);
  virtual std::uint64_t GetFreeBytes(const std::string& path);
};

struct AudioServices {
  CdPlayer* player = nullptr;
  MusicCache* cache = nullptr;
  VolumeFacts* volumes = nullptr;  // nullptr: platform/core's facts
  // The active document's callback, or nullptr.
  std::function<AutomationCallback*()> activeCallback;
  // A line for the disc-creation log.
  std::function<void(const std::string&)> writeLogLine;
};
void SetAudioServices(const AudioServices& services);
const AudioServices& CurrentAudioServices();
VolumeFacts& CurrentVolumeFacts();
// The cache when there is one and it is enabled.
MusicCache* EnabledMusicCache();
void WriteCreationLogLine(const std::string& line);

}  // namespace engine
