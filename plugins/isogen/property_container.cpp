/*
 * Holds one file system's settings and moves them to and from the current user's registry.
 * Initialize sets the built-in values; GetDefaultSettings replaces most of them from the registry
 * through the public setters, so their cuts and range checks apply, and SetDefaultSettings writes
 * the fields back under the same value names. The key path ends in the file-system name, so that
 * name must be in place before either call. The property sheet is reached through one function
 * pointer shared by all containers.
 */
#include "plugins/isogen/property_container.h"

#include <atomic>
#include <ctime>

#include "platform/core/registry.h"
#include "plugins/isogen/file_name.h"
#include "plugins/isogen/isogen_strings.h"

namespace fsgen::isogen {
namespace {

// Null until a runner is installed.
std::atomic<IsoPropertyContainer::SheetRunner> sheetRunner{nullptr};

std::string cut(const char* text, std::size_t max) {
  // Null text counts as empty, so passing null to a text setter clears that field.
  std::string s = text ? text : "";
  cutUtf8(s, max);
  return s;
}

// Registry value names of the user's defaults.
constexpr const char* kVolumeLabel = "VolumeLabel";
constexpr const char* kVolumeSetId = "VolumeSetId";
constexpr const char* kPublisherId = "PublisherId";
constexpr const char* kPreparerId = "PreparerId";
constexpr const char* kApplicationId = "ApplicationId";
constexpr const char* kCopyrightId = "CopyrightId";
constexpr const char* kAbstractId = "AbstractId";
constexpr const char* kBibliographyId = "BibliographyId";
constexpr const char* kLogicalBlockSize = "LogicalBlockSize";
constexpr const char* kFileNameConvention = "FileNameConvention";
constexpr const char* kSectorMode = "SectorMode";
constexpr const char* kTimeStampMode = "TimeStampMode";
constexpr const char* kTimeStampOverride = "TimeStampOverride";

}  // namespace

IsoPropertyContainer::IsoPropertyContainer() { Initialize(); }

void IsoPropertyContainer::Initialize() {
  logicalBlockSize_ = 2048;
  dateChoice_ = kUseFileDate;
  volumeLabel_.clear();
  volumeSetId_.clear();
  publisherId_.clear();
  preparerId_.clear();
  applicationId_.clear();
  copyrightFileId_.clear();
  abstractFileId_.clear();
  biblioFileId_.clear();
  dateToUse_ = std::time(nullptr);
  convention_ = kFSysMsDos;
  // Puts this name back even after setFileSysName, which also changes the registry key the
  // defaults use.
  fileSysName_ = "ISO9660";
  imported_ = 0;
  dataMode_ = kMode2Form1;
  cdPlus_ = 0;
}

void IsoPropertyContainer::SetVolumeLabelA(const char* t) { volumeLabel_ = cut(t, kMaxIdChars); }
void IsoPropertyContainer::SetVolSetId(const char* t) { volumeSetId_ = cut(t, kMaxIdChars); }
void IsoPropertyContainer::SetPubId(const char* t) { publisherId_ = cut(t, kMaxIdChars); }
void IsoPropertyContainer::SetPrepId(const char* t) { preparerId_ = cut(t, kMaxIdChars); }
void IsoPropertyContainer::SetAppId(const char* t) { applicationId_ = cut(t, kMaxIdChars); }
void IsoPropertyContainer::SetCopyFileId(const char* t) { copyrightFileId_ = cut(t, kMaxFileIdChars); }
void IsoPropertyContainer::SetAbstFileId(const char* t) { abstractFileId_ = cut(t, kMaxFileIdChars); }
void IsoPropertyContainer::SetBiblioFileId(const char* t) { biblioFileId_ = cut(t, kMaxFileIdChars); }

std::string IsoPropertyContainer::defaultsKeyPath() const {
  return std::string(isogenString(kStrPropertiesKey)) + fileSysName_;
}

// Registry failures are silent: the defaults simply stay unsaved.
void IsoPropertyContainer::SetDefaultSettings() {
  platform::RegKey key;
  if (!platform::RegKey::create(platform::Hive::currentUser, defaultsKeyPath(), key).isOk()) return;
  (void)key.setString(kVolumeLabel, volumeLabel_);
  (void)key.setString(kVolumeSetId, volumeSetId_);
  (void)key.setString(kPublisherId, publisherId_);
  (void)key.setString(kPreparerId, preparerId_);
  (void)key.setString(kApplicationId, applicationId_);
  (void)key.setString(kCopyrightId, copyrightFileId_);
  (void)key.setString(kAbstractId, abstractFileId_);
  (void)key.setString(kBibliographyId, biblioFileId_);
  (void)key.setDword(kLogicalBlockSize, logicalBlockSize_);
  (void)key.setDword(kFileNameConvention, static_cast<std::uint32_t>(convention_));
  (void)key.setDword(kSectorMode, static_cast<std::uint32_t>(dataMode_));
  (void)key.setDword(kTimeStampMode, static_cast<std::uint32_t>(dateChoice_));
  // The date is stored only when a specific one is chosen; otherwise a stamp from an earlier save
  // stays in the key, ignored on loading while the mode differs.
  if (dateChoice_ == kUseSpecificDate) (void)key.setDword(kTimeStampOverride, static_cast<std::uint32_t>(dateToUse_));
}

void IsoPropertyContainer::GetDefaultSettings() {
  // Values that are missing or of another type read as their defaults.
  const platform::RegistryKey key(platform::Hive::currentUser, defaultsKeyPath());
  // Without a key the container keeps its present values; with one, even missing values overwrite
  // them.
  if (!key.exists()) return;
  const auto text = [&](const char* name) {
    std::string s = key.getString(name);
    // A first cut at 139 bytes; the setters then shorten to 126 or 35.
    cutUtf8(s, kRegistryTextBuffer);
    return s;
  };
  SetVolumeLabelA(text(kVolumeLabel).c_str());
  SetVolSetId(text(kVolumeSetId).c_str());
  SetPubId(text(kPublisherId).c_str());
  SetPrepId(text(kPreparerId).c_str());
  SetAppId(text(kApplicationId).c_str());
  SetCopyFileId(text(kCopyrightId).c_str());
  SetAbstFileId(text(kAbstractId).c_str());
  SetBiblioFileId(text(kBibliographyId).c_str());

  // A value the generators cannot use reads as its default.
  const std::uint32_t convention = key.getDword(kFileNameConvention, kFSysLongNames) & 0xFF;
  // Only the low byte counts: a stored 258 reads as 2, and 7 falls back to long names. That
  // fallback differs from Initialize, which starts at MS-DOS.
  SetFileSysType(static_cast<FSysType>(isValidConvention(convention) ? convention : std::uint32_t{kFSysLongNames}));
  const std::uint32_t size = key.getDword(kLogicalBlockSize, 2048) & 0xFFFF;
  // Replaced here because SetLogicalBlockSize ignores a bad size and would leave the old one: 4096
  // becomes 2048.
  SetLogicalBlockSize(static_cast<std::uint16_t>(isValidBlockSize(size) ? size : 2048));
  const std::uint32_t mode = key.getDword(kSectorMode, kMode2Form1) & 0xFF;
  SetDataMode(static_cast<DataMode>(isValidDataMode(mode) ? mode : std::uint32_t{kMode2Form1}));
  // A static call on Database, so loading one container's defaults has an effect outside that
  // container.
  Database::SetGlobalDataMode(GetDataMode());
  SetSpecificDateType(static_cast<USEDATE>(key.getDword(kTimeStampMode, kUseFileDate) & 0xFF));
  if (GetSpecificDateType() == kUseSpecificDate) {
    const std::uint32_t stamp = key.getDword(kTimeStampOverride, 0);
    // A missing or zero stamp means the current time.
    SetDateToUse(stamp ? CTime(stamp) : CTime(std::time(nullptr)));
  }
}

void IsoPropertyContainer::LoadPropertySheetOn(Database* layout) {
  // Loaded once, so the pointer tested is the one called; with no runner installed nothing
  // happens.
  if (auto run = sheetRunner.load()) run(*this, layout);
}

// Replaces the runner for every container; null turns the sheet off.
void IsoPropertyContainer::setPropertySheetRunner(SheetRunner runner) { sheetRunner = runner; }

}  // namespace fsgen::isogen
