// A table file and its tag list from arbitrary bytes: opening either is refused or gives a table
// whose every record and field reads within the file, whose tags seek, and whose writes work.
// Input: two bytes of table length (little-endian), the table's bytes, the tag list's text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "formats/xbase/table.h"

namespace {

// An in-memory file reachable by path, so the code under test opens it as it opens any file.
struct MemFile {
  int fd;
  explicit MemFile(const std::uint8_t* data, std::size_t n) : fd(memfd_create("xbase", MFD_CLOEXEC)) {
    if (fd >= 0 && n > 0 && ::write(fd, data, n) != static_cast<ssize_t>(n)) {
    }
  }
  ~MemFile() {
    if (fd >= 0) ::close(fd);
  }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t tableLength = data[0] | data[1] << 8;
  if (tableLength > size - 2) tableLength = size - 2;
  MemFile dbf(data + 2, tableLength);
  MemFile cdx(data + 2 + tableLength, size - 2 - tableLength);
  if (dbf.fd < 0 || cdx.fd < 0) return 0;
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(dbf.path(), t).isOk()) return 0;
  std::size_t sum = 0;
  for (std::uint32_t n = 1; n <= t->recordCount() && n <= 4096; ++n) {
    if (!t->go(n).isOk()) break;
    for (std::size_t f = 0; f < t->fields().size(); ++f) {
      sum += t->raw(static_cast<int>(f)).size() + t->text(static_cast<int>(f)).size();
      sum += static_cast<std::size_t>(t->number(static_cast<int>(f)) & 1);
    }
  }
  if (t->openIndex(cdx.path()).isOk()) {
    for (std::size_t i = 0; i < t->index()->size(); ++i) {
      (void)t->selectTag(t->index()->def(i).name);
      (void)t->seek("");
      (void)t->seek("A");
    }
    // Writes keep the tags in step.
    t->blank();
    (void)t->assign(0, "fuzz");
    if (t->append().isOk()) (void)t->remove();
  }
  return sum == static_cast<std::size_t>(-1);
}
