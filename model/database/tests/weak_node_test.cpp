// Weak references to node handles: what holders that do not own a handle test before using it.
#include <gtest/gtest.h>

#include "model/database/weak_node.h"
#include "test_support.h"

using namespace layoutdb;
using dbtest::DbFixture;

using WeakNodes = DbFixture;

TEST_F(WeakNodes, GoneWithTheHandleTheRecordOrTheRecordsNumber) {
  DNode* a = dir(root(), "A");
  FNode* f = file(a, "F");
  WeakNode<FNode> weakFile(f);
  WeakNode<DNode> weakDir(a);
  EXPECT_EQ(weakFile.get(), f);
  EXPECT_EQ(weakDir.get(), a);

  // The directory's file list released: the handle is deleted, the record stays.
  while (a->CacheUsers() > 0) a->CacheFiles(0);
  EXPECT_EQ(weakFile.get(), nullptr);
  EXPECT_EQ(db->GetTotalFileCount(), 1);

  // A record freed and its number given to a new entry: the old reference does not follow it.
  a->CacheFiles(1);
  FNode* again = a->GetFileAt(0);
  WeakNode<FNode> weakAgain(again);
  const int record = again->GetRecordNumber();
  ASSERT_TRUE(a->RemoveFileAt(0));
  EXPECT_EQ(weakAgain.get(), nullptr);
  FNode* next = file(a, "G");
  if (next->GetRecordNumber() == record) {
    EXPECT_EQ(weakAgain.get(), nullptr) << "record " << record << " reused";
  }
  // A handle pointed at another record (the walks and the families reuse theirs).
  WeakNode<FNode> weakNext(next);
  next->SetRecordNumber(root()->GetRecordNumber());
  EXPECT_EQ(weakNext.get(), nullptr);
  next->SetRecordNumber(record);

  // The directory removed with its subtree.
  EXPECT_TRUE(a->RemoveNode());
  EXPECT_EQ(weakDir.get(), nullptr);
  EXPECT_EQ(WeakNode<DNode>().get(), nullptr);
}

TEST_F(WeakNodes, GoneWithTheDatabase) {
  WeakNode<DNode> weakRoot(root());
  WeakNode<FNode> weakFile(file(root(), "F"));
  EXPECT_NE(weakRoot.get(), nullptr);
  db.reset();
  EXPECT_EQ(weakRoot.get(), nullptr);
  EXPECT_EQ(weakFile.get(), nullptr);
}
