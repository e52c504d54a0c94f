/*
 * Builds ffmpeg argument vectors for stills and script jobs and runs such a vector as a child
 * process with a time limit. A refused request becomes an empty vector, which Run turns into
 * false, so callers can pass the result straight on. For a script job, ReadScript first yields the
 * stream path, and an empty path is refused again when the arguments are built.
 */
#include "mpegserver/encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace mpegserver {

namespace {
constexpr std::size_t kScriptLimit = 4096;

// A NUL inside the path would cut the argument short once it is passed as a C string.
bool usablePath(const std::string& p) { return !p.empty() && p.front() == '/' && p.find('\0') == std::string::npos; }
std::string url(const std::string& p) { return "file:" + p; }
}  // namespace

std::optional<StillSize> SizeOfKind(int kind) {
  switch (kind) {
    case 6: return StillSize{352, 240};
    case 8: return StillSize{704, 480};
    case 4: return StillSize{352, 288};
    default: return std::nullopt;
  }
}

// Kind 6, for example, yields the filter "scale=352:240,setsar=1"; an unknown kind or a path that
// is not absolute yields an empty vector.
std::vector<std::string> ConversionArguments(int kind, const std::string& input, const std::string& output) {
  const auto size = SizeOfKind(kind);
  if (!size || !usablePath(input) || !usablePath(output)) return {};
  return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", url(input), "-frames:v", "1",
          "-vf", "scale=" + std::to_string(size->width) + ":" + std::to_string(size->height) + ",setsar=1",
          "-pix_fmt", "yuv420p", "-r", "30", "-c:v", "mpeg1video", "-q:v", "2", "-f", "mpeg1video", url(output)};
}

std::vector<std::string> ScriptArguments(const std::string& stream, const std::string& output) {
  if (!usablePath(stream) || !usablePath(output)) return {};
  return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "mpegvideo", "-r", "30",
          "-i", url(stream), "-c:v", "copy", "-f", "vcd", "-packetsize", "2324", url(output)};
}

std::string ReadScript(const std::string& script) {
  std::ifstream in(script, std::ios::binary);
  if (!in) return {};
  // One byte beyond the limit is requested so that an oversized file shows itself: 4096 bytes
  // pass, while a longer file fills 4097 and is refused.
  std::string text(kScriptLimit + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(std::size_t(in.gcount()));
  if (text.size() > kScriptLimit) return {};
  // Without a newline, find gives npos and the whole text is the line; a carriage return from a
  // CRLF ending is removed next.
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return usablePath(line) ? line : std::string();
}

bool Run(const std::vector<std::string>& argv, int timeoutSeconds) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  // The pointers borrow the strings in argv, which must stay unchanged until the spawn call
  // returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return false;
    // After the kill, a blocking wait collects the child so that no zombie process remains.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child ended by a signal counts as a failure, whatever its status bits hold.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace mpegserver
