/*
 * Turns the drop file's text into fields, and those into the name of a line. read_door32sys()
 * first cuts the text into eleven slots, so the field code can index them without checking. The
 * number helpers turn unusable text into a fallback rather than an error. door32_line() goes by
 * the descriptor alone, not by the comm type.
 */
#include "hostdata/door32sys.h"

#include <climits>
#include <vector>

namespace hostdata {

namespace {

// A signed decimal number after leading blanks; `none` when there are no
// digits. Saturates rather than overflows.
long number_of(std::string_view s, long none) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return none;
  long v = 0;
  // The test leaves room for the largest digit, so v * 10 + 9 cannot pass LONG_MAX; once
  // saturated, v stays there for each further digit.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v > (LONG_MAX - 9) / 10 ? LONG_MAX : v * 10 + (s[i] - '0');
  return neg ? -v : v;
}

unsigned unsigned_of(std::string_view s) {
  const long v = number_of(s, 0);
  return v < 0 ? 0 : v > static_cast<long>(UINT_MAX) ? UINT_MAX : static_cast<unsigned>(v);
}

}  // namespace

Door32Sys read_door32sys(std::string_view raw) {
  // Without a ^Z, find() gives npos and substr() keeps the whole text.
  raw = raw.substr(0, raw.find('\x1a'));
  std::vector<std::string_view> lines;
  while (!raw.empty() && lines.size() < 11) {
    const std::size_t nl = raw.find('\n');
    std::string_view l = raw.substr(0, nl);
    raw = nl == std::string_view::npos ? std::string_view{} : raw.substr(nl + 1);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(l.substr(0, l.find('\0')));
  }
  lines.resize(11);
  Door32Sys d;
  d.comm_type = number_of(lines[0], 0);
  d.handle = number_of(lines[1], 0);
  d.speed = unsigned_of(lines[2]);
  d.bbsname = lines[3];
  d.username = lines[5];
  d.alias = lines[6];
  d.timeleft = number_of(lines[8], -1);
  d.emulation = number_of(lines[9], 0);
  d.node = unsigned_of(lines[10]);
  return d;
}

std::string door32_line(const Door32Sys& d, bool (*is_socket)(int fd)) {
  if (d.handle > 0 && d.handle <= INT_MAX && is_socket(static_cast<int>(d.handle)))
    return "socket:" + std::to_string(d.handle);
  return "stdio";
}

}  // namespace hostdata
