/*
 * Keeps one selected directory that decides where new files land: it starts at the root,
 * SelectDirectory and SetCurrentDirectory move it, and AddFiles fills it. Removal works on the
 * node it is given, whatever is selected. Requests that change no node leave counts, hints or a
 * flag in public members for tests to read or reset. The database is borrowed, so it must outlive
 * the view.
 */
#pragma once
// The data view's layout operations done straight on a layout database, as the CD Plus tests use
// them; records what the engine asked for.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "model/engine/data_layout_view.h"

namespace engine::testing {

class DatabaseLayoutView : public DataLayoutView {
 public:
  explicit DatabaseLayoutView(layoutdb::Database* db) : db_(db), selected_(db ? db->GetRootNode() : nullptr) {}

  void StopOptimizer() override { ++stops; }
  layoutdb::Database* GetDatabase() const override { return db_; }
  layoutdb::Database* OpenLayoutDatabase() override { return db_; }
  void SelectDirectory(layoutdb::DNode* dir) override { selected_ = dir; }
  bool SetCurrentDirectory(const std::string& path) override {
    layoutdb::DNode* from = !path.empty() && path.front() == '\\' ? db_->GetRootNode() : selected_;
    layoutdb::DNode* out = nullptr;
    // The selection moves only on success; after a failure later files still go to the old
    // directory.
    if (!from || !from->AddNode(path, &out, 1700000000)) return false;
    selected_ = out;
    return true;
  }
  int AddFiles(const std::vector<std::string>& paths) override {
    int added = 0;
    for (const std::string& path : paths) {
      struct stat st {};
      // A path that cannot be read is skipped and left out of the returned count.
      if (!selected_ || ::stat(path.c_str(), &st) != 0) continue;
      layoutdb::FileParams p;
      p.name = std::filesystem::path(path).filename().string();
      p.size = std::int32_t(st.st_size);
      p.time = std::int32_t(st.st_mtime);
      p.sourcePath = path;
      layoutdb::FNode* out = nullptr;
      if (selected_->AddFile(&p, 0, &out, nullptr)) ++added;
    }
    return added;
  }
  void RemoveNode(layoutdb::AllNode* node, bool, bool) override {
    // Recorded first, while the node still exists to give its name.
    removed.push_back(node->GetName());
    if (node->GetType() == 'D') {
      static_cast<layoutdb::DNode*>(node)->RemoveNode();
      return;
    }
    auto* file = static_cast<layoutdb::FNode*>(node);
    layoutdb::DNode* dir = file->GetParent();
    dir->CacheFiles(1);
    // Files are removed by their position in the parent, looked up between the two CacheFiles
    // calls; a negative position removes nothing.
    const int at = dir->GetPosition(file);
    if (at >= 0) dir->RemoveFileAt(at);
    dir->CacheFiles(0);
  }
  void RefreshFileList() override { ++refreshes; }
  void SetModifiedFlag() override { modified = true; }
  void UpdateAllViews(long hint) override { hints.push_back(hint); }

  layoutdb::DNode* selected() const { return selected_; }

  int stops = 0, refreshes = 0;
  bool modified = false;
  std::vector<long> hints;
  std::vector<std::string> removed;

 private:
  layoutdb::Database* db_;
  layoutdb::DNode* selected_;
};

}  // namespace engine::testing
