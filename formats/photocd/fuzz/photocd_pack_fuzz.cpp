// Image and overview packs from arbitrary bytes. A first byte of 'A' lays the rest over a pack with
// zero planes and decodes its 4Base residuals (slow, so only then); otherwise the bytes are read
// as they are, as an image pack at a small resolution and as an overview pack.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/photocd/photocd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int pick = data[0];
  ++data, --size;
  std::vector<std::uint8_t> dib;
  if (pick == 'A') {
    // The head and the 4Base residuals come from the input, the planes stay zero.
    std::vector<std::uint8_t> b(388 * 0x800, 0);
    std::memcpy(b.data(), data, std::min<std::size_t>(size, 0x1000));
    std::memcpy(&b[0x800], "PCD_IPI", 7);
    if (size > 0x1000) b.insert(b.end(), data + 0x1000, data + size);
    std::unique_ptr<photocd::ImagePack> pack;
    if (photocd::ImagePack::FromBytes(std::move(b), &pack) == photocd::kOk) {
      pack->SetResolution(4);
      if (pack->Decode(&dib) == photocd::kOk && dib.size() < 40) std::abort();
    }
    return 0;
  }
  {
    std::vector<std::uint8_t> b(data, data + size);
    std::unique_ptr<photocd::OverviewPack> ov;
    if (photocd::OverviewPack::FromBytes(b, &ov) == photocd::kOk) {
      ov->SetResolution(pick & 4 ? 0 : 1);
      for (int i = 1; i <= ov->ImageCount() && i < 4; ++i)
        if (ov->SelectImage(i) != photocd::kOk || ov->Read(&dib) != photocd::kOk) std::abort();
    }
  }
  std::unique_ptr<photocd::ImagePack> raw;
  if (photocd::ImagePack::FromBytes(std::vector<std::uint8_t>(data, data + size), &raw) == photocd::kOk) {
    raw->SetResolution(1 + pick % 2);
    raw->SetFormat(pick & 2 ? photocd::kFormatPalette : photocd::kFormatRgb);
    raw->Decode(&dib);
  }
  return 0;
}
