// The call log: values that no caller's text can break out of, the syslog
// message and its copy on the error stream, and when that copy is kept back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include "platform/machine/calllog.h"
#include "tests/support/tempdir.h"

namespace {

using platform::CallLog;
using platform::log_value;
using platform::SystemCallLog;
using testsupport::TempDir;

// A value stays bare only when no character in it could be mistaken for the line's syntax. An
// empty string, a space, a quote, a backslash, an equals sign or a byte outside printable ASCII
// each bring on quotes. In the "x\r\nend=quit" case the line break turns into \x0D\x0A inside the
// quotes, so the text can neither start a line nor pass for an "end" field of its own.
TEST(CallLog, ValuesAreOneFieldOfPrintableText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"JANE", "JANE"},
      {"", "\"\""},
      {"JANE DOE", "\"JANE DOE\""},
      {"C:\\FILES\\DEMO.ZIP", "\"C:\\\\FILES\\\\DEMO.ZIP\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a=b", "\"a=b\""},
      {"x\r\nend=quit", "\"x\\x0D\\x0Aend=quit\""},
      {"\x1b[2J", "\"\\x1B[2J\""},
      {std::string("\0\x7f\x81\xff", 4), "\"\\x00\\x7F\\x81\\xFF\""},
  };
  for (const Case& c : cases) EXPECT_EQ(log_value(c.in), c.out) << c.in;
}

// A syslog socket of our own, and a pipe for the error stream.
struct Sinks {
  TempDir t;
  // Built from `t`, so it has to stay declared after it: members are initialised in order of
  // declaration.
  std::string path = t / "log";
  int sock = -1, pipe_r = -1, pipe_w = -1;
  Sinks() {
    sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int p[2];
    // Non-blocking, so that err() on an empty pipe returns "" at once; a blocking read would hang
    // the test that expects no copy.
    EXPECT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
    pipe_r = p[0];
    pipe_w = p[1];
  }
  ~Sinks() {
    close(sock);
    close(pipe_r);
    close(pipe_w);
  }
  // Takes one message per call, since a datagram socket keeps message boundaries; "" means that
  // none was waiting.
  std::string datagram() {
    char buf[4096];
    ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
  }
  // Empties what the pipe holds (up to 4096 bytes), so each check sees just the text written since
  // the call before.
  std::string err() {
    char buf[4096];
    ssize_t n = read(pipe_r, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
  }
};

TEST(CallLog, TheSystemLogGetsTheLineAndTheErrorStreamItsCopy) {
  Sinks s;
  const std::string tag = "arcpeek[" + std::to_string(getpid()) + "]: ";
  SystemCallLog log("arcpeek", true, s.path, s.pipe_w);
  log.line(CallLog::Level::info, "call start node=/srv/bbs/node1");
  const std::string msg = s.datagram();
  // The number in front is facility * 8 + severity: user (1) and info (6) give 14. The brackets in
  // the tag are escaped first, or the regex would read "[pid]" as a set of characters.
  EXPECT_TRUE(std::regex_match(msg, std::regex(R"(<14>[A-Z][a-z]{2} [ 1-3][0-9] \d\d:\d\d:\d\d )" +
                                               std::regex_replace(tag, std::regex(R"([\[\]])"), R"(\$&)") +
                                               "call start node=/srv/bbs/node1")))
      << msg;
  EXPECT_EQ(s.err(), tag + "call start node=/srv/bbs/node1\n");
  log.line(CallLog::Level::warning, "call end ended=busy");
  // Warning is severity 4, so 1 * 8 + 4 = 12; the notice further down is 5 and gives 13.
  EXPECT_EQ(s.datagram().substr(0, 4), "<12>");
  EXPECT_EQ(s.err(), tag + "call end ended=busy\n");

  // No copy asked for: the system log only. No system log: the copy only.
  SystemCallLog quiet("giftlist", false, s.path, s.pipe_w);
  quiet.line(CallLog::Level::notice, "x");
  EXPECT_EQ(s.datagram().substr(0, 4), "<13>");
  EXPECT_EQ(s.err(), "");
  // Nothing is bound at this path, so the log has no socket to reach.
  SystemCallLog nolog("giftlist", true, s.t / "none", s.pipe_w);
  nolog.line(CallLog::Level::info, "y");
  EXPECT_EQ(s.err(), "giftlist[" + std::to_string(getpid()) + "]: y\n");
}

TEST(CallLog, TheCopyIsKeptOffTheDoorsOwnOutput) {
  int master = -1, slave = -1, other_m = -1, other_s = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(openpty(&other_m, &other_s, nullptr, nullptr, nullptr), 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  struct Case {
    const char* what;
    int in, out, err;
    bool own;
  } cases[] = {
      {"one terminal on all three (a local console, a caller's pty on stdio)", slave, slave, slave, true},
      {"stdin only the terminal", slave, p[1], slave, true},
      {"error stream to a pipe, the screen on a terminal", slave, slave, p[1], false},
      {"error stream another terminal", slave, slave, other_s, false},
      {"screen and error stream into one pipe", p[0], p[1], p[1], true},
      {"stdio a socket's pipe, error stream the host's terminal", p[0], p[1], slave, false},
  };
  for (const Case& c : cases) {
    // The answer depends on descriptors 0 to 2, so each case rearranges them in a child and the
    // test keeps its own. The exit status carries the result back: 1 for own output, 0 for not.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(c.in, 0);
      dup2(c.out, 1);
      dup2(c.err, 2);
      _exit(SystemCallLog::err_is_own_output() ? 1 : 0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st) == 1, c.own) << c.what;
  }
  for (int fd : {master, slave, other_m, other_s, p[0], p[1]}) close(fd);
}

}  // namespace
