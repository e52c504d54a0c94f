/*
 * Delivers a track's audio from a wave file, either into a disc image or as a piece for a
 * recorder, and stores the track's settings in an archive. Both deliveries first check that the
 * source opens, and the progress window may be asked what to do if it does not. Data already in CD
 * format is then used as it is or copied, and other formats are converted. WAVResource supplies
 * the wave file and remembers the temporary copy made for the recorder. Drive facts, the music
 * cache and the creation log come from one set of services shared by the process.
 */
#include "model/engine/audio_resource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "model/database/host_services.h"
#include "model/engine/audio_services.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/engine_messages.h"
#include "platform/core/files.h"

namespace engine {

using platform::CArchive;
using platform::CArchiveException;
using platform::DriveType;
IMPLEMENT_SERIAL(AudioResource, TrackResource, 1)
IMPLEMENT_SERIAL(WAVResource, AudioResource, 0)

namespace {

// The getters below return references, so the empty string has to outlive the call.
const std::string& emptyName() {
  static const std::string empty;
  return empty;
}

std::string text(int id) { return CurrentEnvironment().strings->Text(id); }

std::string joined(std::string a, const std::string& b) {
  if (!a.empty() && a.back() != ' ') a += ' ';
  return a + b;
}

// The text for a file that could not be opened, by errno.
std::string openErrorText(int err) {
  switch (err) {
    case 0: return {};
    case ENOENT:
    case ENOTDIR: return text(1269);
    case EMFILE:
    case ENFILE: return joined(text(1270), text(1277));
    case EACCES:
    case EPERM: return text(1272);
    case ENOMEM: return joined(text(1271), text(1277));
    case EIO: return text(1278);
    case EBUSY:
    case ETXTBSY: return text(1273);
    default: {
      // Codes without a text of their own appear as a number: on Linux, EINVAL puts "22" into text
      // 1275.
      char number[24];
      std::snprintf(number, sizeof number, "%-ld", static_cast<long>(err));
      return FormatText(text(1275), {number});
    }
  }
}

}  // namespace

AudioResource::~AudioResource() = default;

void AudioResource::Serialize(CArchive& ar) {
  TrackResource::Serialize(ar);
  if (ar.IsStoring()) {
    // Loading reads in this same order: version word, drive type as 16 bits, count, then key and
    // object pairs.
    ar << std::uint16_t{0} << static_cast<std::uint16_t>(driveType_);
    ar.WriteCount(static_cast<std::uint32_t>(subInfo_.size()));
    for (const auto& [key, object] : subInfo_) {
      ar << key;
      ar.WriteObject(object.get());
    }
    return;
  }
  std::uint16_t version = 0, drive = 0;
  ar >> version;
  if (version != 0) throw CArchiveException(CArchiveException::badSchema, "AudioResource");
  ar >> drive;
  driveType_ = static_cast<DriveType>(drive);
  subInfo_.clear();
  const std::uint32_t n = ar.ReadCount(3);  // a key length and a class tag at least
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string key;
    ar >> key;
    // For a new key the slot is null. For a repeated one, the assignment below destroys the
    // earlier object, so the archive has to drop it beforehand.
    auto& slot = subInfo_[key];
    ar.Forget(slot.get());  // a key stored twice: the later object wins
    slot = ar.ReadOwned<platform::CObject>();
  }
}

const std::string& AudioResource::GetName() const { return emptyName(); }
const std::string& AudioResource::GetPreRecordedFile() const { return emptyName(); }
const std::string& AudioResource::GetWavePath() const { return emptyName(); }

void AudioResource::SetSubInfo(const std::string& key, std::unique_ptr<platform::CObject> object) {
  subInfo_[key] = std::move(object);
}

// On a miss, out keeps its old value. A hit can still deliver null, since SetSubInfo accepts an
// empty pointer. The map keeps ownership, so the result is valid only until the key is replaced or
// the resource is loaded again.
bool AudioResource::LookupSubInfo(const std::string& key, platform::CObject*& out) const {
  auto it = subInfo_.find(key);
  if (it == subInfo_.end()) return false;
  out = it->second.get();
  return true;
}

void AudioResource::setDriveTypeFrom(const std::string& path) { driveType_ = CurrentVolumeFacts().GetDriveType(path); }

int AudioResource::IsOnSlowDrive() const {
  return driveType_ == DriveType::removable || driveType_ == DriveType::remote || driveType_ == DriveType::cdrom;
}

// Leans towards copying: on a slow drive, an unknown root, missing transfer rates or a missing
// "Enable Caching" value all give 1. Only a stored value of 0 lets a slow drive be read directly.
int AudioResource::NeedsLocalCopy() const {
  if (!IsOnSlowDrive()) return 0;
  const std::string root = CurrentVolumeFacts().GetRoot(GetWavePath());
  if (root.empty()) return 1;
  const auto rates = layoutdb::HostServices::current().transferRates(root);
  if (!rates) return 1;
  const auto caching = rates->get("Enable Caching");
  return caching ? (*caching != 0 ? 1 : 0) : 1;
}

// Returns 1 when delivery may go on. Any other value is a delivery result that the callers return
// as it stands, so 1 must stay distinct from those codes.
int AudioResource::checkSourceFile(ProgressWindow* window, CWaveFile*& wave) {
  const std::string path = wave->GetPath();
  if (path.empty()) return kNotDelivered;
  VolumeFacts& volumes = CurrentVolumeFacts();
  const DriveType type = volumes.GetDriveType(path);
  platform::UniqueFd fd;
  const platform::Result opened = platform::openRegularFile(path, O_RDONLY, fd);
  if (opened) return 1;
  // Without a positive code EINVAL stands in, because openErrorText gives an empty text for 0.
  LocateFileRequest request{this, wave, openErrorText(opened.legacyCode() > 0 ? opened.legacyCode() : EINVAL)};
  if (type == DriveType::removable || type == DriveType::cdrom)
    request.text = joined(request.text, FormatText(text(1204), {volumes.GetRoot(path)}));
  // With no window there is nobody to ask, so the failure counts as a cancel, which also disables
  // the track.
  const long answer = window ? window->LocateFile(request) : kLocateCancel;
  if (answer == kLocateCancel) {
    SetEnabled(0);
    return kNotDelivered;
  }
  if (answer == kLocateUseTrack) return kNotDeliveredByChoice;
  return 1;
}

void AudioResource::reportError(int id, const std::string& path) {
  const Environment& env = CurrentEnvironment();
  const std::string message = FormatText(env.strings->Text(id), {path});
  env.messages->Show(id, message);
  WriteCreationLogLine(message);
}

std::uint16_t AudioResource::WriteWaveToImage(CDiscImageFile* image, ProgressWindow* window, CWaveFile* wave,
                                              std::uint32_t) {
  if (!image || !wave) return kNotDelivered;
  if (const int r = checkSourceFile(window, wave); r != 1) return static_cast<std::uint16_t>(r);
  const bool copy = wave->IsCDFormat();
  int rc = 0;
  if (copy) {
    rc = wave->CopyDataToImage(*image, window);
  } else {
    ImageWaveOutput output(*image);
    rc = wave->ConvertTo(output, 0, 0, window);
  }
  if (rc == 0) return kDelivered;
  // A cancel ends without a message; other failures are shown with 99 for a copy or 53 for a
  // conversion.
  if (rc == wave_error::kCancelled) return kNotDelivered;
  reportError(copy ? 99 : 53, wave->GetPath());
  return kNotDelivered;
}

// Returns 0, or the number of the message for the caller to show: 50 when the sink ran out of
// memory, otherwise 51.
int AudioResource::addWavePiece(PieceSink& sink, const CWaveFile& piece) {
  SourceDescriptor p(piece.GetPath());
  p.start = piece.GetDataStart();
  // Every sample is delivered: a last partial block is padded with silence, not cut off.
  p.end = piece.GetDataEnd();
  // Rounds the length up to whole blocks. With blocks of 2352 bytes, data from 44 to 5044 gives
  // (5000 + 2351) / 2352 = 3 blocks, so padTo becomes 44 + 7056 = 7100 while end stays at 5044.
  // The sum is done in 64 bits and capped, as a wrapped 32-bit value would land before the data.
  const std::uint64_t blocks = (std::uint64_t{p.end} - p.start + kCdBlockBytes - 1) / kCdBlockBytes;
  p.padTo = static_cast<std::uint32_t>(std::min<std::uint64_t>(p.start + blocks * kCdBlockBytes, 0xFFFFFFFFu));
  if (sink.AddSource(p)) return 0;
  return sink.WasMemoryFailure() ? 50 : 51;
}

std::uint16_t AudioResource::WriteWaveToRecorder(PieceSink& sink, ProgressWindow* window, CWaveFile* wave,
                                                 std::uint32_t) {
  if (!wave) return kNotDelivered;
  if (const int r = checkSourceFile(window, wave); r != 1) return static_cast<std::uint16_t>(r);
  // Read after the check, since locating the file may have changed the path. The copy stays valid
  // for opening and for the error text when the name is re-pointed below.
  const std::string checked = wave->GetPath();
  int error = 0;
  // Declared out here because piece may point into it until addWavePiece has run.
  std::unique_ptr<CWaveFile> made;
  const CWaveFile* piece = wave;
  const bool cdFormat = wave->IsCDFormat();
  // A CD-format file on a fast drive goes to the sink directly; anything else passes through a
  // temporary file first.
  if (!cdFormat || NeedsLocalCopy()) {
    // The source is read from its own object: taking the name may re-point `wave` (a CD track's copy).
    CWaveFile source;
    source.Open(checked);
    // Only a conversion needs this test; a plain copy of CD-format data does not.
    if (!cdFormat && !source.IsConvertible()) {
      error = 52;
    } else {
      const std::string name = CurrentEnvironment().temp->MakeNewFileName();
      if (name.empty()) {
        error = cdFormat ? 99 : 53;
      } else {
        // The name is handed over before the file is written, so a copy left by a failure or
        // cancel is still known for release.
        SetPreRecordedFile(name, this);
        const int rc = cdFormat ? source.CopyFile(name, window) : source.ConvertToFile(name, 0, 0, window);
        // A CD track's copy could not open the empty file; now it can.
        if (rc == 0 && GetPreRecordedFile() != name) SetPreRecordedFile(name, this);
        if (rc == wave_error::kCancelled) return kNotDelivered;
        if (rc != 0) {
          error = cdFormat ? 99 : 53;
        } else {
          made = std::make_unique<CWaveFile>();
          if (made->Open(name) > 0)
            error = cdFormat ? 99 : 53;
          else
            piece = made.get();
        }
      }
    }
  }
  if (error == 0) error = addWavePiece(sink, *piece);
  if (error == 0) return kDelivered;
  reportError(error, checked);
  return kNotDeliveredByChoice;
}

// WAVResource.

WAVResource::~WAVResource() = default;

void WAVResource::Serialize(CArchive& ar) {
  AudioResource::Serialize(ar);
  if (ar.IsStoring()) {
    ar << std::uint16_t{0} << name_ << reserved << static_cast<std::uint16_t>(localCopy_ ? 1 : 0) << localCopyPath_;
  } else {
    std::uint16_t version = 0, copy = 0;
    ar >> version;
    if (version != 0) throw CArchiveException(CArchiveException::badSchema, "WAVResource");
    ar >> name_ >> reserved >> copy >> localCopyPath_;
    // Only the lowest bit counts: a stored 3 loads as 1 and a stored 2 as 0.
    localCopy_ = copy & 1;
  }
  wave_.Serialize(ar);
}

void WAVResource::SetSourceFile(const std::string& path) {
  // The result is kept unsigned, so a -1 from Open is held as 0xFFFFFFFF until Create casts it
  // back.
  openResult_ = static_cast<std::uint32_t>(wave_.Open(path));
  setDriveTypeFrom(path);
}

void WAVResource::SetPreRecordedFile(const std::string& path, void*) {
  localCopy_ = 1;
  localCopyPath_ = path;
}

std::uint16_t WAVResource::WriteToImage(CDiscImageFile* image, ProgressWindow* window, device::CErrorList*) {
  return WriteWaveToImage(image, window, &wave_, 0);
}

std::uint16_t WAVResource::WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::CErrorList*) {
  return WriteWaveToRecorder(sink, window, &wave_, 0);
}

void WAVResource::ReleaseTempFiles() {
  // The path decides whether there is a file to release; the flag and path are then cleared
  // together, so a second call releases nothing.
  if (!localCopyPath_.empty()) CurrentEnvironment().temp->ReleaseFile(localCopyPath_, false);
  localCopy_ = 0;
  localCopyPath_.clear();
}

int WAVResource::IsSameSource(const TrackResource* other) const {
  const auto* wav = dynamic_cast<const WAVResource*>(other);
  // Paths are compared as plain strings, so two spellings of one file count as different. Another
  // resource type fails the cast and gives 0.
  return wav && wav->GetWavePath() == GetWavePath();
}

std::uint32_t WAVResource::GetTempSpaceBytes() const {
  // Follows the choice made in WriteWaveToRecorder: no space is needed when the copy already
  // exists or the source can be read directly. Otherwise the whole track is counted in CD blocks.
  if (localCopy_ || (!NeedsLocalCopy() && wave_.IsCDFormat())) return 0;
  return GetLengthInBlocks() * kCdBlockBytes;
}

std::uint32_t WAVResource::GetPlayVolume() const { return wave_.GetPath().empty() ? 0 : wave_.GetPlayVolume(); }

int WAVResource::Play(std::function<void(std::uint32_t)> notify) {
  return wave_.Play(std::move(notify), 0, GetLengthInBlocks());
}

void WAVResource::GetFormatText(std::string& out) const {
  char rate[32], bits[16];
  const long r = static_cast<long>(wave_.GetSampleRate());
  // The precision keeps leading zeros in the fraction: 44100 gives "44.100" and 22050 gives
  // "22.050".
  std::snprintf(rate, sizeof rate, "%ld.%3.3ld", r / 1000, r % 1000);
  std::snprintf(bits, sizeof bits, "%d", static_cast<int>(wave_.GetBitsPerSample()));
  out = FormatText(text(wave_.GetChannels() == 2 ? 45 : 44), {rate, bits});
}

std::unique_ptr<WAVResource> WAVResource::Create(const std::string& path) {
  auto source = std::make_unique<WAVResource>();
  source->SetName(path);
  source->SetSourceFile(path);
  source->reserved = 0;
  const int open = static_cast<int>(source->openResult_);
  // A result of -1 is let through here, and IsConvertible below then decides.
  if (open != 0 && open != -1) {
    ShowMessage(kMsgNotAValidWav, {path});
    return nullptr;
  }
  if (!source->wave_.IsConvertible()) {
    ShowMessage(kMsgWavNotConvertible, {path});
    return nullptr;
  }
  return source;
}

// The services.

platform::DriveType VolumeFacts::GetDriveType(const std::string& path) {
  platform::VolumeInfo info;
  // An unreadable volume becomes unknown, which IsOnSlowDrive does not count as slow, so no local
  // copy is asked for.
  if (!platform::volumeInfo(path, info).isOk()) return DriveType::unknown;
  return info.driveType;
}

std::string VolumeFacts::GetRoot(const std::string& path) { return platform::volumeRoot(path).string(); }

std::uint64_t VolumeFacts::GetFreeBytes(const std::string& path) {
  platform::VolumeInfo info;
  // A failed query also gives 0, so callers cannot tell it from a full volume.
  if (!platform::volumeInfo(path, info).isOk()) return 0;
  return info.freeBytes;
}

namespace {
AudioServices& audioServices() {
  static AudioServices s;
  return s;
}
}  // namespace

// Replaces all services at once. A volumes pointer left null falls back to the platform's facts,
// while a missing cache or log function switches that service off. The volumes and cache objects
// must outlive their use here.
void SetAudioServices(const AudioServices& s) { audioServices() = s; }
const AudioServices& CurrentAudioServices() { return audioServices(); }

VolumeFacts& CurrentVolumeFacts() {
  static VolumeFacts platformFacts;
  return audioServices().volumes ? *audioServices().volumes : platformFacts;
}

MusicCache* EnabledMusicCache() {
  MusicCache* cache = audioServices().cache;
  // The cache is asked on each call, so callers should not hold on to the pointer as proof that it
  // is still enabled.
  return cache && cache->IsEnabled() ? cache : nullptr;
}

void WriteCreationLogLine(const std::string& line) {
  if (audioServices().writeLogLine) audioServices().writeLogLine(line);
}

}  // namespace engine
