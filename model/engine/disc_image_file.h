#pragma once
// The disc image file (".cif"): a whole disc ready for recording, as a sequence of top-level RIFF
// forms: "imag" (header text), "disc" (disc, session and track records), one "adio" or "info"
// form per track holding its data as it goes to the recorder, and "ofs " (where each track form
// lies, with its form-transition records). Other programs hand such files to discforge, so every
// offset, size and form order is fixed.
//
// One object writes one image or reads one. Writing: OpenForWrite, WriteHeader, then per track
// BeginTrack / data / EndTrack (or WriteTrackSources), then Close(true). The file is built under a
// temporary name and replaces the target only when the offsets table was written. Reading:
// IsValid, ReadDisc; the tracks built by ReadDisc read through this object, which must outlive
// them. Failures are shown through the engine's message sink (string numbers 1404 to 1472).
// User-interface thread.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/engine/engine_env.h"
#include "model/engine/engine_types.h"
#include "model/engine/image_riff.h"
#include "model/engine/subheaders.h"
#include "model/engine/track_resource.h"

namespace engine {

class DiscDescriptor;
class TrackDescriptor;

// A run of track data written in one data mode, with the padding that follows it on the disc.
struct FormTransition {
  std::uint32_t start = 0;  // file offset of the first byte
  std::uint32_t end = 0;    // just past the last byte
  std::uint32_t padTo = 0;  // end plus the padding not held in the file
  std::uint32_t mode = 0;   // DataMode
};

struct ImageTrackEntry {
  RiffChunk chunk;  // the track form's descriptor after it was closed
  std::vector<FormTransition> records;
};

class CDiscImageFile {
 public:
  static constexpr std::uint16_t kMaxEntries = 99;
  static constexpr std::size_t kMaxTransitions = 100;
  static constexpr std::size_t kBufferSize = 49152;
  enum FormKind { kFormImag = 0, kFormDisc = 1, kFormInfo = 2, kFormAdio = 3, kFormOffsets = 4 };

  explicit CDiscImageFile(std::string path);
  // Closes, writing the offsets table when the file was opened for writing.
  ~CDiscImageFile();
  CDiscImageFile(const CDiscImageFile&) = delete;
  CDiscImageFile& operator=(const CDiscImageFile&) = delete;

  bool OpenForWrite();  // 1404
  bool OpenForRead();   // 1405
  // Without an open file: success. With `writeOffsets`, writes the "ofs " form (1406) and
  // commits the file; closing failures 1407.
  bool Close(bool writeOffsets);

  // The "imag" and "disc" forms. A disc of more than 99 tracks is refused here (1408).
  bool WriteHeader(DiscDescriptor& disc);
  bool CreateForm(FormKind kind, RiffChunk& ck, std::uint32_t sizeHint);  // 1472
  // Opens the track's form ("adio" for audio, else "info"); refused for a 100th track (1472).
  bool BeginTrack(const TrackDescriptor& track);
  bool WriteBlock(const void* data, std::uint32_t length, std::uint32_t& written);  // 1409
  // Ends the current run of data; the 101st record of a track is refused (1471).
  bool AddFormTransition(DataMode mode, std::uint32_t padBytes);
  // Copies bytes [start, end) of a file (end 0: the whole file) into the track, then padBytes
  // zeros. A file shorter than the range fails the copy. Shows no message; the current offset
  // stays where it was.
  bool CopyFileRange(const std::string& file, std::uint32_t padBytes, ProgressWindow* window, std::uint32_t start,
                     std::uint32_t end);
  // Copies a whole file, with CD-XA subheaders when asked (a subheader every 2048 bytes, every
  // 2324 for Form 2), then padBytes zeros; all of it counts into the current offset. 1410 on failure.
  bool CopyFileWithSubheaders(const std::string& file, std::uint32_t padBytes, ProgressWindow* window,
                              bool addSubheaders, SubheaderForm form = SubheaderForm::form1);
  // Closes the track's form and records it in the offsets table.
  bool EndTrack();
  // A whole track from a recorder output's pieces, in the track writer's offsets. In a Mode 2 track
  // each Mode 2 piece becomes the sectors the writer would make of it (the piece's subheader in
  // front of user data it carries without one, padding blocks, the last block's end-of-record
  // marks), each piece a run of its form, so the copy read back records the disc the piece list did.
  bool WriteTrackSources(std::span<const SourceDescriptor> pieces, const TrackDescriptor& track,
                         ProgressWindow* window);

  // Fills `disc` (empty) from the image; on failure shows 1411 and leaves it as it was.
  bool ReadDisc(DiscDescriptor& disc);
  // The "imag", "disc" and "ofs " forms are there in this order (cached).
  bool IsValid();

  static std::uint32_t EstimateImageOverhead(std::uint16_t sessions, std::uint16_t tracks);
  // Shows string `id` with the path for %1.
  void ReportError(int id) const;
  // The message `id`, followed by the system's reason when a write, creation or commit failed.
  void showWithReason(int id, std::initializer_list<std::string_view> args) const;

  const std::string& GetPath() const { return path_; }
  std::uint16_t GetEntryCount() const { return static_cast<std::uint16_t>(entries_.size()); }
  const ImageTrackEntry* GetEntry(int i) const;
  std::uint32_t GetCurrentOffset() const { return currentOffset_; }

 private:
  bool writeHeaderRecord();
  bool writeDiscRecord(DiscDescriptor& disc);
  bool writeSessionRecords(DiscDescriptor& disc);
  bool writeOffsets();
  bool checkForms();
  bool readDisc(DiscDescriptor& disc);
  bool readOffsets(const std::vector<std::uint8_t>& data);
  // The copy loop shared by the two file copies; `written` gets the bytes written.
  bool copyFile(const std::string& file, std::uint32_t padBytes, ProgressWindow* window, std::uint64_t start,
                std::uint64_t end, bool addSubheaders, std::uint64_t& written,
                SubheaderForm form = SubheaderForm::form1);

  // One Mode 2 piece of a Mode 2 track as the writer's sectors, counted into the current offset.
  bool copyMode2Piece(const SourceDescriptor& piece);

  std::string path_;
  ImageRiff file_;
  RiffChunk currentForm_;
  bool trackOpen_ = false;
  std::vector<ImageTrackEntry> entries_;
  std::vector<FormTransition> nextRecords_;
  bool valid_ = false;
  // The last file copy ended because the progress window asked it to stop, not by a failure.
  bool copyStopped_ = false;
  bool validityKnown_ = false;
  bool openedForRead_ = false;
  std::uint32_t runStart_ = 0;
  std::uint32_t currentOffset_ = 0;
};

}  // namespace engine
