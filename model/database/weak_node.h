#pragma once
// WeakNode: a node handle kept by someone who does not own it (an automation object). get()
// answers the handle only while it is the same handle of the same entry: the handle object was
// not deleted (its database's reload, a released file cache, a removal), it was not pointed at
// another record, and its record was not freed since (a freed number may come back for another
// entry). Never touches a deleted handle. The thread that uses the handle uses this.
#include <atomic>
#include <cstdint>
#include <memory>

#include "model/database/database.h"
#include "model/database/node.h"

namespace layoutdb {

template <class Node>
class WeakNode {
 public:
  WeakNode() = default;
  explicit WeakNode(Node* node) { reset(node); }

  void reset(Node* node = nullptr) {
    node_ = node;
    token_ = node ? node->LifeToken() : nullptr;
    record_ = node ? node->GetRecordNumber() : -1;
    generation_ = node ? node->GetDatabase()->Records().Generation(record_) : 0;
  }
  Node* get() const {
    if (!node_ || !token_ || !token_->load()) return nullptr;
    if (node_->GetRecordNumber() != record_) return nullptr;
    Database* db = node_->GetDatabase();
    if (!db || !db->isLive(record_) || db->Records().Generation(record_) != generation_) return nullptr;
    return node_;
  }
  bool empty() const { return node_ == nullptr; }

 private:
  Node* node_ = nullptr;
  std::shared_ptr<const std::atomic<bool>> token_;
  int record_ = -1;
  std::uint64_t generation_ = 0;
};

}  // namespace layoutdb
