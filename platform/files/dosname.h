// DOS file names as DOS compares them: letter case is ASCII only ('a'..'z'
// and 'A'..'Z'); a byte of 128 and up is a character of its own whatever
// code page it stands for.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// 'a'..'z' as 'A'..'Z'; every other value as it is (a byte read as an int,
// -1 for none, and a char of 128 and up included).
constexpr int dos_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
constexpr char dos_upper(char c) { return static_cast<char>(dos_upper(static_cast<int>(c))); }
std::string dos_upper(std::string_view s);

// Equality of two names without regard to (ASCII) letter case.
bool same_name(std::string_view a, std::string_view b);

// A plain DOS file name: 1 to 8 characters, optionally a dot and up to 3
// more, with no character DOS refuses in a name (a control character,
// DEL, a space or any of "*+,./:;<=>?[\]|): so no drive, path, wildcard,
// redirection or pipe.
bool plain_dos_name(std::string_view n);

}  // namespace platform
