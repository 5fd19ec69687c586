#include "platform/poll_waiter.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/line_signals.h"

namespace platform {

namespace {
void nap_ms(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);  // a signal cuts it short, which is what we want
}
}  // namespace

void PollWaiter::wait_input(int ms) {
  std::fflush(stdout);  // the local screen is up to date while we sleep
  if (linesignals::raised() || keys_.buffered()) return;
  std::vector<pollfd> fds;
  for (const auto& w : kit_.watches()) {
    if (w.buffered || w.hung_up) return;
    fds.push_back({w.read_fd, POLLIN, 0});
  }
  if (keys_.fd() >= 0) fds.push_back({keys_.fd(), POLLIN, 0});
  if (linesignals::wake_fd() >= 0) fds.push_back({linesignals::wake_fd(), POLLIN, 0});
  const int esc = keys_.ms_to_resolve();
  if (esc >= 0) ms = std::min(ms, esc);
  poll(fds.data(), fds.size(), std::max(ms, 0));
}

std::vector<int> PollWaiter::wake_fds() const {
  std::vector<int> fds;
  for (const auto& w : kit_.watches()) fds.push_back(w.read_fd);
  if (keys_.fd() >= 0) fds.push_back(keys_.fd());
  if (linesignals::wake_fd() >= 0) fds.push_back(linesignals::wake_fd());
  return fds;
}

void PollWaiter::wait_output(int ms) {
  std::fflush(stdout);
  if (linesignals::raised()) return;
  std::vector<pollfd> fds;
  int nap = 0;
  for (const auto& w : kit_.watches()) {
    if (w.hung_up) return;
    fds.push_back({w.write_fd, POLLOUT, 0});
    int queued = 0;
    // A serial line says it has room long before its queue is empty; sleep
    // about as long as the queue takes to leave, in short steps.
    if (w.modem_lines && ioctl(w.write_fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
      const long need = 1000L * 10 * queued / std::max(w.speed, 1u);
      nap = std::max(nap, static_cast<int>(std::clamp(need, 1L, 20L)));
    }
  }
  if (nap > 0) {
    nap_ms(std::min(nap, ms));
    return;
  }
  if (linesignals::wake_fd() >= 0) fds.push_back({linesignals::wake_fd(), POLLIN, 0});
  poll(fds.data(), fds.size(), std::max(ms, 0));
}

}  // namespace platform
