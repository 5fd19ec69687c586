// What a door needs of the machine, in one bundle: main builds it from the
// real objects, a test from the fakes of fakedoor.h.
#pragma once

#include "platform/machine/calllog.h"
#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/files/dospath.h"
#include "platform/machine/env.h"
#include "platform/door/keyboard.h"
#include "platform/line/serial.h"
#include "platform/door/waiter.h"

namespace platform {

struct DoorSystem {
  SerialKit& kit;
  Keyboard& keys;
  Waiter& waiter;
  Console& screen;  // the local status screen
  Clock& clock;
  const Environment& env;
  DosPaths& paths;
  CallLog& log = no_call_log();  // the sysop's record of calls
};

}  // namespace platform
