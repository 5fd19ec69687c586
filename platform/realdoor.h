// The real machine for a door: the serial kit over Linux lines (serial
// devices, ptys, pipes, sockets), the local keyboard and screen on the
// door's own terminal, blocking waits, the system clock (whose pauses keep
// the line sending), the process environment and DOS paths.
//
// When a COM port is "stdio" (DOSCOMn=stdio) the door's standard streams
// are the caller's line: the local screen shows nothing and there are no
// local keys.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/door.h"
#include "platform/dospath.h"
#include "platform/env.h"
#include "platform/poll_waiter.h"
#include "platform/terminal_keys.h"
#include "platform/termios_kit.h"

namespace platform {

class RealDoor {
 public:
  RealDoor();
  RealDoor(const RealDoor&) = delete;
  RealDoor& operator=(const RealDoor&) = delete;
  DoorSystem& get() { return sys_; }

 private:
  ProcessEnvironment env_;
  bool stdio_;
  TermiosKit kit_;
  TerminalKeys keys_;
  PollWaiter waiter_;
  std::unique_ptr<Console> screen_;
  LineClock clock_{waiter_};
  DosPaths paths_;
  DoorSystem sys_;
};

}  // namespace platform
