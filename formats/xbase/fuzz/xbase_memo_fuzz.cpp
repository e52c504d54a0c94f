// A table and its memo file from arbitrary bytes: every memo read is refused or lies within the
// memo file and the limit asked for. Input: two bytes of table length (little-endian), the
// table's bytes, the memo file's bytes (the .fpt or .dbt file beside the table, as its version
// byte asks).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/xbase/table.h"
#include "platform/core/testing/fuzz_scratch.h"

namespace {

// The table and memo files: names in a folder of this process that link to in-memory files, so
// each run only rewrites memory.
struct Files {
  platform::testing::ScratchFolder dir{"xbase_memo_fuzz"};
  int table = -1, fox = -1, dbase = -1;
  Files() {
    if (!dir.ok()) return;
    table = link("t.dbf"), fox = link("t.fpt"), dbase = link("t.dbt");
  }
  int link(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    std::error_code ec;
    std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(fd), dir / name, ec);
    return fd;
  }
};

void put(int fd, const std::uint8_t* data, std::size_t n) {
  if (ftruncate(fd, 0) != 0) return;
  if (n && ::pwrite(fd, data, n, 0) != static_cast<ssize_t>(n)) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t tableLength = data[0] | data[1] << 8;
  if (tableLength > size - 2) tableLength = size - 2;
  const std::size_t memoLength = size - 2 - tableLength;
  // Only tables with memo files are of interest here (the table fuzzer covers the rest).
  if (tableLength < 33) return 0;
  const std::uint8_t version = data[2];
  const bool fox = version == 0xF5 || version == 0x30;
  if (!fox && version != 0x83 && version != 0x8B) return 0;
  static Files files;
  if (files.table < 0 || files.fox < 0 || files.dbase < 0) return 0;
  put(files.table, data + 2, tableLength);
  put(fox ? files.fox : files.dbase, data + 2 + tableLength, memoLength);
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(files.dir / "t.dbf", t).isOk()) return 0;
  std::vector<std::uint8_t> memo;
  for (std::uint32_t n = 1; n <= t->recordCount() && n <= 256; ++n) {
    if (!t->go(n).isOk()) break;
    for (std::size_t f = 0; f < t->fields().size(); ++f) {
      if (t->fields()[f].type != 'M') continue;
      if (t->memo(static_cast<int>(f), memo, 4096).isOk() && (memo.size() > 4096 || memo.size() > memoLength))
        std::abort();
    }
  }
  return 0;
}
