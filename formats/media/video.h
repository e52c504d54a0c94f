#pragma once
// Video files through libavformat, libavcodec and libswscale, in place of the MCI video devices
// and the AVI file library's frame reader.
//
// A VideoFile opens a file, tells its streams and decodes frame n (0 is the first) of its first
// video stream into a 24-bit picture with bottom-up rows, each padded to four bytes (the rows of
// a device-independent bitmap). Frames are counted by decoding, so a position is exact whatever
// the container's time stamps say; a later frame continues the decoding, an earlier one starts
// again from the beginning. A frame past the end gives the last frame.
//
// A VideoPlayer plays a VideoFile's frames at the stream's pace into a frame sink on a thread of
// its own, paced by a replaceable clock, with pause, resume, stop and one end-of-play callback.
// The sound of the first audio stream goes, as 16-bit PCM at the stream's rate (stereo at most),
// to the wave sink the caller gives it, on the same clock; without a sink the play is silent.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace media {

class WaveSink;

struct VideoPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;  // bottom-up blue-green-red rows, each padded to 4 bytes
  std::uint32_t stride() const { return (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u; }
};

struct VideoStreamFacts {
  int index = -1;
  bool video = false;  // else audio or other
  bool audio = false;
  std::uint32_t codecTag = 0;  // the container's four-character handler code, 0 when none
  std::string codecName;       // what the library calls the codec, empty when unknown
  bool decodable = false;      // a decoder is at hand
  int width = 0, height = 0;
  int channels = 0, sampleRate = 0;
};

class VideoFile {
 public:
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // Null with `error` set when the file cannot be opened or read as a container.
  static std::unique_ptr<VideoFile> Open(const std::filesystem::path& path, std::string* error = nullptr);

  const std::vector<VideoStreamFacts>& streams() const { return streams_; }
  bool hasVideo() const { return video_ >= 0; }
  // The video stream's nominal rate in frames per 1000 seconds, 0 when unknown.
  std::uint32_t frameRate() const { return frameRate_; }
  // The decoder of the video stream could be opened.
  bool canDecode() const { return decoder_ != nullptr; }

  // Frame n of the video stream; false without video, without a decoder, or when no frame at
  // all comes out. A frame past the end gives the last one; `got` (when given) says which.
  bool Frame(std::int64_t n, VideoPicture& out, std::int64_t* got = nullptr);
  // Decodes on from the last frame given; false at the end.
  bool NextFrame(VideoPicture& out);
  // The index of the last frame Frame or NextFrame gave, -1 before the first.
  std::int64_t position() const { return position_; }
  // Counts the frames by decoding them all (the position then starts again).
  std::int64_t CountFrames();
  const std::filesystem::path& path() const;

 private:
  VideoFile() = default;
  bool rewind();
  bool decodeNext();  // into frame_
  bool convert(VideoPicture& out);

  struct Av;
  std::unique_ptr<Av> av_;
  void* decoder_ = nullptr;  // the codec context, when one opened
  std::vector<VideoStreamFacts> streams_;
  int video_ = -1;
  std::uint32_t frameRate_ = 0;
  std::int64_t position_ = -1;
  bool ended_ = false;
};

// Time for the player: real, or one a test moves.
class PlayClock {
 public:
  virtual ~PlayClock() = default;
  virtual std::chrono::microseconds now() = 0;
  // Waits until `when` or until `wake` says so (checked under the player's lock, whose guard is
  // passed); answers false when woken early.
  virtual void waitUntil(std::chrono::microseconds when, std::unique_lock<std::mutex>& lock,
                         std::condition_variable& cv, const std::function<bool()>& wake) = 0;
};
// The steady clock.
std::shared_ptr<PlayClock> SystemPlayClock();
// A clock that jumps to every time it is asked to wait for: playing takes no real time.
class ImmediatePlayClock : public PlayClock {
 public:
  std::chrono::microseconds now() override;
  void waitUntil(std::chrono::microseconds when, std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 const std::function<bool()>& wake) override;

 private:
  std::atomic<long long> now_{0};
};

class VideoPlayer {
 public:
  // Called on the player's thread with each frame in order and its index.
  using FrameSink = std::function<void(const VideoPicture&, std::int64_t frame)>;
  // Called once on the player's thread when playing ends by itself (true) or is stopped (false).
  using EndCallback = std::function<void(bool completed)>;

  VideoPlayer(std::unique_ptr<VideoFile> file, std::shared_ptr<PlayClock> clock = SystemPlayClock());
  ~VideoPlayer();  // stops
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  // Where the sound of later plays goes (opened and closed by each play, used only on the
  // player's thread); nullptr for silence. False while playing.
  bool SetSoundSink(std::unique_ptr<WaveSink> sink);
  // From frame `from`; false when already playing or without video.
  bool Play(std::int64_t from, FrameSink sink, EndCallback end);
  void Pause();
  void Resume();
  // Ends the play and waits for the thread; the end callback gets false unless it already ran.
  void Stop();
  bool playing() const;
  bool paused() const;
  std::int64_t position() const;  // the last frame delivered, -1 before the first
  // Waits (real time) until the play has ended; false after `limit`.
  bool WaitForEnd(std::chrono::milliseconds limit);

 private:
  void run(std::int64_t from);
  std::unique_ptr<VideoFile> file_;
  std::shared_ptr<PlayClock> clock_;
  std::unique_ptr<WaveSink> sound_;
  FrameSink sink_;
  EndCallback end_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;
  bool running_ = false, paused_ = false, stop_ = false, ended_ = false;
  std::int64_t position_ = -1;
};

}  // namespace media
