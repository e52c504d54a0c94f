// The scan strip writer fed random image information and strips: whatever the strips claim,
// the file keeps exactly the size its header announces, and no write lands outside it.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/jewel/jewel_scan.h"

using namespace discforge::jewel;

namespace {
struct Input {
  const std::uint8_t* p;
  std::size_t n;
  // Reads little-endian, so bytes 34 12 give 0x1234. When the input runs out the missing bytes
  // count as zero.
  std::uint32_t take(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes && n; ++i, ++p, --n) v |= std::uint32_t(*p) << (8 * i);
    return v;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const int bits[] = {1, 4, 8, 24};
  const int bpp = bits[in.take(1) % 4];
  // Width runs from 1 to 256 and height from 1 to 64, so neither is ever zero.
  const std::int64_t width = in.take(1) + 1, height = in.take(1) % 64 + 1;
  // At 24 bits no byte is consumed for the colour count.
  const std::uint32_t colours = bpp == 24 ? 0 : std::min<std::uint32_t>(in.take(1), 256);
  const auto r = ScanRowBytes(bpp, width);
  if (!r) std::abort();
  const int fd = memfd_create("strips", MFD_CLOEXEC);
  if (fd < 0) return 0;
  ScanStripWriter writer;
  if (!writer.Reset(fd, static_cast<std::uint32_t>(*r), static_cast<std::uint32_t>(height), colours, bpp == 24,
                    static_cast<std::uint32_t>(width))) {
    close(fd);
    return 0;
  }
  // 54 bytes of headers, four per colour, then the rows: 3 colours and 2 rows of 8 bytes give 82.
  const std::uint64_t expected = 54 + 4 * std::uint64_t(colours) + *r * std::uint64_t(height);
  // Each pass consumes at least one byte, so the loop ends.
  while (in.n) {
    const std::size_t bufferSize = in.take(2) % 4096;
    const std::uint64_t claimed = in.take(2) % 5000;
    std::vector<std::uint8_t> buffer(bufferSize);
    for (auto& b : buffer) b = static_cast<std::uint8_t>(in.take(1));
    const bool ok = writer.Write(buffer, claimed);
    // Write must accept a strip exactly when its claimed length fits the buffer; claims up to 4999
    // against buffers up to 4095 reach both outcomes.
    if (ok != (claimed <= bufferSize)) std::abort();
  }
  writer.Finish();
  struct stat st {};
  if (fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != expected) std::abort();
  if (writer.rowsWritten() > height) std::abort();
  close(fd);
  return 0;
}
