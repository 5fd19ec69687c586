// Signals that end a door's call in order.
//
// No signal that would end a door kills it: SIGHUP, SIGTERM, SIGINT,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU and SIGXFSZ each set a
// flag that the serial kit reports as a lost carrier, and write a byte to a
// pipe that the door's waiter watches, so the door notices at once, ends
// through its own quit (its tools killed, its files removed) and releases
// the port. The handler also puts a raw local terminal back the way it was
// found, so even a door that never gets that far leaves a usable terminal.
// A write to a vanished caller raises SIGPIPE: that, too, is a hang-up.
#pragma once

#include <termios.h>

#include <signal.h>

namespace platform::linesignals {

// The signals that end a call.
inline constexpr int kEnding[] = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ};

// Installs the handlers (once; later calls do nothing).
void install();
// Whether a hang-up or termination signal has come.
bool raised();
// The number of the last one that came (0: none), for the call's log.
int last();
// The read end of the wake-up pipe, or -1 before install().
int wake_fd();
// Empties the wake-up pipe (the flag stays set).
void drain();
// The terminal the handler restores: `fd` gets `mode` back. -1 forgets it.
void set_terminal_restore(int fd, const termios* mode);
// Clears the flag, for tests that raise a signal on purpose.
void reset_for_test();

}  // namespace platform::linesignals
