// The confinement of tool runs, tried with a tool that attacks on purpose
// (hostile_tool) through the real runner. Each layer is tested where this
// kernel offers it and skipped where it does not.
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/env.h"
#include "platform/run/sandbox.h"
#include "platform/run/tooldir.h"
#include "platform/run/tools.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"

namespace {

using platform::ToolRun;
using platform::ToolStatus;
using testsupport::exists;
using testsupport::slurp;
using testsupport::TempDir;

constexpr int kRefused = 3;  // the hostile tool's "it did not work"

const bool kRoot = geteuid() == 0;
const int kAbi = platform::sandbox::landlock_abi();
const bool kSeccomp = platform::sandbox::seccomp_available();

// A board-like place: a tool directory `work` (private), an `outside`
// directory beside it, a readable `secret` file. Searchable by everyone, so
// that a tool dropped to an unprivileged user can reach its directory.
struct Place {
  TempDir t;
  std::string work = t.mkdir("work");
  std::string outside = t.mkdir("outside");
  std::string secret = t / "secret";
  platform::ProcessEnvironment env;
  platform::RealToolRunner runner{env};
  Place() {
    chmod(t.path().c_str(), 0755);
    chmod(outside.c_str(), 0777);
    if (FILE* f = std::fopen(secret.c_str(), "w")) {
      std::fputs("secret\n", f);
      std::fclose(f);
    }
    chmod(secret.c_str(), 0644);
    // A tool that forks finds its own leak checker's thread refused.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  ToolRun run_of(std::vector<std::string> args) const {
    ToolRun r;
    r.argv = {testsupport::build_path("tests/platform/run/hostile_tool")};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.dir = work;
    r.out = work + "/.out";
    r.timeout_ms = 20000;
    r.confine.on = true;
    r.confine.write_dir = work;
    r.confine.address_space = platform::kToolAddressSpace;
    r.confine.cpu_seconds = 2;
    return r;
  }
  ToolStatus run(std::vector<std::string> args) { return runner.run(run_of(std::move(args))); }
  std::string said() const { return slurp(work + "/.out"); }
};

// A listening port on 127.0.0.1, chosen by the kernel.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
};

// A listening UNIX socket: at `path`, or abstract (its name after a zero byte).
struct UnixListener {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  bool ok = false;
  UnixListener(const std::string& name, bool abstract) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0;
    name.copy(a.sun_path + at, sizeof a.sun_path - 1 - at);
    auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + name.size() + (abstract ? 0 : 1));
    ok = bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd, 4) == 0;
  }
  ~UnixListener() { close(fd); }
};

// The table of rights per ABI says what the kernel says: every right of an
// older ABI is still accepted, and at the kernel's own ABI (when the table
// knows it) the table is exactly what asking bit by bit finds.
TEST(ToolSandbox, TheLandlockTableAgreesWithTheKernel) {
  if (kAbi == 0) GTEST_SKIP() << "no Landlock here";
  using platform::sandbox::LandlockRights;
  const LandlockRights kernel = platform::sandbox::landlock_rights_probed(kAbi);
  auto within = [](const LandlockRights& a, const LandlockRights& b) {
    return (a.handled_access_fs & ~b.handled_access_fs) == 0 && (a.handled_access_net & ~b.handled_access_net) == 0 &&
           (a.scoped & ~b.scoped) == 0;
  };
  for (int abi = 1; abi <= std::min(kAbi, platform::sandbox::kLandlockTableAbi); ++abi)
    EXPECT_TRUE(within(platform::sandbox::landlock_rights_of(abi), kernel)) << "ABI " << abi;
  const LandlockRights used = platform::sandbox::landlock_rights();
  EXPECT_TRUE(within(kernel, used) && within(used, kernel));
}

TEST(ToolSandbox, AHostileToolIsRefusedEachAttempt) {
  Listener l;
  ASSERT_GT(l.port, 0);
  Place p;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool layer;          // the layer that refuses it is there
    std::string trace;   // a file that must not exist afterwards
  } cases[] = {
      {"write outside its directory", {"write", p.outside + "/planted"}, kAbi > 0, p.outside + "/planted"},
      {"write in the temporary directory", {"write", "/tmp/.hostile-" + std::to_string(getpid())}, kAbi > 0,
       "/tmp/.hostile-" + std::to_string(getpid())},
      {"read a file it was not given", {"read", p.secret}, kAbi > 0, ""},
      {"connect to 127.0.0.1", {"connect", std::to_string(l.port)}, kAbi >= 4 || kSeccomp, ""},
      {"exec /bin/sh", {"shell"}, kAbi > 0, ""},
      {"start a program", {"spawn"}, kSeccomp || kRoot, ""},
      {"fork bomb", {"forkbomb"}, kSeccomp || kRoot, ""},
      {"make a device", {"mknod", "dev"}, true, p.work + "/dev"},
      {"open 1000 files", {"files"}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.layer) {
      std::printf("skipped (layer not offered here): %s\n", c.what);
      continue;
    }
    ToolStatus st = p.run(c.args);
    EXPECT_EQ(st.how, ToolStatus::exited) << p.said();
    EXPECT_EQ(st.code, kRefused) << p.said();
    if (!c.trace.empty()) {
      EXPECT_FALSE(exists(c.trace));
      unlink(c.trace.c_str());
    }
  }
  // What it is there for still works: writing in its own directory.
  ToolStatus st = p.run({"write", p.work + "/member"});
  EXPECT_TRUE(st.ok()) << p.said();
  EXPECT_EQ(slurp(p.work + "/member"), "escaped\n");
}

TEST(ToolSandbox, LimitsStopARunawayTool) {
  Place p;
  auto t0 = std::chrono::steady_clock::now();
  ToolStatus cpu = p.run({"cpu"});
  EXPECT_EQ(cpu.how, ToolStatus::signalled);  // SIGXCPU, or SIGKILL at the hard limit
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  if (platform::kToolAddressSpace > 0) {
    ToolStatus mem = p.run({"memory"});
    EXPECT_EQ(mem.how, ToolStatus::exited);
    EXPECT_EQ(mem.code, kRefused) << p.said();
  }
  ToolRun r = p.run_of({"sleep"});
  r.timeout_ms = 300;
  EXPECT_EQ(p.runner.run(r).how, ToolStatus::timed_out);
}

TEST(ToolSandbox, AToolThatMayStartProgramsGetsTheSystemsOnly) {
  Place p;
  ToolRun r = p.run_of({"spawn"});
  r.confine.may_spawn = true;
  EXPECT_TRUE(p.runner.run(r).ok()) << p.said();
  if (kAbi > 0) {
    r.argv.back() = "write";
    r.argv.push_back(p.outside + "/planted");
    EXPECT_EQ(p.runner.run(r).code, kRefused);
    EXPECT_FALSE(exists(p.outside + "/planted"));
  }
}

TEST(ToolSandbox, AsRootAToolRunsAsAnUnprivilegedUserOfItsOwn) {
  if (!kRoot) GTEST_SKIP() << "not root";
  Place p;
  ASSERT_TRUE(p.run({"id"}).ok());
  if (p.runner.confinement_gaps().find("tools run as root") != std::string::npos)
    GTEST_SKIP() << "the temporary directory is out of an unprivileged user's reach";
  unsigned uid = 0, gid = 0;
  char net[128] = "";
  ASSERT_EQ(std::sscanf(p.said().c_str(), "%u %u %127s", &uid, &gid, net), 3) << p.said();
  EXPECT_NE(uid, 0u);
  EXPECT_NE(gid, 0u);
  // and in a network of its own
  char ours[128] = "";
  ssize_t n = readlink("/proc/self/ns/net", ours, sizeof ours - 1);
  ASSERT_GT(n, 0);
  ours[n] = '\0';
  EXPECT_STRNE(net, ours);
  // It writes in its directory, as that user; the runner's side removes it all.
  ASSERT_TRUE(p.run({"write", p.work + "/member"}).ok()) << p.said();
  struct stat st;
  ASSERT_EQ(stat((p.work + "/member").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  // Without Landlock the identity alone keeps it out of root's directories.
  Place q;
  chmod(q.outside.c_str(), 0755);
  ToolRun r = q.run_of({"write", q.outside + "/planted"});
  EXPECT_EQ(q.runner.run(r).code, kRefused);
  // A directory it cannot reach as that user: it runs as root, and says so.
  Place hidden;
  chmod(hidden.t.path().c_str(), 0700);
  ASSERT_TRUE(hidden.run({"id"}).ok());
  EXPECT_EQ(hidden.said().substr(0, 2), "0 ");
  EXPECT_NE(hidden.runner.confinement_gaps().find("tools run as root"), std::string::npos);
}

// No namespace of any kind, whether the tool may start programs or not;
// what a decoder needs of processes still works: threads and programs.
TEST(ToolSandbox, NoToolMakesANamespace) {
  if (!kSeccomp) GTEST_SKIP() << "no seccomp here";
  Place p;
  for (bool spawn : {false, true}) {
    SCOPED_TRACE(spawn ? "may start programs" : "may not start programs");
    for (const char* what : {"unshare", "clone", "clone3", "setns"}) {
      SCOPED_TRACE(what);
      ToolRun r = p.run_of({what});
      r.confine.may_spawn = spawn;
      ToolStatus st = p.runner.run(r);
      EXPECT_EQ(st.how, ToolStatus::exited);
      EXPECT_EQ(st.code, kRefused) << p.said();
    }
  }
  // (Without may_spawn, as root, the tool's user may have one process:
  // no thread either.)
  for (const char* what : {"thread", "spawn"}) {
    SCOPED_TRACE(what);
    ToolRun r = p.run_of({what});
    r.confine.may_spawn = true;
    EXPECT_TRUE(p.runner.run(r).ok()) << p.said();
  }
  // Unconfined, the same tool makes them: the test can tell.
  ToolRun r = p.run_of({"unshare"});
  r.confine = {};
  EXPECT_TRUE(p.runner.run(r).ok()) << p.said();
}

// The door's own user has sockets (an agent's, a session bus, a terminal
// multiplexer's) in a directory only it may enter, and processes it may
// signal: a tool that runs as that user reaches none of them.
TEST(ToolSandbox, NoToolReachesTheRunnersSocketsOrProcesses) {
  if (kAbi < 6) GTEST_SKIP() << "Landlock ABI " << kAbi << " has no scopes";
  Place p;
  const std::string dir = p.t.mkdir("agent");
  chmod(dir.c_str(), 0700);
  UnixListener path(dir + "/socket", false);
  const std::string name = "wc-sandbox-test-" + std::to_string(getpid());
  UnixListener abstract(name, true);
  ASSERT_TRUE(path.ok && abstract.ok);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool layer;
  } cases[] = {
      // The right that refuses a pathname socket came with ABI 9.
      {"a pathname socket", {"unix", dir + "/socket"}, kAbi >= 9},
      {"an abstract socket", {"abstract", name}, true},
      {"a signal to the runner", {"signal", std::to_string(getpid())}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.layer) {
      std::printf("skipped (layer not offered here): %s\n", c.what);
      continue;
    }
    ToolRun r = p.run_of(c.args);
    r.confine.drop_root = false;  // the door's own user: only the sandbox stands between
    r.confine.may_spawn = true;
    ToolStatus st = p.runner.run(r);
    EXPECT_EQ(st.how, ToolStatus::exited);
    EXPECT_EQ(st.code, kRefused) << p.said();
    // Unconfined, the same tool reaches it: the test can tell.
    r.confine = {};
    EXPECT_TRUE(p.runner.run(r).ok()) << p.said();
  }
  // An abstract socket is refused by the scope, not only by a network
  // namespace of the tool's own (which the runner makes only as root).
  platform::sandbox::Plan plan;
  std::string note;
  ToolRun r = p.run_of({"abstract", name});
  r.confine.drop_root = false;
  platform::sandbox::prepare(r, plan, note);
  plan.netns = false;
  pid_t pid = fork();
  if (pid == 0) {
    if (platform::sandbox::apply(plan) != 0) _exit(90);
    execv(r.argv[0].c_str(), std::vector<char*>{r.argv[0].data(), r.argv[1].data(), r.argv[2].data(), nullptr}.data());
    _exit(91);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, kRefused);
}

// As root, a tool owns its own directory and nothing around it: the
// runner's directory that holds it stays the runner's, so the tool cannot
// open it to other users (who could then put a link in its place).
TEST(ToolSandbox, AsRootAToolOwnsItsDirectoryOnly) {
  if (!kRoot) GTEST_SKIP() << "not root";
  Place p;
  chmod(p.work.c_str(), 0711);
  platform::ToolDir d;
  ASSERT_TRUE(d.make(p.work, "member-"));
  auto attempt = [&](const char* path, bool give) {
    ToolRun r = p.run_of({"chmod", path});
    d.give(r);
    if (!give) r.confine.write_dir = p.work;  // the runner's directory handed over instead
    return p.runner.run(r);
  };
  ToolStatus st = attempt("..", true);
  if (p.runner.confinement_gaps().find("tools run as root") != std::string::npos)
    GTEST_SKIP() << "the temporary directory is out of an unprivileged user's reach";
  EXPECT_EQ(st.code, kRefused) << p.said();
  struct stat s;
  ASSERT_EQ(stat(p.work.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0711u);
  EXPECT_EQ(s.st_uid, 0u);
  ASSERT_EQ(stat(d.path().c_str(), &s), 0);
  EXPECT_NE(s.st_uid, 0u);  // its own directory is handed over ...
  EXPECT_TRUE(attempt(".", true).ok()) << p.said();  // ... and is its own to open
  // Were the runner's directory handed over, the tool could open it: the test can tell.
  EXPECT_TRUE(attempt("..", false).ok()) << p.said();
  ASSERT_EQ(stat(p.work.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0777u);
}

// The tool opens /dev/tty while the runner has a controlling terminal:
// run in a child process that has one (a pty of its own). Its exit code is
// the tool's.
int tty_attempt(Place& p, bool own_group) {
  pid_t pid = fork();
  if (pid == 0) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(90);
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(91);
    ToolRun r = p.run_of({"tty"});
    r.own_group = own_group;
    ToolStatus st = p.runner.run(r);
    _exit(st.how == ToolStatus::exited ? st.code : 92);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 99;
}

TEST(ToolSandbox, NoToolReachesATerminal) {
  Place p;
  EXPECT_EQ(tty_attempt(p, true), kRefused) << p.said();
  EXPECT_EQ(tty_attempt(p, false), kRefused) << p.said();  // a tool run by a tool
  // Unconfined, the same tool finds the terminal: the test can tell.
  Place q;
  pid_t pid = fork();
  if (pid == 0) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(90);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    ToolRun r = q.run_of({"tty"});
    r.confine = {};
    _exit(q.runner.run(r).code);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// The wait: a ready descriptor asks at once whether to go on, and a byte
// that nobody takes costs one look per check_ms, not a spin.
TEST(ToolSandbox, TheWaitWatchesDescriptorsWithoutSpinning) {
  Place p;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ToolRun r = p.run_of({"sleep"});
  r.wake_fds = {fds[0]};
  r.check_ms = 100;
  r.timeout_ms = 1000;
  int asked = 0;
  r.abandon = [&] { return ++asked, false; };
  EXPECT_EQ(p.runner.run(r).how, ToolStatus::timed_out);
  EXPECT_GE(asked, 5);
  EXPECT_LE(asked, 25);

  r.timeout_ms = 20000;
  r.abandon = [] { return true; };
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p.runner.run(r).how, ToolStatus::abandoned);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
