#pragma once
// The Joliet generator: isogen's generator with a second hierarchy. The disc carries a small
// ISO 9660 hierarchy holding only a notice file, and a Joliet hierarchy (supplementary volume
// descriptor, UCS-2 names of up to 64 characters) holding the layout. discforge drives it through
// the `FileSystem` interface and binds it through the same three factory exports as isogen.
// Threads as in file_system.h.
#include <cstdint>
#include <string>

#include "plugins/isogen/iso_date.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/joliet/joliet_export.h"
#include "plugins/joliet/joliet_property_container.h"

namespace fsgen::joliet {

class JOLIET_EXPORT JolietFileSys : public isogen::IsoFileSys {
  DECLARE_SERIAL(JolietFileSys)

 public:
  static constexpr std::uint32_t kStubBlocks = 5;  // supplementary descriptor and the ISO 9660 stub
  static constexpr std::uint32_t kDefaultHeaderSize = 24 * 2048;

  // A generator without a database, on a container of its own that holds the user's Joliet
  // defaults; header 24 blocks.
  JolietFileSys();
  // `container` null: the generator makes one with the built-in defaults and owns it. Otherwise
  // the container must outlive the generator, unless it is handed over with setOwnsJolietContainer.
  // The header is headerBlocks (at least 18) + 5 blocks.
  JolietFileSys(Database* database, JolietPropertyContainer* container, std::uint32_t headerBlocks);
  ~JolietFileSys() override;

  // With the serialize-container flag set (the default): IsoFileSys's archive of the settings;
  // otherwise only the FileSystem part.
  void Serialize(platform::CArchive& ar) override;

  ISORETURN ImportFileSystem(CWnd* progress, unsigned long sessionStart, TargetDevice* device) override;
  ISORETURN GenerateFileSystem(CVbt* worker, int pass1Argument, std::string temporaryImagePath) override;
  using IsoFileSys::IsFileNameValid;
  int IsFileNameValid(std::string& name) override;
  int IsDirNameValid(std::string& name) override;
  void MakeFileNameValid(std::string& name) override;
  void MakeDirNameValid(std::string& name) override;
  int CanAddSubDir(std::uint16_t level) override { return level != 0 ? 1 : 0; }
  // IsoFileSys's estimate with one block more for the supplementary descriptor.
  unsigned long EstimateFileSysSize() override;
  void SetFileSysType(FSysType convention) override { convention_ = convention; }
  FSysType GetFileSysType() override { return convention_; }
  int GetNameMaxChars() override { return 64; }
  int LongNames() override { return 1; }
  ISORETURN ValidateFileSysSpecificInfo() override;
  void LoadPropertySheet() override { jolietContainer_->LoadPropertySheet(); }
  CFileSystemProperties* GetFileSystemProperties() override { return jolietContainer_; }
  void SetSerializePropertyContainerFlag(int on) override { serializeContainer_ = on; }

  JolietPropertyContainer& jolietContainer() { return *jolietContainer_; }
  bool ownsJolietContainer() const { return ownsJolietContainer_; }
  void setOwnsJolietContainer(bool owns) { ownsJolietContainer_ = owns; }
  std::uint32_t fileDataBytes() const { return fileDataBytes_; }

 protected:
  // The passes of GenerateFileSystem (isogen's, with Joliet's sizes). Pass1: 0 sized, 1 stopped.
  // Pass2: an ISORETURN, with the number of the last track in `trackNumber`.
  int Pass1(CVbt* worker, int unused);
  ISORETURN Pass2(CVbt* worker, std::uint8_t& trackNumber);
  // The writers, on an image that the driver created and zero-filled to the file-system area.
  // WriteIsoStub: the primary descriptor and the ISO 9660 stub (path tables at blocks 19 and 20,
  // root at 21, the notice file at 22). Pass3: the supplementary descriptor (17), the terminator
  // (18), the Joliet path tables and directories from the header on. 0 written, 1 cancelled
  // (Pass3), 12 a failed write. `worker` may be null (no progress, no cancel).
  ISORETURN WriteIsoStub(int imageFd);
  ISORETURN Pass3(CVbt* worker, int imageFd);

  void ResetLayoutCounters();
  bool mode2() const { return jolietContainer_->GetDataMode() == kMode2Form1; }
  // Logical blocks per 2048-byte block, and block b of the image as a logical block of the disc.
  std::uint32_t blockRatio() const;
  std::uint32_t discBlock(std::uint32_t block) const;
  // Image byte position of a data position (2056-byte blocks in Mode 2).
  std::int64_t imagePos(std::uint64_t dataBytes) const;
  // Writes one 2048-byte descriptor at `block`, preceded in Mode 2 by its subheader.
  bool writeDescriptorBlock(int fd, std::uint32_t block, const std::uint8_t* data, std::uint8_t submode) const;
  // A file's identifier: '.' appended when it has none, ";1" when versions are on.
  std::string fileIdentifier(const std::string& name) const;
  // An entry's Joliet identifier, distinct within its directory (no version, no added '.').
  std::string jolietName(AllNode* node);
  // The date of a record: the node's own, or the container's date to use.
  isogen::CDFileTime recordTime(std::int32_t nodeTime) const;

  JolietPropertyContainer* jolietContainer_;
  FSysType convention_ = kFSysJoliet;
  bool ownsJolietContainer_ = false;
  int serializeContainer_ = 1;
  std::uint32_t fileDataBytes_ = 0;  // every file's size and padding, from pass 1
};

// What the factory exports answer (see file_system.h); they are thin shims over these.
JOLIET_EXPORT FileSystem* initializeFileSystem(Database* database, CFileSystemProperties** container,
                                               int headerBlocks);
JOLIET_EXPORT CFileSystemProperties* initializePropertyContainer();
JOLIET_EXPORT FileSystem* initializeDefaultFileSystem();

}  // namespace fsgen::joliet
