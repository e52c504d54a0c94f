// A run of the suite for work_files_test: makes its work files, says "ready" on its output and
// waits to be killed. "save <target>": a save left before its rename; "note <file>": a work file.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "platform/core/atomic_file.h"
#include "platform/core/work_files.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  std::optional<platform::AtomicFile> save;
  if (mode == "save") {
    save.emplace(argv[2]);
    if (!save->write("partial", 7).isOk()) return 1;
  } else {
    std::ofstream(argv[2]) << "work";
    platform::NoteWorkFile(argv[2]);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
