// The USERINFO.DAT reader, with its reading of speed and port texts, over
// arbitrary bytes.
//
// Checked: the two lines are consecutive pieces of the file from its start,
// each ending at its first line feed; the name holds no carriage return and
// is a prefix of line 1; a number printed in decimal reads back as itself.
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "hostdata/userinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const hostdata::UserInfo u = hostdata::split_userinfo(bytes);

  FUZZ_CHECK(bytes.compare(0, u.line1.size(), u.line1) == 0);
  FUZZ_CHECK(bytes.compare(u.line1.size(), u.line2.size(), u.line2) == 0);
  const std::size_t nl = u.line1.find('\n');
  FUZZ_CHECK(nl == std::string::npos || nl + 1 == u.line1.size());
  if (nl == std::string::npos) {
    FUZZ_CHECK(u.line1.size() == bytes.size() && u.line2.empty());
  }
  const std::size_t nl2 = u.line2.find('\n');
  FUZZ_CHECK(nl2 == std::string::npos || nl2 + 1 == u.line2.size());

  const std::string name = hostdata::name_of(u.line1);
  FUZZ_CHECK(name.find('\r') == std::string::npos);
  FUZZ_CHECK(u.line1.compare(0, name.size(), name) == 0);

  const unsigned speed = hostdata::parse_number(u.line2);
  (void)hostdata::parse_number(bytes);
  FUZZ_CHECK(hostdata::parse_number(std::to_string(speed)) == speed);
  FUZZ_CHECK(hostdata::parse_number(" \t+" + std::to_string(speed) + u.line1) == speed ||
             (!u.line1.empty() && u.line1[0] >= '0' && u.line1[0] <= '9'));
  return 0;
}
