// What the benchmarks share: their command line, a scratch directory, and
// timing a program as a child process with its peak resident memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// [rounds] [--small] [--keep]
struct Options {
  int rounds = 5;
  bool small = false;  // leave out the largest boards
  bool keep = false;   // leave the boards in place
  std::string build;   // build directory: WC_BUILD_DIR, else the one this was built in
};

inline Options options(int argc, char** argv, const char* default_build) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--small")
      o.small = true;
    else if (a == "--keep")
      o.keep = true;
    else
      o.rounds = std::max(1, std::atoi(argv[i]));
  }
  const char* bd = std::getenv("WC_BUILD_DIR");
  o.build = bd && *bd ? bd : default_build;
  return o;
}

// A fresh directory below TMPDIR (or /tmp) named after `stem`; empty on failure.
inline std::string scratch(const char* stem) {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + ".XXXXXX";
  if (!mkdtemp(root.data())) {
    std::perror("mkdtemp");
    return {};
  }
  return root;
}

// Runs `make` in a child process, so that this process stays small: a
// program forked from it starts with a copy of its pages, which the peak
// memory of that program would count. False when the child failed.
template <typename F>
bool in_child(F make) {
  const pid_t pid = fork();
  if (pid == 0) {
    make();
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

struct Run {
  double secs = -1;  // -1: it could not run, or failed
  long maxrss_kb = 0;
};

// Runs argv in `dir` with the KEY=value entries of `env` added and standard
// output to `out`; it fails unless its exit code is `expect`.
inline Run run(const std::string& dir, const std::vector<std::string>& argv, const std::string& out,
               const std::vector<std::string>& env = {}, int expect = 0) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    const int nul = ::open("/dev/null", O_WRONLY);
    dup2(nul, 2);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int st = 0;
  struct rusage ru {};
  wait4(pid, &st, 0, &ru);
  const auto t1 = std::chrono::steady_clock::now();
  Run r;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != expect) return r;
  r.secs = std::chrono::duration<double>(t1 - t0).count();
  r.maxrss_kb = ru.ru_maxrss;
  return r;
}

inline double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t.empty() ? -1 : t[t.size() / 2];
}

}  // namespace bench
