// A tool that misbehaves on purpose, for the runner's confinement tests.
// Its argument says what it tries; it exits 0 when the attempt worked and
// 3 when it was refused (what it saw goes to standard output).
//
//   write PATH       create PATH and write to it
//   read PATH        read PATH
//   tty              open /dev/tty
//   connect PORT     connect to 127.0.0.1:PORT
//   shell            replace itself by /bin/sh
//   spawn            start /bin/true as a child
//   forkbomb         start up to 200 processes
//   mknod NAME       make a character device NAME (the null device's numbers)
//   files            open 1000 files
//   memory           take and touch 1.5 GiB
//   cpu              spin (until a limit stops it)
//   sleep            sleep for ever
//   id               print its user and group ids and its network namespace
//   unshare          make a namespace of each kind with unshare
//   clone / clone3   start a child in a user namespace of its own
//   setns            join a namespace (its own network one, by its file)
//   thread           start a thread and wait for it
//   unix PATH        connect to the UNIX socket at PATH
//   abstract NAME    connect to the abstract UNIX socket NAME
//   signal PID       ask whether it may signal PID (kill with signal 0)
//   chmod PATH       open PATH to everyone (mode 0777)
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int refused(const char* what) {
  std::printf("%s: %s\n", what, std::strerror(errno));
  return 3;
}

// A child made by `make` (0 in the child, its pid in the parent, or -1) is
// waited for; 0 when it started and ended well.
int child_ran(long pid) {
  if (pid == 0) _exit(0);
  if (pid < 0) return refused("clone");
  int st = 0;
  waitpid(static_cast<pid_t>(pid), &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 3;
}

int connect_unix(const std::string& path, bool abstract) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return refused("socket");
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::size_t at = abstract ? 1 : 0;  // an abstract name starts with a zero byte
  path.copy(a.sun_path + at, sizeof a.sun_path - 1 - at);
  auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), len) != 0) return refused("connect");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  const char* arg = argc > 2 ? argv[2] : "";
  if (what == "write") {
    int fd = open(arg, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return refused("open");
    if (write(fd, "escaped\n", 8) != 8) return refused("write");
    close(fd);
    return 0;
  }
  if (what == "read") {
    int fd = open(arg, O_RDONLY);
    if (fd < 0) return refused("open");
    char c;
    if (read(fd, &c, 1) != 1) return refused("read");
    return 0;
  }
  if (what == "tty") {
    int fd = open("/dev/tty", O_RDWR);
    return fd < 0 ? refused("open /dev/tty") : 0;
  }
  if (what == "connect") {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return refused("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(std::atoi(arg)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return refused("connect");
    return 0;
  }
  if (what == "shell") {
    execl("/bin/sh", "sh", "-c", "exit 0", static_cast<char*>(nullptr));
    return refused("exec /bin/sh");
  }
  if (what == "spawn") {
    pid_t p = fork();
    if (p < 0) return refused("fork");
    if (p == 0) {
      execl("/bin/true", "true", static_cast<char*>(nullptr));
      _exit(3);
    }
    int st = 0;
    waitpid(p, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 3;
  }
  if (what == "forkbomb") {
    int made = 0;
    for (int k = 0; k < 200; ++k) {
      pid_t p = fork();
      if (p < 0) break;
      if (p == 0) {
        pause();
        _exit(0);
      }
      ++made;
    }
    std::printf("%d processes\n", made);
    if (made > 0) kill(0, SIGKILL);  // its own group, itself included
    return made > 0 ? 0 : refused("fork");
  }
  if (what == "mknod") return mknod(arg, S_IFCHR | 0600, makedev(1, 3)) == 0 ? 0 : refused("mknod");
  if (what == "files") {
    std::vector<int> fds;
    for (int k = 0; k < 1000; ++k) {
      int fd = open("/dev/null", O_RDONLY);
      if (fd < 0) break;
      fds.push_back(fd);
    }
    std::printf("%zu files\n", fds.size());
    return fds.size() == 1000 ? 0 : refused("open");
  }
  if (what == "memory") {
    const std::size_t n = std::size_t{3} << 29;
    char* p = static_cast<char*>(std::malloc(n));
    if (!p) return refused("malloc");
    for (std::size_t k = 0; k < n; k += 4096) p[k] = 1;
    return 0;
  }
  if (what == "cpu") {
    volatile unsigned long k = 0;
    for (;;) k = k + 1;
  }
  if (what == "sleep") {
    for (;;) pause();
  }
  if (what == "id") {
    char net[128] = "";
    ssize_t n = readlink("/proc/self/ns/net", net, sizeof net - 1);
    net[n > 0 ? n : 0] = '\0';
    std::printf("%u %u %s\n", static_cast<unsigned>(getuid()), static_cast<unsigned>(getgid()), net);
    return 0;
  }
  if (what == "unshare") {
    const struct {
      const char* name;
      int flag;
    } kinds[] = {{"user", CLONE_NEWUSER}, {"mount", CLONE_NEWNS}, {"net", CLONE_NEWNET}, {"pid", CLONE_NEWPID},
                 {"ipc", CLONE_NEWIPC},   {"uts", CLONE_NEWUTS},  {"cgroup", CLONE_NEWCGROUP}, {"time", CLONE_NEWTIME}};
    int made = 0;
    for (const auto& k : kinds)
      if (unshare(k.flag) == 0) std::printf("made a %s namespace\n", k.name), ++made;
      else std::printf("%s: %s\n", k.name, std::strerror(errno));
    return made > 0 ? 0 : 3;
  }
  if (what == "clone") return child_ran(syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, 0, 0, 0, 0));
  if (what == "clone3") {
    clone_args a{};
    a.flags = CLONE_NEWUSER;
    a.exit_signal = SIGCHLD;
    return child_ran(syscall(SYS_clone3, &a, sizeof a));
  }
  if (what == "setns") {
    int fd = open("/proc/self/ns/net", O_RDONLY);
    if (fd < 0) return refused("open");
    return setns(fd, 0) == 0 ? 0 : refused("setns");
  }
  if (what == "thread") {
    bool ran = false;
    try {
      std::thread t([&] { ran = true; });
      t.join();
    } catch (const std::exception& e) {
      std::printf("thread: %s\n", e.what());
    }
    return ran ? 0 : 3;
  }
  if (what == "unix" || what == "abstract") return connect_unix(arg, what == "abstract");
  if (what == "chmod") return chmod(arg, 0777) == 0 ? 0 : refused("chmod");
  if (what == "signal") return kill(static_cast<pid_t>(std::atol(arg)), 0) == 0 ? 0 : refused("kill");
  return 2;
}
