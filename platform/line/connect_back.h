// A line the door opens itself by connecting to its host: a Linux BBS that
// listens on a TCP port or a UNIX socket path and waits for the door it
// started to connect (DOSCOMn=tcp:HOST:PORT, DOSCOMn=unix:PATH). The connect
// is bounded: a host that never answers, or a listener whose queue is full,
// costs the door the deadline and no more.
#pragma once

#include <string>

namespace platform {

// The longest a door waits for its host to take the connection.
inline constexpr int kConnectBackMs = 10'000;

// Connects to HOST:PORT (an address or a name, IPv4 or IPv6; each address
// the name has is tried in turn within the one deadline) or to the UNIX
// socket at `path`, for at most `deadline_ms`. The connected socket,
// close-on-exec and non-blocking, or -1 with `why` saying in a few words
// what failed ("connection refused", "no answer in 10 s", ...). A hang-up
// or termination signal (line_signals.h) ends the wait at once.
int connect_tcp(const std::string& host, const std::string& port, int deadline_ms, std::string& why);
int connect_unix(const std::string& path, int deadline_ms, std::string& why);

}  // namespace platform
