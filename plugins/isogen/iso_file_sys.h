#pragma once
// The ISO 9660 generator: `IsoFileSys` implements the whole `FileSystem` interface; the joliet
// generator derives from it. One generator per data session; see file_system.h for the threads.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "model/engine/file_system.h"
#include "plugins/isogen/disc_names.h"
#include "plugins/isogen/hierarchy_policy.h"
#include "plugins/isogen/property_container.h"

namespace engine {
struct tagTRACK_N_RESOURCE;
}

namespace fsgen::isogen {

struct TrackInProgress;
class CDDirRecord;

class ISOGEN_EXPORT IsoFileSys : public FileSystem {
  DECLARE_SERIAL(IsoFileSys)

 public:
  static constexpr std::uint32_t kDefaultHeaderBlocks = 18;  // 16 system-area blocks, descriptor, terminator
  static constexpr std::uint32_t kDefaultHeaderSize = kDefaultHeaderBlocks * 2048;

  // A generator without a database, with its own container holding the built-in defaults.
  IsoFileSys();
  // `container` null: the generator makes its own and owns it. Otherwise the container must
  // outlive the generator, and is owned when `ownsContainer`. A header of fewer than 18 blocks
  // would overlap the volume descriptors and is taken as 18.
  IsoFileSys(Database* database, IsoPropertyContainer* container, bool ownsContainer, std::uint32_t headerBlocks);
  ~IsoFileSys() override;

  // FileSystem part, then: schema 0, convention, add-file-version, imported, the eight texts,
  // date choice, date to use (32-bit), logical block size, data mode — words little-endian.
  void Serialize(platform::CArchive& ar) override;

  ISORETURN ImportFileSystem(CWnd* progress, unsigned long sessionStart, TargetDevice* device) override;
  // Runs on the worker's thread: pass 1 sizes the file-system area, pass 2 places the files, cuts
  // them into tracks and hands each track to the worker's disc, pass 3 writes the file-system
  // image into a new file at `temporaryImagePath` (the files' data stays in the sources). The
  // worker and its disc must outlive the call; questions go through the worker.
  ISORETURN GenerateFileSystem(CVbt* worker, int pass1Argument, std::string temporaryImagePath) override;
  int IsFileNameValid(std::string& name, FSysType convention) override;
  int IsFileNameValid(std::string& name) override;
  int IsDirNameValid(std::string& name) override;
  void MakeFileNameValid(std::string& name) override;
  void MakeDirNameValid(std::string& name) override;
  std::string DiscNameKey(const std::string& name) override;
  std::string NameUnder(std::string name, FSysType convention, bool directory) override;
  std::int64_t RecordedTime(std::int64_t time) override;
  int CanAddSubDir(std::uint16_t level) override;
  // 0 for an empty layout; else from d directories and f files, with
  // e = 47 × (f / d) rounded up to 2048: trunc(e × d × 1.3) + (21 × d rounded up to 2048) + 36864.
  unsigned long EstimateFileSysSize() override;
  void SetFileSysType(FSysType convention) override { container_->SetFileSysType(convention); }
  FSysType GetFileSysType() override { return container_->GetFileSysType(); }
  // Also gives the size to the attached database.
  void SetLogicalBlockSize(std::uint16_t size) override;
  std::uint16_t GetLogicalBlockSize() override { return container_->GetLogicalBlockSize(); }
  void SetVolumeLabelA(const char* t) override { container_->SetVolumeLabelA(t); }
  void SetPubId(const char* t) override { container_->SetPubId(t); }
  void SetPrepId(const char* t) override { container_->SetPrepId(t); }
  void SetAppId(const char* t) override { container_->SetAppId(t); }
  void SetCopyFileId(const char* t) override { container_->SetCopyFileId(t); }
  void SetAbstFileId(const char* t) override { container_->SetAbstFileId(t); }
  void SetBiblioFileId(const char* t) override { container_->SetBiblioFileId(t); }
  void SetSpecificDateType(USEDATE c) override { container_->SetSpecificDateType(c); }
  void SetDateToUse(CTime d) override { container_->SetDateToUse(d); }
  void SetFSysImportFlag(int on) override { container_->SetFSysImportFlag(on); }
  const char* GetVolumeLabel() override { return container_->GetVolumeLabel(); }
  const char* GetPubId() override { return container_->GetPubId(); }
  const char* GetPrepId() override { return container_->GetPrepId(); }
  const char* GetAppId() override { return container_->GetAppId(); }
  const char* GetCopyFileId() override { return container_->GetCopyFileId(); }
  const char* GetAbstFileId() override { return container_->GetAbstFileId(); }
  const char* GetBiblioFileId() override { return container_->GetBiblioFileId(); }
  USEDATE GetSpecificDateType() override { return container_->GetSpecificDateType(); }
  const CTime& GetDateToUse() override { return container_->GetDateToUse(); }
  int IsFSysImported() override { return container_->IsFSysImported(); }
  unsigned long GetTempSpaceRequired() override { return maxTempSpace_; }
  int GetNameMaxChars() override { return container_->GetNameMaxChars(); }
  int LongNames() override { return container_->LongNames(); }
  unsigned long GetDiscID(TargetDevice* device, int& readResult, std::string& fileSystemName,
                          unsigned long sessionStart) override;
  void GetSessionInfo(DiscDescriptorBase* disc, unsigned long sessionStart, std::string& volumeLabel, CTime& created,
                      FSysType& kind) override;
  void GetSessionInfo(TargetDevice* device, unsigned long sessionStart, std::string& volumeLabel, CTime& created,
                      FSysType& kind) override;
  // The special files named in the disc properties (publisher and preparer when they begin with
  // '_', copyright, abstract, bibliography) must be files of the root; the user may go on without.
  ISORETURN ValidateFileSysSpecificInfo() override;
  // Every layout file against its source: the depth question once, the right removable disk, and
  // the user's choice for each missing or changed source. User-interface thread; questions go
  // through the service of setUiRequests. 0 done, 1 stopped.
  ISORETURN ValidateFileSys(CWnd* progress) override;
  void LoadPropertySheet() override { container_->LoadPropertySheetOn(GetDatabasePtr()); }
  CFileSystemProperties* GetFileSystemProperties() override { return container_; }
  void SetSerializePropertyContainerFlag(int) override {}

  void SetVolSetId(const char* t) { container_->SetVolSetId(t); }
  const char* GetVolSetId() const { return container_->GetVolSetId(); }
  unsigned long GetRequiredDiskSpace() const { return maxTempSpace_; }
  int GetAddFileVersion() const { return addFileVersion_; }
  void SetAddFileVersion(int on) { addFileVersion_ = on; }
  // The layout was made from the sources just now: pass 1 takes their sizes and times as recorded
  // instead of looking at each source again (no path look-ups, no look-ahead thread). For a tool
  // that scans a folder and generates at once; off by default, so a layout composed earlier (the
  // program's own) has every source checked and the user asked about those that changed. Whoever
  // writes the files must still refuse a source that is gone or has another size.
  void SetSourcesJustRead(bool on) { sourcesJustRead_ = on; }
  bool sourcesJustRead() const { return sourcesJustRead_; }
  // False when the session's optimizer goal is outside 0 to 2: the file order would hold no file.
  int IsIsoFileSysValid() const;
  IsoPropertyContainer& container() { return *container_; }
  bool ownsContainer() const { return ownsContainer_; }
  std::uint32_t headerSize() const { return headerSize_; }

  // Generation counters (see the fields below), for the host and tests.
  std::uint32_t dirAreaSize() const { return dirAreaSize_; }
  std::uint32_t pathTableSize() const { return pathTableSize_; }
  std::uint32_t exactPathTableSize() const { return exactPathTableSize_; }
  std::uint32_t fsAreaSize() const { return fsAreaSize_; }
  std::uint32_t fileBlockCount() const { return fileBlockCount_; }
  std::uint32_t fileDataBytes() const { return fileDataBytes_; }
  std::uint32_t sessionStartBlock() const { return sessionStartBlock_; }
  std::uint32_t sessionEndBlock() const { return sessionEndBlock_; }
  const std::string& temporaryImagePath() const { return temporaryImagePath_; }

 protected:
  static unsigned long GetNumBlocksIn(unsigned long bytes, unsigned long unit);  // rounded up
  static unsigned long CalcNextLBN(unsigned long start, unsigned long bytes, unsigned long unit);
  // Image bytes of `bytes` data bytes: whole 2048-byte blocks × 2056 in Mode 2, else unchanged.
  unsigned long GetActualFileByteCount(unsigned long bytes) const;
  void ResetLayoutCounters();

  // The hierarchy the passes lay out: its identifiers, limits, record windows and sector counts.
  virtual const HierarchyPolicy& hierarchy() const;
  // Runs before pass 1 on a usable layout; anything but kIsoOk ends the generation with it.
  virtual ISORETURN PrepareGeneration(CVbt& /*worker*/) { return kIsoOk; }
  // Where pass 3 puts the path tables (logical blocks of the disc) and when the volume was made.
  struct DescriptorPlace {
    std::uint32_t typeL = 0;
    std::uint32_t typeM = 0;
    std::time_t created = 0;
  };
  // Writes the volume descriptors (and whatever else precedes the path tables) once pass 3 knows
  // the root's record: 0, or 12 a write failed.
  virtual ISORETURN WriteVolumeDescriptors(int fd, const CDDirRecord& root, const DescriptorPlace& place);
  // One 2048-byte descriptor at 2048-byte block `block`, behind its subheader in Mode 2.
  bool WriteDescriptorBlock(int fd, std::uint32_t block, const std::uint8_t* data, bool terminator) const;

  // The passes of GenerateFileSystem. Pass1: 0 sized, 1 stopped. Pass2: an ISORETURN, with the
  // number of the last track in `trackNumber`. Pass3 writes into the open image `fd`: 0, 1
  // cancelled, 12 a write failed.
  int Pass1(CVbt* worker, int unused);
  ISORETURN Pass2(CVbt* worker, std::uint8_t& trackNumber);
  ISORETURN Pass3(CVbt* worker, int fd);
  // Pads a finished track (safety blocks, and up to 300 blocks) onto its last file and hands it to
  // the disc; the disc's answer (0 refused). `trackBlocks` in 2048-byte blocks.
  int UpdatePadAndAddTrack(unsigned long trackBlocks, unsigned long& padBytes, int pad, FNode* lastFile,
                           engine::tagTRACK_N_RESOURCE& track, CVbt* worker, DataMode mode);
  // A session the import cannot take: RefuseImport tells the user it holds no file system;
  // CheckImportBlockSize answers kIsoOk for a logical block size a layout of `layoutMode` can
  // import, else kIsoStopped after telling the user. Either leaves the layout as it was.
  static ISORETURN RefuseImport();
  static ISORETURN CheckImportBlockSize(std::uint16_t blockSize, DataMode layoutMode);
  // The highest track number this session may use: at most 98 with a file system, and on a disc
  // whose earlier session was imported no more than the disc has left.
  std::uint32_t HighestTrack(DiscDescriptorBase& disc);
  // In Mode 1 a track ends on a whole 2048-byte block: the missing logical blocks become padding
  // of its last file, and `nextFree` moves past them.
  void ExtendToWholeBlocks(TrackInProgress& track, std::uint32_t& nextFree, bool mode2, std::uint32_t blockSize);
  // Hands a finished track to the disc at `speed`, padded by UpdatePadAndAddTrack onto its last
  // file; the disc's answer (0 refused).
  int HandOverTrack(TrackInProgress& track, unsigned long trackBlocks, unsigned long& padBytes, int pad, int speed,
                    CVbt* worker, bool mode2);
  // Adds one directory record to the directory area (a record never crosses a 2048-byte block)
  // and one record to the path table.
  void AddDirRecordSize(std::uint16_t recordSize);
  void AddPtRecordSize(std::uint16_t recordSize) { pathTableSize_ += recordSize; }
  ISORETURN CheckRootForFile(const char* fileName, int messageId);
  // The identifiers of this generation (pass 1 makes them anew with the hierarchy's rules).
  DiscNames& discNames();
  // An entry's identifier on the disc, distinct within its directory (no version, no added '.').
  std::string discName(AllNode* node) { return discNames().of(node); }
  // What this generation did with each record: sized by pass 1, its data placed by pass 2. Pass 3
  // writes no record of an entry that came into the layout after those passes.
  enum : std::uint8_t { kSizedByPass1 = 1, kPlacedByPass2 = 2 };
  void noteLaidOut(int record, std::uint8_t what);
  bool laidOut(int record, std::uint8_t what) const;

  IsoPropertyContainer* container_;
  bool ownsContainer_;
  std::uint32_t headerSize_ = kDefaultHeaderSize;  // image bytes before the path tables
  // Generation counters, valid from the end of pass 1 of the last generation.
  std::uint32_t dirAreaSize_ = 0;         // all directory files, each starting on a 2048-byte boundary
  std::uint32_t pathTableSize_ = 0;       // one path table, rounded up to 2048
  std::uint32_t exactPathTableSize_ = 0;  // one path table as the descriptor states it
  std::uint32_t fsAreaSize_ = 0;          // header + two path tables + directory area
  std::uint32_t fileBlockCount_ = 0;      // files' blocks, each in its own unit
  std::uint32_t fileDataBytes_ = 0;       // files' image bytes with their padding
  std::uint32_t maxTempSpace_ = 0;
  std::uint32_t sessionStartBlock_ = 0;
  std::uint32_t sessionEndBlock_ = 0;
  int addFileVersion_ = 1;  // file identifiers carry ";1"
  bool sourcesJustRead_ = false;
  std::string temporaryImagePath_;
  std::unique_ptr<DiscNames> discNames_;
  std::vector<std::uint8_t> laidOut_;  // by record number, kSizedByPass1 | kPlacedByPass2
};

}  // namespace fsgen::isogen

// The factory exports (see file_system.h for what each answers and who owns what).
extern "C" {
ISOGEN_EXPORT fsgen::FileSystem* InitializeFileSystem(fsgen::Database* database,
                                                      fsgen::CFileSystemProperties** container, unsigned short unused,
                                                      int headerBlocks) noexcept;
ISOGEN_EXPORT fsgen::CFileSystemProperties* InitializePropertyContainer() noexcept;
ISOGEN_EXPORT fsgen::FileSystem* InitializeDefaultFileSystem() noexcept;
}
