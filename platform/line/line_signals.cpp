/*
 * Turns the ending signals into a flag, the signal's number and a byte in a pipe that a poll loop
 * can watch. The handler may interrupt ordinary code at any point, so it does little and preserves
 * errno. install() comes first: until then wake_fd() is -1 and no signal is recorded.
 */
#include "platform/line/line_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform::linesignals {

namespace {
volatile sig_atomic_t g_raised = 0;
volatile sig_atomic_t g_last = 0;
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_term_fd = -1;
termios g_term_mode{};

void restore_terminal() {
  const int fd = g_term_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_term_mode);
}

void on_hangup(int sig) {
  const int saved = errno;
  g_raised = 1;
  g_last = sig;
  restore_terminal();
  if (g_pipe[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &b, 1);
  }
  errno = saved;
}

}  // namespace

void install() {
  if (g_pipe[0] >= 0) return;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_hangup;
  sa.sa_flags = 0;  // no SA_RESTART: a blocked call returns and the door looks again
  for (int sig : kEnding) sigaction(sig, &sa, nullptr);
}

bool raised() { return g_raised != 0; }

int last() { return g_last; }

int wake_fd() { return g_pipe[0]; }

void drain() {
  if (g_pipe[0] < 0) return;
  char buf[64];
  while (read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

void set_terminal_restore(int fd, const termios* mode) {
  // Cleared first and set last, so that a signal arriving during the copy finds -1 and does not
  // apply a half-written mode.
  g_term_fd = -1;
  if (fd < 0 || mode == nullptr) return;
  g_term_mode = *mode;
  g_term_fd = fd;
}

void reset_for_test() {
  drain();
  g_raised = 0;
  g_last = 0;
}

}  // namespace platform::linesignals
