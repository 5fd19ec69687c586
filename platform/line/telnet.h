// The telnet layer of a network line (RFC 854, 856, 857, 858, 1143).
//
// Incoming: commands and subnegotiations are consumed, never handed on as
// keys; IAC IAC is one 0xFF byte. Outgoing: 0xFF is doubled, and a CR not
// followed by LF goes as CR NUL unless binary mode is on.
//
// Options: the door may echo (ECHO), and both sides may suppress go-ahead
// (SGA) and send 8-bit text (BINARY). A fresh line offers WILL ECHO, WILL
// SGA, DO SGA, WILL BINARY and DO BINARY; every other option is refused.
// Each side of each option follows RFC 1143's states, so a reply is sent
// only when a state changes and repeated requests never start a loop.
//
// Line ends, on every network line, telnet or raw: CR LF and CR NUL are one
// CR, and a lone LF (not after a CR) is a CR too, so a client that sends LF
// for Enter ends a line as one that sends CR does.
#pragma once

#include <cstdint>
#include <string>

namespace platform::telnet {

inline constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                              GA = 249, EL = 248, EC = 247, AYT = 246, AO = 245, IP = 244,
                              BRK = 243, DM = 242, NOP = 241, SE = 240;
inline constexpr std::uint8_t kBinary = 0, kEcho = 1, kSga = 3;

// CR LF, CR NUL and a lone LF as one CR.
class LineEnds {
 public:
  // Appends what `b` gives to `out`.
  void take(std::uint8_t b, std::string& out);

 private:
  bool after_cr_ = false;
};

class Codec {
 public:
  // `telnet` false: a raw line (only the line-end rule applies).
  explicit Codec(bool telnet = true) : telnet_(telnet) {}

  // The offers a fresh line makes; queued for the other side (replies()).
  void offer();
  // Decodes bytes from the other side: data for the door goes to `data`,
  // answers to negotiation are queued for replies().
  void decode(const std::uint8_t* in, std::size_t n, std::string& data);
  // Encodes door bytes for the line.
  void encode(const std::uint8_t* in, std::size_t n, std::string& line);
  // Negotiation waiting to be sent (taken by the call).
  std::string take_replies();

  enum class Q : std::uint8_t { no, yes, wantno, wantyes };
  Q us(std::uint8_t opt) const { return us_[opt]; }    // options we perform
  Q him(std::uint8_t opt) const { return him_[opt]; }  // options the other side performs
  bool telnet() const { return telnet_; }

 private:
  void command(std::uint8_t verb, std::uint8_t opt);
  static bool want_us(std::uint8_t opt) { return opt == kEcho || opt == kSga || opt == kBinary; }
  static bool want_him(std::uint8_t opt) { return opt == kSga || opt == kBinary; }
  void reply(std::uint8_t verb, std::uint8_t opt);

  enum class In : std::uint8_t { data, iac, option, sb, sb_iac };
  bool telnet_;
  In state_ = In::data;
  std::uint8_t verb_ = 0;
  LineEnds ends_;
  bool cr_out_ = false;  // the last byte encoded was a CR (NUL owed unless LF follows)
  Q us_[256] = {};
  Q him_[256] = {};
  std::string replies_;
};

}  // namespace platform::telnet
