// The USERINFO.DAT reader: the caller's name and speed lines, and the
// numbers in them.
#include "hostdata/userinfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace hostdata;

namespace {

// The lines keep their line ends, and name_of takes off only a CR LF pair. A NUL cuts the name but
// not the line, which is why those strings are built with explicit lengths: a plain literal would
// stop at the NUL.
TEST(UserInfo, TwoLinesEachWithItsLineEnd) {
  struct Case {
    std::string bytes, line1, line2, name;
  } cases[] = {
      {"JOHN SMITH\r\n2400\r\nmore\r\n", "JOHN SMITH\r\n", "2400\r\n", "JOHN SMITH"},
      {"JOHN SMITH\n2400", "JOHN SMITH\n", "2400", "JOHN SMITH\n"},  // a bare LF stays in the name
      {"JOHN SMITH\r\n", "JOHN SMITH\r\n", "", "JOHN SMITH"},
      {"NO LINE END", "NO LINE END", "", "NO LINE END"},
      {std::string("JOHN\0SMITH\r\n9600\r\n", 18), std::string("JOHN\0SMITH\r\n", 12), "9600\r\n", "JOHN"},
      {"A B \r\n300\r\n", "A B \r\n", "300\r\n", "A B "},  // blanks stay
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const UserInfo u = split_userinfo(c.bytes);
    EXPECT_EQ(u.line1, c.line1);
    EXPECT_EQ(u.line2, c.line2);
    EXPECT_EQ(name_of(u.line1), c.name);
  }
}

TEST(UserInfo, NumbersAsTheDoorReadsThem) {
  struct Case {
    const char* text;
    unsigned value;
  } cases[] = {
      {"2400\r\n", 2400}, {"  \t+9600", 9600}, {"19200 bps", 19200}, {"-5", 0},
      {"fast", 0},        {"", 0},             {"99999999999", UINT_MAX},
  };
  // Leading blanks and a plus sign are skipped, and reading stops at the first character that is
  // no digit. A negative number gives 0 instead of wrapping, and one too large is held at
  // UINT_MAX.
  for (const Case& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
}

}  // namespace
