#pragma once
// The Joliet generator: isogen's generator with a second hierarchy. The disc carries a small
// ISO 9660 hierarchy holding only a notice file, and a Joliet hierarchy (supplementary volume
// descriptor, UCS-2 names of up to 64 characters) holding the layout. discforge drives it through
// the `FileSystem` interface and binds it through the same three factory exports as isogen.
// Threads as in file_system.h.
#include <cstdint>
#include <string>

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

 protected:
  // isogen's passes lay out the Joliet hierarchy: UCS-2 identifiers (two bytes a character, ";1"
  // four), no depth limit, a 255-character path limit under every convention, and every Mode 2
  // file counted in 2056-byte sectors.
  const isogen::HierarchyPolicy& hierarchy() const override;
  // Sorts the layout in Joliet's order; a Mode 1 disc is closed unless the profile allows more
  // sessions.
  ISORETURN PrepareGeneration(CVbt& worker) override;
  // The ISO 9660 stub (WriteIsoStub), the supplementary descriptor (17) and the terminator (18).
  ISORETURN WriteVolumeDescriptors(int fd, const isogen::CDDirRecord& root, const DescriptorPlace& place) override;
  // The primary descriptor and the ISO 9660 stub that systems without Joliet see: path tables at
  // blocks 19 and 20, root at 21, the notice file at 22. 0 written, 12 a failed write.
  ISORETURN WriteIsoStub(int imageFd);

  bool mode2() const { return jolietContainer_->GetDataMode() == kMode2Form1; }
  // Logical blocks per 2048-byte block, and block b of the image as a logical block of the disc.
  std::uint32_t blockRatio() const;
  std::uint32_t discBlock(std::uint32_t block) const;
  // Image byte position of a data position (2056-byte blocks in Mode 2).
  std::int64_t imagePos(std::uint64_t dataBytes) const;

  JolietPropertyContainer* jolietContainer_;
  FSysType convention_ = kFSysJoliet;
  bool ownsJolietContainer_ = false;
  int serializeContainer_ = 1;
};

// What the factory exports answer (see file_system.h); they are thin shims over these.
JOLIET_EXPORT FileSystem* initializeFileSystem(Database* database, CFileSystemProperties** container, int headerBlocks);
JOLIET_EXPORT CFileSystemProperties* initializePropertyContainer();
JOLIET_EXPORT FileSystem* initializeDefaultFileSystem();

}  // namespace fsgen::joliet
