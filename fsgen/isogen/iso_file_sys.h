#pragma once
// The ISO 9660 generator: `IsoFileSys` implements the whole `FileSystem` interface; the joliet
// generator derives from it. One generator per data session; see file_system.h for the threads.
#include <cstdint>
#include <memory>
#include <string>

#include "fsgen/isogen/file_system.h"
#include "fsgen/isogen/property_container.h"

namespace fsgen::isogen {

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
  ISORETURN GenerateFileSystem(CVbt* worker, int pass1Argument, std::string temporaryImagePath) override;
  int IsFileNameValid(std::string& name, FSysType convention) override;
  int IsFileNameValid(std::string& name) override;
  int IsDirNameValid(std::string& name) override;
  void MakeFileNameValid(std::string& name) override;
  void MakeDirNameValid(std::string& name) override;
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
  ISORETURN ValidateFileSysSpecificInfo() override;
  void LoadPropertySheet() override { container_->LoadPropertySheet(); }
  CFileSystemProperties* GetFileSystemProperties() override { return container_; }
  void SetSerializePropertyContainerFlag(int) override {}

  void SetVolSetId(const char* t) { container_->SetVolSetId(t); }
  const char* GetVolSetId() const { return container_->GetVolSetId(); }
  unsigned long GetRequiredDiskSpace() const { return maxTempSpace_; }
  int GetAddFileVersion() const { return addFileVersion_; }
  void SetAddFileVersion(int on) { addFileVersion_ = on; }
  int IsIsoFileSysValid() const { return 1; }
  IsoPropertyContainer& container() { return *container_; }
  bool ownsContainer() const { return ownsContainer_; }
  std::uint32_t headerSize() const { return headerSize_; }

 protected:
  static unsigned long GetNumBlocksIn(unsigned long bytes, unsigned long unit);  // rounded up
  static unsigned long CalcNextLBN(unsigned long start, unsigned long bytes, unsigned long unit);
  // Image bytes of `bytes` data bytes: whole 2048-byte blocks × 2056 in Mode 2, else unchanged.
  unsigned long GetActualFileByteCount(unsigned long bytes) const;
  void ResetLayoutCounters();

  IsoPropertyContainer* container_;
  bool ownsContainer_;
  std::uint32_t headerSize_ = kDefaultHeaderSize;  // image bytes before the path tables
  // Generation counters, valid from the end of pass 1 of the last generation.
  std::uint32_t dirAreaSize_ = 0;        // all directory files, each starting on a 2048-byte boundary
  std::uint32_t pathTableSize_ = 0;      // one path table, rounded up to 2048
  std::uint32_t exactPathTableSize_ = 0; // one path table as the descriptor states it
  std::uint32_t fsAreaSize_ = 0;         // header + two path tables + directory area
  std::uint32_t fileBlockCount_ = 0;
  std::uint32_t maxTempSpace_ = 0;
  std::uint32_t sessionStartBlock_ = 0;
  std::uint32_t sessionEndBlock_ = 0;
  int addFileVersion_ = 1;  // file identifiers carry ";1"
  std::string temporaryImagePath_;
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
