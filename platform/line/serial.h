// The serial communications kit the doors talk to their caller through.
//
// The operations and their results are those of an interrupt-driven DOS
// kit for the PC's COM ports; on Linux a port is a terminal device (a real
// serial line, a pseudo-terminal from a telnet bridge) or the door's own
// standard input and output.
#pragma once

#include <string>

#include "platform/line/doscom.h"

namespace platform {

// lc_mstat bits.
inline constexpr int kMsrCTS = 0x10;  // clear to send
inline constexpr int kMsrDCD = 0x80;  // carrier detect

// comm_opn line settings, as the 8250's line control register codes them.
inline constexpr unsigned kParityNone = 0x00;
inline constexpr unsigned kParityEven = 0x18;
inline constexpr unsigned kBits7 = 2;
inline constexpr unsigned kBits8 = 3;
inline constexpr unsigned kStop1 = 0;

class SerialKit {
 public:
  virtual ~SerialKit() = default;
  // Records base address, interrupt mask bit and vector for COM3 or COM4
  // (a zero argument leaves that setting as it is): 0, or -1 for any other port.
  virtual int _portchg(unsigned port, unsigned base, unsigned mask, unsigned vector) = 0;
  // Opens port 1..4: the port number, or -1 (bad port, a refused setting
  // such as a speed of 0, the device cannot be opened).
  virtual int comm_opn(unsigned port, unsigned speed, unsigned parity, unsigned bits, unsigned stop,
                       unsigned rxsize, unsigned txsize, int raise) = 0;
  // Why the last comm_opn failed, in a few words for the host's log
  // ("cannot connect to 127.0.0.1 port 5000: connection refused"); empty
  // when the kit cannot say.
  virtual std::string why() const { return {}; }
  // Releases the port; with drop 0 DTR and RTS stay raised. -1 when not open.
  virtual int comm_close(unsigned port, int drop) = 0;
  // The next received byte 0..255, or -1 when none is waiting.
  virtual int lc_get(unsigned port) = 0;
  // Queues one byte, or `count` bytes of `text`.
  virtual int lc_put(unsigned port, int byte) = 0;
  virtual int lc_puts(unsigned port, const char* text, int count) = 0;
  // Discards what was received and not taken / what waits to be sent.
  virtual int lc_rflush(unsigned port) = 0;
  virtual int lc_tflush(unsigned port) = 0;
  // Modem status: kMsrDCD, kMsrCTS.
  virtual int lc_mstat(unsigned port) = 0;
  // Bytes still waiting to be sent.
  virtual int lc_ocnt(unsigned port) = 0;

  // The caller's character set once the port is open: utf8 or cp437 when
  // the line says which (see TermiosKit), decide when the door is to find
  // out from the caller's terminal and tell set_charset(). A UTF-8 caller's
  // line is translated both ways; the door itself only ever sees CP437.
  virtual ComCharset charset(unsigned) { return ComCharset::cp437; }
  virtual void set_charset(unsigned, ComCharset) {}
};

}  // namespace platform
