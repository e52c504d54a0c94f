/*
 * Starts real programs and checks what comes back in a ProcessOutcome: output, errors, and an exit
 * code or a signal. The first tests hand a filled ProcessOptions to runProcess, which takes the
 * program from start to end in one call. The last one uses startProcess, which gives back only a
 * pid, and then waitProcess with a time limit. Small shell scripts serve as the programs, so each
 * one reports from the inside what it was given.
 */
#include "platform/core/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/core/testing/test_env.h"

using namespace platform;
using platform::testing::TempDir;

namespace {
// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// start the caller therefore goes on with whatever is in the outcome.
ProcessOutcome run(ProcessOptions options) {
  ProcessOutcome out;
  EXPECT_TRUE(runProcess(options, out).isOk()) << options.argv[0];
  return out;
}
}  // namespace

// Arguments reach the program byte for byte, and no shell ever sees them.
TEST(RunProcess, PassesArgumentsUnchangedAndNeverThroughAShell) {
  TempDir dir;
  const std::string marker = (dir / "X").string();
  // A shell would change each of these: it would join the spaces, strip the quotes, run touch,
  // expand the star or drop the backslash.
  const std::vector<std::string> args{"two  spaces",
                                      "\"double\" and 'single'",
                                      "; touch " + marker,
                                      "$(touch " + marker + ")",
                                      "`touch " + marker + "`",
                                      "*",
                                      "",
                                      "back\\slash"};
  ProcessOptions options;
  // The program receives a backslash and an n and makes the newline itself. It reuses its format
  // for each further argument, so eight arguments give eight bracketed lines, the empty one as [].
  options.argv = {"printf", "[%s]\\n"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.workingDirectory = dir.path();
  const ProcessOutcome out = run(options);
  std::string expected;
  for (const std::string& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(out.output, expected);
  EXPECT_TRUE(out.succeeded());
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RunProcess, ReportsExitStatusAndSignals) {
  // A program ended by a signal has exit code -1, which stays distinct from 255, the highest
  // status a program can return.
  struct Case {
    const char* script;
    int exitCode, signal;
  } cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"exit 255", 255, 0},
      {"kill -TERM $$", -1, SIGTERM},
      {"kill -KILL $$", -1, SIGKILL},
      {"kill -PIPE $$", -1, SIGPIPE},  // default handling even if the caller ignores it
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", c.script};
    const ProcessOutcome out = run(options);
    EXPECT_EQ(out.exitCode, c.exitCode) << c.script;
    EXPECT_EQ(out.signal, c.signal) << c.script;
    EXPECT_EQ(out.succeeded(), c.exitCode == 0 && c.signal == 0) << c.script;
  }
}

TEST(RunProcess, TakesEnvironmentWorkingFolderAndInput) {
  TempDir dir;
  ProcessOptions options;
  // The part with HOME prints "home" only if that variable is set, so the empty third field shows
  // that nothing was inherited.
  options.argv = {"/bin/sh", "-c", "pwd; echo \"$DF_ONE|$DF_TWO|${HOME+home}\"; echo oops >&2; cat"};
  options.workingDirectory = dir.path();
  options.inheritEnvironment = false;
  options.environment = {"DF_ONE=a b", "DF_TWO=x=y"};
  // Because cat writes while it still reads, a caller that sent all input before reading any
  // output would block for ever.
  options.input = std::string(300000, 'z');  // more than a pipe holds, both ways
  ProcessOutcome out = run(options);
  // The path is made canonical because pwd prints the folder with symbolic links resolved.
  EXPECT_EQ(out.output, std::filesystem::canonical(dir.path()).string() + "\na b|x=y|\n" + options.input);
  EXPECT_EQ(out.errors, "oops\n");

  setenv("DF_INHERITED", "kept", 1);
  options = {};
  options.argv = {"/bin/sh", "-c", "echo $DF_INHERITED $DF_OVER; echo err >&2"};
  options.environment = {"DF_OVER=new"};
  options.mergeErrors = true;
  out = run(options);
  EXPECT_EQ(out.output, "kept new\nerr\n");
  unsetenv("DF_INHERITED");
}

TEST(RunProcess, FailsClearlyWhenItCannotStart) {
  ProcessOutcome out;
  ProcessOptions options;
  EXPECT_EQ(runProcess(options, out).code(), Errc::invalidArgument);
  options.argv = {"discforge-no-such-program"};
  EXPECT_EQ(runProcess(options, out).code(), Errc::notFound);
  options.argv = {"/no/such/program"};
  EXPECT_EQ(runProcess(options, out).code(), Errc::notFound);
  options.argv = {"/bin/true"};
  // The program exists here, so the error comes from the folder alone.
  options.workingDirectory = "/no/such/folder";
  EXPECT_EQ(runProcess(options, out).code(), Errc::notFound);
}

TEST(RunProcess, CallerDescriptorsStayOutOfTheProgram) {
  TempDir dir;
  const int fd = ::open((dir / "held").c_str(), O_CREAT | O_WRONLY, 0600);  // no close-on-exec
  ASSERT_GE(fd, 0);
  ProcessOptions options;
  // The shell looks in its own descriptor table, since $$ is its own process id.
  options.argv = {"/bin/sh", "-c",
                  "if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then echo open; else echo closed; fi"};
  const ProcessOutcome out = run(options);
  ::close(fd);
  EXPECT_EQ(out.output, "closed\n");
}

// A started program runs on while the caller goes on; waiting is bounded, the outcome is its own,
// and a program that could not start says why in its errno.
TEST(StartProcess, WaitsBoundedAndReportsTheEnd) {
  TempDir dir;
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "read line; echo \"[$line]\" > out; exit 3"};
  options.workingDirectory = dir.path();
  pid_t pid = 0;
  ASSERT_TRUE(startProcess(options, pid).isOk());
  ProcessOutcome out;
  ASSERT_TRUE(waitProcess(pid, std::chrono::seconds(20), out));
  EXPECT_EQ(out.exitCode, 3);
  EXPECT_EQ(platform::testing::readFile(dir / "out"), (std::vector<std::uint8_t>{'[', ']', '\n'}))
      << "standard input is empty";

  options.argv = {"/bin/sleep", "30"};
  options.workingDirectory.clear();
  ASSERT_TRUE(startProcess(options, pid).isOk());
  // Running out of time returns false and leaves the pid valid, so the program can still be killed
  // and waited for below.
  EXPECT_FALSE(waitProcess(pid, std::chrono::milliseconds(50), out)) << "still running";
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(waitProcess(pid, std::chrono::seconds(20), out));
  EXPECT_EQ(out.signal, SIGKILL);

  options.argv = {"/no/such/program"};
  const Result missing = startProcess(options, pid);
  EXPECT_EQ(missing.code(), Errc::notFound);
  EXPECT_EQ(missing.legacyCode(), ENOENT);
}
