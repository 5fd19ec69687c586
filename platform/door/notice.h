// Start-up failures on a caller's line that is no device.
//
// A door that cannot start says why on its local screen. When the caller's
// line is the door's own standard streams, a socket its host handed over or
// a connection to its host, that screen is the host's or nobody's, and the
// caller would meet a blank screen and a hang-up: there the message also
// goes to the call log (the system log and the standard error stream, the
// host's log) and to the caller, before the door ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/door/door.h"

namespace platform {

// The longest the caller's line is given to take a start-up message.
inline constexpr int kNoticeSeconds = 5;

// Whether COM `port` (1..4) is a line that is no device in `env`, by its
// DOSCOMn (doscom.h): the standard streams, a socket or a connection.
bool stream_port(const Environment& env, unsigned port);
// The first of COM1..COM4 that is such a line, or 0: the caller's line
// when the door cannot say which port is its own.
unsigned first_stream_port(const Environment& env);

// A message as one line of text: its lines joined by spaces, bells and
// repeated spaces left out.
std::string message_line(std::string_view text);
// A start-up message as one line of the call log: message_line(), made
// safe by log_value().
std::string log_text(std::string_view text);

// Puts log_text(text) in the call log as a warning.
void log_startup_failure(DoorSystem& sys, std::string_view text);
// Logs that COM `port` did not open, with `text` and why the kit says it
// failed.
void log_open_failure(DoorSystem& sys, unsigned port, std::string_view text);
// Logs `text` and sends it to the caller (send_notice).
void tell_caller(DoorSystem& sys, unsigned port, unsigned speed, std::string_view text);
// Sends `text` to the caller on COM `port`, opened for it at
// `speed` (38400 when 0), with its line ends as CR LF; waits for it to
// leave (at most kNoticeSeconds, less when the caller hangs up) and closes
// the port with DTR kept up. False when the port does not open.
bool send_notice(DoorSystem& sys, unsigned port, unsigned speed, std::string_view text);

}  // namespace platform
