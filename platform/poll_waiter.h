// The door's waits on Linux: the process sleeps in poll() on the caller's
// line, the local keyboard and the signal pipe until one of them stirs or
// the time is up.
#pragma once

#include "platform/terminal_keys.h"
#include "platform/termios_kit.h"
#include "platform/waiter.h"

namespace platform {

class PollWaiter final : public Waiter {
 public:
  PollWaiter(TermiosKit& kit, TerminalKeys& keys) : kit_(kit), keys_(keys) {}
  void wait_input(int ms) override;
  void wait_output(int ms) override;
  std::vector<int> wake_fds() const override;

 private:
  TermiosKit& kit_;
  TerminalKeys& keys_;
};

}  // namespace platform
