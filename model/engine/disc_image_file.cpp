/*
 * Writes a disc's sessions, tracks and track data into one file of RIFF forms and rebuilds the
 * disc from such a file. A write runs in a fixed order: open, header and disc records, then begin,
 * copy and end for each track, and last the offsets table, without which closing drops the new
 * image. The track steps share the open form, the current offset and the start of the current run,
 * and finished tracks collect in entries_. Reading checks the header text, loads the disc form and
 * the offsets table, and pairs the track records with the table's entries by position.
 */
#include "model/engine/disc_image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_messages.h"
#include "model/engine/image_track_source.h"
#include "model/engine/subheaders.h"
#include "platform/core/files.h"

namespace engine {
namespace {

constexpr int kHeaderTextId = 1310;
// Size of the output buffer for AddSubheaders, which makes a read of up to kBufferSize bytes
// longer.
constexpr std::size_t kSubheadedBufferSize = 57344;
// Holds the record size at 0, the track count at 2 and the session's attributes from 4.
constexpr std::uint16_t kSessionRecordSize = 18;
constexpr std::uint16_t kTrackRecordSize = 32;  // without a name
// No disc form of a real image comes near this: a 64 KB disc record, 99 sessions and 99 tracks
// of at most 64 KB each.
constexpr std::uint32_t kMaxDiscFormData = 8u << 20;
// Limits what readDisc allocates from a size field found in the file.
constexpr std::uint32_t kMaxOffsetsFormData = 1u << 20;

// Stores the low byte first whatever the host's byte order. The vector must already reach past the
// value; nothing is grown here.
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
}
// The caller must have checked that enough bytes remain at p.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The text is both written into an image and compared when one is read, so an image can be read
// only while the string table still gives the same text.
std::string headerText() { return CurrentEnvironment().strings->Text(kHeaderTextId); }

// A source file opened for a copy; closed on every path.
class SourceFile {
 public:
  // A failed open leaves fd_ at -1, which callers must test through ok() before they read.
  explicit SourceFile(const std::string& path) {
    platform::UniqueFd fd;
    if (platform::openRegularFile(path, O_RDONLY, fd)) fd_ = fd.release();
  }
  ~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool size(std::uint64_t& out) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    out = static_cast<std::uint64_t>(st.st_size);
    return true;
  }
  bool seek(std::uint64_t pos) { return ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) >= 0; }
  // Bytes read; 0 at the end of the file, -1 on an error.
  long read(std::uint8_t* into, std::size_t n) {
    // A read interrupted by a signal is repeated. A short read is returned as it is, so callers
    // must loop until they have what they need.
    for (;;) {
      const ssize_t r = ::read(fd_, into, n);
      if (r < 0 && errno == EINTR) continue;
      return static_cast<long>(r);
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace

CDiscImageFile::CDiscImageFile(std::string path) : path_(std::move(path)) {}

// An image still open for writing gets its offsets table here and replaces the target if at least
// one track is finished and none is open. A caller that gives up on an image must call
// Close(false) first.
CDiscImageFile::~CDiscImageFile() { Close(!openedForRead_); }

// Null when the index is out of range. The pointer goes stale once entries_ is cleared or
// replaced, as by OpenForWrite, a successful Close(true) or a new read of the offsets table.
const ImageTrackEntry* CDiscImageFile::GetEntry(int i) const {
  return i >= 0 && static_cast<std::size_t>(i) < entries_.size() ? &entries_[static_cast<std::size_t>(i)] : nullptr;
}

namespace {
// Why the system refused a write of the image, as a sentence; "" when it gave no reason.
std::string systemReason(int error) {
  switch (error) {
    case 0: return {};
    case ENOSPC:
    case EDQUOT: return "The drive the disc image file is written to has no space left.";
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
    case ENODEV:
    case ENXIO: return "The folder the disc image file is written to no longer exists.";
    case EROFS: return "The drive the disc image file is written to can only be read.";
    case EACCES:
    case EPERM: return "You are not allowed to write to the folder of the disc image file.";
    default: return std::string("The system reported: ") + std::strerror(error) + ".";
  }
}
}  // namespace

void CDiscImageFile::ReportError(int id) const { showWithReason(id, {path_}); }

// The reason comes from the image file's last system error. A failure to open or read a source
// file goes through SourceFile and does not set it.
void CDiscImageFile::showWithReason(int id, std::initializer_list<std::string_view> args) const {
  const Environment& env = CurrentEnvironment();
  std::string text = FormatText(env.strings->Text(id), args);
  const std::string why = systemReason(file_.LastSystemError());
  // Keeps two spaces between the sentences whether or not the message text already ends with one.
  if (!why.empty()) text += (text.ends_with(' ') ? " " : "  ") + why;
  env.messages->Show(id, text);
}

// For one session and two tracks this gives 18 + 3898 + 158 = 4074 bytes plus the length of the
// header text.
std::uint32_t CDiscImageFile::EstimateImageOverhead(std::uint16_t sessions, std::uint16_t tracks) {
  return static_cast<std::uint32_t>(headerText().size()) + 18u * sessions + 1949u * tracks + 158u;
}

// ---- opening and closing

bool CDiscImageFile::OpenForWrite() {
  // Makes the destructor finish the image with its offsets table instead of just closing it.
  openedForRead_ = false;
  if (file_.IsOpen()) file_.Close(false);
  // Entries left from an earlier image would otherwise end up in this one's offsets table.
  entries_.clear();
  nextRecords_.clear();
  trackOpen_ = false;
  if (!file_.CreateForWrite(path_)) {
    ReportError(1404);
    return false;
  }
  return true;
}

bool CDiscImageFile::OpenForRead() {
  if (file_.IsOpen()) file_.Close(false);
  if (!file_.OpenForRead(path_)) {
    ReportError(1405);
    return false;
  }
  // Set only after the open succeeded. The entries_ read earlier are left in place, so GetEntry
  // still works after the file is opened again.
  openedForRead_ = true;
  return true;
}

// The table is a 16-bit track count, then for each track 22 bytes of form data and 16 bytes per
// transition record. One track with two records takes 2 + 22 + 32 = 56 bytes. An empty table is
// refused here as it is in readOffsets, and an open track would still lack its entry.
bool CDiscImageFile::writeOffsets() {
  if (entries_.empty() || trackOpen_) return false;
  RiffChunk ck;
  if (!CreateForm(kFormOffsets, ck, 0)) return false;
  std::vector<std::uint8_t> data(2);
  put16(data, 0, static_cast<std::uint16_t>(entries_.size()));
  for (const ImageTrackEntry& e : entries_) {
    const std::size_t at = data.size();
    // The space must exist before put32 and put16 fill it, since they write in place.
    data.resize(at + 22 + 16 * e.records.size());
    put32(data, at, e.chunk.ckid);
    put32(data, at + 4, e.chunk.cksize);
    put32(data, at + 8, e.chunk.fccType);
    put32(data, at + 12, e.chunk.dataOffset);
    put32(data, at + 16, e.chunk.flags);
    put16(data, at + 20, static_cast<std::uint16_t>(e.records.size()));
    for (std::size_t r = 0; r < e.records.size(); ++r) {
      const std::size_t p = at + 22 + 16 * r;
      put32(data, p, e.records[r].start);
      put32(data, p + 4, e.records[r].end);
      put32(data, p + 8, e.records[r].padTo);
      put32(data, p + 12, e.records[r].mode);
    }
  }
  return file_.Write(data.data(), data.size()) && file_.CloseForm(ck);
}

// Closing a writer without offsets discards the new image and still returns true. When offsets
// were asked for, the result is false if they could not be written.
bool CDiscImageFile::Close(bool writeOffsets) {
  if (!file_.IsOpen()) return true;
  const bool writing = file_.IsWriting();
  bool offsetsWritten = false;
  if (writeOffsets && writing) {
    // The parameter hides the method of the same name, hence the explicit this.
    offsetsWritten = this->writeOffsets();
    if (!offsetsWritten)
      ReportError(1406);
    else
      entries_.clear();
  }
  // A written image replaces the target only once it is complete: its offsets table is the
  // last thing written.
  const bool commit = writing && offsetsWritten;
  const bool closed = file_.Close(commit);
  trackOpen_ = false;
  if (!closed) {
    ReportError(1407);
    return false;
  }
  return !writeOffsets || !writing || offsetsWritten;
}

// ---- writing

bool CDiscImageFile::CreateForm(FormKind kind, RiffChunk& ck, std::uint32_t sizeHint) {
  // Indexed by FormKind, so the order must follow that enumeration.
  static const std::uint32_t types[] = {FourCC("imag"), FourCC("disc"), FourCC("info"), FourCC("adio"), FourCC("ofs ")};
  if (!file_.CreateForm(types[kind], sizeHint, ck)) {
    ReportError(1472);
    return false;
  }
  return true;
}

// The record is its own 16-bit size, the text and a zero byte, so a text of 10 characters gives a
// size of 13.
bool CDiscImageFile::writeHeaderRecord() {
  const std::string text = headerText();
  if (text.size() + 3 > 0xFFFF) return false;
  RiffChunk ck;
  if (!CreateForm(kFormImag, ck, static_cast<std::uint32_t>(text.size() + 3))) return false;
  std::vector<std::uint8_t> rec(2);
  put16(rec, 0, static_cast<std::uint16_t>(text.size() + 3));
  rec.insert(rec.end(), text.begin(), text.end());
  rec.push_back(0);
  return file_.Write(rec.data(), rec.size()) && file_.CloseForm(ck);
}

// Name and artist follow the 16 fixed bytes with no separator, so the name length at offset 6 is
// what lets readDisc split them. A name of 5 and an artist of 3 characters give 16 + 6 + 4 = 26
// bytes: the fixed part, 8 characters and two zeros.
bool CDiscImageFile::writeDiscRecord(DiscDescriptor& disc) {
  const std::string& name = disc.GetDiscName();
  const std::string& artist = disc.GetArtistName();
  const std::size_t size = 16 + (name.empty() ? 0 : name.size() + 1) + (artist.empty() ? 0 : artist.size() + 1);
  // The size field has 16 bits, so longer names fail the write instead of being cut.
  if (size > 0xFFFF) return false;
  std::vector<std::uint8_t> rec(16);
  put16(rec, 0, static_cast<std::uint16_t>(size));
  put16(rec, 2, disc.GetSessionCount());
  put16(rec, 4, disc.GetTrackCount());
  put16(rec, 6, static_cast<std::uint16_t>(name.size()));
  put32(rec, 8, static_cast<std::uint32_t>(size));
  put32(rec, 12, disc.GetDiscType());
  if (!name.empty() || !artist.empty()) {
    rec.insert(rec.end(), name.begin(), name.end());
    rec.insert(rec.end(), artist.begin(), artist.end());
    rec.push_back(0);
    if (!name.empty() && !artist.empty()) rec.push_back(0);  // reserved
  }
  return file_.Write(rec.data(), rec.size());
}

// Each session record is followed directly by the records of its tracks, the order in which
// readDisc numbers the tracks. It also closes the disc form that WriteHeader opened in
// currentForm_.
bool CDiscImageFile::writeSessionRecords(DiscDescriptor& disc) {
  std::vector<std::uint8_t> rec;
  for (int s = 0; s < disc.GetSessionCount(); ++s) {
    const SesnDescriptor& session = *disc.GetSession(s);
    rec.assign(kSessionRecordSize, 0);
    put16(rec, 0, kSessionRecordSize);
    put16(rec, 2, session.GetTrackCount());
    common::SesnAttributesRecord attrs;
    session.GetAttributes(&attrs);
    std::copy(attrs.bytes.begin(), attrs.bytes.end(), rec.begin() + 4);
    if (!file_.Write(rec.data(), rec.size())) return false;
    for (int t = 0; t < session.GetTrackCount(); ++t) {
      const TrackDescriptor& track = *session.GetTrack(t);
      const std::string& name = track.GetName();
      // The name starts at offset 29 and is followed by four zero bytes, so a name of 3 characters
      // gives a record of 36 bytes.
      const std::size_t size = name.empty() ? kTrackRecordSize : name.size() + 33;
      if (size > 0xFFFF) return false;
      rec.assign(size, 0);
      put16(rec, 0, static_cast<std::uint16_t>(size));
      put32(rec, 4, track.GetLength());
      common::TrackAttributesRecord ta;
      track.GetAttributes(&ta);
      std::copy(ta.bytes.begin(), ta.bytes.end(), rec.begin() + 8);
      std::copy(name.begin(), name.end(), rec.begin() + 29);  // zero-terminated by the assign
      if (!file_.Write(rec.data(), rec.size())) return false;
    }
  }
  return file_.CloseForm(currentForm_);
}

// Must come after OpenForWrite and before the first BeginTrack, because currentForm_ holds the
// disc form until the session records are written. The track count is checked up front, since the
// offsets table cannot take more than kMaxEntries.
bool CDiscImageFile::WriteHeader(DiscDescriptor& disc) {
  bool ok = file_.IsOpen() && file_.IsWriting() && disc.GetTrackCount() <= kMaxEntries;
  if (ok) ok = writeHeaderRecord();
  if (ok) ok = CreateForm(kFormDisc, currentForm_, 0);
  if (ok) ok = writeDiscRecord(disc) && writeSessionRecords(disc);
  if (!ok) ReportError(1408);
  return ok;
}

bool CDiscImageFile::BeginTrack(const TrackDescriptor& track) {
  if (!file_.IsOpen() || !file_.IsWriting() || trackOpen_) return false;
  if (entries_.size() >= kMaxEntries) {
    ReportError(1472);
    return false;
  }
  // Computed in 64 bits and then capped: 2,000,000 blocks of 2352 bytes are 4,704,000,000, more
  // than the 32-bit size hint can hold.
  const std::uint64_t hint = std::uint64_t{track.GetLength()} * track.blockSize();
  const FormKind kind = track.trackType() == common::kTrackAudio ? kFormAdio : kFormInfo;
  if (!CreateForm(kind, currentForm_, static_cast<std::uint32_t>(std::min<std::uint64_t>(hint, 0xFFFFFFFFu))))
    return false;
  trackOpen_ = true;
  // Offsets in the transition records count from the start of the image file, not from the start
  // of the track.
  runStart_ = currentOffset_ = static_cast<std::uint32_t>(file_.Position());
  nextRecords_.clear();
  return true;
}

// Moves currentOffset_ along with the file. Bytes written through copyFile do not, so its callers
// add them where transitions depend on the offset.
bool CDiscImageFile::WriteBlock(const void* data, std::uint32_t length, std::uint32_t& written) {
  written = 0;
  if (!trackOpen_ || !file_.Write(data, length)) {
    ReportError(1409);
    return false;
  }
  written = length;
  currentOffset_ += length;
  return true;
}

// Ends the run from runStart_ to currentOffset_ and starts the next one there. A run from 1000 to
// 5096 without padding is stored as start 1000, end 5096, padTo 5096. Padding is only noted in the
// record; no bytes are written here.
bool CDiscImageFile::AddFormTransition(DataMode mode, std::uint32_t padBytes) {
  if (currentOffset_ == runStart_ && padBytes == 0) return true;
  // readOffsets refuses a track with more records than this, so the image would be unreadable.
  if (nextRecords_.size() >= kMaxTransitions) {
    ShowMessage(kMsgTooManyFormTransitions, {path_});
    return false;
  }
  nextRecords_.push_back({runStart_, currentOffset_, currentOffset_ + padBytes, mode});
  runStart_ = currentOffset_;
  return true;
}

// If the form cannot be closed, the track stays open, and writeOffsets then refuses to finish the
// image.
bool CDiscImageFile::EndTrack() {
  if (!trackOpen_ || entries_.size() >= kMaxEntries) return false;
  if (!file_.CloseForm(currentForm_)) return false;
  trackOpen_ = false;
  entries_.push_back({currentForm_, std::move(nextRecords_)});
  // A moved-from vector has no guaranteed content, so it is emptied explicitly for the next track.
  nextRecords_.clear();
  return true;
}

// Appends a source file or a range of it to the open track, then padBytes zeros. An end of 0 takes
// the length from the file's size. The count in written includes subheaders and padding, and
// currentOffset_ is left to the caller.
bool CDiscImageFile::copyFile(const std::string& path, std::uint32_t padBytes, ProgressWindow* window,
                              std::uint64_t start, std::uint64_t end, bool addSubheaders, std::uint64_t& written,
                              SubheaderForm form) try {
  written = 0;
  // Lets the caller tell a stop requested through the window from a failure, as both return false.
  copyStopped_ = false;
  if (!trackOpen_) return false;
  SourceFile src(path);
  if (!src.ok()) return false;
  if (start != 0 && !src.seek(start)) return false;
  std::uint64_t total = 0;
  if (end == 0) {
    if (!src.size(total)) return false;
  } else {
    if (end < start) return false;
    total = end - start;
  }
  // With a value below 1 the step loop would not run, remaining would stay the same and the copy
  // would not end.
  const int chunks = std::max(1, ProfileInt("Advanced", "NumberOfChunks", 20));
  // Progress is reported only when the copy fills at least two steps; with 20 chunks that is 40
  // buffers.
  const bool showProgress = window && total >= 2ull * static_cast<unsigned>(chunks) * kBufferSize;
  // A nonzero answer from the window asks for the copy to stop.
  auto report = [&](std::uint64_t blocksLeft) {
    if (!showProgress) return true;
    const std::uint32_t v[1] = {static_cast<std::uint32_t>(blocksLeft)};
    return window->Send(ProgressMessage::kBlocksToCopy, v) == 0;
  };

  std::vector<std::uint8_t> in(kBufferSize);
  std::vector<std::uint8_t> out(addSubheaders ? kSubheadedBufferSize : 0);
  std::uint64_t remaining = total;
  // Rounded up, so 2049 bytes count as 2 blocks.
  std::uint64_t blocksLeft = (total + 2047) / 2048;
  bool ok = true;
  // Bytes copied as they are go from file to file inside the system, a step's chunks at a time,
  // where the two files allow it; else through the buffer.
  bool inSystem = !addSubheaders;
  std::uint64_t position = start;
  while (remaining > 0 && ok) {
    // The copy runs until a window message is waiting. The outer loop then handles one and resumes
    // where the copy left off.
    while (remaining > 0 && ok && !(window && window->MessageWaiting())) {
      if (!report(blocksLeft)) {
        ok = false;
        copyStopped_ = true;
        break;
      }
      for (int i = 0; i < chunks && remaining > 0 && ok; ++i) {
        if (inSystem) {
          const std::uint64_t want =
              std::min<std::uint64_t>(remaining, static_cast<std::uint64_t>(chunks) * kBufferSize);
          std::uint64_t copied = 0;
          // A positive result with bytes copied is progress, even if less than asked for. A
          // negative one means this way is not available, and the buffer takes over from the same
          // position.
          const int r = file_.CopyFromFile(src.fd(), position, want, copied);
          if (r > 0 && copied > 0) {
            position += copied;
            remaining -= copied;
            written += copied;
            // One such call may cover a whole step, so control goes back to the progress report
            // and the message check.
            break;
          }
          if (r >= 0) {
            ok = false;  // a failure, or the file is shorter than the copy expects
            break;
          }
          inSystem = false;
          // The copy inside the system is given its position explicitly, so the descriptor's own
          // offset has to be set before read() continues from it.
          if (!src.seek(position)) {
            ok = false;
            break;
          }
        }
        // With subheaders every read but the last holds whole steps.
        const std::size_t chunk = addSubheaders ? kBufferSize / SubheaderStep(form) * SubheaderStep(form) : kBufferSize;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk));
        const long got = src.read(in.data(), want);
        if (got <= 0) {
          ok = false;  // a read error, or the file is shorter than the copy expects
          break;
        }
        // Reduced before the subheaders are added, because a remaining of 0 tells AddSubheaders
        // that this is the last part.
        remaining -= static_cast<std::uint64_t>(got);
        const std::uint8_t* data = in.data();
        std::size_t n = static_cast<std::size_t>(got);
        if (addSubheaders) {
          n = AddSubheaders({in.data(), n}, out.data(), remaining == 0, form);
          data = out.data();
        }
        if (!file_.Write(data, n))
          ok = false;
        else
          written += n;
      }
      blocksLeft = remaining / 2048;
    }
    if (ok && remaining > 0 && window && window->MessageWaiting()) window->PumpMessage();
  }
  // The window can still answer with a stop here, which makes the result false although the source
  // has been copied in full.
  if (ok && !report(0)) {
    ok = false;
    copyStopped_ = true;
  }
  if (ok && padBytes != 0) {
    // One block of zeros, no larger than the buffer, is written repeatedly, so long padding needs
    // little memory.
    const std::vector<std::uint8_t> zeros(std::min<std::size_t>(padBytes, kBufferSize), 0);
    for (std::uint32_t left = padBytes; left > 0 && ok;) {
      const std::uint32_t n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(zeros.size()));
      ok = file_.Write(zeros.data(), n);
      if (ok) written += n;
      left -= n;
    }
  }
  return ok;
} catch (const std::exception&) {
  return false;
}

// Leaves currentOffset_ where it was, which suits tracks without transition records, whose offset
// is not used again before the next BeginTrack.
bool CDiscImageFile::CopyFileRange(const std::string& file, std::uint32_t padBytes, ProgressWindow* window,
                                   std::uint32_t start, std::uint32_t end) {
  std::uint64_t written = 0;
  return copyFile(file, padBytes, window, start, end, false, written);
}

bool CDiscImageFile::CopyFileWithSubheaders(const std::string& file, std::uint32_t padBytes, ProgressWindow* window,
                                            bool addSubheaders, SubheaderForm form) {
  std::uint64_t written = 0;
  const bool ok = copyFile(file, padBytes, window, 0, 0, addSubheaders, written, form);
  // Added even after a failure, since the bytes already written have moved the file.
  currentOffset_ = static_cast<std::uint32_t>(currentOffset_ + written);
  // A stop the user asked for is no failure of the image: nothing to tell.
  if (!ok && !copyStopped_) showWithReason(1410, {file, path_});
  return ok;
}

// Writes one track from its pieces in order, from BeginTrack to EndTrack. After a failure the
// track stays open, so Close cannot put the incomplete image in the target's place.
bool CDiscImageFile::WriteTrackSources(std::span<const SourceDescriptor> pieces, const TrackDescriptor& track,
                                       ProgressWindow* window) {
  if (!BeginTrack(track)) return false;
  const std::uint32_t type = track.trackType();
  // Relies on the Mode 2 track types having consecutive values between these two constants.
  const bool mode2 = type >= common::kTrackMode2Form1 && type <= common::kTrackMode2Xa;
  const std::size_t n = pieces.size();
  bool ok = true;
  for (std::size_t i = 0; i < n && ok; ++i) {
    if (n > 1 && window) {
      // For three pieces the values are 0, 2 and then 0, 1 or 2.
      const std::uint32_t v[3] = {0, static_cast<std::uint32_t>(n - 1), static_cast<std::uint32_t>(i)};
      window->Send(ProgressMessage::kProgress, v);
    }
    const SourceDescriptor& p = pieces[i];
    // A piece that ends at 5000 with padTo 6144 gets 1144 zero bytes.
    const std::uint32_t pad = p.padTo > p.end ? p.padTo - p.end : 0;
    if (!mode2) {
      ok = CopyFileRange(p.GetFileName(), pad, window, p.start, p.end);
    } else if (p.flags & kPieceMode2Run) {
      // Bit 0x20 of the submode selects Form 2. The transition has no padding because
      // copyMode2Piece has already written it as part of the run.
      ok = copyMode2Piece(p) && AddFormTransition((p.submode & 0x20) ? kMode2Form2 : kMode2Form1, 0);
    } else {
      std::uint64_t written = 0;
      ok = copyFile(p.GetFileName(), pad, window, p.start, p.end, false, written);
      // Must come before AddFormTransition, which would otherwise see an empty run and record
      // nothing.
      currentOffset_ = static_cast<std::uint32_t>(currentOffset_ + written);
      ok = ok && AddFormTransition(kMode1, 0);
    }
  }
  if (!ok) return false;
  return EndTrack();
}

// Writes one Mode 2 run as subheader and user data per block. Positions such as pos and padTo
// count bytes of the source, while WriteBlock moves currentOffset_ by the bytes that reach the
// image, so the two differ when subheaders are inserted.
bool CDiscImageFile::copyMode2Piece(const SourceDescriptor& p) try {
  // The writer's entry flags beside kPieceMode2Run: the source holds user data only (each block's
  // subheader is made), and the last block is not marked as the record's end.
  constexpr std::uint32_t kInsertsSubheaders = 0x0008, kNoEndOfRecord = 0x0010;
  const bool form2 = (p.submode & 0x20) != 0;
  const std::uint32_t data = form2 ? 2324 : 2048, sector = kSubheaderSize + data;
  const std::uint8_t subheader[4] = {p.file, p.channel, p.submode, p.coding};
  constexpr std::uint32_t kSectorsAStep = 24;
  std::vector<std::uint8_t> in(std::size_t(kSectorsAStep) * sector), out(std::size_t(kSectorsAStep) * sector);
  // The four subheader bytes are stored twice, as CD-ROM XA requires, and a short block is filled
  // with zeros up to its full data size.
  auto wrap = [&](std::uint8_t* to, const std::uint8_t* from, std::uint32_t have) {
    std::memcpy(to, subheader, 4);
    std::memcpy(to + 4, subheader, 4);
    // Padding blocks pass a null source, which memcpy must not be given.
    if (have) std::memcpy(to + kSubheaderSize, from, have);
    std::memset(to + kSubheaderSize + have, 0, data - have);
  };
  // Takes the end of the last block and sets the end-of-record and end-of-file bits in both copies
  // of its submode byte. The signed cast matters, because 2 minus an unsigned sector size would
  // wrap to a huge index.
  auto markLast = [&](std::uint8_t* end) {
    if (p.flags & kNoEndOfRecord) return;
    end[2 - std::ptrdiff_t(sector)] |= 0x81;
    end[6 - std::ptrdiff_t(sector)] |= 0x81;
  };
  std::uint32_t written = 0;
  auto put = [&](const std::uint8_t* bytes, std::size_t n) {
    return n == 0 || WriteBlock(bytes, static_cast<std::uint32_t>(n), written);
  };
  std::uint32_t pos = p.start;
  // A piece that is only padding needs no source file, so none is opened.
  if (p.end > p.start) {
    SourceFile src(p.GetFileName());
    if (!src.ok() || (p.start != 0 && !src.seek(p.start))) return false;
    const bool insert = (p.flags & kInsertsSubheaders) != 0;
    while (pos < p.end) {
      const std::uint32_t room = kSectorsAStep * (insert ? data : sector);
      const std::uint32_t want = std::min(p.end - pos, room);
      // A read may return less than asked for, and the blocks can be cut correctly only from a
      // full step.
      for (std::uint32_t got = 0; got < want;) {
        const long r = src.read(in.data() + got, want - got);
        if (r <= 0) return false;  // the file is shorter than the piece
        got += static_cast<std::uint32_t>(r);
      }
      if (insert) {
        // Rounded up to whole blocks. In Form 1, 5000 bytes make 3 blocks, the last with 904 bytes
        // of data and zeros after it.
        const std::uint32_t blocks = (want + data - 1) / data;
        for (std::uint32_t b = 0; b < blocks; ++b)
          wrap(out.data() + std::size_t(b) * sector, in.data() + std::size_t(b) * data,
               std::min(data, want - b * data));
        // Marked here only if no padding follows; otherwise the last padding block carries the
        // mark.
        if (pos + want == p.padTo) markLast(out.data() + std::size_t(blocks) * sector);
        if (!put(out.data(), std::size_t(blocks) * sector)) return false;
      } else if (!put(in.data(), want)) {
        return false;
      }
      pos += want;
    }
  }
  // Padding: whole blocks of zero user data in the piece's subheader, then what is left as zeros.
  while (pos < p.padTo) {
    // With 5000 bytes of Form 1 padding left, this writes 2 blocks for 4096 of them, and the next
    // pass writes the other 904 as bare zeros without a subheader.
    const std::uint32_t blocks = std::min((p.padTo - pos) / data, kSectorsAStep);
    if (blocks == 0) {
      std::fill(out.begin(), out.begin() + (p.padTo - pos), std::uint8_t{0});
      if (!put(out.data(), p.padTo - pos)) return false;
      break;
    }
    for (std::uint32_t b = 0; b < blocks; ++b) wrap(out.data() + std::size_t(b) * sector, nullptr, 0);
    pos += blocks * data;
    if (pos == p.padTo) markLast(out.data() + std::size_t(blocks) * sector);
    if (!put(out.data(), std::size_t(blocks) * sector)) return false;
  }
  return true;
} catch (const std::exception&) {
  return false;
}

// ---- reading

bool CDiscImageFile::checkForms() {
  // This opens the file anew and the last line closes it, so an image that was open before is
  // closed afterwards.
  if (!OpenForRead()) return false;
  RiffChunk ck;
  bool ok = file_.Seek(0);
  // The search goes on from where the previous form ended, so the three must appear in this order,
  // with the track forms passed over before the last.
  for (const char* type : {"imag", "disc", "ofs "}) {
    const char t[5] = {type[0], type[1], type[2], type[3], 0};
    ok = ok && file_.FindForm(FourCC(t), ck) && file_.SkipForm(ck);
  }
  // Close stands first so that the file is closed even when a form was not found.
  return file_.Close(false) && ok;
}

// The answer is kept after the first call, so later changes of the file go unnoticed. That first
// call drops an image being written, because OpenForRead closes it without committing.
bool CDiscImageFile::IsValid() {
  if (!validityKnown_) {
    valid_ = checkForms();
    validityKnown_ = true;
  }
  return valid_;
}

// Parses into a local list and replaces entries_ only when the whole table has passed, so a bad
// table leaves the earlier entries as they were.
bool CDiscImageFile::readOffsets(const std::vector<std::uint8_t>& data) {
  if (data.size() < 2) return false;
  const std::uint16_t n = get16(data.data());
  if (n == 0 || n > kMaxEntries) return false;
  const std::uint64_t fileSize = file_.Size();
  std::vector<ImageTrackEntry> entries;
  std::size_t at = 2;
  for (std::uint16_t i = 0; i < n; ++i) {
    // The checks keep at within the data, so this subtraction cannot wrap.
    if (data.size() - at < 22) return false;
    const std::uint8_t* p = data.data() + at;
    ImageTrackEntry e;
    e.chunk = {get32(p), get32(p + 4), get32(p + 8), get32(p + 12), get32(p + 16)};
    const std::uint16_t r = get16(p + 20);
    // A track with two records needs 22 + 32 = 54 bytes from its start.
    if (r > kMaxTransitions || data.size() - at - 22 < 16u * r) return false;
    // The track form must lie inside the file; its records inside the track's data.
    const std::uint64_t dataStart = std::uint64_t{e.chunk.dataOffset} + 4;
    // Added in 64 bits, so that large 32-bit values cannot wrap round and pass the comparison with
    // the file size.
    const std::uint64_t formEnd = std::uint64_t{e.chunk.dataOffset} + e.chunk.cksize;
    if (e.chunk.dataOffset < 8 || e.chunk.cksize < 4 || formEnd > fileSize) return false;
    for (std::uint16_t k = 0; k < r; ++k) {
      const std::uint8_t* q = p + 22 + 16 * k;
      const FormTransition t{get32(q), get32(q + 4), get32(q + 8), get32(q + 12)};
      if (t.start < dataStart || t.end < t.start || t.end > formEnd || t.padTo < t.end) return false;
      e.records.push_back(t);
    }
    entries.push_back(std::move(e));
    at += 22 + 16u * r;
  }
  entries_ = std::move(entries);
  return true;
}

// Builds the sessions apart from the disc and appends them once the records have been checked. The
// file is left open for ReadDisc to close.
bool CDiscImageFile::readDisc(DiscDescriptor& disc) {
  if (!file_.IsOpen() && !OpenForRead()) return false;
  if (!file_.Seek(0)) return false;

  // Header: the program's own text.
  RiffChunk ck;
  if (!file_.FindForm(FourCC("imag"), ck)) return false;
  {
    // The chunk size includes the four bytes of the form type. A size below 4 wraps to a huge
    // number, which the upper limit then refuses; the other two forms rely on the same.
    const std::uint32_t len = ck.cksize - 4;
    if (len < 2 || len > 0x10001) return false;
    std::vector<std::uint8_t> data(len);
    if (!file_.Read(data.data(), len)) return false;
    const auto textBegin = data.begin() + 2;
    const std::string text(textBegin, std::find(textBegin, data.end(), std::uint8_t{0}));
    if (text != headerText()) return false;
    if (!file_.SkipForm(ck)) return false;
  }

  // The disc form, read whole.
  if (!file_.FindForm(FourCC("disc"), ck)) return false;
  const std::uint32_t discLen = ck.cksize - 4;
  if (discLen > kMaxDiscFormData) return false;
  std::vector<std::uint8_t> rec(discLen);
  if (!file_.Read(rec.data(), discLen) || !file_.SkipForm(ck)) return false;

  // The offsets table after the track forms.
  if (!file_.FindForm(FourCC("ofs "), ck)) return false;
  const std::uint32_t ofsLen = ck.cksize - 4;
  if (ofsLen == 0 || ofsLen > kMaxOffsetsFormData) return false;
  // The table is read before the disc records are parsed, because each track record needs its
  // entry.
  std::vector<std::uint8_t> ofs(ofsLen);
  if (!file_.Read(ofs.data(), ofsLen) || !readOffsets(ofs)) return false;

  // Disc record.
  if (rec.size() < 16) return false;
  const std::uint16_t s = get16(rec.data());
  const std::uint16_t sessionCount = get16(rec.data() + 2);
  const std::uint16_t l1 = get16(rec.data() + 6);
  const std::uint32_t discType = get32(rec.data() + 12);
  // Checked before the strings are taken, so that the name lies inside the record and the record
  // inside the form.
  if (s < 16 || s > rec.size() || l1 > s - 16 || sessionCount > kMaxSessions) return false;
  const std::string discName(rec.begin() + 16, rec.begin() + 16 + l1);
  std::string artist;
  // An artist is present only if more than one byte follows the name. For a record of 26 with a
  // name of 5, 4 bytes are left beyond the first terminator; a record with just that name has a
  // size of 22 and leaves 0.
  if (s > 16 && s - 16 > l1 && s - l1 - 17 > 0) {
    const auto from = rec.begin() + 16 + l1, to = rec.begin() + s;
    artist.assign(from, std::find(from, to, std::uint8_t{0}));
  }

  // Session and track records.
  std::vector<std::unique_ptr<SesnDescriptor>> sessions;
  std::size_t at = s;
  // Runs on across sessions, since entries_ is one list for the whole disc.
  std::uint32_t trackIndex = 0;
  const std::uint64_t fileSize = file_.Size();
  for (std::uint16_t i = 0; i < sessionCount; ++i) {
    if (rec.size() - at < kSessionRecordSize) return false;
    const std::uint16_t trackCount = get16(rec.data() + at + 2);
    auto session = std::make_unique<SesnDescriptor>();
    common::SesnAttributesRecord sa;
    std::copy_n(rec.begin() + static_cast<long>(at) + 4, sa.bytes.size(), sa.bytes.begin());
    session->SetAttributes(&sa);
    at += kSessionRecordSize;
    for (std::uint16_t t = 0; t < trackCount; ++t) {
      if (rec.size() - at < 2) return false;
      const std::uint16_t size = get16(rec.data() + at);
      // The minimum size guarantees that the length, the attributes and the start of the name lie
      // inside the record.
      if (size < kTrackRecordSize || rec.size() - at < size) return false;
      if (trackIndex >= entries_.size()) return false;
      const std::uint8_t* p = rec.data() + at;
      auto track = std::make_unique<TrackDescriptor>();
      if (size != kTrackRecordSize) {
        // For a record of 36 bytes the search covers offsets 29 to 32: three characters and the
        // zero that ends them.
        const std::uint8_t* nameEnd = p + std::max<std::size_t>(29, size - 3u);
        track->SetName(std::string(p + 29, std::find(p + 29, nameEnd, std::uint8_t{0})));
      }
      common::TrackAttributesRecord ta;
      std::copy_n(p + 8, ta.bytes.size(), ta.bytes.begin());
      // The attributes must be set before the source is made, as the track type read below comes
      // from them.
      track->SetAttributes(&ta);
      const std::uint32_t length = get32(p + 4);
      const ImageTrackEntry& entry = entries_[trackIndex];
      // The source gets this object and the track's index in entries_, so its link to the image
      // goes through both.
      auto source = std::make_unique<ImageTrackSource>(entry.chunk.dataOffset, length, this, trackIndex);
      source->SetKind(track->trackType());
      if (entry.records.empty()) {
        // The track's data range must lie in the file.
        const std::uint64_t bytes = std::uint64_t{length} * (track->trackType() == common::kTrackAudio ? 2352 : 2048);
        // The 4 is the form type in front of the data. Ten audio blocks at data offset 100 need a
        // file of at least 100 + 4 + 23520 = 23624 bytes.
        if (std::uint64_t{entry.chunk.dataOffset} + 4 + bytes > fileSize) return false;
      } else {
        source->SetFormTransitions(entry.records);
      }
      if (!track->AddSource(std::move(source)) || !session->AddTrack(std::move(track))) return false;
      ++trackIndex;
      at += size;
    }
    sessions.push_back(std::move(session));
  }

  // Tested for the sum before anything is appended, so an excess does not touch the disc.
  if (disc.GetSessionCount() + sessions.size() > kMaxSessions) return false;
  for (auto& session : sessions)
    if (!disc.AppendSession(std::move(session))) return false;
  // Set after the last session was taken, so a failed read leaves the disc's name, artist and type
  // unchanged.
  disc.SetDiscName(discName);
  disc.SetArtistName(artist);
  disc.SetDiscType(discType);
  return true;
}

// Adds the image's sessions behind those the disc already has. On failure the sessions beyond the
// earlier count are removed from the end, so the disc keeps just what it had.
bool CDiscImageFile::ReadDisc(DiscDescriptor& disc) {
  const int before = disc.GetSessionCount();
  bool ok = false;
  try {
    ok = readDisc(disc);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    while (disc.GetSessionCount() > before) disc.RemoveSessionAt(disc.GetSessionCount() - 1);
    ReportError(1411);
  }
  // Closed after success and failure alike, and a failed close makes the result false although the
  // sessions stay in the disc.
  const bool closed = file_.Close(false);
  return ok && closed;
}

}  // namespace engine
