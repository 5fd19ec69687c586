// localcall: try a door from a terminal, as its caller.
//
// A pseudo-terminal pair stands for the serial line: the door runs with
// DOSCOMn naming the slave, and this terminal, in raw mode, is bridged to
// the master, so what you type reaches the door as the caller's bytes and
// what the door sends appears here. Ctrl-] hangs up (the door sees carrier
// loss). The door's local screen is kept and shown after the call, or is
// put on another terminal with --console.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hostdata/doorsys.h"
#include "platform/files/dospath.h"
#include "platform/machine/env.h"
#include "platform/files/hostfile.h"

namespace {

constexpr char kHangUpKey = 0x1d;  // Ctrl-]

const char* const kUsage =
    "Usage: localcall [--com N] [--console TTY] [--] DOOR [ARGUMENTS...]\n"
    "\n"
    "Runs DOOR with COM N on a pseudo-terminal and bridges this terminal to it:\n"
    "you are the caller.  Ctrl-] hangs up.\n"
    "\n"
    "  --com N        the COM port the door opens, 1 to 4: DOSCOMn is set to the\n"
    "                 pseudo-terminal, the other three to no device, and\n"
    "                 WCPORTID to N.  Default: WCPORTID, else 1; for ARCPEEK the\n"
    "                 port on line 1 of DOOR.SYS, which N must match\n"
    "  --console TTY  the door's local screen and keys on terminal TTY (another\n"
    "                 window, idle: run 'sleep infinity' there); without it the\n"
    "                 door has no local keys and its screen is shown after the call\n"
    "  --help         this text\n"
    "\n"
    "The exit status is the door's.\n";

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

termios g_saved;
bool g_raw = false;
void restore_terminal() {
  if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  g_raw = false;
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k > 0) {
      p += k;
      n -= static_cast<std::size_t>(k);
    } else if (k < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd pf{fd, POLLOUT, 0};
      poll(&pf, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

int fail(const char* what) {
  std::fprintf(stderr, "localcall: %s: %s\n", what, std::strerror(errno));
  return 2;
}

// What the other COM ports stand for while a door runs here: a path that no
// open can succeed on, so a door that picks another port cannot reach a real
// serial device of this machine.
const char* const kNoDevice = "/dev/null/no-port";

// A port number 1 to 4 from its text ("2"); 0 when it is none.
int port_number(const char* text) {
  if (text == nullptr || text[0] < '1' || text[0] > '4' || text[1] != '\0') return 0;
  return text[0] - '0';
}

// ARCPEEK takes its port from line 1 of DOOR.SYS in the current directory
// ("COM2:"), read as the door reads it: the COM port it names, 0 for none,
// or nothing when there is no DOOR.SYS (the door then says so itself).
std::optional<int> doorsys_port(std::string& line1) {
  platform::ProcessEnvironment env;
  platform::DosPaths paths(env, ".");
  auto where = paths.resolve("door.sys");
  auto bytes = where ? platform::read_head(*where, 1 << 16) : std::nullopt;
  if (!bytes) return std::nullopt;
  const hostdata::DoorSys ds = hostdata::read_doorsys(std::string(bytes->begin(), bytes->end()));
  line1 = ds.szPort;
  const char digit[2] = {ds.szPort.size() >= 4 ? ds.szPort[3] : '\0', '\0'};
  return port_number(digit);
}

bool is_arcpeek(const char* program) {
  std::string base = program;
  base = base.substr(base.find_last_of('/') + 1);
  for (char& c : base) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return base.rfind("arcpeek", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int com = 0;
  std::string console;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if ((a == "--com" || a == "-c") && i + 1 < argc) {
      com = port_number(argv[++i]);
      if (com == 0) {
        std::fprintf(stderr, "localcall: --com takes 1 to 4, not %s\n", argv[i]);
        return 2;
      }
    } else if (a == "--console" && i + 1 < argc) {
      console = argv[++i];
    } else if (a == "--") {
      ++i;
      break;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "localcall: unknown option %s\n\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The door must open the port bridged here, and no other.
  if (is_arcpeek(argv[i])) {
    std::string line1;
    if (auto p = doorsys_port(line1)) {
      if (*p == 0) {
        std::fprintf(stderr, "localcall: DOOR.SYS line 1 (\"%s\") names no COM port 1 to 4\n", line1.c_str());
        return 2;
      }
      if (com != 0 && com != *p) {
        std::fprintf(stderr,
                     "localcall: DOOR.SYS puts ARCPEEK on COM%d, not COM%d: give --com %d, or change line 1 "
                     "of DOOR.SYS\n",
                     *p, com, *p);
        return 2;
      }
      com = *p;
    }
  }
  const char* portid = std::getenv("WCPORTID");
  if (com == 0 && portid != nullptr) {
    com = port_number(portid);
    if (com == 0) {
      std::fprintf(stderr, "localcall: WCPORTID=%s names no COM port 1 to 4; give --com N\n", portid);
      return 2;
    }
  }
  if (com == 0) com = 1;

  // The line.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return fail("pseudo-terminal");
  const std::string slave = ptsname(master);
  // Held open in raw mode: no echo of what is typed before the door opens it.
  const int slave_fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_fd < 0) return fail(slave.c_str());
  termios t{};
  tcgetattr(slave_fd, &t);
  cfmakeraw(&t);
  tcsetattr(slave_fd, TCSANOW, &t);

  int screen[2] = {-1, -1};
  int console_fd = -1;
  if (!console.empty()) {
    console_fd = ::open(console.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (console_fd < 0) return fail(console.c_str());
  } else if (pipe2(screen, O_CLOEXEC) != 0) {
    return fail("pipe");
  }

  const std::string com_var = "DOSCOM" + std::to_string(com);
  const std::string com_num = std::to_string(com);
  const pid_t pid = fork();
  if (pid < 0) return fail("fork");
  if (pid == 0) {
    setsid();
    int in, out;
    if (console_fd >= 0) {
      in = out = console_fd;
    } else {
      in = ::open("/dev/null", O_RDONLY);
      out = screen[1];
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int n = 1; n <= 4; ++n) setenv(("DOSCOM" + std::to_string(n)).c_str(), kNoDevice, 1);
    setenv(com_var.c_str(), slave.c_str(), 1);
    setenv("WCPORTID", com_num.c_str(), 1);
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "localcall: cannot run %s: %s\n", argv[i], std::strerror(errno));
    _exit(127);
  }
  if (screen[1] >= 0) ::close(screen[1]);
  if (console_fd >= 0) ::close(console_fd);

  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved) == 0) {
    termios raw = g_saved;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_raw = true;
    std::atexit(restore_terminal);
  }
  if (g_raw) {
    const std::string hello = "localcall: the door is on COM" + com_num + " (" + slave +
                              "); Ctrl-] hangs up.\r\n";
    write_all(STDOUT_FILENO, hello.data(), hello.size());
  }

  std::string screen_text;
  int line = master;
  bool keys_open = true;
  int status = 0;
  bool ended = false;
  while (!ended) {
    if (g_stop && line >= 0) {  // leave as a caller would: hang up
      ::close(line);
      line = -1;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (line >= 0) fds[n++] = {line, POLLIN, 0};
    if (keys_open && line >= 0) fds[n++] = {STDIN_FILENO, POLLIN, 0};
    if (screen[0] >= 0) fds[n++] = {screen[0], POLLIN, 0};
    poll(fds, n, 100);
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      char buf[4096];
      const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (fds[k].fd == line) {
        if (got > 0) write_all(STDOUT_FILENO, buf, static_cast<std::size_t>(got));
      } else if (fds[k].fd == STDIN_FILENO) {
        if (got <= 0) {
          keys_open = false;  // no more input: the call stays until the door ends
          continue;
        }
        const char* hang = static_cast<const char*>(std::memchr(buf, kHangUpKey, static_cast<std::size_t>(got)));
        const std::size_t pass = hang ? static_cast<std::size_t>(hang - buf) : static_cast<std::size_t>(got);
        write_all(line, buf, pass);
        if (hang) {
          ::close(line);
          line = -1;
        }
      } else if (got > 0) {
        screen_text.append(buf, static_cast<std::size_t>(got));
      } else {
        ::close(screen[0]);
        screen[0] = -1;
      }
    }
    if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
  }
  // What is left on the line and the screen.
  for (int fd : {line, screen[0]}) {
    if (fd < 0) continue;
    char buf[4096];
    for (;;) {
      pollfd pf{fd, POLLIN, 0};
      if (poll(&pf, 1, 0) <= 0) break;
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got <= 0) break;
      if (fd == line) write_all(STDOUT_FILENO, buf, static_cast<std::size_t>(got));
      else screen_text.append(buf, static_cast<std::size_t>(got));
    }
  }
  restore_terminal();
  if (!screen_text.empty()) {
    std::printf("\n--- the door's local screen ---\n%s%s-------------------------------\n", screen_text.c_str(),
                screen_text.back() == '\n' ? "" : "\n");
  }
  int code;
  if (WIFEXITED(status)) {
    code = WEXITSTATUS(status);
    std::printf("localcall: the door ended with exit code %d\n", code);
  } else {
    code = 128 + WTERMSIG(status);
    std::printf("localcall: the door was ended by signal %d\n", WTERMSIG(status));
  }
  if (line >= 0) ::close(line);
  ::close(slave_fd);
  return code;
}
