// USERINFO.DAT, the per-node file the host writes for the caller on line:
// the caller's name and speed as GIFTLIST reads them.
#pragma once

#include <string>

namespace hostdata {

// The first two lines of USERINFO.DAT, each taken whole with its line end
// (a line ends after a line feed); lines after the second are not read.
struct UserInfo {
  std::string line1, line2;
};
UserInfo split_userinfo(const std::string& bytes);
// The caller's name: line 1 cut at its first carriage return.
std::string name_of(const std::string& line1);

// The decimal value of a speed or port text: leading blanks skipped, an
// optional sign, digits up to the first non-digit. A negative value or no
// digits give 0; a value too large for an unsigned int saturates.
unsigned parse_number(const std::string& text);

}  // namespace hostdata
