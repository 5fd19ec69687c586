/*
 * Joins the fake console, clock, environment and paths into one System.
 */
#include "platform/fakes/fakesystem.h"

#include <utility>

namespace platform {

// The lambda reads free_bytes at each call, so a test can change it later.
FakeSystem::FakeSystem(std::string dir, std::map<std::string, std::string> vars, std::uint64_t free)
    : env(std::move(vars)),
      paths(env, std::move(dir)),
      free_bytes(free),
      sys_{con, clock, env, paths, [this] { return free_bytes; }} {}

}  // namespace platform
