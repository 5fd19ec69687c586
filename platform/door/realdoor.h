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
//
// `fallback` gives environment values for names the process leaves unset
// or empty: the caller's line a drop file names (DOSCOM1=socket:4), which
// must be known before the keys and the screen are set up.
#pragma once

#include <map>
#include <memory>
#include <string>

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
  RealDoor(const std::string& ident, std::map<std::string, std::string> fallback = {});
  RealDoor(const RealDoor&) = delete;
  RealDoor& operator=(const RealDoor&) = delete;
  DoorSystem& get() { return sys_; }

 private:
  ProcessEnvironment process_;
  FallbackEnvironment env_;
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
