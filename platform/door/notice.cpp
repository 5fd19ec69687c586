/*
 * Gets a start-up failure into the log and to the caller. tell_caller() logs the text first, then
 * has send_notice() open the port, send and close; a failed open adds a second log line. The log
 * gets the text folded into one line, while the caller gets it with its line breaks kept.
 */
#include "platform/door/notice.h"

#include <string>

#include "platform/line/termios_kit.h"

namespace platform {

bool stream_port(const Environment& env, unsigned port) {
  if (port < 1 || port > 4) return false;
  const ComLine line = TermiosKit::line_of(env, port);
  return line.ok() && line.kind != ComKind::device;
}

unsigned first_stream_port(const Environment& env) {
  for (unsigned n = 1; n <= 4; ++n)
    if (stream_port(env, n)) return n;
  return 0;
}

std::string message_line(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (c == '\a') continue;
    if (c == '\r' || c == '\n') c = ' ';
    // Dropping blanks at the start and after another blank turns "\n\nA\r\n B" into "A B".
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string log_text(std::string_view text) { return "start-up failed: " + log_value(message_line(text)); }

void log_startup_failure(DoorSystem& sys, std::string_view text) {
  sys.log.line(CallLog::Level::warning, log_text(text));
}

void log_open_failure(DoorSystem& sys, unsigned port, std::string_view text) {
  const std::string why = sys.kit.why();
  log_startup_failure(sys, std::string(text) + " (COM" + std::to_string(port) + (why.empty() ? "" : ": " + why) + ")");
}

void tell_caller(DoorSystem& sys, unsigned port, unsigned speed, std::string_view text) {
  log_startup_failure(sys, text);
  if (!send_notice(sys, port, speed, text)) log_open_failure(sys, port, "The caller's line did not open for the message");
}

bool send_notice(DoorSystem& sys, unsigned port, unsigned speed, std::string_view text) {
  if (sys.kit.comm_opn(port, speed > 0 ? speed : 38400, kParityNone, kBits8, kStop1, 128, 2048, 1) == -1) return false;
  std::string crlf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A line feed that already follows a carriage return gets no second one, so "\r\n" passes
    // through unchanged.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
    crlf += text[i];
  }
  sys.kit.lc_puts(port, crlf.data(), static_cast<int>(crlf.size()));
  const std::int64_t until = sys.clock.now() + kNoticeSeconds;
  // Carrier and clock are checked on each turn, so a dropped or stalled line can't keep the loop
  // going while output is still queued.
  while (sys.kit.lc_ocnt(port) > 0 && (sys.kit.lc_mstat(port) & kMsrDCD) != 0 && sys.clock.now() < until)
    sys.waiter.wait_output(50);
  sys.kit.comm_close(port, 0);
  return true;
}

}  // namespace platform
