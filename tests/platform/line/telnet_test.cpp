// The telnet layer of a network line: decoding, encoding, negotiation.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/line/telnet.h"

namespace {

using platform::telnet::Codec;
using Q = Codec::Q;

// Builds a string from byte values; going through int allows values above 127 in the braces, and
// appending one at a time keeps zero bytes.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Each element of reads is a decode call of its own on the same codec, so whatever a split leaves
// unfinished has to be carried in the codec's state.
std::string decode(Codec& c, const std::vector<std::string>& reads) {
  std::string data;
  for (const auto& r : reads) c.decode(reinterpret_cast<const std::uint8_t*>(r.data()), r.size(), data);
  return data;
}

std::string encode(Codec& c, const std::string& s) {
  std::string line;
  c.encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), line);
  return line;
}

// The four verbs are consecutive, WILL 251 to DONT 254; the random test below picks one by adding
// 0 to 3 to 251.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// Each row checks two outputs of the same decode: the data for the door and the bytes owed to the
// client. A request is answered only when it changes something, so a second DO ECHO adds nothing
// to the one WILL ECHO. A line end counts once however it arrives: LF CR LF is two Enters, the
// bare LF and then the pair.
TEST(Telnet, DecodesWhatClientsSend) {
  const struct {
    const char* what;
    bool offered;                    // the door offered its options first
    std::vector<std::string> reads;  // as the socket hands them over
    std::string data;                // what the door gets
    std::string replies;             // what goes back
  } cases[] = {
      {"plain text", false, {"abc"}, "abc", ""},
      {"IAC IAC is one 0xFF", false, {bytes({'a', IAC, IAC, 'b'})}, "a\xff" "b", ""},
      {"IAC IAC split across reads", false, {bytes({'a', IAC}), bytes({IAC, 'b'})}, "a\xff" "b", ""},
      {"CR NUL is CR", false, {std::string("a\r\0b", 4)}, "a\rb", ""},
      {"CR LF is CR", false, {"a\r\nb"}, "a\rb", ""},
      {"CR LF split across reads", false, {"a\r", "\nb"}, "a\rb", ""},
      {"a bare LF is Enter", false, {"ab\ncd\n"}, "ab\rcd\r", ""},
      {"CR CR LF", false, {"\r\r\n"}, "\r\r", ""},
      {"LF CR LF", false, {"\n\r\n"}, "\r\r", ""},
      {"NUL alone is data", false, {std::string("\0x", 2)}, std::string("\0x", 2), ""},
      {"commands without options are consumed", false,
       {bytes({'a', IAC, 241, IAC, 242, IAC, 243, IAC, 244, IAC, 245, IAC, 246, IAC, 247, IAC, 248,
               IAC, 249, IAC, SE, 'b'})},
       "ab", ""},
      {"a command split from its IAC", false, {bytes({'a', IAC}), bytes({249, 'b'})}, "ab", ""},
      {"garbage after IAC: the IAC is dropped, the byte kept", false, {bytes({IAC, 'x', IAC, 0})},
       std::string("x\0", 2), ""},
      {"subnegotiation with IAC IAC and IAC SE inside", false,
       {bytes({'a', IAC, SB, 24, 0, 'v', 't', IAC, IAC, 'q', IAC, SE, 'b'})}, "ab", ""},
      {"subnegotiation split across reads", false,
       {bytes({IAC, SB, 31}), bytes({0, 80, 0}), bytes({25, IAC}), bytes({SE, 'z'})}, "z", ""},
      {"CR, then a subnegotiation, then LF", false, {bytes({'\r', IAC, SB, 1, IAC, SE, '\n'})}, "\r", ""},
      {"unterminated subnegotiation ended by a command", false,
       {bytes({IAC, SB, 24, 'x', IAC, DO, 1, 'k'})}, "k", bytes({IAC, WILL, 1})},
      {"DO ECHO unasked is agreed once", false, {bytes({IAC, DO, 1, IAC, DO, 1})}, "",
       bytes({IAC, WILL, 1})},
      {"WILL ECHO from the client is refused", false, {bytes({IAC, WILL, 1})}, "", bytes({IAC, DONT, 1})},
      {"WILL SGA from the client is agreed", false, {bytes({IAC, WILL, 3, IAC, WILL, 3})}, "",
       bytes({IAC, DO, 3})},
      {"an unknown option is refused both ways", false, {bytes({IAC, DO, 24, IAC, WILL, 31})}, "",
       bytes({IAC, WONT, 24, IAC, DONT, 31})},
      {"WONT and DONT for options that are off need no answer", false,
       {bytes({IAC, WONT, 3, IAC, DONT, 1, IAC, WONT, 99})}, "", ""},
      {"inetutils telnet on port 23", false,
       {bytes({0xff, 0xfd, 0x26, 0xff, 0xfb, 0x26, 0xff, 0xfd, 0x03, 0xff, 0xfb, 0x18, 0xff, 0xfb,
               0x1f, 0xff, 0xfb, 0x20, 0xff, 0xfb, 0x21, 0xff, 0xfb, 0x22, 0xff, 0xfb, 0x27, 0xff,
               0xfd, 0x05})},
       "",
       bytes({IAC, WONT, 0x26, IAC, DONT, 0x26, IAC, WILL, 3, IAC, DONT, 0x18, IAC, DONT, 0x1f, IAC,
              DONT, 0x20, IAC, DONT, 0x21, IAC, DONT, 0x22, IAC, DONT, 0x27, IAC, WONT, 5})},
      {"answers to the door's offers need no answer", true,
       {bytes({IAC, DO, 1, IAC, DO, 3, IAC, DO, 0, IAC, WILL, 3, IAC, WILL, 0})}, "", ""},
      {"'mode character' mid-session after the offers", true,
       {bytes({'x', IAC, DO, 3, IAC, DO, 1, 'y'})}, "xy", ""},
      {"a client refusing the offers gets no answer back", true,
       {bytes({IAC, DONT, 1, IAC, DONT, 3, IAC, WONT, 3, IAC, DONT, 0, IAC, WONT, 0, 'k'})}, "k", ""},
  };
  for (const auto& c : cases) {
    Codec codec;
    // The last take_replies throws the offers away, so that the replies compared below are only
    // those the row's own bytes caused.
    if (c.offered) codec.take_replies(), codec.offer(), codec.take_replies();
    // Decoding is what queues the replies, so it has to run before they are taken.
    EXPECT_EQ(decode(codec, c.reads), c.data) << c.what;
    EXPECT_EQ(codec.take_replies(), c.replies) << c.what;
  }
}

// DO and DONT from the client settle us(), the options on the door's side; WILL and WONT settle
// him(), those on the client's side.
TEST(Telnet, OffersAndStatesFollowTheAnswers) {
  Codec c;
  c.offer();
  EXPECT_EQ(c.take_replies(),
            bytes({IAC, WILL, 1, IAC, WILL, 3, IAC, WILL, 0, IAC, DO, 3, IAC, DO, 0}));
  c.offer();  // a second offer repeats nothing already asked
  EXPECT_EQ(c.take_replies(), "");
  EXPECT_EQ(c.us(1), Q::wantyes);
  // These four commands answer offers still in wantyes, so they move the states to yes or no and
  // queue nothing; replying to an answer is how two sides start a loop.
  decode(c, {bytes({IAC, DO, 1, IAC, DONT, 3, IAC, WILL, 0, IAC, WONT, 3})});
  EXPECT_EQ(c.us(1), Q::yes);
  EXPECT_EQ(c.us(3), Q::no);
  EXPECT_EQ(c.him(0), Q::yes);
  EXPECT_EQ(c.him(3), Q::no);
  EXPECT_EQ(c.take_replies(), "");
  // The client changes its mind later: each change is answered once.
  decode(c, {bytes({IAC, DONT, 1, IAC, DONT, 1, IAC, DO, 3, IAC, DO, 3})});
  // Four commands give two replies: the first DONT 1 turns ECHO off and the first DO 3 turns SGA
  // on, while their repeats find the state already there.
  EXPECT_EQ(c.take_replies(), bytes({IAC, WONT, 1, IAC, WILL, 3}));
}

// Whether a CR needs a NUL depends on the byte after it, which may come in a later write: "\r",
// "\r", "\n" becomes CR NUL CR LF. The codec must therefore remember a CR from one call to the
// next.
TEST(Telnet, EncodesForTheLine) {
  const struct {
    const char* what;
    bool telnet, binary;
    std::vector<std::string> writes;
    std::string line;
  } cases[] = {
      {"0xFF is doubled", true, false, {"a\xff" "b"}, bytes({'a', IAC, IAC, 'b'})},
      {"CR LF stays", true, false, {"x\r\ny"}, "x\r\ny"},
      {"CR LF in two writes", true, false, {"x\r", "\ny"}, "x\r\ny"},
      {"a CR not before LF gets a NUL", true, false, {"\r\a\r\n"}, std::string("\r\0\a\r\n", 5)},
      {"CR CR", true, false, {"\r", "\r", "\n"}, std::string("\r\0\r\n", 4)},
      {"binary mode: CR as it is", true, true, {"\rX\xff"}, bytes({'\r', 'X', IAC, IAC})},
      {"a raw line: nothing changes", false, false, {"\r\xff\n"}, "\r\xff\n"},
  };
  for (const auto& c : cases) {
    Codec codec(c.telnet);
    // Binary mode is reached only by negotiation: the codec offers it and the client's DO 0
    // agrees. The queued offers are then dropped, as only encoded data is compared.
    if (c.binary) {
      codec.offer();
      decode(codec, {bytes({IAC, DO, 0})});
      codec.take_replies();
    }
    std::string line;
    for (const auto& w : c.writes) line += encode(codec, w);
    EXPECT_EQ(line, c.line) << c.what;
  }
}

// Without telnet, 0xFF is ordinary data, so IAC DO 1 reaches the door as three bytes and nothing
// is queued, not even by offer(). Line ends are still folded: LF a CR LF is read as CR a CR.
TEST(Telnet, RawLineKeepsIacAndFixesLineEnds) {
  Codec raw(false);
  raw.offer();
  EXPECT_EQ(raw.take_replies(), "");
  EXPECT_EQ(decode(raw, {bytes({IAC, DO, 1, '\n', 'a', '\r', '\n'})}), bytes({IAC, DO, 1, '\r', 'a', '\r'}));
  EXPECT_EQ(raw.take_replies(), "");
}

// What the door sent, as the other side's decoder gives it back: CR LF
// and a lone LF become CR, everything else is as sent.
std::string as_received(const std::string& sent) {
  std::string out;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '\r' && i + 1 < sent.size() && sent[i + 1] == '\n') {
      out += '\r';
      ++i;
    } else {
      // A NUL the door sends right after a CR is kept here: the encoder puts its own NUL between
      // them, and the decoder takes out just that one.
      out += sent[i] == '\n' ? '\r' : sent[i];
    }
  }
  return out;
}

TEST(Telnet, RandomStreamsSurviveEncodingNegotiationAndAnySplit) {
  // The fixed seed repeats the same streams on every run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(20261224);
  // The length is given because the literal holds a NUL that would otherwise end it. About two
  // bytes in three come from this set, which makes CR, LF, NUL and 0xFF meet far more often than
  // evenly random bytes would.
  const std::string alphabet = std::string("\r\n\0\xff\x01 aZ\x7f\xfe", 10);
  for (int round = 0; round < 400; ++round) {
    std::string sent;
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i)
      sent += (rng() % 3 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    Codec door;
    if (round % 2) {
      door.offer();
      door.take_replies();
    }
    // The door's bytes one write at a time, with the client's negotiation
    // (any option, any verb) and subnegotiations slipped in between.
    std::string wire;
    for (char ch : sent) {
      // Writing single bytes lets a command land between a CR and its LF or NUL. Nothing flushes
      // the encoder at the end, so a stream ending in CR matches only if the CR goes out at once
      // and any NUL waits for the next byte.
      wire += encode(door, std::string(1, ch));
      switch (rng() % 12) {
        case 0: wire += bytes({IAC, static_cast<int>(251 + rng() % 4), static_cast<int>(rng() % 256)}); break;
        case 1: wire += bytes({IAC, SB, static_cast<int>(rng() % 256), IAC, IAC, 'q', IAC, SE}); break;
        // This gives 241 to 249, the commands that take no option. It must stop before 250: a bare
        // SB would open a subnegotiation and swallow the data after it.
        case 2: wire += bytes({IAC, static_cast<int>(241 + rng() % 9)}); break;
        default: break;
      }
    }
    // Read back in random pieces.
    std::string got;
    Codec reader;
    for (std::size_t at = 0; at < wire.size();) {
      // Pieces are 1 to 7 bytes, cut to what is left, so reads break inside commands and between a
      // CR and its LF.
      const std::size_t k = std::min<std::size_t>(wire.size() - at, 1 + rng() % 7);
      reader.decode(reinterpret_cast<const std::uint8_t*>(wire.data() + at), k, got);
      at += k;
    }
    ASSERT_EQ(got, as_received(sent)) << "round " << round;
    // Every reply answers one command: never more than three bytes each.
    EXPECT_LE(reader.take_replies().size(), wire.size());
  }
}

// Both sides offer the same five things. In round one each accepts SGA and binary silently, since
// it had asked for them too, and answers WILL ECHO with DONT ECHO. In round two that DONT settles
// the pending offer without a reply, so both queues are empty after two rounds.
TEST(Telnet, TwoSidesThatBothOfferSettleWithoutALoop) {
  Codec a, b;
  a.offer();
  b.offer();
  std::string to_b = a.take_replies(), to_a = b.take_replies();
  int rounds = 0;
  // The cap turns an endless exchange into a failed check instead of a hung test.
  while ((!to_a.empty() || !to_b.empty()) && rounds < 10) {
    std::string ignored;
    b.decode(reinterpret_cast<const std::uint8_t*>(to_b.data()), to_b.size(), ignored);
    a.decode(reinterpret_cast<const std::uint8_t*>(to_a.data()), to_a.size(), ignored);
    to_b = a.take_replies();
    to_a = b.take_replies();
    ++rounds;
  }
  EXPECT_LT(rounds, 3);
  EXPECT_EQ(a.us(3), Q::yes);
  EXPECT_EQ(a.him(3), Q::yes);
  EXPECT_EQ(a.us(0), Q::yes);
  // Each refuses the other's ECHO offer: both agree nobody echoes for the other.
  EXPECT_EQ(a.him(1), Q::no);
  EXPECT_EQ(b.him(1), Q::no);
}

}  // namespace
