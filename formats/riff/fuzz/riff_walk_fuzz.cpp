// The RIFF reader on arbitrary bytes: walks every chunk depth first and reads its data. No crash,
// and every chunk it steps into lies inside its parent.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/riff/riff_file.h"

using namespace riff;

namespace {

void walk(RiffFile& f, std::uint64_t parentEnd, int depth) {
  for (int n = 0; n < 64; ++n) {
    ChunkInfo c;
    if (!f.descend(&c).isOk()) return;
    if (c.end() > parentEnd || c.dataOffset < 8) std::abort();
    if (c.isList() && depth < 16) {
      walk(f, c.end(), depth + 1);
    } else {
      std::vector<std::uint8_t> data;
      if (f.readRest(data).isOk() && data.size() > c.size) std::abort();
    }
    if (!f.ascend().isOk()) std::abort();
    if (f.tell() > parentEnd) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RiffFile f(std::make_unique<MemoryStream>(std::vector<std::uint8_t>(data, data + size), false));
  walk(f, size, 0);
  return 0;
}
