// GIFTLIST's reading of USERINFO.DAT and of its speed and port texts over
// arbitrary bytes.
//
// Checked: the two lines are consecutive pieces of the file from its start,
// each ending at its first line feed; the name holds no carriage return and
// is a prefix of line 1; a number printed in decimal reads back as itself.
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "giftlist/giftlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const giftlist::UserInfo u = giftlist::split_userinfo(bytes);

  FUZZ_CHECK(bytes.compare(0, u.line1.size(), u.line1) == 0);
  FUZZ_CHECK(bytes.compare(u.line1.size(), u.line2.size(), u.line2) == 0);
  const std::size_t nl = u.line1.find('\n');
  FUZZ_CHECK(nl == std::string::npos || nl + 1 == u.line1.size());
  if (nl == std::string::npos) {
    FUZZ_CHECK(u.line1.size() == bytes.size() && u.line2.empty());
  }
  const std::size_t nl2 = u.line2.find('\n');
  FUZZ_CHECK(nl2 == std::string::npos || nl2 + 1 == u.line2.size());

  const std::string name = giftlist::name_of(u.line1);
  FUZZ_CHECK(name.find('\r') == std::string::npos);
  FUZZ_CHECK(u.line1.compare(0, name.size(), name) == 0);

  const unsigned speed = giftlist::parse_number(u.line2);
  (void)giftlist::parse_number(bytes);
  FUZZ_CHECK(giftlist::parse_number(std::to_string(speed)) == speed);
  FUZZ_CHECK(giftlist::parse_number(" \t+" + std::to_string(speed) + u.line1) == speed ||
             (!u.line1.empty() && u.line1[0] >= '0' && u.line1[0] <= '9'));
  return 0;
}
