#pragma once
// Disc-to-disc copying: what the engine uses of the CD player for it (its current CD-ROM drive,
// the source-disc test, the data-track reader and the "Insert source disc" prompt), and the source
// of a track copied from a CD (CdTrackCopySource). The services are given to the source-disc
// reader (DiscDescriptor::ReadSourceToc), which keeps them for the disc's block reads and hands
// them to each track it reads: the program passes its own, tests fakes. User-interface thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/cdrom/cdrom_access.h"
#include "model/engine/image_track_source.h"

namespace engine {

// A change of sector form while a Mode 2 track was read: the form code (2 Form 1, 3 Form 2) from
// that file offset on.
struct FormChange {
  std::uint32_t form = 2;
  std::uint32_t offset = 0;
};

class DiscCopyServices {
 public:
  virtual ~DiscCopyServices() = default;
  // The CD player's drive object; nullptr when there is none.
  virtual cdrom::CdromAccess* CurrentDrive() = 0;
  virtual bool IsSourceDiscPresent(std::uint32_t identity) = 0;
  // What tells the disc now in `drive` from another (IsSourceDiscPresent's argument); 0 when any
  // readable disc will do.
  virtual std::uint32_t DiscIdentity(const std::string& drive) {
    (void)drive;
    return 0;
  }
  // Reads a data track into the open file `fd`; for Mode 2 reads (mode 4) each change of form goes
  // into `changes`. 1 on success.
  virtual int ReadDataTrack(int readMode, std::uint32_t start, std::uint32_t length, int fd, ProgressWindow* window,
                            std::vector<FormChange>& changes) = 0;
  // The "Insert source disc" dialog; true when the user confirmed with &Retry.
  virtual bool AskForSourceDisc(std::uint32_t identity, const std::string& volumeName) = 0;
};
class CdTrackCopySource : public DiscCopySource {
 public:
  // `services` outlive the source.
  CdTrackCopySource(DiscCopyServices& services, std::uint32_t start, std::uint32_t length, std::string volumeName,
                    std::uint32_t identity, std::uint8_t trackNumber);
  ~CdTrackCopySource() override;

  std::uint16_t WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::CErrorList* errors) override;
  void ReleaseTempFiles() override;
  int IsDirectCopy() const override { return static_cast<int>(direct_); }
  int HasMixedForms() const override { return static_cast<int>(mixedForms_); }
  std::uint32_t GetTempSpaceBytes() const override { return direct_ ? 0 : blockBytes_ * length_; }

  void SetBlockBytes(std::uint32_t bytes) { blockBytes_ = bytes; }
  // Direct copy from the drive at `address` {target, LUN, adapter, drive index} (low byte first).
  // A direct piece names its drive in the subheader bytes: the track writer reads a SCSI source's
  // target, LUN and adapter and a raw source's CD-ROM unit from there.
  void SetDirect(std::uint32_t address) {
    direct_ = 1, driveAddress_ = address;
    for (int i = 0; i < 4; ++i) subheader_[i] = static_cast<std::uint8_t>(address >> (8 * i));
  }
  const std::string& tempFile() const { return tempFile_; }
  std::uint32_t driveAddress() const { return driveAddress_; }
  std::uint8_t trackNumber() const { return trackNumber_; }
  std::uint32_t identity() const { return identity_; }

 private:
  std::uint16_t writeDirect(PieceSink& sink);
  std::uint16_t copyThroughFile(PieceSink& sink, ProgressWindow* window);
  int readDataTrack(ProgressWindow* window);
  int addFile(PieceSink& sink, std::uint32_t startOffset);
  int addFormRuns(PieceSink& sink);

  DiscCopyServices& services_;
  std::string volumeName_;
  std::uint32_t tableLength_;  // the track's length on the source
  std::string tempFile_;
  std::uint32_t blockBytes_ = 0;
  std::uint32_t direct_ = 0;
  std::uint32_t identity_;
  std::uint8_t trackNumber_;
  std::uint8_t subheader_[4] = {0, 0, 0, 0};
  std::uint32_t mixedForms_ = 0;
  std::vector<FormChange> formChanges_;
  std::uint32_t driveAddress_ = 0;
};

}  // namespace engine
