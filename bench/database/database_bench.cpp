// The layout database at the size of a full disc of small files: 100,000 files in 5,000
// directories added, each found again by name, and the whole layout put in recording order; then
// 100,000 files in 1,000 folders with each file's own source path (as a tree walk gives them) put
// in recording order, and 80,000 of them moved between families.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "layout_fill.h"
#include "model/database/database.h"
#include "model/database/fam_iterator.h"

using namespace layoutdb;
using namespace layoutdb::bench;

namespace {

std::unique_ptr<Database> newDatabase() {
  int result = 0;
  auto db = std::make_unique<Database>("BENCH", result, 1);
  return db;
}

void BM_Add100kFilesIn5kDirs(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto db = newDatabase();
    state.ResumeTiming();
    fill(*db);
    benchmark::DoNotOptimize(db->GetTotalFileCount());
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.counters["files"] = kTopDirs * kSubDirs * kFilesPerDir;
}
BENCHMARK(BM_Add100kFilesIn5kDirs)->Unit(benchmark::kMillisecond);

// Each file by its name in its directory (the record index).
void BM_FindEachByName(benchmark::State& state) {
  auto db = newDatabase();
  const std::vector<DNode*> dirs = fill(*db);
  std::vector<std::string> names;
  for (int f = 0; f < kFilesPerDir; ++f) names.push_back(name("FILE", f) + ".DAT");
  for (auto _ : state) {
    int found = 0;
    for (DNode* d : dirs)
      for (const std::string& n : names) found += d->ValidateName(n) != nullptr;
    if (found != kTopDirs * kSubDirs * kFilesPerDir) state.SkipWithError("a file was not found");
  }
}
BENCHMARK(BM_FindEachByName)->Unit(benchmark::kMillisecond);

// Each file by its layout path from the root.
void BM_FindEachByPath(benchmark::State& state) {
  auto db = newDatabase();
  fill(*db);
  std::vector<std::string> paths;
  for (int t = 0; t < kTopDirs; ++t)
    for (int s = 0; s < kSubDirs; ++s)
      for (int f = 0; f < kFilesPerDir; ++f)
        paths.push_back(name("TOP", t) + "\\" + name("SUB", s) + "\\" + name("FILE", f) + ".DAT");
  for (auto _ : state) {
    int found = 0;
    for (const std::string& p : paths) found += db->GetFile(p) != nullptr;
    if (found != static_cast<int>(paths.size())) state.SkipWithError("a file was not found");
  }
}
BENCHMARK(BM_FindEachByPath)->Unit(benchmark::kMillisecond);

// Recording order over 100,000 files in five families, by goal (0 stored order, 1 size order).
void BM_FileOrder(benchmark::State& state) {
  auto db = newDatabase();
  fill(*db);
  CVBTPrefs prefs;
  prefs.Goal = static_cast<int>(state.range(0));
  db->SetVBTPrefsPtr(&prefs);
  for (const char* f : {"A", "B", "C", "D"}) db->AddFamily(f);
  db->GetFamilyAt(4)->SetPosition(-1);
  db->GetFamilyAt(3)->SetPosition(-1);
  int serial = 0;
  for (DNode* top = (db->GetRootNode()->ExpandNode(1), db->GetRootNode()->GetFirstSubdir()); top;
       top = top->GetNextSibling()) {
    top->ExpandNode(1);
    for (DNode* sub = top->GetFirstSubdir(); sub; sub = sub->GetNextSibling()) {
      sub->CacheFiles(1);
      for (int i = 0; i < sub->GetFileCount(); ++i) {
        const long pos = serial++ % 5 - 2;
        if (pos) sub->GetFileAt(i)->SetFamily(db->GetFamilyAt(pos));
      }
    }
  }
  db->SetFamilyIsOKToUpdate(0);
  for (auto _ : state) {
    FamIterator order(db.get(), 20, 0, 0);
    std::int32_t next = 20;
    int files = 0;
    while (FNode* f = order.GetNext()) {
      f->SetLBN(next);
      next += (f->GetSize() + 2047) / 2048;
      ++files;
    }
    if (files != kTopDirs * kSubDirs * kFilesPerDir) state.SkipWithError("files missing from the order");
  }
}
BENCHMARK(BM_FileOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 1,000 folders of 100 files; every file's source path is its own ("/src/t3/s41/f0007.dat"), as
// the image tool gives them.
constexpr int kFolderTops = 10;
constexpr int kFolderSubs = 100;
constexpr int kFolderFiles = 100;

std::vector<FNode*> fillFolders(Database& db) {
  std::vector<FNode*> files;
  files.reserve(kFolderTops * kFolderSubs * kFolderFiles);
  FileParams p;
  p.volumeLabel = "DATA";
  int serial = 0;
  for (int t = 0; t < kFolderTops; ++t) {
    DNode* top = nullptr;
    db.GetRootNode()->AddNode(name("T", t), &top, 1);
    for (int s = 0; s < kFolderSubs; ++s) {
      DNode* sub = nullptr;
      top->AddNode(name("S", s), &sub, 1);
      const std::string folder = "/src/t" + std::to_string(t) + "/s" + std::to_string(s) + "/";
      for (int f = 0; f < kFolderFiles; ++f) {
        p.name = name("F", f) + ".DAT";
        p.sourcePath = folder + name("f", f) + ".dat";
        p.size = 1000 + (serial++ * 7919) % 3000;
        sub->AddFile(&p, 0, nullptr, nullptr);
      }
      for (int i = 0; i < sub->GetFileCount(); ++i) files.push_back(sub->GetFileAt(i));
    }
  }
  return files;
}

// Four families besides the normal one: two recorded before it, two after.
void addFamilies(Database& db) {
  for (const char* f : {"A", "B", "C", "D"}) db.AddFamily(f);
  db.GetFamilyAt(4)->SetPosition(-1);
  db.GetFamilyAt(3)->SetPosition(-1);
}

void BM_FileOrderFolderSources(benchmark::State& state) {
  auto db = newDatabase();
  const std::vector<FNode*> files = fillFolders(*db);
  CVBTPrefs prefs;
  prefs.Goal = static_cast<int>(state.range(0));
  db->SetVBTPrefsPtr(&prefs);
  addFamilies(*db);
  for (std::size_t i = 0; i < files.size(); ++i)
    if (const long pos = static_cast<long>(i % 5) - 2) files[i]->SetFamily(db->GetFamilyAt(pos));
  db->SetFamilyIsOKToUpdate(0);
  for (auto _ : state) {
    FamIterator order(db.get(), 20, 0, 0);
    std::int32_t next = 20;
    std::size_t count = 0;
    while (FNode* f = order.GetNext()) {
      f->SetLBN(next);
      next += (f->GetSize() + 2047) / 2048;
      ++count;
    }
    if (count != files.size()) state.SkipWithError("files missing from the order");
  }
}
BENCHMARK(BM_FileOrderFolderSources)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 80,000 of 100,000 files, folder by folder in name order, from the normal family into four
// others; the next run moves them back.
void BM_Move80kBetweenFamilies(benchmark::State& state) {
  auto db = newDatabase();
  const std::vector<FNode*> files = fillFolders(*db);
  addFamilies(*db);
  bool out = true;
  for (auto _ : state) {
    int moved = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const long pos = static_cast<long>(i % 5) - 2;
      if (pos) moved += files[i]->SetFamily(db->GetFamilyAt(out ? pos : 0));
    }
    out = !out;
    if (moved != 80000) state.SkipWithError("a move was refused");
  }
}
BENCHMARK(BM_Move80kBetweenFamilies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
