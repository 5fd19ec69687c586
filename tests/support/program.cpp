/*
 * Starts a built program in a child process, gathers what it prints through a pipe and reports how
 * it ended.
 */
#include "tests/support/program.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testsupport {

std::string build_path(std::string_view rel) {
  const char* dir = std::getenv("WC_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/" + std::string(rel);
}

// The program is started after the change of directory and without a PATH search, so a relative
// argv[0] is taken from `dir`.
Proc run_program(const std::string& dir, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, unsigned long fsize) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  int fds[2];
  // An empty `argv` or a failed pipe gives the default Proc, with rc -1.
  if (argv.empty() || pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    for (auto& v : vars) putenv(v.data());
    if (fsize > 0) {
      // An ignored signal stays ignored across execv, which is what makes the limit reach the
      // program as a failed write.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{fsize, fsize};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  // The parent must give up its own write end, or the read below would never see the end of the
  // output.
  close(fds[1]);
  Proc p;
  char buf[4096];
  // Reading to the end comes before waitpid; a child that fills the pipe would otherwise block for
  // good.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    p.out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  p.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return p;
}

}  // namespace testsupport
