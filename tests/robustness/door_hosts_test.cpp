// The doors started exactly as two Linux BBS hosts start them, with only
// the hosts' own drop files: the descriptors, terminal settings,
// environment and working directory of each launch, replayed.
//   ENiGMA½, io: stdio   fds 0-2 a cooked pty, the drop file's path as an
//                        argument, the environment only PATH, PWD and TERM
//   WWIV, exec mode none fd 4 the caller's socket, telnet already agreed;
//                        fd 3 the host's listening socket, fd 5 a lock
//                        file, fd 0 the BBS console, fds 1-2 its output
//   WWIV, exec mode STDIO fds 0-2 a pty with scrambled control characters
// and a start-up failure on a line that is no device.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/arcpeek/archives.h"
#include "tests/support/caller.h"
#include "tests/support/hostfiles.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

extern char** environ;

namespace {

const std::string kMenu = ", [R]ead a file, [Q]uit: ";

// A door run with exactly the descriptors `fds` (its number -> ours), the
// environment `env` and the working directory `cwd`; `ctty` (one of its
// numbers, or -1) becomes its controlling terminal. What comes out of the
// descriptors we watch is kept per descriptor.
class Hosted {
 public:
  Hosted(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
         std::vector<std::string> env, const std::map<int, int>& fds, int ctty) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv = testsupport::c_strings(argv), cenv = testsupport::c_strings(env);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      std::map<int, int> high;  // out of the way of the numbers being set
      for (auto [target, source] : fds) high[target] = fcntl(source, F_DUPFD, 200);
      for (auto [target, source] : high) dup2(source, target);
      for (int fd = 3; fd < 1024; ++fd)
        if (!fds.count(fd)) ::close(fd);
      if (ctty >= 0) ioctl(ctty, TIOCSCTTY, 0);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      signal(SIGPIPE, SIG_DFL);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
  }
  ~Hosted() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Hosted(const Hosted&) = delete;
  Hosted& operator=(const Hosted&) = delete;

  void watch(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    seen_[fd];
  }
  const std::string& seen(int fd) { return seen_[fd]; }
  void send(int fd, const std::string& bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Waits for `text` after what the last expect on `fd` matched.
  bool expect(int fd, const std::string& text, double seconds) {
    return until([&] {
      const std::size_t at = seen_[fd].find(text, cursor_[fd]);
      if (at == std::string::npos) return false;
      cursor_[fd] = at + text.size();
      return true;
    }, seconds);
  }
  bool wait_exit(double seconds) {
    return until([&] {
      int st = 0;
      if (!exited_ && waitpid(pid_, &st, WNOHANG) == pid_) {
        exited_ = true;
        code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      return exited_;
    }, seconds) && (pump(100), true);
  }
  int exit_code() const { return code_; }

 private:
  template <typename F>
  bool until(F done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pump(50);
    }
    return true;
  }
  void pump(int ms) {
    std::vector<pollfd> p;
    for (auto& [fd, _] : seen_) p.push_back({fd, POLLIN, 0});
    if (poll(p.data(), p.size(), ms) <= 0) return;
    char buf[4096];
    for (auto& q : p)
      if (q.revents & POLLIN)
        for (ssize_t n; (n = ::read(q.fd, buf, sizeof buf)) > 0;) seen_[q.fd].append(buf, static_cast<std::size_t>(n));
  }
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::map<int, std::string> seen_;
  std::map<int, std::size_t> cursor_;
};

// A pty whose slave is open: cooked as a fresh one is, 80 x 25.
struct Pty {
  std::string name;
  int master = testsupport::open_pty_master(name);
  int slave = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  Pty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &ws);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  termios mode() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

// The stand-ins first on a PATH of the system's programs.
std::string tools_path() { return "PATH=" + testsupport::build_path("arctools") + ":/usr/bin:/bin"; }

// The test's environment without the suite's own variables.
std::vector<std::string> host_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("DOSCOM", 0) == 0 || v.rfind("WCPORTID=", 0) == 0 || v.rfind("WCDROPFILE=", 0) == 0 ||
        v.rfind("DOSDRIVE_", 0) == 0 || v.rfind("PATH=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.push_back(tools_path());
  return env;
}

// A board: DEMO.ZIP in dl/, a Wildcat home with the catalogue (a file Pat
// Mason uploaded, one of another caller's), and the node directories the
// hosts write their drop files into.
struct Board {
  testsupport::TempDir t;
  std::string dl = t.mkdir("dl"), home = t.mkdir("home"), enigma = t.mkdir("enigma/drop/node1"),
              wwiv = t.mkdir("wwiv/e/1/temp"), doors = t.mkdir("doors");
  Board() {
    EXPECT_TRUE(arctest::make_archive(t.mkdir("src"), dl + "/DEMO.ZIP", {{"README.TXT", "Read me\r\n"}}));
    t.mkdir("home/files");
    hostwriter::MakewildFields mf;
    mf.filedb_dir = "FILES\\";
    hostwriter::write_file(home + "/MAKEWILD.DAT", hostwriter::makewild(mf));
    hostwriter::FileEntry hers, his;
    hers.name = "PATS.ZIP";
    hers.uploader = "PAT MASON";
    hers.description = "her upload";
    his.name = "OTHER.ZIP";
    his.uploader = "John Smith";
    hostwriter::write_file(home + "/files/allfiles.dat", hostwriter::allfiles({hers, his}));
    hostwriter::write_text(enigma + "/DOOR.SYS", testsupport::enigma_doorsys());
    hostwriter::write_text(enigma + "/door32.sys", testsupport::enigma_door32sys());
    hostwriter::write_text(wwiv + "/door.sys", testsupport::wwiv_doorsys());
    hostwriter::write_text(wwiv + "/door32.sys", testsupport::wwiv_door32sys());
  }
};

TEST(HostLaunch, EnigmaStdioPtyWithTheDropFileAsAnArgument) {
  Board b;
  Pty pty;
  ASSERT_TRUE(pty.mode().c_lflag & ICANON);
  {
    Hosted door(testsupport::build_path("arcpeek/arcpeek"), {b.dl + "/DEMO.ZIP", "10", b.enigma + "/door32.sys"},
                b.doors, {tools_path(), "PWD=" + b.doors, "TERM=xterm"}, {{0, pty.slave}, {1, pty.slave}, {2, pty.slave}},
                0);
    door.watch(pty.master);
    ASSERT_TRUE(door.expect(pty.master, "README.TXT", 20)) << door.seen(pty.master);
    ASSERT_TRUE(door.expect(pty.master, kMenu, 10)) << door.seen(pty.master);
    door.send(pty.master, "Q");
    ASSERT_TRUE(door.wait_exit(10));
    EXPECT_EQ(door.exit_code(), 0);
    // The line is the door's terminal: no local screen on it.
    EXPECT_EQ(door.seen(pty.master).find("F1 to CHAT"), std::string::npos);
  }
  EXPECT_TRUE(pty.mode().c_lflag & ICANON);  // given back as it was
}

// WWIV writes every drop file into the node's temp directory and hands over
// the caller's socket as fd 4: ARCPEEK there, told the descriptor; GIFTLIST
// from the board's home, given DOOR32.SYS (%E), which names the socket.
TEST(HostLaunch, WwivSocketAsFd4WithTheHostsDescriptorsBeside) {
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    bool in_temp;
    std::vector<std::string> env;
    std::string shows;
  };
  Board b;
  const std::vector<Case> cases = {
      {"ARCPEEK in the temp directory, DOSCOM1=socket:4", testsupport::build_path("arcpeek/arcpeek"),
       {b.dl + "/DEMO.ZIP", "10"}, true, {"DOSCOM1=socket:4"}, "README.TXT"},
      {"GIFTLIST in the home, DOOR32.SYS as its argument", testsupport::build_path("giftlist/giftlist"),
       {b.wwiv + "/door32.sys"}, false, {}, "PATS.ZIP       her upload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int caller = -1, sock = -1;
    testsupport::tcp_pair(0, caller, sock);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const int lock = ::open((b.wwiv + "/../node.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Pty console;
    std::vector<std::string> env = host_environment();
    env.push_back("WWIV_INSTANCE=1");
    env.push_back("BBS=WWIV 5.9.0");
    env.insert(env.end(), c.env.begin(), c.env.end());
    {
      Hosted door(c.program, c.args, c.in_temp ? b.wwiv : b.home, env,
                  {{0, console.slave}, {1, out[1]}, {2, out[1]}, {3, listener}, {4, sock}, {5, lock}}, -1);
      ::close(out[1]);
      ::close(sock);
      door.watch(caller);
      door.watch(out[0]);
      ASSERT_TRUE(door.expect(caller, c.shows, 20)) << door.seen(caller);
      if (c.in_temp) {
        ASSERT_TRUE(door.expect(caller, kMenu, 10)) << door.seen(caller);
        door.send(caller, "Q");
      }
      ASSERT_TRUE(door.wait_exit(15)) << door.seen(caller);
      EXPECT_EQ(door.exit_code(), 0);
      // Telnet was agreed by the host: the door offers nothing of its own.
      EXPECT_NE(door.seen(caller).substr(0, 1), "\xff");
      EXPECT_NE(door.seen(out[0]).find("Pat Mason"), std::string::npos) << door.seen(out[0]);  // the local screen
    }
    for (int fd : {caller, listener, lock, out[0]}) ::close(fd);
  }
}

TEST(HostLaunch, WwivStdioPtyWithScrambledControlCharacters) {
  Board b;
  Pty pty;
  termios t = pty.mode();
  t.c_cc[VINTR] = 'D' & 0x1f;
  t.c_cc[VEOF] = 'W' & 0x1f;
  t.c_cc[VSTART] = 'C' & 0x1f;
  t.c_cc[VSTOP] = '\\' & 0x1f;
  t.c_iflag |= ISTRIP;
  t.c_oflag |= TAB3;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &t), 0);
  {
    std::vector<std::string> env = host_environment();
    env.push_back("DOSCOM1=stdio");
    Hosted door(testsupport::build_path("arcpeek/arcpeek"), {b.dl + "/DEMO.ZIP", "10"}, b.wwiv, env,
                {{0, pty.slave}, {1, pty.slave}, {2, pty.slave}}, 0);
    door.watch(pty.master);
    ASSERT_TRUE(door.expect(pty.master, kMenu, 20)) << door.seen(pty.master);
    // The pty's interrupt, end-of-file and stop keys are keys like any other
    // to the door: each reaches it (it echoes them), none ends it or stops
    // its output.
    for (const char* key : {"\x04", "\x17", "\x1c"}) {
      door.send(pty.master, key);
      ASSERT_TRUE(door.expect(pty.master, key, 10)) << door.seen(pty.master);
    }
    door.send(pty.master, "R");
    ASSERT_TRUE(door.expect(pty.master, "or [Enter] to quit: ", 10)) << door.seen(pty.master);
    door.send(pty.master, "readme.txt\r");
    ASSERT_TRUE(door.expect(pty.master, "Read me", 20)) << door.seen(pty.master);
    ASSERT_TRUE(door.expect(pty.master, kMenu, 20)) << door.seen(pty.master);
    door.send(pty.master, "Q");
    ASSERT_TRUE(door.wait_exit(10));
    EXPECT_EQ(door.exit_code(), 0);
  }
  const termios after = pty.mode();
  EXPECT_EQ(after.c_cc[VINTR], 'D' & 0x1f);  // given back as the host set it
  EXPECT_TRUE(after.c_iflag & ISTRIP);
}

// A start-up failure on a line that is no device: the caller reads it,
// with CR LF line ends, and so does the host's log on the error stream (a
// socket as standard input and output, the error stream apart, as
// systemd-socket-activate --inetd starts a door); on ENiGMA's pty, where
// the error stream is the caller's line too, the caller reads it once.
TEST(HostLaunch, StartUpFailureReachesTheCallerAndTheLog) {
  Board b;
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string caller, log;
  };
  const std::vector<Case> cases = {
      {"ARCPEEK with a fourth argument", testsupport::build_path("arcpeek/arcpeek"),
       {b.dl + "/DEMO.ZIP", "10", "x", "y"}, {"DOSCOM1=stdio"}, 0,
       "\r\nBad command -- VIEWCOMP.BAT must be: ARCPEEK %1 t\r\n'%1' must be entered exactly so;", "Bad command"},
      {"GIFTLIST with no USERINFO.DAT and no drop file", testsupport::build_path("giftlist/giftlist"), {},
       {"DOSCOM2=stdio", "WCPORTID=2"}, 1, "\r\n\aCannot open USERINFO.DAT ... must run from WC Home node.",
       "Cannot open USERINFO.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int caller = -1, sock = -1;
    testsupport::tcp_pair(0, caller, sock);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    std::vector<std::string> env = host_environment();
    env.insert(env.end(), c.env.begin(), c.env.end());
    Hosted door(c.program, c.args, b.home + "/files", env, {{0, sock}, {1, sock}, {2, err[1]}}, -1);
    ::close(sock);
    ::close(err[1]);
    door.watch(caller);
    door.watch(err[0]);
    ASSERT_TRUE(door.wait_exit(15));
    EXPECT_EQ(door.exit_code(), c.code);
    EXPECT_NE(door.seen(caller).find(c.caller), std::string::npos) << door.seen(caller);
    EXPECT_NE(door.seen(err[0]).find(c.log), std::string::npos) << door.seen(err[0]);
    ::close(caller);
    ::close(err[0]);
  }
  {  // ENiGMA's environment has no PATH unless the sysop gives one
    Pty pty;
    Hosted door(testsupport::build_path("arcpeek/arcpeek"), {b.dl + "/DEMO.ZIP", "10", b.enigma + "/door32.sys"},
                b.doors, {"PWD=" + b.doors, "TERM=xterm"}, {{0, pty.slave}, {1, pty.slave}, {2, pty.slave}}, 0);
    door.watch(pty.master);
    ASSERT_TRUE(door.wait_exit(15));
    EXPECT_EQ(door.exit_code(), 0);
    const std::string& saw = door.seen(pty.master);
    const std::string text = "FV.COM or FV.EXE must be in your PATH!!\r\nPlease read ARCPEEK.DOC file.  Aborting...";
    EXPECT_NE(saw.find(text), std::string::npos) << saw;
    EXPECT_EQ(saw.find(text), saw.rfind(text)) << saw;
  }
}

}  // namespace
