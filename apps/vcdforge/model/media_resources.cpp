// Opening, analysing, showing and playing the media resources.
#include <algorithm>
#include <cstdlib>

#include "apps/vcdforge/model/resource.h"
#include "apps/vcdforge/model/strings.h"
#include "formats/imagekit/image.h"
#include "formats/media/mpeg_info.h"
#include "formats/media/video.h"
#include "formats/riff/avi.h"

namespace vcdforge {

namespace {

constexpr std::uint16_t kDibFlags = imagekit::IMG_BOTTOMUP | imagekit::IMG_BGR;

// SetBits is given a bare pointer, so the sizes must agree before the copy; a picture whose byte
// count differs from the bitmap's gives null.
std::unique_ptr<CDib> toDib(const media::VideoPicture& p) {
  auto dib = std::make_unique<CDib>();
  if (!dib->Create(p.width, p.height, 24) || dib->BitsSize() != p.bits.size()) return nullptr;
  dib->SetBits(p.bits.data());
  return dib;
}

std::unique_ptr<CDib> dibOfImage(const imagekit::Image& image) {
  auto dib = std::make_unique<CDib>();
  if (!dib->CreateFromImage(image)) return nullptr;
  return dib;
}

// The path an Open works on: a given one becomes the source path, else the stored one.
bool takePath(CVideoResource& r, const std::string& path) {
  if (!path.empty()) r.sourcePath = path;
  return !r.sourcePath.empty();
}

// Keeps one resource open at a time. With evenSelf the caller's own open state is dropped as well,
// which forces a fresh open.
void closeOther(CVideoResource* self, bool evenSelf) {
  CVideoResource* open = OpenResource();
  if (open && (open != self || evenSelf)) open->Close();
}

// Plays a file's frames into a window at the stream's pace; the end goes to `notify`.
std::unique_ptr<media::VideoPlayer> startPlayer(const std::string& path, MediaWindow* display, MediaWindow* notify,
                                                int& error) {
  std::string text;
  auto file = media::VideoFile::Open(path, &text);
  // Failure is assumed up front, so both early returns report 1 and only a player that has started
  // clears it.
  error = 1;
  if (!file) return nullptr;
  auto player = std::make_unique<media::VideoPlayer>(std::move(file), PlayClockForResources());
  // Both callbacks hold plain window pointers, so the windows must stay alive until the player is
  // stopped or destroyed. Either may be null: frames are then not shown, or the end is not
  // reported.
  const bool started = player->Play(
      0,
      [display](const media::VideoPicture& p, std::int64_t) {
        if (!display) return;
        if (auto dib = toDib(p)) display->ShowPicture(*dib, true);
      },
      [notify](bool completed) {
        if (notify) notify->PlayEnded(completed ? kPlayEndSuccessful : kPlayEndAborted);
      });
  if (!started) return nullptr;
  error = 0;
  return player;
}

std::shared_ptr<media::PlayClock>& clockSlot() {
  static std::shared_ptr<media::PlayClock> clock;
  return clock;
}

}  // namespace

// An empty slot means the system clock. The clock is fetched when a player is made, so setting
// another one affects only players started afterwards.
std::shared_ptr<media::PlayClock> PlayClockForResources() {
  return clockSlot() ? clockSlot() : media::SystemPlayClock();
}
void SetPlayClockForResources(std::shared_ptr<media::PlayClock> clock) { clockSlot() = std::move(clock); }

// ---- CMPEGRes

CMPEGRes::CMPEGRes() = default;
CMPEGRes::CMPEGRes(std::uint8_t code) : typeCode(code) {}
// Closed here while the player and the file still exist; a base class destructor could no longer
// reach this override.
CMPEGRes::~CMPEGRes() { Close(); }

// When the file is already open the path is ignored and only the display can change, so a second
// call without a display returns false. Otherwise another open resource is closed first, and stays
// closed even if this open then fails.
bool CMPEGRes::Open(const std::string& path, MediaWindow* display) {
  bool result = false;
  if (!file_) {
    closeOther(this, false);
    if (!takePath(*this, path)) return false;
    std::string error;
    file_ = media::VideoFile::Open(sourcePath, &error);
    if (!file_) {
      errorText = error;
      return false;
    }
    position_ = 0;
    SetOpenResource(this);
    result = true;
  }
  if (display) {
    display_ = display;
    return true;
  }
  return result;
}

bool CMPEGRes::Analyse() {
  if (!file_ || analysed) return false;
  // Set before the headers are read, so an unreadable header is not tried again on later calls.
  analysed = 1;
  media::MpegInfo info;
  // What the headers do not tell stays as it was.
  if (media::ReadMpegInfo(sourcePath, info)) {
    duration = info.durationMs;
    frameCount = info.pictures;
    videoBitRate = info.videoBitRate;
    audioBitRate = info.audioBitRate;
    trackCount = info.streamCount;
    frameRate = info.frameRate;
    audioChannelMode = info.audioChannelMode;
  }
  // Rates are frames per 1000 seconds, rounded to nearest: 250 pictures in 10000 ms give
  // (250000000 + 5000) / 10000 = 25000, which is 25 frames a second. A duration of 0 counts as 1
  // ms to avoid dividing by zero.
  if (frameRate == 0) {
    const std::uint64_t ms = duration ? duration : 1;
    frameRate = static_cast<std::uint32_t>((std::uint64_t(frameCount) * 1000000u + ms / 2) / ms);
  }
  // The size is taken from a decoded picture, not from the headers. A bitmap height can be
  // negative, hence the absolute value.
  if (auto picture = GetFrame(0)) {
    width = static_cast<std::uint16_t>(picture->Width());
    height = static_cast<std::uint16_t>(std::abs(picture->Height()));
  }
  return true;
}

// Zero asks for the picture at the current position, not for the first frame. Other numbers go
// through Seek, which also shows the frame when a display is set and limits it to frameCount - 1.
// The position ends up on the frame the decoder actually delivered.
std::unique_ptr<CDib> CMPEGRes::GetFrame(std::uint32_t n) {
  if (!file_) return nullptr;
  if (frameCount) n = std::min(n, frameCount);
  if (n != 0 && !Seek(static_cast<std::int32_t>(std::min<std::uint32_t>(n, 0x7FFFFFFF)))) return nullptr;
  media::VideoPicture picture;
  std::int64_t got = 0;
  if (!file_->Frame(position_, picture, &got)) return nullptr;
  position_ = got;
  return toDib(picture);
}

// Having no display counts as success, so Seek and Step can move the position of a resource that
// is not shown. The caller must have checked that the file is open.
bool CMPEGRes::show() {
  if (!display_) return true;
  media::VideoPicture picture;
  std::int64_t got = 0;
  if (!file_->Frame(position_, picture, &got)) return false;
  position_ = got;
  if (auto dib = toDib(picture)) display_->ShowPicture(*dib, true);
  return true;
}

// Moves relative to the current position and stops at either end: from 98 in a 100-frame file, 5
// steps forward land on 99. With an unknown frame count (0) there is no upper limit here.
bool CMPEGRes::Step(int frames) {
  if (!file_) return false;
  std::int64_t target = position_ + frames;
  if (frameCount) target = std::min<std::int64_t>(target, std::int64_t(frameCount) - 1);
  position_ = std::max<std::int64_t>(target, 0);
  return show();
}

bool CMPEGRes::Seek(std::int32_t frame) {
  if (!file_) return false;
  std::int64_t target = std::max(frame, 0);
  if (frameCount) target = std::min<std::int64_t>(target, std::int64_t(frameCount) - 1);
  position_ = target;
  return show();
}

bool CMPEGRes::Redraw(bool flag) {
  if (!file_) return false;
  return !flag || show();
}

std::uint32_t CMPEGRes::GetPosition() const {
  if (!file_) return 0;
  // The player keeps its own position; the stored one serves until the player reports a position
  // that is not negative.
  if (player_ && player_->position() >= 0) return static_cast<std::uint32_t>(player_->position());
  return static_cast<std::uint32_t>(position_);
}

// A closed resource is first reopened from its stored path, which also closes any other open one.
// Returns 0 once playback has started and 1 on failure.
int CMPEGRes::Play(MediaWindow* notify, MediaWindow* display, int w, int h) {
  if (!file_) {
    if (!Open({}, nullptr)) return 1;
    // A resource that was never analysed is analysed on the way.
    if (!analysed) Analyse();
    if (!file_) return 1;
  }
  if (display) display->Place(1, 0, w, h);
  display_ = display;
  notify_ = notify;
  if (player_) player_->Stop();
  int error = 0;
  // The player opens the file a second time, so its reading does not disturb file_, which serves
  // single frames.
  player_ = startPlayer(sourcePath, display, notify, error);
  return error;
}

int CMPEGRes::Pause() {
  if (!file_) return 0;
  if (player_) player_->Pause();
  return 0;
}

int CMPEGRes::Resume() {
  if (!file_) return 0;
  if (player_) player_->Resume();
  return 0;
}

// Closes the file as well, so the next Play has to open it again; stopping an AVI resource only
// drops its player.
int CMPEGRes::StopPlayback() {
  if (!file_) return 0;
  if (player_) player_->Stop();
  Close();
  return 0;
}

// The player is stopped and destroyed before the file and the base state are released. Closing
// twice is harmless to these members, and the destructor relies on that.
int CMPEGRes::Close() {
  if (player_) player_->Stop();
  player_.reset();
  file_.reset();
  CVideoResource::Close();
  return 0;
}

std::string CMPEGRes::GetAudioText() const { return LoadString(HasAudio() ? IDS_STEREO : IDS_NO_AUDIO); }

// ---- CAVIRes

CAVIRes::CAVIRes() = default;
CAVIRes::~CAVIRes() { Close(); }

// Even this resource is closed first, so each call reads the file afresh. It is registered as the
// open one only after its streams were accepted; a refusal leaves the reason in errorText.
bool CAVIRes::Open(const std::string& path, MediaWindow* display) {
  closeOther(this, true);
  if (!takePath(*this, path)) return false;
  if (!openStreams(sourcePath)) return false;
  SetOpenResource(this);
  fileOpen_ = true;
  valid = 1;
  current_ = 0;
  if (display) display_ = display;
  return true;
}

// Walks the streams once. The first video stream supplies size, frame count and rate, the first
// audio stream the sound format, and the start and end times of all streams together the duration.
bool CAVIRes::openStreams(const std::string& path) {
  file_.reset();
  videoStream_ = -1;
  // Every refusal leaves no decoder and no chosen video stream, so a half-accepted file cannot be
  // used by GetFrame.
  auto refuse = [&](std::string text) {
    errorText = std::move(text);
    file_.reset();
    videoStream_ = -1;
    return false;
  };
  riff::AviHeaders headers;
  const riff::AviReadError read = riff::ReadAviHeaders(path, headers, kMaxAviStreams);
  // "%1" is the message's own placeholder, not printf's.
  std::string opened = LoadString(IDS_UNABLE_TO_OPEN);
  opened.replace(opened.find("%1"), 2, path);
  if (read != riff::AviReadError::none) return refuse(opened);
  // Too many streams is only a warning: the text is set, and opening goes on with the streams that
  // were read.
  errorText = headers.moreStreams ? LoadString(IDS_TOO_MANY_STREAMS) : std::string();
  streamCount = static_cast<std::uint16_t>(headers.streams.size());

  std::int64_t earliest = 0x7FFFFFFF, latest = 0;
  bool audioTaken = false;
  channels = 0;
  sampleRate = byteRate = 0;
  for (std::size_t i = 0; i < headers.streams.size(); ++i) {
    const riff::AviStream& s = headers.streams[i];
    const std::int64_t start = s.startMs(), end = s.endMs();
    if (start <= earliest) earliest = start;
    if (end >= latest) latest = end;
    if (s.header.type == riff::kAviVideo) {
      // The frame size is judged before a decoder sees it: a size no decoder should be given.
      if (videoStream_ < 0) {
        videoStream_ = static_cast<int>(i);
        // Widened to 64 bits before the absolute value and the product, because the height may be
        // negative and either operation could overflow 32 bits. The 0xFFFF limits match the 16-bit
        // width and height fields.
        const std::int64_t w = s.bitmap.width, h = std::abs(std::int64_t(s.bitmap.height));
        if (w * h > kMaxAviPixels || w > 0xFFFF || h > 0xFFFF || h == 0)
          return refuse(LoadString(IDS_FRAMES_TOO_LARGE));
        if (w < kMinAviWidth) return refuse(LoadString(IDS_FRAME_TOO_NARROW));
        width = static_cast<std::uint16_t>(w);
        height = static_cast<std::uint16_t>(h);
        frameCount = s.header.length;
        // A stream that takes no time has no rate: refused rather than divided by.
        if (end - start <= 0) return refuse(opened);
        // Frames per 1000 seconds, as for MPEG: 300 frames over 12000 ms give 25000.
        frameRate = static_cast<std::uint32_t>(double(frameCount) * 1000000.0 / double(end - start));
      }
      // Opened at the first video stream, after its size has passed, and shared by later ones. The
      // index i is used for both the header list and the decoder's list, so the two must number
      // the streams alike. A later video stream that cannot be decoded also refuses the file.
      if (!file_) file_ = media::VideoFile::Open(path);
      const auto& facts = file_ ? file_->streams() : std::vector<media::VideoStreamFacts>{};
      const bool decodable = i < facts.size() && facts[i].video && facts[i].decodable && file_->canDecode();
      if (!decodable) {
        return refuse(FormatString(IDS_NO_DECOMPRESSOR,
                                   riff::fourccText(s.header.type) + ":" + riff::fourccText(s.header.handler)));
      }
    } else if (s.header.type == riff::kAviAudio && !audioTaken) {
      audioTaken = true;
      channels = static_cast<std::uint8_t>(s.wave.channels);
      sampleRate = s.wave.samplesPerSec;
      byteRate = s.wave.avgBytesPerSec;
    }
  }
  // Runs from the earliest start to the latest end: video 0 to 10000 ms with audio 500 to 10500 ms
  // gives 10500. An empty or negative span becomes 1, so the duration is never 0.
  const std::int64_t span = latest - earliest;
  duration = static_cast<std::uint32_t>(span > 0 ? std::min<std::int64_t>(span, 0xFFFFFFFF) : 1);
  return true;
}

std::unique_ptr<CDib> CAVIRes::frameAt(std::int64_t n) {
  if (!file_) return nullptr;
  media::VideoPicture picture;
  if (!file_->Frame(n, picture)) return nullptr;
  return toDib(picture);
}

std::unique_ptr<CDib> CAVIRes::GetFrame(std::uint32_t frame) {
  if (!fileOpen_ || videoStream_ < 0) return nullptr;
  std::int64_t n = frame;
  if (frameCount) n = std::min<std::int64_t>(n, std::int64_t(frameCount) - 1);
  // Zero asks for the current frame, and the lowest number tried from here is 1.
  if (n <= 0) n = std::max(current_, 1);
  // A frame that does not decode is replaced by an earlier one.
  for (int retry = 0;; ++retry) {
    if (auto dib = frameAt(n)) return dib;
    // Goes back three frames at a time: from 10 it tries 7, 4 and 1, then gives up. Far into a
    // file it stops after 40 retries, 120 frames back.
    if (n <= 3 || retry == 40) return nullptr;
    n -= 3;
  }
}

// Uses display_ unchecked; Step and Seek test it before calling.
bool CAVIRes::draw() {
  auto dib = frameAt(current_);
  if (!dib) return false;
  display_->ShowPicture(*dib, true);
  return true;
}

// Limits the target to 1 through frameCount - 1, with 1 winning for very short streams. True means
// the position was set, even if the frame did not decode.
bool CAVIRes::Step(int frames) {
  if (!fileOpen_ || frames == 0 || !display_ || videoStream_ < 0) return false;
  std::int64_t n = std::int64_t(current_) + frames;
  if (n >= std::int64_t(frameCount)) n = std::int64_t(frameCount) - 1;
  if (n <= 0) n = 1;
  current_ = static_cast<std::int32_t>(n);
  draw();
  return true;
}

// Asking for the frame already current returns false, except at 0, where nothing has been
// positioned yet. A negative number leaves the position alone and just draws the current frame
// again.
bool CAVIRes::Seek(std::int32_t frame) {
  if (!fileOpen_ || (frame == current_ && current_ != 0) || !display_ || videoStream_ < 0) return false;
  if (frame >= 0) {
    std::int64_t n = frame;
    if (n >= std::int64_t(frameCount)) n = std::int64_t(frameCount) - 1;
    if (n <= 0) n = 1;
    current_ = static_cast<std::int32_t>(n);
  }
  return draw();
}

bool CAVIRes::Redraw(bool) {
  if (!fileOpen_ || !display_ || videoStream_ < 0) return false;
  // The negated position gets past Seek's same-frame test: at 5 it passes -5, which redraws frame
  // 5. At 0 it passes 0, which moves to frame 1 and draws that.
  return Seek(-current_);
}

// Reports the player's position only; frames reached by Step or Seek do not show here, unlike in
// the MPEG class.
std::uint32_t CAVIRes::GetPosition() const {
  if (!player_ || player_->position() < 0) return 0;
  return static_cast<std::uint32_t>(player_->position());
}

int CAVIRes::Play(MediaWindow* notify, MediaWindow* display, int w, int h) {
  // Closes another resource, or this one when it is open for single frames without a player. An
  // existing player of this resource is kept until it is stopped and replaced below.
  if ((OpenResource() && OpenResource() != this) || (OpenResource() == this && !player_)) OpenResource()->Close();
  if (!OpenResource() && sourcePath.empty()) return 1;
  SetOpenResource(this);
  if (display) display->Place(0, 0, w, h);
  display_ = display;
  notify_ = notify;
  int error = 0;
  if (player_) player_->Stop();
  player_ = startPlayer(sourcePath, display, notify, error);
  return player_ ? error : 1;
}

int CAVIRes::Pause() {
  if (player_) player_->Pause();
  return 0;
}

int CAVIRes::Resume() {
  if (player_) player_->Resume();
  return 0;
}

// The file opened for single frames stays open, so GetFrame still works if it was open before.
int CAVIRes::StopPlayback() {
  if (player_) {
    player_->Stop();
    player_.reset();
  }
  return 0;
}

int CAVIRes::Close() {
  file_.reset();
  fileOpen_ = false;
  videoStream_ = -1;
  StopPlayback();
  CVideoResource::Close();
  return 1;
}

std::string CAVIRes::GetAudioText() const {
  if (!HasAudio()) return LoadString(IDS_NO_AUDIO);
  // Bits per sample come from the byte rate: 176400 / 44100 / 2 * 8 = 16. The test for zero rate
  // or channels prevents a division by zero.
  const unsigned bits = sampleRate && channels ? byteRate / sampleRate / channels * 8 : 0;
  return LoadString(channels == 1 ? IDS_MONO : IDS_STEREO) + " " + std::to_string(sampleRate) + "Hz " +
         std::to_string(bits) + "bit";
}

// ---- CStillRes

CStillRes::CStillRes() = default;
CStillRes::CStillRes(std::uint16_t code) : typeCode(code) {}
CStillRes::~CStillRes() { Close(); }

// If this still is already loaded the path is ignored and only the display can change. In any
// other case the open resource is closed and the picture is loaded from the given or stored path.
bool CStillRes::Open(const std::string& path, MediaWindow* display) {
  CVideoResource* open = OpenResource();
  if (open && (open != this || !picture_)) open->Close();
  bool result = false;
  if (!OpenResource()) {
    if (!takePath(*this, path)) return false;
    auto image = std::make_unique<imagekit::Image>(sourcePath.c_str(), kDibFlags);
    frameCount = 1;
    frameRate = 1;
    const int bits = image->bitsPerPixel;
    // Both sides must fit the 16-bit size fields, and only these three depths are accepted;
    // otherwise the picture is dropped and the resource stays unopened.
    if (image->width != 0 && image->height != 0 && image->width <= 0xFFFF && image->height <= 0xFFFF &&
        (bits == 8 || bits == 16 || bits == 24)) {
      width = static_cast<std::uint16_t>(image->width);
      height = static_cast<std::uint16_t>(image->height);
      picture_ = std::move(image);
      SetOpenResource(this);
      result = true;
    }
  }
  if (picture_ && display) {
    display_ = display;
    return true;
  }
  return result;
}

// A still has no player: playing it means showing it in the window, and the end is reported by
// StopPlayback. An empty path makes Open use the stored one.
int CStillRes::Play(MediaWindow* notify, MediaWindow* display, int w, int h) {
  CVideoResource* open = OpenResource();
  if (open && (open != this || !picture_)) open->Close();
  if (!OpenResource() && !Open({}, display)) return 1;
  if (!picture_) return 1;
  SetOpenResource(this);
  notify_ = notify;
  display_ = display;
  if (display) display->Place(0, 0, w, h);
  return Redraw(false) ? 0 : 1;
}

// The copy scaled to the window is made once and reused for later redraws until StopPlayback drops
// it. A window with no client area gets no copy and returns false, and the next redraw tries
// again.
bool CStillRes::Redraw(bool) {
  if (!picture_ || !display_) return false;
  if (!displayBitmap_) {
    const int w = display_->ClientWidth(), h = display_->ClientHeight();
    if (w > 0 && h > 0) {
      imagekit::Image copy(*picture_, kDibFlags, picture_->bitsPerPixel, std::uint32_t(w), std::uint32_t(h));
      if (copy.width != 0) displayBitmap_ = dibOfImage(copy);
    }
  }
  if (!displayBitmap_) return false;
  display_->ShowPicture(*displayBitmap_, false);
  return true;
}

int CStillRes::StopPlayback() {
  // The scaled copy doubles as the sign that the still is being shown, so the window is told of
  // the end once per showing and a second stop returns 0.
  if (!displayBitmap_) return 0;
  displayBitmap_.reset();
  if (notify_) notify_->PlayEnded(kPlayEndAborted);
  return 1;
}

// Built from the loaded picture at full size, not from the copy scaled for the window. The frame
// number is ignored, as there is just one.
std::unique_ptr<CDib> CStillRes::GetFrame(std::uint32_t) {
  if (!picture_) return nullptr;
  return dibOfImage(*picture_);
}

int CStillRes::Close() {
  // Comes first so that the window hears of the end before the picture and the base state are
  // released.
  StopPlayback();
  picture_.reset();
  CVideoResource::Close();
  return 1;
}

// ---- the one-frame AVI of a still

bool WriteStillAsAVI(const std::string& picturePath, const std::string& aviPath, int format) {
  // Loads the picture, shrinks it if needed, brings it to 24 bits and writes it as a single frame.
  // The pointer named frame follows the latest stage, so the bitmaps behind it must live until
  // Packed has run.
  imagekit::Image image(picturePath.c_str(), kDibFlags);
  if (image.width == 0 || image.height == 0) return false;
  CDib picture;
  if (!picture.CreateFromImage(image)) return false;
  struct Size {
    int w, h;
  };
  static constexpr Size kTargets[] = {{352, 240}, {352, 240}, {352, 288}, {352, 240}, {704, 480}, {704, 576}};
  // The format is the index into the table, so 5 gives 704 x 576; anything outside 1 to 5 uses
  // entry 0, 352 x 240.
  const Size target = format >= 1 && format <= 5 ? kTargets[format] : kTargets[0];
  CDib sized;
  const CDib* frame = &picture;
  // Only shrinks: a picture within the target keeps its size. If either side is too large it is
  // stretched to exactly the target without keeping its aspect ratio, so 1000 x 200 becomes 352 x
  // 240 for format 1.
  if (picture.Width() > target.w || std::abs(picture.Height()) > target.h) {
    if (!sized.CreateLike(picture, target.w, target.h) || !sized.StretchFrom(picture)) return false;
    frame = &sized;
  }
  CDib full;
  if (frame->BitCount() != 24) {
    if (!full.Create(frame->Width(), std::abs(frame->Height()), 24) || !full.ConvertTo24(*frame)) return false;
    frame = &full;
  }
  const std::vector<std::uint8_t> packed = frame->Packed();
  // The packed block holds the header and colour table first and the pixels after them; this
  // length is where the two parts handed to the writer divide.
  const std::size_t headerBytes = 40 + frame->ColorTableSize();
  return riff::WriteOneFrameAvi({packed.data(), headerBytes},
                                {packed.data() + headerBytes, packed.size() - headerBytes}, aviPath);
}

}  // namespace vcdforge
