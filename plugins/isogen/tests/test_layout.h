#pragma once
// A layout database with items entered as an imported session would enter them (no source files).
#include <gtest/gtest.h>

#include <string>

#include "model/database/database.h"

namespace fsgen::testing {

struct TestLayout {
  TestLayout() { EXPECT_EQ(result, 1); }
  void addDirectory(const std::string& layoutPath) {
    layoutdb::FileParams p;
    p.name = layoutPath;
    p.attributes = 0x10;
    p.onFileSystem = 1;
    ASSERT_EQ(db.GetRootNode()->AddItem(&p, 0), 1) << layoutPath;
  }
  void addFile(const std::string& layoutPath, int size = 100) {
    layoutdb::FileParams p;
    p.name = layoutPath;
    p.size = size;
    p.onFileSystem = 1;
    ASSERT_EQ(db.GetRootNode()->AddItem(&p, 1), 1) << layoutPath;
  }

  int result = 0;
  layoutdb::Database db{"LAYOUT.TMP", result, 1};
};

}  // namespace fsgen::testing
