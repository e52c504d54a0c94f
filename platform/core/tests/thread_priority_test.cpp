#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/thread.h"

using namespace platform;

// Raising a thread above the process needs a privilege; without it the level asked for is kept
// and reported as not applied. The child gives up root (and its capabilities) first.
TEST(ThreadPriority, RefusedLevelIsKeptAndReported) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(10);
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_NICE, &none);
    bool applied = true;
    ThreadPriority asked = ThreadPriority::normal;
    {
      Thread t(
          "urgent", [] {}, ThreadPriority::highest);
      applied = t.priorityApplied();
      asked = t.priority();
    }
    if (asked != ThreadPriority::highest) _exit(11);
    if (applied) _exit(12);
    if (setCurrentThreadPriority(ThreadPriority::timeCritical)) _exit(13);
    if (currentThreadPriority() != ThreadPriority::timeCritical) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not give up root; 11-14: see the test";
}
