/*
 * Compares and checks DOS names byte by byte, folding only ASCII letters, so no locale affects the
 * result.
 */
#include "platform/files/dosname.h"

namespace platform {

std::string dos_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = dos_upper(c);
  return out;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (dos_upper(a[k]) != dos_upper(b[k])) return false;
  return true;
}

bool plain_dos_name(std::string_view n) {
  static constexpr std::string_view bad = " \"*+,./:;<=>?[\\]|";
  const std::size_t dot = n.find('.');
  // Without a dot, npos makes this the whole name. "A.B.C" splits into "A" and "B.C", whose second
  // dot the character check refuses.
  const std::string_view base = n.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  for (const std::string_view part : {base, ext})
    for (const char c : part) {
      // Unsigned, so that a byte of 128 and up does not count as a control character.
      const auto u = static_cast<unsigned char>(c);
      if (u < 32 || u == 127 || bad.find(c) != std::string_view::npos) return false;
    }
  return true;
}

}  // namespace platform
