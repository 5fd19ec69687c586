#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine/console.h"

namespace {

// A child whose standard output is a new pty's slave; the master in
// `master`, the child's pid returned (0 in the child).
pid_t child_on_pty(int& master) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const std::string slave = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(2);
  }
  return pid;
}

// A host that gives the door a pty for its screen and never reads it (ENiGMA
// with io: socket): the door goes on, and the shell's own descriptor is left
// blocking.
TEST(StdConsole, ScreenNobodyReadsNeverHoldsTheDoor) {
  int master = -1;
  const pid_t pid = child_on_pty(master);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);  // a blocked write would end the child by SIGALRM
    {
      platform::StdConsole screen;
      const std::string row(79, '#');
      for (int i = 0; i < 20000; ++i) {  // 1.6 MB, far past what a pty holds
        screen.gotoxy(5, 1);
        screen.out(row + "\r\n");
      }
    }
    _exit((fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(master);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A sysop's screen that reads gets every byte, in order.
TEST(StdConsole, ScreenThatReadsGetsEverything) {
  int master = -1;
  const pid_t pid = child_on_pty(master);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    {
      platform::StdConsole screen;
      for (int i = 0; i < 2000; ++i) screen.out(std::to_string(i) + "\n");
    }
    _exit(0);
  }
  std::string got, want;
  for (int i = 0; i < 2000; ++i) want += std::to_string(i) + "\r\n";  // the pty's onlcr
  char buf[4096];
  while (got.size() < want.size()) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_EQ(got, want);
}

}  // namespace
