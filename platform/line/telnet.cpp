#include "platform/line/telnet.h"

namespace platform::telnet {

void LineEnds::take(std::uint8_t b, std::string& out) {
  if (after_cr_) {
    after_cr_ = false;
    if (b == '\n' || b == '\0') return;  // the rest of CR LF or CR NUL
  }
  if (b == '\r') {
    after_cr_ = true;
    out += '\r';
  } else if (b == '\n') {
    out += '\r';  // a lone LF: Enter
  } else {
    out += static_cast<char>(b);
  }
}

void Codec::reply(std::uint8_t verb, std::uint8_t opt) {
  replies_ += static_cast<char>(IAC);
  replies_ += static_cast<char>(verb);
  replies_ += static_cast<char>(opt);
}

void Codec::offer() {
  if (!telnet_) return;
  for (std::uint8_t opt : {kEcho, kSga, kBinary})
    if (us_[opt] == Q::no) {
      us_[opt] = Q::wantyes;
      reply(WILL, opt);
    }
  for (std::uint8_t opt : {kSga, kBinary})
    if (him_[opt] == Q::no) {
      him_[opt] = Q::wantyes;
      reply(DO, opt);
    }
}

// RFC 1143 without the queue bits: this side never changes its mind, so a
// request is answered only when it changes a state, and an answer to our
// own request is taken without a reply.
void Codec::command(std::uint8_t verb, std::uint8_t opt) {
  const bool his_side = verb == WILL || verb == WONT;
  Q& q = his_side ? him_[opt] : us_[opt];
  const bool want = his_side ? want_him(opt) : want_us(opt);
  const bool enable = verb == WILL || verb == DO;
  const std::uint8_t yes = his_side ? DO : WILL, no = his_side ? DONT : WONT;
  if (enable) {
    switch (q) {
      case Q::no:
        if (want) {
          q = Q::yes;
          reply(yes, opt);
        } else {
          reply(no, opt);
        }
        break;
      case Q::yes: break;
      case Q::wantno: q = Q::no; break;  // a refusal answered by a request: stays off
      case Q::wantyes: q = Q::yes; break;
    }
  } else {
    switch (q) {
      case Q::no: break;
      case Q::yes:
        q = Q::no;
        reply(no, opt);
        break;
      case Q::wantno:
      case Q::wantyes: q = Q::no; break;
    }
  }
}

void Codec::decode(const std::uint8_t* in, std::size_t n, std::string& data) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = in[i];
    if (!telnet_) {
      ends_.take(b, data);
      continue;
    }
    switch (state_) {
      case In::data:
        if (b == IAC)
          state_ = In::iac;
        else
          ends_.take(b, data);
        break;
      case In::iac:
        state_ = In::data;
        if (b == IAC) {
          ends_.take(b, data);
        } else if (b >= WILL) {
          verb_ = b;
          state_ = In::option;
        } else if (b == SB) {
          state_ = In::sb;
        } else if (b < SE) {
          ends_.take(b, data);  // not a command: a stray 0xFF is dropped, the byte kept
        }                       // other commands (NOP, GA, AYT ...) need nothing
        break;
      case In::option:
        command(verb_, b);
        state_ = In::data;
        break;
      case In::sb:  // subnegotiations of refused options: all skipped
        if (b == IAC) state_ = In::sb_iac;
        break;
      case In::sb_iac:
        if (b == SE)
          state_ = In::data;
        else if (b == IAC)
          state_ = In::sb;  // a 0xFF inside the subnegotiation
        else if (b >= WILL) {
          verb_ = b;  // an unterminated subnegotiation: the command counts
          state_ = In::option;
        } else
          state_ = In::data;
        break;
    }
  }
}

void Codec::encode(const std::uint8_t* in, std::size_t n, std::string& line) {
  const bool binary = !telnet_ || us_[kBinary] == Q::yes;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = in[i];
    if (cr_out_ && b != '\n' && !binary) line += '\0';
    cr_out_ = b == '\r';
    line += static_cast<char>(b);
    if (b == IAC && telnet_) line += static_cast<char>(IAC);
  }
}

std::string Codec::take_replies() {
  std::string r;
  r.swap(replies_);
  return r;
}

}  // namespace platform::telnet
