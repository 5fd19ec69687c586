// Names and texts of an archive as the DOS caller's screen shows them:
// code page 437 bytes. A character that code page 437 lacks, and every
// control character (C0, DEL, C1, the Unicode line breaks), is shown as
// "?", and such a name cannot be asked for.
#pragma once

#include <string>
#include <string_view>

namespace arctools {

// A text as the caller's screen may show it: code page 437 bytes from
// UTF-8, control characters and unknown characters "?". `exact` is
// cleared when anything had to be replaced.
std::string screen_text(std::string_view utf8, bool* exact = nullptr);

// Code page 437 text as UTF-8.
std::string utf8_text(std::string_view cp437);

// Equality of two code page 437 names, letter case folded (ASCII, as
// platform/files/dosname.h folds it, and the accented letters code page
// 437 has in both cases). Whether a name is a plain DOS name is
// platform::plain_dos_name's to say.
bool same_dos_name(std::string_view a, std::string_view b);
// `n` with its letter case folded as same_dos_name folds it.
std::string folded_dos_name(std::string_view n);

}  // namespace arctools
