/*
 * Runs tables of DOSCOMn values through parse_doscom and compares the ComLine that comes back.
 * Good values are checked field by field, including the fields their kind has no use for. Unset
 * and empty values must both give the port's default device. Bad values are checked by their whole
 * error text, so a change of wording in the parser has to be made in the table too.
 */
#include "platform/line/doscom.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ComCharset;
using platform::ComKind;
using platform::ComLine;
using platform::parse_doscom;

// One value and the ComLine expected from it. Fields that do not apply to the kind hold "" or -1,
// so a parser that leaves something behind in them fails.
struct Form {
  const char* value;
  ComKind kind;
  const char* path;  // device path or socket path
  int fd;
  const char* host;
  const char* port;
  bool telnet;
  ComCharset charset;
};

// With no option given, stdio and socket:N speak telnet, while device, tcp and unix lines are raw.
// Options are taken off the end in either order, and repeating one is harmless. What is not an
// option stays in a path: /tmp/odd,name keeps its comma, and unix:rel,odd.sock,telnet,cp437 loses
// two options and leaves rel,odd.sock.
TEST(ParseDoscom, EveryForm) {
  const auto D = ComCharset::decide, U = ComCharset::utf8, C = ComCharset::cp437;
  const Form forms[] = {
      {"/dev/ttyUSB0", ComKind::device, "/dev/ttyUSB0", -1, "", "", false, D},
      {"com1", ComKind::device, "com1", -1, "", "", false, D},
      {"/dev/ttyS1,raw", ComKind::device, "/dev/ttyS1", -1, "", "", false, D},
      {"/dev/ttyS1,cp437", ComKind::device, "/dev/ttyS1", -1, "", "", false, C},
      {"/tmp/odd,name", ComKind::device, "/tmp/odd,name", -1, "", "", false, D},
      {"stdio", ComKind::stdio, "", -1, "", "", true, D},
      {"stdio,raw", ComKind::stdio, "", -1, "", "", false, D},
      {"stdio,telnet", ComKind::stdio, "", -1, "", "", true, D},
      {"stdio,utf8,raw", ComKind::stdio, "", -1, "", "", false, U},
      {"stdio,raw,utf8", ComKind::stdio, "", -1, "", "", false, U},
      {"stdio,raw,raw", ComKind::stdio, "", -1, "", "", false, D},
      {"socket:0", ComKind::socket, "", 0, "", "", true, D},
      {"socket:4,raw", ComKind::socket, "", 4, "", "", false, D},
      {"socket:17,cp437", ComKind::socket, "", 17, "", "", true, C},
      {"tcp:localhost:2323", ComKind::tcp, "", -1, "localhost", "2323", false, D},
      {"tcp:127.0.0.1:1", ComKind::tcp, "", -1, "127.0.0.1", "1", false, D},
      {"tcp:bbs-host.example:65535,telnet", ComKind::tcp, "", -1, "bbs-host.example", "65535", true, D},
      {"tcp:[::1]:2323", ComKind::tcp, "", -1, "::1", "2323", false, D},
      {"tcp:[fe80::1%eth0]:23,utf8,telnet", ComKind::tcp, "", -1, "fe80::1%eth0", "23", true, U},
      {"tcp:[::ffff:10.0.0.1]:23,raw", ComKind::tcp, "", -1, "::ffff:10.0.0.1", "23", false, D},
      {"unix:/run/bbs/door.sock", ComKind::unix_path, "/run/bbs/door.sock", -1, "", "", false, D},
      {"unix:rel,odd.sock,telnet,cp437", ComKind::unix_path, "rel,odd.sock", -1, "", "", true, C},
  };
  for (const Form& f : forms) {
    const std::string value = f.value;
    const ComLine line = parse_doscom(2, &value);
    // The eight checks below name only a field; the trace adds the value whose row failed.
    SCOPED_TRACE(value);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.kind, f.kind);
    EXPECT_EQ(line.path, f.path);
    EXPECT_EQ(line.fd, f.fd);
    EXPECT_EQ(line.host, f.host);
    EXPECT_EQ(line.port, f.port);
    EXPECT_EQ(line.telnet, f.telnet);
    EXPECT_EQ(line.charset, f.charset);
  }
}

// Ports count from 1 and devices from 0, so port 1 gives /dev/ttyS0 and port 4 gives /dev/ttyS3.
TEST(ParseDoscom, UnsetOrEmptyIsThePortsSerialDevice) {
  const std::string empty;
  for (unsigned port = 1; port <= 4; ++port) {
    // A null pointer stands for an unset variable. The cast gives both list elements one type,
    // without which the list's type could not be deduced.
    for (const std::string* value : {static_cast<const std::string*>(nullptr), &empty}) {
      const ComLine line = parse_doscom(port, value);
      EXPECT_TRUE(line.ok());
      EXPECT_EQ(line.kind, ComKind::device);
      EXPECT_EQ(line.path, "/dev/ttyS" + std::to_string(port - 1));
      EXPECT_FALSE(line.telnet);
      EXPECT_EQ(line.charset, ComCharset::decide);
    }
  }
}

// Each message starts with the variable and the value as given, then the reason; DOSCOM3 comes
// from the port passed below. Some rows sit at a limit: ports 0 and 65536 are just outside 1 to
// 65535, and socket:1234567890 is refused although the number would fit a 32-bit int. Option names
// are case-sensitive, and a good option after a bad one does not hide it: stdio,ram,utf8 still
// complains of 'ram'. A device refuses telnet by name instead of taking ,telnet as part of its
// path.
TEST(ParseDoscom, MalformedValuesSayWhatIsWrong) {
  const struct {
    const char* value;
    const char* error;
  } bad[] = {
      {",raw", "DOSCOM3=,raw: names no line"},
      {"stdio,fast", "DOSCOM3=stdio,fast: 'fast' is not an option (raw, telnet, utf8, cp437)"},
      {"stdio,RAW", "DOSCOM3=stdio,RAW: 'RAW' is not an option (raw, telnet, utf8, cp437)"},
      {"stdio,ram,utf8", "DOSCOM3=stdio,ram,utf8: 'ram' is not an option (raw, telnet, utf8, cp437)"},
      {"stdio,raw,telnet", "DOSCOM3=stdio,raw,telnet: both ,raw and ,telnet"},
      {"stdio,utf8,cp437", "DOSCOM3=stdio,utf8,cp437: both ,utf8 and ,cp437"},
      {"/dev/ttyS0,telnet", "DOSCOM3=/dev/ttyS0,telnet: a device has no telnet"},
      {"socket:", "DOSCOM3=socket:: socket:N needs a descriptor number"},
      {"socket:12x", "DOSCOM3=socket:12x: socket:N needs a descriptor number"},
      {"socket:-1", "DOSCOM3=socket:-1: socket:N needs a descriptor number"},
      {"socket:1234567890", "DOSCOM3=socket:1234567890: socket:N needs a descriptor number"},
      {"socket:3,x", "DOSCOM3=socket:3,x: 'x' is not an option (raw, telnet, utf8, cp437)"},
      {"tcp:", "DOSCOM3=tcp:: tcp:HOST:PORT needs a host and a port"},
      {"tcp:bbs", "DOSCOM3=tcp:bbs: tcp:HOST:PORT needs a port after the host"},
      {"tcp::2323", "DOSCOM3=tcp::2323: tcp:HOST:PORT needs a host"},
      {"tcp:bbs:", "DOSCOM3=tcp:bbs:: the port must be a number from 1 to 65535"},
      {"tcp:bbs:0", "DOSCOM3=tcp:bbs:0: the port must be a number from 1 to 65535"},
      {"tcp:bbs:65536", "DOSCOM3=tcp:bbs:65536: the port must be a number from 1 to 65535"},
      {"tcp:bbs:telnet", "DOSCOM3=tcp:bbs:telnet: the port must be a number from 1 to 65535"},
      {"tcp:b b:23", "DOSCOM3=tcp:b b:23: 'b b' is not a host name or address"},
      {"tcp:::1:2323", "DOSCOM3=tcp:::1:2323: an IPv6 address goes in brackets: tcp:[ADDRESS]:PORT"},
      {"tcp:[::1:2323", "DOSCOM3=tcp:[::1:2323: the IPv6 address has no closing ']'"},
      {"tcp:[::g]:23", "DOSCOM3=tcp:[::g]:23: '::g' is not an IPv6 address"},
      {"tcp:[::1]2323", "DOSCOM3=tcp:[::1]2323: tcp:[ADDRESS]:PORT needs a port after the address"},
      {"tcp:bbs:23,fast", "DOSCOM3=tcp:bbs:23,fast: 'fast' is not an option (raw, telnet, utf8, cp437)"},
      {"unix:", "DOSCOM3=unix:: unix:PATH needs a socket path"},
      {"unix:,telnet", "DOSCOM3=unix:,telnet: unix:PATH needs a socket path"},
  };
  for (const auto& b : bad) {
    const std::string value = b.value;
    const ComLine line = parse_doscom(3, &value);
    EXPECT_FALSE(line.ok()) << value;
    EXPECT_EQ(line.error, b.error);
  }
}

}  // namespace
