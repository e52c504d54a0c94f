#pragma once
// A session's file-system settings: volume label and identifiers, special file names, logical
// block size, sector mode, file-name convention and the date stamped on files. discforge keeps
// one container per installed file system and per session; the generator reads it, the property
// sheet edits it, and the user's preferred defaults live in the registry under
// HKEY_CURRENT_USER "...\File System Properties\<file-system name>".
//
// The host sees it as `CFileSystemProperties`. One thread at a time (the user-interface thread).
#include <cstdint>
#include <string>

#include "model/engine/file_system.h"

namespace fsgen::isogen {

class ISOGEN_EXPORT IsoPropertyContainer : public CFileSystemProperties {
 public:
  static constexpr std::size_t kMaxIdChars = 126;     // volume label, set, publisher, preparer, application
  static constexpr std::size_t kMaxFileIdChars = 35;  // copyright, abstract, bibliography file names
  static constexpr std::size_t kRegistryTextBuffer = 139;

  // What a container holds: 512, 1024 or 2048-byte logical blocks (a 2048-byte sector holds a
  // whole number of them); Mode 1, Mode 2 Form 1, Form 2 or mixed; conventions 0 to 3.
  static bool isValidBlockSize(std::uint32_t size) { return size == 512 || size == 1024 || size == 2048; }
  static bool isValidDataMode(std::uint32_t mode) { return mode >= kMode1 && mode <= kMode2Mixed; }
  static bool isValidConvention(std::uint32_t convention) { return convention <= kFSysJoliet; }

  IsoPropertyContainer();
  IsoPropertyContainer(const IsoPropertyContainer&) = default;
  IsoPropertyContainer& operator=(const IsoPropertyContainer&) = default;

  // Defaults: block size 2048, date choice 0, texts empty, date now, convention 0, name
  // "ISO9660", not imported, sector mode 2, not CD Plus.
  void Initialize();

  void SetDefaultSettings() override;
  void GetDefaultSettings() override;
  // The three setters below keep the old value when given one the generators cannot use.
  void SetFileSysType(FSysType convention) override {
    if (isValidConvention(convention)) convention_ = convention;
  }
  // Texts are cut to 126 (identifiers) or 35 (file names) bytes, never inside a UTF-8 character.
  void SetVolumeLabelA(const char* text) override;
  void SetVolSetId(const char* text) override;
  void SetPubId(const char* text) override;
  void SetPrepId(const char* text) override;
  void SetAppId(const char* text) override;
  void SetCopyFileId(const char* text) override;
  void SetAbstFileId(const char* text) override;
  void SetBiblioFileId(const char* text) override;
  void SetLogicalBlockSize(std::uint16_t size) override {
    if (isValidBlockSize(size)) logicalBlockSize_ = size;
  }
  void SetDataMode(DataMode mode) override {
    if (isValidDataMode(mode)) dataMode_ = mode;
  }
  void SetSpecificDateType(USEDATE choice) override { dateChoice_ = choice; }
  void SetDateToUse(CTime date) override { dateToUse_ = date; }
  void SetCDPlusFlag(int on) override { cdPlus_ = on; }
  FSysType GetFileSysType() const override { return convention_; }
  std::string GetFileSysName() const override { return fileSysName_; }
  const char* GetVolumeLabel() const override { return volumeLabel_.c_str(); }
  const char* GetVolSetId() const override { return volumeSetId_.c_str(); }
  const char* GetPubId() const override { return publisherId_.c_str(); }
  const char* GetPrepId() const override { return preparerId_.c_str(); }
  const char* GetAppId() const override { return applicationId_.c_str(); }
  const char* GetCopyFileId() const override { return copyrightFileId_.c_str(); }
  const char* GetAbstFileId() const override { return abstractFileId_.c_str(); }
  const char* GetBiblioFileId() const override { return biblioFileId_.c_str(); }
  std::uint16_t GetLogicalBlockSize() const override { return logicalBlockSize_; }
  DataMode GetDataMode() const override { return dataMode_; }
  USEDATE GetSpecificDateType() const override { return dateChoice_; }
  const CTime& GetDateToUse() const override { return dateToUse_; }
  // Runs the property sheet when the user-interface layer has installed one (see below).
  void LoadPropertySheet() override { LoadPropertySheetOn(nullptr); }
  // The same for the session of `layout`, whose files and folders may lock the name convention.
  virtual void LoadPropertySheetOn(Database* layout);

  void SetFSysImportFlag(int on) { imported_ = on; }
  int IsFSysImported() const { return imported_; }
  int IsCDPlusDisc() const { return cdPlus_; }
  int LongNames() const { return convention_ == kFSysLongNames ? 1 : 0; }
  int GetNameMaxChars() const { return convention_ == kFSysLongNames ? 30 : 11; }

  // The registry key of the user's defaults for this file system (below HKEY_CURRENT_USER).
  std::string defaultsKeyPath() const;

  // The property sheet is a user-interface piece built on ui/core; it installs itself here.
  using SheetRunner = void (*)(IsoPropertyContainer& container, Database* layout);
  static void setPropertySheetRunner(SheetRunner runner);

 protected:
  void setFileSysName(std::string name) { fileSysName_ = std::move(name); }

 private:
  std::uint16_t logicalBlockSize_ = 2048;
  FSysType convention_ = kFSysMsDos;
  std::string fileSysName_;
  DataMode dataMode_ = kMode2Form1;
  CTime dateToUse_ = 0;
  USEDATE dateChoice_ = kUseFileDate;
  int imported_ = 0;
  int cdPlus_ = 0;
  std::string volumeLabel_, volumeSetId_, publisherId_, preparerId_, applicationId_;
  std::string copyrightFileId_, abstractFileId_, biblioFileId_;
};

}  // namespace fsgen::isogen
