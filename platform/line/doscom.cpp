/*
 * Turns the text of one DOSCOMn value into a ComLine. parse_doscom() strips known option words
 * from the right, kind_of() chooses the kind by the prefix of what is left, and tcp_target()
 * splits host from port. These two return a reason as text, empty on success, and may have filled
 * part of the line before they fail. parse_doscom() then drops that line and returns a new one
 * that carries just the error.
 */
#include "platform/line/doscom.h"

#include <arpa/inet.h>

#include <string_view>

namespace platform {

namespace {

// The length cap keeps the later number conversions in range: nine digits fit an int, five an
// unsigned long. Signs and spaces, which std::stoi and std::stoul would accept, are refused here.
bool digits(std::string_view s, std::size_t most) {
  if (s.empty() || s.size() > most) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool host_name(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// An IPv6 address, with a zone ("fe80::1%eth0") if it has one.
bool ipv6(std::string_view s) {
  // inet_pton takes no zone, so the zone is checked apart and cut off. An empty one, as in
  // "fe80::1%", fails in host_name().
  const std::size_t zone = s.find('%');
  if (zone != std::string_view::npos && !host_name(s.substr(zone + 1))) return false;
  const std::string address(s.substr(0, zone));
  in6_addr a{};
  return inet_pton(AF_INET6, address.c_str(), &a) == 1;
}

// HOST:PORT of a tcp: line into `line`; the reason it is not one otherwise.
std::string tcp_target(std::string_view s, ComLine& line) {
  if (s.empty()) return "tcp:HOST:PORT needs a host and a port";
  std::string_view host;
  std::string_view rest;
  if (starts(s, "[")) {
    const std::size_t close = s.find(']');
    if (close == std::string_view::npos) return "the IPv6 address has no closing ']'";
    // For "[::1]:23" close is 4, so the host is the 3 characters from index 1 and the rest is
    // ":23".
    host = s.substr(1, close - 1);
    if (!ipv6(host)) return "'" + std::string(host) + "' is not an IPv6 address";
    rest = s.substr(close + 1);
    if (!starts(rest, ":")) return "tcp:[ADDRESS]:PORT needs a port after the address";
    rest.remove_prefix(1);
  } else {
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return "tcp:HOST:PORT needs a port after the host";
    host = s.substr(0, colon);
    rest = s.substr(colon + 1);
    // Tested before the host: "::1" has nothing before its first colon and would otherwise be told
    // that the host is missing.
    if (rest.find(':') != std::string_view::npos) return "an IPv6 address goes in brackets: tcp:[ADDRESS]:PORT";
    if (!host_name(host)) return host.empty() ? "tcp:HOST:PORT needs a host" : "'" + std::string(host) + "' is not a host name or address";
  }
  // digits() has to come first, since std::stoul throws on text without a number.
  if (!digits(rest, 5) || std::stoul(std::string(rest)) == 0 || std::stoul(std::string(rest)) > 65535)
    return "the port must be a number from 1 to 65535";
  line.host = host;
  line.port = rest;
  return {};
}

// The line `base` names, options aside; the reason it names none otherwise.
std::string kind_of(std::string_view base, ComLine& line) {
  // A comma left in a form that cannot hold one is an option not known.
  // (The options were taken from the end up to the first word not known.)
  auto unknown = [&](std::string_view form) -> std::string {
    // With "socket:3,foo,raw" the caller takes off "raw" and stops at "foo", so base is
    // "socket:3,foo" and the reason names 'foo'.
    if (base.find(',', form.size()) == std::string_view::npos) return {};
    return "'" + std::string(base.substr(base.rfind(',') + 1)) + "' is not an option (raw, telnet, utf8, cp437)";
  };
  if (base.empty()) return "names no line";
  if (base == "stdio" || starts(base, "stdio,")) {
    line.kind = ComKind::stdio;
    line.telnet = true;
    return unknown("stdio");
  }
  if (starts(base, "socket:")) {
    if (std::string why = unknown("socket:"); !why.empty()) return why;
    const std::string_view n = base.substr(7);
    if (!digits(n, 9)) return "socket:N needs a descriptor number";
    line.kind = ComKind::socket;
    line.fd = std::stoi(std::string(n));
    line.telnet = true;
    return {};
  }
  if (starts(base, "tcp:")) {
    if (std::string why = unknown("tcp:"); !why.empty()) return why;
    line.kind = ComKind::tcp;
    return tcp_target(base.substr(4), line);
  }
  if (starts(base, "unix:")) {
    // No unknown() check here, because a comma may belong to the path: "unix:/tmp/a,b,raw" gives
    // the path "/tmp/a,b" with raw set.
    if (base.size() == 5) return "unix:PATH needs a socket path";
    line.kind = ComKind::unix_path;
    line.path = base.substr(5);
    return {};
  }
  line.kind = ComKind::device;
  line.path = base;
  return {};
}

}  // namespace

ComLine parse_doscom(unsigned port, const std::string* value) {
  ComLine line;
  if (value == nullptr || value->empty()) {
    line.path = "/dev/ttyS" + std::to_string(port - 1);
    return line;
  }
  // The options, taken from the end while they are known words.
  std::string_view base = *value;
  bool raw = false, telnet = false, utf8 = false, cp437 = false;
  for (std::size_t comma; (comma = base.rfind(',')) != std::string_view::npos;) {
    const std::string_view word = base.substr(comma + 1);
    if (word == "raw") raw = true;
    else if (word == "telnet") telnet = true;
    else if (word == "utf8") utf8 = true;
    else if (word == "cp437") cp437 = true;
    else break;
    base = base.substr(0, comma);
  }
  std::string why = kind_of(base, line);
  // Conflicts are looked at after the form, so a malformed value is reported for its form first.
  // Repeating one option is harmless.
  if (why.empty()) {
    if (raw && telnet) why = "both ,raw and ,telnet";
    else if (utf8 && cp437) why = "both ,utf8 and ,cp437";
    else if (telnet && line.kind == ComKind::device) why = "a device has no telnet";
  }
  if (!why.empty()) {
    ComLine bad;
    bad.error = "DOSCOM" + std::to_string(port) + "=" + *value + ": " + why;
    return bad;
  }
  // kind_of() has already set the default for the kind; an option given explicitly overrides it.
  if (raw) line.telnet = false;
  if (telnet) line.telnet = true;
  if (line.kind == ComKind::device) line.telnet = false;
  line.charset = utf8 ? ComCharset::utf8 : cp437 ? ComCharset::cp437 : ComCharset::decide;
  return line;
}

}  // namespace platform
