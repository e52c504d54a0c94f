// The source for the simulated scanner in the installation's source folder: registers the
// simulated driver with the data source (libscansrc.so, loaded by its bare name) and forwards
// DS_Entry to it. The data source reaches the source manager by name, so the manager's entry
// point is acknowledged here; the manager's identity query, which names no application, is
// asked on behalf of nobody.
#include <memory>

#include "platform/core/dynlib.h"
#include "platform/twain/twain.h"

using namespace platform::twain;

namespace {

constexpr const char* kDriver = "simscan";
constexpr const char* kProduct = "Halvane Simulated Scanner";

struct DataSource {
  std::shared_ptr<platform::DynamicLibrary> library;
  DSENTRYPROC entry = nullptr;
  int (*registerDriver)(const TW_IDENTITY*, const char*, const char*) = nullptr;
};

DataSource* dataSource() {
  static DataSource ds;
  if (!ds.library) {
    if (!platform::DynamicLibrary::load("scansrc", ds.library).isOk()) return nullptr;
    ds.entry = ds.library->function<DSENTRYPROC>("DS_Entry");
    ds.registerDriver = ds.library->function<int (*)(const TW_IDENTITY*, const char*, const char*)>("Register");
  }
  return ds.entry && ds.registerDriver ? &ds : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat,
                                                                     TW_UINT16 msg, void* data) {
  DataSource* ds = dataSource();
  if (!ds) return TWRC_FAILURE;
  if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT) return TWRC_SUCCESS;
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && (msg == MSG_OPENDS || (msg == MSG_GET && !origin)))
    ds->registerDriver(nullptr, kDriver, kProduct);
  if (!origin && dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_GET) {
    TW_IDENTITY nobody{};
    return ds->entry(&nobody, dg, dat, msg, data);
  }
  return ds->entry(origin, dg, dat, msg, data);
}
