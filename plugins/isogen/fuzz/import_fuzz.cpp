// Imports a recorded session whose path table and directory records are corrupted by the input.
// The input's bytes are XORed over a valid session (so zeros keep it valid): byte 0 picks the
// logical block size and whether bytes 1-8 change the descriptor's path-table size and location;
// the rest is split between the type L path table and the directory area. The import must refuse
// or import, never crash, read outside its buffers or run without bound. No user-interface
// service is installed, so its messages go unanswered.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/database/database.h"
#include "model/device/image_read_device.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/tests/session_fixture.h"

using namespace fsgen::isogen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t control = size ? data[0] : 0;
  static const std::uint16_t kSizes[4] = {2048, 1024, 512, 2048};
  const std::uint16_t lbs = kSizes[control & 3];

  fsgen::testing::SessionFixture fx(control & 0x80 ? 40 : 0, lbs);
  const int a = fx.addDir(1, "A");
  const int b = fx.addDir(a, "B");
  const int c = fx.addDir(1, "C");
  for (int i = 0; i < 40; ++i) fx.addFile(1, "F" + std::to_string(i) + ".TXT;1", 10 + i);
  fx.addFile(b, "DEEP.DAT;1", 3000);
  fx.addFile(c, "X.;1", 1);
  std::vector<std::uint8_t> disc = fx.build();

  fsgen::testing::xorFuzzInput(fx, disc, fx.descriptorAt(), data, size);

  int result = 0;
  layoutdb::Database db("FUZZ.TMP", result, 1);
  if (result != 1) return 0;
  IsoFileSys fs(&db, nullptr, true, 18);
  fs.container().SetDataMode(fsgen::kMode1);
  device::ImageReadDevice device(std::move(disc));
  (void)fs.ImportFileSystem(nullptr, control & 0x80 ? 40 : 0, &device);
  return 0;
}
