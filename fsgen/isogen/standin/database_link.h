#pragma once
// STAND-IN for the layout database (database/), which is not on main yet: the operations of
// `Database` that the generator frame and its property container use, with the database's names.
// When the database lands, include its header instead and delete this file; the two totals are
// static there (library-wide), asked of the instance here so that tests can supply them.
#include <string>

#include "fsgen/isogen/fs_types.h"

namespace fsgen {

using CompareFunction = int (*)(const std::string&, const std::string&);

class __attribute__((visibility("default"))) Database {
 public:
  virtual ~Database() = default;
  virtual void SetCompFunction(CompareFunction compare) = 0;
  virtual void SetBlockSize(int logicalBlockSize) = 0;
  virtual long GetTotalFileCount() const = 0;
  virtual long GetTotalDirCount() const = 0;

  // The layout-wide sector mode that a file record holding mode 5 stands for.
  static void SetGlobalDataMode(DataMode mode);
  static DataMode GetGlobalDataMode();
};

}  // namespace fsgen
