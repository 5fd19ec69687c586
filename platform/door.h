// What a door needs of the machine, in one bundle: main builds it from the
// real objects, a test from the fakes of fakedoor.h.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/env.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "platform/waiter.h"

namespace platform {

struct DoorSystem {
  SerialKit& kit;
  Keyboard& keys;
  Waiter& waiter;
  Console& screen;  // the local status screen
  Clock& clock;
  const Environment& env;
  DosPaths& paths;
};

}  // namespace platform
