// Where a door tells the sysop about its calls: a line when a call starts
// and one when it ends.
//
// The real log is the system log (the local syslog socket, which journald
// or a syslog daemon reads) under the program's name and process id, with
// a copy on the standard error stream unless that stream goes where the
// door's standard input or output does: its terminal (the sysop's local
// screen, or a caller's line on stdio) or the pipe or file its local
// screen is redirected to, which holds the program's text alone. A line
// is one line of printable text: whatever came from outside goes through
// log_value() first.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class CallLog {
 public:
  enum class Level { info, notice, warning };
  virtual ~CallLog() = default;
  virtual void line(Level level, std::string_view text) = 0;
};

// A value for a log line: printable ASCII as it is, in double quotes when
// it is empty or holds a space, '"', '\\' or '='; inside the quotes '"'
// and '\\' get a backslash and every other byte (controls, ESC, DEL,
// 8-bit bytes) is written \xNN. So no text from a caller can end a line,
// move a terminal's cursor or pass for another field.
std::string log_value(std::string_view text);

class SystemCallLog final : public CallLog {
 public:
  // `ident` names the program; `socket` is the syslog socket; the copy goes
  // to descriptor `err_fd` when `copy_to_err`.
  SystemCallLog(std::string ident, bool copy_to_err, std::string socket = "/dev/log", int err_fd = 2);
  void line(Level level, std::string_view text) override;

  // Whether the standard error stream goes where the standard input or
  // output does (the same terminal, pipe or file).
  static bool err_is_own_output();

 private:
  std::string ident_, socket_;
  bool copy_;
  int err_fd_;
};

// Nowhere: for a program run without a log.
class NullCallLog final : public CallLog {
 public:
  void line(Level, std::string_view) override {}
};
CallLog& no_call_log();

}  // namespace platform
