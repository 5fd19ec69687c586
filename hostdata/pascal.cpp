#include "hostdata/pascal.h"

namespace hostdata {

std::string strpas2c(Bytes szPasString) {
  if (szPasString.empty()) return {};
  const auto L = static_cast<std::int8_t>(szPasString[0]);
  std::string szCString;
  const std::size_t room = szPasString.size() - 1;
  for (std::size_t i = 0; static_cast<int>(i) < L && i < room; ++i)
    szCString.push_back(static_cast<char>(szPasString[i + 1]));
  return szCString;
}

bool pascal_length_negative(Bytes field) { return !field.empty() && field[0] >= 0x80; }

}  // namespace hostdata
