#pragma once
// FileSysDataResource: the data source of a data track made by the file-system generator. Its
// data is the session's file-system image (first data track only) followed by the layout's files
// the generator placed in the track, each padded to its block boundary and, after some files, by
// the extra padding the generator decided. For a recorder it describes that data as pieces of
// files (the image, a file read directly, a region of the track-buffer file, runs of a real-time
// file of ready-made Mode 2 sectors); for a disc image it copies the data into the image.
//
// While a track is delivered it checks that each file can still be read, that a removable source
// volume is the right one and that the file kept its size, asks the user for a missing disc, and
// records file errors, up to "DiscCreationPrefs"/"MaxErrorsAllowed".
//
// Threads: created, counted and sized by the generator on the background worker; delivered on the
// user-interface thread, one track at a time (the delivery state is shared by all sources).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "model/device/recorder_error.h"
#include "model/engine/disc_descriptor.h"
#include "platform/core/volume.h"

namespace layoutdb {
class Database;
class FNode;
}  // namespace layoutdb

namespace engine {

class CTrackbufferMgr;

// A file that could not be delivered, for the disc-creation error list.
class CFileError : public device::CRecorderError {
 public:
  // Codes 256 to 263; the message follows from the code.
  CFileError(std::uint16_t code, std::string path);
  int GetKind() const override { return 'P'; }
  // The message with the path in place.
  std::string GetText() const override;
  static int MessageForCode(std::uint16_t code);  // 0 for an unknown code

  std::string path;
};

// The file-error limit was reached: the disc creation ends (after message 1376).
class DiscCreationAborted : public std::exception {
 public:
  const char* what() const noexcept override { return "too many file errors"; }
};

// What a delivery shows the user, on the user-interface thread. Tests answer.
class FileSourcePrompts {
 public:
  virtual ~FileSourcePrompts() = default;
  // The find-data-file dialog: 1 retry, 2 skip, anything else stop. A path the user chose goes
  // into `path`.
  virtual int AskForSourceFile(const std::string& text, std::string& path) = 0;
  // The same with the layout node whose source is missing: the program's dialog checks a chosen
  // file against the node and points the node at it.
  virtual int AskForSourceFile(layoutdb::FNode& node, const std::string& text, std::string& path) {
    (void)node;
    return AskForSourceFile(text, path);
  }
  // The file error dialog for a copy that failed (message 1209, 1212, 1213, 1214 or 1237): 1 (OK,
  // the file is left out) or anything else (stop).
  virtual int ShowFileError(int messageId, const std::string& text, const std::string& path) = 0;
  // A line of the disc-creation trace log.
  virtual void Trace(const std::string& line) { (void)line; }
};

// The process-wide services of the deliveries. Set before a delivery; each may be left empty.
struct FileSysDeliveryServices {
  FileSourcePrompts* prompts = nullptr;  // none: reported as a missing service, then "stop"
  // Adds a file error to the disc-creation error list (none: the error is only logged).
  std::function<void(device::CErrorList* list, std::unique_ptr<CFileError> error)> addError;
  // The facts of the volume holding a path (none: platform::volumeInfo).
  std::function<platform::Result(const std::string& path, platform::VolumeInfo& out)> volume;
};

class FileSysDataResource : public FileSysTrackSource {
 public:
  static constexpr std::uint32_t kMinimumTrackBytes = 614400;  // 300 blocks of 2048 bytes
  static constexpr std::uint32_t kRealTimeSector = 2332;
  enum : std::uint32_t { kNoError = 0, kPieceRefused = 1, kDatabaseUnreadable = 2, kStoppedAfterError = 3 };

  // maxErrors from "DiscCreationPrefs"/"MaxErrorsAllowed" (10).
  explicit FileSysDataResource(std::uint8_t trackNumber);
  // Clears the shared database when Make handed it over through this source, then gives the image
  // file back (ReleaseTempFiles).
  ~FileSysDataResource() override;

  const platform::CRuntimeClass* GetRuntimeClass() const override;

  // The first track's image: the first piece of its data.
  void SetImageFile(const std::string& path);
  bool HasImageFile() const override { return !imagePath_.empty(); }
  const std::string& GetImageFile() const { return imagePath_; }
  // Mode 1: the database's block size; 2: 2056; 3: 2332; other modes: 2048.
  void SetDataMode(DataMode mode) override;
  DataMode GetDataMode() const { return dataMode_; }
  std::uint32_t GetBlockSize() const { return blockSize_; }
  void CountFile(const layoutdb::FNode& file) override;
  void SetLengthInBlocks(std::uint32_t blocks) override { lengthBlocks_ = blocks; }

  // TrackResource.
  std::uint16_t WriteSingle(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { return 1; }
  // 1 delivered, 2 delivered with a file left out, 0 failed or stopped. Throws DiscCreationAborted
  // when the file-error limit is reached.
  std::uint16_t WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::CErrorList* errors) override;
  // 1 or 0. Throws DiscCreationAborted as above.
  std::uint16_t WriteToImage(CDiscImageFile* image, ProgressWindow* window, device::CErrorList* errors) override;
  void ReleaseTempFiles() override;
  std::uint32_t GetWriteError() const override { return errorState_; }
  std::uint32_t GetLengthInBlocks() const override { return lengthBlocks_; }
  std::uint32_t GetTempSpaceBytes() const override;
  std::uint32_t GetSourceFileCount() const override;
  std::uint32_t GetSourceListNameBytes() const override;
  std::uint32_t GetSourceListEntryCount() const override;

  std::uint8_t GetTrackNumber() const { return trackNumber_; }
  std::uint32_t GetFileCount() const { return fileCount_; }
  std::uint32_t GetBufferedFiles() const { return bufferedFiles_; }
  std::uint32_t GetNamedPieces() const { return namedPieces_; }
  std::uint32_t GetNameBytes() const { return nameBytes_; }
  std::uint8_t GetErrorCount() const { return errorCount_; }
  std::uint8_t GetMaxErrors() const { return maxErrors_; }

  // The delivery state shared by every source of the process.
  static void SetSharedDatabase(layoutdb::Database* db);
  static layoutdb::Database* SharedDatabase();
  static void SetSharedTrackBuffer(CTrackbufferMgr* buffer);
  static CTrackbufferMgr* SharedTrackBuffer();
  static void SetServices(FileSysDeliveryServices services);
  // The source BeginFileSysTrack makes: track 1 carries the image and hands the shared state the
  // first session's database and the disc's track buffer.
  static std::unique_ptr<FileSysTrackSource> Make(std::uint8_t trackNumber, const std::string& imagePath,
                                                  DiscDescriptor& disc);

  // The piece counts of the shared state, for a delivery's callers and tests.
  struct FileFigures {
    std::uint32_t fileBytes = 0;  // the size as delivered, generated subheaders counted
    std::uint32_t fillBytes = 0;  // zeros up to the block boundary
    std::uint32_t padBytes = 0;   // the padding beyond the fill
  };
  // Figures of one file of `sourceSize` bytes with `padding` in the current mode.
  FileFigures Figures(std::uint32_t sourceSize, std::int32_t padding, bool embeddedSubheaders) const;

 private:
  enum class Delivered { failed, done, skipped };
  bool addPiece(PieceSink& sink, const SourceDescriptor& piece);
  bool addImagePiece(PieceSink& sink);
  bool addBufferPiece(PieceSink& sink, std::uint32_t extra, bool formMarking, bool trailingPad);
  bool addDirectPiece(PieceSink& sink, const std::string& path, bool embeddedSubheaders);
  bool addRealTimeRuns(PieceSink& sink, const std::string& path);
  template <class PerFile>
  std::uint16_t forEachTrackFile(ProgressWindow* window, PerFile perFile);
  Delivered deliverToRecorder(PieceSink& sink, layoutdb::FNode& node, ProgressWindow* window,
                              device::CErrorList* errors);
  // The source check and, when it fails (no file, the wrong disc, another size than the layout
  // recorded), the question to the user, asked again until the source passes. 1 go on (actualSize
  // set, the recorded size), 2 skip, 3 skip a source whose size changed, 0 stop. With nobody to
  // ask, 3 for a changed size, else 0.
  int checkSource(layoutdb::FNode& node, std::string& path, std::uint64_t& actualSize);
  void reportFileError(device::CErrorList* errors, const std::string& path, int kind);
  bool copyRealTimeToImage(CDiscImageFile& image, const std::string& path);

  std::uint8_t trackNumber_;
  std::string imagePath_;
  std::uint32_t fileCount_ = 0;
  std::uint32_t lengthBlocks_ = 300;
  std::uint32_t nameBytes_ = 0;
  std::uint32_t namedPieces_ = 0;
  std::uint32_t bufferedFiles_ = 1;
  std::uint32_t errorState_ = kNoError;
  std::uint32_t keepImage_ = 1;
  std::uint32_t noneSkipped_ = 1;
  DataMode dataMode_ = kMode1;
  DataMode previousMode_ = kMode1;
  std::uint32_t blockSize_ = 2048;
  std::uint8_t errorCount_ = 0;
  std::uint8_t maxErrors_ = 10;
};

}  // namespace engine
