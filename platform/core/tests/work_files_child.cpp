// A run of the suite for work_files_test: makes its work files, says "ready" on its output and
// waits to be killed. "save <target>": a save left before its rename; "note <file>": a work file;
// "folder <parent>": a work folder with files, a folder and a link to "<parent>/../outside.txt" inside.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
  } else if (mode == "folder") {
    const std::filesystem::path folder = platform::MakeWorkFolder(argv[2], "JACKET");
    if (folder.empty()) return 1;
    std::filesystem::create_directories(folder / "sub" / "deeper");
    std::ofstream(folder / "JACKET.BMP") << "work";
    std::ofstream(folder / "sub" / "deeper" / "SCR0001.TMP") << "work";
    std::filesystem::create_symlink(std::filesystem::path(argv[2]) / ".." / "outside.txt", folder / "sub" / "link");
  } else {
    std::ofstream(argv[2]) << "work";
    platform::NoteWorkFile(argv[2]);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
