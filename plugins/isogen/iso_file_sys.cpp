/*
 * Holds the generator's settings side: archiving, name checks, recorded times, size estimates,
 * block arithmetic and per-record marks, with the C factories that build it. Most settings live in
 * the property container, which may belong to the caller, and the logical block size is also
 * passed to the database so that both agree. The factories keep new objects in smart pointers
 * until ownership is handed on, and turn an exception into a null result.
 */
#include "plugins/isogen/iso_file_sys.h"

#include <algorithm>
#include <new>
#include <string>

#include "plugins/isogen/iso_date.h"
#include "plugins/isogen/name_rules.h"

namespace fsgen::isogen {

using platform::CObject;
IMPLEMENT_SERIAL(IsoFileSys, CObject, 0)

IsoFileSys::IsoFileSys() : container_(new IsoPropertyContainer), ownsContainer_(true) {}

// A container made here is owned whatever `ownsContainer` says, since nobody else holds a pointer
// to it. The header size is in bytes: 0 blocks are raised to 18, giving 36864.
IsoFileSys::IsoFileSys(Database* database, IsoPropertyContainer* container, bool ownsContainer,
                       std::uint32_t headerBlocks)
    : FileSystem(database),
      container_(container ? container : new IsoPropertyContainer),
      ownsContainer_(container ? ownsContainer : true),
      headerSize_(std::max(headerBlocks, kDefaultHeaderBlocks) * 2048) {}

IsoFileSys::~IsoFileSys() {
  if (ownsContainer_) delete container_;
}

// The order of the values is the archive format, so the storing and loading halves must change
// together. Loading reads all values into locals and checks them before the first setter runs; a
// refused archive therefore leaves the container as it was, although the base part has already
// been loaded.
void IsoFileSys::Serialize(platform::CArchive& ar) {
  FileSystem::Serialize(ar);
  IsoPropertyContainer& c = *container_;
  if (ar.IsStoring()) {
    ar << std::uint16_t(0) << static_cast<std::uint16_t>(c.GetFileSysType())
       << static_cast<std::uint16_t>(addFileVersion_) << static_cast<std::uint16_t>(c.IsFSysImported());
    // The position in this list is a text's only identification; loading assigns `texts[0]` to
    // `texts[7]` in the same order.
    for (const char* text : {c.GetVolumeLabel(), c.GetVolSetId(), c.GetPubId(), c.GetPrepId(), c.GetAppId(),
                             c.GetCopyFileId(), c.GetAbstFileId(), c.GetBiblioFileId()})
      ar << std::string(text);
    // The framework's time value is archived as 32 bits.
    ar << static_cast<std::uint16_t>(c.GetSpecificDateType()) << static_cast<std::uint32_t>(c.GetDateToUse())
       << static_cast<std::uint16_t>(c.GetLogicalBlockSize()) << static_cast<std::uint16_t>(c.GetDataMode());
    return;
  }
  std::uint16_t schema = 0;
  ar >> schema;
  // Checked before anything else of this class is read, because another schema could lay out the
  // following values differently.
  if (schema != 0) throw platform::CArchiveException(platform::CArchiveException::badSchema, "IsoFileSys schema");
  std::uint16_t convention = 0, addVersion = 0, imported = 0;
  ar >> convention >> addVersion >> imported;
  std::string texts[8];
  for (auto& t : texts) ar >> t;
  std::uint16_t dateChoice = 0, blockSize = 0, dataMode = 0;
  std::uint32_t date = 0;
  ar >> dateChoice >> date >> blockSize >> dataMode;
  // Settings the generator cannot use refuse the layout before anything takes them.
  if (!IsoPropertyContainer::isValidConvention(convention))
    throw platform::CArchiveException(platform::CArchiveException::badSchema,
                                      "file-name convention " + std::to_string(convention));
  if (!IsoPropertyContainer::isValidBlockSize(blockSize))
    throw platform::CArchiveException(platform::CArchiveException::badSchema,
                                      "logical block size " + std::to_string(blockSize));
  if (!IsoPropertyContainer::isValidDataMode(dataMode))
    throw platform::CArchiveException(platform::CArchiveException::badSchema, "data mode " + std::to_string(dataMode));

  c.SetFileSysType(static_cast<FSysType>(convention));
  addFileVersion_ = addVersion;
  c.SetFSysImportFlag(imported);
  c.SetVolumeLabelA(texts[0].c_str());
  c.SetVolSetId(texts[1].c_str());
  c.SetPubId(texts[2].c_str());
  c.SetPrepId(texts[3].c_str());
  c.SetAppId(texts[4].c_str());
  c.SetCopyFileId(texts[5].c_str());
  c.SetAbstFileId(texts[6].c_str());
  c.SetBiblioFileId(texts[7].c_str());
  c.SetSpecificDateType(static_cast<USEDATE>(dateChoice));
  c.SetDateToUse(date);
  c.SetLogicalBlockSize(blockSize);
  if (database_) database_->SetBlockSize(blockSize);
  c.SetDataMode(static_cast<DataMode>(dataMode));
  // This call is static, so the loaded mode is set for the `Database` class and not just for this
  // generator's container.
  Database::SetGlobalDataMode(static_cast<DataMode>(dataMode));
}

int IsoFileSys::IsFileNameValid(std::string& name, FSysType convention) { return isFileNameValid(name, convention); }
int IsoFileSys::IsFileNameValid(std::string& name) { return isFileNameValid(name, GetFileSysType()); }
int IsoFileSys::IsDirNameValid(std::string& name) { return isDirNameValid(name, GetFileSysType()); }
void IsoFileSys::MakeFileNameValid(std::string& name) { makeFileNameValid(name, GetFileSysType()); }
void IsoFileSys::MakeDirNameValid(std::string& name) { makeDirNameValid(name, GetFileSysType()); }
// The key comes from the name as the disc would spell it, not from the name given. `hierarchy()`
// is virtual, so a derived generator's rules apply here too.
std::string IsoFileSys::DiscNameKey(const std::string& name) {
  return DiscNames::readerKey(hierarchy().nameRules(*container_).spell(name));
}
// Works on its own copy and on the convention passed in, so a caller can learn what a name becomes
// under another convention without changing the settings. A name that passes the check skips the
// repair.
std::string IsoFileSys::NameUnder(std::string name, FSysType convention, bool directory) {
  if (directory ? !isDirNameValid(name, convention) : !isFileNameValid(name, convention)) {
    if (directory)
      makeDirNameValid(name, convention);
    else
      makeFileNameValid(name, convention);
  }
  return name;
}
std::int64_t IsoFileSys::RecordedTime(std::int64_t time) {
  // A record holds local fields and the zone in quarter hours, from 1900 on; a time the zone
  // cannot convert is written as 1980-01-01.
  CDFileTime t = CDFileTime::fromTime(static_cast<std::time_t>(time));
  // The record keeps years since 1900 in one byte, so the year wraps after 2155: 2024 is stored as
  // 124 and survives, while 2156 gives 256, stored as 0, and comes back as 1900.
  t.year = static_cast<std::uint16_t>(1900 + static_cast<std::uint8_t>(t.year - 1900));
  // Uses the offset in whole quarter hours, so a zone 1172 seconds east is recorded as 900 and the
  // result lies 272 seconds after the time given.
  return t.toRecordedTime();
}
int IsoFileSys::CanAddSubDir(std::uint16_t level) { return canAddSubDir(level); }

// With 10 directories and 100 files, 47 × 10 = 470 rounds up to 2048, giving 26624 for the
// directories; 210 rounds up to 2048, and the header adds 36864, in total 65536. The files per
// directory are an integer quotient, so with fewer files than directories the first term is 0.
unsigned long IsoFileSys::EstimateFileSysSize() {
  if (!database_) return 0;
  const long dirs = database_->GetTotalDirCount();
  const long files = database_->GetTotalFileCount();
  // Also keeps the division below from a zero divisor.
  if (dirs <= 0) return 0;
  const auto roundUp = [](unsigned long v) { return (v + 2047) / 2048 * 2048; };
  const unsigned long e = roundUp(47ul * static_cast<unsigned long>(std::max(files, 0l) / dirs));
  return static_cast<unsigned long>(double(e) * double(dirs) * 1.3) + roundUp(21ul * static_cast<unsigned long>(dirs)) +
         kDefaultHeaderSize;
}

// An unusable size is ignored without a message, leaving container and database on their previous
// value.
void IsoFileSys::SetLogicalBlockSize(std::uint16_t size) {
  if (!IsoPropertyContainer::isValidBlockSize(size)) return;
  container_->SetLogicalBlockSize(size);
  if (database_) database_->SetBlockSize(size);
}

// 2049 bytes in units of 2048 take 2 blocks, and 0 bytes take none. A zero unit answers 0 instead
// of dividing by it.
unsigned long IsoFileSys::GetNumBlocksIn(unsigned long bytes, unsigned long unit) {
  return unit ? (bytes + unit - 1) / unit : 0;
}

// Empty data takes no block, so the next start equals `start`; 4097 bytes from block 100 in units
// of 2048 lead to 103.
unsigned long IsoFileSys::CalcNextLBN(unsigned long start, unsigned long bytes, unsigned long unit) {
  return start + GetNumBlocksIn(bytes, unit);
}

// Each whole block grows by 8 bytes in this mode: 4096 becomes 4112. A remainder below 2048 is not
// counted, so 5000 gives 4112 as well.
unsigned long IsoFileSys::GetActualFileByteCount(unsigned long bytes) const {
  return container_->GetDataMode() == kMode2Form1 ? bytes / 2048 * 2056 : bytes;
}

// Emptying the marks makes `laidOut` answer false for each record until it is noted again. The
// header size stays, as it is fixed at construction.
void IsoFileSys::ResetLayoutCounters() {
  dirAreaSize_ = pathTableSize_ = exactPathTableSize_ = fsAreaSize_ = 0;
  fileBlockCount_ = fileDataBytes_ = maxTempSpace_ = sessionStartBlock_ = sessionEndBlock_ = 0;
  laidOut_.clear();
}

// Marks accumulate, so noting the second pass keeps the first pass's bit. The vector grows to fit:
// record 5 on an empty one makes six entries, the new ones 0. A negative record number is ignored.
void IsoFileSys::noteLaidOut(int record, std::uint8_t what) {
  if (record < 0) return;
  const auto at = static_cast<std::size_t>(record);
  if (at >= laidOut_.size()) laidOut_.resize(at + 1, 0);
  laidOut_[at] |= what;
}

// All bits in `what` must be set, so asking for both passes fails when just one is noted. A record
// beyond the vector was never noted and answers false.
bool IsoFileSys::laidOut(int record, std::uint8_t what) const {
  const auto at = static_cast<std::size_t>(record);
  return record >= 0 && at < laidOut_.size() && (laidOut_[at] & what) == what;
}

}  // namespace fsgen::isogen

using fsgen::isogen::IsoFileSys;
using fsgen::isogen::IsoPropertyContainer;

// A container supplied by the caller is used but stays the caller's. Otherwise a new one with
// default settings is made and owned by the generator; if `container` is not null, the caller also
// gets a pointer to it, which is valid only as long as the generator lives.
extern "C" fsgen::FileSystem* InitializeFileSystem(fsgen::Database* database, fsgen::CFileSystemProperties** container,
                                                   unsigned short /*unused*/, int headerBlocks) noexcept try {
  std::unique_ptr<IsoPropertyContainer> made;
  IsoPropertyContainer* use = nullptr;
  if (container && *container) {
    use = dynamic_cast<IsoPropertyContainer*>(*container);
    if (!use) return nullptr;  // another library's kind of container
  } else {
    made = std::make_unique<IsoPropertyContainer>();
    made->GetDefaultSettings();
    use = made.get();
  }
  // A negative header count becomes 0 before the unsigned cast, where it would turn into a huge
  // number; the constructor then raises it to the minimum.
  auto fs = std::make_unique<IsoFileSys>(database, use, made != nullptr,
                                         static_cast<std::uint32_t>(std::max(headerBlocks, 0)));
  // Released only once the generator exists: if building it throws, `made` still frees the
  // container, and keeping it longer would delete it twice.
  made.release();  // the generator owns it now
  if (database) {
    database->SetCompFunction(fsgen::isogen::CompareIsoNames);
    database->SetBlockSize(use->GetLogicalBlockSize());
  }
  fs->SetAddFileVersion(1);
  // Set after the steps above have succeeded, so a failure leaves the caller's pointer null and
  // not dangling.
  if (container && !*container) *container = use;
  return fs.release();
} catch (...) {
  return nullptr;
}

// The container leaves with the caller as its owner; until then the smart pointer frees it if
// loading the defaults throws.
extern "C" fsgen::CFileSystemProperties* InitializePropertyContainer() noexcept try {
  auto c = std::make_unique<IsoPropertyContainer>();
  c->GetDefaultSettings();
  return c.release();
} catch (...) {
  return nullptr;
}

// Without a database, `EstimateFileSysSize` answers 0 and a block size goes to the container
// alone.
extern "C" fsgen::FileSystem* InitializeDefaultFileSystem() noexcept try {
  auto c = std::make_unique<IsoPropertyContainer>();
  c->GetDefaultSettings();
  auto fs = std::make_unique<IsoFileSys>(nullptr, c.get(), true, IsoFileSys::kDefaultHeaderBlocks);
  c.release();
  return fs.release();
} catch (...) {
  return nullptr;
}
