// The disk test's large-file read of FILE, as the test reads it (unbuffered, READBUF bytes a read).
// Usage: systests_disk_rate FILE [READBUF]; prints the bytes read and the KB/s.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "apps/discforge/recording_ui/system_tests.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [READBUF]\n", argv[0]);
    return 2;
  }
  struct stat st {};
  if (::stat(argv[1], &st) != 0 || st.st_size > 0xFFFFFFFFll) {
    std::fprintf(stderr, "%s: not a file under 4 GB\n", argv[1]);
    return 2;
  }
  const auto readBuffer = std::uint32_t(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1u << 20);
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = recording::ui::ReadLargeFile(argv[1], std::uint32_t(st.st_size), readBuffer, true);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!ok) {
    std::fprintf(stderr, "read failed\n");
    return 1;
  }
  std::printf("%lld bytes in %.3f s: %.0f KB/s\n", static_cast<long long>(st.st_size), s, st.st_size / 1024.0 / s);
  return 0;
}
