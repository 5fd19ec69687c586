#include "platform/door/poll_waiter.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/line/line_signals.h"

namespace platform {

namespace {

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// What the line needs watched while waiting: a hang-up always, room for
// output when it is full; `ms` shortened to when output can move next.
// False when there is no point in waiting (a hang-up already seen).
bool line_fds(TermiosKit& kit, std::vector<pollfd>& fds, int& ms, bool input) {
  for (const auto& w : kit.watches()) {
    if (w.hung_up || (input && w.buffered)) return false;
    fds.push_back({w.read_fd, static_cast<short>(input ? POLLIN | POLLRDHUP : POLLRDHUP), 0});
    if (w.wants_write) fds.push_back({w.write_fd, POLLOUT, 0});
    if (w.due_ms >= 0) ms = std::min(ms, w.due_ms);
  }
  return true;
}

}  // namespace

void PollWaiter::wait_input(int ms) {
  std::fflush(stdout);  // the local screen is up to date while we sleep
  kit_.service();
  if (linesignals::raised() || keys_.buffered()) return;
  std::vector<pollfd> fds;
  if (!line_fds(kit_, fds, ms, true)) return;
  if (keys_.fd() >= 0) fds.push_back({keys_.fd(), POLLIN, 0});
  if (linesignals::wake_fd() >= 0) fds.push_back({linesignals::wake_fd(), POLLIN, 0});
  const int esc = keys_.ms_to_resolve();
  if (esc >= 0) ms = std::min(ms, esc);
  poll(fds.data(), fds.size(), std::max(ms, 0));
  kit_.service();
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
  // The pacer may have come due since the door looked: then there is room
  // now, and sleeping on would leave the line idle.
  if (kit_.service() || linesignals::raised()) return;
  std::vector<pollfd> fds;
  if (!line_fds(kit_, fds, ms, false)) return;
  if (linesignals::wake_fd() >= 0) fds.push_back({linesignals::wake_fd(), POLLIN, 0});
  poll(fds.data(), fds.size(), std::max(ms, 0));
  kit_.service();
}

void PollWaiter::pause(int ms) {
  std::fflush(stdout);
  const std::int64_t until = now_ms() + std::max(ms, 0);
  for (;;) {
    kit_.service();
    const std::int64_t left = until - now_ms();
    if (left <= 0) return;
    int wait = static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
    std::vector<pollfd> fds;
    if (!line_fds(kit_, fds, wait, false)) fds.clear();  // nothing to serve: just sleep
    // A hang-up stays readable once seen: only the clock ends the pause.
    for (auto& f : fds) f.events &= static_cast<short>(~POLLRDHUP);
    poll(fds.data(), fds.size(), wait);
  }
}

}  // namespace platform
