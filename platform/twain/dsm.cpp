// The source manager: one per process, loaded by applications by its bare name and reached only
// through DSM_Entry (and DSM_SetChooser for the Select Source dialog). Sources are the .so files
// of the installation's source folder that export DS_Entry, and of the folders the loading
// program itself names through DSM_AddSourceFolder (tests their own sources); nothing is loaded
// from a folder a setting, a file or the environment names.
// The choice made in Select Source is kept in the current user's hive, so a later Open Source
// with an empty identity finds it. UI thread only.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/dynlib.h"
#include "platform/core/registry.h"
#include "platform/twain/twain.h"

using namespace platform::twain;

namespace {

constexpr const char* kDefaultKey = "Software\\Halvane\\TWAIN";
constexpr const char* kDefaultValue = "Default Source";

struct Source {
  std::string path;
  TW_IDENTITY identity{};
  void* library = nullptr;
  DSENTRYPROC entry = nullptr;
};

struct Manager {
  bool open = false;
  TW_HANDLE parent = 0;
  std::vector<Source> sources;
  std::size_t next = 0;  // MSG_GETNEXT
  TW_UINT16 condition = TWCC_SUCCESS;
  DSMCHOOSERPROC chooser = nullptr;
  void* chooserContext = nullptr;
  std::vector<std::string> addedFolders;  // listed before the installation's
};

Manager& manager() {
  static Manager m;
  return m;
}

TW_UINT16 DSM_EntryImpl(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);

TwainEntry g_entry{&DSM_EntryImpl};

// Released when the library is unloaded, so no handle outlives the entry it names.
struct EntryHandle {
  TW_HANDLE handle = platform::HandleTable::process().add(&g_entry);
  ~EntryHandle() { platform::HandleTable::process().remove(handle); }
};

TW_HANDLE entryHandle() {
  static const EntryHandle h;
  return h.handle;
}

TW_UINT16 fail(TW_UINT16 condition) {
  manager().condition = condition;
  return TWRC_FAILURE;
}

std::string sourceFolder() { return platform::DynamicLibrary::libraryFolder() + "/" + kSourceFolder; }

// Asks every source in the folder for its identity; the libraries are closed again.
void scanFolder(Manager& m, const std::string& folder, TW_UINT32& id) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    Source s;
    s.path = folder + "/" + name;
    void* lib = dlopen(s.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) continue;
    auto entry = reinterpret_cast<DSENTRYPROC>(dlsym(lib, "DS_Entry"));
    if (entry && entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &s.identity) == TWRC_SUCCESS) {
      s.identity.Id = id++;
      m.sources.push_back(s);
    }
    dlclose(lib);
  }
}

void scanSources(Manager& m) {
  m.sources.clear();
  TW_UINT32 id = 1;
  for (const std::string& folder : m.addedFolders) scanFolder(m, folder, id);
  scanFolder(m, sourceFolder(), id);
}

std::string storedDefault() {
  std::string name;
  platform::RegKey key;
  // A missing key or value leaves no default: the first source is taken.
  if (platform::RegKey::open(platform::Hive::currentUser, kDefaultKey, key).isOk() &&
      !key.queryString(kDefaultValue, name).isOk())
    name.clear();
  return name;
}

// False when the choice could not be kept; the choice itself still stands for this selection.
bool storeDefault(const TW_IDENTITY& id) {
  platform::RegKey key;
  return platform::RegKey::create(platform::Hive::currentUser, kDefaultKey, key).isOk() &&
         key.setString(kDefaultValue, TwainString(id.ProductName, sizeof id.ProductName)).isOk();
}

Source* defaultSource(Manager& m) {
  if (m.sources.empty()) return nullptr;
  const std::string name = storedDefault();
  for (Source& s : m.sources)
    if (TwainString(s.identity.ProductName, sizeof s.identity.ProductName) == name) return &s;
  return &m.sources.front();
}

Source* findSource(Manager& m, const TW_IDENTITY& id) {
  const std::string product = TwainString(id.ProductName, sizeof id.ProductName);
  if (id.Id == 0 && product.empty()) return defaultSource(m);
  for (Source& s : m.sources)
    if ((id.Id != 0 && s.identity.Id == id.Id) ||
        (id.Id == 0 && TwainString(s.identity.ProductName, sizeof s.identity.ProductName) == product))
      return &s;
  return nullptr;
}

Source* openSource(Manager& m, TW_UINT32 id) {
  for (Source& s : m.sources)
    if (s.identity.Id == id && s.library) return &s;
  return nullptr;
}

TW_UINT16 identity(Manager& m, TW_IDENTITY* app, TW_UINT16 msg, TW_IDENTITY* id) {
  if (!id) return fail(TWCC_BADVALUE);
  switch (msg) {
    case MSG_GETDEFAULT: {
      Source* s = defaultSource(m);
      if (!s) return fail(TWCC_NODS);
      *id = s->identity;
      return TWRC_SUCCESS;
    }
    case MSG_GETFIRST: m.next = 0; [[fallthrough]];
    case MSG_GETNEXT:
      if (m.next >= m.sources.size()) return TWRC_ENDOFLIST;
      *id = m.sources[m.next++].identity;
      return TWRC_SUCCESS;
    case MSG_USERSELECT: {
      if (m.sources.empty()) return fail(TWCC_NODS);
      std::vector<TW_IDENTITY> list;
      for (const Source& s : m.sources) list.push_back(s.identity);
      Source* def = defaultSource(m);
      const int defIndex = static_cast<int>(def - m.sources.data());
      const int chosen =
          m.chooser ? m.chooser(m.chooserContext, list.data(), static_cast<int>(list.size()), defIndex) : defIndex;
      if (chosen < 0 || chosen >= static_cast<int>(list.size())) return TWRC_CANCEL;
      *id = list[chosen];
      (void)storeDefault(*id);
      return TWRC_SUCCESS;
    }
    case MSG_OPENDS: {
      Source* s = findSource(m, *id);
      if (!s) return fail(TWCC_NODS);
      if (s->library) return fail(TWCC_SEQERROR);
      s->library = dlopen(s->path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!s->library) return fail(TWCC_NODS);
      s->entry = reinterpret_cast<DSENTRYPROC>(dlsym(s->library, "DS_Entry"));
      TW_ENTRYPOINT entry{sizeof(TW_ENTRYPOINT), entryHandle()};
      TW_IDENTITY mine = s->identity;
      if (!s->entry || s->entry(app, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry) != TWRC_SUCCESS ||
          s->entry(app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &mine) != TWRC_SUCCESS) {
        dlclose(s->library);
        s->library = nullptr;
        s->entry = nullptr;
        return fail(TWCC_BUMMER);
      }
      *id = s->identity;
      return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS: {
      Source* s = openSource(m, id->Id);
      if (!s) return fail(TWCC_NODS);
      const TW_UINT16 rc = s->entry(app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, id);
      if (rc != TWRC_SUCCESS) return rc;
      dlclose(s->library);
      s->library = nullptr;
      s->entry = nullptr;
      return TWRC_SUCCESS;
    }
    default: return fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 DSM_EntryImpl(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                        void* data) {
  Manager& m = manager();
  // A source telling its application that it has an event: wake the application's window.
  if (dg == DG_CONTROL && dat == DAT_NULL) {
    if (!m.open || !origin || !openSource(m, origin->Id)) return fail(TWCC_BADDEST);
    if (msg != MSG_XFERREADY && msg != MSG_CLOSEDSREQ) return fail(TWCC_BADPROTOCOL);
    if (TwainWindow* w = platform::HandleTable::process().get<TwainWindow>(m.parent); w && w->wake) w->wake(w->context);
    return TWRC_SUCCESS;
  }
  if (!origin) return fail(TWCC_BADVALUE);
  if (dg == DG_CONTROL && dat == DAT_STATUS && !dest) {
    if (!data) return fail(TWCC_BADVALUE);
    *static_cast<TW_STATUS*>(data) = TW_STATUS{m.condition, 0};
    m.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_PARENT) {
    if (msg == MSG_OPENDSM) {
      if (m.open) return fail(TWCC_SEQERROR);
      if (!data) return fail(TWCC_BADVALUE);
      m.parent = *static_cast<TW_HANDLE*>(data);
      scanSources(m);
      m.open = true;
      return TWRC_SUCCESS;
    }
    if (msg == MSG_CLOSEDSM) {
      if (!m.open) return fail(TWCC_SEQERROR);
      if (std::any_of(m.sources.begin(), m.sources.end(), [](const Source& s) { return s.library != nullptr; }))
        return fail(TWCC_SEQERROR);
      m.open = false;
      m.parent = 0;
      m.sources.clear();
      return TWRC_SUCCESS;
    }
    return fail(TWCC_BADPROTOCOL);
  }
  if (!m.open) return fail(TWCC_SEQERROR);
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && !dest)
    return identity(m, origin, msg, static_cast<TW_IDENTITY*>(data));
  if (!dest) return fail(TWCC_BADDEST);
  Source* s = openSource(m, dest->Id);
  if (!s) return fail(TWCC_BADDEST);
  return s->entry(origin, dg, dat, msg, data);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg,
                                                           TW_UINT16 dat, TW_UINT16 msg, void* data) {
  return DSM_EntryImpl(origin, dest, dg, dat, msg, data);
}

__attribute__((visibility("default"))) void DSM_SetChooser(DSMCHOOSERPROC chooser, void* context) {
  manager().chooser = chooser;
  manager().chooserContext = context;
}

// A folder of sources the program itself holds, listed from the next MSG_OPENDSM on.
__attribute__((visibility("default"))) void DSM_AddSourceFolder(const char* folder) {
  std::vector<std::string>& folders = manager().addedFolders;
  if (folder && *folder && std::find(folders.begin(), folders.end(), folder) == folders.end())
    folders.emplace_back(folder);
}
}
