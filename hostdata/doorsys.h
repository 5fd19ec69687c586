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
  // Whether one of lines 21 to 40 held a backslash, so that szCatpath is
  // the line after it, as the host itself writes the file. False when line
  // 41 was taken for want of one: a host with Linux paths (or none) wrote
  // it, and szCatpath is no directory.
  bool home_marked = false;
};
// The file's bytes in, its fields out; any bytes give a result.
DoorSys read_doorsys(std::string_view raw);

}  // namespace hostdata
