#pragma once
// Starts another program and waits for it: posix_spawn with an argument vector, never a shell, so
// arguments reach the program exactly as given. The environment and working folder are chosen by
// the caller; the exit status or the ending signal and the program's output come back.
// Any thread; the call blocks until the program has ended.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace platform {

struct ProcessOptions {
  // argv[0] names the program: with a "/" it is that file, else it is looked up in PATH.
  std::vector<std::string> argv;
  std::filesystem::path workingDirectory;  // "" keeps the caller's
  bool inheritEnvironment = true;
  // "NAME=value" entries, over the inherited ones (or alone when not inheriting).
  std::vector<std::string> environment;
  std::string input;          // the program's standard input, then end of file
  bool captureOutput = true;  // false: standard output and error go to /dev/null
  bool mergeErrors = false;   // standard error into `output` as it comes
};

struct ProcessOutcome {
  int exitCode = -1;   // the status it exited with; -1 when a signal ended it
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string output;  // standard output (and error when merged)
  std::string errors;  // standard error when not merged
  bool succeeded() const { return signal == 0 && exitCode == 0; }
};

// Runs the program to its end. An error only when it could not be started (Errc::notFound for a
// program that does not exist, Errc::invalidArgument for an empty argv); a program that fails is
// reported through `out`.
Result runProcess(const ProcessOptions& options, ProcessOutcome& out);

// Starts the program and returns without waiting: standard input from /dev/null, output and
// errors the caller's (`input` and `captureOutput` are not used); argv, environment and folder as
// runProcess takes them. `pid` is the program's: wait for it with waitProcess, or leave it to the
// process's reaping of its children. An I/O error carrying the errno as its legacy code when it
// could not be started.
Result startProcess(const ProcessOptions& options, pid_t& pid);

// Waits up to `timeout` for a program startProcess started; true with `out`'s exit code or signal
// when it ended, false when it still runs (it is left running).
bool waitProcess(pid_t pid, std::chrono::milliseconds timeout, ProcessOutcome& out);

// A stored command line as an argument vector: blanks and tabs separate arguments, double quotes
// group and are dropped. No other character means anything, so nothing reaches a shell.
inline std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> out;
  std::string current;
  bool inQuotes = false, any = false;
  for (char c : commandLine) {
    if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (any) out.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) out.push_back(current);
  return out;
}

}  // namespace platform
