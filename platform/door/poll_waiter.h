// The door's waits on Linux: the process sleeps in poll() on the caller's
// line, the local keyboard and the signal pipe until one of them stirs, the
// kit has output to move, or the time is up. The kit is serviced after
// every wait, as a UART's interrupts would have served it meanwhile.
#pragma once

#include "platform/machine/clock.h"
#include "platform/door/terminal_keys.h"
#include "platform/line/termios_kit.h"
#include "platform/door/waiter.h"

namespace platform {

class PollWaiter final : public Waiter {
 public:
  PollWaiter(TermiosKit& kit, TerminalKeys& keys) : kit_(kit), keys_(keys) {}
  void wait_input(int ms) override;
  void wait_output(int ms) override;
  std::vector<int> wake_fds() const override;
  // A pause of `ms` milliseconds during which the line keeps sending.
  void pause(int ms);

 private:
  TermiosKit& kit_;
  TerminalKeys& keys_;
};

// The system clock whose pauses keep the caller's line sending.
class LineClock final : public Clock {
 public:
  explicit LineClock(PollWaiter& waiter) : waiter_(waiter) {}
  std::int64_t now() override { return system_.now(); }
  std::int64_t now_ms() override { return system_.now_ms(); }
  void sleep(int seconds) override { waiter_.pause(seconds * 1000); }
  void sleep_ms(int ms) override { waiter_.pause(ms); }

 private:
  SystemClock system_;
  PollWaiter& waiter_;
};

}  // namespace platform
