// The real machine for a door: the serial kit over Linux lines (serial
// devices, ptys, pipes, sockets), the local keyboard and screen on the
// door's own terminal, blocking waits, the system clock (whose pauses keep
// the line sending), the process environment and DOS paths.
//
// When a COM port is "stdio" (DOSCOMn=stdio) the door's standard streams
// are the caller's line: the local screen shows nothing and there are no
// local keys.
//
// Its call log is the system log under the program's name, with a copy on
// the standard error stream unless that is the door's own terminal.
#pragma once

#include <memory>

#include "platform/machine/calllog.h"
#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/door/door.h"
#include "platform/files/dospath.h"
#include "platform/machine/env.h"
#include "platform/door/poll_waiter.h"
#include "platform/door/terminal_keys.h"
#include "platform/line/termios_kit.h"

namespace platform {

class RealDoor {
 public:
  // `ident`: the program's name in the system log.
  explicit RealDoor(const std::string& ident);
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
  SystemCallLog log_;
  DoorSystem sys_;
};

}  // namespace platform
