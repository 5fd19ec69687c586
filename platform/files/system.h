// What a report program needs of the machine, in one bundle that main builds
// from the real objects and a test builds from fakes.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/files/dospath.h"
#include "platform/machine/env.h"

namespace platform {

struct System {
  Console& console;
  Clock& clock;
  const Environment& env;
  DosPaths& paths;
  std::function<std::uint64_t()> free_memory;
};

// The real machine: standard streams, system clock, process environment,
// DOS paths relative to the current directory.
class RealSystem {
 public:
  RealSystem();
  System& get() { return sys_; }

 private:
  StdConsole console_;
  SystemClock clock_;
  ProcessEnvironment env_;
  DosPaths paths_;
  System sys_;
};

}  // namespace platform
