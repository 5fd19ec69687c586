// Pascal strings: a fixed-width field whose first byte is the length.
#pragma once

#include <string>
#include <string_view>

#include "hostdata/bytes.h"

namespace hostdata {

// The text of the Pascal string field `szPasString` (the whole declared
// field, length byte included). The length byte is taken as a signed 8-bit
// value: 0x80..0xFF give the empty string. A length beyond the field's width
// less one is cut at the end of the field. The text is what the copied
// bytes say as C text: it ends at the first NUL byte among them.
std::string strpas2c(Bytes szPasString);
// The same into `szCString`, reusing its storage.
void strpas2c(std::string& szCString, Bytes szPasString);

// The same as a view of the field's own bytes, without a copy.
std::string_view strpas2view(Bytes szPasString);

// The same operation under the name the other programs know it by.
inline std::string pas2c(Bytes szPasString) { return strpas2c(szPasString); }

// Whether the length byte of a Pascal field is 0x80 or more (negative as a
// signed 8-bit value): an empty string, and damage in a field that must not
// be empty by accident (a directory).
bool pascal_length_negative(Bytes field);

}  // namespace hostdata
