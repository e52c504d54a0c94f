#pragma once
// Helpers for the database tests: record images, archive round trips, a fixed host.
#include <cstdint>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "model/database/host_services.h"
#include "model/database/record_format.h"
#include "platform/core/archive.h"

namespace dbtest {

using Bytes = std::vector<std::uint8_t>;

layoutdb::rec::Image makeImage(char type, int parent, const std::string& name, int volume = 0, int size = 0);

// Stores an object (its Serialize called directly) into bytes.
template <class T>
Bytes store(T& obj) {
  platform::MemoryArchiveStream s;
  {
    platform::CArchive ar(s, platform::CArchive::store);
    obj.Serialize(ar);
  }
  return s.take();
}
template <class T>
void load(T& obj, const Bytes& bytes) {
  platform::MemoryArchiveStream s(bytes);
  platform::CArchive ar(s, platform::CArchive::load);
  obj.Serialize(ar);
}

inline std::uint32_t le32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
inline void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
// Offset of the first occurrence of `needle` at or after `from`; npos when absent.
std::size_t find(const Bytes& hay, const std::string& needle, std::size_t from = 0);

// A host with fixed answers that tests set directly.
class FakeHost : public layoutdb::HostServices {
 public:
  std::map<std::string, int> ints;                         // "Section/Entry" -> value
  std::map<std::string, std::string> strings;              // "Section/Entry" -> value
  std::map<std::string, layoutdb::TransferRateKey> rates;  // drive -> key
  std::map<std::string, std::string> volumes;              // path prefix -> drive string
  bool realVolumes = false;                                // volumeRoot as the machine's mounts say
  std::string tempDir = "/faketmp";
  std::optional<layoutdb::VolumeSpace> space = layoutdb::VolumeSpace{4096, 1ull << 40};
  int rateOpens = 0;

  int profileInt(const std::string& section, const std::string& entry, int def) override;
  std::string profileString(const std::string& section, const std::string& entry, const std::string& def) override;
  bool writeProfileInt(const std::string& section, const std::string& entry, int value) override;
  std::optional<layoutdb::TransferRateKey> transferRates(const std::string& drive) override;
  std::string userTempSetting() override { return {}; }
  std::string systemTempPath() override { return tempDir; }
  std::optional<layoutdb::VolumeSpace> volumeSpace(const std::string&) override { return space; }
  std::string volumeRoot(const std::string& path) override;
};

// Installs a FakeHost for the life of the object (and unsets TEMP so the fake's folder counts).
class ScopedHost {
 public:
  ScopedHost();
  ~ScopedHost();
  FakeHost host;

 private:
  std::string oldTemp_;
  bool hadTemp_ = false;
};

}  // namespace dbtest

#include "model/database/database.h"

namespace dbtest {

// A database with a fake host: `db` is new and empty; helpers add files and directories.
class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  layoutdb::DNode* root() { return db->GetRootNode(); }
  layoutdb::DNode* dir(layoutdb::DNode* parent, const std::string& name);
  layoutdb::FNode* file(layoutdb::DNode* parent, const std::string& name, int size = 1000, bool removable = false,
                        const std::string& source = "/src/", const std::string& label = "VOL");
  // Names of the directory's cached files, in cache order.
  std::vector<std::string> fileNames(layoutdb::DNode* dir);
  std::vector<std::string> subdirNames(layoutdb::DNode* dir);
  // A fresh database loaded from `bytes`.
  std::unique_ptr<layoutdb::Database> reload(const Bytes& bytes);

  std::unique_ptr<ScopedHost> host;
  std::unique_ptr<layoutdb::Database> db;
};

}  // namespace dbtest
