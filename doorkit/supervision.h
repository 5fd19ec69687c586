// Parts a door watches its call with between its steps. Each door puts
// them together in its own order (which one is looked at first is part of
// what a caller sees), so there is no one supervising loop here.
//   the carrier: Call::carrier() / Call::modem_status()
//   the caller's time and its warning: TimeLimit
//   the sysop's keys at the local keyboard: SysopKeys
#pragma once

#include <cstdint>
#include <deque>

#include "platform/door/keyboard.h"

namespace doorkit {

// The caller's deadline on the clock in whole seconds. The comparisons
// are strict: the time is over once the clock reads more than `killtime`,
// the warning due once it reads more than `warntime`.
struct TimeLimit {
  std::int64_t killtime = 0;  // clock second after which the time has run out
  std::int64_t warntime = 0;  // clock second after which the warning is due
  int warnsent = 0;           // 1 once the warning was given; never cleared

  // `seconds` from `now`, the warning `warn_before` seconds ahead of the end.
  void start(std::int64_t now, std::int64_t seconds, std::int64_t warn_before) {
    killtime = now + seconds;
    warntime = killtime - warn_before;
  }
  bool over(std::int64_t now) const { return now > killtime; }
  bool warning_due(std::int64_t now) const { return now > warntime && warnsent == 0; }
  void warned() { warnsent = 1; }
  // The clock stopped for `seconds` (a chat): both moments move later; a
  // warning already given is not given again.
  void stop_for(std::int64_t seconds) {
    killtime += seconds;
    warntime += seconds;
  }
};

// The sysop's keys at the local keyboard, one at a time. While the door is
// busy (a tool runs) it takes what waits there: ESC and F1 are kept for the
// door's next look, everything else is dropped.
class SysopKeys {
 public:
  explicit SysopKeys(platform::Keyboard& keys) : keys_(keys) {}
  bool waiting() { return !held_.empty() || keys_.kbhit(); }
  int take();  // one key code, a kept one first (an extended key is 0, then its scan code)
  // Takes every key waiting now; true when the sysop pressed ESC.
  bool take_while_busy();

 private:
  platform::Keyboard& keys_;
  std::deque<int> held_;
};

}  // namespace doorkit
