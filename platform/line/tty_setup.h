// Raw mode on a terminal device, as a COM port needs it, and back: shared
// by the serial device and the pseudo-terminal lines.
#pragma once

#include <termios.h>

#include "platform/line/line.h"

namespace platform {

// Character size, parity and stop bits from comm_opn's codes, as termios
// flags; false for a code the 8250 does not have.
bool line_flags(unsigned parity, unsigned bits, unsigned stop, tcflag_t& out);

// Puts `fd` into raw mode at the speed and format of `s`, keeping hardware
// flow control as the device had it; `saved` receives the mode found.
bool tty_raw(int fd, const LineSettings& s, termios& saved);

// Gives `fd` back its mode; with drop the line hangs up on the last close,
// otherwise it never does (DTR stays up).
void tty_restore(int fd, const termios& saved, bool drop, bool modem_lines, bool hung);

// Sets a speed that has no B constant (termios2). False when refused.
bool set_custom_speed(int fd, unsigned speed);

}  // namespace platform
