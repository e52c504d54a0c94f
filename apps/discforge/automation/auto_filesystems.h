#pragma once
// The installed file systems as automation objects: CAutoFileSystems (the collection, seen from
// the open layout's first session), CAutoFileSystem (a window on one generator's property
// container) and CFSysEnum. Neither keeps a session or a container: each call looks them up anew
// through the application, so a replaced layout or a switched file system never leaves an object
// on freed memory; a session that is gone gives 11044, a container that is gone 11047. UI thread
// only; the application must outlive the objects.
#include <cstdint>
#include <string>

#include "platform/automation/auto_enum.h"
#include "platform/automation/auto_object.h"

namespace discforge::shell {
class CCDWriterApp;
}
namespace fsgen {
class CFileSystemProperties;
}
namespace engine {
class SesnDescriptor;
}

namespace discforge::automation {

using namespace platform::automation;

// Automation dates (days since 30 December 1899) to and from the container's time through the
// FAT date and time: local time, two-second steps, 1980 to 2107; a date before 1980 keeps its time
// of day on 1 January 1980.
double FatTimeToAutomationDate(std::int64_t time);
std::int64_t AutomationDateToFatTime(double date);

class CAutoFileSystem : public CAutoObject {
 public:
  // `name` empty: the session's live file system, whichever it is.
  CAutoFileSystem(shell::CCDWriterApp& app, std::string name) : app_(app), name_(std::move(name)) {}
  const char* className() const override { return "CAutoFileSystem"; }
  const DispatchMap& dispatchMap() const override;
  // The container now; 11047 when it is gone.
  fsgen::CFileSystemProperties& container() const;
  // The container, with the worker stopped before a change of it.
  fsgen::CFileSystemProperties& containerToChange() const;

 private:
  shell::CCDWriterApp& app_;
  std::string name_;
};

class CAutoFileSystems : public CAutoObject, public EnumerableCollection {
 public:
  explicit CAutoFileSystems(shell::CCDWriterApp& app) : app_(app) {}
  const char* className() const override { return "CAutoFileSystems"; }
  const DispatchMap& dispatchMap() const override;

  std::int32_t Count();
  // 11046 for an index out of range or a file system without a container.
  Ref<CAutoObject> ItemByID(std::int32_t index);
  // The open layout's first session; 11044 without one.
  engine::SesnDescriptor& session() const;
  shell::CCDWriterApp& app() const { return app_; }

  std::int32_t EnumCount() override { return Count(); }
  Ref<CAutoObject> EnumItem(std::int32_t n) override { return ItemByID(n); }

 private:
  shell::CCDWriterApp& app_;
};

}  // namespace discforge::automation
