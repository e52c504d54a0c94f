// Imports a recorded Joliet session whose descriptor, path table and directory records are
// corrupted by the input. The session is built in memory with UCS-2 identifiers and a
// supplementary descriptor that names Joliet level 3; the input's bytes are XORed over it (zeros
// keep it valid): byte 0 picks the logical block size and session start and whether bytes 1-8
// change the descriptor's path-table size and location; the rest is split between the type L path
// table and the directory area. The import must refuse or import, never crash, read outside its
// buffers or run without bound. No user-interface service is installed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/database/database.h"
#include "model/device/image_read_device.h"
#include "plugins/isogen/tests/session_fixture.h"
#include "plugins/joliet/joliet_file_sys.h"

using namespace fsgen::isogen;

namespace {

std::string ucs2(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{'\0', c};
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t control = size ? data[0] : 0;
  static const std::uint16_t kSizes[4] = {2048, 1024, 512, 2048};
  const std::uint16_t lbs = kSizes[control & 3];
  const std::uint32_t start = control & 0x80 ? 40 : 0;

  fsgen::testing::SessionFixture fx(start, lbs);
  fx.extra = fsgen::testing::SessionFixture::Extra::joliet;
  const int a = fx.addDir(1, ucs2("Alpha"));
  const int b = fx.addDir(a, ucs2("Beta dir"));
  const int c = fx.addDir(1, ucs2("C"));
  for (int i = 0; i < 30; ++i) fx.addFile(1, ucs2("File " + std::to_string(i) + ".txt;1"), 10 + i);
  fx.addFile(b, ucs2("deep.dat;1"), 3000);
  fx.addFile(c, ucs2("x.;1"), 1);
  std::vector<std::uint8_t> disc = fx.build();
  // The supplementary descriptor describes the same hierarchy, as Joliet level 3.
  const std::size_t pvd = fx.descriptorAt(), svd = pvd + 2048;
  std::copy_n(disc.begin() + static_cast<std::ptrdiff_t>(pvd), 2048, disc.begin() + static_cast<std::ptrdiff_t>(svd));
  disc[svd] = 2;
  std::memset(&disc[svd + 88], 0, 32);
  std::memcpy(&disc[svd + 88], "%/E", 3);

  fsgen::testing::xorFuzzInput(fx, disc, svd, data, size);

  int result = 0;
  layoutdb::Database db("FUZZ.TMP", result, 1);
  if (result != 1) return 0;
  fsgen::CFileSystemProperties* container = nullptr;
  std::unique_ptr<fsgen::joliet::JolietFileSys> fs(
      static_cast<fsgen::joliet::JolietFileSys*>(fsgen::joliet::initializeFileSystem(&db, &container, 18)));
  if (!fs) return 0;
  fs->jolietContainer().SetDataMode(fsgen::kMode1);
  device::ImageReadDevice device(std::move(disc));
  (void)fs->ImportFileSystem(nullptr, start, &device);
  return 0;
}
