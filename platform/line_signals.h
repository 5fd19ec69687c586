// Signals that end a door's call in order.
//
// SIGHUP, SIGTERM and SIGINT do not kill a door: they set a flag that the
// serial kit reports as a lost carrier, and write a byte to a pipe that the
// door's waiter watches, so the door notices at once, ends through its own
// quit and releases the port. The handler also puts a raw local terminal
// back the way it was found, so even a door that never gets that far leaves
// a usable terminal. SIGQUIT restores the terminal and then kills as usual.
// SIGPIPE is ignored: a write to a vanished caller fails instead.
#pragma once

#include <termios.h>

namespace platform::linesignals {

// Installs the handlers (once; later calls do nothing).
void install();
// Whether a hang-up or termination signal has come.
bool raised();
// The read end of the wake-up pipe, or -1 before install().
int wake_fd();
// Empties the wake-up pipe (the flag stays set).
void drain();
// The terminal the handler restores: `fd` gets `mode` back. -1 forgets it.
void set_terminal_restore(int fd, const termios* mode);
// Clears the flag, for tests that raise a signal on purpose.
void reset_for_test();

}  // namespace platform::linesignals
