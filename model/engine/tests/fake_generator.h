/*
 * Stands in for a file-system generator and its property container. A test hands FakeGenerator a
 * script, which GenerateFileSystem runs in place of real work. Type, block size and volume label
 * go through the generator to its container, so a value set on either side is read back from both.
 * The container is the caller's, or one that the generator makes and deletes itself. Other
 * settings are dropped, and their getters answer fixed values.
 */
#pragma once
// A file-system generator and property container that do no real work: the worker tests drive
// GenerateFileSystem through a script, and the stand-in plug-in library answers the factory
// exports with them. Header-only so that the plug-in and the tests build it alike.
#include <functional>
#include <string>

#include "model/engine/file_system.h"

namespace engine::testing {

// Remembers the type, label, block size, data mode and date settings. The identifier setters
// discard their text and the matching getters answer an empty string, so a round trip through
// those cannot be tested here.
class FakeContainer : public fsgen::CFileSystemProperties {
 public:
  explicit FakeContainer(std::string name) : name_(std::move(name)) {}
  void SetDefaultSettings() override {}
  void GetDefaultSettings() override {}
  void SetFileSysType(fsgen::FSysType t) override { type_ = t; }
  // The text is copied into label_, so the caller's buffer may go afterwards. The pointer must not
  // be null, since std::string cannot be assigned from one.
  void SetVolumeLabelA(const char* t) override { label_ = t; }
  void SetVolSetId(const char*) override {}
  void SetPubId(const char*) override {}
  void SetPrepId(const char*) override {}
  void SetAppId(const char*) override {}
  void SetCopyFileId(const char*) override {}
  void SetAbstFileId(const char*) override {}
  void SetBiblioFileId(const char*) override {}
  void SetLogicalBlockSize(std::uint16_t s) override { blockSize_ = s; }
  void SetDataMode(fsgen::DataMode m) override { mode_ = m; }
  void SetSpecificDateType(fsgen::USEDATE d) override { date_ = d; }
  void SetDateToUse(fsgen::CTime t) override { time_ = t; }
  void SetCDPlusFlag(int) override {}
  fsgen::FSysType GetFileSysType() const override { return type_; }
  std::string GetFileSysName() const override { return name_; }
  // The pointer leads into label_ and holds until the next SetVolumeLabelA or the end of the
  // container.
  const char* GetVolumeLabel() const override { return label_.c_str(); }
  const char* GetVolSetId() const override { return ""; }
  const char* GetPubId() const override { return ""; }
  const char* GetPrepId() const override { return ""; }
  const char* GetAppId() const override { return ""; }
  const char* GetCopyFileId() const override { return ""; }
  const char* GetAbstFileId() const override { return ""; }
  const char* GetBiblioFileId() const override { return ""; }
  std::uint16_t GetLogicalBlockSize() const override { return blockSize_; }
  fsgen::DataMode GetDataMode() const override { return mode_; }
  fsgen::USEDATE GetSpecificDateType() const override { return date_; }
  const fsgen::CTime& GetDateToUse() const override { return time_; }
  void LoadPropertySheet() override {}

 private:
  std::string name_;
  std::string label_;
  fsgen::FSysType type_{};
  std::uint16_t blockSize_ = 2048;
  fsgen::DataMode mode_ = fsgen::kMode1;
  fsgen::USEDATE date_ = fsgen::kUseFileDate;
  fsgen::CTime time_{};
};

// Answers name checks with yes and generation with success unless a script says otherwise.
class FakeGenerator : public fsgen::FileSystem {
 public:
  using Script = std::function<fsgen::ISORETURN(CVbt& worker, const std::string& imagePath)>;

  // `container` null: the generator makes and owns one named `name`.
  FakeGenerator(layoutdb::Database* db, fsgen::CFileSystemProperties* container, const std::string& name)
      : fsgen::FileSystem(db),
        own_(container ? nullptr : new FakeContainer(name)),
        container_(container ? container : own_) {}
  // Deletes the container made here. When one was passed in, own_ is null, the delete does nothing
  // and the caller keeps its container.
  ~FakeGenerator() override { delete own_; }

  Script script;
  // Counts block size calls made through the generator; a call made directly on the container is
  // not counted.
  int blockSizeSets = 0;

  fsgen::ISORETURN GenerateFileSystem(CVbt* worker, int, std::string path) override {
    // The worker is dereferenced just when a script is set, so it may be null without one. The
    // script's result is passed on unchanged, which lets a test play a failing generator.
    return script ? script(*worker, path) : fsgen::kIsoOk;
  }
  fsgen::ISORETURN ImportFileSystem(fsgen::CWnd*, unsigned long, fsgen::TargetDevice*) override {
    return fsgen::kIsoOk;
  }
  int IsFileNameValid(std::string&, fsgen::FSysType) override { return 1; }
  int IsFileNameValid(std::string&) override { return 1; }
  int IsDirNameValid(std::string&) override { return 1; }
  void MakeFileNameValid(std::string&) override {}
  void MakeDirNameValid(std::string&) override {}
  int CanAddSubDir(std::uint16_t) override { return 1; }
  // A fixed estimate in bytes, 19 blocks of 2048.
  unsigned long EstimateFileSysSize() override { return 38912; }
  void SetFileSysType(fsgen::FSysType t) override { container_->SetFileSysType(t); }
  fsgen::FSysType GetFileSysType() override { return container_->GetFileSysType(); }
  void SetLogicalBlockSize(std::uint16_t s) override {
    ++blockSizeSets;
    container_->SetLogicalBlockSize(s);
  }
  std::uint16_t GetLogicalBlockSize() override { return container_->GetLogicalBlockSize(); }
  void SetVolumeLabelA(const char* t) override { container_->SetVolumeLabelA(t); }
  void SetPubId(const char*) override {}
  void SetPrepId(const char*) override {}
  void SetAppId(const char*) override {}
  void SetCopyFileId(const char*) override {}
  void SetAbstFileId(const char*) override {}
  void SetBiblioFileId(const char*) override {}
  void SetSpecificDateType(fsgen::USEDATE) override {}
  void SetDateToUse(fsgen::CTime) override {}
  // Kept in the generator itself, not in the container, so replacing the container's settings
  // leaves it alone.
  void SetFSysImportFlag(int on) override { imported_ = on; }
  const char* GetVolumeLabel() override { return container_->GetVolumeLabel(); }
  const char* GetPubId() override { return ""; }
  const char* GetPrepId() override { return ""; }
  const char* GetAppId() override { return ""; }
  const char* GetCopyFileId() override { return ""; }
  const char* GetAbstFileId() override { return ""; }
  const char* GetBiblioFileId() override { return ""; }
  // Fixed, whatever date type the container holds, whereas GetDateToUse below does read the
  // container.
  fsgen::USEDATE GetSpecificDateType() override { return fsgen::kUseFileDate; }
  const fsgen::CTime& GetDateToUse() override { return container_->GetDateToUse(); }
  int IsFSysImported() override { return imported_; }
  unsigned long GetTempSpaceRequired() override { return 0; }
  int GetNameMaxChars() override { return 64; }
  int LongNames() override { return 1; }
  // Reports a successful read with 0 and leaves the string argument as the caller had it.
  unsigned long GetDiscID(fsgen::TargetDevice*, int& readResult, std::string&, unsigned long) override {
    readResult = 0;
    return 0;
  }
  void GetSessionInfo(fsgen::DiscDescriptorBase*, unsigned long, std::string&, fsgen::CTime&,
                      fsgen::FSysType&) override {}
  void GetSessionInfo(fsgen::TargetDevice*, unsigned long, std::string&, fsgen::CTime&, fsgen::FSysType&) override {}
  fsgen::ISORETURN ValidateFileSysSpecificInfo() override { return fsgen::kIsoOk; }
  void LoadPropertySheet() override {}
  fsgen::CFileSystemProperties* GetFileSystemProperties() override { return container_; }
  void SetSerializePropertyContainerFlag(int) override {}

 private:
  // Must stay declared before container_: members are initialised in this order, and container_
  // takes its value from own_ when no container was passed.
  FakeContainer* own_;
  fsgen::CFileSystemProperties* container_;
  int imported_ = 0;
};

}  // namespace engine::testing
