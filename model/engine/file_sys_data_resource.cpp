/*
 * Delivers the data track of a disc: first the prepared file system image, if this source has one,
 * then the track's files in the order the layout database gives them. WriteToRecorder describes
 * the content to a sink as pieces (ranges of the image, of source files or of the track buffer),
 * while WriteToImage copies the bytes into a disc image. Both walk the files through
 * forEachTrackFile, check every non-empty one with checkSource and size it with Figures. Database,
 * track buffer and services are shared by the sources, so the source for track 1 has to be made
 * before later tracks are delivered.
 */
#include "model/engine/file_sys_data_resource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "model/database/database.h"
#include "model/database/iterators.h"
#include "model/database/node.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/subheaders.h"
#include "model/engine/track_buffer.h"
#include "platform/core/files.h"
#include "platform/core/unique_fd.h"

namespace engine {
namespace {

// These are keys into the engine's string table, not free values: text() looks them up, so a
// number changed here must have its entry there.
enum : int {
  kMsgNotOpened = 1209,
  kMsgBufferNotOpened = 1212,
  kMsgReadFailed = 1213,
  kMsgWriteFailed = 1214,
  kMsgPieceRefused = 1220,
  kMsgDatabaseUnreadable = 1224,
  kMsgNoMemory = 1237,
  kMsgWrongDisc = 1294,
  kMsgDiscInDrive = 1203,
  kMsgDiscInDriveNoName = 1204,
  kMsgTooManyErrors = 1376,
  kMsgFileSystemFile = 1392,
  kMsgRealTimeRefused = 1469,
  kMsgSizeChanged = 1247,
};

// The read buffer is a whole number of sectors, and readFull fills it completely except at the end
// of the file, so no sector is split between two reads.
constexpr std::size_t kRealTimeChunkSectors = 20;
constexpr DataMode kNoImagePart = 5;  // the track begins with a file, not the image

// One instance serves all sources, because later tracks use the database and buffer that track 1
// set up. The pointers are borrowed. The delivery figures below belong to a single run and carry
// no lock, so two deliveries must not overlap.
struct Shared {
  std::mutex lock;
  layoutdb::Database* database = nullptr;  // guarded by lock
  // The source whose Make handed over the database; only it takes it back, so a stopped run's
  // track dropped late cannot clear the next run's database.
  const FileSysDataResource* owner = nullptr;  // guarded by lock
  CTrackbufferMgr* trackBuffer = nullptr;      // guarded by lock
  FileSysDeliveryServices services;            // guarded by lock
  // The delivery in progress (user-interface thread only).
  std::uint32_t bufferEnd = 0;
  // Buffer bytes from issuedEnd up to bufferEnd have been copied but not yet handed to the sink.
  std::uint32_t issuedEnd = 0;
  // The next three are set from Figures for the current file and read by the add...Piece methods;
  // they have to be set before a piece of that file is added.
  std::uint32_t fillBytes = 0;
  std::uint32_t padBytes = 0;
  std::uint32_t fileBytes = 0;
};
Shared& shared() {
  static Shared s;
  return s;
}

// Returns a copy, so the lock is already released when a caller runs a callback or puts up a
// question, and the callback may use the shared setters itself.
FileSysDeliveryServices services() {
  std::scoped_lock g(shared().lock);
  return shared().services;
}

std::string text(int id, std::initializer_list<std::string_view> args = {}) {
  return FormatText(CurrentEnvironment().strings->Text(id), args);
}

void trace(const std::string& line) {
  if (FileSourcePrompts* p = services().prompts) p->Trace(line);
}

// The volume of a path that may not exist any more: that of its nearest existing folder.
platform::Result volumeOf(const std::string& path, platform::VolumeInfo& out) {
  // A volume lookup set by SetServices replaces the search below entirely and gets the path
  // unchanged.
  if (auto fn = services().volume) return fn(path, out);
  std::filesystem::path p(path);
  std::error_code ec;
  while (!p.empty() && !std::filesystem::exists(p, ec) && p != p.parent_path()) p = p.parent_path();
  // A relative path with no existing part shrinks to an empty one, for which the root is asked.
  return platform::volumeInfo(p.empty() ? std::filesystem::path("/") : p, out);
}

bool isRemovableKind(platform::DriveType t) {
  return t == platform::DriveType::removable || t == platform::DriveType::cdrom;
}

// A single read may return less than was asked for, so it is repeated until the count is reached.
// On success, got < count therefore means the end of the file, and the real-time loops rely on
// this to finish. An interrupted read is tried again; other errors give false.
bool readFull(int fd, std::uint8_t* into, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, into + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void progress(ProgressWindow* window, std::uint32_t files, std::uint32_t done, bool& stopped) {
  // Once stopped is set nothing more is sent, so a later reply cannot undo the user's stop.
  if (!window || stopped) return;
  const std::uint32_t v[3] = {0, files, done};
  // Any answer but zero from the window is a request to stop; stopped is only ever set here, not
  // cleared.
  if (window->Send(ProgressMessage::kProgress, v) != 0) stopped = true;
}

void cancelButton(ProgressWindow* window, bool on) {
  if (!window) return;
  const std::uint32_t v[1] = {on ? 1u : 0u};
  window->Send(ProgressMessage::kEnableStop, v);
}

const platform::CRuntimeClass kFileSysDataResourceClass = {"FileSysDataResource", 0xFFFF, nullptr,
                                                           RUNTIME_CLASS(TrackResource)};

}  // namespace

// ---- file errors

CFileError::CFileError(std::uint16_t c, std::string p) : path(std::move(p)) {
  // GetText depends on messageId, which is derived once from the code here; code 261, for example,
  // gives message 1218.
  code = c;
  prefix = 'P';
  messageId = static_cast<std::uint32_t>(MessageForCode(c));
}

// Has to agree with the pairs in reportFileError: kind 7 there uses message 1219 and code 262, and
// 262 gives 1219 here. An unknown code gives 0.
int CFileError::MessageForCode(std::uint16_t code) {
  switch (code) {
    case 256: return 1208;
    case 257: return 1266;
    case 258: return 1215;
    case 259: return 1216;
    case 260: return 1217;
    case 261: return 1218;
    case 262: return 1219;
    case 263: return 1307;
    default: return 0;
  }
}

std::string CFileError::GetText() const { return text(static_cast<int>(messageId), {path}); }

// ---- the source

FileSysDataResource::FileSysDataResource(std::uint8_t trackNumber)
    : trackNumber_(trackNumber),
      maxErrors_(static_cast<std::uint8_t>(ProfileInt("DiscCreationPrefs", "MaxErrorsAllowed", 10))) {}

FileSysDataResource::~FileSysDataResource() {
  {
    // The lock covers both the owner test and the clearing, so another source cannot take
    // ownership in between. It is released before the temporary file is dealt with.
    std::scoped_lock g(shared().lock);
    if (shared().owner == this) {
      shared().database = nullptr;
      shared().owner = nullptr;
    }
  }
  errorCount_ = 0;
  // ReleaseTempFiles does nothing while keepImage_ is set, so the flag is cleared first and the
  // image is released at the latest here.
  keepImage_ = 0;
  ReleaseTempFiles();
}

const platform::CRuntimeClass* FileSysDataResource::GetRuntimeClass() const { return &kFileSysDataResourceClass; }

void FileSysDataResource::SetSharedDatabase(layoutdb::Database* db) {
  std::scoped_lock g(shared().lock);
  shared().database = db;
  // Without an owner, no source's destructor will clear this database; the caller has to reset it.
  shared().owner = nullptr;
}
layoutdb::Database* FileSysDataResource::SharedDatabase() {
  std::scoped_lock g(shared().lock);
  return shared().database;
}
void FileSysDataResource::SetSharedTrackBuffer(CTrackbufferMgr* buffer) {
  std::scoped_lock g(shared().lock);
  shared().trackBuffer = buffer;
}
CTrackbufferMgr* FileSysDataResource::SharedTrackBuffer() {
  std::scoped_lock g(shared().lock);
  return shared().trackBuffer;
}
void FileSysDataResource::SetServices(FileSysDeliveryServices s) {
  std::scoped_lock g(shared().lock);
  shared().services = std::move(s);
}

// Only track 1 gets the image and installs the shared database and buffer; other numbers give a
// bare source that uses what is there. Destroying the track 1 source clears the database while it
// is still the owner, so it has to live until the later tracks are delivered.
std::unique_ptr<FileSysTrackSource> FileSysDataResource::Make(std::uint8_t trackNumber, const std::string& imagePath,
                                                              DiscDescriptor& disc) {
  auto source = std::make_unique<FileSysDataResource>(trackNumber);
  if (trackNumber == 1) {
    source->SetImageFile(imagePath);
    SesnDescriptor* first = disc.GetFirstSession();
    SessionFileSystem* fs = first ? first->GetFileSystem() : nullptr;
    {
      // The inner block ends the lock before SetSharedTrackBuffer is called. That method locks the
      // same mutex, which is not recursive, so calling it inside the block would deadlock.
      std::scoped_lock g(shared().lock);
      shared().database = fs ? fs->GetLayoutDatabase() : nullptr;
      shared().owner = source.get();
    }
    SetSharedTrackBuffer(&disc.GetTrackBuffer());
  }
  return source;
}

// Starts the counts over with the image as the first file and the first named piece, so it has to
// be called before CountFile; afterwards it would wipe the files already counted.
void FileSysDataResource::SetImageFile(const std::string& path) {
  imagePath_ = path;
  nameBytes_ = static_cast<std::uint32_t>(path.size());
  fileCount_ = 1;
  namedPieces_ = 1;
}

void FileSysDataResource::SetDataMode(DataMode mode) {
  dataMode_ = mode;
  switch (mode) {
    case kMode1: {
      layoutdb::Database* db = SharedDatabase();
      // Mode 1 takes the block size the layout was made with, and 2048 when no database is set.
      // The result depends on the shared database at the time of the call.
      blockSize_ = db ? static_cast<std::uint32_t>(db->GetCrtBlockSize()) : 2048;
      break;
    }
    case kMode2Form1: blockSize_ = 2056; break;
    case kMode2Form2: blockSize_ = 2332; break;
    default: blockSize_ = 2048; break;
  }
}

// Collects the figures from which the size of the source list is worked out. Files that pass
// through the track buffer and files read in place are counted apart, because only the latter
// bring a path of their own.
void FileSysDataResource::CountFile(const layoutdb::FNode& file) {
  ++fileCount_;
  const layoutdb::eCopyType status = file.GetCopyStatus();
  if (status == layoutdb::kCopyUndecided || status == layoutdb::kCopyToTemp) {
    ++bufferedFiles_;
  } else if (status == layoutdb::kReadDirect) {
    ++namedPieces_;
    std::string path;
    nameBytes_ += static_cast<std::uint32_t>(file.GetSourcePath(path).size());
  }
}

std::uint32_t FileSysDataResource::GetTempSpaceBytes() const {
  CTrackbufferMgr* tb = SharedTrackBuffer();
  return tb ? tb->GetSize() : 0;
}

// The image was counted as a file by SetImageFile and is taken off again here.
std::uint32_t FileSysDataResource::GetSourceFileCount() const { return HasImageFile() ? fileCount_ - 1 : fileCount_; }

std::uint32_t FileSysDataResource::GetSourceListEntryCount() const {
  // An upper estimate. With the image, one file read directly, three buffered files and a limit of
  // 10 errors, it is 2 + (10 + 3 + 8) = 23. The error limit is included because a skipped file is
  // replaced by a buffer piece.
  return namedPieces_ + (fileCount_ < 2 ? 0 : maxErrors_ + bufferedFiles_ + 8);
}

std::uint32_t FileSysDataResource::GetSourceListNameBytes() const {
  if (fileCount_ < 2) return nameBytes_;
  CTrackbufferMgr* tb = SharedTrackBuffer();
  const std::uint32_t nameLength = tb ? static_cast<std::uint32_t>(tb->GetName().size()) : 0;
  // Uses the same number of extra entries as GetSourceListEntryCount, each with the length of the
  // buffer's name; the two formulas have to change together.
  return nameBytes_ + (maxErrors_ + bufferedFiles_ + 8) * nameLength;
}

// Splits a file's room on the disc into data, fill to the end of its block, and padding beyond
// that. In Mode 1 with blocks of 2048, a file of 5000 bytes leaves a rest of 904, so the fill is
// 1144; a padding of 3192 then leaves 2048 bytes of extra padding.
FileSysDataResource::FileFigures FileSysDataResource::Figures(std::uint32_t sourceSize, std::int32_t padding,
                                                              bool embeddedSubheaders) const {
  FileFigures f;
  f.fileBytes = sourceSize;
  // The subheaders are counted in only when the source does not bring them itself. The size test
  // keeps the subtraction below from wrapping and the divisor from being zero.
  if (dataMode_ != kMode1 && !embeddedSubheaders && blockSize_ > kSubheaderSize) {
    const std::uint32_t step = blockSize_ - static_cast<std::uint32_t>(kSubheaderSize);
    // Rounds up, so a last block that is only partly used gets its subheader too.
    f.fileBytes += static_cast<std::uint32_t>(kSubheaderSize) * ((f.fileBytes + step - 1) / step);
  }
  const std::uint32_t rest = blockSize_ ? f.fileBytes % blockSize_ : 0;
  f.fillBytes = rest ? blockSize_ - rest : 0;
  // Padding shorter than the fill (a file the generator gave none) adds nothing.
  f.padBytes = padding > static_cast<std::int64_t>(f.fillBytes) ? static_cast<std::uint32_t>(padding) - f.fillBytes : 0;
  return f;
}

// ---- pieces

bool FileSysDataResource::addPiece(PieceSink& sink, const SourceDescriptor& piece) {
  // The single place where a refused piece is reported, so callers only pass the false on and must
  // not show a second message.
  if (sink.AddSource(piece)) return true;
  ShowMessage(kMsgPieceRefused);
  errorState_ = kPieceRefused;
  return false;
}

bool FileSysDataResource::addImagePiece(PieceSink& sink) {
  trace(text(kMsgFileSystemFile, {imagePath_}));
  struct stat st {};
  // An image that cannot be examined counts as length 0; the piece is still offered to the sink.
  const std::uint32_t length = ::stat(imagePath_.c_str(), &st) == 0 ? static_cast<std::uint32_t>(st.st_size) : 0;
  SourceDescriptor p(imagePath_);
  p.start = 0;
  p.end = length;
  p.padTo = length;
  // With no files to follow, the image is the whole track and is padded to the minimum length. In
  // Mode 2 Form 1 that is 300 blocks of 2056, or 616800 bytes; a longer image keeps its length.
  if (fileCount_ == 1) {
    const std::uint32_t least = dataMode_ == kMode1 ? kMinimumTrackBytes : blockSize_ * 300;
    p.padTo = std::max(length, least);
  }
  if (dataMode_ != kMode1) {
    p.flags = kPieceMode2Run;
    p.submode = 8;
  }
  return addPiece(sink, p);
}

// Issues the buffer bytes that are still pending, followed by extra bytes of padding. With
// issuedEnd 4096, bufferEnd 10240 and extra 2048, the piece covers 4096 to 10240 and is padded to
// 12288. When nothing is pending, start equals end and the piece is padding alone.
bool FileSysDataResource::addBufferPiece(PieceSink& sink, std::uint32_t extra, bool formMarking, bool trailingPad) {
  Shared& s = shared();
  SourceDescriptor p;
  p.start = s.issuedEnd;
  p.end = s.bufferEnd;
  p.padTo = s.bufferEnd + extra;
  if (dataMode_ == kMode2Form1 || dataMode_ == kMode2Form2) {
    if (formMarking) {
      p.SetForm(dataMode_, true);
    } else {
      p.flags = kPieceMode2Run;
      p.submode = dataMode_ == kMode2Form1 ? 8 : 40;
    }
  }
  if (!addPiece(sink, p)) return false;
  // Must come before the call below, which would otherwise issue the same bytes a second time.
  s.issuedEnd = s.bufferEnd;
  // The file's extra padding becomes a separate, empty piece. The call passes trailingPad as
  // false, so it goes one level deep at most.
  if (trailingPad && s.padBytes != 0) return addBufferPiece(sink, s.padBytes, true, false);
  return true;
}

bool FileSysDataResource::addDirectPiece(PieceSink& sink, const std::string& path, bool embeddedSubheaders) {
  Shared& s = shared();
  SourceDescriptor p(path);
  p.start = 0;
  // fileBytes includes the subheaders that Figures added, so it can be larger than the file on
  // disk.
  p.end = s.fileBytes;
  p.padTo = s.fillBytes + s.fileBytes;
  if (dataMode_ == kMode2Form1 || dataMode_ == kMode2Form2) {
    if (embeddedSubheaders) {
      p.flags = kPieceMode2Run;
      p.submode = dataMode_ == kMode2Form1 ? 8 : 40;
    } else {
      p.SetForm(dataMode_, false);
    }
  }
  if (!addPiece(sink, p)) return false;
  // The file's own piece covers the fill only; padding beyond the block goes out as a buffer piece
  // after it.
  if (s.padBytes != 0) return addBufferPiece(sink, s.padBytes, true, false);
  return true;
}

// Splits an interleaved file into runs. Neighbouring form 2 sectors are joined, while each form 1
// sector becomes a run of its own that covers just its first 2056 bytes. With S for the sector
// size, the forms 1, 2, 2, 1 give 0 to 2056, S to 3S, and 3S to 3S + 2056.
bool FileSysDataResource::addRealTimeRuns(PieceSink& sink, const std::string& path) {
  platform::UniqueFd fd;
  (void)platform::openRegularFile(path, O_RDONLY, fd);
  if (fd.get() < 0) return false;
  auto run = [&](std::uint32_t start, std::uint32_t end, bool form2) {
    SourceDescriptor p(path);
    p.start = start;
    p.end = end;
    p.padTo = end;
    p.flags = kPieceMode2Run;
    p.submode = form2 ? 40 : 8;
    return addPiece(sink, p);
  };
  std::vector<std::uint8_t> chunk(kRealTimeChunkSectors * kRealTimeSector);
  std::uint32_t start = 0, end = 0;
  bool previousForm2 = dataMode_ == kMode2Form2;
  for (;;) {
    std::size_t got = 0;
    if (!readFull(fd.get(), chunk.data(), chunk.size(), got)) return false;
    const std::size_t sectors = got / kRealTimeSector;
    for (std::size_t i = 0; i < sectors; ++i) {
      // The third byte of a sector is the submode of its subheader, where bit 0x20 marks form 2.
      const bool form2 = (chunk[i * kRealTimeSector + 2] & 0x20) != 0;
      if (form2) {
        end += kRealTimeSector;
      } else {
        // The open form 2 run has to go out before the form 1 sector, or the pieces would leave
        // the file's order.
        if (previousForm2 && start < end) {
          if (!run(start, end, true)) return false;
          start = end;
        }
        if (!run(start, start + 2056, false)) return false;
        // Steps over the whole sector although only 2056 bytes were issued, so the next start is
        // again on a sector boundary.
        start += kRealTimeSector;
        end = start;
      }
      previousForm2 = form2;
    }
    if (got < chunk.size()) break;
  }
  // After a form 1 sector start equals end, so something is left here only when the file ends in
  // form 2.
  return start < end ? run(start, end, previousForm2) : true;
}

// Walks the files of this track in recording order with progress and the cancel button, calling
// `perFile(node, index, count)` for each; it answers false to stop. kDelivered when every file was
// taken, kNotDelivered when stopped or the database could not be read.
template <class PerFile>
std::uint16_t FileSysDataResource::forEachTrackFile(ProgressWindow* window, PerFile perFile) {
  layoutdb::Database* db = SharedDatabase();
  layoutdb::TrackObj* files = db ? db->GetTrackObject(trackNumber_) : nullptr;
  if (!files) {
    ShowMessage(kMsgDatabaseUnreadable);
    errorState_ = kDatabaseUnreadable;
    return kNotDelivered;
  }
  cancelButton(window, true);
  const std::uint32_t n = static_cast<std::uint32_t>(db->GetFilesOnTrack(trackNumber_));
  bool stopped = false;
  // Announces the total before the first file; a stop answered here already prevents the loop from
  // starting.
  if (n != 0) progress(window, n, 0, stopped);
  for (std::uint32_t i = 0; i < n && !stopped; ++i) {
    // The walk runs on the user-interface thread, so waiting messages are handled between files;
    // otherwise a click on the stop button would not be noticed.
    if (window && window->MessageWaiting()) window->PumpMessage();
    std::unique_ptr<layoutdb::FNode> node(files->GetNext());
    if (!node) {
      ShowMessage(kMsgDatabaseUnreadable);
      errorState_ = kDatabaseUnreadable;
      stopped = true;
      break;
    }
    if (!perFile(*node, i, n)) {
      stopped = true;
      break;
    }
    progress(window, n, i + 1, stopped);
  }
  cancelButton(window, false);
  if (stopped) {
    // Tells a stop caused by an error, which has already been shown, from a stop by the user,
    // which leaves kNoError.
    if (errorState_ != kNoError) errorState_ = kStoppedAfterError;
    return kNotDelivered;
  }
  return kDelivered;
}

// ---- delivery to a recorder

std::uint16_t FileSysDataResource::WriteToRecorder(PieceSink& sink, ProgressWindow* window,
                                                   device::CErrorList* errors) {
  Shared& s = shared();
  const bool first = trackNumber_ == 1;
  if (CTrackbufferMgr* tb = SharedTrackBuffer()) {
    tb->SetKind(first ? CTrackbufferMgr::kKindFirstTrack : CTrackbufferMgr::kKindLaterTrack);
    // The buffer is filled from its beginning again for each track, to match the two shared
    // offsets reset below.
    tb->SetWriteOffset(0);
  }
  s.issuedEnd = 0;
  s.bufferEnd = 0;
  errorState_ = kNoError;
  noneSkipped_ = 1;
  errorCount_ = 0;

  if (HasImageFile()) {
    if (!addImagePiece(sink)) return kNotDelivered;
  } else {
    // This value differs from the real modes, so the first file is sure to go through SetDataMode
    // and get a block size.
    dataMode_ = kNoImagePart;
  }
  if (HasImageFile() && fileCount_ <= 1) return kDelivered;

  const std::uint16_t walked = forEachTrackFile(window, [&](layoutdb::FNode& node, std::uint32_t i, std::uint32_t n) {
    const Delivered r = deliverToRecorder(sink, node, window, errors);
    if (r == Delivered::failed) return false;
    if (r == Delivered::skipped) {
      if (window) window->Send(ProgressMessage::kFileSkipped, {});
      noneSkipped_ = 0;
    }
    // Buffered files may have gathered without being issued; after the last file no later piece
    // would carry them, so they are handed over here.
    if (i + 1 == n && s.bufferEnd != 0 && s.issuedEnd < s.bufferEnd &&
        !addBufferPiece(sink, s.fillBytes, false, true)) {
      return false;
    }
    return true;
  });
  if (walked != kDelivered) return walked;
  // A track with skipped files was still walked to the end, and the caller learns of the gap only
  // through this result.
  return noneSkipped_ ? kDelivered : kNotDeliveredByChoice;
}

FileSysDataResource::Delivered FileSysDataResource::deliverToRecorder(PieceSink& sink, layoutdb::FNode& node,
                                                                      ProgressWindow* window,
                                                                      device::CErrorList* errors) {
  Shared& s = shared();
  const std::uint32_t size = static_cast<std::uint32_t>(node.GetSourceFileSize());
  const std::int32_t padding = node.GetPadding();
  const DataMode mode = static_cast<DataMode>(node.GetDataMode());
  if (mode != dataMode_) SetDataMode(mode);

  // An empty file has nothing to open or check, but its padding still takes room in the layout and
  // has to be issued.
  if (size == 0) {
    if (padding > 0 && !addBufferPiece(sink, static_cast<std::uint32_t>(padding), true, false))
      return Delivered::failed;
    return Delivered::done;
  }

  const bool embedded = node.HasEmbeddedSubheaders() != 0;
  const FileFigures f = Figures(size, padding, embedded);
  s.fileBytes = f.fileBytes;
  s.fillBytes = f.fillBytes;
  s.padBytes = f.padBytes;

  const std::string name = node.GetName();
  std::string path;
  node.GetSourcePath(path);
  if (path.empty()) {
    ShowMessage(kMsgDatabaseUnreadable);
    errorState_ = kDatabaseUnreadable;
    return Delivered::failed;
  }
  // Any answer but zero means stop; no error state is set, so it counts as the user's choice.
  if (window && window->SendFile(ProgressMessage::kFileStarted, name, path, size) != 0) return Delivered::failed;

  std::uint64_t actual = 0;
  switch (const int r = checkSource(node, path, actual)) {
    case 1: break;
    case 2:
    case 3:
      reportFileError(errors, path, r == 3 ? 2 : 1);
      // A skipped file keeps its place: its data and fill are issued as padding, so the files
      // after it stay where the file system says. A Mode 1 file of 5000 bytes with 1144 of fill
      // still takes 6144 bytes, three blocks of 2048.
      return addBufferPiece(sink, s.fillBytes + s.fileBytes, false, true) ? Delivered::skipped : Delivered::failed;
    default: return Delivered::failed;
  }
  const layoutdb::eCopyType status = node.GetCopyStatus();
  switch (status) {
    case layoutdb::kCopyUndecided:
    case layoutdb::kCopyToTemp: {
      CTrackbufferMgr* tb = SharedTrackBuffer();
      // kCopyUndecided puts the fill into the buffer itself, so the next file can follow it there
      // and share one piece. kCopyToTemp leaves the fill out and has it added as padding when its
      // piece is issued straight away.
      const bool withFill = status == layoutdb::kCopyUndecided;
      const int code = tb ? tb->CopyFileToBuffer(path, size, window, withFill ? s.fillBytes : 0, mode, blockSize_,
                                                 dataMode_ != kMode1 && !embedded)
                          : CTrackbufferMgr::kCopyBufferNotOpened;
      if (tb) s.bufferEnd = tb->GetWriteOffset();
      if (code == CTrackbufferMgr::kCopyOk) {
        if (withFill) {
          // Without extra padding the bytes stay pending and are issued together with a later
          // buffer piece.
          if (s.padBytes != 0 && !addBufferPiece(sink, 0, false, true)) return Delivered::failed;
        } else if (!addBufferPiece(sink, s.fillBytes, false, true)) {
          return Delivered::failed;
        }
        return Delivered::done;
      }
      if (code == CTrackbufferMgr::kCopyStopped) return Delivered::failed;
      int message = kMsgReadFailed, kind = 6;
      switch (code) {
        case CTrackbufferMgr::kCopySourceNotOpened: message = kMsgNotOpened, kind = 1; break;
        case CTrackbufferMgr::kCopyBufferNotOpened: message = kMsgBufferNotOpened, kind = 4; break;
        case CTrackbufferMgr::kCopyNoMemory: message = kMsgNoMemory, kind = 3; break;
        case CTrackbufferMgr::kCopyWriteFailed: message = kMsgWriteFailed, kind = 7; break;
        default: break;
      }
      FileSourcePrompts* prompts = services().prompts;
      if (!prompts) {
        ReportMissingService("the file error question (\"" + path + "\")");
        return Delivered::failed;
      }
      // Only the answer 1 skips the file and goes on; any other ends the track.
      if (prompts->ShowFileError(message, text(message), path) != 1) return Delivered::failed;
      reportFileError(errors, path, kind);
      return addBufferPiece(sink, s.fillBytes + s.fileBytes, false, true) ? Delivered::skipped : Delivered::failed;
    }
    case layoutdb::kReadDirect: return addDirectPiece(sink, path, embedded) ? Delivered::done : Delivered::failed;
    case layoutdb::kRealTime:
      if (!addRealTimeRuns(sink, path)) {
        ShowMessage(kMsgRealTimeRefused, {path});
        return Delivered::failed;
      }
      if (s.padBytes != 0 && !addBufferPiece(sink, s.padBytes, true, false)) return Delivered::failed;
      return Delivered::done;
    default: return Delivered::done;
  }
}

// Answers 1 to go on, 2 to skip a missing file, 3 to skip one whose size changed, and 0 to stop.
// The path is passed by reference because the question may replace it with the file the user
// found; callers must use it afterwards and not the one from the database.
int FileSysDataResource::checkSource(layoutdb::FNode& node, std::string& path, std::uint64_t& actualSize) {
  // The file system was laid out with the size the file had when it was added: a source of any
  // other size now would be written padded with zeros or cut, so it is asked about as a source
  // that moved, until it has that size again, another of that size is found, or it is skipped.
  const std::uint64_t recordedSize = static_cast<std::uint32_t>(node.GetSourceFileSize());
  std::string recordedLabel;
  node.GetVolumeLabel(recordedLabel);
  for (bool retried = false;; retried = true) {
    platform::VolumeInfo volume;
    const bool known = volumeOf(path, volume).isOk();
    const bool removable = known && isRemovableKind(volume.driveType);

    int lastError = 0;
    bool sizeChanged = false;
    // Labels are compared for removable media only. With the wrong disc in the drive the file is
    // not even opened, as one of the same name could have other content.
    const bool labelOk = !removable || volume.label == recordedLabel;
    if (labelOk) {
      platform::UniqueFd fd;
      const platform::Result opened = platform::openRegularFile(path, O_RDONLY, fd);
      struct stat st {};
      if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0) {
        actualSize = static_cast<std::uint64_t>(st.st_size);
        if (actualSize == recordedSize) return 1;
        sizeChanged = true;
      } else {
        lastError = opened.legacyCode() > 0 ? opened.legacyCode() : errno;
      }
    }
    // A source the user vouched for (Retry, Find) that still cannot be read is left to the copy,
    // which reports it; only a size that is still wrong is asked about again.
    if (retried && !sizeChanged) {
      struct stat st {};
      actualSize = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      return 1;
    }

    // When neither a size change nor a system error was found, the label did not match, so the
    // wrong disc is named as the cause.
    std::string message = sizeChanged ? text(kMsgSizeChanged, {path})
                          : lastError ? std::string(std::strerror(lastError))
                                      : text(kMsgWrongDisc);
    if (removable && !sizeChanged) {
      const std::string drive = volume.mountPoint.string();
      const std::string name = MapVolumeName(recordedLabel);
      message += "\n\n";
      message += name.empty() ? text(kMsgDiscInDriveNoName, {drive}) : text(kMsgDiscInDrive, {name, drive});
    }
    if (sizeChanged) trace(text(kMsgSizeChanged, {path}));
    FileSourcePrompts* prompts = services().prompts;
    if (!prompts) {
      ReportMissingService("the missing source file question (\"" + path + "\")");
      // With nobody to ask, a changed size is still told: the file is left out with its error.
      return sizeChanged ? 3 : 0;
    }
    const int answer = prompts->AskForSourceFile(node, message, path);
    // The answer 1 goes round the loop again, 2 skips the file with the reason kept in the result,
    // and any other value stops.
    if (answer != 1) return answer == 2 ? (sizeChanged ? 3 : 2) : 0;
    // Retry or a file found: checked again as the source is now.
  }
}

void FileSysDataResource::reportFileError(device::CErrorList* errors, const std::string& path, int kind) {
  int message = 1215;
  std::uint16_t code = 258;
  switch (kind) {
    case 2:
      // A size change is listed but never counts towards the limit.
      trace(text(1247, {path}));
      if (auto add = services().addError) add(errors, std::make_unique<CFileError>(257, path));
      return;
    case 3: message = 1217, code = 260; break;
    case 4: message = 1216, code = 259; break;
    case 6: message = 1218, code = 261; break;
    case 7: message = 1219, code = 262; break;
    default: break;
  }
  trace(text(message, {path}));
  ++errorCount_;
  // Checked after counting, so with a limit of 10 the tenth error ends the creation. It is traced
  // and shown, but not added to the list, because the exception leaves first.
  if (errorCount_ >= maxErrors_) {
    ShowMessage(kMsgTooManyErrors, {std::to_string(errorCount_)});
    throw DiscCreationAborted();
  }
  auto error = std::make_unique<CFileError>(code, path);
  if (auto add = services().addError) add(errors, std::move(error));
}

// ---- delivery into a disc image

std::uint16_t FileSysDataResource::WriteToImage(CDiscImageFile* image, ProgressWindow* window,
                                                device::CErrorList* errors) {
  errorState_ = kNoError;
  errorCount_ = 0;
  if (!image) return kNotDelivered;
  if (!HasImageFile()) {
    dataMode_ = kNoImagePart;
  } else {
    trace(text(kMsgFileSystemFile, {imagePath_}));
    platform::UniqueFd fd;
    (void)platform::openRegularFile(imagePath_, O_RDONLY, fd);
    // Opening the image is only a test here; the descriptor is closed again and the copy gets the
    // path.
    if (fd.get() < 0) return kNotDelivered;
    fd.reset();
    if (!image->CopyFileWithSubheaders(imagePath_, 0, window, false)) return kNotDelivered;
  }
  if (HasImageFile() && fileCount_ <= 1) return kDelivered;

  return forEachTrackFile(window, [&](layoutdb::FNode& node, std::uint32_t, std::uint32_t) {
    previousMode_ = dataMode_;
    const DataMode mode = static_cast<DataMode>(node.GetDataMode());
    if (mode != dataMode_) {
      // Marks the change after the data of the old mode and before any data of the new one, so it
      // has to precede the copying of this file.
      image->AddFormTransition(previousMode_, 0);
      SetDataMode(mode);
    }
    const std::uint32_t size = static_cast<std::uint32_t>(node.GetSourceFileSize());
    const std::int32_t padding = node.GetPadding();
    if (size == 0) {
      if (padding > 0) image->AddFormTransition(mode, static_cast<std::uint32_t>(padding));
      return true;
    }
    std::string path;
    node.GetSourcePath(path);
    if (path.empty()) {
      ShowMessage(kMsgDatabaseUnreadable);
      errorState_ = kDatabaseUnreadable;
      return false;
    }
    if (window && window->SendFile(ProgressMessage::kFileStarted, node.GetName(), path, size) != 0) return false;
    std::uint64_t actual = 0;
    const int checked = checkSource(node, path, actual);
    // An image has no place for a file left out: a source that is not as it was ends it.
    if (checked == 3) reportFileError(errors, path, 2);
    if (checked != 1) return false;
    const bool embedded = node.HasEmbeddedSubheaders() != 0;
    const FileFigures f = Figures(size, padding, embedded);
    const SubheaderForm form = mode == kMode2Form2 ? SubheaderForm::form2 : SubheaderForm::form1;
    const bool ok = node.GetCopyStatus() == layoutdb::kRealTime
                        ? copyRealTimeToImage(*image, path)
                        : image->CopyFileWithSubheaders(path, f.fillBytes, window, mode != kMode1 && !embedded, form);
    if (!ok) return false;
    // The first call closes the file's data with a count of 0, as at the other changes of form;
    // the second carries the padding.
    if (f.padBytes != 0) {
      image->AddFormTransition(mode, 0);
      image->AddFormTransition(mode, f.padBytes);
    }
    return true;
  });
}

// Uses the same sector test as addRealTimeRuns but writes the bytes at once. Form 2 sectors are
// gathered, across reads too, until a form 1 sector or the end of the file, so that a run is
// written as one block.
bool FileSysDataResource::copyRealTimeToImage(CDiscImageFile& image, const std::string& path) {
  platform::UniqueFd fd;
  (void)platform::openRegularFile(path, O_RDONLY, fd);
  if (fd.get() < 0) return false;
  auto write = [&](const std::uint8_t* data, std::size_t n) {
    std::uint32_t written = 0;
    return image.WriteBlock(data, static_cast<std::uint32_t>(n), written) && written == n;
  };
  std::vector<std::uint8_t> chunk(kRealTimeChunkSectors * kRealTimeSector);
  std::vector<std::uint8_t> gathered;
  for (;;) {
    std::size_t got = 0;
    if (!readFull(fd.get(), chunk.data(), chunk.size(), got)) return false;
    const std::size_t sectors = got / kRealTimeSector;
    for (std::size_t i = 0; i < sectors; ++i) {
      const std::uint8_t* sector = chunk.data() + i * kRealTimeSector;
      if (sector[2] & 0x20) {
        gathered.insert(gathered.end(), sector, sector + kRealTimeSector);
        continue;
      }
      if (!gathered.empty()) {
        // The gathered run goes out, followed by its transition, before the form 1 sector that
        // ended it, which keeps the file's order.
        if (!write(gathered.data(), gathered.size())) return false;
        gathered.clear();
        image.AddFormTransition(kMode2Form2, 0);
      }
      if (!write(sector, 2056)) return false;
      image.AddFormTransition(kMode2Form1, 0);
    }
    if (got < chunk.size()) break;
  }
  // A form 2 run at the end of the file has no sector after it to trigger the write, so it is
  // written here.
  return gathered.empty() || write(gathered.data(), gathered.size());
}

// Can be called repeatedly: clearing the path turns later calls into no-ops. With the RetainFSys
// setting on, the file itself is kept, but this source forgets it all the same.
void FileSysDataResource::ReleaseTempFiles() {
  if (keepImage_ || imagePath_.empty()) return;
  if (ProfileInt("Advanced", "RetainFSys", 0) == 0) CurrentEnvironment().temp->ReleaseFile(imagePath_, false);
  imagePath_.clear();
}

}  // namespace engine
