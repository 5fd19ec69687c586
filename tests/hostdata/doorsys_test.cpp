// The DOOR.SYS reader: bytes in, the door's fields out.
#include "hostdata/doorsys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hostdata::DoorSys;
using hostdata::read_doorsys;

namespace {

// A DOOR.SYS with CR LF line ends: the port, speeds, name, graphics mode,
// then the lines up to the home directory.
std::vector<std::string> usual() {
  return {"COM2:", "2400", "Y", "Y", "19200", "x", "x", "x", "x", "JOHN Q CALLER",
          "x",     "x",    "x", "x", "x",     "x", "x", "x", "x", "GR",
          "C:\\DL\\", "C:\\WC\\"};
}

std::string file_of(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

TEST(DoorSys, FieldsComeFromTheirLines) {
  for (const char* end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    const DoorSys d = read_doorsys(file_of(usual(), end));
    EXPECT_EQ(d.szPort, "COM2:");
    EXPECT_EQ(d.szBaud, "2400");
    EXPECT_EQ(d.szDtebaud, "19200");
    EXPECT_EQ(d.username, "JOHN Q CALLER");
    EXPECT_EQ(d.szColor, "GR");
    EXPECT_EQ(d.szCatpath, "C:\\WC\\");
  }
}

TEST(DoorSys, ReadsLinesFieldsAndTheEndAsTheDoorDoes) {
  struct Case {
    const char* what;
    std::string raw;
    std::string username, szColor, szCatpath;
  };
  std::vector<Case> cases;
  {  // a line of 45 characters takes two reads, which count as two lines
    auto l = usual();
    l[9] = std::string(45, 'N');
    l[18] = "GR";
    l[19] = "x";
    cases.push_back({"long line", file_of(l), std::string(37, 'N'), "GR", "C:\\WC\\"});
  }
  {  // no backslash in lines 21 to 40: line 41 is the home directory
    auto l = usual();
    l.resize(20);
    for (int k = 21; k <= 40; ++k) l.push_back("no slash");
    l.push_back("C:\\HOME\\");
    cases.push_back({"line 41", file_of(l), "JOHN Q CALLER", "GR", "C:\\HOME\\"});
  }
  {  // the file ends after the backslash line: the last read repeats
    auto l = usual();
    l.resize(21);
    cases.push_back({"short file", file_of(l), "JOHN Q CALLER", "GR", "C:\\DL\\"});
  }
  {  // a field ends at its first NUL, and a backslash after a NUL does not count
    auto l = usual();
    l[9] = std::string("NEW\0CALLER ONE", 14);
    l[20] = std::string("X\0\\", 3);
    l.insert(l.begin() + 21, "C:\\DL\\");
    cases.push_back({"NUL", file_of(l), "NEW", "GR", "C:\\WC\\"});
  }
  {  // ^Z ends the file: what follows it is not read
    auto l = usual();
    l.resize(21);
    cases.push_back({"^Z", file_of(l) + "\x1a" + "C:\\OTHER\\\r\n", "JOHN Q CALLER", "GR", "C:\\DL\\"});
  }
  {  // each field is cut to its width
    auto l = usual();
    l[9] = std::string(38, 'W');  // with its line end, one read
    l[19] = "GRAPHICS";
    l[21] = "C:\\" + std::string(50, 'D');
    cases.push_back({"widths", file_of(l), std::string(37, 'W'), "GRA", "C:\\" + std::string(36, 'D')});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DoorSys d = read_doorsys(c.raw);
    EXPECT_EQ(d.username, c.username);
    EXPECT_EQ(d.szColor, c.szColor);
    EXPECT_EQ(d.szCatpath, c.szCatpath);
  }
}

TEST(DoorSys, AnEmptyFileGivesEmptyFields) {
  const DoorSys d = read_doorsys("");
  EXPECT_EQ(d.szPort, "");
  EXPECT_EQ(d.username, "");
  EXPECT_EQ(d.szCatpath, "");
}

}  // namespace
