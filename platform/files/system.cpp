#include "platform/files/system.h"

#include "platform/machine/memory.h"

namespace platform {

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

RealSystem::RealSystem()
    : paths_(env_, "."), sys_{console_, clock_, env_, paths_, [] { return free_memory(); }} {}

}  // namespace platform
