/*
 * Decodes video files with FFmpeg and plays them in step with their sound. VideoFile gives
 * numbered pictures: it decodes forwards and reopens the file to go back. VideoPlayer runs one
 * thread per play, which takes pictures from the file, waits for each one's time on a PlayClock,
 * hands it to the frame sink and writes the matching stretch of sound. The sound comes from a
 * second, separate reading of the same file. One mutex guards the player's state flags and
 * position, and is released during callbacks, decoding and sound output.
 */
#include "formats/media/video.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "formats/media/wave_out.h"

namespace media {

// Owns the FFmpeg handles of one file. They start as null and may stay so when opening fails half
// way.
struct VideoFile::Av {
  std::filesystem::path path;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* last = nullptr;  // the frame at position_
  AVFrame* scratch = nullptr;
  SwsContext* scaler = nullptr;
  // Set once the decoder has been told that the file is over; it then only gives out the frames it
  // still holds.
  bool flushed = false;

  // FFmpeg's free functions accept null handles, so a partly opened file is released here too.
  ~Av() {
    sws_freeContext(scaler);
    av_frame_free(&scratch);
    av_frame_free(&last);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

namespace {

std::string avText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

// On failure `format` is null again and nothing is left to close; on success the caller owns it.
bool openFormat(const std::filesystem::path& path, AVFormatContext*& format, std::string* error) {
  format = nullptr;
  int err = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
  if (err >= 0) err = avformat_find_stream_info(format, nullptr);
  if (err < 0) {
    avformat_close_input(&format);
    if (error) *error = path.string() + ": " + avText(err);
    return false;
  }
  return true;
}

// Feeds `codec` the next packet of stream `stream`, or the end of the file (then true). A damaged
// packet is skipped as a player would skip it.
bool feedNextPacket(AVFormatContext* format, AVCodecContext* codec, AVPacket* packet, int stream) {
  for (;;) {
    // A read error counts as the end of the file. The null packet asks the decoder for the frames
    // it has held back for reordering. Callers come here only after the decoder has asked for
    // input.
    if (av_read_frame(format, packet) < 0) {
      avcodec_send_packet(codec, nullptr);
      return true;
    }
    const bool ours = packet->stream_index == stream;
    const int sent = ours ? avcodec_send_packet(codec, packet) : 0;
    // The decoder keeps its own reference to the data, so the packet is released whether it was
    // taken, refused or belonged to another stream.
    av_packet_unref(packet);
    if (ours && sent != AVERROR(EAGAIN)) return false;
  }
}

}  // namespace

// Defined here because Av is complete only in this file, and the owning pointer needs the full
// type to delete it.
VideoFile::~VideoFile() = default;

// Null only when the container cannot be opened or probed. A file without video, or without a
// usable decoder, still comes back with its stream facts; its codec stays null, and Frame and
// CountFrames then give nothing.
std::unique_ptr<VideoFile> VideoFile::Open(const std::filesystem::path& path, std::string* error) {
  // This sets the log level of the whole process, not of this file alone.
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<VideoFile> f(new VideoFile);
  f->av_ = std::make_unique<Av>();
  f->av_->path = path;
  if (!openFormat(path, f->av_->format, error)) return nullptr;
  AVFormatContext* fmt = f->av_->format;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    VideoStreamFacts s;
    s.index = static_cast<int>(i);
    s.video = par->codec_type == AVMEDIA_TYPE_VIDEO;
    s.audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    s.codecTag = par->codec_tag;
    const AVCodec* dec = avcodec_find_decoder(par->codec_id);
    s.decodable = dec != nullptr;
    if (dec) s.codecName = dec->name;
    s.width = par->width;
    s.height = par->height;
    s.channels = par->ch_layout.nb_channels;
    s.sampleRate = par->sample_rate;
    f->streams_.push_back(s);
    // The first video stream is the one decoded; later ones are only listed.
    if (s.video && f->video_ < 0) f->video_ = s.index;
  }
  if (f->video_ >= 0) {
    AVStream* st = fmt->streams[f->video_];
    // The average rate is 0/0 when unknown, and then the container's guessed base rate stands in.
    AVRational r = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // Thousandths of a frame a second: 25/1 gives 25000, and 30000/1001 gives 29970.
    if (r.num > 0 && r.den > 0) f->frameRate_ = static_cast<std::uint32_t>(av_rescale(1000, r.num, r.den));
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = dec ? avcodec_alloc_context3(dec) : nullptr;
    if (ctx && avcodec_parameters_to_context(ctx, st->codecpar) >= 0 && avcodec_open2(ctx, dec, nullptr) >= 0) {
      f->av_->codec = ctx;
      f->decoder_ = ctx;
    } else {
      avcodec_free_context(&ctx);
    }
  }
  f->av_->packet = av_packet_alloc();
  f->av_->last = av_frame_alloc();
  f->av_->scratch = av_frame_alloc();
  return f;
}

bool VideoFile::rewind() {
  // Opening again is the one way back that every container and codec agrees on.
  AVFormatContext* fmt = nullptr;
  // The new reading is opened before the old one is closed, so a failure leaves the current
  // position usable.
  if (!openFormat(av_->path, fmt, nullptr)) return false;
  avformat_close_input(&av_->format);
  av_->format = fmt;
  // After the null packet a decoder takes no more input until it is flushed. The codec must exist
  // here; both callers check that first.
  avcodec_flush_buffers(av_->codec);
  av_->flushed = false;
  av_frame_unref(av_->last);
  // -1 means that no frame has been decoded yet.
  position_ = -1;
  ended_ = false;
  return true;
}

// Moves one frame on and keeps position_ equal to the index of the frame in `last`. Frames are
// taken out before packets go in, since one packet may yield none or several.
bool VideoFile::decodeNext() {
  if (!av_->codec || ended_) return false;
  for (;;) {
    const int got = avcodec_receive_frame(av_->codec, av_->scratch);
    if (got >= 0) {
      // `last` is replaced only when a new frame has arrived, so after the end it still holds the
      // final picture.
      av_frame_unref(av_->last);
      av_frame_move_ref(av_->last, av_->scratch);
      ++position_;
      return true;
    }
    // Only a request for more input goes on, and only while there is input to give; the regular
    // end and decoding errors both finish the file.
    if (got != AVERROR(EAGAIN) || av_->flushed) {
      ended_ = true;
      return false;
    }
    if (feedNextPacket(av_->format, av_->codec, av_->packet, video_)) av_->flushed = true;
  }
}

bool VideoFile::convert(VideoPicture& out) {
  const AVFrame* fr = av_->last;
  if (fr->width <= 0 || fr->height <= 0) return false;
  // The scaler is reused while size and pixel format stay the same, and rebuilt when they change
  // within a stream.
  av_->scaler = sws_getCachedContext(av_->scaler, fr->width, fr->height, static_cast<AVPixelFormat>(fr->format),
                                     fr->width, fr->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!av_->scaler) return false;
  out.width = fr->width;
  out.height = fr->height;
  const std::uint32_t stride = out.stride();
  out.bits.assign(std::size_t(stride) * std::size_t(fr->height), 0);
  // Bottom row first: the last row's start with a negative stride.
  std::uint8_t* dst[4] = {out.bits.data() + std::size_t(stride) * std::size_t(fr->height - 1), nullptr, nullptr,
                          nullptr};
  // For 288 rows the target starts at row 287 and each step goes back one stride, which leaves the
  // picture bottom-up.
  int dstStride[4] = {-static_cast<int>(stride), 0, 0, 0};
  return sws_scale(av_->scaler, fr->data, fr->linesize, 0, fr->height, dst, dstStride) == fr->height;
}

// Gives frame n, or the last one when n lies past the end; `got` tells which. Going from 7 to 31
// decodes 24 frames, going from 31 to 2 reopens the file and decodes three, and asking for the
// current frame again decodes nothing.
bool VideoFile::Frame(std::int64_t n, VideoPicture& out, std::int64_t* got) {
  if (!av_->codec) return false;
  if (n < 0) n = 0;
  // The second case is an earlier attempt that reached the end without a single frame; it starts
  // afresh.
  if (n < position_ || (position_ < 0 && ended_)) {
    if (!rewind()) return false;
  }
  while (position_ < n && decodeNext()) {
  }
  if (position_ < 0) return false;
  if (got) *got = position_;
  return convert(out);
}

// False at the end of the file and also when the conversion fails; in the second case position()
// has already moved on.
bool VideoFile::NextFrame(VideoPicture& out) { return decodeNext() && convert(out); }

const std::filesystem::path& VideoFile::path() const { return av_->path; }

// Counts by decoding the whole file, which takes time on long ones, and leaves it before the first
// frame, so the caller's former place is lost.
std::int64_t VideoFile::CountFrames() {
  if (!av_->codec || !rewind()) return 0;
  while (decodeNext()) {
  }
  const std::int64_t count = position_ + 1;
  rewind();
  return count;
}

// ---- sound

namespace {

// The first audio stream of a file, decoded on its own reading of the file and converted to
// interleaved 16-bit PCM.
class SoundTrack {
 public:
  ~SoundTrack() {
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  static std::unique_ptr<SoundTrack> Open(const std::filesystem::path& path) {
    auto t = std::unique_ptr<SoundTrack>(new SoundTrack);
    if (!openFormat(path, t->format_, nullptr)) return nullptr;
    const AVCodec* dec = nullptr;
    t->stream_ = av_find_best_stream(t->format_, AVMEDIA_TYPE_AUDIO, -1, -1, &dec, 0);
    if (t->stream_ < 0 || !dec) return nullptr;
    t->codec_ = avcodec_alloc_context3(dec);
    if (!t->codec_ || avcodec_parameters_to_context(t->codec_, t->format_->streams[t->stream_]->codecpar) < 0 ||
        avcodec_open2(t->codec_, dec, nullptr) < 0 || t->codec_->sample_rate <= 0)
      return nullptr;
    AVChannelLayout in{};
    // Some streams tell only a channel count, or none; the resampler needs a real layout, so the
    // usual one for that count is used, with mono for zero.
    if (t->codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || t->codec_->ch_layout.nb_channels <= 0)
      av_channel_layout_default(&in, std::max(1, t->codec_->ch_layout.nb_channels));
    else
      av_channel_layout_copy(&in, &t->codec_->ch_layout);
    // More than two channels are mixed down to stereo. The sample rate stays as it is, so one
    // second in is one second out.
    t->pcm_.channels = static_cast<std::uint16_t>(std::min(2, in.nb_channels));
    t->pcm_.sampleRate = static_cast<std::uint32_t>(t->codec_->sample_rate);
    t->pcm_.bitsPerSample = 16;
    AVChannelLayout out{};
    av_channel_layout_default(&out, t->pcm_.channels);
    const int err = swr_alloc_set_opts2(&t->swr_, &out, AV_SAMPLE_FMT_S16, t->codec_->sample_rate, &in,
                                        t->codec_->sample_fmt, t->codec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (err < 0 || swr_init(t->swr_) < 0) return nullptr;
    t->packet_ = av_packet_alloc();
    t->frame_ = av_frame_alloc();
    if (!t->packet_ || !t->frame_) return nullptr;
    return t;
  }

  const PcmFormat& format() const { return pcm_; }

  // Up to `frames` PCM frames into `out` (replacing it); false once nothing is left.
  bool Read(std::int64_t frames, std::vector<std::uint8_t>& out) {
    // A negative request counts as zero and yields an empty buffer.
    const std::size_t want = std::size_t(std::max<std::int64_t>(frames, 0)) * pcm_.frameBytes();
    while (pending_.size() < want && decodeMore()) {
    }
    const std::size_t n = std::min(want, pending_.size());
    out.assign(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
    // A short last read still returns true; the next one, with nothing pending and the decoder
    // finished, returns false.
    return n > 0 || !pending_.empty() || !ended_;
  }

 private:
  SoundTrack() = default;

  void convert(const AVFrame* in) {
    // This is an upper bound, so the buffer grows to it first and is cut back to what really came
    // out; an error cuts it back to its old size.
    const int room = swr_get_out_samples(swr_, in ? in->nb_samples : 0);
    if (room <= 0) return;
    const std::size_t at = pending_.size();
    pending_.resize(at + std::size_t(room) * pcm_.frameBytes());
    std::uint8_t* dst = pending_.data() + at;
    const int got = swr_convert(swr_, &dst, room, in ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr,
                                in ? in->nb_samples : 0);
    pending_.resize(at + std::size_t(std::max(got, 0)) * pcm_.frameBytes());
  }

  // True means that a step was made, not that bytes were added, so Read checks the size again each
  // time. The step that empties the resampler also returns true, and only later calls return
  // false.
  bool decodeMore() {
    while (!ended_) {
      const int got = avcodec_receive_frame(codec_, frame_);
      if (got >= 0) {
        convert(frame_);
        av_frame_unref(frame_);
        return true;
      }
      if (got != AVERROR(EAGAIN) || flushed_) {
        convert(nullptr);  // what the resampler still holds
        ended_ = true;
        return true;
      }
      if (feedNextPacket(format_, codec_, packet_, stream_)) flushed_ = true;
    }
    return false;
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* swr_ = nullptr;
  int stream_ = -1;
  PcmFormat pcm_;
  // Converted bytes not yet handed out, since decoded audio frames seldom match the length that
  // Read is asked for.
  std::vector<std::uint8_t> pending_;
  bool flushed_ = false, ended_ = false;
};

}  // namespace

// ---- clocks

namespace {
class SteadyClock : public PlayClock {
 public:
  std::chrono::microseconds now() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
  void waitUntil(std::chrono::microseconds when, std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 const std::function<bool()>& wake) override {
    // `when` counts from the same epoch as now(). The lock is released while waiting, which lets
    // Pause and Stop get in and wake the thread.
    cv.wait_until(lock, std::chrono::steady_clock::time_point(when), wake);
  }
};
}  // namespace

std::shared_ptr<PlayClock> SystemPlayClock() { return std::make_shared<SteadyClock>(); }

std::chrono::microseconds ImmediatePlayClock::now() { return std::chrono::microseconds(now_.load()); }

void ImmediatePlayClock::waitUntil(std::chrono::microseconds when, std::unique_lock<std::mutex>&,
                                   std::condition_variable&, const std::function<bool()>& wake) {
  // Instead of sleeping, time jumps to the deadline. It never runs backwards, and it stands still
  // when the wait would have been cut short.
  if (!wake() && when.count() > now_.load()) now_.store(when.count());
}

// ---- player

VideoPlayer::VideoPlayer(std::unique_ptr<VideoFile> file, std::shared_ptr<PlayClock> clock)
    : file_(std::move(file)), clock_(std::move(clock)) {}

// Must run on another thread than the player's: Stop does not join its own thread, and destroying
// a joinable std::thread ends the program.
VideoPlayer::~VideoPlayer() { Stop(); }

bool VideoPlayer::SetSoundSink(std::unique_ptr<WaveSink> sink) {
  std::lock_guard lock(mu_);
  // The player thread uses sound_ without the lock, so it may change only between plays.
  if (running_) return false;
  sound_ = std::move(sink);
  return true;
}

bool VideoPlayer::Play(std::int64_t from, FrameSink sink, EndCallback end) {
  std::unique_lock lock(mu_);
  if (running_ || !file_ || !file_->hasVideo() || !file_->canDecode()) return false;
  // A finished play leaves its thread joinable, and assigning over a joinable std::thread would
  // end the program.
  if (thread_.joinable()) {
    lock.unlock();
    thread_.join();
    lock.lock();
  }
  sink_ = std::move(sink);
  end_ = std::move(end);
  running_ = true;
  // Clears what a Stop between plays may have left set.
  paused_ = stop_ = ended_ = false;
  position_ = -1;
  thread_ = std::thread([this, from] { run(from); });
  return true;
}

// Body of the player thread. The first picture is decoded and the sound positioned before the
// clock is read, so a slow start does not make the first frames late.
void VideoPlayer::run(std::int64_t from) {
  VideoPicture picture;
  std::int64_t index = -1;
  bool ok = file_->Frame(from, picture, &index);
  const std::uint32_t rate = file_->frameRate() ? file_->frameRate() : 25000;
  // The sound starts where the first frame does; it is the player thread's alone.
  std::unique_ptr<SoundTrack> sound;
  if (ok && sound_) sound = SoundTrack::Open(file_->path());
  // When the track or the sink cannot be opened, the pictures play without sound.
  if (sound && sound_->Open(sound->format()) != 0) sound.reset();
  std::vector<std::uint8_t> pcm;
  std::int64_t soundFrames = 0;  // PCM frames written or skipped so far
  const auto soundDue = [&](std::int64_t videoFrames) {
    // Counted from the start of the file, so rounding does not build up: at 44100 Hz and 29970 the
    // totals are 1471, 2942 and 4414, and the third step is one frame longer.
    return videoFrames * std::int64_t(sound->format().sampleRate) * 1000 / rate;
  };
  const std::int64_t first = index;
  bool soundLeft = sound != nullptr;
  if (sound && first > 0) {
    // Skipped a second at a time so a late start holds no more than that.
    soundFrames = soundDue(first);
    const std::int64_t second = sound->format().sampleRate;
    // Starting at frame 25 of a 25000 clip skips 44100 PCM frames in one read. The skipped data is
    // overwritten by the next read.
    for (std::int64_t left = soundFrames; left > 0 && soundLeft; left -= second)
      soundLeft = sound->Read(std::min(left, second), pcm);
  }
  std::unique_lock lock(mu_);
  std::chrono::microseconds start = clock_->now();
  std::int64_t shown = 0;
  bool completed = false;
  // Each turn shows a frame and writes the sound that lasts as long; the sound may outlast the
  // pictures by a little.
  while ((ok || soundLeft) && !stop_) {
    // Each deadline is measured from the start, not from the previous frame, so delays do not add
    // up. Frame 49 at 25000 is due after 1960000 microseconds.
    const auto due = start + std::chrono::microseconds(shown * 1000000000LL / rate);
    clock_->waitUntil(due, lock, cv_, [this] { return stop_ || paused_; });
    // Stop is tested before pause, so a paused play can end without being resumed.
    if (stop_) break;
    if (paused_) {
      const auto pausedAt = clock_->now();
      cv_.wait(lock, [this] { return stop_ || !paused_; });
      // Moving the start by the length of the pause shifts the remaining deadlines alike; the loop
      // then waits again for the same frame.
      start += clock_->now() - pausedAt;
      continue;
    }
    if (ok) position_ = index;
    // The sink may call Pause, Stop or position(), which take this mutex, so it must be free
    // during the callback.
    lock.unlock();
    if (ok) {
      sink_(picture, index);
      ok = file_->NextFrame(picture);
      index = file_->position();
    }
    if (soundLeft) {
      // Sound is written up to the end of the frame just shown: after frames 0 to 10 at 44100 Hz
      // and 25000 that is 11 times 1764, or 19404 PCM frames.
      const std::int64_t target = soundDue(first + shown + 1);
      soundLeft = sound->Read(target - soundFrames, pcm);
      soundFrames = target;
      // A failed write ends only the sound; the pictures go on.
      if (!pcm.empty() && !sound_->Write(pcm)) soundLeft = false;
    }
    lock.lock();
    ++shown;
    if (!ok && !soundLeft) completed = true;
  }
  // A Stop that comes in during the last turn still counts as stopped, and a play whose first
  // frame and sound both failed counts as not completed.
  const bool byItself = completed && !stop_;
  auto end = std::move(end_);
  end_ = nullptr;
  // The callback runs without the lock and with running_ still true, so it may query the player,
  // but a Play from inside it is refused.
  lock.unlock();
  if (sound) {
    // A stopped play drops what the output still holds; one that ended lets it drain.
    if (!byItself) sound_->Abort();
    sound_->Close();
  }
  // The play counts as ended only once its end has been told.
  if (end) end(byItself);
  lock.lock();
  running_ = false;
  ended_ = true;
  lock.unlock();
  cv_.notify_all();
}

void VideoPlayer::Pause() {
  std::lock_guard lock(mu_);
  // Only a request: the frame in progress, with its sound, is finished first. Without a running
  // play it is ignored.
  if (running_) paused_ = true;
  cv_.notify_all();
}

void VideoPlayer::Resume() {
  std::lock_guard lock(mu_);
  paused_ = false;
  cv_.notify_all();
}

void VideoPlayer::Stop() {
  {
    // The lock must be gone before the join below, because the player thread needs it to finish.
    std::lock_guard lock(mu_);
    stop_ = true;
    cv_.notify_all();
  }
  // The end callback may stop the player from its own thread.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool VideoPlayer::playing() const {
  std::lock_guard lock(mu_);
  // Stays true through a pause and until the end callback has returned.
  return running_;
}

bool VideoPlayer::paused() const {
  std::lock_guard lock(mu_);
  return paused_;
}

std::int64_t VideoPlayer::position() const {
  std::lock_guard lock(mu_);
  // -1 until the first frame is about to be shown; afterwards the last frame shown, even once the
  // play is over.
  return position_;
}

bool VideoPlayer::WaitForEnd(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // True at once when nothing is playing, false when the limit runs out. Inside the end callback
  // it would wait out the whole limit, since the play is not yet marked as ended.
  return cv_.wait_for(lock, limit, [this] { return ended_ || !running_; });
}

}  // namespace media
