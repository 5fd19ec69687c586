/*
 * Cuts the text into its first two lines, takes the name from the first and reads numbers, giving
 * empty text or 0 where input is missing.
 */
#include "hostdata/userinfo.h"

#include <algorithm>
#include <climits>

namespace hostdata {

namespace {
// A converted text as C text: it ends at its first NUL byte.
void cut_at_nul(std::string& s) { s.resize(std::min(s.size(), s.find('\0'))); }
}  // namespace

unsigned parse_number(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
    // Held at the limit after each digit, so v * 10 + 9 fits 64 bits however long the digit run
    // is.
    if (v > UINT_MAX) v = UINT_MAX;
  }
  return negative ? 0 : static_cast<unsigned>(v);
}

UserInfo split_userinfo(const std::string& bytes) {
  UserInfo u;
  const std::size_t end1 = bytes.find('\n');
  u.line1 = bytes.substr(0, end1 == std::string::npos ? bytes.size() : end1 + 1);
  if (end1 != std::string::npos) {
    const std::size_t end2 = bytes.find('\n', end1 + 1);
    // The count end2 - end1 takes in the line feed: in "A\nBC\n" it is 4 - 1 = 3, giving "BC\n".
    u.line2 = bytes.substr(end1 + 1, end2 == std::string::npos ? std::string::npos : end2 - end1);
  }
  return u;
}

std::string name_of(const std::string& line1) {
  std::string name = line1.substr(0, line1.find('\r'));
  cut_at_nul(name);
  return name;
}

}  // namespace hostdata
