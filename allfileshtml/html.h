// Host texts in a web page: CP437 turned into UTF-8, with the characters
// that HTML gives a meaning escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine/cp437.h"

namespace allfileshtml {

// The Unicode character a CP437 byte shows on the PC's screen.
using platform::cp437;

// Appends `text` (CP437) as HTML text or attribute value: UTF-8, with
// & < > " ' as character references. A line feed becomes <br>; tab and
// carriage return stay what they are (white space); a NUL byte is left out.
void put_html(std::string& out, std::string_view text);

}  // namespace allfileshtml
