// Loads a layout database from untrusted bytes: either the input itself, or a well-formed stored
// layout (indexes, path tree, labels, families, sets) with the input's edits applied, so that the
// checks deep inside the record store and the tree are reached. A load either throws the archive
// exception or gives a database that walks, orders, changes and stores again, and whose stored
// form loads back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/database/database.h"
#include "model/database/fam_iterator.h"
#include "model/database/iterators.h"

using namespace layoutdb;

namespace {

// No files, registry or mount table: the same answers every run.
class QuietHost : public HostServices {
 public:
  int profileInt(const std::string& section, const std::string& entry, int def) override {
    if (section == "Advanced" && entry == "NoMFCSerialization") return format;
    return def;
  }
  std::string systemTempPath() override { return "/tmp"; }
  std::optional<VolumeSpace> volumeSpace(const std::string&) override { return VolumeSpace{4096, 1ull << 32}; }
  std::string volumeRoot(const std::string& path) override { return path.rfind("/media/", 0) == 0 ? "/media" : "/"; }
  int format = 1;
};

QuietHost& host() {
  static QuietHost h;
  return h;
}

std::vector<std::uint8_t> store(Database& db) {
  platform::MemoryArchiveStream s;
  {
    platform::CArchive ar(s, platform::CArchive::store);
    db.Serialize(ar);
  }
  return s.take();
}

bool load(Database& db, const std::uint8_t* data, std::size_t size) {
  platform::MemoryArchiveStream s(std::vector<std::uint8_t>(data, data + size));
  platform::CArchive ar(s, platform::CArchive::load);
  try {
    db.Serialize(ar);
    return true;
  } catch (const platform::CArchiveException&) {
    return false;
  }
}

struct Seed {
  std::vector<std::uint8_t> bytes;
  // The parts worth editing: everything but the unused tail of the record region.
  std::size_t headEnd = 0, tailStart = 0;
};

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

Seed makeSeed(int format) {
  host().format = format;
  int result = 0;
  Database db("SEED", result, 1);
  DNode* sub = nullptr;
  db.GetRootNode()->AddNode("\\A\\B", &sub, 1);
  db.AddFamily("UP");
  db.AddFamily("DOWN");
  db.GetFamilyAt(2)->SetPosition(-1);
  for (int i = 0; i < 12; ++i) {
    FileParams p;
    p.name = "F" + std::to_string(i);
    p.size = 1000 * i + 1;
    p.removable = i % 4 == 0;
    p.sourcePath = i % 2 ? "/home/x/" : "/media/cd/y/";
    p.volumeLabel = i % 3 ? "ONE" : "TWO";
    FNode* f = nullptr;
    (i % 2 ? sub : db.GetRootNode())->AddFile(&p, 0, &f, nullptr);
    if (i % 3 == 1) f->SetFamily(db.GetFamilyAt(1));
    if (i % 5 == 2) f->SetFamily(db.GetFamilyAt(-1));
    if (i == 3) f->SetNotDeletable(1);
    if (i == 4) f->SetFixedTrackNumber(2);
    if (i == 6) f->SetFixedLBN(900);
  }
  db.GetFile("F0")->RemoveFile();
  Seed seed;
  seed.bytes = store(db);
  host().format = 1;
  const auto& b = seed.bytes;
  for (std::size_t i = 0; i + 4 + 1048 + 122 < b.size(); ++i) {
    if (le32(b, i) == 0x80000u && le32(b, i + 20) == 122u && b[i + 4 + 1048 + 32] == 'D') {
      seed.headEnd = i + 4 + 1048 + 32 * 122;
      seed.tailStart = i + 4 + 0x80000;
      break;
    }
  }
  if (!seed.tailStart) std::abort();
  return seed;
}

void exercise(Database& db) {
  CVBTPrefs prefs;
  prefs.Goal = 1;
  db.SetVBTPrefsPtr(&prefs);
  BFAllIterator walk(db.GetRootNode());
  AllNode* e = nullptr;
  std::string s;
  while (walk.GetNext(e)) {
    if (e) e->GetCompletePathInLayout(s);
  }
  db.SetFamilyIsOKToUpdate(0);
  FamIterator order(&db, 20, 0, 0);
  std::int32_t next = 20;
  for (int n = 0; n < 10000; ++n) {
    FNode* f = order.GetNext();
    if (!f) break;
    if (!f->IsFixed()) f->SetLBN(next);
    next += 1 + (f->GetSize() & 0xFFFF) / 2048;
  }
  VolIDIterator vol(&db);
  for (int n = 0; n < 10000 && vol.GetNext(); ++n) {
  }
  for (long pos = -2; pos <= 2; ++pos) {
    if (Family* f = db.GetFamilyAt(pos)) f->GetFileAt(0);
  }
  DNode* root = db.GetRootNode();
  root->ExpandNode(1);
  if (DNode* d = root->GetFirstSubdir()) {
    FileParams p;
    p.name = "NEW";
    root->AddFile(&p, 1, nullptr, nullptr);
    d->RemoveNode();
  }
  db.SetBlockSize(512);
  db.SetFileSizeLimit(3000);
  db.SetVBTPrefsPtr(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HostServices::set(&host());
  static const Seed seeds[2] = {makeSeed(0), makeSeed(1)};
  if (size == 0) return 0;
  std::vector<std::uint8_t> input;
  if (data[0] & 1) {
    // Edits of a stored layout: (offset, value) pairs of 4 + 1 bytes.
    const int format = (data[0] >> 1) & 1;
    const Seed& seed = seeds[format];
    input = seed.bytes;
    host().format = format;
    const std::size_t tail = input.size() - seed.tailStart;
    for (std::size_t i = 1; i + 5 <= size; i += 5) {
      std::uint32_t at;
      std::memcpy(&at, data + i, 4);
      at %= static_cast<std::uint32_t>(seed.headEnd + tail);
      input[at < seed.headEnd ? at : seed.tailStart + (at - seed.headEnd)] = data[i + 4];
    }
  } else {
    input.assign(data + 1, data + size);
  }
  Database db;
  if (load(db, input.data(), input.size())) {
    const auto first = store(db);
    Database again;
    if (!load(again, first.data(), first.size())) std::abort();
    if (store(again) != first) std::abort();
    exercise(db);
    store(db);
  }
  host().format = 1;
  return 0;
}
