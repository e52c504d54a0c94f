#pragma once
// The contract between discforge and its file-system generator plug-ins.
//
// discforge finds the installed generators in the registry list "Installable File Systems",
// loads one by bare library name, creates one generator per data session through the library's
// `extern "C"` factory exports below, and from then on talks to it only through `FileSystem`.
// It deletes generators and containers through their virtual destructors, and never while the
// background worker may be running the generator. Every operation but `GenerateFileSystem`
// (the worker thread) runs on the user-interface thread.
#include <cstdint>
#include <string>

#include "model/database/database.h"
#include "model/engine/fs_types.h"
#include "model/engine/isogen_export.h"
#include "model/engine/ui_requests.h"
#include "model/engine/vbt.h"
#include "platform/core/archive.h"

namespace engine {
class DiscDescriptorBase;  // the disc model's abstract disc (model/engine)
}
namespace device {
class TargetDevice;  // a recorder or CD-ROM device (model/device)
}  // namespace device

namespace fsgen {

using device::TargetDevice;
using engine::DiscDescriptorBase;
using layoutdb::Database;

using engine::CVbt;

class ISOGEN_EXPORT CFileSystemProperties {
 public:
  virtual ~CFileSystemProperties() = default;

  virtual void SetDefaultSettings() = 0;  // store as the user's defaults
  virtual void GetDefaultSettings() = 0;  // load the user's defaults over the current settings
  virtual void SetFileSysType(FSysType convention) = 0;
  virtual void SetVolumeLabelA(const char* text) = 0;
  virtual void SetVolSetId(const char* text) = 0;
  virtual void SetPubId(const char* text) = 0;
  virtual void SetPrepId(const char* text) = 0;
  virtual void SetAppId(const char* text) = 0;
  virtual void SetCopyFileId(const char* text) = 0;
  virtual void SetAbstFileId(const char* text) = 0;
  virtual void SetBiblioFileId(const char* text) = 0;
  virtual void SetLogicalBlockSize(std::uint16_t size) = 0;
  virtual void SetDataMode(DataMode mode) = 0;
  virtual void SetSpecificDateType(USEDATE choice) = 0;
  virtual void SetDateToUse(CTime date) = 0;
  virtual void SetCDPlusFlag(int on) = 0;
  virtual FSysType GetFileSysType() const = 0;
  virtual std::string GetFileSysName() const = 0;
  virtual const char* GetVolumeLabel() const = 0;
  virtual const char* GetVolSetId() const = 0;
  virtual const char* GetPubId() const = 0;
  virtual const char* GetPrepId() const = 0;
  virtual const char* GetAppId() const = 0;
  virtual const char* GetCopyFileId() const = 0;
  virtual const char* GetAbstFileId() const = 0;
  virtual const char* GetBiblioFileId() const = 0;
  virtual std::uint16_t GetLogicalBlockSize() const = 0;
  virtual DataMode GetDataMode() const = 0;
  virtual USEDATE GetSpecificDateType() const = 0;
  virtual const CTime& GetDateToUse() const = 0;
  virtual void LoadPropertySheet() = 0;
};

// The framework base object without a run-time class of its own; each generator has one.
// Every member is inline, so the host that loads a generator needs no link to its library.
class ISOGEN_EXPORT FileSystem : public platform::CObject {
 public:
  FileSystem() = default;
  explicit FileSystem(Database* database) : database_(database) {}
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  ~FileSystem() override = default;

  // Words, little-endian: schema 0, depth-exceeded flag. A schema other than 0 raises
  // CArchiveException(badSchema).
  void Serialize(platform::CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << std::uint16_t(0) << static_cast<std::uint16_t>(exceedMaxLevel_);
      return;
    }
    std::uint16_t schema = 0, flag = 0;
    ar >> schema;
    if (schema != 0) throw platform::CArchiveException(platform::CArchiveException::badSchema, "FileSystem schema");
    ar >> flag;
    exceedMaxLevel_ = flag;
  }

  virtual ISORETURN ImportFileSystem(CWnd* progress, unsigned long sessionStart, device::TargetDevice* device) = 0;
  virtual ISORETURN GenerateFileSystem(CVbt* worker, int pass1Argument, std::string temporaryImagePath) = 0;
  virtual int IsFileNameValid(std::string& name, FSysType convention) = 0;
  virtual int IsFileNameValid(std::string& name) = 0;
  virtual int IsDirNameValid(std::string& name) = 0;
  virtual void MakeFileNameValid(std::string& name) = 0;
  virtual void MakeDirNameValid(std::string& name) = 0;
  // The key under which a reader finds the entry this generator writes for a layout name: two
  // names of one key are one entry on the disc, and an entry imported from a disc carries the key
  // of the name it was written for.
  virtual std::string DiscNameKey(const std::string& name) { return name; }
  // A layout name as this generator's rules make it under another convention (a file's, or a
  // directory's); a generator of one convention corrects it under its own.
  virtual std::string NameUnder(std::string name, FSysType /*convention*/, bool directory) {
    if (directory ? !IsDirNameValid(name) : !IsFileNameValid(name)) {
      if (directory)
        MakeDirNameValid(name);
      else
        MakeFileNameValid(name);
    }
    return name;
  }
  // A file's time (seconds since 1970) as the disc's records hold it once written: a source of that
  // time is unchanged against a file the disc holds with the result.
  virtual std::int64_t RecordedTime(std::int64_t time) { return time; }
  virtual int CanAddSubDir(std::uint16_t level) = 0;
  virtual unsigned long EstimateFileSysSize() = 0;
  virtual void SetFileSysType(FSysType convention) = 0;
  virtual FSysType GetFileSysType() = 0;
  virtual void SetLogicalBlockSize(std::uint16_t size) = 0;
  virtual std::uint16_t GetLogicalBlockSize() = 0;
  virtual void SetVolumeLabelA(const char* text) = 0;
  virtual void SetPubId(const char* text) = 0;
  virtual void SetPrepId(const char* text) = 0;
  virtual void SetAppId(const char* text) = 0;
  virtual void SetCopyFileId(const char* text) = 0;
  virtual void SetAbstFileId(const char* text) = 0;
  virtual void SetBiblioFileId(const char* text) = 0;
  virtual void SetSpecificDateType(USEDATE choice) = 0;
  virtual void SetDateToUse(CTime date) = 0;
  virtual void SetFSysImportFlag(int on) = 0;
  virtual const char* GetVolumeLabel() = 0;
  virtual const char* GetPubId() = 0;
  virtual const char* GetPrepId() = 0;
  virtual const char* GetAppId() = 0;
  virtual const char* GetCopyFileId() = 0;
  virtual const char* GetAbstFileId() = 0;
  virtual const char* GetBiblioFileId() = 0;
  virtual USEDATE GetSpecificDateType() = 0;
  virtual const CTime& GetDateToUse() = 0;
  virtual int IsFSysImported() = 0;
  virtual unsigned long GetTempSpaceRequired() = 0;
  virtual int GetNameMaxChars() = 0;
  virtual int LongNames() = 0;
  virtual Database* GetDatabasePtr() { return database_; }
  virtual unsigned long GetDiscID(device::TargetDevice* device, int& readResult, std::string& fileSystemName,
                                  unsigned long sessionStart) = 0;
  virtual void GetSessionInfo(DiscDescriptorBase* disc, unsigned long sessionStart, std::string& volumeLabel,
                              CTime& created, FSysType& kind) = 0;
  virtual void GetSessionInfo(device::TargetDevice* device, unsigned long sessionStart, std::string& volumeLabel,
                              CTime& created, FSysType& kind) = 0;
  virtual ISORETURN ValidateFileSysSpecificInfo() = 0;
  // Walks the layout's files against their sources on the user-interface thread; `progress` may
  // be null. The generators inherit the ISO 9660 generator's walk; this default checks only the
  // generator's own settings.
  virtual ISORETURN ValidateFileSys(CWnd* /*progress*/) { return ValidateFileSysSpecificInfo(); }
  virtual void LoadPropertySheet() = 0;
  virtual CFileSystemProperties* GetFileSystemProperties() = 0;
  virtual void SetSerializePropertyContainerFlag(int on) = 0;

  void SetExceedMaxLevelFlag(int on) { exceedMaxLevel_ = on; }
  int CanExceedMaxLevel() const { return exceedMaxLevel_; }

 protected:
  Database* database_ = nullptr;  // the session's layout database; not owned; null for a default generator
  int exceedMaxLevel_ = 0;        // the user agreed to go past the maximum directory depth
};

// The factory exports of a generator library, found by these names.
// InitializeFileSystem(database, &container, unused, header blocks): a generator bound to the
//   database. A non-null *container is used and stays the caller's; a null one is replaced by a
//   new container (with the user's stored defaults) that the generator owns and deletes.
// InitializePropertyContainer(): a new container with the user's stored defaults; the caller owns it.
// InitializeDefaultFileSystem(): a generator without a database, owning a container with the
//   user's stored defaults; used to ask about recorded sessions.
// Each answers null when it cannot allocate; nothing is thrown across them.
using InitializeFileSystemFn = FileSystem* (*)(Database* database, CFileSystemProperties** container,
                                               unsigned short unused, int headerBlocks);
using InitializePropertyContainerFn = CFileSystemProperties* (*)();
using InitializeDefaultFileSystemFn = FileSystem* (*)();
inline constexpr const char* kInitializeFileSystem = "InitializeFileSystem";
inline constexpr const char* kInitializePropertyContainer = "InitializePropertyContainer";
inline constexpr const char* kInitializeDefaultFileSystem = "InitializeDefaultFileSystem";

}  // namespace fsgen
