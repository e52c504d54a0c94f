#pragma once
// Media resources: the source files play items show (MPEG streams and Video CD data files, AVI
// files, still pictures), the separate audio files attached to them, how a file's kind is told
// from its first bytes, and whether its streams can go onto a Video CD as they are.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/vcdforge/model/dib.h"
#include "apps/vcdforge/model/media_window.h"
#include "platform/core/archive.h"

namespace media {
class PlayClock;
class VideoFile;
class VideoPlayer;
}  // namespace media
namespace imagekit {
class Image;
}

namespace vcdforge {

class MediaWindow;

// Type codes of video and still sources, and of audio files.
enum MediaType : std::uint16_t {
  kMediaUnknown = 0,
  kMediaMpegSystem = 1,
  kMediaAvi = 2,
  kMediaMpegVideo = 4,
  kMediaVcdSegment = 5,
  kMediaVcdTrack = 6,
  kMediaJpeg = 10,
  kMediaPcx = 11,
  kMediaTiff = 12,
  kMediaGif = 13,
  kMediaTarga = 14,
  kMediaBmp = 15,
  kAudioMpeg = 20,
  kAudioWave = 21,
};

struct MPEGAudioInfo {
  std::uint8_t channelMode = 0;  // 1 single channel, 2 stereo or joint stereo, 3 dual channel
  std::uint16_t bitRate = 0;     // kbit/s
  std::uint32_t playTime = 0;    // hundredths of a second
};

// Detection from the first 256 bytes; a shorter input is unknown (0).
constexpr std::size_t kDetectBytes = 256;
std::uint16_t DetectMediaType(const std::uint8_t* data, std::size_t size);
std::uint16_t DetectPictureType(const std::uint8_t* b);  // b holds kDetectBytes bytes
std::uint8_t DetectAudioType(const std::uint8_t* data, std::size_t size, MPEGAudioInfo* info);
// The same on a file's first bytes; an unreadable file is unknown.
std::uint16_t DetectMediaType(const std::string& path);
std::uint8_t DetectAudioType(const std::string& path, MPEGAudioInfo* info);
// Why an MPEG file (a system stream or a video elementary stream) cannot go onto a Video CD as it
// is, in the user's words ("" when nothing is found against it): MPEG-2, packs longer than a
// sector holds, a picture size a player does not show (`still`: a still's sizes too), a frame rate
// other than 29.97, 25 or 23.976 a second (motion only), a video bit rate above the disc's. Reads the headers of the
// file's first megabytes.
std::string VideoCdStreamProblem(const std::string& path, bool still);

class CAudioResource : public platform::CObject {
 public:
  DECLARE_SERIAL(CAudioResource)
  CAudioResource() = default;
  CAudioResource(const std::string& path, std::uint8_t formatCode, const MPEGAudioInfo& info);

  std::string path;
  std::uint32_t playTime = 0;
  std::uint16_t bitRate = 0;
  std::uint8_t sourceVolume = 0;
  std::uint8_t formatCode = 0;
  std::uint8_t channelMode = 0;

  virtual std::uint8_t GetFormatCode() const { return formatCode; }
  virtual std::string GetFormatText() const;
  // 0 cannot be used, 1 Video CD rates already, 2 usable as a segment play item.
  int GetConformance() const;
  void Serialize(platform::CArchive& ar) override;
};

class CVideoResource : public platform::CObject {
 public:
  DECLARE_SERIAL(CVideoResource)
  CVideoResource() = default;
  ~CVideoResource() override;
  CVideoResource(const CVideoResource&) = delete;
  CVideoResource& operator=(const CVideoResource&) = delete;

  std::string errorText;
  std::string sourcePath;
  std::uint32_t frameCount = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t frameRate = 0;  // frames per 1000 seconds
  std::uint32_t duration = 0;   // milliseconds; a one-frame resource: the still's seconds
  std::uint8_t sourceVolume = 0;
  std::uint8_t buildFlags = 0;  // not stored
  std::unique_ptr<CAudioResource> audio;

  // What a plain resource does; the classes that play a kind of file override them.
  virtual int GetConformance() const;
  virtual int Resume() { return 0; }
  virtual int Pause() { return 0; }
  virtual int StopPlayback() { return 0; }
  virtual std::uint16_t GetTypeCode() const { return kMediaUnknown; }
  virtual std::string GetFormatText() const;
  std::uint32_t GetFrameCount() const { return frameCount; }
  virtual std::uint32_t GetPosition() const { return 0; }
  // 0 when playback started, else an error number.
  virtual int Play(MediaWindow* /*notify*/, MediaWindow* /*display*/, int /*width*/, int /*height*/) { return 0; }
  std::string GetErrorText(int number) const;
  virtual std::string GetAudioText() const { return {}; }
  virtual bool HasAudio() const { return false; }
  // A non-empty path becomes the source path; an empty one opens the stored path.
  virtual bool Open(const std::string& /*path*/, MediaWindow* /*display*/) { return false; }
  // A new picture of frame n (0: the current or first frame), null on failure.
  virtual std::unique_ptr<CDib> GetFrame(std::uint32_t /*frame*/);
  virtual int Close();
  virtual bool Analyse() { return false; }
  virtual bool Step(int /*frames*/) { return false; }
  virtual bool Seek(std::int32_t /*frame*/) { return false; }
  virtual bool Redraw(bool /*flag*/) { return false; }
  void Serialize(platform::CArchive& ar) override;
};

// The one resource whose device or file is open, or null. Opening another closes it first; a
// resource that closes or is deleted clears it.
CVideoResource* OpenResource();
void SetOpenResource(CVideoResource* resource);

// MPEG system and video streams and Video CD data files: the numbers come from the stream's own
// headers, the pictures from the video adapter.
class CMPEGRes : public CVideoResource {
 public:
  DECLARE_SERIAL(CMPEGRes)
  CMPEGRes();
  explicit CMPEGRes(std::uint8_t code);
  ~CMPEGRes() override;

  std::uint8_t typeCode = kMediaMpegSystem;
  std::uint8_t analysed = 0;
  std::uint32_t audioBitRate = 0;  // bit/s; 0 without audio
  std::uint32_t videoBitRate = 0;
  std::uint16_t trackCount = 0;
  // Of the first audio frame, as the build item's audio mode counts it: 0 none or not read yet,
  // 1 single channel, 2 stereo or joint stereo, 3 dual channel. Not kept in the layout's file.
  std::uint8_t audioChannelMode = 0;

  std::uint8_t AudioChannelMode() const { return audioChannelMode; }
  int GetConformance() const override;
  int Resume() override;
  int Pause() override;
  int StopPlayback() override;
  std::uint16_t GetTypeCode() const override { return typeCode; }
  std::string GetFormatText() const override;
  std::uint32_t GetPosition() const override;
  int Play(MediaWindow* notify, MediaWindow* display, int width, int height) override;
  std::string GetAudioText() const override;
  bool HasAudio() const override { return audioBitRate != 0; }
  bool Open(const std::string& path, MediaWindow* display) override;
  std::unique_ptr<CDib> GetFrame(std::uint32_t frame) override;
  int Close() override;
  bool Analyse() override;
  bool Step(int frames) override;
  bool Seek(std::int32_t frame) override;
  bool Redraw(bool flag) override;
  void Serialize(platform::CArchive& ar) override;

  bool IsOpen() const { return file_ != nullptr; }

 private:
  bool show();
  std::unique_ptr<media::VideoFile> file_;
  std::unique_ptr<media::VideoPlayer> player_;
  MediaWindow* display_ = nullptr;
  MediaWindow* notify_ = nullptr;
  std::int64_t position_ = 0;
};

// AVI files: headers read here through formats/riff, frames decoded by the video adapter.
class CAVIRes : public CVideoResource {
 public:
  DECLARE_SERIAL(CAVIRes)
  CAVIRes();
  ~CAVIRes() override;

  std::uint8_t valid = 0;
  std::uint8_t channels = 0;
  std::uint32_t reserved = 0;
  std::uint16_t streamCount = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t byteRate = 0;  // 0 without an audio stream

  int GetConformance() const override;
  int Resume() override;
  int Pause() override;
  int StopPlayback() override;
  std::uint16_t GetTypeCode() const override { return kMediaAvi; }
  std::string GetFormatText() const override;
  std::uint32_t GetPosition() const override;
  int Play(MediaWindow* notify, MediaWindow* display, int width, int height) override;
  std::string GetAudioText() const override;
  bool HasAudio() const override { return byteRate != 0; }
  bool Open(const std::string& path, MediaWindow* display) override;
  std::unique_ptr<CDib> GetFrame(std::uint32_t frame) override;
  int Close() override;
  bool Analyse() override { return fileOpen_ && valid; }
  bool Step(int frames) override;
  bool Seek(std::int32_t frame) override;
  bool Redraw(bool flag) override;
  void Serialize(platform::CArchive& ar) override;

  std::int32_t CurrentFrame() const { return current_; }
  bool HasVideoStream() const { return videoStream_ >= 0; }

 private:
  bool openStreams(const std::string& path);
  std::unique_ptr<CDib> frameAt(std::int64_t n);
  bool draw();
  bool fileOpen_ = false;
  std::unique_ptr<media::VideoFile> file_;
  std::unique_ptr<media::VideoPlayer> player_;
  int videoStream_ = -1;
  MediaWindow* display_ = nullptr;
  MediaWindow* notify_ = nullptr;
  std::int32_t current_ = 0;
};

// Still pictures: loaded through imagekit and drawn scaled to the window; one frame, nothing plays.
class CStillRes : public CVideoResource {
 public:
  DECLARE_SERIAL(CStillRes)
  CStillRes();
  explicit CStillRes(std::uint16_t code);
  ~CStillRes() override;

  std::uint16_t typeCode = kMediaJpeg;

  int GetConformance() const override;
  int StopPlayback() override;
  std::uint16_t GetTypeCode() const override { return typeCode; }
  std::string GetFormatText() const override;
  std::uint32_t GetPosition() const override { return 1; }
  int Play(MediaWindow* notify, MediaWindow* display, int width, int height) override;
  bool Open(const std::string& path, MediaWindow* display) override;
  std::unique_ptr<CDib> GetFrame(std::uint32_t frame) override;
  int Close() override;
  bool Analyse() override { return picture_ != nullptr; }
  bool Redraw(bool flag) override;

  bool HasPicture() const { return picture_ != nullptr; }

 private:
  std::unique_ptr<imagekit::Image> picture_;
  std::unique_ptr<CDib> displayBitmap_;
  MediaWindow* display_ = nullptr;
  MediaWindow* notify_ = nullptr;
};

// Output formats of an encoded still, as the import sheet numbers them.
enum StillFormat : int { kStillNtsc = 1, kStillPal = 2, kStillFilm = 3, kStillNtscHigh = 4, kStillPalHigh = 5 };
// A still picture as a one-frame 24-bit AVI of at most the format's size, for the encoder.
bool WriteStillAsAVI(const std::string& picturePath, const std::string& aviPath, int format);

// AVI files: streams kept, the largest frame (768 x 576) and the narrowest.
constexpr std::size_t kMaxAviStreams = 50;
constexpr std::int64_t kMaxAviPixels = 768 * 576;
constexpr std::int64_t kMinAviWidth = 88;

// The clock the resources play by (the system's unless a test installs another).
std::shared_ptr<media::PlayClock> PlayClockForResources();
void SetPlayClockForResources(std::shared_ptr<media::PlayClock> clock);

// The resource class a type code loads as.
std::unique_ptr<CVideoResource> NewResourceForType(std::uint16_t code);

class CVidResArray {
 public:
  int GetSize() const { return static_cast<int>(items_.size()); }
  CVideoResource* GetAt(int i) const {
    return i >= 0 && i < GetSize() ? items_[static_cast<std::size_t>(i)].get() : nullptr;
  }
  int Add(std::unique_ptr<CVideoResource> resource);
  // Every resource is a new one: nothing is shared between files added twice.
  int IndexOfResource(const CVideoResource*) const { return -1; }
  void RemoveAll();
  void Serialize(platform::CArchive& ar);

 private:
  std::vector<std::unique_ptr<CVideoResource>> items_;
};

}  // namespace vcdforge
