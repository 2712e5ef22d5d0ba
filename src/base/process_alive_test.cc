// The process check that decides whether a temporary report file belongs to
// a run that still runs. A wrong "ended" deletes a live run's file under it.
#include "base/process_alive.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marvok {
namespace {

// The id of a process that has run and ended (and been reaped).
unsigned long endedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<unsigned long>(child);
}

TEST(ProcessAlive, RunningEndedAndImpossibleIds) {
  EXPECT_TRUE(processIsRunning(currentProcessId()));
  EXPECT_TRUE(processIsRunning(static_cast<unsigned long>(::getppid())));
  EXPECT_FALSE(processIsRunning(endedProcessId()));
  EXPECT_FALSE(processIsRunning(0));             // kill(0) would ask the whole process group
  EXPECT_FALSE(processIsRunning(0x80000000UL));  // would be a negative pid_t: a group again
}

// What a child that switched to another account saw.
enum ChildSaw : int { kSawRunning = 10, kSawEnded = 11, kCouldNotSwitch = 12 };

// A run under another account (a scheduled task and an administrator's
// manual run, say) may not signal this process: kill(pid, 0) fails with
// EPERM, and that must read as "running", or its temporary file would be
// deleted under it.
TEST(ProcessAlive, AnotherAccountsProcessCountsAsRunning) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user id needs root; the tests run as root in CI";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "no user 'nobody' on this machine";
  ASSERT_NE(nobody->pw_uid, 0u);
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t self = ::getpid();
  const unsigned long ended = endedProcessId();

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      const int err = errno;
      (void)!::write(pipeFds[1], &err, sizeof err);
      ::_exit(kCouldNotSwitch);
    }
    // A process of ours that ended must still read as ended from here,
    // or "running" would prove nothing.
    if (processIsRunning(ended)) ::_exit(kSawRunning + 100);
    ::_exit(processIsRunning(static_cast<unsigned long>(self)) ? kSawRunning : kSawEnded);
  }
  ::close(pipeFds[1]);
  int err = 0;
  const bool switchFailed = ::read(pipeFds[0], &err, sizeof err) == static_cast<ssize_t>(sizeof err);
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child status " << status;
  if (switchFailed && err == EINVAL) {
    GTEST_SKIP() << "user id " << uid << " is not mapped in this user namespace";
  }
  ASSERT_NE(WEXITSTATUS(status), kCouldNotSwitch) << "could not switch to user id " << uid << ": " << std::strerror(err);
  EXPECT_EQ(WEXITSTATUS(status), kSawRunning)
      << (WEXITSTATUS(status) == kSawEnded ? "root's live process read as ended from another account"
                                           : "an ended process read as running");
}

}  // namespace
}  // namespace marvok
