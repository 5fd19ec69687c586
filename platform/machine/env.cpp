/*
 * Looks up variables in the process, in a map, or in one environment backed by defaults, keeping
 * unset (nullopt) apart from set but empty.
 */
#include "platform/machine/env.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> FallbackEnvironment::get(const std::string& name) const {
  auto v = base_.get(name);
  if (v && !v->empty()) return v;
  auto it = fallback_.find(name);
  // Without a default, v goes back as found, so an empty variable does not turn into an unset one.
  if (it == fallback_.end()) return v;
  return it->second;
}

std::optional<std::string> MapEnvironment::get(const std::string& name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace platform
