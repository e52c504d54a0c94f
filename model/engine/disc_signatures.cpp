/*
 * Keeps one table of disc records for the whole process and lets callers look up, add, clear and
 * archive them. The table is built on first use, and every access holds its lock from start to
 * end. Lookups hand out copies, so a result stays usable after the table changes.
 */
#include "model/engine/disc_signatures.h"

#include <memory>
#include <mutex>
#include <vector>

#include "model/engine/ob_array.h"

namespace engine {

using platform::CArchive;
using platform::CObject;
IMPLEMENT_SERIAL(CDSig, CObject, 0)

void CDSig::Serialize(CArchive& ar) {
  // Both branches must name the fields in the same order, because the archive is read back in the
  // order it was written.
  if (ar.IsStoring())
    ar << signature << artist << title;
  else
    ar >> signature >> artist >> title;
}

namespace {

struct Table {
  std::mutex lock;
  std::vector<std::unique_ptr<CDSig>> entries;  // guarded by lock
};
Table& table() {
  static Table t;
  return t;
}

}  // namespace

std::optional<DiscSignatureEntry> FindDiscSignature(std::uint32_t signature) {
  Table& t = table();
  std::scoped_lock guard(t.lock);
  for (const auto& e : t.entries)
    if (e->signature == signature) return DiscSignatureEntry{e->signature, e->artist, e->title};
  return std::nullopt;
}

void RegisterDiscSignature(std::uint32_t signature, const std::string& artist, const std::string& title) {
  Table& t = table();
  std::scoped_lock guard(t.lock);
  for (auto& e : t.entries) {
    if (e->signature != signature) continue;
    // With artist "A" and an empty title, a known entry keeps both of its old texts, so a pair is
    // never half replaced.
    if (!artist.empty() && !title.empty()) {
      e->artist = artist;
      e->title = title;
    }
    return;
  }
  auto e = std::make_unique<CDSig>();
  e->signature = signature;
  e->artist = artist;
  e->title = title;
  t.entries.push_back(std::move(e));
}

void ClearDiscSignatures() {
  Table& t = table();
  std::scoped_lock guard(t.lock);
  t.entries.clear();
}

void SerializeDiscSignatures(CArchive& ar) {
  Table& t = table();
  std::scoped_lock guard(t.lock);
  SerializeOwnedArray(ar, t.entries);
}

}  // namespace engine
