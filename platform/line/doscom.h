// What a DOSCOMn value says COM n is: the one reading of the variable.
//
//   (unset or empty)  the port's serial device, /dev/ttyS0 .. /dev/ttyS3
//   a device path     a serial device or a pseudo-terminal
//   stdio             the door's own standard input and output
//   socket:N          descriptor N, a connection the BBS hands over
//   tcp:HOST:PORT     a connection the door makes to its host: HOST a name,
//                     an IPv4 address or a [bracketed] IPv6 address, PORT
//                     1..65535
//   unix:PATH         the same to the UNIX socket at PATH
//
// followed, in any order, by comma-separated options:
//   ,raw     no telnet on a network line (stdio and socket:N speak it
//            unless told not to); accepted and meaningless on a device
//   ,telnet  telnet on a connection the door makes (tcp: and unix: have
//            none unless told to); not for a device
//   ,utf8 ,cp437  the caller's character set; without either it is found
//            out when the call starts
//
// Only those words count as options: a device path or a UNIX socket path
// may hold a comma. A value that fits none of the forms is an error, with
// a text that names the variable and the value; nothing is guessed.
#pragma once

#include <string>

namespace platform {

enum class ComKind { device, stdio, socket, tcp, unix_path };
enum class ComCharset { decide, utf8, cp437 };

struct ComLine {
  ComKind kind = ComKind::device;
  std::string path;   // device: the device; unix_path: the socket's path
  int fd = -1;        // socket: the descriptor
  std::string host;   // tcp: the name or address, without brackets
  std::string port;   // tcp: the port number, as written
  bool telnet = false;  // telnet is spoken on the line (network kinds only)
  ComCharset charset = ComCharset::decide;
  std::string error;  // not empty: the value is malformed, and says how; the rest is unset
  bool ok() const { return error.empty(); }
};

// COM `port` (1..4) when DOSCOMn is `value`; `value` null when it is unset.
ComLine parse_doscom(unsigned port, const std::string* value);

}  // namespace platform
