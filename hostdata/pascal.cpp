/*
 * Turns length-prefixed fields into text; both copying forms go through the view form, so the
 * length and cut-off rules are settled in one place.
 */
#include "hostdata/pascal.h"

#include <algorithm>

namespace hostdata {

std::string_view strpas2view(Bytes szPasString) {
  if (szPasString.empty()) return {};
  const auto L = static_cast<std::int8_t>(szPasString[0]);
  if (L <= 0) return {};
  // A length byte of 12 in a 10-byte field gives 9 characters, since the length byte itself takes
  // one.
  const std::size_t n = std::min(static_cast<std::size_t>(L), szPasString.size() - 1);
  const char* chars = reinterpret_cast<const char*>(szPasString.data() + 1);
  return std::string_view(chars, static_cast<std::size_t>(std::find(chars, chars + n, '\0') - chars));
}

void strpas2c(std::string& szCString, Bytes szPasString) { szCString.assign(strpas2view(szPasString)); }

std::string strpas2c(Bytes szPasString) {
  std::string szCString;
  strpas2c(szCString, szPasString);
  return szCString;
}

bool pascal_length_negative(Bytes field) { return !field.empty() && field[0] >= 0x80; }

}  // namespace hostdata
