// A long random run of adds, renames, moves, copies and removals, checked against a model tree and
// a brute-force recount of totals, indexes, parent links and families.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "model/database/iterators.h"
#include "test_support.h"

using namespace layoutdb;

namespace {

// One node of the expected tree. The map compares names exactly, so it would hold DATA and data
// side by side; clash has to be asked before anything is put in.
struct Model {
  bool isFile = false;
  int size = 0;
  bool removable = false;
  std::map<std::string, Model> children;  // exact names
};

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "\\" + name; }

// Compares through foldName, the same folding the library offers, in a plain scan over the
// siblings. A rename passes its old name as except, so that changing just the case of a name does
// not clash with itself.
bool clash(const Model& dir, const std::string& name, const std::string& except = "") {
  for (const auto& [n, m] : dir.children)
    if (n != except && foldName(n) == foldName(name)) return true;
  return false;
}

class RandomTree : public dbtest::DbFixture {
 protected:
  // A fixed seed makes a failing step come back on the next run. The engine's output is set by the
  // C++ standard, while its distributions may differ between libraries, which is why pick uses a
  // plain remainder.
  std::mt19937 rng{20240601};
  Model model;
  // The test hands the same value to SetFileSizeLimit; the recount in check would not agree with
  // the totals otherwise.
  const int limit = 30000;

  // Gives 0 to n - 1. n must not be zero, so callers make sure that the list they pick from has
  // entries.
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  // The pool is small on purpose of the test's refusals: 13 stems with four digits give 52 names,
  // many equal but for case, so clashes are frequent. Two draws in 40 give a name just over or
  // exactly at the 64-byte limit.
  std::string randomName() {
    static const char* pool[] = {"A",    "a",     "B",     "b",        "AB",       "Ab", "DATA",
                                 "data", "x.txt", "X.TXT", "\xC3\xA9", "\xC3\x89", "Z9"};
    const int k = pick(40);
    if (k == 0) return std::string(65, 'L');
    if (k == 1) return std::string(64, 'M');
    return pool[pick(static_cast<int>(std::size(pool)))] + std::to_string(pick(4));
  }
  // Every path of the model, directories and files.
  void paths(const Model& m, const std::string& at, std::vector<std::string>& dirs, std::vector<std::string>& files) {
    // The map hands out names in sorted order, so the same tree gives the same lists and a pick
    // means the same node on every run.
    for (const auto& [n, c] : m.children) {
      if (c.isFile) {
        files.push_back(join(at, n));
      } else {
        dirs.push_back(join(at, n));
        paths(c, join(at, n), dirs, files);
      }
    }
  }
  // Follows the path part by part; an empty path is the root. For "A\B" start goes from 0 to 2 and
  // then to 4, past the end, which stops the loop. A missing part makes map::at throw, so the path
  // must exist in the model.
  Model& at(const std::string& path) {
    Model* m = &model;
    std::size_t start = 0;
    while (start < path.size()) {
      std::size_t sep = path.find('\\', start);
      if (sep == std::string::npos) sep = path.size();
      m = &m->children.at(path.substr(start, sep - start));
      start = sep + 1;
    }
    return *m;
  }
  static std::string parentOf(const std::string& path) {
    const std::size_t sep = path.rfind('\\');
    return sep == std::string::npos ? "" : path.substr(0, sep);
  }
  static std::string leafOf(const std::string& path) {
    const std::size_t sep = path.rfind('\\');
    return sep == std::string::npos ? path : path.substr(sep + 1);
  }
  // Looks the handle up anew for each use, since earlier steps may have removed or moved the
  // directory.
  DNode* dirHandle(const std::string& path) { return path.empty() ? root() : db->GetTheNode(path); }

  void check();
  void compareTree(int record, const Model& m, const std::string& path);
};

// Compares raw records with the model, not handles, so a stale cache cannot hide a wrong record. A
// failed ASSERT leaves just the current call; the callers above it go on with their remaining
// children.
void RandomTree::compareTree(int record, const Model& m, const std::string& path) {
  std::map<std::string, int> children;
  for (int r : db->childRecords(record, 0)) {
    const std::uint8_t* p = db->rec(r);
    // A failed insert means two children with the same exact name under one parent.
    ASSERT_TRUE(children.emplace(std::string(rec::name(p)), r).second) << path;
  }
  // With equal counts, finding each model name among the records proves that there is no extra
  // one.
  ASSERT_EQ(children.size(), m.children.size()) << path;
  for (const auto& [name, child] : m.children) {
    auto it = children.find(name);
    ASSERT_NE(it, children.end()) << join(path, name);
    const std::uint8_t* p = db->rec(it->second);
    ASSERT_EQ(p[rec::kType], child.isFile ? 'F' : 'D') << join(path, name);
    if (child.isFile) {
      EXPECT_EQ(rec::be32(p + rec::kSize), child.size);
      EXPECT_EQ(p[rec::kRemovable] == 'T', child.removable);
    } else {
      compareTree(it->second, child, join(path, name));
    }
  }
}

void RandomTree::check() {
  RecordManager& store = db->Records();
  const int highest = store.HighestRecord();
  std::vector<int> live;
  std::int64_t files = 0, dirs = 0, size = 0, blocks = 0, remFiles = 0, remBlocks = 0, small = 0, smallBlocks = 0,
               smallBytes = 0;
  std::map<int, std::int64_t> familySize;
  std::map<int, std::set<int>> familyFiles;
  for (int n = 0; n <= highest; ++n) {
    if (store.IsRecordFree(n)) continue;
    live.push_back(n);
    const std::uint8_t* p = db->rec(n);
    // Record 0 is the root and has no parent to check.
    if (n != 0) {
      const int parent = rec::le32(p + rec::kParent);
      ASSERT_FALSE(store.IsRecordFree(parent)) << n;
      ASSERT_EQ(db->rec(parent)[rec::kType], 'D') << n;
    }
    if (p[rec::kType] == 'D') {
      ++dirs;
      continue;
    }
    ++files;
    const int s = rec::be32(p + rec::kSize);
    // Rounds up to whole blocks of 2048: 0 stays 0, 1 gives 2048 and 2049 gives 4096.
    const int b = (s + 2047) / 2048 * 2048;
    size += s;
    blocks += b;
    // Removable files stay out of the under-limit sums whatever their size: one of 100 bytes
    // counts in the removable totals alone.
    if (p[rec::kRemovable] == 'T') {
      ++remFiles;
      remBlocks += b;
    } else if (s < limit) {
      ++small;
      smallBlocks += b;
      smallBytes += s;
    }
    const int family = rec::le32(p + rec::kFamilyId);
    familySize[family] += s;
    familyFiles[family].insert(n);
  }
  EXPECT_EQ(db->GetTotalFileCount(), files);
  EXPECT_EQ(db->GetTotalDirCount(), dirs);
  EXPECT_EQ(db->GetTotalSize(), size);
  EXPECT_EQ(db->GetTotalSizeBlocks(), blocks);
  EXPECT_EQ(db->GetFilesOnRemovableMedia(), remFiles);
  EXPECT_EQ(db->GetFileBlocksRemMedia(), remBlocks);
  EXPECT_EQ(db->GetFilesUnderLimit(), small);
  EXPECT_EQ(db->GetFileBlocksUnderLimit(), smallBlocks);
  EXPECT_EQ(db->GetFileSizeUnderLimit(), smallBytes);
  // The positions the run moves files between. A family without files is not in the maps, and the
  // lookup then yields 0 or an empty set, as needed.
  for (long pos : {0L, 1L, -1L}) {
    Family* f = db->GetFamilyAt(pos);
    EXPECT_EQ(f->GetFileSize(), familySize[f->GetId()]) << pos;
    const auto records = f->Records();
    EXPECT_EQ(std::set<int>(records.begin(), records.end()), familyFiles[f->GetId()]) << pos;
    // The set above swallows repeats, so the length is checked as well to catch a record listed
    // twice.
    EXPECT_EQ(records.size(), familyFiles[f->GetId()].size());
  }
  for (int i = 0; i < store.IndexCount(); ++i) {
    auto entries = store.Index(i)->Entries();
    for (std::size_t k = 1; k < entries.size(); ++k)
      ASSERT_LE(store.Index(i)->CompareRecords(entries[k - 1], entries[k]), 0);
    // The order had to be checked before this sort destroys it. Sorted by number, the entries must
    // equal live, which was filled in ascending order: each index holds every live record once,
    // directories included.
    std::sort(entries.begin(), entries.end());
    ASSERT_EQ(entries, live) << "index " << i;
  }
  compareTree(0, model, "");
  BFAllIterator walk(root());
  AllNode* e = nullptr;
  std::size_t seen = 0;
  while (walk.GetNext(e)) seen += e != nullptr;
  // The walk does not return its start, hence one less than the live records. Null results from
  // empty directories are not counted.
  EXPECT_EQ(seen, live.size() - 1);
}

}  // namespace

TEST_F(RandomTree, MatchesAModelAndARecount) {
  db->SetFileSizeLimit(limit);
  ASSERT_TRUE(db->AddFamily("HIGH"));
  ASSERT_TRUE(db->AddFamily("LOW"));
  // Moves LOW to position -1, so that -1, 0 and 1 are the three families used from here on.
  ASSERT_EQ(db->GetFamilyAt(2)->SetPosition(-1), 1);
  int outcomes[2] = {0, 0};
  for (int step = 0; step < 4000; ++step) {
    // The root's empty path is put in first, so the steps that must spare the root pick from index
    // 1. Both lists are rebuilt because the step before may have changed the tree.
    std::vector<std::string> dirs{""}, files;
    paths(model, "", dirs, files);
    // A branch without material passes its number on: with one file and no directory but the root,
    // 10 ends up moving a file. Numbers 18 and 19 do nothing.
    const int op = pick(20);
    bool expected = true, got = true;
    if (op < 5) {  // add a file
      const std::string parent = dirs[static_cast<std::size_t>(pick(static_cast<int>(dirs.size())))];
      FileParams p;
      p.name = randomName();
      p.size = pick(100000);
      p.removable = pick(3) == 0;
      p.sourcePath = "/src/" + std::to_string(pick(5)) + "/";
      // Worked out before the call, from the model as it stands; the model is then changed only if
      // the step should succeed.
      expected = p.name.size() <= 64 && !clash(at(parent), p.name);
      got = dirHandle(parent)->AddFile(&p, 0, nullptr, nullptr);
      if (expected) at(parent).children[p.name] = Model{true, p.size, p.removable != 0, {}};
    } else if (op < 8) {  // add a directory
      const std::string parent = dirs[static_cast<std::size_t>(pick(static_cast<int>(dirs.size())))];
      const std::string name = randomName();
      expected = name.size() <= 64 && !clash(at(parent), name);
      got = dirHandle(parent)->AddNode(name, nullptr, 1);
      if (expected) at(parent).children[name] = Model{};
    } else if (op < 10 && (files.size() + dirs.size()) > 1) {  // rename
      std::vector<std::string> all(dirs.begin() + 1, dirs.end());
      all.insert(all.end(), files.begin(), files.end());
      const std::string path = all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
      const std::string name = randomName(), leaf = leafOf(path);
      Model& parent = at(parentOf(path));
      // Giving a node its own exact name counts as success even though nothing changes.
      expected = name == leaf || (name.size() <= 64 && !clash(parent, name, leaf));
      AllNode* node = parent.children.at(leaf).isFile ? static_cast<AllNode*>(db->GetFile(path)) : dirHandle(path);
      got = node->SetName(name);
      if (expected && name != leaf) {
        // Taken out before the erase, which would destroy the child with its whole subtree.
        Model moved = std::move(parent.children.at(leaf));
        parent.children.erase(leaf);
        parent.children[name] = std::move(moved);
      }
    } else if (op < 12 && dirs.size() > 1) {  // move or copy a directory
      const std::string node = dirs[1 + static_cast<std::size_t>(pick(static_cast<int>(dirs.size()) - 1))];
      const std::string target = dirs[static_cast<std::size_t>(pick(static_cast<int>(dirs.size())))];
      // The added separator keeps siblings apart: AB starts with A but does not lie inside it.
      const bool inside = target == node || target.rfind(node + "\\", 0) == 0;
      expected = parentOf(node) != target && !inside && !clash(at(target), leafOf(node));
      const bool copy = pick(3) == 0;
      DNode* handle = dirHandle(node);
      // Copy and move are refused for the same reasons, so one expected value serves both.
      got = copy ? dirHandle(target)->AddNode(handle, nullptr) : dirHandle(target)->MoveNode(handle);
      if (expected) {
        // A deep copy, made before the source is erased. The target lies outside the moved
        // subtree, so its path is still valid afterwards.
        Model moved = at(node);
        if (!copy) at(parentOf(node)).children.erase(leafOf(node));
        at(target).children[leafOf(node)] = std::move(moved);
      }
    } else if (op < 14 && !files.empty()) {  // move a file
      const std::string f = files[static_cast<std::size_t>(pick(static_cast<int>(files.size())))];
      const std::string target = dirs[static_cast<std::size_t>(pick(static_cast<int>(dirs.size())))];
      expected = parentOf(f) != target && !clash(at(target), leafOf(f));
      got = dirHandle(target)->MoveFileA(db->GetFile(f));
      if (expected) {
        // The target differs from the old parent here, so the erase below cannot hit the new
        // entry.
        at(target).children[leafOf(f)] = at(f);
        at(parentOf(f)).children.erase(leafOf(f));
      }
    } else if (op < 16 && !files.empty()) {  // remove a file or change its family
      const std::string f = files[static_cast<std::size_t>(pick(static_cast<int>(files.size())))];
      if (pick(2)) {
        // The view's way: through the directory, so its cache drops the handle too.
        FNode* handle = db->GetFile(f);
        DNode* parent = dirHandle(parentOf(f));
        got = parent->RemoveFileAt(parent->GetPosition(handle));
        at(parentOf(f)).children.erase(leafOf(f));
      } else {
        Family* family = db->GetFamilyAt(pick(3) - 1);
        // Asked before SetFamily, which would change the answer. Setting the family a file already
        // has is refused.
        expected = db->GetFile(f)->GetFamily() != family;
        got = db->GetFile(f)->SetFamily(family);
      }
    } else if (op < 17 && dirs.size() > 1) {  // remove a directory
      const std::string d = dirs[1 + static_cast<std::size_t>(pick(static_cast<int>(dirs.size()) - 1))];
      // Expected to succeed each time, since the run marks no file as not deletable.
      got = dirHandle(d)->RemoveNode();
      at(parentOf(d)).children.erase(leafOf(d));
    } else if (op < 18 && !files.empty()) {  // resize
      const std::string f = files[static_cast<std::size_t>(pick(static_cast<int>(files.size())))];
      const int size = pick(100000);
      db->GetFile(f)->SetSize(size);
      at(f).size = size;
    } else {
      continue;
    }
    // Stops at the first difference, because later steps would run on two different trees.
    ASSERT_EQ(got, expected) << "step " << step << " op " << op;
    ++outcomes[got ? 1 : 0];
    if (step % 250 == 0) {
      check();
      // An ASSERT inside check returns from check alone, so the test has to look for the failure
      // itself.
      if (HasFatalFailure()) return;
    }
  }
  check();
  EXPECT_GT(outcomes[0], 100);  // refusals were exercised
  EXPECT_GT(outcomes[1], 1000);
  // The whole layout survives the archive.
  const dbtest::Bytes first = dbtest::store(*db);
  db = reload(first);
  EXPECT_EQ(dbtest::store(*db), first);
  check();
}
