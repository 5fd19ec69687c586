#include "hostdata/doorsys.h"

#include <algorithm>

namespace hostdata {

namespace {
// Keeps at most `n` characters, as a fixed text field would.
std::string field(const std::string& s, std::size_t n) { return s.substr(0, n); }
}  // namespace

DoorSys read_doorsys(std::string_view raw) {
  DoorSys d;
  std::string& line = d.line;
  // The file as a DOS text stream gives it: CR LF is a line end, ^Z ends it.
  std::string text;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    if (raw[k] == '\x1a') break;
    if (raw[k] == '\r' && k + 1 < raw.size() && raw[k + 1] == '\n') continue;
    text += raw[k];
  }
  std::size_t pos = 0;
  // One read: at most 39 characters, up to and including a line end. At the
  // end of the file `line` stays as it was, so missing lines repeat the last.
  auto next = [&]() -> std::string {
    if (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      std::size_t n = nl == std::string::npos ? text.size() - pos : nl - pos + 1;
      if (n > 39) n = 39;
      line = text.substr(pos, n);
      pos += n;
    }
    return line;
  };
  // A field is text: it ends at its first NUL byte.
  auto text_of = [](std::string s) {
    s.resize(std::min(s.size(), s.find('\0')));
    return s;
  };
  auto trimmed = [&]() {
    std::string s = next();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return text_of(s);
  };
  d.szPort = field(text_of(next()), 5);
  d.szBaud = field(trimmed(), 5);
  next();
  next();
  d.szDtebaud = field(trimmed(), 7);
  for (int k = 6; k <= 9; ++k) next();
  d.username = field(trimmed(), 37);
  for (int k = 11; k <= 19; ++k) next();
  d.szColor = field(trimmed(), 3);
  bool marked = false, linux_path = false;
  for (int k = 21; k <= 40 && !marked; ++k) {
    const std::string l = text_of(next());
    marked = l.find('\\') != std::string::npos;
    linux_path = linux_path || (!l.empty() && l[0] == '/');
  }
  d.linux_host = !marked && linux_path;
  d.szCatpath = field(trimmed(), 39);
  return d;
}

}  // namespace hostdata
