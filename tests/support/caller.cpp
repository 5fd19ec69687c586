/*
 * Builds the two endpoints a child program talks to, forks and execs it, then drives both sides
 * from a single thread. Nothing is read in the background: output moves only while pump runs,
 * which the waiting methods call in a loop until their text, the child's exit or a deadline comes.
 * pump appends what it reads to one transcript for the line and one for the console, and wait_for
 * searches these from a cursor that moves past each match. The exit status is collected by reap,
 * and once it is known the remaining output is drained without waiting.
 */
#include "tests/support/caller.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

// A pty master (non-blocking, close-on-exec) and its slave's name.
void write_all(int fd, std::string_view bytes) {
  // Returns once all bytes are written or on a hard error, when the rest is dropped without a
  // report. A full buffer on these non-blocking descriptors gives EAGAIN, so the loop waits up to
  // 100 ms for room and tries again.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd pf{fd, POLLOUT, 0};
      poll(&pf, 1, 100);
    } else {
      return;
    }
  }
}

// Where Debian's faketime package puts its library.
std::string faketime_lib() {
  static const char* const dirs[] = {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
                                     "/usr/lib64", "/usr/lib", "/usr/local/lib"};
  for (const char* d : dirs) {
    const std::string p = std::string(d) + "/faketime/libfaketime.so.1";
    if (access(p.c_str(), R_OK) == 0) return p;
  }
  throw std::runtime_error("libfaketime.so.1 not found (package faketime)");
}

// "DOSCOM" and "FAKETIME" carry no equals sign, so they also match DOSCOM2=... and
// FAKETIME_DONT_RESET=...; "TERM=" carries one, so TERMINFO=... is kept.
bool is_env_we_set(const char* kv) {
  static const char* const prefixes[] = {"DOSCOM", "WCPORTID=", "DOSDRIVE_", "TERM=", "FAKETIME"};
  for (const char* p : prefixes)
    if (std::strncmp(kv, p, std::strlen(p)) == 0) return true;
  return false;
}

// Sets KEY=value in `env`, replacing an inherited entry of the same key
// (the door would otherwise see whichever comes first).
void set_env(std::vector<std::string>& env, const std::string& key, const std::string& value) {
  const std::string prefix = key + "=";
  // The equals sign is part of the prefix, so setting A leaves an entry AB=... alone.
  std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
  env.push_back(prefix + value);
}

// A TCP listener on loopback (with `flags` such as SOCK_NONBLOCK) on a
// port of the kernel's choosing, and its address.
int loopback_listener(int flags, sockaddr_in& a) {
  const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  a = sockaddr_in{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zero port left in `a` asks the kernel to choose one; getsockname then overwrites `a` with
  // the port really bound, which callers connect to or publish.
  if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0 ||
      getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no loopback socket");
  return l;
}

// A listening socket standing in for a host that waits for its door: on
// loopback (`kind` "tcp") or at a path in a fresh directory ("unix"); the
// DOSCOMn value that names it.
int host_listener(const std::string& kind, std::string& dir, std::string& value) {
  if (kind == "tcp") {
    sockaddr_in a{};
    const int l = loopback_listener(SOCK_NONBLOCK, a);
    value = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    return l;
  }
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char tmpl[] = "/tmp/wc-host-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  dir = tmpl;
  const std::string path = dir + "/door.sock";
  const int l = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // copy adds no terminator; the zeroed struct and the byte held back by the - 1 supply it.
  path.copy(a.sun_path, sizeof a.sun_path - 1);
  if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0)
    throw std::runtime_error("no UNIX socket");
  value = "unix:" + path;
  return l;
}

}  // namespace

int open_pty_master(std::string& slave) {
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
  const int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) throw std::runtime_error("no pseudo-terminal");
  char name[128];
  if (ptsname_r(m, name, sizeof name) != 0) throw std::runtime_error("ptsname");
  slave = name;
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  return m;
}

// A connected TCP pair on loopback: the caller's end and the door's.
void tcp_pair(int rcvbuf, int& caller, int& door) {
  sockaddr_in a{};
  // No SOCK_NONBLOCK here, so accept4 below waits. Connecting before accepting works in one thread
  // because the kernel finishes the handshake into the listen backlog.
  const int l = loopback_listener(0, a);
  caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The receive buffer has to be set before connect, since TCP settles its window scaling during
  // the handshake.
  if (rcvbuf > 0) setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  if (connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  door = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(l);
  if (door < 0) throw std::runtime_error("accept");
  // Made non-blocking only now: earlier, connect could have returned EINPROGRESS, which is taken
  // for a failure above.
  fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> v;
  // A short string may keep its characters inside the object, so growing the vector afterwards can
  // invalidate these pointers too.
  for (auto& s : strings) v.push_back(s.data());
  v.push_back(nullptr);
  return v;
}

std::string plain(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') continue;
    // Skips to the final byte of the sequence, 0x40 to 0x7e, and the for loop's ++i steps over
    // that byte. ESC[1;31mHi followed by CR LF gives "Hi" and LF. A sequence cut off at the end of
    // the text is dropped, while an ESC without a bracket is kept.
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e)) ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

DoorCall::DoorCall(Options o) : opt_(std::move(o)) {
  std::string com_value = opt_.com_socket ? opt_.com_value : opt_.com_is_stdio ? std::string("stdio") : "";
  // The first mode that applies wins: connect_back, then com_socket, then stdio, then a pty. With
  // connect_back there is no line descriptor yet; pump fills com_master_ when the door connects.
  if (!opt_.connect_back.empty()) {
    listener_ = host_listener(opt_.connect_back, listen_dir_, com_value);
    com_value += opt_.connect_options;
  } else if (opt_.com_socket) {
    tcp_pair(opt_.client_rcvbuf, com_master_, com_slave_fd_);
  } else if (!opt_.com_is_stdio) {
    com_master_ = open_pty_master(com_slave_);
    com_value = com_slave_;
    // Hold the slave open in raw mode, so the line neither echoes what the
    // caller sends before the door opens it nor reports EIO meanwhile.
    com_slave_fd_ = ::open(com_slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(com_slave_fd_, &t);
    cfmakeraw(&t);
    tcsetattr(com_slave_fd_, TCSANOW, &t);
  }
  int out_pipe[2] = {-1, -1};
  if (opt_.console_tty) {
    con_master_ = open_pty_master(con_slave_);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(con_master_, TIOCSWINSZ, &ws);
  } else {
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    con_master_ = out_pipe[0];
    fcntl(con_master_, F_SETFL, fcntl(con_master_, F_GETFL) | O_NONBLOCK);
  }

  // Everything the child needs, built before fork.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!is_env_we_set(*e)) env.emplace_back(*e);
  env.push_back("TERM=xterm");
  const std::string com_var = "DOSCOM" + std::to_string(opt_.com);
  env.push_back(com_var + "=" + com_value);
  if (opt_.speedup > 1) {
    // The address sanitizer's runtime refuses to start when another library is loaded ahead of it,
    // as the preload does. Inherited options are kept after a colon: detect_leaks=0 becomes
    // verify_asan_link_order=0:detect_leaks=0.
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* a = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + a;
    set_env(env, "ASAN_OPTIONS", asan.substr(std::strlen("ASAN_OPTIONS=")));
  }
  // Applied after TERM, DOSCOMn and ASAN_OPTIONS, so a test can replace any of these through
  // Options::env.
  for (const auto& [k, v] : opt_.env) set_env(env, k, v);
  if (opt_.speedup > 1) {
    // libfaketime preloaded into the door itself (the faketime command
    // would stand between us and the door's exit status and signals).
    env.push_back("LD_PRELOAD=" + faketime_lib());
    env.push_back("FAKETIME=+0 x" + std::to_string(opt_.speedup));
    env.push_back("FAKETIME_DONT_RESET=1");
  }
  std::vector<std::string> argv;
  argv.push_back(opt_.program);
  argv.insert(argv.end(), opt_.args.begin(), opt_.args.end());
  // The pointers refer into argv and env, which must not change from here to the exec. Allocating
  // in the child instead could deadlock if another thread held the heap lock at the fork.
  std::vector<char*> cargv = c_strings(argv), cenv = c_strings(env);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can acquire one, so this has to come
    // before TIOCSCTTY.
    setsid();
    int in, out;
    if (opt_.console_tty) {
      in = out = ::open(con_slave_.c_str(), O_RDWR);  // becomes the controlling terminal
      ioctl(in, TIOCSCTTY, 0);
    } else {
      in = ::open("/dev/null", O_RDONLY);
      out = out_pipe[1];
    }
    if (opt_.com_socket) {
      dup2(com_slave_fd_, 0);  // the connection, as inetd gives it
      dup2(com_slave_fd_, 1);
    } else {
      dup2(in, 0);
      dup2(out, 1);
    }
    // Standard error goes to the console in every mode, so the door's messages end up in
    // screen_saw(). dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive the exec while
    // the descriptors opened with O_CLOEXEC do not.
    dup2(out, 2);
    if (in > 2) ::close(in);
    if (out > 2 && out != in) ::close(out);
    // _exit skips the exit handlers and stdio buffers copied from the test. A test sees 126 when
    // the directory can't be entered and 127 when the program can't be executed.
    if (chdir(opt_.cwd.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across exec, so a test runner that ignores SIGPIPE would
    // otherwise pass that on to the door.
    signal(SIGPIPE, SIG_DFL);
    execvpe(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  // While the test held this write end, reading the pipe would never report end of file.
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (opt_.com_socket) {
    ::close(com_slave_fd_);  // the door holds the only other end
    com_slave_fd_ = -1;
  }
}

DoorCall::~DoorCall() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    // Blocks until the killed child is collected, so no zombie outlives the object.
    reap(true);
  }
  for (int fd : {com_master_, com_slave_fd_, con_master_, listener_})
    if (fd >= 0) ::close(fd);
  if (!listen_dir_.empty()) {
    unlink((listen_dir_ + "/door.sock").c_str());
    rmdir(listen_dir_.c_str());
  }
}

void DoorCall::reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  int st = 0;
  const pid_t r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  // Zero means the door is still running, and an error leaves the state unchanged too. After a
  // success the pid is not waited for again, as the system may reuse it.
  if (r != pid_) return;
  exited_ = true;
  if (WIFEXITED(st)) exit_code_ = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) signal_ = WTERMSIG(st);
}

void DoorCall::pump(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Done before reading: once the exit is seen here, all the door itself wrote is already in the
    // kernel's buffers, so a drain that doesn't wait can find it.
    reap(false);
    const auto now = std::chrono::steady_clock::now();
    // How much of the line the paced reader may take now.
    std::size_t allowance = 4096;
    int wait_ms = static_cast<int>(
        std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()));
    if (rate_ > 0 && !exited_) {  // once the door has gone, what is left is read at once
      const double secs = std::chrono::duration<double>(now - rate_start_).count();
      const auto budget = static_cast<std::size_t>(secs * rate_);
      // At 1200 bytes a second, half a second after the rate was set the budget is 600; with 590
      // already read, 10 may be taken now. With nothing left, the wait shrinks to about one byte's
      // time, at least 1 ms.
      allowance = budget > rate_bytes_ ? std::min<std::size_t>(budget - rate_bytes_, 4096) : 0;
      if (allowance == 0) wait_ms = std::min(wait_ms, std::max(1, 1000 / rate_));
    }
    if (listener_ >= 0) {  // the host takes the door's connection
      com_master_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (com_master_ >= 0) {
        connected_ = true;
        ::close(listener_);
        listener_ = -1;
      }
    }
    pollfd fds[3];
    nfds_t n = 0;
    // Leaving the line out of the poll set lets its buffers fill, so the door meets a reader that
    // has stalled. After the exit this no longer applies.
    if (stopped_ && !exited_) allowance = 0;
    // When polled, the line is always entry 0, which is how the loop below tells it from the
    // console.
    const bool read_com = com_master_ >= 0 && allowance > 0;
    if (read_com) fds[n++] = {com_master_, POLLIN, 0};
    if (con_master_ >= 0) fds[n++] = {con_master_, POLLIN, 0};
    if (listener_ >= 0) fds[n++] = {listener_, POLLIN, 0};
    if (n == 0 || (exited_ && !read_com && con_master_ < 0)) return;
    // The 20 ms cap makes the loop come back to check for an exit and renew the paced budget, even
    // when no descriptor becomes ready.
    const int r = poll(fds, n, exited_ ? 0 : std::min(wait_ms, 20));
    bool got = false;
    for (nfds_t i = 0; i < n; ++i) {
      // A ready listener is not read; the accept at the top of the next turn takes the connection.
      if (fds[i].revents == 0 || fds[i].fd == listener_) continue;
      const bool is_com = read_com && i == 0;
      char buf[4096];
      const std::size_t want = is_com ? allowance : sizeof buf;
      const ssize_t k = ::read(fds[i].fd, buf, std::min(want, sizeof buf));
      if (k > 0) {
        (is_com && !opt_.com_is_stdio ? caller_ : screen_).append(buf, static_cast<std::size_t>(k));
        if (is_com) rate_bytes_ += static_cast<std::size_t>(k);
        got = true;
      } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
        // EIO: every slave is closed (the door has gone); a connection's end.
        if (!is_com) {
          ::close(con_master_);
          con_master_ = -1;
        } else if (opt_.com_socket || connected_) {
          ::close(com_master_);
          com_master_ = -1;
        }
      }
    }
    if (got) {
      if (!exited_) return;  // let the caller look at it
      continue;              // the door has gone: take everything that is left
    }
    if (exited_ || (r <= 0 && std::chrono::steady_clock::now() >= until)) return;
  }
}

bool DoorCall::wait_for(const std::string& hay, std::size_t& cursor, std::string_view text,
                        double seconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  for (;;) {
    // Searching the whole text from the cursor finds a match split across two reads. With "abcabc"
    // and the text "abc", the cursor goes to 3, then 6. Because the search precedes the deadline
    // check, zero seconds still tests what has already arrived.
    const auto pos = hay.find(text, cursor);
    if (pos != std::string::npos) {
      cursor = pos + text.size();
      return true;
    }
    if (exited_ && con_master_ < 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    pump(static_cast<int>(
        std::max<long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count())));
    // Collects the last output before the next search, so text written just before the exit still
    // matches.
    if (exited_) pump(0);
  }
}

bool DoorCall::expect(std::string_view text, double seconds) {
  // Shares its cursor with expect_screen, so in this mode a match by either one is consumed for
  // both.
  if (opt_.com_is_stdio) return wait_for(screen_, screen_cursor_, text, seconds);
  return wait_for(caller_, caller_cursor_, text, seconds);
}

bool DoorCall::expect_screen(std::string_view text, double seconds) {
  return wait_for(screen_, screen_cursor_, text, seconds);
}

void DoorCall::send(std::string_view bytes) {
  if (opt_.com_is_stdio) return press(bytes);
  // With connect_back, bytes sent before pump has accepted the door's connection are dropped; wait
  // for connected() first.
  if (com_master_ >= 0) write_all(com_master_, bytes);
}

void DoorCall::press(std::string_view bytes) {
  // Without a console terminal con_master_ is the read end of a pipe, which can't be written.
  if (opt_.console_tty && con_master_ >= 0) write_all(con_master_, bytes);
}

void DoorCall::set_read_rate(int bytes_per_second) {
  rate_ = bytes_per_second;
  // Time and count restart together, so the new rate isn't applied to earlier time. Time spent
  // without reading still builds up budget, spent in reads of at most 4096 bytes.
  rate_start_ = std::chrono::steady_clock::now();
  rate_bytes_ = 0;
}

void DoorCall::hang_up() {
  // A reference, so the member itself becomes -1 and the destructor doesn't close the descriptor
  // again.
  int& fd = opt_.com_is_stdio ? con_master_ : com_master_;
  if (fd >= 0) {
    // Takes in output that has already arrived, which closing would discard.
    pump(0);
    ::close(fd);
    fd = -1;
  }
}

void DoorCall::reset() {
  if (com_master_ < 0) return;
  // Lingering with a zero timeout makes close send a TCP reset and discard unsent data, where a
  // plain close would end the stream in order.
  linger hard{1, 0};
  setsockopt(com_master_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(com_master_);
  com_master_ = -1;
}

bool DoorCall::wait_exit(double seconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (!exited_) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    // With nothing to poll, pump would return at once and this loop would spin, so it sleeps 5 ms
    // between checks.
    if (com_master_ < 0 && con_master_ < 0) {
      usleep(5000);
      reap(false);
    } else {
      // Reading goes on during the wait, because a door blocked on a full pty or pipe could never
      // finish.
      pump(static_cast<int>(std::min<long>(left, 50)));
    }
  }
  pump(0);
  return true;
}

}  // namespace testsupport
