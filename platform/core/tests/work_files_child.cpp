// A run of the suite for work_files_test: makes its work files, says "ready" on its output and
// waits to be killed. "save <target>": a save left before its rename; "note <file>": a work file;
// "folder <parent>": a work folder with files, a folder and a link to "<parent>/../outside.txt" inside.
// "save-killed <target>": says "ready", then saves and is killed (SIGKILL) by a thread of its own
// the moment the save's temporary file has a name in the target's folder.
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <thread>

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
  if (mode == "save-killed") {
    const std::filesystem::path target = argv[2];
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, target.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) < 0) return 1;
    std::thread([watch] {
      alignas(inotify_event) char buf[4096];
      if (::read(watch, buf, sizeof buf) > 0) ::kill(::getpid(), SIGKILL);
    }).detach();
    std::printf("ready\n");
    std::fflush(stdout);
    save.emplace(target);
    for (;;) ::pause();
  }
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
