/*
 * Runs other programs through posix_spawn. runProcess sets up pipes or /dev/null for the standard
 * streams, spawns, moves the data in exchange and only then reaps the program. startProcess spawns
 * and returns at once, leaving waitProcess to reap the program within a timeout. Both starts call
 * checkStart first, because spawnProgram reads argv[0], and spawnProgram adds its own file actions
 * after the caller's. A pid is reaped once: after waitProcess answers true, it must not be waited
 * for again.
 */
#include "platform/core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/core/unique_fd.h"

extern char** environ;

namespace platform {

namespace {

std::vector<std::string> environmentFor(const ProcessOptions& options) {
  std::vector<std::string> env;
  if (options.inheritEnvironment)
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const std::string& entry : options.environment) {
    // The name keeps its "=", so "PATH=/x" replaces "PATH=..." but leaves "PATHX=..." alone. Of
    // two entries with the same name the later one wins.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& old) { return old.compare(0, name.size(), name) == 0; });
    env.push_back(entry);
  }
  return env;
}

// The result points into `strings`, which must stay alive and unchanged while it is used; the null
// at the end closes the list, as exec expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct Pipe {
  UniqueFd read, write;
  bool open() {
    int fds[2];
    // Close-on-exec keeps these descriptors out of the program; the dup2 copies on 0 to 2 do not
    // carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

// Feeds `input` and drains the output pipes until all are closed. SIGPIPE stays blocked on this
// thread so a program that stops reading its input ends the feeding, not the caller.
void exchange(Pipe& in, Pipe& out, Pipe& err, const std::string& input, ProcessOutcome& result, bool merged) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);

  std::size_t fed = 0;
  if (input.empty()) in.write.reset();
  char buf[65536];
  for (;;) {
    pollfd fds[3];
    int n = 0;
    int outAt = -1, errAt = -1, inAt = -1;
    if (out.read.get() >= 0) {
      fds[n] = {out.read.get(), POLLIN, 0};
      outAt = n++;
    }
    if (err.read.get() >= 0) {
      fds[n] = {err.read.get(), POLLIN, 0};
      errAt = n++;
    }
    if (in.write.get() >= 0) {
      fds[n] = {in.write.get(), POLLOUT, 0};
      inAt = n++;
    }
    if (n == 0) break;
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int at, UniqueFd& fd, std::string& into) {
      // A hang-up may come without POLLIN, so it is read as well: the read then returns 0 and
      // closes this end. One read per round is enough, since poll reports again what is left.
      if (at < 0 || !(fds[at].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0)
        into.append(buf, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        fd.reset();
    };
    drain(outAt, out.read, result.output);
    drain(errAt, err.read, merged ? result.output : result.errors);
    if (inAt >= 0 && (fds[inAt].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = ::write(in.write.get(), input.data() + fed, std::min<std::size_t>(input.size() - fed, 65536));
      if (put > 0) fed += static_cast<std::size_t>(put);
      // Closing the write end is how the program sees the end of its input. A failed write, such
      // as EPIPE from a program that stopped reading, closes it too, and the output is still
      // drained.
      if ((put < 0 && errno != EINTR && errno != EAGAIN) || fed == input.size()) in.write.reset();
    }
  }

  // A SIGPIPE raised here is ours to swallow; one that was pending before is not.
  if (!sigismember(&pendingBefore, SIGPIPE)) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      timespec zero{0, 0};
      // Taken while SIGPIPE is still blocked; restoring the mask first would deliver it. The zero
      // timeout keeps this from waiting.
      sigtimedwait(&pipeSet, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Spawns the program with `actions` (to which the shared ones are added): descriptors the caller
// opened without close-on-exec stay out, the folder is changed, and the program starts with
// default signal handling and nothing blocked, whatever this thread has. The errno, or 0.
int spawnProgram(const ProcessOptions& options, posix_spawn_file_actions_t& actions, pid_t& pid) {
  // File actions run in the order they were added, so the caller's dup2 calls have copied the pipe
  // ends before everything from 3 up is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Without these flags the two signal sets above would be ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = environmentFor(options);
  std::vector<char*> argp = pointers(args), envp = pointers(env);
  const bool searchPath = options.argv[0].find('/') == std::string::npos;
  const int rc = searchPath ? ::posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data())
                            : ::posix_spawn(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  return rc;
}

// The folder is tested up front because a missing one would make the spawn fail with ENOENT, which
// runProcess reports as a missing program.
Result checkStart(const ProcessOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return Result::error(Errc::invalidArgument, "no program given");
  if (!options.workingDirectory.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.workingDirectory, ec))
      return Result::error(Errc::notFound, options.workingDirectory.string() + ": no such folder");
  }
  return Result::ok();
}

// Exit status 3 gives exitCode 3 and signal 0; an end by SIGKILL leaves exitCode at -1 and sets
// signal to 9. `out` must be freshly reset.
void setStatus(int status, ProcessOutcome& out) {
  if (WIFEXITED(status))
    out.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    out.signal = WTERMSIG(status);
}

}  // namespace

Result runProcess(const ProcessOptions& options, ProcessOutcome& out) {
  out = ProcessOutcome{};
  if (Result r = checkStart(options); !r) return r;

  Pipe in, stdoutPipe, stderrPipe;
  const bool feed = !options.input.empty();
  if ((feed && !in.open()) ||
      (options.captureOutput && (!stdoutPipe.open() || (!options.mergeErrors && !stderrPipe.open()))))
    return Result::ioError("pipe", errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed)
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.captureOutput) {
    posix_spawn_file_actions_adddup2(&actions, stdoutPipe.write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, options.mergeErrors ? stdoutPipe.write.get() : stderrPipe.write.get(),
                                     2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int rc = spawnProgram(options, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  // The caller must let go of the program's ends. While it held a write end, exchange would never
  // see end of file; while it held in.read, writing to a program that is gone would not fail.
  in.read.reset();
  stdoutPipe.write.reset();
  stderrPipe.write.reset();
  if (rc != 0) {
    if (rc == ENOENT || rc == ENOTDIR) return Result::error(Errc::notFound, options.argv[0] + ": no such program");
    return Result::ioError(options.argv[0], rc);
  }

  exchange(in, stdoutPipe, stderrPipe, options.input, out, options.mergeErrors);

  // Waiting comes after the draining: a program blocked on a full pipe would never exit.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Result::ioError(options.argv[0], errno);
  }
  setStatus(status, out);
  return Result::ok();
}

Result startProcess(const ProcessOptions& options, pid_t& pid) {
  pid = 0;
  if (Result r = checkStart(options); !r) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Descriptors 1 and 2 are not redirected and lie below the closefrom limit, so the program
  // shares the caller's output.
  const int rc = spawnProgram(options, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Result::ioError(options.argv[0], rc);
  return Result::ok();
}

bool waitProcess(pid_t pid, std::chrono::milliseconds timeout, ProcessOutcome& out) {
  out = ProcessOutcome{};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  bool ended = false;
#ifdef SYS_pidfd_open
  const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      // Worked out anew each round, so a signal does not lengthen the wait. A negative rest
      // becomes 0 because poll takes a negative timeout as no limit.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds(0);
      pollfd p{pidfd, POLLIN, 0};
      const int n = ::poll(&p, 1, int(std::min<long long>(left.count(), 1 << 30)));
      if (n < 0 && errno == EINTR) continue;
      ended = n > 0;
      break;
    }
    ::close(pidfd);
    // The descriptor turns readable once the program has ended, so this does not block; it fetches
    // the status and reaps.
    if (ended) ended = ::waitpid(pid, &status, 0) == pid;
  } else
#endif
  {
    // No process descriptors: look again every few milliseconds.
    for (;;) {
      // Asked before the deadline is checked, so a timeout of 0 still sees a program that has
      // ended. An error such as ECHILD ends the loop with false.
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        ended = true;
        break;
      }
      if (w < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (ended) setStatus(status, out);
  return ended;
}

}  // namespace platform
