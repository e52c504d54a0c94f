// The user-interface thread reads families while the file-system worker reloads them, moves files
// between them and plays the file order through. Run under ThreadSanitizer (label "threads").
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "model/database/fam_iterator.h"
#include "model/database/iterators.h"
#include "model/database/weak_node.h"
#include "test_support.h"

using namespace layoutdb;

using SharedLayout = dbtest::DbFixture;

TEST_F(SharedLayout, WorkerChangesFamiliesWhileTheViewReads) {
  CVBTPrefs prefs;
  prefs.Goal = 1;  // the size-sorted view, rebuilt by every reload
  db->SetVBTPrefsPtr(&prefs);
  ASSERT_TRUE(db->AddFamily("HIGH"));
  ASSERT_TRUE(db->AddFamily("LOW"));
  ASSERT_EQ(db->GetFamilyAt(2)->SetPosition(-1), 1);
  std::vector<int> records;
  for (int d = 0; d < 10; ++d) {
    DNode* sub = dir(root(), "D" + std::to_string(d));
    for (int i = 0; i < 60; ++i) {
      FNode* f = file(sub, "F" + std::to_string(i), 1000 + 37 * i + d);
      records.push_back(f->GetRecordNumber());
      if (i % 3) {
        ASSERT_TRUE(f->SetFamily(db->GetFamilyAt(i % 3 == 1 ? 1 : -1)));
      }
    }
  }
  std::atomic<bool> stop{false};
  auto worker = std::async(std::launch::async, [&] {
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
      db->SetRecordingSpeed(round % 2 ? 2 : 4);
      db->SetFamilyIsOKToUpdate(0);
      for (int k = 0; k < 10; ++k) {
        FNode f(db.get(), nullptr, records[rng() % records.size()]);
        f.SetFamily(db->GetFamilyAt(static_cast<long>(rng() % 3) - 1));
      }
      FamIterator order(db.get(), 0, 0, 0);
      std::int32_t next = 0;
      while (FNode* f = order.GetNext()) {
        f->SetLBN(next);
        next += (f->GetSize() + 2047) / 2048;
      }
      BFAllIterator walk(root());
      AllNode* e = nullptr;
      while (walk.GetNext(e)) {
      }
    }
    stop = true;
  });
  auto view = std::async(std::launch::async, [&] {
    long reads = 0;
    // At least one pass, even when a loaded machine lets the worker finish first.
    do {
      for (long pos : {1L, 0L, -1L}) {
        Family* f = db->GetFamilyAt(pos);
        f->IsOKToUpdate();
        const int n = f->GetFileCount();
        for (int i = 0; i < n; ++i) {
          if (FNode* h = f->GetFileAt(i)) reads += h->GetSize() > 0;
        }
        if (f->IsReloadTime()) f->ResetReload(0);
        reads += f->GetFileSize() >= 0;
        reads += db->GetTotalSizeBlocks() > 0;
      }
    } while (!stop);
    return reads;
  });
  ASSERT_EQ(worker.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "worker deadlocked";
  ASSERT_EQ(view.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "view deadlocked";
  EXPECT_GT(view.get(), 0);
  long files = 0;
  for (long pos : {1L, 0L, -1L}) files += db->GetFamilyAt(pos)->GetFileCount();
  EXPECT_EQ(files, 600);
}

// The worker fills and empties a directory while the view checks the handles it keeps of another
// one (liveness without the node lock, fields and liveness under it) and the directory's listing
// through the index, and the running totals.
TEST_F(SharedLayout, WorkerAddsAndRemovesFilesWhileTheViewChecksItsHandles) {
  DNode* kept = dir(root(), "KEPT");
  DNode* busy = dir(root(), "BUSY");
  std::vector<WeakNode<FNode>> handles;
  std::vector<int> records;
  for (int i = 0; i < 40; ++i) {
    FNode* f = file(kept, "K" + std::to_string(i), 100 + i);
    handles.emplace_back(f);
    records.push_back(f->GetRecordNumber());
  }
  std::atomic<bool> stop{false};
  int busyFiles = 0;  // the worker's own count
  auto worker = std::async(std::launch::async, [&] {
    for (int round = 0; round < 30; ++round) {
      for (int i = 0; i < 200; ++i) {
        file(busy, "B" + std::to_string(round) + "_" + std::to_string(i), 1000 + i);
        ++busyFiles;
      }
      // Every other file goes again: freed numbers come back in the next round.
      for (int i = busy->GetFileCount() - 1; i >= 0; i -= 2) busyFiles -= busy->RemoveFileAt(i) ? 1 : 0;
    }
    stop = true;
  });
  auto view = std::async(std::launch::async, [&] {
    long checks = 0;
    do {
      for (const auto& h : handles) checks += h.get() != nullptr;
      {
        Database::NodeGuard g(db->NodeLock());
        for (int r : records) checks += db->isLive(r) && db->rec(r) != nullptr;
      }
      checks += db->childRecords(kept->GetRecordNumber(), 'F').size() == records.size();
      checks += db->GetTotalFileCount() >= 40;
      // The totals, read without the node lock while the worker changes them.
      checks += db->GetTotalSize() >= 4780 && db->GetFileSizeUnderLimit() >= 0 && db->GetFileBlocksRemMedia() == 0;
    } while (!stop);
    return checks;
  });
  ASSERT_EQ(worker.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "worker deadlocked";
  ASSERT_EQ(view.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "view deadlocked";
  EXPECT_GT(view.get(), 0);
  for (const auto& h : handles) EXPECT_NE(h.get(), nullptr);
  EXPECT_EQ(db->childRecords(kept->GetRecordNumber(), 'F').size(), records.size());
  EXPECT_EQ(db->GetTotalFileCount(), 40 + busyFiles);
}
