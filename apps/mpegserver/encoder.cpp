/*
 * Builds ffmpeg command lines for Video CD material and runs them with a time limit. The builders
 * only check their input and return the arguments; they return an empty list for anything they
 * refuse, and Run takes an empty list as failure, so a caller can pass the result straight on.
 * Files are named by absolute path with a "file:" prefix, which Run relies on to find the inputs
 * and check them before it starts the program. While the program runs, its two output pipes feed a
 * ProgressMeter, whose percentage goes to the caller's callback.
 */
#include "apps/mpegserver/encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "apps/mpegserver/progress.h"
#include "formats/clipserve/job_script.h"
#include "platform/core/files.h"

extern char** environ;

namespace mpegserver {

namespace {

// A zero byte is refused because the arguments are passed as C strings, which would end there and
// name another file.
bool usablePath(const std::string& p) { return !p.empty() && p.front() == '/' && p.find('\0') == std::string::npos; }
// The prefix keeps ffmpeg from taking a path with a colon in it for another protocol.
// InputsAreRegularFiles looks for the same prefix.
std::string url(const std::string& p) { return "file:" + p; }

// ffmpeg must neither read standard input nor stop to ask before it overwrites an output.
std::vector<std::string> head() { return {"ffmpeg", "-nostdin", "-hide_banner", "-y"}; }

void append(std::vector<std::string>& to, std::initializer_list<std::string> more) { to.insert(to.end(), more); }

// Video CD's program stream: 2324-byte packs at 1411200 bit/s (mux rate 3528).
void appendVcdMux(std::vector<std::string>& argv, const std::string& output) {
  // The streams are copied, not encoded again. The mux rate counts units of 50 bytes per second:
  // 3528 * 50 * 8 = 1411200 bit/s.
  append(argv, {"-c", "copy", "-f", "vcd", "-packetsize", "2324", "-muxrate", "1411200", url(output)});
}
}  // namespace

// The last field marks a still picture, which turns the job into a single frame. Numbers without a
// case, such as 6 and 7, have no value, and the job is refused.
std::optional<VideoKind> VideoKindOf(int kind) {
  switch (kind) {
    case 1: return VideoKind{352, 240, "30000/1001", false};
    case 2: return VideoKind{352, 288, "25", false};
    case 3: return VideoKind{352, 240, "24000/1001", false};
    case 4: return VideoKind{704, 480, "30000/1001", true};
    case 5: return VideoKind{704, 576, "25", true};
    case 8: return VideoKind{352, 240, "30000/1001", true};
    case 9: return VideoKind{352, 288, "25", true};
    default: return std::nullopt;
  }
}

std::vector<std::string> VideoJobArguments(int kind, const std::string& source, const std::string& video,
                                           const std::string& audio) {
  const auto k = VideoKindOf(kind);
  if (!k || !usablePath(source) || !usablePath(video) || (!audio.empty() && !usablePath(audio))) return {};
  std::vector<std::string> argv = head();
  append(argv, {"-i", url(source), "-map", "0:v:0", "-vf",
                "scale=" + std::to_string(k->width) + ":" + std::to_string(k->height) + ",setsar=1", "-pix_fmt",
                "yuv420p", "-r", k->rate, "-c:v", "mpeg1video"});
  // A still is encoded by quality, as one frame has no bit rate to hold. For moving video the
  // buffer is in bits, 40 * 1024 * 8 = 327680, and a group of 15 pictures at 25 per second lasts
  // 0.6 seconds, like 18 at 29.97.
  if (k->still)
    append(argv, {"-frames:v", "1", "-q:v", "2"});
  else  // constant 1150 kbit/s with the 40 KB buffer of a Video CD decoder
    append(argv, {"-b:v", "1150k", "-minrate", "1150k", "-maxrate", "1150k", "-bufsize", "327680", "-g",
                  kind == 2 ? "15" : "18"});
  append(argv, {"-f", "mpeg1video", url(video)});
  // The sound is a second output of the same run, written as uncompressed samples.
  if (!audio.empty()) append(argv, {"-map", "0:a:0", "-vn", "-c:a", "pcm_s16le", "-f", "wav", url(audio)});
  return argv;
}

std::vector<std::string> AudioJobArguments(const std::string& source, const std::string& output, int kbitsPerChannel,
                                           int channels, int sampleBits) {
  static constexpr int kLayerIIRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  // The client's numbers are checked before they are multiplied: any product must be a rate.
  if ((channels != 1 && channels != 2) || sampleBits != 16 || kbitsPerChannel <= 0 || kbitsPerChannel > 384) return {};
  // The bit rate is given per channel, but the table holds totals. 112 with two channels is 224
  // and passes; 100 with two channels is 200, which is not in the table, so the list stays empty.
  const int total = kbitsPerChannel * channels;
  if (std::find(std::begin(kLayerIIRates), std::end(kLayerIIRates), total) == std::end(kLayerIIRates) ||
      !usablePath(source) || !usablePath(output))
    return {};
  std::vector<std::string> argv = head();
  append(argv,
         {"-i", url(source), "-map", "0:a:0", "-sample_fmt", "s16", "-ar", "44100", "-ac", std::to_string(channels),
          "-c:a", "mp2", "-b:a", std::to_string(total) + "k", "-f", "mp2", url(output)});
  return argv;
}

std::vector<std::string> SystemStreamArguments(const std::string& video, const std::string& audio,
                                               const std::string& output, int form) {
  if (form != 0 || !usablePath(video) || !usablePath(output) || (!audio.empty() && !usablePath(audio))) return {};
  std::vector<std::string> argv = head();
  // Options before -i apply to that input: the format is stated, not guessed from the content.
  append(argv, {"-f", "mpegvideo", "-i", url(video)});
  if (!audio.empty()) append(argv, {"-f", "mp3", "-i", url(audio)});  // the MPEG audio demuxer, all layers
  append(argv, {"-map", "0:v:0"});
  // Input 1 exists only when a sound file was added above, so both conditions must stay the same.
  if (!audio.empty()) append(argv, {"-map", "1:a:0"});
  appendVcdMux(argv, output);
  return argv;
}

// The high-resolution picture wins when the script names one. The path from the script is not
// checked here; SystemStreamArguments refuses it if it is empty or relative.
std::vector<std::string> StillJobArguments(const std::string& scriptText, const std::string& audio,
                                           const std::string& output) {
  const auto script = clipserve::ParseJobScript(scriptText);
  if (!script) return {};
  const std::string& picture = script->hiResPicture.empty() ? script->picture : script->hiResPicture;
  return SystemStreamArguments(picture, audio, output, 0);
}

std::optional<std::string> ReadScriptText(const std::string& script) {
  std::ifstream in;
  if (!platform::openRegularStream(script, in)) return std::nullopt;
  // One byte more than the limit is asked for, so that a file of exactly the limit can be told
  // from a longer one. A shorter file ends the read early, and gcount gives the true length.
  std::string text(clipserve::kMaxScriptBytes + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(std::size_t(in.gcount()));
  if (text.size() > clipserve::kMaxScriptBytes) return std::nullopt;
  return text;
}

// These numbers are not those of VideoKindOf: 8 is 704 x 480 here but 352 x 240 there, and 4 is
// 352 x 288 here but 704 x 480 there.
std::optional<StillSize> SizeOfKind(int kind) {
  switch (kind) {
    case 6: return StillSize{352, 240};
    case 8: return StillSize{704, 480};
    case 4: return StillSize{352, 288};
    default: return std::nullopt;
  }
}

std::vector<std::string> ConversionArguments(int kind, const std::string& input, const std::string& output) {
  const auto size = SizeOfKind(kind);
  if (!size || !usablePath(input) || !usablePath(output)) return {};
  return {"ffmpeg",       "-nostdin",
          "-hide_banner", "-loglevel",
          "error",        "-y",
          "-i",           url(input),
          "-frames:v",    "1",
          "-vf",          "scale=" + std::to_string(size->width) + ":" + std::to_string(size->height) + ",setsar=1",
          "-pix_fmt",     "yuv420p",
          "-r",           "30",
          "-c:v",         "mpeg1video",
          "-q:v",         "2",
          "-f",           "mpeg1video",
          url(output)};
}

// The rate stands before -i, so it times the frames of the input, which are then copied unchanged.
// Unlike appendVcdMux, this sets no mux rate.
std::vector<std::string> ScriptArguments(const std::string& stream, const std::string& output) {
  if (!usablePath(stream) || !usablePath(output)) return {};
  return {"ffmpeg",    "-nostdin", "-hide_banner", "-loglevel", "error",     "-y",   "-f",
          "mpegvideo", "-r",       "30",           "-i",        url(stream), "-c:v", "copy",
          "-f",        "vcd",      "-packetsize",  "2324",      url(output)};
}

// Only the first line counts, and it must be an absolute path. Without a line break the whole text
// is that line. A carriage return is removed, since it would otherwise become part of the file
// name.
std::string ReadScript(const std::string& script) {
  const auto text = ReadScriptText(script);
  if (!text) return {};
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return usablePath(line) ? line : std::string();
}

bool InputsAreRegularFiles(const std::vector<std::string>& argv, bool missingAllowed) {
  for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
    // Only an -i directly followed by a "file:" argument is checked; outputs are passed over. The
    // 5 below skips the prefix.
    if (argv[i] != "-i" || argv[i + 1].rfind("file:", 0) != 0) continue;
    struct stat st {};
    if (::stat(argv[i + 1].c_str() + 5, &st) != 0) {
      if (errno == ENOENT && missingAllowed) continue;
      return false;
    }
    // stat follows symbolic links, so a link to a regular file passes, while a folder, device or
    // named pipe does not.
    if (!S_ISREG(st.st_mode)) return false;
  }
  return true;
}

bool Run(const std::vector<std::string>& argvIn, int timeoutSeconds, const std::function<void(int)>& progress) {
  if (argvIn.empty() || !InputsAreRegularFiles(argvIn, false)) return false;
  // The progress options go right after the program's name, ahead of the first input, and need a
  // copy because the caller's list is constant.
  std::vector<std::string> argv = argvIn;
  // Progress lines on stdout, the log (with the input's duration) on stderr.
  if (progress) argv.insert(argv.begin() + 1, {"-progress", "pipe:1", "-nostats", "-stats_period", "0.1"});
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return false;
  }
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must not change until the program has been
  // started.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The pipe ends close themselves when the program starts, but the copies made here as 1 and 2
  // stay open. The parent closes its own write ends after the start; otherwise the reads below
  // would never see the end of the output.
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  ProgressMeter meter;
  int lastPercent = -1;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  bool late = false;
  char buffer[4096];
  // Both pipes are emptied in turn, since the program would block on a full one. The loop ends
  // when both have closed.
  while (open > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      late = true;
      break;
    }
    // The wait is at most 100 ms, so the deadline is checked even when the program prints nothing.
    if (::poll(fds, 2, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also leads to a read, because the read returning 0 is what closes the pipe and
      // counts it off. poll skips entries whose descriptor is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      const std::string_view bytes(buffer, std::size_t(n));
      i == 0 ? meter.FeedProgress(bytes) : meter.FeedLog(bytes);
    }
    // The callback runs on the thread that called Run, and only when the percentage has changed.
    if (progress && meter.Percent() != lastPercent) progress(lastPercent = meter.Percent());
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  if (late) ::kill(pid, SIGKILL);
  for (;;) {
    // The program can close its output before it exits, so it is polled every 20 ms until the
    // deadline. Once late, it has been killed and the wait may block, which also collects the
    // ended process.
    const pid_t done = ::waitpid(pid, &status, late ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      late = true;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A late run counts as failed whatever its exit status says.
  return !late && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace mpegserver
