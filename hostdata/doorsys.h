// DOOR.SYS, the drop file the host writes for a door: the fields ARCPEEK
// reads, taken as a DOS text stream gives the file.
#pragma once

#include <string>
#include <string_view>

namespace hostdata {

// What a door takes from DOOR.SYS, read as a DOS text stream gives the
// file: 39 characters a read at most, a read past the end repeating the
// last one, each field cut to its width and at its first NUL.
struct DoorSys {
  std::string line;  // the last read
  std::string szPort, szBaud, szDtebaud, username, szColor, szCatpath;
  // Whether a host on Linux wrote the file: none of lines 21 to 40 held a
  // backslash, and one of them is a Linux path (starts with '/'). Its line
  // 41, taken as szCatpath for want of a backslash, is then no directory.
  bool linux_host = false;
};
// The file's bytes in, its fields out; any bytes give a result.
DoorSys read_doorsys(std::string_view raw);

}  // namespace hostdata
