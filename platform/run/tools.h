// Finding and running outside programs (the archive tools a door starts).
//
// Programs are found on PATH without regard to letter case, the way a DOS
// program search finds FV as FV.COM or FV.EXE, and run from an argument
// vector: no command interpreter ever sees what a caller typed. Each run has
// its standard input at end of file, its output in a file or discarded, a
// working directory, a limit on the size of any file it writes and a time
// limit, after which its whole process group is killed. A program dies
// with the process that ran it, however that ends (a SIGKILL included), so
// a door that is killed leaves no tool running, nor a tool's own tools.
//
// A program that reads what a caller uploaded is untrusted code: a run can
// carry a Confinement, which the runner sets up in the child between fork
// and exec, so that a decoder that is crashed or fooled by its input can do
// no more than its job needs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/env.h"

namespace platform {

// What a confined program may do. Each layer is applied where the kernel
// offers it; confinement_gaps() names those it does not.
//   - a session of its own, without a controlling terminal (so no program
//     can open /dev/tty to ask anything), or, for a tool run by a tool,
//     detached from any terminal it still has;
//   - an environment of PATH, the locale, the time zone and sanitizer
//     options only, with HOME and TMPDIR set to write_dir;
//   - no new privileges through exec (set-user-id files, file capabilities);
//   - the resource limits below;
//   - when the runner is root, an unprivileged user and group of its own
//     (write_dir is handed to that user for the run);
//   - a Landlock ruleset that handles every right and scope the running
//     kernel offers: files are created, written and removed only inside
//     write_dir; read only there, in read_paths and in the system's
//     programs and libraries; no TCP connection or listening port, no
//     connection to a UNIX socket (pathname or abstract) and no signal
//     outside the tool's own processes;
//   - a seccomp filter: no socket but a local (AF_UNIX) one, no io_uring,
//     no namespace (unshare, setns, clone with a namespace flag; clone3
//     answers ENOSYS, so the C library uses clone);
//   - when the runner is root, a network namespace of its own;
//   - without may_spawn, no further process: it can neither fork (seccomp,
//     and a process count of 1 for a user of its own) nor exec another
//     program than itself (Landlock).
struct Confinement {
  // Off: none of this; the program runs with the runner's rights, limited
  // only by ToolRun's own limits (the behaviour of an unconfined run).
  bool on = false;
  std::string write_dir;                // the one directory it may write in ("": none)
  std::vector<std::string> read_paths;  // files and directories it may read
  std::vector<std::string> list_dirs;   // directories whose names it may list (not read)
  bool may_spawn = false;               // may fork and exec the system's programs
  // Limits (0: no limit of that kind). The file-size limit is ToolRun's.
  std::uint64_t cpu_seconds = 60;
  std::uint64_t address_space = 0;  // bytes; see kToolAddressSpace
  unsigned open_files = 64;
  unsigned processes = 32;  // with may_spawn, for a user of its own: all its processes
  bool drop_root = true;    // run as an unprivileged user when the runner is root
};

// An address-space limit that fits the archive tools; 0 where the programs
// are built with a sanitizer, whose shadow memory no such limit admits.
extern const std::uint64_t kToolAddressSpace;

struct ToolRun {
  std::vector<std::string> argv;  // argv[0]: the program's path, as find() gave it
  std::string dir;                // working directory ("" keeps the current one)
  // The working directory held open (a ToolDir's; -1: none): the run
  // changes to it by this descriptor, and a confinement whose write_dir is
  // `dir` hands it over and grants it through the descriptor, so that no
  // path is looked up again. `dir` still names it (for HOME and TMPDIR).
  int dir_fd = -1;
  std::string out;                // file for standard output ("" discards it)
  std::uint64_t max_file_bytes = 0;  // largest file the program may write; 0: no limit
  int timeout_ms = 60000;
  // Run the program in a process group of its own, so that a time-out kills
  // everything it started. A tool run by a tool stays in its parent's group,
  // so that the outer time-out reaches it too.
  bool own_group = true;
  // Asked whenever the wait is interrupted: by a signal, by one of
  // `wake_fds` becoming readable, or every `check_ms` (0: only on the
  // first two). True gives up on the program (it is killed at once). The
  // descriptors are watched, never read: a ready one is looked at again
  // only after `check_ms`, so a caller's unread byte costs no spinning.
  std::function<bool()> abandon;
  std::vector<int> wake_fds;
  int check_ms = 0;
  Confinement confine;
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
  // The layers of Confinement this runner cannot apply here, as a short
  // text for the local screen ("" when every one is in place).
  virtual std::string confinement_gaps() { return ""; }
};

class RealToolRunner final : public ToolRunner {
 public:
  explicit RealToolRunner(const Environment& env);
  std::optional<std::string> find(std::string_view name) override;
  ToolStatus run(const ToolRun& r) override;
  std::string confinement_gaps() override;

 private:
  const Environment& env_;
  std::string notes_;  // layers left out of a run, said once each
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
  std::string confinement_gaps() override { return gaps; }

  std::vector<ToolRun> runs;  // every run, in order
  std::string gaps;           // what confinement_gaps() says

 private:
  std::map<std::string, Program> programs_;  // by upper-cased name
};

// Writes `text` to the file of a run's output (for fake programs).
void write_run_output(const ToolRun& r, std::string_view text);

}  // namespace platform
