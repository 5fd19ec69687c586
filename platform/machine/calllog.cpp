/*
 * Formats one call message and hands it to the local syslog socket, with an optional copy to a
 * descriptor. SystemCallLog::line() builds the priority, time stamp and tag, then sends without
 * waiting, so a busy or absent log costs the message and not the call. Callers pass outside text
 * through log_value() beforehand, because line() itself escapes nothing.
 */
#include "platform/machine/calllog.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

// The facility sits above the three severity bits, so the two combine with OR: 8 | 4 makes a
// warning <12>.
constexpr int kFacilityUser = 1 << 3;

int severity(CallLog::Level l) {
  switch (l) {
    case CallLog::Level::warning:
      return 4;
    case CallLog::Level::notice:
      return 5;
    case CallLog::Level::info:
      break;
  }
  return 6;
}

// A space fails this test and so forces quotes, though log_value() then writes it unescaped inside
// them.
bool plain(unsigned char c) { return c > 32 && c < 127 && c != '"' && c != '\\' && c != '='; }

void write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    // A signal that interrupts the write only repeats it; another error gives up the rest of the
    // text.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// One message to the syslog socket at `path`, never waiting: a log that
// cannot take it now loses it rather than hold up a call.
void send_syslog(const std::string& path, const std::string& msg) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for its NUL, hence >= here.
  if (path.size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      // A stream socket's reader splits messages at their NUL.
      const std::size_t n = msg.size() + (type == SOCK_STREAM ? 1 : 0);
      [[maybe_unused]] ssize_t sent = send(fd, msg.c_str(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      return;
    }
    const int e = errno;
    close(fd);
    // EPROTOTYPE says the socket is there but of the other type, so the stream type gets its turn;
    // after another error a second attempt is not made.
    if (e != EPROTOTYPE) return;
  }
}

}  // namespace

// Quoting is decided over the whole text first: a=b becomes "a=b", and a lone ESC becomes "\x1B".
std::string log_value(std::string_view text) {
  bool quote = text.empty();
  for (char c : text) quote = quote || !plain(static_cast<unsigned char>(c));
  if (!quote) return std::string(text);
  std::string out = "\"";
  static const char hex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // Unsigned, so that 0xE9 indexes hex with 14 and 9; a negative char would index before the
    // table.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 32 && c < 127) {
      out += ch;
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out += '"';
  return out;
}

SystemCallLog::SystemCallLog(std::string ident, bool copy_to_err, std::string socket, int err_fd)
    : ident_(std::move(ident)), socket_(std::move(socket)), copy_(copy_to_err), err_fd_(err_fd) {}

void SystemCallLog::line(Level level, std::string_view text) {
  const std::string tag = ident_ + "[" + std::to_string(getpid()) + "]: ";
  // The traditional form, which journald and syslog daemons both read:
  // <priority>Mmm dd hh:mm:ss tag: text
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // If the local time cannot be had, stamp stays empty and the message goes out without it.
  if (localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S ", &tm);
  send_syslog(socket_, "<" + std::to_string(kFacilityUser | severity(level)) + ">" + stamp + tag + std::string(text));
  if (copy_) write_all(err_fd_, tag + std::string(text) + "\n");
}

CallLog& no_call_log() {
  static NullCallLog none;
  return none;
}

bool SystemCallLog::err_is_own_output() {
  struct stat err;
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat st;
    // A closed standard stream cannot match, so the other one is still compared.
    if (fstat(fd, &st) != 0) continue;
    // A terminal is its device, whatever name it was opened by.
    const bool same = S_ISCHR(err.st_mode) && S_ISCHR(st.st_mode) ? st.st_rdev == err.st_rdev
                                                                  : st.st_dev == err.st_dev && st.st_ino == err.st_ino;
    if (same) return true;
  }
  return false;
}

}  // namespace platform
