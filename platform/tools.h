// Finding and running outside programs (the archive tools a door starts).
//
// Programs are found on PATH without regard to letter case, the way a DOS
// program search finds FV as FV.COM or FV.EXE, and run from an argument
// vector: no command interpreter ever sees what a caller typed. Each run has
// its standard input at end of file, its output in a file or discarded, a
// working directory, a limit on the size of any file it writes and a time
// limit, after which its whole process group is killed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace platform {

struct ToolRun {
  std::vector<std::string> argv;  // argv[0]: the program's path, as find() gave it
  std::string dir;                // working directory ("" keeps the current one)
  std::string out;                // file for standard output ("" discards it)
  std::uint64_t max_file_bytes = 0;  // largest file the program may write; 0: no limit
  int timeout_ms = 60000;
  // Run the program in a process group of its own, so that a time-out kills
  // everything it started. A tool run by a tool stays in its parent's group,
  // so that the outer time-out reaches it too.
  bool own_group = true;
  // Asked whenever the wait is interrupted by a signal: true gives up on the
  // program (it is killed).
  std::function<bool()> abandon;
};

struct ToolStatus {
  enum How { exited, signalled, timed_out, abandoned, not_started } how = not_started;
  int code = 0;  // exit code, or the signal number
  bool ok() const { return how == exited && code == 0; }
};

class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  // The path of an executable regular file on PATH whose name is `name`,
  // `name`.com or `name`.exe in any letter case; nothing when there is none.
  virtual std::optional<std::string> find(std::string_view name) = 0;
  // Runs and waits for the program (without spinning).
  virtual ToolStatus run(const ToolRun& r) = 0;
};

class RealToolRunner final : public ToolRunner {
 public:
  explicit RealToolRunner(const Environment& env) : env_(env) {}
  std::optional<std::string> find(std::string_view name) override;
  ToolStatus run(const ToolRun& r) override;

 private:
  const Environment& env_;
};

// A runner for tests: programs are functions that act on the run (write its
// output file, create files in its directory) and return an exit code.
class FakeToolRunner final : public ToolRunner {
 public:
  using Program = std::function<int(const ToolRun&)>;
  // Makes `name` findable (case-insensitively) as "/fake/<name>".
  void install(const std::string& name, Program p);
  std::optional<std::string> find(std::string_view name) override;
  ToolStatus run(const ToolRun& r) override;

  std::vector<ToolRun> runs;  // every run, in order

 private:
  std::map<std::string, Program> programs_;  // by upper-cased name
};

// Writes `text` to the file of a run's output (for fake programs).
void write_run_output(const ToolRun& r, std::string_view text);

// Case-insensitive (ASCII) equality of two names.
bool same_name(std::string_view a, std::string_view b);

}  // namespace platform
