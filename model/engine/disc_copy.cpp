// The source of a track copied from a CD, read straight from the drive while the recorder writes
// or first copied into a file of the temporary directory.
#include "model/engine/disc_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "model/engine/audio_services.h"
#include "model/engine/engine_env.h"
#include "model/engine/engine_messages.h"
#include "platform/core/disc_time.h"

namespace engine {
namespace {

constexpr std::uint32_t kWaveHeaderBytes = 44;
constexpr std::size_t kMaxFormChanges = 100;

// Size of the file, or false when it is missing.
bool fileSize(const std::string& name, std::uint32_t& size) {
  struct stat st {};
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
  size = static_cast<std::uint32_t>(st.st_size);
  return true;
}

// The last close of an unlinked file frees its blocks and drops its cached pages: for a whole
// track that takes a noticeable time, which the caller's thread should not wait for.
void closeLater(int fd) {
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

// A recorder writes a data track track-at-once: the track's blocks, then two run-out blocks of its
// own that the table of contents counts in the track. A source track that ends in two such blocks
// (user data all zero, or blocks the drive cannot read, as real run-out is) is written without
// them, so that the recorder's run-out gives the copy the source's length; a track whose last
// blocks hold data is written whole.
std::uint32_t lengthBeforeRunOut(cdrom::CdromAccess* drive, std::uint32_t kind, std::uint32_t start,
                                 std::uint32_t length) {
  constexpr std::uint32_t kRunOut = 2;
  if (!drive || kind == 0 || length <= 2 * kRunOut) return length;
  std::vector<std::uint8_t> block(2352);
  for (std::uint32_t b = start + length - kRunOut; b < start + length; ++b) {
    // Mode 1: the 2048 bytes of user data; Mode 2: the raw block's, behind header and sub-header.
    const bool raw = kind != 1;
    if ((raw ? drive->ReadRawSectors(b, 1, block.data()) : drive->ReadSectors(b, 1, block.data())) != 0) continue;
    const auto data = block.begin() + (raw ? 24 : 0);
    if (std::any_of(data, data + 2048, [](std::uint8_t v) { return v != 0; })) return length;
  }
  return length - kRunOut;
}

}  // namespace

CdTrackCopySource::CdTrackCopySource(DiscCopyServices& services, std::uint32_t start, std::uint32_t length,
                                     std::string volumeName, std::uint32_t identity, std::uint8_t trackNumber)
    : DiscCopySource(start, length),
      services_(services),
      volumeName_(std::move(volumeName)),
      tableLength_(length),
      identity_(identity),
      trackNumber_(trackNumber) {}

CdTrackCopySource::~CdTrackCopySource() = default;

void CdTrackCopySource::ReleaseTempFiles() {
  if (tempFile_.empty()) return;
  // Held open, the file loses only its name here; its space is given back by closeLater.
  const int fd = ::open(tempFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  Environment env = CurrentEnvironment();
  (env.temp ? *env.temp : DefaultTempFiles()).ReleaseFile(tempFile_, false);
  tempFile_.clear();
  if (fd >= 0) closeLater(fd);
}

std::uint16_t CdTrackCopySource::WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::CErrorList*) {
  const int cut = ProfileInt("Advanced", "Track_" + std::to_string(trackNumber_), 0);
  // A cut longer than the track leaves nothing rather than wrapping round. Each pass (a simulation,
  // then the recording; every copy) starts again from the source's own length.
  const std::uint32_t less = cut < 0 ? 0 : static_cast<std::uint32_t>(cut);
  length_ = less >= tableLength_ ? 0 : tableLength_ - less;

  bool present = services_.IsSourceDiscPresent(identity_);
  if (!present) present = services_.AskForSourceDisc(identity_, volumeName_);
  if (!present) return kNotDelivered;
  if (less == 0) length_ = lengthBeforeRunOut(services_.CurrentDrive(), kind_, start_, length_);

  if (!direct_) {
    Environment env = CurrentEnvironment();
    tempFile_ = (env.temp ? *env.temp : DefaultTempFiles()).MakeNewFileName();
    mixedForms_ = 0;
    if (tempFile_.empty()) return kNotDelivered;
    return copyThroughFile(sink, window);
  }
  return writeDirect(sink);
}

std::uint16_t CdTrackCopySource::writeDirect(PieceSink& sink) {
  cdrom::CdromAccess* drive = services_.CurrentDrive();
  std::uint32_t address = start_;
  std::uint32_t flags = 0;
  std::uint16_t blockSize = 2352;
  int probe = 0;
  std::vector<std::uint8_t> buffer(2352);
  switch (kind_) {
    case 0:
      if (start_ < platform::kMsfOffset) {
        probe = -1;
        break;
      }
      address = start_ - platform::kMsfOffset;
      flags = kPieceAudioFromDrive;
      probe = drive ? drive->ReadRawSectors(address, 1, buffer.data()) : -1;
      break;
    case 1:
      flags = kPieceMode1FromDrive;
      blockSize = 2048;
      probe = drive ? drive->ReadSectors(address, 1, buffer.data()) : -1;
      break;
    case 2:
    case 3:
    case 4:
      flags = kPieceRawMode2FromDrive;
      probe = drive ? drive->ReadRawSectors(address, 1, buffer.data()) : -1;
      break;
    default: break;
  }
  const std::uint64_t end = (std::uint64_t{address} + length_) * blockSize;
  if (probe != 0 || end > UINT32_MAX) {
    ShowMessage(kMsgSourceFirstSectorUnreadable);
    return kNotDelivered;
  }
  SourceDescriptor piece;
  piece.sourceBlockSize = blockSize;
  piece.start = address * blockSize;
  piece.end = piece.padTo = static_cast<std::uint32_t>(end);
  piece.flags = flags;
  piece.file = subheader_[0], piece.channel = subheader_[1], piece.submode = subheader_[2],
  piece.coding = subheader_[3];
  if (!sink.AddSource(piece)) {
    ShowMessage(kMsgTrackNotAddedToSources);
    return kNotDelivered;
  }
  return kDelivered;
}

std::uint16_t CdTrackCopySource::copyThroughFile(PieceSink& sink, ProgressWindow* window) {
  cdrom::CdromAccess* drive = services_.CurrentDrive();
  if (kind_ > 3) {
    ShowMessage(kMsgSourceModeUnknown);
    return kNotDelivered;
  }
  if (kind_ == 0) {
    CdPlayer* player = CurrentAudioServices().player;
    if (!drive || !drive->ReadsDigitalAudio() || !player) {
      ShowMessage(kMsgSourceCannotReadAudio);
      return kNotDelivered;
    }
    if (player->CopyTrackToWave(trackNumber_ - 1, 0, length_, tempFile_, 0, window) != 1) return kNotDelivered;
    return addFile(sink, kWaveHeaderBytes) ? kDelivered : kNotDelivered;
  }
  if (kind_ == 1) {
    if (readDataTrack(window) != 1) return kNotDelivered;
    return addFile(sink, 0) ? kDelivered : kNotDelivered;
  }
  if (!drive || !drive->ReadsMode2()) {
    ShowMessage(kMsgSourceCannotReadMode2);
    return kNotDelivered;
  }
  if (readDataTrack(window) != 1) {
    formChanges_.clear();
    return kNotDelivered;
  }
  if (formChanges_.empty() || formChanges_.size() > kMaxFormChanges) {
    ShowMessage(formChanges_.size() > kMaxFormChanges ? 1473 : 1220);
    formChanges_.clear();
    return kNotDelivered;
  }
  if (!addFormRuns(sink)) return kNotDelivered;
  return kDelivered;
}

int CdTrackCopySource::readDataTrack(ProgressWindow* window) {
  // No O_TRUNC: the file is made empty, and a truncated file is written back at its close (the
  // file system's guard for replaced files), which a temporary copy never needs.
  const int fd = ::open(tempFile_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
    if (fd >= 0) ::close(fd);
    ShowMessage(kMsgTempFileNotCreated, {tempFile_});
    return 0;
  }
  const int mode = kind_ == 2 || kind_ == 3 ? 4 : static_cast<int>(kind_);
  const int result = services_.ReadDataTrack(mode, start_, length_, fd, window, formChanges_);
  ::close(fd);
  return result == 1 ? 1 : 0;
}

int CdTrackCopySource::addFile(PieceSink& sink, std::uint32_t startOffset) {
  std::uint32_t size = 0;
  SourceDescriptor piece(tempFile_);
  if (fileSize(tempFile_, size)) {
    piece.start = startOffset;
    piece.end = piece.padTo = size;
    if (sink.AddSource(piece)) return 1;
  }
  ShowMessage(kMsgSourceListNotBuilt);
  return 0;
}

int CdTrackCopySource::addFormRuns(PieceSink& sink) {
  std::vector<FormChange> changes;
  changes.swap(formChanges_);  // emptied whatever happens
  std::uint32_t size = 0;
  if (!fileSize(tempFile_, size)) {
    ShowMessage(kMsgSourceListNotBuilt);
    return 0;
  }
  mixedForms_ = changes.size() > 1 ? 1 : 0;
  auto run = [&](std::uint32_t form, std::uint32_t from, std::uint32_t to) {
    SourceDescriptor piece(tempFile_);
    piece.start = from;
    piece.end = piece.padTo = to;
    piece.flags = kPieceMode2Run;
    piece.submode = form == 2 ? 8 : 40;
    return sink.AddSource(piece);
  };
  std::uint32_t from = 0;
  std::uint32_t form = changes.front().form;
  for (std::size_t i = 1; i < changes.size(); ++i) {
    if (!run(form, from, changes[i].offset)) return 0;
    from = changes[i].offset;
    form = changes[i].form;
  }
  return run(form, from, size) ? 1 : 0;
}

}  // namespace engine
