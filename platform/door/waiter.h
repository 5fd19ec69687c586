// Blocking waits for a door, so that waiting for a caller costs no processor
// time: each wait returns as soon as something may have changed, or when
// its time is up, and the door then makes its checks in its own order.
#pragma once

#include <vector>

namespace platform {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Until a byte from the caller or a local key may be waiting, the line
  // may have changed state (hang-up, a signal), or `ms` milliseconds pass.
  virtual void wait_input(int ms) = 0;
  // Until the port may take more output (its queue may have shrunk,
  // clear-to-send may have risen), or `ms` milliseconds pass.
  virtual void wait_output(int ms) = 0;
  // The descriptors on which whatever ends wait_input shows (the caller's
  // line, the local keyboard, the signal pipe), for a wait that watches
  // something else too: a tool the door runs.
  virtual std::vector<int> wake_fds() const { return {}; }
};

}  // namespace platform
