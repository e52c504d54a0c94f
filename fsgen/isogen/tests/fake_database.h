#pragma once
// A layout database that records what the generator tells it and answers set totals.
#include "fsgen/isogen/standin/database_link.h"

namespace fsgen::testing {

class FakeDatabase : public Database {
 public:
  void SetCompFunction(CompareFunction f) override { compare = f; }
  void SetBlockSize(int size) override { blockSize = size; }
  long GetTotalFileCount() const override { return files; }
  long GetTotalDirCount() const override { return dirs; }

  CompareFunction compare = nullptr;
  int blockSize = 0;
  long files = 0, dirs = 0;
};

}  // namespace fsgen::testing
