// A report program's machine made of fakes, for tests: what main builds from
// RealSystem, a test takes from here.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/files/dospath.h"
#include "platform/files/system.h"
#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/machine/env.h"

namespace platform {

class FakeSystem {
 public:
  // DOS paths relative to `dir`, an environment of `vars` alone, and
  // `free_bytes` of memory free.
  explicit FakeSystem(std::string dir = ".", std::map<std::string, std::string> vars = {},
                      std::uint64_t free_bytes = 1234567);
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  System& get() { return sys_; }

  FakeConsole con;  // what the program wrote
  FakeClock clock;
  MapEnvironment env;
  DosPaths paths;
  std::uint64_t free_bytes;  // what free_memory() says

 private:
  System sys_;
};

}  // namespace platform
