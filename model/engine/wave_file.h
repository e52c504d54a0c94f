#pragma once
// A WAV file as the audio sources, the music cache and the Audio Tracks tab see it: its header
// values, its length in CD blocks (1/75 s), conversion of PCM and Microsoft ADPCM files to CD
// quality (44100 Hz, 16 bits, stereo), copies of the file or its audio data, preview playback
// through formats/media's "waveaudio" device, and the texts of its error codes.
//
// Every operation answers a code: 0 success, else one of the numbers below (the multimedia and
// MCI numbers the texts are keyed by). Nothing throws except Serialize (archive exceptions).
// User-interface thread; long copies and conversions report through a ProgressWindow, pump one
// waiting message per step and stop when the window answers a progress message with non-zero.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "model/engine/engine_env.h"
#include "platform/core/files.h"

namespace platform {
class CArchive;
}
namespace media {
class WaveAudioDevice;
}

namespace engine {

class CDiscImageFile;

namespace wave_error {
inline constexpr int kNotPresent = 275;
inline constexpr int kInvalidFile = 296;  // not a valid WAV file
inline constexpr int kFormatUnreadable = 348;
inline constexpr int kNoFileName = 304;
inline constexpr int kNotReady = 276;  // no device, or not in the right play state
inline constexpr int kCannotConvert = 259;
inline constexpr int kOutOfMemory = 258;
inline constexpr int kCannotRead = 261;  // data ended early or bad ADPCM data
inline constexpr int kCannotWrite = 262;
inline constexpr int kCancelled = 89;
inline constexpr int kCopyError = 99;
inline constexpr int kOwnPath = 1;
}  // namespace wave_error

// Where converted CD-quality frames go: a WAV file's "data" chunk or a disc image's track.
// Write answers 0 or an error code.
class WaveOutput {
 public:
  virtual ~WaveOutput() = default;
  virtual int Write(std::span<const std::uint8_t> bytes) = 0;
};

// Converted frames appended to the image's current track.
class ImageWaveOutput : public WaveOutput {
 public:
  explicit ImageWaveOutput(CDiscImageFile& image) : image_(image) {}
  int Write(std::span<const std::uint8_t> bytes) override;

 private:
  CDiscImageFile& image_;
};

class CWaveFile {
 public:
  CWaveFile();
  explicit CWaveFile(const std::string& path);
  ~CWaveFile();  // closes the playback device
  CWaveFile(const CWaveFile&) = delete;
  CWaveFile& operator=(const CWaveFile&) = delete;

  // 0; 304 without a path; 296 not a RIFF WAVE file with "fmt " and a non-empty "data" chunk
  // inside it; 348 short format chunk; -1 when the format gives no length (the values are kept).
  int Open(const std::string& path);
  void Clear();

  bool IsCDFormat() const;
  bool IsConvertible() const;
  bool FileTimeChanged() const;
  // 0 when the file changed on disk and was read again; else 1, nothing changed.
  int Reload();
  bool Equals(const CWaveFile& other) const;
  static bool IsWaveFile(const std::string& path);

  // Preview. `notify` is called from the player's thread with the device id when the play ends by
  // itself; the window then calls OnMciNotify(id) on its own thread.
  int Play(std::function<void(std::uint32_t device)> notify, std::uint32_t fromBlock, std::uint32_t toBlock);
  int Pause();
  int Resume();
  int Stop();  // 276 unless playing; closes the device in any case
  int OnMciNotify(std::uint32_t device);
  std::uint32_t GetPlayPosition() const;  // blocks
  std::uint32_t GetPlayVolume() const;    // the output's volume, left in the low word
  void CloseDevice();
  std::uint32_t GetDevice() const { return device_; }

  void GetErrorText(int code, std::string& text) const;

  int CopyFile(const std::string& destination, ProgressWindow* window);
  // Appends the audio data (not the header) to the image's current track.
  int CopyDataToImage(CDiscImageFile& image, ProgressWindow* window);
  // Converts `count` blocks from block `start` (count 0: to the end) into `output`.
  int ConvertTo(WaveOutput& output, std::uint32_t start, std::uint32_t count, ProgressWindow* window);
  // A new CD-quality WAV file; the target is replaced only when the conversion succeeded.
  int ConvertToFile(const std::string& path, std::uint32_t start, std::uint32_t count, ProgressWindow* window);

  void Serialize(platform::CArchive& ar);

  const std::string& GetPath() const { return path_; }
  std::uint32_t GetLength() const { return length_; }
  std::uint32_t GetDataBytes() const { return dataBytes_; }
  std::uint32_t GetFormatTag() const { return formatTag_; }
  std::uint32_t GetSampleRate() const { return sampleRate_; }
  std::uint16_t GetBlockAlign() const { return blockAlign_; }
  std::uint32_t GetBitsPerSample() const { return bitsPerSample_; }
  std::uint16_t GetChannels() const { return channels_; }
  std::uint32_t GetDataStart() const { return dataStart_; }
  std::uint32_t GetDataEnd() const { return dataEnd_; }

 private:
  void copyValues(const CWaveFile& from);
  int convert(WaveOutput& output, std::uint32_t start, std::uint32_t count, ProgressWindow* window);

  std::string path_;
  std::uint32_t length_ = 0;
  std::uint32_t dataBytes_ = 0;
  std::uint32_t formatTag_ = 0;
  std::uint32_t sampleRate_ = 0;
  std::uint16_t blockAlign_ = 0;
  std::uint32_t bitsPerSample_ = 0;
  std::uint16_t channels_ = 0;
  std::uint32_t dataStart_ = 0;
  std::uint32_t dataEnd_ = 0;
  std::uint32_t device_ = 0;
  platform::FileTime lastWrite_{};
  std::unique_ptr<media::WaveAudioDevice> player_;
};

// Length in blocks of `bytes` of audio: bytes x 600 / (channels x rate x bits), rounded to the
// nearest; 0 when the divisor is 0 and 0xFFFFFFFF when the result does not fit.
std::uint32_t WaveLengthInBlocks(std::uint64_t bytes, std::uint64_t channels, std::uint64_t rate, std::uint64_t bits);

}  // namespace engine
