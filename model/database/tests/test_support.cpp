/*
 * Builds record images and gives database tests a host whose answers come from maps instead of the
 * machine. ScopedHost installs that host and hides TEMP for its lifetime, and DbFixture keeps one
 * around the database it creates for each test. The order matters: the host is in place before the
 * database is built and is removed after the database is gone. The fixture's helpers report
 * failures without stopping, so a test may receive a null node.
 */
#include "test_support.h"

#include <cstdlib>

namespace dbtest {

// The image starts zeroed, so bytes not set here are 0. The size is stored big-endian, unlike the
// parent and the volume: 0x01020304 becomes the bytes 1, 2, 3, 4.
layoutdb::rec::Image makeImage(char type, int parent, const std::string& name, int volume, int size) {
  layoutdb::rec::Image r{};
  layoutdb::rec::putLe32(r.data() + layoutdb::rec::kParent, parent);
  r[layoutdb::rec::kType] = static_cast<std::uint8_t>(type);
  layoutdb::rec::putName(r.data(), name);
  layoutdb::rec::putLe32(r.data() + layoutdb::rec::kVolLabel, volume);
  layoutdb::rec::putBe32(r.data() + layoutdb::rec::kSize, size);
  return r;
}

std::size_t find(const Bytes& hay, const std::string& needle, std::size_t from) {
  // Adding the needle's length to i, rather than subtracting it from the size, avoids unsigned
  // wraparound when the needle is longer than the data.
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(i),
                   [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }))
      return i;
  return std::string::npos;
}

int FakeHost::profileInt(const std::string& section, const std::string& entry, int def) {
  auto it = ints.find(section + "/" + entry);
  return it == ints.end() ? def : it->second;
}
std::string FakeHost::profileString(const std::string& section, const std::string& entry, const std::string& def) {
  auto it = strings.find(section + "/" + entry);
  return it == strings.end() ? def : it->second;
}
bool FakeHost::writeProfileInt(const std::string& section, const std::string& entry, int value) {
  // Goes into the map that profileInt reads, so a saved value is seen by the next read and tests
  // can count what was written.
  ints[section + "/" + entry] = value;
  return true;
}
std::optional<layoutdb::TransferRateKey> FakeHost::transferRates(const std::string& drive) {
  // Counted before the lookup, so requests for unknown drives count too.
  ++rateOpens;
  auto it = rates.find(drive);
  if (it == rates.end()) return std::nullopt;
  return it->second;
}
// The longest matching prefix wins: with "/a" and "/a/b" in the map, "/a/b/c" gets the drive of
// "/a/b". Without a match the answer is "/".
std::string FakeHost::volumeRoot(const std::string& path) {
  if (realVolumes) return HostServices::volumeRoot(path);
  std::string best;
  for (const auto& [prefix, drive] : volumes)
    if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= best.size()) best = prefix;
  return best.empty() ? "/" : volumes[best];
}

ScopedHost::ScopedHost() {
  if (const char* t = std::getenv("TEMP")) {
    // Kept apart from the text so that a TEMP that was set but empty is restored as empty, not
    // left unset.
    hadTemp_ = true;
    oldTemp_ = t;
  }
  unsetenv("TEMP");
  layoutdb::HostServices::set(&host);
}
ScopedHost::~ScopedHost() {
  // Withdraws the pointer before the host member is destroyed. An earlier host is not put back, so
  // these objects must not be nested.
  layoutdb::HostServices::set(nullptr);
  if (hadTemp_) setenv("TEMP", oldTemp_.c_str(), 1);
}

}  // namespace dbtest

namespace dbtest {

void DbFixture::SetUp() {
  host = std::make_unique<ScopedHost>();
  int result = 0;
  db = std::make_unique<layoutdb::Database>("LAYOUT.TMP", result, 1);
  ASSERT_EQ(result, 1);
}

void DbFixture::TearDown() {
  // The database goes first, while the fake host is still installed.
  db.reset();
  host.reset();
}

layoutdb::DNode* DbFixture::dir(layoutdb::DNode* parent, const std::string& name) {
  layoutdb::DNode* out = nullptr;
  // ASSERT cannot be used in a function that returns a value, so on failure the test goes on.
  EXPECT_TRUE(parent->AddNode(name, &out, 1000)) << name;
  return out;
}

layoutdb::FNode* DbFixture::file(layoutdb::DNode* parent, const std::string& name, int size, bool removable,
                                 const std::string& source, const std::string& label) {
  layoutdb::FileParams p;
  p.name = name;
  p.size = size;
  p.time = 5000;
  p.removable = removable;
  p.sourcePath = source;
  p.volumeLabel = label;
  layoutdb::FNode* out = nullptr;
  EXPECT_TRUE(parent->AddFile(&p, 0, &out, nullptr)) << name;
  return out;
}

std::vector<std::string> DbFixture::fileNames(layoutdb::DNode* d) {
  std::vector<std::string> out;
  for (int i = 0; i < d->GetFileCount(); ++i) out.push_back(d->GetFileAt(i)->GetName());
  return out;
}

std::vector<std::string> DbFixture::subdirNames(layoutdb::DNode* d) {
  std::vector<std::string> out;
  for (layoutdb::DNode* s = d->GetFirstSubdir(); s; s = s->GetNextSibling()) out.push_back(s->GetName());
  return out;
}

// The new database is separate from db, and an exception from loading passes through to the test.
std::unique_ptr<layoutdb::Database> DbFixture::reload(const Bytes& bytes) {
  auto fresh = std::make_unique<layoutdb::Database>();
  load(*fresh, bytes);
  return fresh;
}

}  // namespace dbtest
