#include "platform/run/tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "platform/files/dosname.h"
#include "platform/run/sandbox.h"

namespace platform {

#if defined(__SANITIZE_ADDRESS__)
const std::uint64_t kToolAddressSpace = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const std::uint64_t kToolAddressSpace = 0;
#else
const std::uint64_t kToolAddressSpace = 1ull << 30;
#endif
#else
const std::uint64_t kToolAddressSpace = 1ull << 30;
#endif

namespace {

bool executable_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> path_dirs(const Environment& env) {
  std::string path = env.get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::vector<std::string> dirs;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find(':', start);
    std::string d = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    dirs.push_back(d.empty() ? "." : d);  // an empty entry names the current directory
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return dirs;
}

// Reaps `pid`, retrying after signals; the wait status.
int reap(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return st;
}

ToolStatus status_of(int st) {
  ToolStatus s;
  if (WIFEXITED(st)) {
    s.how = ToolStatus::exited;
    s.code = WEXITSTATUS(st);
  } else {
    s.how = ToolStatus::signalled;
    s.code = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  }
  return s;
}

// What of the environment a confined program gets: the search path, the
// locale and time zone, and sanitizer settings. Nothing else (no preloaded
// library, no options for the archive tools that the door did not choose).
bool kept_in_confinement(std::string_view var) {
  for (std::string_view k : {"PATH=", "LANG=", "LANGUAGE=", "LC_", "TZ=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=",
                             "LSAN_OPTIONS="})
    if (var.substr(0, k.size()) == k) return true;
  return false;
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

RealToolRunner::RealToolRunner(const Environment& env) : env_(env) { sandbox::look_ahead(); }

std::optional<std::string> RealToolRunner::find(std::string_view name) {
  const std::string n(name);
  const std::string wanted[] = {n, n + ".com", n + ".exe"};
  for (const std::string& dir : path_dirs(env_)) {
    // The name as given is the best a directory can hold: found, the
    // directory need not be read (a system's bin has thousands of names).
    if (executable_file(dir + "/" + n)) return dir + "/" + n;
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    std::string best;
    int best_rank = 3;
    while (dirent* e = readdir(d)) {
      for (int rank = 0; rank < best_rank; ++rank) {
        if (same_name(e->d_name, wanted[rank]) && executable_file(dir + "/" + e->d_name)) {
          best = e->d_name;
          best_rank = rank;
          break;
        }
      }
    }
    closedir(d);
    if (best_rank < 3) return dir + "/" + best;
  }
  return std::nullopt;
}

ToolStatus RealToolRunner::run(const ToolRun& r) {
  ToolStatus fail;
  if (r.argv.empty()) return fail;
  std::vector<char*> av;
  for (const std::string& a : r.argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);

  Fd in(open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd out(r.out.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                       : open(r.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  Fd err(open("/dev/null", O_WRONLY | O_CLOEXEC));
  int p[2];
  if (in.fd < 0 || out.fd < 0 || err.fd < 0 || pipe2(p, O_CLOEXEC) != 0) return fail;
  Fd report_r(p[0]), report_w(p[1]);

  // Everything the child needs is ready: after fork it makes only
  // async-signal-safe calls.
  const char* dir = r.dir.empty() ? nullptr : r.dir.c_str();
  struct rlimit fsize = {RLIM_INFINITY, RLIM_INFINITY};
  if (r.max_file_bytes > 0) fsize.rlim_cur = fsize.rlim_max = static_cast<rlim_t>(r.max_file_bytes);
  const struct rlimit nocore = {0, 0};
  sigset_t none;
  sigemptyset(&none);
  sandbox::Plan plan;
  std::string note;
  sandbox::prepare(r, plan, note);
  if (!note.empty() && notes_.find(note) == std::string::npos) notes_ += (notes_.empty() ? "" : ", ") + note;
  std::vector<std::string> envs;
  std::vector<char*> envp;
  if (r.confine.on) {
    for (char** e = environ; *e; ++e)
      if (kept_in_confinement(*e)) envs.push_back(*e);
    // Its home and temporary directory are its own directory.
    if (!r.confine.write_dir.empty())
      for (const char* k : {"HOME=", "TMPDIR="}) envs.push_back(k + r.confine.write_dir);
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  // A confined program gets a session of its own (so no controlling
  // terminal); its process group is then made by setsid, not setpgid.
  const bool session = r.confine.on && r.own_group;
  const pid_t runner = getpid();

  pid_t pid = fork();
  if (pid < 0) return fail;
  if (pid == 0) {
    // The program goes with the runner, however the runner ends (a SIGKILL
    // included), and what it runs through a runner goes with it in turn. A
    // runner already gone before the signal was set is seen here.
    auto die_with_runner = [runner] {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != runner) _exit(127);
    };
    die_with_runner();
    if (session)
      setsid();
    else if (r.own_group)
      setpgid(0, 0);
    if (r.confine.on && !r.own_group) {
      // A tool run by a tool: it stays in its parent's group, and leaves
      // any terminal that the parent still has.
      int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (tty >= 0) {
        ioctl(tty, TIOCNOTTY);
        close(tty);
      }
    }
    dup2(in.fd, 0);
    dup2(out.fd, 1);
    dup2(err.fd, 2);
    int e = 0;
    if (r.dir_fd >= 0 ? fchdir(r.dir_fd) != 0 : dir && chdir(dir) != 0) e = errno;
    if (e == 0 && r.max_file_bytes > 0 && setrlimit(RLIMIT_FSIZE, &fsize) != 0) e = errno;
    if (e == 0) {
      setrlimit(RLIMIT_CORE, &nocore);
      struct sigaction dfl{};
      dfl.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      e = sandbox::apply(plan);
      if (e == 0) die_with_runner();  // a change of user clears the signal
    }
    if (e == 0) {
      // The tool gets the three standard streams and nothing else: not the
      // caller's line, not the door's files.
      int w = report_w.fd;
      if (w > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(w - 1), 0u);
      syscall(SYS_close_range, static_cast<unsigned>(w + 1), ~0u, 0u);
      execve(av[0], av.data(), r.confine.on ? envp.data() : environ);
      e = errno;
    }
    ssize_t n = write(report_w.fd, &e, sizeof e);
    (void)n;
    _exit(127);
  }
  if (r.own_group && !session) setpgid(pid, pid);  // also here, so a kill cannot come too early
  close(report_w.fd);
  report_w.fd = -1;
  int child_errno = 0;
  ssize_t got;
  while ((got = read(report_r.fd, &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    reap(pid);
    return fail;
  }

  const pid_t target = r.own_group ? -pid : pid;
  Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(r.timeout_ms);
  auto stop = [&](ToolStatus::How how) {
    kill(target, SIGKILL);
    reap(pid);
    ToolStatus s;
    s.how = how;
    return s;
  };
  bool watch = true;  // whether wake_fds are watched in this pass
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return stop(ToolStatus::timed_out);
    int ms = static_cast<int>(std::min<long long>(left, 1 << 30));
    if (r.check_ms > 0) ms = std::min(ms, r.check_ms);
    if (!watch) ms = std::min(ms, 250);
    bool ended = false, interrupted = false, stirred = false;
    if (pidfd.fd >= 0) {
      std::vector<pollfd> fds{{pidfd.fd, POLLIN, 0}};
      if (watch)
        for (int fd : r.wake_fds) fds.push_back({fd, POLLIN, 0});
      int n = poll(fds.data(), fds.size(), ms);
      if (n > 0 && fds[0].revents) ended = true;
      if (n > 0 && !ended) stirred = true;
      if (n < 0 && errno == EINTR) interrupted = true;
      if (n == 0 && r.check_ms > 0) interrupted = true;  // the periodic look
    } else {
      // No process descriptors (an old kernel): look every 20 ms.
      siginfo_t si{};
      if (waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == pid)
        ended = true;
      else if (usleep(20000) != 0 && errno == EINTR)
        interrupted = true;
      else if (r.check_ms > 0)
        interrupted = true;
    }
    if (ended) {
      // The program has ended but is not reaped yet, so its group id cannot
      // have been reused: whatever it left running goes with it.
      if (r.own_group) kill(target, SIGKILL);
      return status_of(reap(pid));
    }
    if ((interrupted || stirred) && r.abandon && r.abandon()) return stop(ToolStatus::abandoned);
    // A descriptor that stays ready (a byte nobody takes while the tool
    // runs) is left out of the next pass, so it costs a look every
    // check_ms (at most every 250 ms), never a spin.
    watch = !stirred;
  }
}

std::string RealToolRunner::confinement_gaps() {
  std::string g = sandbox::gaps();
  if (!notes_.empty()) g += (g.empty() ? "" : ", ") + notes_;
  return g;
}

void FakeToolRunner::install(const std::string& name, Program p) {
  std::string key;
  for (char c : name) key += dos_upper(c);
  programs_[key] = std::move(p);
}

std::optional<std::string> FakeToolRunner::find(std::string_view name) {
  for (const auto& [key, prog] : programs_)
    if (same_name(key, name)) return "/fake/" + key;
  return std::nullopt;
}

ToolStatus FakeToolRunner::run(const ToolRun& r) {
  runs.push_back(r);
  ToolStatus s;
  if (r.argv.empty() || r.argv[0].rfind("/fake/", 0) != 0) return s;
  auto it = programs_.find(r.argv[0].substr(6));
  if (it == programs_.end()) return s;
  s.how = ToolStatus::exited;
  s.code = it->second(r);
  return s;
}

void write_run_output(const ToolRun& r, std::string_view text) {
  if (r.out.empty()) return;
  std::ofstream f(r.out, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace platform
