/*
 * Gives automation clients the file system properties of the document's first session. A
 * CAutoFileSystem keeps only a name and finds its property container again at each access, so it
 * survives a change of document or session and fails with an error when nothing matches. Property
 * setters first stop the layout worker. The collection insists on an existing session before it
 * counts, creates or switches anything. Dates are converted between local clock time and
 * automation days, within the range and the two-second steps of a FAT stamp.
 */
#include "apps/discforge/automation/auto_filesystems.h"

#include <cmath>
#include <ctime>
#include <new>

#include "apps/discforge/automation/auto_common.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/file_system.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"

namespace discforge::automation {
namespace {

using fsgen::CFileSystemProperties;

// Days from 1 January 1970 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the end. For 1 January 1970 this gives year 1969, era 4, day 306 of the year and
  // 135080 of the era; 584388 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: -1 gives era -1, not 0, and
  // the year within the era stays between 0 and 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Months run from March as 0 to February as 11. Adding -3 to an unsigned month wraps around and
  // still gives the right small number.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + std::int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based year. Day 0 becomes 719468, which is era
// 4 and day 135080 in it, then year 369 and day 306, and so 1 January 1970.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the year before, so they get one year back.
  y = int(std::int64_t(yoe) + era * 400 + (m <= 2));
}

// Day 0 of automation dates, 30 December 1899, as a day number from 1970: -25569.
const std::int64_t kAutomationEpoch = DaysFromCivil(1899, 12, 30);

// A FAT date and time, broken down.
struct FatStamp {
  // The defaults are the earliest stamp FAT can hold. They also serve as the answer when a time
  // cannot be converted.
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  void Clamp() {
    // A year outside 1980 to 2107 replaces the whole stamp, time of day included. FAT stores
    // seconds in steps of two, so 59 becomes 58.
    if (year < 1980) *this = FatStamp{};
    if (year > 2107) *this = FatStamp{2107, 12, 31, 23, 59, 58};
    second -= second % 2;
  }
};

CAutoFileSystems& fileSystemsOf(CAutoObject& s) { return static_cast<CAutoFileSystems&>(s); }
// For reading: finds the container or raises 11047, and leaves the worker running. Changed below
// is for writing and stops the worker as well.
CFileSystemProperties& P(CAutoObject& s) { return static_cast<CAutoFileSystem&>(s).container(); }
CFileSystemProperties& Changed(CAutoObject& s) { return static_cast<CAutoFileSystem&>(s).containerToChange(); }

// Null when there is no document, no session, or a session whose file system is of another kind.
// Callers turn that into their own error.
engine::GeneratorFileSystem* BindingOf(shell::CCDWriterApp& app) {
  shell::CCDWriterDoc* doc = app.document();
  engine::SesnDescriptor* first = doc ? doc->disc().GetFirstSession() : nullptr;
  return first ? dynamic_cast<engine::GeneratorFileSystem*>(first->GetFileSystem()) : nullptr;
}

Ref<CAutoObject> NewFileSystem(shell::CCDWriterApp& app, std::string name) {
  try {
    return Ref<CAutoObject>::Adopt(new CAutoFileSystem(app, std::move(name)));
  } catch (const std::bad_alloc&) {
    ThrowAutoError(11030);
  }
}

// A text property over a getter and setter of the container.
void TextProperty(DispatchMap& m, const char* name, const char* (CFileSystemProperties::*get)() const,
                  void (CFileSystemProperties::*set)(const char*)) {
  m.property(
      name, VT_BSTR,
      [get](CAutoObject& s, Args&) {
        // A text that is not set comes back as a null pointer and is shown to the client as an
        // empty string.
        const char* text = (P(s).*get)();
        return Variant::Bstr(text ? text : "");
      },
      [set](CAutoObject& s, const Variant& v) { (Changed(s).*set)(v.bstr().c_str()); });
}

// A 16-bit property whose values must lie in 0 to `last` (11010).
template <class E>
void RangedProperty(DispatchMap& m, const char* name, int last, E (CFileSystemProperties::*get)() const,
                    void (CFileSystemProperties::*set)(E)) {
  m.property(
      name, VT_I2, [get](CAutoObject& s, Args&) { return Variant::I2(std::int16_t((P(s).*get)())); },
      [set, last](CAutoObject& s, const Variant& v) {
        // Called only for its error: a container that has gone is reported as 11047 before the
        // value is judged. The worker is stopped further down, so a refused value does not disturb
        // it. With a last value of 3, both -1 and 4 are refused.
        P(s);
        if (v.i2() < 0 || v.i2() > last) ThrowAutoError(11010);
        CFileSystemProperties& c = Changed(s);
        (c.*set)(E(v.i2()));
      });
}

}  // namespace

// Reads the time as local time. If that fails, the stamp keeps its defaults and the client sees 1
// January 1980.
double FatTimeToAutomationDate(std::int64_t time) {
  const std::time_t t = std::time_t(time);
  std::tm local{};
  FatStamp f;
  if (localtime_r(&t, &local)) {
    f = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    f.Clamp();
  }
  // 1 January 1980 is day 3652 from 1970, and 3652 + 25569 gives 29221; noon on that day is
  // 29221.5. After the clamp no date lies before the epoch, so the time of day can simply be
  // added.
  const double days = double(DaysFromCivil(f.year, unsigned(f.month), unsigned(f.day)) - kAutomationEpoch);
  return days + (f.hour * 3600 + f.minute * 60 + f.second) / 86400.0;
}

std::int64_t AutomationDateToFatTime(double date) {
  // Infinity and NaN count as day 0, which ends up as midnight on 1 January 1980.
  if (!std::isfinite(date)) date = 0;
  // The integral part counts days (negative before the epoch); the fraction is the time of day
  // either way.
  const double whole = std::trunc(date);
  // The sign is dropped because the fraction runs forward from midnight even in negative dates:
  // -1.25 is 06:00 on the day before the epoch.
  std::int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  // The limit keeps the conversion to an integer defined for huge values. Ten million days lie far
  // outside the FAT range, so no usable date is affected.
  std::int64_t day = std::int64_t(std::fmax(std::fmin(whole, 1e7), -1e7));
  // Rounding can fill up the day: 29221.999999 gives 86400 seconds, which becomes midnight of day
  // 29222 rather than hour 24.
  if (seconds >= 86400) {
    seconds -= 86400;
    day += date < 0 ? -1 : 1;
  }
  FatStamp f;
  CivilFromDays(day + kAutomationEpoch, f.year, f.month, f.day);
  f.hour = int(seconds / 3600);
  f.minute = int(seconds / 60 % 60);
  f.second = int(seconds % 60);
  // Only the date is raised to 1980 and the time of day is kept, where Clamp alone would reset
  // both. A value such as 0.25, which is a time without a date, becomes 06:00 on 1 January 1980.
  if (f.year < 1980) {
    const FatStamp keep = f;
    f = FatStamp{};
    f.hour = keep.hour, f.minute = keep.minute, f.second = keep.second;
  }
  f.Clamp();
  std::tm local{};
  local.tm_year = f.year - 1900;
  local.tm_mon = f.month - 1;
  local.tm_mday = f.day;
  local.tm_hour = f.hour;
  local.tm_min = f.minute;
  local.tm_sec = f.second;
  // Lets mktime decide whether summer time applied on that date. A fixed value could shift the
  // result by an hour.
  local.tm_isdst = -1;
  return std::int64_t(std::mktime(&local));
}

// An empty name means the live file system, so such an object follows a later switch to another
// one. The reference is good for the current call only and should not be stored.
CFileSystemProperties& CAutoFileSystem::container() const {
  engine::GeneratorFileSystem* binding = BindingOf(app_);
  CFileSystemProperties* c = nullptr;
  if (binding) c = name_.empty() ? binding->GetFileSystemProperties() : binding->FindPropertyContainer(name_);
  if (!c) ThrowAutoError(11047);
  return *c;
}

CFileSystemProperties& CAutoFileSystem::containerToChange() const {
  CFileSystemProperties& c = container();
  // The worker is stopped only once the container is found, so a call that fails with 11047 leaves
  // it running.
  StopLayoutWorker(app_);
  return c;
}

const DispatchMap& CAutoFileSystem::dispatchMap() const {
  static const DispatchMap map = [] {
    using F = CFileSystemProperties;
    DispatchMap m;
    TextProperty(m, "Copyright", &F::GetCopyFileId, &F::SetCopyFileId);
    TextProperty(m, "Abstract", &F::GetAbstFileId, &F::SetAbstFileId);
    TextProperty(m, "Bibliography", &F::GetBiblioFileId, &F::SetBiblioFileId);
    // The size passes through a signed 16-bit value in both directions, so 32768 appears to
    // clients as -32768 and is converted back when written.
    m.property(
        "BlockSize", VT_I2, [](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(P(s).GetLogicalBlockSize())); },
        [](CAutoObject& s, const Variant& v) { Changed(s).SetLogicalBlockSize(std::uint16_t(v.i2())); });
    TextProperty(m, "VolumeLabel", &F::GetVolumeLabel, &F::SetVolumeLabelA);
    TextProperty(m, "Publisher", &F::GetPubId, &F::SetPubId);
    TextProperty(m, "Preparer", &F::GetPrepId, &F::SetPrepId);
    TextProperty(m, "VolumeSetLabel", &F::GetVolSetId, &F::SetVolSetId);
    TextProperty(m, "ApplicationName", &F::GetAppId, &F::SetAppId);
    // A date read back may differ from the one written: seconds are made even, and years outside
    // the FAT range are moved to its limits.
    m.property(
        "DateToUse", VT_DATE,
        [](CAutoObject& s, Args&) { return Variant::Date(FatTimeToAutomationDate(P(s).GetDateToUse())); },
        [](CAutoObject& s, const Variant& v) { Changed(s).SetDateToUse(AutomationDateToFatTime(v.r8())); });
    RangedProperty<fsgen::FSysType>(m, "FileSystemType", 3, &F::GetFileSysType, &F::SetFileSysType);
    RangedProperty<fsgen::DataMode>(m, "DataMode", 4, &F::GetDataMode, &F::SetDataMode);
    RangedProperty<fsgen::USEDATE>(m, "SpecificDateType", 2, &F::GetSpecificDateType, &F::SetSpecificDateType);
    m.method("SetDefaultProperties", VT_EMPTY, {},
             [](CAutoObject& s, Args&) {
               P(s).SetDefaultSettings();
               return Variant();
             })
        .method("GetDefaultProperties", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  // This loads settings into the container, so it goes through Changed and stops
                  // the worker. SetDefaultProperties goes through P and does not.
                  Changed(s).GetDefaultSettings();
                  return Variant();
                })
        .method("ShowPropertySheet", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  Changed(s).LoadPropertySheet();
                  return Variant();
                })
        .method("GetFileSystemName", VT_BSTR, {},
                [](CAutoObject& s, Args&) { return Variant::Bstr(P(s).GetFileSysName()); });
    return m;
  }();
  return map;
}

// Methods that need no session data call this too, so that the collection fails uniformly with
// 11044 while no session exists.
engine::SesnDescriptor& CAutoFileSystems::session() const {
  shell::CCDWriterDoc* doc = app_.document();
  engine::SesnDescriptor* first = doc ? doc->disc().GetFirstSession() : nullptr;
  if (!first) ThrowAutoError(11044);
  return *first;
}

std::int32_t CAutoFileSystems::Count() {
  // Called only for its check; the number itself comes from the application's table and does not
  // depend on the session.
  session();
  return app_.GetFileSystemCount();
}

Ref<CAutoObject> CAutoFileSystems::ItemByID(std::int32_t index) {
  engine::SesnDescriptor& first = session();
  const auto& table = app_.GetFileSystemTable();
  if (index < 0 || index >= std::int32_t(table.size())) ThrowAutoError(11046);
  const std::string name = table[std::size_t(index)].name;
  // The container is requested only to prove that the name works. The new object keeps just the
  // name and looks the container up again when it is used. A missing container gets the same 11046
  // as a wrong index.
  if (!engine::GeneratorFileSystem::Of(first).GetPropertyContainer(name)) ThrowAutoError(11046);
  return NewFileSystem(app_, name);
}

const DispatchMap& CAutoFileSystems::dispatchMap() const {
  static const DispatchMap map = [] {
    DispatchMap m;
    m.method("Count", VT_I4, {}, [](CAutoObject& s, Args&) { return Variant::I4(fileSystemsOf(s).Count()); })
        .method("GetDefaultFileSystemType", VT_BSTR, {},
                [](CAutoObject& s, Args&) {
                  fileSystemsOf(s).session();
                  return Variant::Bstr(engine::FileSystemBinding::GetDefaultFileSystemName());
                })
        .method("SetDefaultFileSystemType", VT_BOOL, {VT_BSTR},
                [](CAutoObject& s, Args& a) {
                  fileSystemsOf(s).session();
                  // The engine's default changes at once. The returned value tells only whether
                  // the profile entry was written, so false does not mean that the old default is
                  // still in force.
                  engine::FileSystemBinding::SetDefaultFileSystemName(a[0].bstr());
                  return Variant::Bool(fileSystemsOf(s).app().profile().writeString("File System Properties",
                                                                                    "DefaultFileSystem", a[0].bstr()));
                })
        .method("GetCurrentFileSystemType", VT_BSTR, {},
                [](CAutoObject& s, Args&) {
                  fileSystemsOf(s).session();
                  return Variant::Bstr(engine::SesnDescriptor::CurrentFileSystemName());
                })
        .method("SetCurrentFileSystemType", VT_EMPTY, {VT_BSTR},
                [](CAutoObject& s, Args& a) {
                  engine::SesnDescriptor& first = fileSystemsOf(s).session();
                  // The worker must be at rest before the session's file system is switched under
                  // it. The session is looked up first, so a call without one stops nothing.
                  StopLayoutWorker(fileSystemsOf(s).app());
                  engine::GeneratorFileSystem::Of(first).SetFileSystemName(a[0].bstr());
                  return Variant();
                })
        .method("ItemByID", VT_DISPATCH, {VT_I4},
                [](CAutoObject& s, Args& a) { return Variant::Dispatch(fileSystemsOf(s).ItemByID(a[0].i4())); })
        .method("Item", VT_DISPATCH, {VT_BSTR},
                [](CAutoObject& s, Args& a) {
                  engine::GeneratorFileSystem& binding = engine::GeneratorFileSystem::Of(fileSystemsOf(s).session());
                  const std::string& name = a[0].bstr();
                  // Without a name: the live file system, whichever it is then.
                  CFileSystemProperties* c =
                      name.empty() ? binding.GetFileSystemProperties() : binding.GetPropertyContainer(name);
                  // An unknown name gives 11045, while ItemByID uses 11046. An empty name is
                  // passed on as it is, so the object made below stays tied to whichever file
                  // system is live.
                  if (!c) ThrowAutoError(11045);
                  return Variant::Dispatch(NewFileSystem(fileSystemsOf(s).app(), name));
                })
        .newEnum([](CAutoObject& s, Args&) {
          // Without a session the client gets 11044 when the enumeration is requested, before an
          // enumerator is made.
          fileSystemsOf(s).session();
          try {
            return Variant::Dispatch(Ref<CAutoObject>::Adopt(
                new CCollectionEnum<CAutoFileSystems, std::uint16_t>("CFSysEnum", fileSystemsOf(s))));
          } catch (const std::bad_alloc&) {
            ThrowAutoError(11030);
          }
        })
        .defaultItem();
    return m;
  }();
  return map;
}

}  // namespace discforge::automation
