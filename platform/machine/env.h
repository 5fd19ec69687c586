// The process environment, behind an interface so tests can supply their
// own, and the arguments it started the program with.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(const std::string& name) const = 0;
};

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override;
};

// Another environment, with values of its own for names that it leaves
// unset or empty.
class FallbackEnvironment final : public Environment {
 public:
  FallbackEnvironment(const Environment& base, std::map<std::string, std::string> fallback)
      : base_(base), fallback_(std::move(fallback)) {}
  std::optional<std::string> get(const std::string& name) const override;

 private:
  const Environment& base_;
  std::map<std::string, std::string> fallback_;
};

class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  std::optional<std::string> get(const std::string& name) const override;
  void set(const std::string& name, std::string value) { vars_[name] = std::move(value); }
  void unset(const std::string& name) { vars_.erase(name); }

 private:
  std::map<std::string, std::string> vars_;
};

// The arguments after the program name.
std::vector<std::string> arguments(int argc, char** argv);

}  // namespace platform
