// Loads a layout's generator settings (the generator's part of a layout file) from arbitrary
// bytes. A load either ends in CArchiveException or leaves settings a generation can use: a block
// size that divides a 2048-byte sector and a data mode the generators know. What loads stores,
// loads and stores again to the same bytes.
//
// Input whose first byte is odd is taken as edits to a valid sample (16-bit offset, xor), so that
// even the plain random driver reaches the block size and data mode; other input loads as is.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/database/database.h"
#include "platform/core/archive.h"
#include "plugins/isogen/iso_file_sys.h"

using namespace fsgen::isogen;

namespace {

std::vector<std::uint8_t> storeSettings(IsoFileSys& fs) {
  platform::MemoryArchiveStream s;
  {
    platform::CArchive ar(s, platform::CArchive::store);
    fs.Serialize(ar);
  }
  return s.take();
}

bool loadSettings(IsoFileSys& fs, std::vector<std::uint8_t> bytes) {
  platform::MemoryArchiveStream s(std::move(bytes));
  platform::CArchive ar(s, platform::CArchive::load);
  try {
    fs.Serialize(ar);
  } catch (const platform::CArchiveException&) {
    return false;
  }
  return true;
}

const std::vector<std::uint8_t>& sample() {
  static const std::vector<std::uint8_t> bytes = [] {
    IsoFileSys fs;
    fs.container().SetVolumeLabelA("SAMPLE");
    fs.container().SetPubId("PUBLISHER");
    fs.container().SetLogicalBlockSize(1024);
    fs.container().SetDataMode(fsgen::kMode1);
    return storeSettings(fs);
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> input;
  if (size > 0 && (data[0] & 1)) {
    input = sample();
    for (std::size_t i = 1; i + 3 <= size; i += 3) {
      const std::size_t at = (data[i] | data[i + 1] << 8) % input.size();
      input[at] ^= data[i + 2];
    }
  } else {
    input.assign(data, data + size);
  }

  int made = 0;
  layoutdb::Database db("FUZZ.TMP", made, 1);
  if (made != 1) return 0;
  IsoFileSys fs(&db, nullptr, true, 18);
  if (!loadSettings(fs, input)) return 0;
  const IsoPropertyContainer& c = fs.container();
  const std::uint32_t blockSize = c.GetLogicalBlockSize();
  if (blockSize == 0 || 2048 % blockSize != 0 || c.GetDataMode() < fsgen::kMode1 ||
      c.GetDataMode() > fsgen::kMode2Mixed)
    std::abort();
  (void)fs.EstimateFileSysSize();

  const std::vector<std::uint8_t> once = storeSettings(fs);
  IsoFileSys again(&db, nullptr, true, 18);
  if (!loadSettings(again, once)) std::abort();
  if (storeSettings(again) != once) std::abort();
  return 0;
}
