#pragma once
// Everything a layout database holds, by layout path, for comparing an imported layout with what
// was read or what an outside tool lists.
#include <cstdint>
#include <map>
#include <string>

#include "model/database/database.h"
#include "model/database/iterators.h"

namespace fsgen::testing {

struct LayoutItem {
  char type = 0;  // 'F' or 'D'
  std::int32_t size = 0;
  std::int32_t lbn = 0;
  std::int32_t time = 0;
  std::uint8_t attributes = 0;
  int onDisc = 0;  // files: already on the disc's file system
  bool operator==(const LayoutItem&) const = default;
};

// Paths as the layout writes them ("SUB\\FILE.TXT"); the root is not listed.
inline std::map<std::string, LayoutItem> layoutItems(layoutdb::Database& db) {
  std::map<std::string, LayoutItem> out;
  layoutdb::BFAllIterator walk(db.GetRootNode());
  AllNode* node = nullptr;
  while (walk.GetNext(node)) {
    if (!node) continue;
    LayoutItem item;
    item.type = static_cast<char>(node->GetType());
    item.size = node->GetSize();
    item.lbn = node->GetLBN();
    item.time = node->GetTime();
    item.attributes = node->GetAttributes();
    if (item.type == 'F') item.onDisc = static_cast<FNode*>(node)->IsAlreadyOnFSys();
    std::string path;
    out[node->GetCompletePathInLayout(path)] = item;
  }
  return out;
}

}  // namespace fsgen::testing
