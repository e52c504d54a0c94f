#pragma once
// Media resources: the source files play items show (MPEG streams and Video CD data files, AVI
// files, still pictures), the separate audio files attached to them, how a file's kind is told
// from its first bytes, and whether its streams can go onto a Video CD as they are.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/archive.h"
#include "vcdforge/model/dib.h"

namespace vcdforge {

// A window the playing side draws into or notifies; only the program's windows know what it is.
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
  virtual bool Seek(std::uint32_t /*frame*/) { return false; }
  virtual bool Redraw(bool /*flag*/) { return false; }
  void Serialize(platform::CArchive& ar) override;
};

// The one resource whose device or file is open, or null. Opening another closes it first; a
// resource that closes or is deleted clears it.
CVideoResource* OpenResource();
void SetOpenResource(CVideoResource* resource);

class CMPEGRes : public CVideoResource {
 public:
  DECLARE_SERIAL(CMPEGRes)
  CMPEGRes() = default;
  explicit CMPEGRes(std::uint8_t code) : typeCode(code) {}

  std::uint8_t typeCode = kMediaMpegSystem;
  std::uint8_t analysed = 0;
  std::uint32_t audioBitRate = 0;  // bit/s; 0 without audio
  std::uint32_t videoBitRate = 0;
  std::uint16_t trackCount = 0;

  int GetConformance() const override;
  std::uint16_t GetTypeCode() const override { return typeCode; }
  std::string GetFormatText() const override;
  bool HasAudio() const override { return audioBitRate != 0; }
  void Serialize(platform::CArchive& ar) override;
};

class CAVIRes : public CVideoResource {
 public:
  DECLARE_SERIAL(CAVIRes)

  std::uint8_t valid = 0;
  std::uint8_t channels = 0;
  std::uint32_t reserved = 0;
  std::uint16_t streamCount = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t byteRate = 0;  // 0 without an audio stream

  int GetConformance() const override;
  std::uint16_t GetTypeCode() const override { return kMediaAvi; }
  std::string GetFormatText() const override;
  bool HasAudio() const override { return byteRate != 0; }
  void Serialize(platform::CArchive& ar) override;
};

class CStillRes : public CVideoResource {
 public:
  DECLARE_SERIAL(CStillRes)
  CStillRes() = default;
  explicit CStillRes(std::uint16_t code) : typeCode(code) {}

  std::uint16_t typeCode = kMediaJpeg;

  int GetConformance() const override;
  std::uint16_t GetTypeCode() const override { return typeCode; }
  std::string GetFormatText() const override;
};

// The resource class a type code loads as.
std::unique_ptr<CVideoResource> NewResourceForType(std::uint16_t code);

class CVidResArray {
 public:
  int GetSize() const { return static_cast<int>(items_.size()); }
  CVideoResource* GetAt(int i) const { return i >= 0 && i < GetSize() ? items_[static_cast<std::size_t>(i)].get() : nullptr; }
  int Add(std::unique_ptr<CVideoResource> resource);
  // Every resource is a new one: nothing is shared between files added twice.
  int IndexOfResource(const CVideoResource*) const { return -1; }
  void RemoveAll();
  void Serialize(platform::CArchive& ar);

 private:
  std::vector<std::unique_ptr<CVideoResource>> items_;
};

}  // namespace vcdforge
