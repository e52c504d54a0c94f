#pragma once
// A data session's file system as the disc model sees it: the file-system generator object with
// its property container, and the layout database that the generator works on. The session owns
// it. The program's file-system binding implements it over the generator plug-in (isogen,
// joliet) and the database library; an audio-only session has none.
//
// Called on the user-interface thread; the size queries also from the background worker while it
// generates.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/database/vbt_prefs.h"
#include "platform/core/archive.h"

namespace layoutdb {
class Database;
}

namespace engine {

class SesnDescriptor;

class SessionFileSystem {
 public:
  virtual ~SessionFileSystem() = default;

  // False while a binding holds the session's database and containers but no generator (after a
  // switch to a file system that did not load); the session then has no file system.
  virtual bool HasGenerator() const { return true; }

  // The generator's archive, then the database's. Exceptions pass to the session's load.
  virtual void Serialize(platform::CArchive& ar) = 0;
  // Whether the generator's property container is in the archive (0 for an older layout).
  virtual void SetSerializePropertyContainerFlag(int flag) = 0;

  // Generator and property container.
  virtual bool IsFSysImported() const = 0;
  virtual std::uint32_t GetDataMode() const = 0;
  virtual void SetDataMode(std::uint32_t mode) = 0;
  virtual void SetVolumeLabel(const std::string& label) = 0;
  virtual std::uint32_t EstimateFileSysSize() const = 0;

  // Layout database.
  virtual std::uint32_t GetTotalFileCount() const = 0;
  virtual std::uint32_t GetTotalSizeBlocks() const = 0;
  virtual std::uint32_t GetTotalDirCount() const { return 0; }
  virtual void SetFileSizeLimit(std::uint32_t limit) = 0;
  virtual std::uint32_t GetFileBlocksRemMedia() const = 0;
  virtual std::uint32_t GetFileSizeUnderLimit() const = 0;
  virtual std::uint32_t GetMinTempSpace() const = 0;
  virtual void SetFamilyIsOKToUpdate(int ok) = 0;
  virtual void SetVBTPrefsPtr(CVBTPrefs* prefs) = 0;
  // The layout database itself, for the file-system data source that delivers the generated
  // tracks (nullptr: none, or not available through this file system).
  virtual layoutdb::Database* GetLayoutDatabase() const { return nullptr; }
};

// Creates the file system named in a layout for a session that is being loaded (the binding's
// InitializeFileSystem): answers the file system for the session to take, or binds it in place
// (through the session) and answers nullptr. The load fails when the session has no file system
// afterwards.
using SessionFileSystemFactory =
    std::function<std::unique_ptr<SessionFileSystem>(const std::string& name, SesnDescriptor& session)>;

}  // namespace engine
