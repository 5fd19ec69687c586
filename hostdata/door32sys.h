// DOOR32.SYS, the drop file of hosts that hand a door a connection rather
// than a COM port: eleven lines, each ended by CR LF or by LF alone.
//
//   1  comm type (0 local, 1 serial, 2 telnet)  7  the caller's alias
//   2  the connection's descriptor              8  security level
//   3  speed in bit/s                           9  time left, in minutes
//   4  the BBS's name                          10  emulation (0 ASCII, 1 ANSI,
//   5  user record number                          2 Avatar, 3 RIP, 4 MaxGfx)
//   6  the caller's real name                  11  node number
//
// Hosts differ in what they put there: line 1 may say "local" while line 2
// is the caller's live socket, and line 9 may hold seconds, not minutes.
#pragma once

#include <string>
#include <string_view>

namespace hostdata {

struct Door32Sys {
  long comm_type = 0;   // line 1; not relied on
  long handle = 0;      // line 2: > 0 a descriptor; -1 or 0: none handed over
  unsigned speed = 0;   // line 3
  std::string bbsname;  // line 4
  std::string username; // line 6
  std::string alias;    // line 7
  long timeleft = -1;   // line 9 as written (minutes or seconds); -1 when it holds no number
  long emulation = 0;   // line 10
  unsigned node = 0;    // line 11

  // The caller's graphics as DOOR.SYS writes them: "GR" for ANSI and every
  // emulation above it, "NG" for plain ASCII.
  std::string graphics() const { return emulation >= 1 ? "GR" : "NG"; }
};

// The file's bytes in, its fields out; any bytes give a result. A text
// line ends at its first NUL byte; a ^Z ends the file (as DOS editors leave
// one); a missing line is empty, a missing number 0 (line 9: -1).
Door32Sys read_door32sys(std::string_view raw);

// The caller's line named as a DOSCOMn value: "socket:N" when line 2 names
// a descriptor above 0 that `is_socket` says is a socket (the host has
// already negotiated telnet on it), otherwise "stdio": the door's standard
// input and output are the line (a host that keeps the connection, or one
// whose descriptor it did not pass on).
std::string door32_line(const Door32Sys& d, bool (*is_socket)(int fd));

}  // namespace hostdata
