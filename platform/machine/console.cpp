#include "platform/machine/console.h"

#include "platform/machine/cp437.h"
#include "platform/machine/env.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace platform {

namespace {
__attribute__((format(printf, 1, 0))) std::string vformat(const char* fmt, va_list ap) {
  // Most texts fit a small buffer on the stack: format once there, and only
  // a longer text pays for a second pass into the heap.
  char small[512];
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap2);
  va_end(ap2);
  if (n <= 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::vector<char> buf(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, ap);
  return std::string(buf.data(), static_cast<std::size_t>(n));
}
}  // namespace

std::string strprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

void Console::printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  out(vformat(fmt, ap));
  va_end(ap);
}

void Console::eprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  err(vformat(fmt, ap));
  va_end(ap);
}

std::string printable(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (!((u >= 0x20 && u != 0x7f) || u == '\r' || u == '\n' || u == '\b' || u == '\t')) c = '?';
  }
  return s;
}

StdConsole::StdConsole(bool utf8) : tty_(isatty(STDOUT_FILENO) == 1), utf8_(utf8) {
  // A terminal of our own opening, so that not waiting for it is ours alone
  // and the shell that shares the terminal is left as it was.
  if (tty_) fd_ = ::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

bool utf8_locale(const Environment& env) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const auto v = env.get(name);
    if (!v || v->empty()) continue;
    std::string lower;
    for (const char c : *v) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

namespace {

// Text as the console shows it: CP437 bytes as UTF-8 on a UTF-8 console.
std::string shown(std::string_view text, bool utf8) {
  if (!utf8) return std::string(text);
  std::string s;
  put_cp437_as_utf8(s, text);
  return s;
}

// Local screen output a terminal has not taken yet, at most: past it, more is
// dropped. A screen nobody reads (a host's pty) never holds up the door.
constexpr std::size_t kScreenBacklog = 16384;

}  // namespace

StdConsole::~StdConsole() {
  if (region_) scroll_region(0, 0);
  flush();
  if (fd_ >= 0) ::close(fd_);
}

void StdConsole::clear_screen() {
  if (tty_) write_out("\x1b[H\x1b[2J");
}

void StdConsole::gotoxy(int row, int col) {
  if (tty_) write_out(strprintf("\x1b[%d;%dH", row, col));
}

void StdConsole::scroll_region(int top, int bottom) {
  if (!tty_) return;
  region_ = top > 0;
  write_out(region_ ? strprintf("\x1b[%d;%dr", top, bottom) : std::string("\x1b[r"));
}

void StdConsole::out(std::string_view text) { write_out(shown(text, utf8_)); }

void StdConsole::write_out(std::string_view bytes) {
  if (fd_ < 0) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return;
  }
  backlog_.append(bytes.substr(0, kScreenBacklog - std::min(backlog_.size(), kScreenBacklog)));
  flush();
}

void StdConsole::err(std::string_view text) {
  flush();  // keep the order of the two streams on a shared terminal
  const std::string s = shown(text, utf8_);
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

void StdConsole::flush() {
  if (fd_ < 0) {
    std::fflush(stdout);
    return;
  }
  while (!backlog_.empty()) {
    const ssize_t n = ::write(fd_, backlog_.data(), backlog_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal takes no more now: kept for the next write
    backlog_.erase(0, static_cast<std::size_t>(n));
  }
}

void FakeConsole::gotoxy(int row, int col) {
  if (tty) screen += "<" + std::to_string(row) + "," + std::to_string(col) + ">";
}

void FakeConsole::scroll_region(int top, int bottom) {
  if (tty) screen += "<SR " + std::to_string(top) + "-" + std::to_string(bottom) + ">";
}

}  // namespace platform
