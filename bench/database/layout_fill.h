#pragma once
// The layout both database benchmarks add: 100,000 files in 5,000 directories (50 top directories
// of 100 subdirectories of 20 files), as a full disc of small files gives.
#include <cstdint>
#include <string>
#include <vector>

#include "model/database/database.h"

namespace layoutdb::bench {

constexpr int kTopDirs = 50;
constexpr int kSubDirs = 100;     // per top directory: 5,000 directories
constexpr int kFilesPerDir = 20;  // 100,000 files

inline std::string name(const char* prefix, int n) { return prefix + std::to_string(n); }
inline std::int32_t fileSize(int serial) { return 1000 + (serial * 7919) % 200000; }
inline std::int32_t fileTime(int serial) { return 1700000000 + serial * 13; }

// Adds the layout; returns the directory handles in order.
inline std::vector<DNode*> fill(Database& db) {
  std::vector<DNode*> dirs;
  dirs.reserve(kTopDirs * kSubDirs);
  FileParams p;
  p.sourcePath = "/home/user/data/";
  p.volumeLabel = "DATA";
  int serial = 0;
  for (int t = 0; t < kTopDirs; ++t) {
    DNode* top = nullptr;
    db.GetRootNode()->AddNode(name("TOP", t), &top, 1);
    for (int s = 0; s < kSubDirs; ++s) {
      DNode* sub = nullptr;
      top->AddNode(name("SUB", s), &sub, 1);
      dirs.push_back(sub);
      for (int f = 0; f < kFilesPerDir; ++f) {
        p.name = name("FILE", f) + ".DAT";
        p.size = fileSize(serial);
        p.time = fileTime(serial++);
        sub->AddFile(&p, 0, nullptr, nullptr);
      }
    }
  }
  return dirs;
}

}  // namespace layoutdb::bench
